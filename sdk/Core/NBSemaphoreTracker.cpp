/*
 * Implements keyed waits on a platform dispatch semaphore. NBSemaphoreTracker enters one
 * NBSemaphore per key in a table guarded by a recursive mutex. waitOnSlot blocks the caller with
 * that mutex released and removes the entry when the wait ends. signal and cancel look the slot up
 * and hand it NBSemaphoreInfo. Each slot accepts a single signal, so the waiter's outcome matches
 * what the signaller was told. activeWaits_ and waitsEnded_ let the destructor wait until every
 * blocked thread has left.
 */
#include "sdk/Core/NBSemaphoreTracker.h"

#include <vector>

#include "platform/dispatch/Semaphore.h"

// --- NBSemaphoreInfo

NBSemaphoreInfo NBSemaphoreInfo::withError(const NBError& error) {
    // Only the error entry is set, so error() on the result gives back this NBError.
    NBSemaphoreInfo info;
    info.set(kErrorKey, error);
    return info;
}

const NBSemaphoreInfo::Entry* NBSemaphoreInfo::find(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

std::optional<NBError> NBSemaphoreInfo::error() const {
    const Entry* entry = find(kErrorKey);
    if (!entry) return std::nullopt;
    // An "error" entry that holds a plain value instead of an NBError counts as no error.
    if (const auto* error = std::get_if<NBError>(entry)) return *error;
    return std::nullopt;
}

void NBSemaphoreInfo::merge(const NBSemaphoreInfo& other) {
    for (const auto& [key, entry] : other.entries_) entries_[key] = entry;
}

// --- NBSemaphore

NBSemaphore::NBSemaphore() : semaphore_(std::make_shared<platform::dispatch::Semaphore>(0)) {}

NBSemaphore::~NBSemaphore() = default;

int8_t NBSemaphore::waitWithTimeout(uint64_t seconds) {
    std::shared_ptr<platform::dispatch::Semaphore> semaphore;
    {
        std::lock_guard lock(mutex_);
        // Copied out so that the blocking wait runs without the lock, which signal needs to wake
        // the waiter.
        semaphore = semaphore_;
    }
    if (semaphore) semaphore->wait(static_cast<double>(seconds));

    std::lock_guard lock(mutex_);
    // Dropping the semaphore makes every later signal answer false, once the waiter has decided
    // its outcome.
    semaphore_.reset();
    // Decided under the lock that signal() takes: a signal that answered yes is always seen here,
    // even when it raced with the time-out.
    return signalled_ ? NBSemaphoreWaitInfo::kSignalled : NBSemaphoreWaitInfo::kTimedOut;
}

bool NBSemaphore::signal(const std::optional<NBSemaphoreInfo>& info) {
    std::lock_guard lock(mutex_);
    // A second signal also answers false, so only the first signaller's info is merged.
    if (!semaphore_ || signalled_) return false;
    if (info) {
        // Signal info is merged over the waiter's own info, so the signaller's entries win on
        // equal keys.
        if (info_)
            info_->merge(*info);
        else
            info_ = *info;
    }
    signalled_ = true;
    semaphore_->signal();
    return true;
}

std::optional<NBSemaphoreInfo> NBSemaphore::info() const {
    std::lock_guard lock(mutex_);
    return info_;
}

void NBSemaphore::setInfo(std::optional<NBSemaphoreInfo> info) {
    std::lock_guard lock(mutex_);
    info_ = std::move(info);
}

// --- NBSemaphoreTracker

NBSemaphoreTracker::~NBSemaphoreTracker() {
    removeAll();
    std::unique_lock lock(mutex_);
    waitsEnded_.wait(lock, [this] { return activeWaits_ == 0; });
}

std::optional<NBSemaphoreWaitInfo> NBSemaphoreTracker::wait(const std::string& key, int64_t timeout,
                                                            std::optional<NBSemaphoreInfo> info) {
    if (key.empty() || timeout < 1) return std::nullopt;

    auto slot = std::make_shared<NBSemaphore>();
    // The waiter's own info is kept in the slot, and a later signal merges over it.
    slot->setInfo(std::move(info));
    {
        // Look-up and entry in one step, so two threads never both take the same key.
        std::lock_guard lock(mutex_);
        if (!semaphoreDictionary_.emplace(key, slot).second) {
            NBSemaphoreWaitInfo cancelled;
            cancelled.setResult(NBSemaphoreWaitInfo::kCancelled);
            return cancelled;
        }
        // Counted under the same lock as the entry, so the destructor cannot miss a wait that has
        // entered.
        ++activeWaits_;
    }

    return waitOnSlot(key, slot, timeout);
}

NBSemaphoreWaitInfo NBSemaphoreTracker::waitOnSlot(const std::string& key, const std::shared_ptr<NBSemaphore>& slot,
                                                   int64_t timeout) {
    NBSemaphoreWaitInfo outcome;
    outcome.setResult(slot->waitWithTimeout(static_cast<uint64_t>(timeout)));
    if (outcome.result() == NBSemaphoreWaitInfo::kSignalled) {
        auto slotInfo = slot->info();
        // A cancel is an ordinary signal. The marker turns it into kCancelled, and its info is
        // dropped.
        if (slotInfo && slotInfo->contains(kCancelMarker))
            outcome.setResult(NBSemaphoreWaitInfo::kCancelled);
        else
            outcome.setInfo(std::move(slotInfo));
    }

    std::lock_guard lock(mutex_);
    // removeAll may have emptied the table and a new wait taken the key since: remove only our own.
    auto it = semaphoreDictionary_.find(key);
    // Example: removeAll clears key "k", then a new wait enters "k" with slot B; this wait's slot
    // A must not erase B.
    if (it != semaphoreDictionary_.end() && it->second == slot) semaphoreDictionary_.erase(it);
    --activeWaits_;
    waitsEnded_.notify_all();  // under the lock: the destructor cannot finish before we let go
    return outcome;
}

bool NBSemaphoreTracker::reserve(const std::string& key) {
    if (key.empty()) return false;
    std::lock_guard lock(mutex_);
    // The slot exists before the request goes out, so a signal that arrives first is held. The
    // later wait then returns at once with kSignalled.
    return semaphoreDictionary_.emplace(key, std::make_shared<NBSemaphore>()).second;
}

std::optional<NBSemaphoreWaitInfo> NBSemaphoreTracker::waitReserved(const std::string& key, int64_t timeout) {
    if (key.empty() || timeout < 1) {
        // The reservation is dropped even though no wait happens, so the key does not stay taken.
        release(key);
        return std::nullopt;
    }
    std::shared_ptr<NBSemaphore> slot;
    {
        std::lock_guard lock(mutex_);
        auto it = semaphoreDictionary_.find(key);
        if (it == semaphoreDictionary_.end()) {
            NBSemaphoreWaitInfo cancelled;
            cancelled.setResult(NBSemaphoreWaitInfo::kCancelled);
            return cancelled;
        }
        slot = it->second;
        ++activeWaits_;
    }
    return waitOnSlot(key, slot, timeout);
}

void NBSemaphoreTracker::release(const std::string& key) {
    std::lock_guard lock(mutex_);
    semaphoreDictionary_.erase(key);
}

std::shared_ptr<NBSemaphore> NBSemaphoreTracker::slotForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = semaphoreDictionary_.find(key);
    return it == semaphoreDictionary_.end() ? nullptr : it->second;
}

bool NBSemaphoreTracker::signal(const std::string& key, const std::optional<NBSemaphoreInfo>& info) {
    auto slot = slotForKey(key);
    // A key with no slot answers false, and nothing is stored for a later wait.
    return slot && slot->signal(info);
}

bool NBSemaphoreTracker::cancel(const std::string& key) {
    NBSemaphoreInfo info;
    info.set(kCancelMarker, platform::Value(kCancelMarker));
    return signal(key, info);
}

void NBSemaphoreTracker::removeAll() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    keys.reserve(semaphoreDictionary_.size());
    for (const auto& entry : semaphoreDictionary_) keys.push_back(entry.first);
    // cancel goes back through signal and slotForKey, which lock mutex_ again; the recursive mutex
    // allows this on the same thread.
    for (const auto& key : keys) cancel(key);
    // Cleared after the cancels, so each woken waiter finds its key gone and erases nothing.
    semaphoreDictionary_.clear();
}

uint64_t NBSemaphoreTracker::count() const {
    std::lock_guard lock(mutex_);
    return semaphoreDictionary_.size();
}
