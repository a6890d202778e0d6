/*
 * Connects caches to the default notification center: each owner's two callbacks become blocks for
 * the memory-warning and background notifications, from any sender, all registered under that
 * owner.
 */
#include "platform/foundation/MemoryCache.h"

#include "platform/foundation/NotificationCenter.h"

namespace platform::detail {

void observeApplicationEvents(const void* owner, std::function<void()> onMemoryWarning,
                              std::function<void()> onBackground) {
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(
        ApplicationDidReceiveMemoryWarningNotification, nullptr,
        [onMemoryWarning = std::move(onMemoryWarning)](const Notification&) { onMemoryWarning(); }, owner);
    center.addObserver(
        ApplicationDidEnterBackgroundNotification, nullptr,
        [onBackground = std::move(onBackground)](const Notification&) { onBackground(); }, owner);
}

// Both registrations were added under the same owner, so this one call drops them together.
void stopObservingApplicationEvents(const void* owner) { NotificationCenter::defaultCenter().removeObserver(owner); }

}  // namespace platform::detail
