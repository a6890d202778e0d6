// The share panel the root tab controller lays over every screen, and the dispatch of a share to
// the outside share service.
#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/DaoUtils.h"
#include "app/Common/Utility.h"
#include "app/Shell/AppDelegate.h"
#include "app/Views/Web/NewWebPageViewController.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/net/Http.h"
#include "platform/ui/Image.h"

namespace {

// Used as the share title when the request has no "title".
constexpr const char* kDefaultTitle = "【Brevano】";
// The application picture used when the request names no "pic".
constexpr const char* kDefaultPicture = "CommonShare_Icon";
constexpr double kPanelAnimation = 0.3;

// Describes one share button of the panel: the platform name given to runPlatform and which app
// must be installed first.
struct ShareTarget {
    const char* platform;
    enum Check { None, WeChat, QQ } check;
};

// The order matches the panel's button indexes, so btIndex 3, for example, runs "wxsession" after
// the WeChat check.
const ShareTarget kShareTargets[CommonShareView::kTargetCount] = {
    {"sina", ShareTarget::None},        {"qq", ShareTarget::QQ},    {"qzone", ShareTarget::QQ},
    {"wxsession", ShareTarget::WeChat}, {"sms", ShareTarget::None}, {"wxtimeline", ShareTarget::WeChat},
};

// An "http://" address is fetched at once (the share waits for it); any other name is one of the
// application's pictures. An "https://" address is thus looked up by name and finds none.
std::shared_ptr<ui::Image> sharePicture(const std::string& name) {
    if (name.rfind("http://", 0) != 0) return Utility::getImageFromNamed(name);
    platform::net::Request request;
    request.url = name;
    request.timeoutSeconds = 30;
    // This blocks the calling thread for up to 30 seconds.
    auto response = platform::net::sendSynchronous(request);
    // A failed fetch gives no picture, and the share goes ahead without one.
    if (response.error) return nullptr;
    return ui::Image::fromBytesToFit(response.body);
}

}  // namespace

void CustomerUITab::initShareView() {
    shareView_ = CommonShareView::loadFromNib();
    if (!shareView_) return;
    const ui::Rect screen = ui::Screen::bounds();
    // The panel starts one screen height below the top, which is off screen, and hidden;
    // changeShareViewFrame slides it in and out.
    shareView_->setFrame({0, screen.height(), screen.width(), screen.height()});
    shareView_->setHidden(true);
    shareView_->setDelegate(std::static_pointer_cast<CustomerUITab>(self()));
    shareView_->initView();
    view()->addSubview(shareView_);
}

void CustomerUITab::changeShareViewFrame(const std::string& content, const std::string& url, const std::string& pic,
                                         const std::string& title) {
    auto panel = shareView_;
    if (!panel) return;
    panel->setShareContent(content);
    panel->setShareUrl(url);
    panel->setSharePic(pic);
    panel->setShareTitle(title);
    const ui::Rect screen = ui::Screen::bounds();
    // The panel toggles. A hidden panel is shown and moves to y 0; a visible one moves back to y
    // equal to the screen height (568 on a 568-point-high screen) and is hidden. The content is
    // set before the toggle, so closing with empty strings also clears it.
    const bool show = panel->isHidden();
    ui::View::animate(kPanelAnimation, [panel, screen, show] {
        panel->setHidden(!show);
        panel->setFrame({0, show ? 0 : screen.height(), screen.width(), screen.height()});
    });
    // Bringing the panel to the front keeps views added after it from covering it.
    view()->bringSubviewToFront(panel);
}

void CustomerUITab::closeShareView() {
    if (!shareView_) return;
    if (shareView_->isHidden()) {
        // Already closed: only forget the content, never open an empty panel.
        shareView_->setShareContent("");
        shareView_->setShareUrl("");
        shareView_->setSharePic("");
        shareView_->setShareTitle("");
        return;
    }
    // An open panel is cleared and slid out in one step.
    changeShareViewFrame("", "", "", "");
}

void CustomerUITab::changeShareView() { closeShareView(); }

void CustomerUITab::didFinishShare() { closeShareView(); }

void CustomerUITab::shareClick(const platform::Value& request) {
    std::string content = platform::stringOr(request, "content");
    std::string url = platform::stringOr(request, "url");
    std::string pic = platform::stringOr(request, "pic");
    // A missing content, url or pic becomes an empty string; only the title has a default.
    std::string title = platform::stringOr(request, "title", kDefaultTitle);
    std::optional<platform::Value> index;
    if (request.is_object() && request.contains("btIndex")) index = request["btIndex"];
    // A request with no btIndex uses index 0, the "sina" entry.
    const int64_t target = DaoUtils::intValueFromNumberObj(index, 0);
    if (target < 0 || target >= CommonShareView::kTargetCount) return;  // the panel makes only 0 to 5

    auto service = platform::services::ShareService::shared();
    auto me = std::static_pointer_cast<CustomerUITab>(self());
    auto picture = sharePicture(pic.empty() ? kDefaultPicture : pic);
    service->setShareContent(content, picture ? picture->picture() : nullptr);
    service->setUIDelegate(me);

    const ShareTarget& chosen = kShareTargets[target];
    // WeChat and QQ targets stop with a toast when their app is missing. Otherwise the app id is
    // set with the url, and the title is given to both platforms of the pair.
    if (chosen.check == ShareTarget::WeChat) {
        if (!service->isWXAppInstalled()) {
            showCustomLoading("您尚未安装微信！");
            return;
        }
        service->setWXAppId(AppDelegate::kWXAppId, AppDelegate::kWXAppSecret, url);
        service->setShareTitle("wxsession", title);
        service->setShareTitle("wxtimeline", title);
    } else if (chosen.check == ShareTarget::QQ) {
        if (!service->isQQInstalled()) {
            showCustomLoading("您尚未安装QQ！");
            return;
        }
        service->setQQWithAppId(AppDelegate::kQQAppId, AppDelegate::kQQAppKey, url);
        service->setShareTitle("qq", title);
        service->setShareTitle("qzone", title);
    }
    service->runPlatform(chosen.platform);
    service->setUIDelegate(me);
}

// This opens the url and title the panel still holds. After closeShareView those are empty
// strings, so the order of the two calls matters.
void CustomerUITab::showShareResult() {
    if (!shareView_) return;
    auto page = std::make_shared<NewWebPageViewController>();
    page->setStartPage(shareView_->shareUrl());
    page->setTitle(shareView_->shareTitle());
    page->setLbType("0");
    page->setRbType("0");
    page->setHidesBottomBarWhenPushed(true);
    AppDelegate::pushViewController(page, true);
}
