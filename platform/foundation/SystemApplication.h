#pragma once
// The running application as the operating system sees it, for the parts that are not screens:
// background tasks and remote notifications. The screens' application object (status bar, badge,
// local notifications) is the UI toolkit's.
//
// Background tasks: the application asks for time to finish work after it went to the background.
// Each task gets an identifier (never kInvalidBackgroundTask) and an expiry handler that the system
// calls when the allowed time is over; the application must then end the task. Here the allowed
// time never runs out by itself: expireBackgroundTasks() (the test hook) stands for that moment.
//
// Remote notifications: payloads are plain dictionaries. A launch caused by a notification carries
// its payload in the launch options under kLaunchOptionsRemoteNotificationKey.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Value.h"

namespace platform {

class SystemApplication {
public:
    using BackgroundTaskIdentifier = uint64_t;
    static constexpr BackgroundTaskIdentifier kInvalidBackgroundTask = 0;
    static constexpr const char* kLaunchOptionsRemoteNotificationKey = "LaunchOptionsRemoteNotificationKey";
    // Answer handed to the completion of a background fetch of a remote notification.
    enum class FetchResult : int64_t { NewData = 0, NoData = 1, Failed = 2 };
    using FetchCompletionHandler = std::function<void(FetchResult)>;

    static SystemApplication& shared();

    // A new task; the handler runs at most once, when the task expires while it is open.
    BackgroundTaskIdentifier beginBackgroundTaskWithExpirationHandler(std::function<void()> handler);
    // Ends an open task; an unknown or invalid identifier is ignored.
    void endBackgroundTask(BackgroundTaskIdentifier identifier);
    // The open tasks, oldest first.
    std::vector<BackgroundTaskIdentifier> openBackgroundTasks() const;

    // Test hook: the allowed background time is over. Every task open now has its expiry handler
    // called, oldest first, on the caller's thread (a handler may end its task). A task still open
    // after its handler returned is ended here, as the system ends the process's last chance.
    void expireBackgroundTasks();

    // Back to a fresh launch (tests).
    void reset();

private:
    SystemApplication() = default;

    mutable std::mutex mutex_;
    BackgroundTaskIdentifier nextIdentifier_ = 1;
    std::map<BackgroundTaskIdentifier, std::function<void()>> tasks_;
};

}  // namespace platform
