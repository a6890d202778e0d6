#include "platform/dispatch/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unistd.h>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchInternal.h"

namespace platform {
namespace {

using dispatch::Block;

pid_t currentThreadId() {
    thread_local const pid_t tid = gettid();
    return tid;
}

// Tells the processor that the thread is spinning (frees its core's resources meanwhile).
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

constexpr auto kWatchBeforeWait = std::chrono::microseconds(200);

struct MainLoop {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Block> posted;
    bool stopRequested = false;
    // Threads waiting on `cv` for posts, and whether one has been woken and has not yet taken the
    // lock again: a post wakes a waiter only when none is on its way, so posts that come while
    // the loop runs or wakes cost no system call.
    int waiting = 0;
    bool wakeSent = false;
    // Counts posts, so that a thread about to wait can watch for one without the lock.
    std::atomic<uint64_t> postCount{0};
    bool ranSinceWait = false;         // a block ran since the loop last waited for posts
    std::atomic<uint64_t> watches{0};  // watches for posts made so far (for tests)
    // Until a thread runs the loop, the process's initial thread is the main thread.
    std::atomic<pid_t> mainThread{getpid()};

    void becomeMain() { mainThread.store(currentThreadId()); }

    // Waits on `cv` through `wait` (which releases and retakes `lock`) as a waiter for posts.
    template <class Wait>
    void waitForPosts(Wait&& wait) {
        ++waiting;
        wait();
        --waiting;
        wakeSent = false;
        ranSinceWait = false;
    }

    // Posts come in bursts (the replies of requests that run together): before it waits after a
    // block, the loop watches for the next post for a short while, so that a post coming meanwhile
    // costs the posting thread no wake-up; an idle loop does not watch. Answers whether a block is
    // there; `lock` is held on entry and exit.
    bool postArrivesSoon(std::unique_lock<std::mutex>& lock) {
        if (!ranSinceWait) return false;
        ranSinceWait = false;  // one watch per spell of work
        watches.fetch_add(1, std::memory_order_relaxed);
        const uint64_t seen = postCount.load(std::memory_order_relaxed);
        lock.unlock();
        const auto until = std::chrono::steady_clock::now() + kWatchBeforeWait;
        while (postCount.load(std::memory_order_relaxed) == seen && std::chrono::steady_clock::now() < until) relax();
        lock.lock();
        return !posted.empty();
    }

    // Runs the oldest posted block, if any; `lock` is held on entry and exit.
    bool runOne(std::unique_lock<std::mutex>& lock) {
        if (posted.empty()) return false;
        Block block = std::move(posted.front());
        posted.pop_front();
        lock.unlock();
        dispatch::detail::runBlock(*dispatch::Queue::main(), block);
        block = nullptr;
        lock.lock();
        ranSinceWait = true;
        return true;
    }
};

constexpr double kPollSeconds = 0.01;

MainLoop& loop() {
    static auto* l = new MainLoop;
    return *l;
}

}  // namespace

namespace dispatch::detail {

void postToMain(Block block) {
    auto& l = loop();
    bool wake = false;
    {
        std::lock_guard lock(l.mutex);
        l.posted.push_back(std::move(block));
        l.postCount.fetch_add(1, std::memory_order_relaxed);
        if (l.waiting > 0 && !l.wakeSent) wake = l.wakeSent = true;
    }
    // Outside the lock: the main thread wakes to a free mutex instead of blocking on it again.
    if (wake) l.cv.notify_all();
}

bool isMainThread() { return loop().mainThread.load() == currentThreadId(); }

}  // namespace dispatch::detail

RunLoop& RunLoop::main() {
    static RunLoop instance;
    return instance;
}

void RunLoop::run() {
    auto& l = loop();
    l.becomeMain();
    std::unique_lock lock(l.mutex);
    while (!l.stopRequested) {
        // The watch lets go of the lock, so a stop may have come meanwhile.
        if (l.runOne(lock) || l.postArrivesSoon(lock) || l.stopRequested) continue;
        l.waitForPosts([&] { l.cv.wait(lock); });
    }
    l.stopRequested = false;
}

void RunLoop::stop() {
    auto& l = loop();
    std::lock_guard lock(l.mutex);
    l.stopRequested = true;
    l.cv.notify_all();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeoutSeconds) {
    auto& l = loop();
    l.becomeMain();
    const double deadline = Clock::now() + timeoutSeconds;
    // A virtual clock moves only when a test advances it; the same span of real time also ends the
    // wait, so that a test whose condition never comes true fails instead of hanging.
    const double realCap = Clock::mode() == Clock::Mode::Virtual ? timeoutSeconds : 0;
    const auto realStart = std::chrono::steady_clock::now();
    std::unique_lock lock(l.mutex);
    for (;;) {
        lock.unlock();
        if (done()) return true;
        lock.lock();
        if (l.runOne(lock)) continue;
        if (clockdetail::reached(Clock::now(), deadline)) break;
        if (l.postArrivesSoon(lock)) continue;
        // The condition may also be changed by another thread without posting anything: look at it
        // again after a short slice of real time.
        double slice = kPollSeconds;
        if (realCap > 0) {
            double realLeft =
                realCap - std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
            if (realLeft <= 0) break;
            slice = std::min(slice, realLeft);
        }
        l.waitForPosts([&] {
            clockdetail::waitUntil(
                lock, l.cv, deadline, [&] { return !l.posted.empty(); }, slice);
        });
    }
    lock.unlock();
    return done();
}

uint64_t RunLoop::watchesForPosts() const { return loop().watches.load(std::memory_order_relaxed); }

void RunLoop::drain() {
    auto& l = loop();
    l.becomeMain();
    dispatch::detail::fireDue();
    std::unique_lock lock(l.mutex);
    while (l.runOne(lock)) {
    }
}

}  // namespace platform
