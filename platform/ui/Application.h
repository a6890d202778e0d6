#pragma once
// The application object: status bar, icon badge, opening addresses, local notifications.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Value.h"

namespace ui {

class Window;

enum class StatusBarStyle { Default = 0, LightContent = 1 };
enum class ApplicationState { Active, Inactive, Background };
enum class CalendarUnit { None, Minute, Hour, Day, Week, Month, Year };

struct LocalNotification {
    std::optional<platform::Date> fireDate;  // none: delivered when scheduled
    std::string alertBody;
    std::string alertAction;
    std::string soundName;
    std::optional<int64_t> applicationIconBadgeNumber;
    CalendarUnit repeatInterval = CalendarUnit::None;
    platform::Value userInfo;
};

class Application;

// Life-cycle notifications, posted on the default centre with the application as sender.
inline constexpr const char* kApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr const char* kApplicationProtectedDataWillBecomeUnavailable =
    "UIApplicationProtectedDataWillBecomeUnavailable";
inline constexpr const char* kApplicationProtectedDataDidBecomeAvailable =
    "UIApplicationProtectedDataDidBecomeAvailable";

// Notification kinds of a remote-notification registration (a mask).
enum RemoteNotificationType : unsigned {
    RemoteNotificationTypeNone = 0,
    RemoteNotificationTypeBadge = 1,
    RemoteNotificationTypeSound = 2,
    RemoteNotificationTypeAlert = 4
};

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual std::shared_ptr<Window> window() { return nullptr; }
    virtual void didReceiveLocalNotification(const LocalNotification&) {}

    virtual bool applicationDidFinishLaunchingWithOptions(Application&, const platform::Value& /*launchOptions*/) {
        return true;
    }
    virtual void applicationWillResignActive(Application&) {}
    virtual void applicationDidEnterBackground(Application&) {}
    virtual void applicationWillEnterForeground(Application&) {}
    virtual void applicationDidBecomeActive(Application&) {}
    virtual void applicationWillTerminate(Application&) {}
    // An address the application is asked to open by another one; the answer says whether it did.
    virtual bool applicationOpenURL(Application&, const std::string& /*url*/, const std::string& /*sourceApplication*/,
                                    const platform::Value& /*annotation*/) {
        return false;
    }
    virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&,
                                                                             const platform::Bytes& /*token*/) {}
    virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(Application&,
                                                                             const platform::PlatformError&) {}
};

class Application {
public:
    static Application& shared();
    static constexpr double kStatusBarHeight = 20;

    void setDelegate(std::weak_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_.lock(); }
    std::shared_ptr<Window> keyWindow() const;
    ApplicationState applicationState() const { return state_; }
    void setApplicationState(ApplicationState s) { state_ = s; }

    StatusBarStyle statusBarStyle() const { return statusStyle_; }
    void setStatusBarStyle(StatusBarStyle s, bool animated = false);
    bool isStatusBarHidden() const { return statusHidden_; }
    void setStatusBarHidden(bool h, bool animated = false);
    bool isNetworkActivityIndicatorVisible() const { return networkIndicator_; }
    void setNetworkActivityIndicatorVisible(bool v) { networkIndicator_ = v; }
    int64_t applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int64_t n) { badge_ = n < 0 ? 0 : n; }

    // Addresses handed to the system ("tel:", "http:", ...), in order; the schemes it can open.
    bool canOpenURL(const std::string& url) const;
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return opened_; }

    // Local notifications: a scheduled one fires on the clock at its date (at once when it has none
    // or its date is past); delivering it puts it in the delivered list and, while the application
    // is active, hands it to the delegate.
    void scheduleLocalNotification(const LocalNotification& n);
    void presentLocalNotificationNow(const LocalNotification& n);
    std::vector<LocalNotification> scheduledLocalNotifications() const;
    void cancelAllLocalNotifications();
    const std::vector<LocalNotification>& deliveredLocalNotifications() const { return delivered_; }

    // Remote notifications: the settings registered (a RemoteNotificationType mask) and the
    // registration with the push service. Here no push service can be reached: the registration
    // answers the delegate, on the main queue, with the failure (code 3010, "no push service").
    void registerUserNotificationSettings(unsigned types);
    unsigned registeredNotificationTypes() const { return notificationTypes_; }
    void registerForRemoteNotifications();
    void registerForRemoteNotificationTypes(unsigned types);
    int64_t remoteNotificationRegistrations() const { return remoteRegistrations_; }

    // Life-cycle changes: the state changes, the delegate is told and the notification posted.
    void launch(const platform::Value& launchOptions);
    void enterBackground();
    void enterForeground();
    void terminate();
    // Another application opens an address with this one.
    bool openURLFromApplication(const std::string& url, const std::string& sourceApplication = "",
                                const platform::Value& annotation = platform::Value());

    // Back to launch state (tests).
    void reset();

private:
    Application() = default;
    void deliver(const LocalNotification& n);
    struct Scheduled {
        uint64_t id;
        LocalNotification notification;
    };
    std::weak_ptr<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Active;
    StatusBarStyle statusStyle_ = StatusBarStyle::Default;
    bool statusHidden_ = false, networkIndicator_ = false;
    int64_t badge_ = 0;
    unsigned notificationTypes_ = 0;
    int64_t remoteRegistrations_ = 0;
    std::vector<std::string> opened_;
    std::vector<Scheduled> scheduled_;
    std::vector<LocalNotification> delivered_;
    uint64_t nextId_ = 1;
};

}  // namespace ui
