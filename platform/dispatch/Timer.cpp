#include "platform/dispatch/Timer.h"

#include <algorithm>
#include <mutex>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchInternal.h"

namespace platform::dispatch {
namespace {

constexpr double kMinInterval = 0.001;  // a repeating timer of zero interval would never let go

class ClockTimer final : public Timer, public std::enable_shared_from_this<ClockTimer> {
public:
    ClockTimer(double interval, bool repeating, std::shared_ptr<Queue> queue, Block block)
        : interval_(repeating ? std::max(interval, kMinInterval) : interval),
          repeating_(repeating),
          queue_(queue ? std::move(queue) : Queue::main()),
          block_(std::move(block)) {}

    void start() {
        // The engine holds the timer until it is cancelled or has fired for the last time.
        detail::schedule(Clock::now() + interval_, [self = shared_from_this()](double due) { return self->fire(due); });
    }

    void cancel() override {
        Block released;
        {
            std::lock_guard lock(mutex_);
            valid_ = false;
            released = std::move(block_);  // free the captures now, not at the next deadline
            block_ = nullptr;
        }
    }

    bool isValid() const override {
        std::lock_guard lock(mutex_);
        return valid_;
    }

private:
    // Called by the timer engine at each deadline: posts a tick and names the next deadline.
    std::optional<double> fire(double due) {
        {
            std::lock_guard lock(mutex_);
            if (!valid_) return std::nullopt;
        }
        queue_->async([self = shared_from_this()] { self->tick(); });
        if (!repeating_) return std::nullopt;
        // Ticks missed while the process was busy are dropped, not bunched up.
        double next = due + interval_;
        double now = Clock::now();
        return next > now ? next : now + interval_;
    }

    void tick() {
        Block block;
        {
            // The check and the start are one step for cancel(): once cancel() returns, no tick
            // gets past this point.
            std::lock_guard lock(mutex_);
            if (!valid_) return;
            block = block_;
            if (!repeating_) {
                valid_ = false;
                block_ = nullptr;
            }
        }
        block();
    }

    const double interval_;
    const bool repeating_;
    const std::shared_ptr<Queue> queue_;
    mutable std::mutex mutex_;
    Block block_;
    bool valid_ = true;
};

std::shared_ptr<Timer> makeTimer(double interval, bool repeating, std::shared_ptr<Queue> queue, Block block) {
    auto timer = std::make_shared<ClockTimer>(interval, repeating, std::move(queue), std::move(block));
    timer->start();
    return timer;
}

}  // namespace

std::shared_ptr<Timer> Timer::repeating(double interval, std::shared_ptr<Queue> queue, Block block) {
    return makeTimer(interval, true, std::move(queue), std::move(block));
}

std::shared_ptr<Timer> Timer::once(double delay, std::shared_ptr<Queue> queue, Block block) {
    return makeTimer(delay, false, std::move(queue), std::move(block));
}

}  // namespace platform::dispatch
