#pragma once
// Counting semaphore whose time-outs run on the platform clock.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::dispatch {

class Semaphore {
public:
    explicit Semaphore(long count = 0);
    // Waits up to `seconds` of clock time; true when signalled, false when it timed out.
    bool wait(double seconds);
    void waitForever();
    // Returns true when it woke a waiter.
    bool signal();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    long count_;
    long waiters_ = 0;
};

}  // namespace platform::dispatch
