#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"

using namespace platform;
using namespace platform::dispatch;

namespace {

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override { Clock::useReal(); }
};

TEST_F(QueueTest, SerialQueueRunsBlocksOneAtATimeInFifoOrder) {
    auto queue = Queue::serial("fifo_queue");
    std::vector<int> order;  // unguarded on purpose: blocks must never overlap
    std::atomic<int> running{0};
    bool overlapped = false;
    for (int i = 0; i < 500; ++i) {
        queue->async([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            order.push_back(i);
            running.fetch_sub(1);
        });
    }
    queue->sync([] {});
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
}

TEST_F(QueueTest, SyncWaitsItsTurnBehindQueuedBlocksAndReturnsAfterItRan) {
    auto queue = Queue::serial("sync_queue");
    Semaphore gate;
    std::vector<std::string> log;
    queue->async([&] {
        gate.wait(10);
        log.push_back("first");
    });
    queue->async([&] { log.push_back("second"); });
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.signal();
    });
    queue->sync([&] { log.push_back("sync"); });
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "sync"}));
    queue->async([&] { log.push_back("after"); });
    queue->sync([] {});
    EXPECT_EQ(log.back(), "after");
    opener.join();
}

TEST_F(QueueTest, IsCurrentAndCurrentFollowTheRunningBlock) {
    auto chat = Queue::serial("chat_queue");
    auto xmpp = Queue::serial("xmpp_queue");
    auto worker = Queue::concurrent("sendMessageQueue");
    EXPECT_FALSE(chat->isCurrent());
    EXPECT_EQ(Queue::current(), Queue::main());  // the test's own thread is the main thread

    bool inChat = false, inXmppFromChat = false, chatStillHeld = false, currentIsXmpp = false;
    std::string innerLabel;
    chat->sync([&] {
        inChat = chat->isCurrent() && !xmpp->isCurrent();
        xmpp->sync([&] {
            inXmppFromChat = xmpp->isCurrent();
            chatStillHeld = chat->isCurrent();
            currentIsXmpp = Queue::current() == xmpp;
            chat->sync([&] { innerLabel = Queue::current()->label(); });  // no deadlock: chat is held here
        });
    });
    EXPECT_TRUE(inChat);
    EXPECT_TRUE(inXmppFromChat);
    EXPECT_TRUE(chatStillHeld);
    EXPECT_TRUE(currentIsXmpp);
    EXPECT_EQ(innerLabel, "chat_queue");

    Semaphore done;
    bool onWorker = false, onMain = true, nestedSyncRan = false;
    worker->async([&] {
        onWorker = worker->isCurrent() && Queue::current() == worker;
        onMain = isMainThread();
        worker->sync([&] { nestedSyncRan = true; });  // a concurrent queue's own block may sync on it
        done.signal();
    });
    ASSERT_TRUE(done.wait(10));
    EXPECT_TRUE(onWorker);
    EXPECT_FALSE(onMain);
    EXPECT_TRUE(nestedSyncRan);
}

TEST_F(QueueTest, MainQueueBlocksRunOnTheThreadDrivingTheRunLoop) {
    auto background = Queue::global();
    std::vector<int> order;
    std::atomic<bool> syncReturned{false};
    bool onMainInBlock = false;
    background->async([&] {
        for (int i = 0; i < 5; ++i) Queue::main()->async([&, i] { order.push_back(i); });
        Queue::main()->sync([&] { onMainInBlock = isMainThread() && Queue::main()->isCurrent(); });
        syncReturned = true;
    });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return syncReturned.load(); }, 10));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(onMainInBlock);

    bool ranInline = false;
    Queue::main()->sync([&] { ranInline = true; });  // on the main thread: runs at once
    EXPECT_TRUE(ranInline);
    EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 0.05));
}

TEST_F(QueueTest, RunStopsWhenABlockCallsStop) {
    int ran = 0;
    Queue::main()->async([&] { ++ran; });
    Queue::global()->async([&] {
        Queue::main()->async([&] {
            ++ran;
            RunLoop::main().stop();
        });
    });
    RunLoop::main().run();
    EXPECT_EQ(ran, 2);
}

// Each post comes while the main thread sleeps, is about to, or watches for posts before it
// sleeps: every one must wake it, or run() would sleep for good (the poster gives up after a while
// and stops the loop itself). Posts come at once, or after a pause longer than the watch.
class MainThreadWakeTest : public QueueTest, public ::testing::WithParamInterface<int> {};

TEST_P(MainThreadWakeTest, EveryPostWakesTheMainThread) {
    const int kPosts = GetParam() == 0 ? 2000 : 300;
    std::atomic<int> ran{0};
    std::atomic<bool> gaveUp{false};
    std::thread poster([&] {
        Semaphore turn;
        for (int i = 0; i < kPosts && !gaveUp; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(GetParam()));
            Queue::main()->async([&] {
                ++ran;
                turn.signal();
            });
            if (!turn.wait(5)) gaveUp = true;
        }
        if (gaveUp)
            RunLoop::main().stop();
        else
            Queue::main()->async([] { RunLoop::main().stop(); });
    });
    RunLoop::main().run();
    poster.join();
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(ran, kPosts);
}

INSTANTIATE_TEST_SUITE_P(PauseInMicroseconds, MainThreadWakeTest, ::testing::Values(0, 1000));

// A loop with nothing to run sleeps at once: short idle turns (as a window's loop makes them,
// 4 ms each) make no watch for posts, where a turn after a block watches once before it sleeps.
TEST_F(QueueTest, AnIdleLoopSleepsWithoutWatchingForPosts) {
    auto& loop = RunLoop::main();
    Queue::main()->async([] {});
    const uint64_t beforeBlock = loop.watchesForPosts();
    ASSERT_TRUE(loop.runUntil([&] { return loop.watchesForPosts() > beforeBlock; }, 60));
    EXPECT_EQ(loop.watchesForPosts(), beforeBlock + 1);

    const uint64_t idle = loop.watchesForPosts();
    for (int turn = 0; turn < 100; ++turn) loop.runUntil([] { return false; }, 0.004);
    EXPECT_EQ(loop.watchesForPosts(), idle);
}

// A stop from another thread can come at any moment of a loop that ran out of work, the short
// watch for posts after a block included: run() must return. The loop runs one block, and the
// stopper counts a spread of delays from the start of run(); a loop that missed the stop sleeps
// until it is woken by an empty post after ten seconds, and is counted.
TEST_F(QueueTest, AStopFromAnotherThreadEndsARunOutOfWorkAtAnyMoment) {
    using Steady = std::chrono::steady_clock;
    int missed = 0;
    for (int i = 0; i < 100; ++i) {
        std::atomic<bool> ready{false}, started{false}, returned{false};
        std::thread stopper([&, delay = std::chrono::microseconds(i * 5)] {
            ready = true;
            while (!started) {
            }
            for (auto until = Steady::now() + delay; Steady::now() < until;) {
            }
            RunLoop::main().stop();
            for (int wait = 0; wait < 2000 && !returned; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!returned) {
                ++missed;
                Queue::main()->async([] {});
            }
        });
        Queue::main()->async([] {});
        while (!ready) {
        }
        started = true;
        RunLoop::main().run();
        returned = true;
        stopper.join();
    }
    RunLoop::main().drain();
    EXPECT_EQ(missed, 0);
}

TEST_F(QueueTest, AThrowingBlockIsLoggedAndTheQueueGoesOn) {
    auto queue = Queue::serial("throwing_queue");
    bool ranAfter = false;
    queue->async([] { throw std::runtime_error("boom"); });
    queue->async([&] { ranAfter = true; });
    queue->sync([] { throw 42; });
    queue->sync([] {});
    EXPECT_TRUE(ranAfter);
}

TEST_F(QueueTest, BlockedGlobalWorkDoesNotStarveQueuedWork) {
    // 200 blocks wait for a release that only the 201st block gives.
    constexpr int kBlocked = 200;
    Semaphore release, finished;
    std::atomic<int> released{0};
    auto global = Queue::global();
    for (int i = 0; i < kBlocked; ++i) {
        global->async([&] {
            if (release.wait(60)) ++released;
            finished.signal();
        });
    }
    global->async([&] {
        for (int i = 0; i < kBlocked; ++i) release.signal();
    });
    for (int i = 0; i < kBlocked; ++i) ASSERT_TRUE(finished.wait(60)) << "only " << i << " finished";
    EXPECT_EQ(released.load(), kBlocked);
}

TEST_F(QueueTest, ManySerialQueuesBlockedAtOnceAllProgress) {
    // Serial queues share the pool: one blocked serial queue must not hold up another.
    Semaphore release, finished;
    std::vector<std::shared_ptr<Queue>> queues;
    for (int i = 0; i < 50; ++i) queues.push_back(Queue::serial("serial_" + std::to_string(i)));
    for (auto& q : queues)
        q->async([&] {
            release.wait(60);
            finished.signal();
        });
    auto opener = Queue::serial("opener");
    opener->async([&] {
        for (int i = 0; i < 50; ++i) release.signal();
    });
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(finished.wait(60));
}

}  // namespace
