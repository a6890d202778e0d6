#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/dispatch/Timer.h"

using namespace platform;
using namespace platform::dispatch;

namespace {

class TimerTest : public ::testing::Test {
protected:
    void TearDown() override { Clock::useReal(); }
};

TEST_F(TimerTest, RepeatingTimerTicksEveryIntervalOfVirtualTimeUntilCancelled) {
    Clock::useVirtual();
    int ticks = 0;
    auto timer = Timer::repeating(1, nullptr, [&] { ++ticks; });  // null queue: the main queue
    Clock::advance(0.5);
    RunLoop::main().drain();
    EXPECT_EQ(ticks, 0);
    Clock::advance(5);  // one tick for each second that passed, not one for the whole jump
    RunLoop::main().drain();
    EXPECT_EQ(ticks, 5);
    EXPECT_TRUE(timer->isValid());

    Clock::advance(1);  // a tick is posted but not yet run when the timer is cancelled
    timer->cancel();
    EXPECT_FALSE(timer->isValid());
    Clock::advance(10);
    RunLoop::main().drain();
    EXPECT_EQ(ticks, 5);
}

TEST_F(TimerTest, OnceTimerFiresOnceOrNotAtAllWhenCancelledFirst) {
    Clock::useVirtual();
    int fired = 0, cancelledFired = 0;
    auto once = Timer::once(3, Queue::main(), [&] { ++fired; });
    auto cancelled = Timer::once(3, Queue::main(), [&] { ++cancelledFired; });
    Clock::advance(2);
    cancelled->cancel();
    Clock::advance(20);
    RunLoop::main().drain();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelledFired, 0);
    EXPECT_FALSE(once->isValid());
}

TEST_F(TimerTest, CancelFromInsideTheTickStopsTheScaledTimer) {
    Clock::useScaled(100);
    auto queue = Queue::serial("timer_queue");
    std::atomic<int> ticks{0};
    Semaphore third;
    std::shared_ptr<Timer> timer;
    std::mutex timerMutex;
    {
        std::lock_guard lock(timerMutex);
        timer = Timer::repeating(1, queue, [&] {  // 10 ms of real time
            if (++ticks == 3) {
                std::lock_guard lock(timerMutex);
                timer->cancel();
                third.signal();
            }
        });
    }
    ASSERT_TRUE(third.wait(60));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // ten more intervals
    EXPECT_EQ(ticks.load(), 3);
}

TEST_F(TimerTest, CancelFromAnotherThreadStopsFurtherTicks) {
    Clock::useScaled(1000);
    std::atomic<int> ticks{0};
    auto timer = Timer::repeating(1, Queue::global(), [&] { ++ticks; });  // 1 ms of real time
    while (ticks.load() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    timer->cancel();
    int atCancel = ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A tick that had started before cancel() may still finish counting; none starts after.
    EXPECT_LE(ticks.load(), atCancel + 1);
}

}  // namespace
