/*
 * The one application object: status bar, icon badge, opened addresses and notification state live
 * here for callers and tests to read, and reset() clears them. A local notification either goes
 * straight to deliver() or waits in scheduled_ under an id until a main-queue timer looks it up;
 * cancelling empties that list, so the timer then finds nothing. Each life-cycle method sets
 * state_, calls the delegate and then posts the matching notification on the default centre, in
 * that order. The delegate is held weakly, and each call first checks that it still exists.
 */
#include "platform/ui/Application.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Window.h"

namespace ui {

// A function-local static, so the one instance is built on the first call; the private constructor
// keeps other code from making more.
Application& Application::shared() {
    static Application app;
    return app;
}

std::shared_ptr<Window> Application::keyWindow() const { return Window::keyWindow(); }

// The animated flag is ignored: the style changes at once.
void Application::setStatusBarStyle(StatusBarStyle s, bool) { statusStyle_ = s; }

void Application::setStatusBarHidden(bool h, bool) { statusHidden_ = h; }

// A prefix match (rfind at position 0) that is case-sensitive: "tel:123" starts with "tel:" and
// passes, while "TEL:123" or "ftp:x" do not.
bool Application::canOpenURL(const std::string& url) const {
    for (const char* scheme : {"tel:", "telprompt:", "sms:", "mailto:", "http:", "https:", "file:"})
        if (url.rfind(scheme, 0) == 0) return true;
    return false;
}

// Records the address rather than opening anything; an address with an unknown scheme returns
// false and is not recorded.
bool Application::openURL(const std::string& url) {
    if (!canOpenURL(url)) return false;
    opened_.push_back(url);
    return true;
}

void Application::scheduleLocalNotification(const LocalNotification& n) {
    // A missing date counts as zero delay; a date 5 seconds ahead gives 5, and one already past
    // gives a negative value.
    double delay = n.fireDate ? n.fireDate->timeIntervalSinceNow() : 0;
    // Due or overdue notifications are delivered synchronously and never enter the scheduled list.
    if (delay <= 0) {
        deliver(n);
        return;
    }
    // nextId_ is never reset, not even by reset(), so a timer left over from before a cancel or
    // reset cannot match a later entry.
    uint64_t id = nextId_++;
    scheduled_.push_back({id, n});
    platform::dispatch::Queue::main()->after(delay, [this, id] {
        auto it = std::find_if(scheduled_.begin(), scheduled_.end(), [id](auto& s) { return s.id == id; });
        if (it == scheduled_.end()) return;  // cancelled
        // Copied before erase, because erase invalidates the iterator.
        auto n = it->notification;
        scheduled_.erase(it);
        deliver(n);
    });
}

void Application::presentLocalNotificationNow(const LocalNotification& n) { deliver(n); }

std::vector<LocalNotification> Application::scheduledLocalNotifications() const {
    std::vector<LocalNotification> out;
    for (auto& s : scheduled_) out.push_back(s.notification);
    return out;
}

void Application::cancelAllLocalNotifications() { scheduled_.clear(); }

// The badge setter clamps negatives to 0. Outside the Active state the notification is still
// recorded and still sets the badge, but the delegate is not called.
void Application::deliver(const LocalNotification& n) {
    delivered_.push_back(n);
    if (n.applicationIconBadgeNumber) setApplicationIconBadgeNumber(*n.applicationIconBadgeNumber);
    if (state_ == ApplicationState::Active)
        if (auto d = delegate()) d->didReceiveLocalNotification(n);
}

void Application::registerUserNotificationSettings(unsigned types) { notificationTypes_ = types; }

void Application::registerForRemoteNotificationTypes(unsigned types) {
    notificationTypes_ = types;
    registerForRemoteNotifications();
}

// Counts the attempt at once; the failure reaches the delegate later on the main queue, never from
// inside this call.
void Application::registerForRemoteNotifications() {
    ++remoteRegistrations_;
    platform::dispatch::Queue::main()->async([this] {
        platform::PlatformError error{"PushServiceErrorDomain", 3010, platform::Value::object()};
        error.userInfo[platform::PlatformError::kLocalizedDescriptionKey] = "no push service";
        if (auto d = delegate()) d->applicationDidFailToRegisterForRemoteNotificationsWithError(*this, error);
    });
}

namespace {
void postLifeCycle(Application& app, const char* name) {
    platform::NotificationCenter::defaultCenter().post(name, &app);
}
}  // namespace

// For both launch and activation the delegate is called first and the notification posted second;
// the state is already Active before either.
void Application::launch(const platform::Value& launchOptions) {
    state_ = ApplicationState::Active;
    if (auto d = delegate()) d->applicationDidFinishLaunchingWithOptions(*this, launchOptions);
    postLifeCycle(*this, kApplicationDidFinishLaunchingNotification);
    if (auto d = delegate()) d->applicationDidBecomeActive(*this);
    postLifeCycle(*this, kApplicationDidBecomeActiveNotification);
}

void Application::enterBackground() {
    // Will-resign goes out while state_ is still Active; the state changes before the
    // did-enter-background calls.
    if (auto d = delegate()) d->applicationWillResignActive(*this);
    postLifeCycle(*this, kApplicationWillResignActiveNotification);
    state_ = ApplicationState::Background;
    if (auto d = delegate()) d->applicationDidEnterBackground(*this);
    postLifeCycle(*this, kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (auto d = delegate()) d->applicationWillEnterForeground(*this);
    postLifeCycle(*this, kApplicationWillEnterForegroundNotification);
    state_ = ApplicationState::Active;
    if (auto d = delegate()) d->applicationDidBecomeActive(*this);
    postLifeCycle(*this, kApplicationDidBecomeActiveNotification);
}

// Leaves state_ unchanged.
void Application::terminate() {
    if (auto d = delegate()) d->applicationWillTerminate(*this);
    postLifeCycle(*this, kApplicationWillTerminateNotification);
}

bool Application::openURLFromApplication(const std::string& url, const std::string& sourceApplication,
                                         const platform::Value& annotation) {
    auto d = delegate();
    // Without a delegate the answer is false.
    return d && d->applicationOpenURL(*this, url, sourceApplication, annotation);
}

// nextId_ is kept. Timers still pending on the main queue are not cancelled; when they run they
// find an empty list.
void Application::reset() {
    delegate_.reset();
    notificationTypes_ = 0;
    remoteRegistrations_ = 0;
    state_ = ApplicationState::Active;
    statusStyle_ = StatusBarStyle::Default;
    statusHidden_ = networkIndicator_ = false;
    badge_ = 0;
    opened_.clear();
    scheduled_.clear();
    delivered_.clear();
}

}  // namespace ui
