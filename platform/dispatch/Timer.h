#pragma once
// Repeating timer on a queue, on the platform clock.
#include "Queue.h"

namespace platform::dispatch {

class Timer {
public:
    // Fires `block` on `queue` every `interval` seconds (first after one interval) until cancelled.
    static std::shared_ptr<Timer> repeating(double interval, std::shared_ptr<Queue> queue, Block block);
    // Fires once after `delay` seconds unless cancelled first.
    static std::shared_ptr<Timer> once(double delay, std::shared_ptr<Queue> queue, Block block);

    virtual ~Timer() = default;
    // After cancel() returns, the block is not started again.
    virtual void cancel() = 0;
    virtual bool isValid() const = 0;
};

}  // namespace platform::dispatch
