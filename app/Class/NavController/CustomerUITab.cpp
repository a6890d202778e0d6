/*
 * Root tab controller of the application. It keeps a weak shared instance, found through
 * sharedTabControl, and on load it starts the version check and, when a session key is stored, a
 * silent re-login; it also registers the chat and call delegates and the notification observers,
 * and lays the intro pages, the network bar and the login-status bar over its view. Its own drawn
 * overlay gives the tab bar its look, setSelectedIndex keeps that overlay in step with the
 * platform's selection, and setWaitMsgTip hangs red count badges on it. Every alert it raises is
 * told apart by its tag in one clickedButtonAtIndex. It also owns the toasts and loading
 * indicators other screens use, and helpers that pop each tab's stack back to its root.
 */
#include "app/Class/NavController/CustomerUITab.h"

#include <algorithm>
#include <cmath>

#include "app/Chat/ChatListViewController.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Contacts/ApplyViewController.h"
#include "app/Shell/AppDelegate.h"
#include "app/Shell/LoginViewController.h"
#include "app/Views/Style.h"
#include "app/Views/Web/CommonClient.h"
#include "app/Shell/SysLoginStatusView.h"
#include "app/Views/CustomerControl.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Window.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/ChatManager/NBSDKFull.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Model/NBConversation.h"

namespace {

// The pointer is weak, so it never keeps the controller alive. It is set in viewDidLoad; before
// that, or after the controller is destroyed, lock() gives null.
std::weak_ptr<CustomerUITab>& sharedInstance() {
    static std::weak_ptr<CustomerUITab> instance;
    return instance;
}

// Only the presence of this user-defaults key matters: once onDoneButtonPressed writes it, the
// intro pages are no longer shown.
constexpr const char* kIntroViewedKey = "intro_screen_viewed";
// The y position (in points) at which both status bars sit, and their height.
constexpr double kStatusBarTop = 64, kStatusBarHeight = 55;
const ui::Color kTitleColor = ui::Color::rgb255(130, 130, 130);

// Being logged in means the stored model holds a non-null session key.
bool hasSessionKey() { return !Utility::stringIsNull(DataModel::getModel().sessionKey()); }

// The network bar: one line of text on a pale warning background.
void registerNetStatusLayout() {
    // The static initializer runs the lambda once, so the layout is registered a single time
    // however often this is called.
    static const bool registered = [] {
        ui::LayoutRegistry::add("NetStatusView", [](ui::Responder*) -> std::shared_ptr<ui::View> {
            auto bar = std::make_shared<NetStatusView>();
            // The 320-point width only holds until installNetStatusView resets the frame to the
            // screen width; the label grows with the bar.
            bar->setFrame({0, 0, 320, kStatusBarHeight});
            bar->setBackgroundColor(ui::Color::rgb255(255, 236, 200));
            auto label = std::make_shared<ui::Label>();
            label->setFrame({15, 0, 290, kStatusBarHeight});
            label->setAutoresizingMask(ui::FlexibleWidth);
            label->setText("当前网络不可用，请检查你的网络设置");
            label->setFont(ui::Font::systemFont(14));
            label->setTextColor(ui::Color::rgb255(120, 80, 20));
            label->setTextAlignment(ui::TextAlignment::Center);
            bar->addSubview(label);
            return bar;
        });
        return true;
    }();
    (void)registered;
}

}  // namespace

// One slot per drawn tab button; every slot stays null until setItemButtons fills it.
CustomerUITab::CustomerUITab() : itemButtons_(kItemButtonCount) {}

CustomerUITab::~CustomerUITab() {
    // The observers were added with this as owner, so they are removed the same way. The SDK
    // delegates are dropped and any pending loading timer is stopped.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    unregisterNotifications();
    if (loadingTimer_) loadingTimer_->cancel();
}

std::shared_ptr<CustomerUITab> CustomerUITab::sharedTabControl() { return sharedInstance().lock(); }

std::shared_ptr<CustomerUITab> CustomerUITab::selfTab() {
    return std::static_pointer_cast<CustomerUITab>(shared_from_this());
}

// ---- Loading

void CustomerUITab::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    if (ui::Device::systemVersionAtLeast("7.0")) {
        setEdgesForExtendedLayout(ui::RectEdgeNone);
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
    }
    // The instance is published before any request or observer that might look it up through
    // sharedTabControl.
    sharedInstance() = selfTab();

    bLL_ = std::make_shared<CommonBll>();
    bLL_->setBllDelegate(selfTab());
    // The version is checked only when getNetworkType reports a connection, which is any code
    // other than 0.
    if (getNetworkType() != 0) bLL_->version_CheckVersion();
    auto& profile = DataModel::getModel();
    // With a stored session key, the stored name and password are sent again; reloginReply handles
    // the answer.
    if (hasSessionKey())
        bLL_->user_login(Utility::convertToString(profile.loginName()), Utility::convertToString(profile.passWord()));

    chatListVC_ = std::make_shared<ChatListViewController>();
    registerNotifications();

    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<CustomerUITab> weak = selfTab();
    // Each callback holds only a weak pointer, so it does nothing once the controller is gone.
    // Passing this as owner matches removeObserver in the destructor.
    auto observe = [&](const char* name, void (CustomerUITab::*handler)(const platform::Notification&)) {
        center.addObserver(
            name, nullptr,
            [weak, handler](const platform::Notification& n) {
                if (auto tab = weak.lock()) ((*tab).*handler)(n);
            },
            this);
    };
    center.addObserver(
        "setupUntreatedApplyCount", nullptr,
        [weak](const platform::Notification&) {
            if (auto tab = weak.lock()) tab->setupUntreatedApplyCount();
        },
        this);
    observe("callOutWithChatter", &CustomerUITab::callOutWithChatter);
    observe("callControllerClose", &CustomerUITab::callControllerClose);
    initShareView();
    observe("ResetAllView", &CustomerUITab::onNotifyResetview);

    // The intro pages are shown only while kIntroViewedKey is absent.
    if (!platform::UserDefaults::standardUserDefaults().objectForKey(kIntroViewedKey)) {
        introView_ = IntroPagesView::make(view()->frame());
        introView_->setDelegate(selfTab());
        introView_->setBackgroundColor(ui::Color::rgb255(0, 160, 60));
        view()->addSubview(introView_);
    }
    // The network bar must exist before installSysStatusView, which copies its frame.
    installNetStatusView();
    // getNetWorkStatus reads hostReach_.
    hostReach_ = platform::net::Reachability::reachabilityForInternetConnection();
    installSysStatusView();
}

void CustomerUITab::installNetStatusView() {
    registerNetStatusLayout();
    // If the registry returns a view of another type, the cast fails and no network bar is
    // installed.
    netStatusView_ = std::dynamic_pointer_cast<NetStatusView>(ui::LayoutRegistry::load("NetStatusView", this));
    if (!netStatusView_) return;
    netStatusView_->setFrame({0, kStatusBarTop, ui::Screen::bounds().width(), kStatusBarHeight});
    // Across the window, also when it turns.
    netStatusView_->setAutoresizingMask(ui::FlexibleWidth);
    view()->addSubview(netStatusView_);
    // The bar is visible only while offline, that is, when the network type is 0.
    netStatusView_->setHidden(getNetworkType() != 0);
}

void CustomerUITab::installSysStatusView() {
    sysStatusView_ = SysLoginStatusView::loadFromNib();
    if (!sysStatusView_) return;
    // The status bar sits where the network bar is; without a network bar it keeps the frame it
    // had on loading.
    if (netStatusView_) sysStatusView_->setFrame(netStatusView_->frame());
    sysStatusView_->setAutoresizingMask(ui::FlexibleWidth);
    view()->addSubview(sysStatusView_);
    sysStatusView_->initView();
    sysStatusView_->setHidden(true);
}

void CustomerUITab::viewDidAppear(bool animated) { ui::TabBarController::viewDidAppear(animated); }

void CustomerUITab::didReceiveMemoryWarning() { ui::TabBarController::didReceiveMemoryWarning(); }

// ---- Navigation

std::shared_ptr<ui::NavigationController> CustomerUITab::getNavControlerByIndex(int32_t index) const {
    const auto& list = viewControllers();
    // An out-of-range index, or a tab that is not a navigation controller, gives null.
    if (index < 0 || size_t(index) >= list.size()) return nullptr;
    return std::dynamic_pointer_cast<ui::NavigationController>(list[size_t(index)]);
}

std::shared_ptr<ui::NavigationController> CustomerUITab::getCurrentNavController() const {
    return std::dynamic_pointer_cast<ui::NavigationController>(selectedViewController());
}

void CustomerUITab::setSelectedIndex(int64_t index) {
    // The drawn buttons and the removed highlight are updated after the platform has switched
    // tabs, so they match the new selection.
    ui::TabBarController::setSelectedIndex(index);
    setTabBarSelect(index);
    setNoHighlightTabBar(index);
}

void CustomerUITab::onNotifyResetview(const platform::Notification&) {
    // Until setItemButtons has counted the tabs, three are assumed.
    int64_t count = tabBarItemCount_ > 0 ? tabBarItemCount_ : 3;
    for (int64_t i = 0; i < count; ++i)
        if (auto nav = getNavControlerByIndex(int32_t(i))) nav->popToRootViewController(false);
}

void CustomerUITab::return2HomePage() {
    if (auto nav = getNavControlerByIndex(0)) nav->popToRootViewController(true);
}

void CustomerUITab::resetAllview() {
    for (int32_t i = 0; i < 3; ++i)
        if (auto nav = getNavControlerByIndex(i)) nav->popToRootViewController(false);
}

void CustomerUITab::jumpToChatList() {
    // The outer stack is popped back to this controller, and then the tab holding the chat list is
    // selected.
    if (auto nav = navigationController()) nav->popToViewController(selfTab(), false);
    if (chatListVC_) setSelectedViewController(chatListVC_->navigationController());
}

// ---- Login

bool CustomerUITab::checkIsLogined() {
    // The result is true only when online with a stored session key. Offline, a toast is shown.
    // Online but logged out, a login alert is shown, and its button 1 leads to showLogin.
    if (getNetworkType() == 0) {
        showCustomLoading("暂无网络，稍后再试或者把手机移到网络信号好的地方");
        return false;
    }
    if (hasSessionKey()) return true;
    auto alert = std::make_shared<ui::AlertView>("", "您还未登录，是否登录？", selfTab(), "取消",
                                                 std::vector<std::string>{"登录"});
    alert->setTag(kAlertLogin);
    alert->show();
    return false;
}

void CustomerUITab::showLogin() {
    std::weak_ptr<CustomerUITab> weak = selfTab();
    // After 0.3 seconds on the main queue the login screen is pushed and the status bar hidden; if
    // the controller is gone by then, nothing happens.
    platform::dispatch::after(0.3, platform::dispatch::Queue::main(), [weak] {
        auto tab = weak.lock();
        if (!tab) return;
        tab->DelayShowLogin();
        tab->showSysStatusTip(false);
    });
}

void CustomerUITab::DelayShowLogin() {
    auto login = std::make_shared<LoginViewController>("LoginViewController");
    login->setHidesBottomBarWhenPushed(true);
    AppDelegate::pushViewController(login, true);
}

// ---- Network and status bars

int32_t CustomerUITab::getNetworkType() const {
    // Codes: not reachable gives 0; mobile data gives 3 if a connection is still required,
    // otherwise 4; any other status gives 0 if a connection is required, otherwise 1. Callers
    // treat 0 as offline.
    auto reach = platform::net::Reachability::reachabilityForInternetConnection();
    switch (reach->currentReachabilityStatus()) {
        case platform::net::NotReachable:
            return 0;
        case platform::net::ReachableViaWWAN:
            return reach->connectionRequired() ? 3 : 4;
        default:
            return reach->connectionRequired() ? 0 : 1;
    }
}

// The return value is the raw reachability status of hostReach_, not a getNetworkType code, or 0
// when hostReach_ is absent. As a side effect, the network bar is refreshed.
uint32_t CustomerUITab::getNetWorkStatus() {
    if (!hostReach_) return 0;
    auto status = hostReach_->currentReachabilityStatus();
    showNetStatusTip(true);
    return uint32_t(status);
}

void CustomerUITab::showNetStatusTip(bool show) {
    if (!netStatusView_) return;
    // The bar is shown only when asked and offline.
    netStatusView_->setHidden(!show || getNetworkType() != 0);
}

void CustomerUITab::showSysStatusTip(bool show) {
    if (!sysStatusView_) return;
    // When hiding is asked for, the bar is hidden. When the network bar is hidden or absent, the
    // bar shows only for a logged-out user. While the network bar is visible, the bar is shown
    // too.
    if (!show) {
        sysStatusView_->setHidden(true);
    } else if (!netStatusView_ || netStatusView_->isHidden()) {
        sysStatusView_->setHidden(hasSessionKey());
    } else {
        sysStatusView_->setHidden(false);
    }
}

// ---- Delegate registration

void CustomerUITab::registerNotifications() {
    // Removing the delegates first keeps a repeated call from adding them twice.
    unregisterNotifications();
    Nimbrel::sharedInstance()->chatManager()->addDelegate(selfTab(), nullptr);
    NBSDKFull::sharedInstance().callManager()->addDelegate(selfTab(), nullptr);
}

void CustomerUITab::unregisterNotifications() {
    Nimbrel::sharedInstance()->chatManager()->removeDelegate(this);
    NBSDKFull::sharedInstance().callManager()->removeDelegate(this);
}

// ---- Drawn tab bar

void CustomerUITab::setItemButtons(const std::vector<std::string>& normalImages,
                                   const std::vector<std::string>& selectImages,
                                   const std::vector<std::string>& titles) {
    view()->setBackgroundColor(ui::Color::whiteColor());
    auto bar = tabBar();
    // A previous overlay is removed so that calling this again doesn't stack overlays.
    if (tabOverlay_) tabOverlay_->removeFromSuperview();
    tabOverlay_ = std::make_shared<ui::View>(bar->bounds());
    tabOverlay_->setBackgroundColor(ui::Color::whiteColor());
    // The overlay takes no touches, so taps still reach the platform's tab items underneath.
    tabOverlay_->setUserInteractionEnabled(false);
    tabOverlay_->setAutoresizingMask(ui::FlexibleWidth);
    bar->addSubview(tabOverlay_);

    // The number of tabs comes from titles; a missing image name becomes just ".png".
    tabBarItemCount_ = int64_t(titles.size());
    double width = ui::Screen::bounds().width(), height = tabOverlay_->bounds().height();
    // For example, a 320-point-wide screen with 4 titles and a 49-point-high bar gives items 80
    // wide and icons about 32.7 square, with button i at x = 80i + 23.7.
    double itemWidth = width / double(std::max<size_t>(titles.size(), 1)), iconSize = 2 * height / 3;
    auto nameAt = [](const std::vector<std::string>& names, size_t i) {
        std::string name = i < names.size() ? names[i] : std::string();
        return name.append(".png");
    };
    // Titles beyond the number of button slots get no button.
    for (size_t i = 0; i < titles.size() && i < itemButtons_.size(); ++i) {
        auto button = ui::Button::withType(ui::ButtonType::Custom);
        button->setUserInteractionEnabled(false);
        button->setFrame({double(i) * itemWidth + (itemWidth - iconSize) / 2, 0, iconSize, iconSize});
        button->setImage(ui::Image::named(nameAt(normalImages, i)));
        button->setImage(ui::Image::named(nameAt(selectImages, i)), ui::StateSelected);
        tabOverlay_->addSubview(button);

        auto label = std::make_shared<ui::Label>(ui::Rect{0, 0, itemWidth, height / 3});
        // The label is centred across the icon and sits at five sixths of the bar height, below
        // the icon, which takes the top two thirds.
        label->setCenter({iconSize / 2, 5 * height / 6});
        label->setText(titles[i]);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setBackgroundColor(ui::Color::clearColor());
        label->setFont(ui::Font::boldSystemFont(13));
        label->setTag(kTitleLabelTag);
        label->setTextColor(i == 0 ? style::kBrandOrange : kTitleColor);
        button->addSubview(label);
        itemButtons_[i] = button;
    }
    // The first tab starts selected, matching its orange title.
    if (itemButtons_[0]) itemButtons_[0]->setSelected(true);
}

void CustomerUITab::setTabBarSelect(int64_t index) {
    for (size_t i = 0; i < itemButtons_.size(); ++i) {
        auto& button = itemButtons_[i];
        if (!button) continue;
        // Only the button at index is selected and shown orange; an index outside the buttons
        // leaves all of them grey and unselected.
        bool selected = int64_t(i) == index;
        button->setSelected(selected);
        if (auto label = std::dynamic_pointer_cast<ui::Label>(button->viewWithTag(kTitleLabelTag)))
            label->setTextColor(selected ? style::kBrandOrange : kTitleColor);
    }
}

void CustomerUITab::setNoHighlightTabBar(int64_t index) {
    // The platform's item views are the tab bar's last subviews, one per tab.
    const auto& subviews = tabBar()->subviews();
    int64_t tabs = int64_t(viewControllers().size());
    // For example, with 6 subviews and 4 tabs, index 1 maps to subview 3. An index out of range,
    // or too few subviews, changes nothing, and only the first selection indicator found is
    // removed.
    int64_t at = int64_t(subviews.size()) - tabs + index;
    if (index < 0 || index >= tabs || at < 0) return;
    for (auto& child : subviews[size_t(at)]->subviews())
        if (std::dynamic_pointer_cast<ui::TabBarSelectionIndicatorView>(child)) {
            child->removeFromSuperview();
            break;
        }
}

// ---- Badges

void CustomerUITab::setWaitMsgTip(int64_t type, int64_t nMsgCount) {
    ui::View::animate(0.2, [&] {
        if (!itemButtons_[0]) return;
        double x = itemButtons_[0]->frame().width() * 3 / 4;
        std::shared_ptr<ui::Label>* label = nullptr;
        std::shared_ptr<ui::Button> item;
        // Type 2 puts its badge on button 2 and type 3 on button 3; any other type, or a missing
        // button, changes nothing.
        if (type == 2) {
            label = &bubbleLab_Chat_;
            item = itemButtons_[2];
        } else if (type == 3) {
            label = &bubbleLab_Person_;
            item = itemButtons_[3];
        }
        if (!label || !item) return;
        // The badge is created once, at three quarters of the first button's width, and then
        // reused. A count of 7 shows "7", 250 shows "99+", and 0 or less fades the badge out.
        if (nMsgCount >= 1) {
            if (!*label) {
                *label =
                    CustomerControl::initLabelWithFrame({x, 2, 20, 20}, ui::Color::redColor(), ui::Font::systemFont(11),
                                                        ui::Color::whiteColor(), ui::TextAlignment::Center);
                (*label)->layer().cornerRadius = (*label)->frame().height() / 2;
                (*label)->setClipsToBounds(true);
                item->addSubview(*label);
            }
            (*label)->setAlpha(1);
            (*label)->setText(nMsgCount >= 100 ? "99+" : std::to_string(nMsgCount));
        } else if (*label) {
            (*label)->setAlpha(0);
        }
    });
}

void CustomerUITab::setupUnreadMessageCount() {
    int64_t unread = 0;
    // Unread messages are summed over all conversations, but the badge is set only while logged
    // in.
    for (auto& conversation : Nimbrel::sharedInstance()->chatManager()->conversations())
        unread += conversation->unreadMessagesCount();
    if (hasSessionKey()) setWaitMsgTip(2, unread);
}

void CustomerUITab::setupUntreatedApplyCount() {
    // This writes to the same type 2 badge as setupUnreadMessageCount, so whichever runs last
    // decides the number shown.
    setWaitMsgTip(2, int64_t(ApplyViewController::shareController()->dataSource().size()));
}

// ---- Toast and loading

void CustomerUITab::showCustomLoading(const std::string& text) {
    // The HUD is made once, then added to the view and brought to the front on each call; it hides
    // itself after 1 second.
    if (!infoView_) {
        infoView_ = std::make_shared<ui::ProgressHUD>(view()->bounds());
        infoView_->setMode(ui::ProgressHUDMode::CustomView);
    }
    view()->addSubview(infoView_);
    view()->bringSubviewToFront(infoView_);
    infoView_->setLabelText(text);
    infoView_->show(true);
    infoView_->hide(true, 1.0);
}

void CustomerUITab::showError(int64_t no, const std::string& errorMessage) {
    // Error number -1004 is shown as an expired session, asking the user to log in again; any
    // other number shows its own message.
    showCustomLoading(no == -1004 ? "session失效，请重新登录" : errorMessage);
}

void CustomerUITab::showLoading() {
    isShowLoading_ = true;
    ui::ProgressHUD::showHUDAddedTo(view(), true);
}

void CustomerUITab::hiddenLoading() {
    isShowLoading_ = false;
    ui::ProgressHUD::hideHUDForView(view(), true);
}

void CustomerUITab::showLoadingInWindow() {
    auto window = ui::Window::keyWindow();
    if (!window) return;
    isShowLoading_ = true;
    // The window HUD is created once and attached to whichever window is the key window at that
    // moment.
    if (!windowLoadingView_) {
        windowLoadingView_ = std::make_shared<ui::ProgressHUD>(window->bounds());
        windowLoadingView_->setLabelText("加载中");
        window->addSubview(windowLoadingView_);
    }
    windowLoadingView_->show(true);
}

void CustomerUITab::hiddenLoadingInWindow() {
    isShowLoading_ = false;
    if (windowLoadingView_) windowLoadingView_->hide(true);
}

void CustomerUITab::createLoading(const std::string&) {
    // The text is ignored. The 20-second timer's only action is deleteLoading, which stops and
    // drops the timer.
    deleteLoading();
    std::weak_ptr<CustomerUITab> weak = selfTab();
    loadingTimer_ = platform::dispatch::Timer::once(20.0, nullptr, [weak] {
        if (auto tab = weak.lock()) tab->deleteLoading();
    });
}

void CustomerUITab::deleteLoading() {
    if (loadingTimer_) loadingTimer_->cancel();
    loadingTimer_.reset();
}

// ---- Alerts

void CustomerUITab::clickedButtonAtIndex(ui::AlertView& alertView, int64_t buttonIndex) {
    // Alerts are told apart by tag. In the two-button alerts, index 1 is the action button and
    // index 0 is cancel; for the other-device and removed alerts, any button clears the stored
    // data.
    switch (alertView.tag()) {
        case kAlertLogin:
            if (buttonIndex == 1) showLogin();
            break;
        case kAlertDial:
            if (buttonIndex == 1 && !strPhone_.empty()) Utility::makeCall(strPhone_);
            break;
        case kAlertPage:
            if (buttonIndex == 0) CommonClient::runInCurrentPage("returnHome()");
            break;
        case kAlertUpdate:
            if (buttonIndex == 1) acceptOfferedVersion();
            break;
        case kAlertOtherDevice:
        case kAlertRemovedFromServer:
            DataModel::setDefaultData();
            DataModel::saveData();
            break;
        default:
            break;
    }
}

// ---- Intro pages

void CustomerUITab::onDoneButtonPressed() {
    // The key is stored with itself as value, since only its presence is checked.
    platform::UserDefaults::standardUserDefaults().setString(kIntroViewedKey, kIntroViewedKey);
    auto intro = introView_;
    // The intro fades out over 1 second and is then removed from its superview.
    if (intro)
        ui::View::animate(
            1.0, [intro] { intro->setAlpha(0); }, [intro](bool) { intro->removeFromSuperview(); });
    // With the intro gone, both status bars are reconsidered for the current network and login
    // state.
    showNetStatusTip(true);
    showSysStatusTip(true);
}
