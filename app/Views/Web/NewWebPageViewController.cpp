/*
 * Implements two screens. WebViewController hosts the page: it registers the command plugin, shows
 * a spinner while loading and hands the page the session key after each load.
 * NewWebPageViewController is the pushed screen: it builds its bar from the button kinds and, 0.1
 * s after its view loads, embeds a WebViewController child for its start page. The outer screen's
 * fields must be set before its view loads, because initNav and the deferred addWebView read them.
 * dismissClick detaches the child before calling closeWebView.
 */
#include "app/Views/Web/NewWebPageViewController.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "app/Common/DaoUtils.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/Web/CommonClient.h"
#include "platform/foundation/Resources.h"
#include "platform/net/URLCache.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Widgets.h"

namespace {

// Delay before the child page is embedded; the destructor cancels it if the screen goes first.
constexpr double kEmbedDelay = 0.1;
// Status bar plus navigation bar; the child's height is the screen height minus this, e.g. 568 −
// 64 = 504.
constexpr double kBarsHeight = 20 + 44;

// A button kind read as a whole number: leading digits, anything else 0.
int64_t buttonKind(const std::string& text) { return DaoUtils::leadingInteger(text); }

// Escapes what may not stand in an address as it is (UTF-8 bytes, spaces, quotes, ...); the
// separators of a path stay.
std::string percentEscaped(const std::string& text) {
    // Letters, digits and these marks stay as they are. '?' and '#' are not in the set, which is
    // why loadNewUrl cuts them off before escaping.
    static const std::string kept = "-._~/:@!$&'()*+,;=";
    std::string out;
    for (unsigned char c : text) {
        // isalnum gets the byte as unsigned, so bytes above 127 are valid input, and in the
        // default C locale they are escaped.
        if (std::isalnum(c) || kept.find(char(c)) != std::string::npos) {
            out.push_back(char(c));
        } else {
            char buffer[4];
            // Example: a space becomes %20, and the byte 0xE4 becomes %E4.
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out.append(buffer);
        }
    }
    return out;
}

}  // namespace

// ---- WebViewController

WebViewController::WebViewController() = default;

void WebViewController::viewDidLoad() {
    registerPlugin(kCommandPlugin, std::make_shared<CommonClient>());
    ui::WebViewHostController::viewDidLoad();
    removeShadow(webView());
}

void WebViewController::removeShadow(const std::shared_ptr<ui::View>& view) {
    if (!view) return;
    for (const auto& sub : view->subviews()) {
        // Only image views directly inside the web view's scroll views are hidden; deeper ones
        // stay visible.
        if (!std::dynamic_pointer_cast<ui::ScrollView>(sub)) continue;
        for (const auto& inner : sub->subviews())
            if (std::dynamic_pointer_cast<ui::ImageView>(inner)) inner->setHidden(true);
    }
}

void WebViewController::fillJs() {
    auto page = webView();
    if (!page) return;
    page->setBackgroundColor(ui::Color::whiteColor());
    std::string key = DataModel::getModel().sessionKey().value_or("");
    // The key goes in as a quoted literal: the page gets the same text, and nothing in the key can
    // end the string it stands in.
    if (!key.empty())
        page->stringByEvaluatingJavaScript(std::string("Velloq.session=").append(ui::scriptStringLiteral(key)));
}

void WebViewController::loadNewUrl(const std::string& page) {
    setStartPage(page);
    std::string joined = wwwFolderName();
    joined.append("/").append(page);
    // Cuts at the first '?' or '#', whichever comes earlier; npos when there is neither. Example:
    // page "a b.html?x=1" gives a path ending in "a%20b.html" and leaves "?x=1" untouched.
    const size_t cut = std::min(joined.find('#'), joined.find('?'));
    const std::string path = joined.substr(0, cut), rest = cut == std::string::npos ? "" : joined.substr(cut);
    if (auto web = webView()) web->loadRequest(std::string("file://").append(percentEscaped(path)).append(rest));
}

std::string WebViewController::getStrFromFileName(const std::string& name, const std::string& type) {
    // Reads the whole file in binary; a missing file yields an empty string.
    std::ifstream in(platform::resourcePath("www/www2/" + name + "." + type), std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

void WebViewController::webViewDidStartLoad(ui::WebView& webView) {
    ui::ProgressHUD::showHUDAddedTo(view(), true);
    ui::WebViewHostController::webViewDidStartLoad(webView);
}

void WebViewController::webViewDidFinishLoad(ui::WebView& webView) {
    // The key is written after every finished load, so each newly loaded document gets it again.
    fillJs();
    ui::ProgressHUD::hideHUDForView(view(), true);
    // Every finished load clears the whole shared URL cache.
    platform::net::URLCache::shared().removeAllCachedResponses();
    ui::WebViewHostController::webViewDidFinishLoad(webView);
}

void WebViewController::didFailLoadWithError(ui::WebView& webView, const std::string& error) {
    ui::ProgressHUD::hideHUDForView(view(), true);
    ui::WebViewHostController::didFailLoadWithError(webView, error);
}

// ---- NewWebPageViewController

NewWebPageViewController::NewWebPageViewController() = default;

NewWebPageViewController::~NewWebPageViewController() {
    // Cancels a pending embed when the screen goes before the 0.1 s delay ends.
    if (embedTimer_) embedTimer_->cancel();
}

void NewWebPageViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (ui::Device::systemVersionAtLeast("7.0")) {
        setEdgesForExtendedLayout(ui::RectEdgeNone);
        // From 7.0 on, content starts below the bars, and the status bar style is set for the
        // whole application.
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
    }
    view()->setBackgroundColor(ui::Color::rgb255(241, 241, 241));
    initNav();
    tipBarState_ = false;
    std::weak_ptr<NewWebPageViewController> weak = std::static_pointer_cast<NewWebPageViewController>(self());
    // The screen is held weakly, so a screen gone before the delay never embeds.
    embedTimer_ = platform::dispatch::Timer::once(kEmbedDelay, nullptr, [weak] {
        if (auto screen = weak.lock()) screen->addWebView();
    });
}

void NewWebPageViewController::initNav() {
    auto me = std::static_pointer_cast<NewWebPageViewController>(self());
    // The buttons are made once and reused when initNav runs again.
    if (!leftButton_) leftButton_ = ui::Button::withType(ui::ButtonType::Custom);
    if (!rightBtn_) rightBtn_ = ui::Button::withType(ui::ButtonType::Custom);

    auto back = Utility::getImageFromNamed("Nav_back");
    leftButton_->setImage(back, ui::StateNormal);
    leftButton_->setImage(back, ui::StateHighlighted);
    leftButton_->setFrame({0, 0, back ? back->size().width : 0, back ? back->size().height : 0});
    // This screen's old targets are removed first, so a repeated initNav does not add a second
    // action.
    leftButton_->removeTarget(me.get());
    leftButton_->addTarget(
        std::weak_ptr<void>(me),
        [weak = std::weak_ptr<NewWebPageViewController>(me)](ui::Control&) {
            if (auto screen = weak.lock()) screen->dismissClick();
        },
        ui::TouchUpInside);

    std::shared_ptr<ui::Button> left = leftButton_, right;
    // lbType -1 hides the back button, and so does rbType 6; only rbType 5 shows a right button.
    // An empty lbType reads as 0 and keeps the back button.
    if (buttonKind(lbType_) == -1) left = nullptr;
    switch (buttonKind(rbType_)) {
        case 6:
            left = nullptr;
            break;
        case 5: {
            auto done = Utility::getImageFromNamed("navRb_complete.png");
            rightBtn_->setImage(done, ui::StateNormal);
            rightBtn_->setImage(done, ui::StateHighlighted);
            rightBtn_->setBackgroundColor(ui::Color::clearColor());
            rightBtn_->setFrame({0, 0, done ? done->size().width : 0, done ? done->size().height : 0});
            rightBtn_->removeTarget(me.get());
            rightBtn_->addTarget(
                std::weak_ptr<void>(me),
                [weak = std::weak_ptr<NewWebPageViewController>(me)](ui::Control&) {
                    if (auto screen = weak.lock()) screen->rightClick();
                },
                ui::TouchUpInside);
            right = rightBtn_;
            break;
        }
        default:
            break;
    }
    // Both items are cleared before CustomerControl sets the bar.
    navigationItem().setLeftBarButtonItem(nullptr);
    navigationItem().setRightBarButtonItem(nullptr);
    CustomerControl::setNavBar(title(), navigationItem(), left, right);
}

void NewWebPageViewController::addWebView() {
    auto page = std::make_shared<WebViewController>();
    // The child takes the start page as it is at the moment of embedding.
    page->setStartPage(startPage_);
    page->setShowLoading(true);
    addChildViewController(page);
    // The child is added and then told it moved to this parent, in that order.
    page->didMoveToParentViewController(this);
    auto screen = ui::Screen::bounds();
    page->view()->setFrame({0, 0, screen.width(), screen.height() - kBarsHeight});
    view()->addSubview(page->view());
    webPageView_ = page;
}

void NewWebPageViewController::dismissClick() {
    // The child is dropped first, the case the back-button comment in closeWebView describes.
    webPageView_.reset();
    CommonClient::closeWebView();
}

void NewWebPageViewController::rightClick() {
    // Calls the page's right-button function with no arguments, e.g. "save" runs save().
    if (auto page = getWebPageView(); page && page->webView())
        page->webView()->stringByEvaluatingJavaScript(std::string(rButtonCallBack_).append("()"));
}

void NewWebPageViewController::reloadHtml(const std::string& page) {
    if (auto current = getWebPageView()) {
        // The old child is fully detached; unlike viewDidLoad, the new child for the given page is
        // embedded at once.
        current->view()->removeFromSuperview();
        current->removeFromParentViewController();
    }
    webPageView_.reset();
    startPage_ = page;
    addWebView();
}

void NewWebPageViewController::fillInsertJs() {
    if (auto page = getWebPageView()) page->fillJs();
}

void NewWebPageViewController::resetNavRightButtonStatus(bool enabled) {
    if (!rightBtn_) return;
    rightBtn_->setEnabled(enabled);
    // The right item is rebuilt around rightBtn_ even when initNav showed none, so this call also
    // makes the right button appear.
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(rightBtn_));
}

void NewWebPageViewController::hideNavRightButtonStatus(bool hidden) {
    if (!rightBtn_) return;
    rightBtn_->setHidden(hidden);
    navigationItem().setRightBarButtonItem(ui::BarButtonItem::withCustomView(rightBtn_));
}
