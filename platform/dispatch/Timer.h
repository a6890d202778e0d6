#pragma once
// Repeating timer on a queue, on the platform clock.
#include "Queue.h"

namespace platform::dispatch {

class Timer {
public:
    // Fires `block` on `queue` (null: the main queue) every `interval` seconds of clock time (first
    // after one interval) until cancelled. The timer runs until cancel(), whether or not the caller
    // keeps the handle. Under a virtual clock, advance() fires every tick that falls in its span.
    static std::shared_ptr<Timer> repeating(double interval, std::shared_ptr<Queue> queue, Block block);
    // Fires once after `delay` seconds unless cancelled first.
    static std::shared_ptr<Timer> once(double delay, std::shared_ptr<Queue> queue, Block block);

    virtual ~Timer() = default;
    // After cancel() returns, the block is not started again (a tick already running finishes).
    // Safe to call from inside the block.
    virtual void cancel() = 0;
    virtual bool isValid() const = 0;
};

}  // namespace platform::dispatch
