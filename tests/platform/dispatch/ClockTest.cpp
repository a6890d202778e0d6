#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"

using namespace platform;
using namespace platform::dispatch;

namespace {

double realSecondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { Clock::useReal(); }
};

TEST_F(ClockTest, ScaledTimeRunsFactorTimesFaster) {
    Clock::useScaled(100);
    EXPECT_EQ(Clock::mode(), Clock::Mode::Scaled);
    // The clock's readings lie within the real span measured around them.
    double start = 0, elapsed = 0;
    const double real = realSecondsOf([&] {
        start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        elapsed = Clock::now() - start;
    });
    EXPECT_GE(elapsed, 9.5);
    EXPECT_LE(elapsed, 100 * real + 1e-6);
    EXPECT_EQ(Clock::realDuration(40), std::chrono::milliseconds(400));
}

TEST_F(ClockTest, SwitchingModesKeepsTimeMonotonic) {
    double before = Clock::now();
    Clock::useVirtual();
    double frozen = Clock::now();
    EXPECT_GE(frozen, before);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Clock::now(), frozen);
    Clock::advance(5);
    EXPECT_DOUBLE_EQ(Clock::now(), frozen + 5);
    Clock::useScaled(10);
    EXPECT_GE(Clock::now(), frozen + 5);
}

TEST_F(ClockTest, SemaphoreWaitTimesOutOnTheScaledClock) {
    Clock::useScaled(100);
    Semaphore semaphore;
    bool signalled = true;
    double real = realSecondsOf([&] { signalled = semaphore.wait(40); });  // 0.4 s of real time
    EXPECT_FALSE(signalled);
    EXPECT_GE(real, 0.35);
    EXPECT_LT(real, 20);  // read as real seconds, the wait would take 40

    EXPECT_FALSE(semaphore.signal());  // nobody waits: the count keeps it
    EXPECT_TRUE(semaphore.wait(0));
    EXPECT_FALSE(semaphore.wait(0));
}

TEST_F(ClockTest, SemaphoreWaitTimesOutOnlyWhenVirtualTimeIsAdvanced) {
    Clock::useVirtual();
    Semaphore semaphore;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = semaphore.wait(120) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result.load(), -1);  // real time passing does not time it out
    Clock::advance(119);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(result.load(), -1);
    Clock::advance(1);
    waiter.join();
    EXPECT_EQ(result.load(), 0);

    // A signal still wakes a virtual-time wait at once.
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        semaphore.signal();
    });
    EXPECT_TRUE(semaphore.wait(60));
    signaller.join();
}

TEST_F(ClockTest, AdvanceWakesEveryWaitThatFallsDue) {
    // Many waiters with different time-outs while another thread advances in small steps: no wake-up
    // may be lost between a waiter reading the time and starting to wait, and none may come early.
    Clock::useVirtual();
    constexpr int kWaiters = 40;
    std::vector<std::thread> waiters;
    std::atomic<int> timedOut{0}, early{0};
    Semaphore never;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&, i] {
            double timeout = 1 + i % 7;
            double start = Clock::now();
            if (!never.wait(timeout)) ++timedOut;
            if (Clock::now() - start < timeout - 1e-5) ++early;
        });
    }
    auto realStart = std::chrono::steady_clock::now();
    while (timedOut.load() < kWaiters && std::chrono::steady_clock::now() - realStart < std::chrono::seconds(20)) {
        Clock::advance(0.1);
    }
    EXPECT_EQ(timedOut.load(), kWaiters);
    Clock::advance(100);  // let any straggler go before joining
    for (auto& t : waiters) t.join();
    EXPECT_EQ(early.load(), 0);
}

TEST_F(ClockTest, AfterFiresInTimeOrderUnderTheVirtualClock) {
    Clock::useVirtual();
    std::vector<std::string> fired;
    auto main = Queue::main();
    after(3, main, [&] { fired.push_back("c3"); });
    after(1, main, [&] { fired.push_back("a1"); });
    after(2, main, [&] { fired.push_back("b2-first"); });
    after(2, main, [&] { fired.push_back("b2-second"); });
    after(10, main, [&] { fired.push_back("late"); });

    RunLoop::main().drain();
    EXPECT_FALSE(RunLoop::main().runUntil([&] { return !fired.empty(); }, 0.1));  // nothing before advance
    Clock::advance(0.999);
    RunLoop::main().drain();
    EXPECT_TRUE(fired.empty());
    Clock::advance(2.001);
    RunLoop::main().drain();
    EXPECT_EQ(fired, (std::vector<std::string>{"a1", "b2-first", "b2-second", "c3"}));
    Clock::advance(6.999);
    RunLoop::main().drain();
    EXPECT_EQ(fired.size(), 4u);
    Clock::advance(0.001);
    RunLoop::main().drain();
    EXPECT_EQ(fired.back(), "late");

    // On a serial queue too, and the block sees the clock at its own deadline or later.
    auto queue = Queue::serial("virtual_after");
    double firedAt = 0;
    Semaphore done;
    after(5, queue, [&] {
        firedAt = Clock::now();
        done.signal();
    });
    double start = Clock::now();
    Clock::advance(60);
    ASSERT_TRUE(done.wait(1));
    EXPECT_GE(firedAt, start + 5);
}

TEST_F(ClockTest, AfterFiresInTimeOrderAndNotEarlyUnderTheScaledClock) {
    Clock::useScaled(50);  // one clock second = 20 ms of real time
    auto queue = Queue::serial("scaled_after");
    Semaphore done;
    after(0, queue, [&] { done.signal(); });  // starts the engine's and the pool's threads
    ASSERT_TRUE(done.wait(60));

    std::vector<double> fired, firedAt;
    double start = Clock::now();
    for (double delay : {20.0, 5.0, 10.0})
        after(delay, queue, [&, delay] {
            fired.push_back(delay);
            firedAt.push_back(Clock::now() - start);
            done.signal();
        });
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(done.wait(3000));  // a minute of real time
    queue->sync([] {});
    EXPECT_EQ(fired, (std::vector<double>{5, 10, 20}));
    for (size_t i = 0; i < fired.size(); ++i) EXPECT_GE(firedAt[i], fired[i]);
    // Read as real seconds, the first delay would end only at 250 clock seconds.
    EXPECT_LT(firedAt[0], 125);
}

// Run in a child process with BREVANO_CLOCK_SCALE set: the clock must start scaled by it.
TEST(ClockEnvironment, ScaleFromEnvironment) {
    if (!std::getenv("DISPATCH_TEST_CHILD")) GTEST_SKIP() << "run by ClockEnvironment.ChildStartsScaled";
    EXPECT_EQ(Clock::mode(), Clock::Mode::Scaled);
    EXPECT_EQ(Clock::realDuration(250), std::chrono::milliseconds(1000));
}

TEST(ClockEnvironment, ChildStartsScaled) {
    auto child = testsupport::ChildProcess::runTest("ClockEnvironment.ScaleFromEnvironment",
                                                    {{"BREVANO_CLOCK_SCALE", "250"}, {"DISPATCH_TEST_CHILD", "1"}});
    EXPECT_EQ(child.wait().code, 0);
}

}  // namespace
