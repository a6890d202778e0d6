/*
 * Counting semaphore on one mutex: waiters register in waiters_ so signal() notifies only when
 * someone waits, and each successful wait takes one unit from count_.
 */
#include "platform/dispatch/Semaphore.h"

#include <limits>

#include "platform/dispatch/Clock.h"

namespace platform::dispatch {

Semaphore::Semaphore(long count) : count_(count) {}

bool Semaphore::wait(double seconds) {
    std::unique_lock lock(mutex_);
    ++waiters_;
    bool signalled = Clock::waitFor(lock, cv_, seconds, [this] { return count_ > 0; });
    --waiters_;
    if (signalled) --count_;
    return signalled;
}

void Semaphore::waitForever() {
    std::unique_lock lock(mutex_);
    ++waiters_;
    Clock::waitUntil(lock, cv_, std::numeric_limits<double>::infinity(), [this] { return count_ > 0; });
    --waiters_;
    --count_;
}

bool Semaphore::signal() {
    std::lock_guard lock(mutex_);
    ++count_;
    // The count is kept even with no waiter, so a later wait() returns at once.
    if (waiters_ == 0) return false;
    cv_.notify_one();
    return true;
}

}  // namespace platform::dispatch
