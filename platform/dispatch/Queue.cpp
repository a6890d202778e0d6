#include "platform/dispatch/Queue.h"

#include <array>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchInternal.h"

namespace platform::dispatch {
namespace detail {
namespace {

// The queues whose blocks the calling thread runs, innermost last (a sync call nests one).
thread_local std::vector<Queue*> runningQueues;

}  // namespace

void runBlock(Queue& queue, const Block& block) {
    runningQueues.push_back(&queue);
    try {
        if (block) block();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[dispatch] block on queue \"%s\" threw: %s\n", queue.label().c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "[dispatch] block on queue \"%s\" threw a non-standard exception\n",
                     queue.label().c_str());
    }
    runningQueues.pop_back();
}

bool isRunning(const Queue* queue) {
    for (const Queue* q : runningQueues) {
        if (q == queue) return true;
    }
    return false;
}

Queue* innermost() { return runningQueues.empty() ? nullptr : runningQueues.back(); }

}  // namespace detail

namespace {

// Waits for a block handed to another thread (main-queue sync from a background thread).
struct Completion {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    void signal() {
        std::lock_guard lock(mutex);
        done = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return done; });
    }
};

class QueueBase : public Queue {
public:
    explicit QueueBase(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    bool isCurrent() const override { return detail::isRunning(this); }

    void after(double seconds, Block block) override {
        detail::schedule(Clock::now() + seconds,
                         [queue = shared_from_this(), block = std::move(block)](double) -> std::optional<double> {
                             queue->async(block);
                             return std::nullopt;
                         });
    }

private:
    std::string label_;
};

class MainQueue final : public QueueBase {
public:
    MainQueue() : QueueBase("main") {}
    Kind kind() const override { return Kind::Main; }
    bool isCurrent() const override { return detail::isMainThread(); }

    void async(Block block) override { detail::postToMain(std::move(block)); }

    void sync(Block block) override {
        if (isCurrent()) {
            detail::runBlock(*this, block);
            return;
        }
        Completion completion;
        detail::postToMain([&] {
            detail::runBlock(*this, block);
            completion.signal();
        });
        completion.wait();
    }
};

// One block at a time, in FIFO order, on threads of the global pool. A sync call waits for its
// turn in the FIFO and then runs on the caller's thread while the queue is held for it.
class SerialQueue final : public QueueBase {
public:
    using QueueBase::QueueBase;
    Kind kind() const override { return Kind::Serial; }

    void async(Block block) override {
        std::lock_guard lock(mutex_);
        items_.push_back({std::move(block), nullptr});
        if (!owned_) {
            owned_ = true;
            scheduleDrain();
        }
    }

    void sync(Block block) override {
        if (isCurrent()) {  // already holding this queue: waiting for ourselves would never end
            detail::runBlock(*this, block);
            return;
        }
        Completion turn;
        {
            std::lock_guard lock(mutex_);
            if (!owned_) {
                owned_ = true;
                turn.done = true;
            } else {
                items_.push_back({nullptr, &turn});
            }
        }
        turn.wait();
        detail::runBlock(*this, block);
        release();
    }

private:
    struct Item {
        Block block;
        Completion* syncTurn;  // a waiting sync call, which takes over the queue
    };

    void scheduleDrain() {
        detail::submitToPool(Priority::Default,
                             [self = std::static_pointer_cast<SerialQueue>(shared_from_this())] { self->drain(); });
    }

    void drain() {
        std::unique_lock lock(mutex_);
        while (!items_.empty()) {
            Item item = std::move(items_.front());
            items_.pop_front();
            lock.unlock();
            if (item.syncTurn) {
                item.syncTurn->signal();  // the sync caller owns the queue now
                return;
            }
            detail::runBlock(*this, item.block);
            item.block = nullptr;
            lock.lock();
        }
        owned_ = false;
    }

    void release() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) {
            owned_ = false;
        } else {
            scheduleDrain();
        }
    }

    std::mutex mutex_;
    std::deque<Item> items_;
    bool owned_ = false;  // a drain or a sync call holds the queue
};

// Blocks run side by side on the global pool. sync runs the block on the caller's thread.
class ConcurrentQueue final : public QueueBase {
public:
    ConcurrentQueue(std::string label, Priority priority) : QueueBase(std::move(label)), priority_(priority) {}
    Kind kind() const override { return Kind::Concurrent; }

    void async(Block block) override {
        detail::submitToPool(priority_,
                             [self = shared_from_this(), block = std::move(block)] { detail::runBlock(*self, block); });
    }

    void sync(Block block) override { detail::runBlock(*this, block); }

private:
    Priority priority_;
};

}  // namespace

std::shared_ptr<Queue> Queue::main() {
    // Never destroyed: pool threads may still post to it while the process exits.
    static const auto* queue = new std::shared_ptr<Queue>(std::make_shared<MainQueue>());
    return *queue;
}

std::shared_ptr<Queue> Queue::global(Priority priority) {
    static const auto* queues = new std::array<std::shared_ptr<Queue>, 4>{
        std::make_shared<ConcurrentQueue>("global.high", Priority::High),
        std::make_shared<ConcurrentQueue>("global.default", Priority::Default),
        std::make_shared<ConcurrentQueue>("global.low", Priority::Low),
        std::make_shared<ConcurrentQueue>("global.background", Priority::Background),
    };
    return (*queues)[static_cast<size_t>(priority)];
}

std::shared_ptr<Queue> Queue::serial(const std::string& label) { return std::make_shared<SerialQueue>(label); }

std::shared_ptr<Queue> Queue::concurrent(const std::string& label) {
    return std::make_shared<ConcurrentQueue>(label, Priority::Default);
}

std::shared_ptr<Queue> Queue::current() {
    if (Queue* q = detail::innermost()) return q->weak_from_this().lock();
    if (detail::isMainThread()) return main();
    return nullptr;
}

}  // namespace platform::dispatch
