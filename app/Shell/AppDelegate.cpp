/*
 * Launches the application: it registers the messaging SDK, points it at a private messaging
 * service when the environment names a service file, builds a window whose root tab controller
 * holds four navigation stacks, and sets up the share and statistics services. The SDK gets the
 * application's life-cycle notifications through observers that setupNotifiers adds and the
 * destructor removes. Device-token results are passed straight on. The navigation bar look, routes
 * and scenario commands are installed before the SDK starts. Any screen can push or pop on the
 * selected tab's stack through the static helpers, which do nothing while no tab controller
 * exists.
 */
#include "app/Shell/AppDelegate.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "app/Chat/ChatListViewController.h"
#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Contacts/ApplyViewController.h"
#include "app/Seniors/SeniorScreens.h"
#include "app/Shell/MainIndexViewController.h"
#include "app/Shell/PersonalCenterViewController.h"
#include "app/Views/UINavigationBar+KVNavBar.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/SystemApplication.h"
#include "platform/services/ShareService.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Device.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"

namespace {

// Deployment settings of the share and statistics services (one key for both).
constexpr const char* kShareAppKey = "5f21756be169838b016ef5ef";
constexpr const char* kShareRedirectURL = "http://sns.sharekit.example.com/";

// The three tab tables are read by index, so entry i of each one describes the same tab, in the
// order of the roots built at launch.
const std::vector<std::string> kTabNormalImages = {"tabbtn_00", "tabbtn_10", "tabbtn_20", "tabbtn_30"};
const std::vector<std::string> kTabSelectedImages = {"tabbtn_01", "tabbtn_11", "tabbtn_21", "tabbtn_31"};
const std::vector<std::string> kTabTitles = {"首页", "研友圈", "消息", "个人中心"};

platform::SystemApplication& systemApplication() { return platform::SystemApplication::shared(); }

// A deployment on a messaging service of its own: BREVANO_IM_SERVICE names the service's address
// file (as the local service's start script writes it). Its addresses replace the configured ones
// and its certificate authority is trusted.
void usePrivateMessagingService(Nimbrel& sdk) {
    // With the variable unset or empty, the SDK keeps the settings it was registered with.
    const char* path = std::getenv("BREVANO_IM_SERVICE");
    if (!path || !*path) return;
    std::ifstream in(path);
    auto env = platform::Value::parse(in, nullptr, false);
    // Anything but a JSON object is logged and ignored, so a bad file leaves the configured
    // service in use.
    if (!env.is_object()) {
        platform::logError("messaging service file %s is unreadable", path);
        return;
    }
    std::string rest = env.value("rest_base_url", "");
    auto hostStart = rest.find("://");
    hostStart = hostStart == std::string::npos ? 0 : hostStart + 3;
    // The certificate authority is trusted before the private server is registered, and only when
    // the file names one.
    if (auto ca = env.value("ca_file", ""); !ca.empty()) Nimbrel::trustCertificateAuthorities(ca);
    auto params = platform::Value::object();
    // The file's app key wins, and the built-in key is the fallback. The other fields fall back to
    // a loopback host, port 0 and empty domains.
    params[Nimbrel::kAppkey] = env.value("app_key", std::string(AppDelegate::kNimbrelAppKey));
    params[Nimbrel::kApiAddress] = rest.substr(hostStart, rest.find('/', hostStart) - hostStart);
    params[Nimbrel::kImAddress] = env.value("host", "127.0.0.1");
    params[Nimbrel::kImPort] = env.value("c2s_port", 0);
    params[Nimbrel::kChatDomain] = env.value("chat_domain", "");
    params[Nimbrel::kGroupDomain] = env.value("group_domain", "");
    // A registration error is only logged, so launch goes on with whatever state the SDK is left
    // in.
    if (auto error = sdk.registerPrivateServerWithParams(params))
        platform::logError("messaging service file %s: %s", path, error->description().c_str());
}

}  // namespace

AppDelegate::AppDelegate() = default;

// Removes every observer that setupNotifiers registered with this object as owner, so no
// forwarding block outlives the delegate.
AppDelegate::~AppDelegate() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<AppDelegate> AppDelegate::selfPtr() {
    // A static cast is enough here because it is applied to this object, which is an AppDelegate.
    return std::static_pointer_cast<AppDelegate>(shared_from_this());
}

std::shared_ptr<AppDelegate> currentAppDelegate() {
    // Null when the application has no delegate or its delegate is of another type.
    return std::dynamic_pointer_cast<AppDelegate>(ui::Application::shared().delegate());
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(ui::Application& application,
                                                           const platform::Value& launchOptions) {
    // Every navigation bar of the application gets its look when it is placed on screen.
    installKVNavBarAppearance();
    // Routes and scenario commands are installed before any screen is built, so the first screens
    // already find them.
    installRoutes();
    installScenarioCommands();
    // The SDK is set up before the tab controller, whose chat list tab is taken from the shared
    // tab control just below.
    nimbrelApplicationDidFinishLaunchingWithOptions(application, launchOptions);

    window_ = std::make_shared<ui::Window>(ui::Screen::bounds());

    // Loading the view makes the shared instance and its conversation list.
    tabBarController_ = std::make_shared<CustomerUITab>();
    tabBarController_->setItemButtons(kTabNormalImages, kTabSelectedImages, kTabTitles);
    tabBarController_->setupWaitMessageCount();

    std::vector<std::shared_ptr<ui::ViewController>> roots = {
        std::make_shared<MainIndexViewController>(), std::make_shared<SeniorFriendGroupViewController>(),
        CustomerUITab::sharedTabControl()->chatListVC(), std::make_shared<PersonalCenterViewController>()};
    std::vector<std::shared_ptr<ui::ViewController>> navs;
    for (auto& root : roots) {
        auto nav = std::make_shared<ui::NavigationController>();
        // Each root becomes the bottom of its own stack. The order matches the tab images and
        // titles.
        nav->pushViewController(root, true);
        navs.push_back(nav);
    }

    // The share and statistics services start before the window is shown.
    initShareService();
    startUsageStatistics();

    tabBarController_->setViewControllers(navs);
    // The delegate keeps the drawn tab bar in step with taps, through didSelectViewController.
    tabBarController_->setDelegate(selfPtr());
    window_->setRootViewController(tabBarController_);
    window_->makeKeyAndVisible();
    return true;
}

void AppDelegate::nimbrelApplicationDidFinishLaunchingWithOptions(ui::Application&,
                                                                  const platform::Value& launchOptions) {
    const char* pushKey = platform::SystemApplication::kLaunchOptionsRemoteNotificationKey;
    // A launch caused by a push shows its payload before the SDK is even registered. The object
    // check guards contains on other kinds of launch options.
    if (launchOptions.is_object() && launchOptions.contains(pushKey))
        didReiveceRemoteNotificatison(launchOptions[pushKey]);
    // Clears the badge and asks for badge, sound and alert permission on every launch.
    registerRemoteNotification();

    auto sdk = Nimbrel::sharedInstance();
    auto config = platform::Value::object();
    config[Nimbrel::kEnableConsoleLogger] = true;
    // Registration comes first, and the private-service override then replaces its addresses.
    sdk->registerSDKWithAppKey(kNimbrelAppKey, kApnsCertName, config);
    usePrivateMessagingService(*sdk);
    sdk->chatManager()->setIsAutoFetchBuddyList(true);
    // Adds the delegate before the SDK sees the launch, so events raised during its start reach
    // this object.
    registerNimbrelNotification();
    sdk->applicationDidFinishLaunchingWithOptions(systemApplication(), launchOptions);
    setupNotifiers();
}

void AppDelegate::registerRemoteNotification() {
    auto& app = ui::Application::shared();
    app.setApplicationIconBadgeNumber(0);
    unsigned types =
        ui::RemoteNotificationTypeBadge | ui::RemoteNotificationTypeSound | ui::RemoteNotificationTypeAlert;
    app.registerUserNotificationSettings(types);
    app.registerForRemoteNotifications();
}

void AppDelegate::registerNimbrelNotification() {
    // Removes any earlier registration before adding, so repeated calls go through a removal
    // first.
    unRegisterNimbrelNotification();
    Nimbrel::sharedInstance()->chatManager()->addDelegate(selfPtr(), nullptr);
}

void AppDelegate::unRegisterNimbrelNotification() { Nimbrel::sharedInstance()->chatManager()->removeDelegate(this); }

void AppDelegate::setupNotifiers() {
    using Forward = void (Nimbrel::*)(Nimbrel::Application&);
    // The nine notifications forwarded to the SDK, each paired with the Nimbrel member function
    // that handles it.
    const std::pair<const char*, Forward> table[] = {
        {ui::kApplicationDidEnterBackgroundNotification, &Nimbrel::applicationDidEnterBackground},
        {ui::kApplicationWillEnterForegroundNotification, &Nimbrel::applicationWillEnterForeground},
        {ui::kApplicationDidFinishLaunchingNotification, &Nimbrel::applicationDidFinishLaunching},
        {ui::kApplicationDidBecomeActiveNotification, &Nimbrel::applicationDidBecomeActive},
        {ui::kApplicationWillResignActiveNotification, &Nimbrel::applicationWillResignActive},
        {ui::kApplicationDidReceiveMemoryWarningNotification, &Nimbrel::applicationDidReceiveMemoryWarning},
        {ui::kApplicationWillTerminateNotification, &Nimbrel::applicationWillTerminate},
        {ui::kApplicationProtectedDataWillBecomeUnavailable, &Nimbrel::applicationProtectedDataWillBecomeUnavailable},
        {ui::kApplicationProtectedDataDidBecomeAvailable, &Nimbrel::applicationProtectedDataDidBecomeAvailable},
    };
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const auto& [name, forward] : table)
        center.addObserver(
            name, nullptr,
            [forward = forward](const platform::Notification&) {
                (Nimbrel::sharedInstance().get()->*forward)(systemApplication());
            },
            this);
}

void AppDelegate::didReiveceRemoteNotificatison(const platform::Value& payload) {
    std::string text;
    try {
        // Indented by two spaces for the alert text.
        text = payload.dump(2);
    } catch (const std::exception&) {
        text.clear();  // not writable as JSON: the alert goes without a message
    }
    auto alert = std::make_shared<ui::AlertView>("推送内容", text, std::weak_ptr<ui::AlertViewDelegate>(),
                                                 platform::localizedString("ok"));
    alert->show();
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(ui::Application&,
                                                                              const platform::Bytes& deviceToken) {
    Nimbrel::sharedInstance()->applicationDidRegisterForRemoteNotificationsWithDeviceToken(systemApplication(),
                                                                                           deviceToken);
}

void AppDelegate::applicationDidFailToRegisterForRemoteNotificationsWithError(ui::Application&,
                                                                              const platform::PlatformError& error) {
    Nimbrel::sharedInstance()->applicationDidFailToRegisterForRemoteNotificationsWithError(systemApplication(), error);
}

void AppDelegate::didSelectViewController(ui::TabBarController& tabBarController, ui::ViewController& selected) {
    const auto& list = tabBarController.viewControllers();
    // The tab's index is found by pointer identity among the controller's children, and then
    // applied to the custom tab bar.
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& vc) { return vc.get() == &selected; });
    if (it != list.end() && tabBarController_) tabBarController_->setSelectedIndex(it - list.begin());
}

bool AppDelegate::applicationOpenURL(ui::Application&, const std::string& url, const std::string&,
                                     const platform::Value&) {
    // The share service's answer is returned whatever the tab control does next.
    bool handled = platform::services::ShareService::shared()->handleOpenURL(url);
    auto tab = CustomerUITab::sharedTabControl();
    if (!tab) return handled;
    // A target application that returns with success opens the shared page.
    for (size_t from = 0;;) {
        size_t end = url.find('&', from);
        if (url.substr(from, end == std::string::npos ? std::string::npos : end - from) == "error=0") {
            tab->showShareResult();
            break;
        }
        if (end == std::string::npos) break;
        from = end + 1;
    }
    // The share view is closed after every address, whether or not success was found.
    tab->closeShareView();
    return handled;
}

void AppDelegate::initShareService() {
    auto share = platform::services::ShareService::shared();
    share->setAppKey(kShareAppKey);
    share->setWXAppId(AppDelegate::kWXAppId, AppDelegate::kWXAppSecret, kShareRedirectURL);
    share->setQQWithAppId(AppDelegate::kQQAppId, AppDelegate::kQQAppKey, kShareRedirectURL);
}

void AppDelegate::startUsageStatistics() {
    auto reporter = platform::services::StatisticsReporter::shared();
    // The statistics reporter uses the same key as the share service.
    reporter->startWithAppkey(kShareAppKey, 1, "");
    reporter->setLogEnabled(true);
}

void AppDelegate::loginStateChange(const platform::Notification& notification) {
    // Only a boolean true user info counts as logged in. Any other value counts as false.
    bool loggedIn = notification.userInfo.is_boolean() && notification.userInfo.get<bool>();
    // With auto-login enabled or a login done, applications are reloaded from the local database.
    // Otherwise the stored password is used to log in through the tab control.
    if (Nimbrel::sharedInstance()->chatManager()->isAutoLoginEnabled() || loggedIn) {
        ApplyViewController::shareController()->loadDataSourceFromLocalDB();
    } else if (auto tab = CustomerUITab::sharedTabControl()) {
        tab->NimbrelLogin(Utility::convertToString(DataModel::getModel().passWord()));
    }
}

std::shared_ptr<ui::NavigationController> AppDelegate::myNavigationController() {
    // Makes a new, empty navigation controller on each call. Nothing is cached.
    return std::make_shared<ui::NavigationController>();
}

std::shared_ptr<ui::NavigationController> AppDelegate::rootNavigationController() {
    auto tab = CustomerUITab::sharedTabControl();
    // Null before the shared tab control exists, and push and pop below then do nothing.
    return tab ? tab->getCurrentNavController() : nullptr;
}

void AppDelegate::pushViewController(const std::shared_ptr<ui::ViewController>& controller, bool animated) {
    if (auto nav = rootNavigationController()) nav->pushViewController(controller, animated);
}

void AppDelegate::popViewController(bool animated) {
    if (auto nav = rootNavigationController()) nav->popViewController(animated);
}
