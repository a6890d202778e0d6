#pragma once
// Dispatch queues: the main queue (the main run loop), serial and concurrent queues with labels,
// and the global concurrent queues whose threads grow while work blocks.
#include <functional>
#include <memory>
#include <string>

namespace platform::dispatch {

using Block = std::function<void()>;

class Queue : public std::enable_shared_from_this<Queue> {
public:
    enum class Kind { Main, Serial, Concurrent };
    enum class Priority { High, Default, Low, Background };

    static std::shared_ptr<Queue> main();
    static std::shared_ptr<Queue> global(Priority priority = Priority::Default);
    static std::shared_ptr<Queue> serial(const std::string& label);
    static std::shared_ptr<Queue> concurrent(const std::string& label);

    virtual ~Queue() = default;
    virtual const std::string& label() const = 0;
    virtual Kind kind() const = 0;

    virtual void async(Block block) = 0;
    // Runs the block and returns when it has run. On a serial queue the block waits for its turn
    // behind the queued blocks and then runs on the caller's thread; on a concurrent queue it runs
    // at once on the caller's thread. Called from a block that already holds the queue (at any depth
    // of sync calls) it runs at once rather than deadlock; still, don't rely on that.
    virtual void sync(Block block) = 0;
    // Runs the block asynchronously once `seconds` of clock time have passed.
    virtual void after(double seconds, Block block) = 0;

    // True when the calling thread is running a block of this queue (the queue-specific marker),
    // including from inside a sync call it made to another queue. For the main queue: the calling
    // thread is the main thread.
    virtual bool isCurrent() const = 0;
    // The queue whose block the calling thread runs, or null.
    static std::shared_ptr<Queue> current();
};

// Shorthands.
inline void async(const std::shared_ptr<Queue>& q, Block b) { q->async(std::move(b)); }
inline void sync(const std::shared_ptr<Queue>& q, Block b) { q->sync(std::move(b)); }
inline void after(double seconds, const std::shared_ptr<Queue>& q, Block b) { q->after(seconds, std::move(b)); }
inline bool isMainThread() { return Queue::main()->isCurrent(); }
// Runs the block asynchronously on the given queue, or on the main queue when none is given (the
// rule of every completion and listener that may name its queue).
inline void asyncOrMain(const std::shared_ptr<Queue>& q, Block b) { (q ? q : Queue::main())->async(std::move(b)); }

}  // namespace platform::dispatch
