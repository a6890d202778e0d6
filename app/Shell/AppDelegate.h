#pragma once
// The application delegate: starts the messaging SDK, builds the window and the root tab controller
// with its four navigation stacks, starts the share service and the statistics reporter, forwards
// the application's life-cycle events and the push device token to the SDK, and offers every screen
// the push onto the selected tab's navigation stack. At launch it installs the roads of the shared
// views' routes into the screens (AppDelegate+Routes.cpp). As a chat-manager delegate it handles
// automatic login, friend and group applications and group notices (AppDelegate+Nimbrel.cpp).
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"
#include "sdk/Core/NBError.h"

class CustomerUITab;
class NBGroup;

class AppDelegate : public ui::Responder,
                    public ui::ApplicationDelegate,
                    public ui::TabBarControllerDelegate,
                    public IChatManagerDelegate {
public:
    // Deployment settings.
    static constexpr const char* kNimbrelAppKey = "Tlifeth#Dvdlmpu";
    // Deployment settings of the share service's WeChat and QQ handlers.
    static constexpr const char* kWXAppId = "wx4e1b7c9d2a6f8035";
    static constexpr const char* kWXAppSecret = "9c2e7a4f1b6d3e8a0c5f7b2d4e6a8c1f";
    static constexpr const char* kQQAppId = "1104827365";
    static constexpr const char* kQQAppKey = "Kq7Zp2Lm9Xw4Rt6B";
    static constexpr const char* kApnsCertName = "brevano_push";

    AppDelegate();
    ~AppDelegate() override;

    std::shared_ptr<ui::Window> window() override { return window_; }
    const std::shared_ptr<CustomerUITab>& tabBarController() const { return tabBarController_; }

    // ---- Application delegate
    // The launch sequence; the window is shown in its last step.
    bool applicationDidFinishLaunchingWithOptions(ui::Application& application,
                                                  const platform::Value& launchOptions) override;
    // Empty: the SDK gets these events through the observers of setupNotifiers.
    void applicationWillResignActive(ui::Application&) override {}
    void applicationDidEnterBackground(ui::Application&) override {}
    void applicationWillEnterForeground(ui::Application&) override {}
    void applicationDidBecomeActive(ui::Application&) override {}
    void applicationWillTerminate(ui::Application&) override {}
    // The share service's answer for an address the application was opened with.
    bool applicationOpenURL(ui::Application& application, const std::string& url, const std::string& sourceApplication,
                            const platform::Value& annotation) override;
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(ui::Application& application,
                                                                     const platform::Bytes& deviceToken) override;
    void applicationDidFailToRegisterForRemoteNotificationsWithError(ui::Application& application,
                                                                     const platform::PlatformError& error) override;

    // ---- Tab bar controller delegate: the drawn tab bar follows a tap.
    void didSelectViewController(ui::TabBarController& tabBarController, ui::ViewController& selected) override;

    // ---- Launch steps
    // The roads of every route of app/Views/Routes.h (AppDelegate+Routes.cpp).
    static void installRoutes();
    // Scenario commands: `open <screen>` (AppDelegate+Scenario.cpp).
    static void installScenarioCommands();
    void initShareService();
    void startUsageStatistics();
    // Observer body for "loginStateChange" (registered nowhere).
    void loginStateChange(const platform::Notification& notification);
    std::shared_ptr<ui::NavigationController> myNavigationController();

    // ---- Class operations usable from any screen
    // The selected tab's navigation controller; none before the tab controller's view is loaded.
    static std::shared_ptr<ui::NavigationController> rootNavigationController();
    static void pushViewController(const std::shared_ptr<ui::ViewController>& controller, bool animated);
    static void popViewController(bool animated);
    static void showLogin() {}

    // ---- Messaging start-up (AppDelegate.cpp)
    void nimbrelApplicationDidFinishLaunchingWithOptions(ui::Application& application,
                                                         const platform::Value& launchOptions);
    void registerRemoteNotification();
    void registerNimbrelNotification();
    void unRegisterNimbrelNotification();
    void setupNotifiers();
    // The push payload as pretty-printed JSON in the "推送内容" alert.
    void didReiveceRemoteNotificatison(const platform::Value& payload);

    // ---- Chat-manager events (AppDelegate+Nimbrel.cpp)
    void willAutoLoginWithInfo(const std::optional<platform::Value>& info,
                               const std::optional<NBError>& error) override;
    void didAutoLoginWithInfo(const std::optional<platform::Value>& info, const std::optional<NBError>& error) override;
    void didReceiveBuddyRequest(const std::string& username, const std::optional<std::string>& message) override;
    void didConnectionStateChanged(uint64_t /*state*/) override {}
    void didBindDeviceWithError(const std::optional<NBError>& /*error*/) {}
    // Group events.
    void groupDidLeaveError(const std::shared_ptr<NBGroup>& group, int64_t reason,
                            const std::optional<NBError>& error) override;
    void didReceiveRejectApplyToJoinGroupFromGroupnameReasonError(const std::string& fromId,
                                                                  const std::string& groupname,
                                                                  const std::string& reason,
                                                                  const std::optional<NBError>& error) override;
    void didReceiveApplyToJoinGroupGroupnameApplyUsernameReasonError(const std::string& groupId,
                                                                     const std::string& groupname,
                                                                     const std::string& applyUsername,
                                                                     const std::string& reason,
                                                                     const std::optional<NBError>& error) override;
    void didAcceptInvitationFromGroup(const std::shared_ptr<NBGroup>& group,
                                      const std::optional<NBError>& error) override;

private:
    std::shared_ptr<AppDelegate> selfPtr();

    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<CustomerUITab> tabBarController_;
};

// The application delegate of the running process (none before launch).
std::shared_ptr<AppDelegate> currentAppDelegate();
