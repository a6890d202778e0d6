/*
 * Keeps the background tasks of the one process-wide application object in a map from identifier
 * to expiry handler, guarded by one mutex. Identifiers come from a counter that starts at 1, so
 * the map's ordered iteration gives the oldest task first, and 0 is never handed out. Expiry
 * copies the map, runs the handlers without the lock, then erases the copied identifiers. reset
 * clears the map and restarts the counter.
 */
#include "platform/foundation/SystemApplication.h"

namespace platform {

SystemApplication& SystemApplication::shared() {
    static SystemApplication application;
    return application;
}

SystemApplication::BackgroundTaskIdentifier SystemApplication::beginBackgroundTaskWithExpirationHandler(
    std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    const BackgroundTaskIdentifier identifier = nextIdentifier_++;
    tasks_.emplace(identifier, std::move(handler));
    return identifier;
}

void SystemApplication::endBackgroundTask(BackgroundTaskIdentifier identifier) {
    std::lock_guard lock(mutex_);
    tasks_.erase(identifier);
}

std::vector<SystemApplication::BackgroundTaskIdentifier> SystemApplication::openBackgroundTasks() const {
    std::lock_guard lock(mutex_);
    std::vector<BackgroundTaskIdentifier> open;
    for (const auto& [identifier, handler] : tasks_) open.push_back(identifier);
    return open;
}

void SystemApplication::expireBackgroundTasks() {
    std::map<BackgroundTaskIdentifier, std::function<void()>> expiring;
    {
        std::lock_guard lock(mutex_);
        // The copy lets a handler call endBackgroundTask, which takes this same mutex, without
        // deadlock. Tasks a handler begins are not in the copy and stay open.
        expiring = tasks_;
    }
    // Handlers run without the lock: they end their tasks.
    for (auto& [identifier, handler] : expiring)
        if (handler) handler();
    std::lock_guard lock(mutex_);
    // Tasks their handlers already ended are erased again, which does nothing.
    for (const auto& [identifier, handler] : expiring) tasks_.erase(identifier);
}

void SystemApplication::reset() {
    std::lock_guard lock(mutex_);
    tasks_.clear();
    nextIdentifier_ = 1;
}

}  // namespace platform
