#include "platform/net/RequestQueue.h"

#include "platform/dispatch/Queue.h"
#include "platform/net/Transfer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace platform::net::detail {

class OperationImpl;

// The queue's bookkeeping; operations and the engine hold it weakly, so a destroyed queue simply
// stops scheduling.
struct QueueCore {
    explicit QueueCore(int maxConcurrent) : maxConcurrent(std::max(1, maxConcurrent)) {}

    void add(const std::shared_ptr<OperationImpl>& op);
    void cancel(const std::shared_ptr<OperationImpl>& op);
    void forget(const std::shared_ptr<OperationImpl>& op);
    void transferEnded(const std::shared_ptr<OperationImpl>& op);
    void startWaiting();  // with `mutex` held

    const int maxConcurrent;
    mutable std::mutex mutex;
    std::deque<std::shared_ptr<OperationImpl>> waiting;
    std::unordered_set<std::shared_ptr<OperationImpl>> live;  // added, neither delivered nor cancelled
    std::vector<std::shared_ptr<OperationImpl>> running;
};

class OperationImpl : public Operation, public std::enable_shared_from_this<OperationImpl> {
public:
    OperationImpl(std::weak_ptr<QueueCore> core, Request request, Completion completion)
        : core(std::move(core)), request(std::move(request)), completion_(std::move(completion)) {}

    void cancel() override {
        {
            std::lock_guard lock(deliveryMutex_);
            if (cancelled_ || delivered_) return;
            cancelled_ = true;
            completion_ = nullptr;
        }
        if (auto queue = core.lock()) queue->cancel(shared_from_this());
    }

    bool isCancelled() const override { return cancelled_; }

    // Runs `block` on the main queue unless the operation is cancelled or over by then. The check
    // and the block run under the delivery lock, so once cancel() has returned nothing runs.
    void postGuarded(std::function<void()> block) {
        dispatch::Queue::main()->async([self = shared_from_this(), block = std::move(block)] {
            std::lock_guard lock(self->deliveryMutex_);
            if (!self->cancelled_ && !self->delivered_) block();
        });
    }

    // Runs the completion, on the main queue, unless the operation is cancelled or over by then.
    void deliver(const Response& response) {
        std::lock_guard lock(deliveryMutex_);
        if (cancelled_ || delivered_) return;
        delivered_ = true;
        if (auto queue = core.lock()) queue->forget(shared_from_this());
        Completion completion = std::move(completion_);
        if (completion) completion(response);
    }

    const std::weak_ptr<QueueCore> core;
    Request request;  // handed to the transfer when it starts

private:
    // Recursive: a completion may cancel its own or other operations.
    mutable std::recursive_mutex deliveryMutex_;
    std::atomic<bool> cancelled_{false};
    bool delivered_ = false;
    Completion completion_;
};

// One thread runs the transfers of every queue on one multi handle, whose connection cache keeps
// connections open between requests.
class Engine {
public:
    static Engine& shared() {
        // Never destroyed, so that a late caller still finds it: its thread serves until the
        // process exits, and is stopped before the statics it posts to (the main queue, the log)
        // are torn down.
        static auto* engine = new Engine;
        return *engine;
    }

    void start(std::shared_ptr<OperationImpl> op) { post(Command::Start, std::move(op)); }
    void abort(std::shared_ptr<OperationImpl> op) { post(Command::Abort, std::move(op)); }

private:
    enum class Command { Start, Abort };

    Engine() : owner_(::getpid()) {
        thread_ = std::thread([this] { run(); });
        std::atexit([] { shared().stop(); });
    }

    // At exit: transfers still running are abandoned; their completions never run. Once the
    // thread has stopped, the curl handles it ran on are freed (the multi handle with its
    // connection cache, the easy handles kept for reuse); the operations stay, as what their
    // completions hold may already be torn down. A child process made by fork() has no engine
    // thread to wait for.
    void stop() {
        if (::getpid() != owner_ || std::this_thread::get_id() == threadId_) return;
        stopping_ = true;
        driver_.wakeup();
        thread_.join();
        std::lock_guard lock(mutex_);
        driver_.close();
        releaseSpareHandles();
    }

    // A request posted during or after exit stays in the inbox: nothing runs it.
    void post(Command command, std::shared_ptr<OperationImpl> op) {
        std::lock_guard lock(mutex_);
        inbox_.emplace_back(command, std::move(op));
        // The engine's own thread (a place freed by an ended transfer) reads the inbox before it
        // waits again; only other threads need to interrupt the wait.
        if (std::this_thread::get_id() != threadId_) driver_.wakeup();
    }

    struct Job {
        std::shared_ptr<OperationImpl> op;
        std::unique_ptr<Transfer> transfer;
    };

    void run() {
        threadId_ = std::this_thread::get_id();
        while (!stopping_) {
            const std::vector<Transfer*>& finished = driver_.step(std::chrono::milliseconds(1000));
            // Ended transfers held back by the last round (whose new requests this step has sent).
            const bool held = !over_.empty();
            for (Transfer* transfer : finished) {
                auto job = std::find_if(jobs_.begin(), jobs_.end(),
                                        [&](const Job& j) { return j.transfer.get() == transfer; });
                ended(job->op);
                over_.emplace_back(std::move(job->op), std::move(transfer->response()));
                jobs_.erase(job);
            }
            {
                std::lock_guard lock(mutex_);
                commands_.swap(inbox_);
            }
            for (auto& [command, op] : commands_) {
                if (command == Command::Start)
                    begin(op);
                else
                    drop(op);
            }
            commands_.clear();
            // Transfers begun in the places of ended ones send their requests in the next step (which
            // does not wait), and only then are the ended ones handed over, so the server works on
            // the new requests while the main thread wakes. Nothing is held for more than one step.
            if (!over_.empty() && (held || !driver_.hasNewTransfers())) handOver();
        }
    }

    // The transfers that ended reach the main queue in one block.
    void handOver() {
        dispatch::Queue::main()->async([over = std::move(over_)] {
            for (const auto& [op, response] : over) op->deliver(response);
        });
        over_.clear();
    }

    void begin(const std::shared_ptr<OperationImpl>& op) {
        if (op->isCancelled()) {
            ended(op);
            return;
        }
        auto transfer = std::make_unique<Transfer>(
            std::move(op->request), [op](std::function<void()> block) { op->postGuarded(std::move(block)); });
        Transfer* raw = transfer.get();
        jobs_.push_back(Job{op, std::move(transfer)});
        driver_.add(raw);
    }

    void drop(const std::shared_ptr<OperationImpl>& op) {
        auto job = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.op == op; });
        if (job == jobs_.end()) return;  // already over
        driver_.remove(job->transfer.get());
        jobs_.erase(job);
        ended(op);
    }

    // Frees the operation's place in its queue, which starts the next waiting request.
    static void ended(const std::shared_ptr<OperationImpl>& op) {
        if (auto queue = op->core.lock()) queue->transferEnded(op);
    }

    MultiDriver driver_;
    std::atomic<std::thread::id> threadId_;
    std::atomic<bool> stopping_{false};
    const pid_t owner_;
    std::thread thread_;  // joined at exit
    std::mutex mutex_;
    std::vector<std::pair<Command, std::shared_ptr<OperationImpl>>> inbox_;
    // Engine thread only: the inbox taken in one step, the running transfers (at most the places
    // of every queue, so a list) and the ended ones not yet handed to the main queue.
    std::vector<std::pair<Command, std::shared_ptr<OperationImpl>>> commands_;
    std::vector<Job> jobs_;
    std::vector<std::pair<std::shared_ptr<OperationImpl>, Response>> over_;
};

void QueueCore::add(const std::shared_ptr<OperationImpl>& op) {
    std::lock_guard lock(mutex);
    live.insert(op);
    waiting.push_back(op);
    startWaiting();
}

void QueueCore::startWaiting() {
    while (static_cast<int>(running.size()) < maxConcurrent && !waiting.empty()) {
        auto op = std::move(waiting.front());
        waiting.pop_front();
        running.push_back(op);
        Engine::shared().start(std::move(op));
    }
}

void QueueCore::cancel(const std::shared_ptr<OperationImpl>& op) {
    std::lock_guard lock(mutex);
    live.erase(op);
    if (std::erase(waiting, op) > 0) return;
    if (std::find(running.begin(), running.end(), op) != running.end()) Engine::shared().abort(op);
}

void QueueCore::forget(const std::shared_ptr<OperationImpl>& op) {
    std::lock_guard lock(mutex);
    live.erase(op);
}

void QueueCore::transferEnded(const std::shared_ptr<OperationImpl>& op) {
    std::lock_guard lock(mutex);
    std::erase(running, op);
    startWaiting();
}

}  // namespace platform::net::detail

namespace platform::net {

RequestQueue::RequestQueue(int maxConcurrent) : core_(std::make_shared<detail::QueueCore>(maxConcurrent)) {}

RequestQueue::~RequestQueue() { cancelAll(); }

std::shared_ptr<Operation> RequestQueue::add(Request request, Completion completion) {
    auto op = std::make_shared<detail::OperationImpl>(core_, std::move(request), std::move(completion));
    core_->add(op);
    return op;
}

void RequestQueue::cancelAll() {
    std::vector<std::shared_ptr<detail::OperationImpl>> ops;
    {
        // Waiting requests leave at once, so the places the running ones free start nothing.
        std::lock_guard lock(core_->mutex);
        core_->waiting.clear();
        ops.assign(core_->live.begin(), core_->live.end());
    }
    for (auto& op : ops) op->cancel();
}

size_t RequestQueue::operationCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->live.size();
}

int RequestQueue::maxConcurrent() const { return core_->maxConcurrent; }

}  // namespace platform::net
