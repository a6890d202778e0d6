#pragma once
// Internal glue between the clock, the run loop, the queues, the thread pool and the timer engine.
// Not for use outside platform/dispatch.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/dispatch/Queue.h"

namespace platform::clockdetail {

// A deadline counts as reached this close before it, so that steps of virtual time that add up to
// a delay (0.1 ten times for 1 s) reach it despite rounding.
constexpr double kDeadlineSlack = 1e-6;
inline bool reached(double now, double deadline) { return now >= deadline - kDeadlineSlack; }

// Called by Clock::advance() with the target time: fires every timer due up to it, in time order,
// stepping the virtual time to each deadline on the way.
void setAdvanceHook(void (*hook)(double target));
// Virtual mode only: moves the virtual time to `t` (never backwards) without waking anyone.
void setVirtualNow(double t);
// Wakes every thread waiting in Clock::waitUntil so it re-reads the time.
void wakeWaiters();
// Clock::waitUntil that also gives up after `realCapSeconds` of real time (when positive).
bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
               const std::function<bool()>& done, double realCapSeconds);

}  // namespace platform::clockdetail

namespace platform::dispatch::detail {

// Runs `block` as a block of `queue`: marks the thread as running that queue and catches whatever
// the block throws (logged with the queue's label).
void runBlock(Queue& queue, const Block& block);
// True when the calling thread runs a block of `queue` (at any depth of nested sync calls).
bool isRunning(const Queue* queue);
// The queue whose block the calling thread runs innermost, or null.
Queue* innermost();

// Main run loop.
void postToMain(Block block);
bool isMainThread();

// Global thread pool: grows while its threads block, retires idle threads.
void submitToPool(Queue::Priority priority, std::function<void()> task);

// Timer engine. `fire(due)` is called when the clock reaches `deadline`; it returns the next
// deadline for a repeating timer, or nothing. Equal deadlines fire in the order they were added.
using FireFn = std::function<std::optional<double>(double due)>;
void schedule(double deadline, FireFn fire);
// Fires every entry that is due now (used by the run loop before it drains).
void fireDue();

}  // namespace platform::dispatch::detail
