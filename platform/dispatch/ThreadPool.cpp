// The global thread pool under every queue except the main one.
//
// Blocks of this system wait for seconds to minutes (semaphores released by other blocks), so the
// pool starts a thread whenever work is queued and no thread is idle, up to a high cap; threads that
// stay idle retire. Work is taken by priority, then in submission order. A forked child (the tests
// kill children in the middle of their work) starts with none of the pool's threads and starts its
// own on its first work.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <pthread.h>
#include <system_error>
#include <thread>

#include "platform/dispatch/DispatchInternal.h"

namespace platform::dispatch::detail {
namespace {

constexpr int kMaxThreads = 512;
constexpr auto kIdleRetire = std::chrono::seconds(15);  // real time: idle threads cost nothing on the clock

class ThreadPool {
public:
    ThreadPool() {
        pthread_atfork([] { instance().mutex_.lock(); }, [] { instance().mutex_.unlock(); },
                       [] { instance().forgetThreads(); });
    }

    void submit(Queue::Priority priority, std::function<void()> task) {
        std::lock_guard lock(mutex_);
        work_[static_cast<size_t>(priority)].push_back(std::move(task));
        ++queued_;
        if (queued_ > idle_ && threads_ < kMaxThreads) {
            startThread();
        } else {
            cv_.notify_one();
        }
    }

    static ThreadPool& instance();

private:
    // In a forked child (its lock taken before the fork): none of the threads exist here, and the
    // condition may count waiters that never return.
    void forgetThreads() {
        threads_ = 0;
        idle_ = 0;
        new (&cv_) std::condition_variable;
        mutex_.unlock();
    }

    void startThread() {
        try {
            std::thread([this] { workerLoop(); }).detach();
            ++threads_;
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "[dispatch] cannot start a pool thread (%d running): %s\n", threads_, e.what());
            cv_.notify_one();
        }
    }

    void workerLoop() {
        pthread_setname_np(pthread_self(), "dispatch-pool");
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queued_ == 0) {
                ++idle_;
                bool gotWork = cv_.wait_for(lock, kIdleRetire, [this] { return queued_ > 0; });
                --idle_;
                if (!gotWork) {
                    --threads_;
                    return;
                }
            }
            std::function<void()> task = takeLocked();
            lock.unlock();
            try {
                task();
            } catch (...) {
                // Queues catch in their blocks; this only guards the pool itself.
                std::fprintf(stderr, "[dispatch] uncaught exception in a pool task\n");
            }
            task = nullptr;  // release captures before taking the lock again
            lock.lock();
        }
    }

    std::function<void()> takeLocked() {
        for (auto& queue : work_) {
            if (!queue.empty()) {
                auto task = std::move(queue.front());
                queue.pop_front();
                --queued_;
                return task;
            }
        }
        return {};
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::array<std::deque<std::function<void()>>, 4> work_;  // by Queue::Priority
    int queued_ = 0;
    int idle_ = 0;
    int threads_ = 0;
};

ThreadPool& ThreadPool::instance() {
    static auto* p = new ThreadPool;  // never destroyed: its detached threads outlive static destruction
    return *p;
}

}  // namespace

void submitToPool(Queue::Priority priority, std::function<void()> task) {
    ThreadPool::instance().submit(priority, std::move(task));
}

}  // namespace platform::dispatch::detail
