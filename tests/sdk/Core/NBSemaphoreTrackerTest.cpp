/*
 * Tests a tracker of keyed waits. A thread waits on a key with a time-out and optional info; it is
 * ended by a signal, a cancel, removeAll, the tracker's destruction or the time-out, and gets a
 * result with the info. Signals are not stored, so the fixture runs waits on their own threads
 * through waitAsync and polls count() with awaitCount until each waiter is registered before
 * signalling. The platform clock is scaled by 100 so time-outs in clock seconds pass quickly in
 * real time. Reservations, by contrast, do keep a signal that arrives before waitReserved.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "sdk/Core/NBSemaphoreTracker.h"

using Outcome = std::optional<NBSemaphoreWaitInfo>;

namespace {

// Long enough never to run out while a test signals (60 s of clock time, 0.6 s real at scale 100).
constexpr int64_t kLongWait = 60;

class NBSemaphoreTrackerTest : public ::testing::Test {
protected:
    // Applied before each test, so the 2-second time-out in SignalsAreNotRemembered takes about 20
    // ms of real time.
    void SetUp() override { platform::Clock::useScaled(100); }

    std::future<Outcome> waitAsync(const std::string& key, int64_t timeout,
                                   std::optional<NBSemaphoreInfo> info = std::nullopt) {
        // Key, timeout and info are copied into the task, so the caller's values may go out of
        // scope while it waits.
        return std::async(std::launch::async, [=, this] { return tracker.wait(key, timeout, info); });
    }

    // Returns once `n` keys are being waited on (real time bound, so a broken tracker fails fast).
    void awaitCount(uint64_t n) {
        // Polls every millisecond for at most 5 real seconds, then asserts the count either way.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (tracker.count() != n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(tracker.count(), n);
    }

    NBSemaphoreTracker tracker;
};

// An info holding one entry, used to check which info a waiter ends with.
NBSemaphoreInfo infoWith(const std::string& key, platform::Value value) {
    NBSemaphoreInfo info;
    info.set(key, std::move(value));
    return info;
}

}  // namespace

// An empty key or a time-out of zero or less returns std::nullopt at once and registers no waiter.
TEST_F(NBSemaphoreTrackerTest, NoWaitForEmptyKeyOrTimeoutBelowOne) {
    EXPECT_EQ(tracker.wait("", kLongWait, std::nullopt), std::nullopt);
    EXPECT_EQ(tracker.wait("fetch_buddyList_action", 0, std::nullopt), std::nullopt);
    EXPECT_EQ(tracker.wait("fetch_buddyList_action", -3, std::nullopt), std::nullopt);
    EXPECT_EQ(tracker.count(), 0u);
}

// The waiter brings "kept" and "replaced", and the signal brings an error and "replaced". The
// outcome holds all three, with the signaller's "replaced" winning.
TEST_F(NBSemaphoreTrackerTest, SignalWakesTheWaiterWithMergedInfo) {
    NBSemaphoreInfo waiterInfo = infoWith("kept", "waiter");
    waiterInfo.set("replaced", "waiter");
    auto waiter = waitAsync("fetch_myGroups_action", kLongWait, waiterInfo);
    awaitCount(1);

    NBSemaphoreInfo signalInfo = NBSemaphoreInfo::withError(NBError(1008, "Non-owner permissions"));
    signalInfo.set("replaced", "signaller");
    EXPECT_TRUE(tracker.signal("fetch_myGroups_action", signalInfo));

    Outcome outcome = waiter.get();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result(), NBSemaphoreWaitInfo::kSignalled);
    ASSERT_TRUE(outcome->info());
    EXPECT_EQ(outcome->info()->error(), NBError(1008, "Non-owner permissions"));
    EXPECT_EQ(*outcome->info()->find("kept"), NBSemaphoreInfo::Entry(platform::Value("waiter")));
    EXPECT_EQ(*outcome->info()->find("replaced"), NBSemaphoreInfo::Entry(platform::Value("signaller")));
    EXPECT_EQ(tracker.count(), 0u);
}

// A signal without info leaves the waiter's own info, or none at all, unchanged.
TEST_F(NBSemaphoreTrackerTest, SignalWithoutInfoLeavesTheWaitersOwn) {
    auto withNone = waitAsync("a", kLongWait);
    auto withInfo = waitAsync("b", kLongWait, infoWith("x", 1));
    awaitCount(2);
    EXPECT_TRUE(tracker.signal("a", std::nullopt));
    EXPECT_TRUE(tracker.signal("b", std::nullopt));

    Outcome a = withNone.get();
    EXPECT_EQ(a->result(), NBSemaphoreWaitInfo::kSignalled);
    EXPECT_EQ(a->info(), std::nullopt);  // success: no "error" entry
    Outcome b = withInfo.get();
    EXPECT_EQ(b->result(), NBSemaphoreWaitInfo::kSignalled);
    EXPECT_EQ(b->info(), infoWith("x", 1));
}

// A key already being waited on refuses a second wait at once with kCancelled, dropping that
// wait's info.
TEST_F(NBSemaphoreTrackerTest, SecondWaitOnAKeyIsCancelledAtOnce) {
    auto first = waitAsync("change_affiliation_action_room1", kLongWait);
    awaitCount(1);

    Outcome second = tracker.wait("change_affiliation_action_room1", kLongWait, infoWith("x", 1));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->result(), NBSemaphoreWaitInfo::kCancelled);
    EXPECT_EQ(second->info(), std::nullopt);

    // The first waiter is still there and undisturbed.
    EXPECT_EQ(tracker.count(), 1u);
    EXPECT_TRUE(tracker.signal("change_affiliation_action_room1", std::nullopt));
    EXPECT_EQ(first.get()->result(), NBSemaphoreWaitInfo::kSignalled);
}

TEST_F(NBSemaphoreTrackerTest, SignalsAreNotRemembered) {
    EXPECT_FALSE(tracker.signal("fetch_blockedList_action", std::nullopt));
    auto start = platform::Clock::now();
    Outcome outcome = tracker.wait("fetch_blockedList_action", 2, std::nullopt);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result(), NBSemaphoreWaitInfo::kTimedOut);
    EXPECT_EQ(outcome->info(), std::nullopt);
    EXPECT_GE(platform::Clock::now() - start, 1.9);
    EXPECT_EQ(tracker.count(), 0u);
    // After the time-out the key is gone: a late reply answers no.
    EXPECT_FALSE(tracker.signal("fetch_blockedList_action", NBSemaphoreInfo::withError(NBError(1, "late"))));
}

// The info given to a wait is not returned when it times out.
TEST_F(NBSemaphoreTrackerTest, TimedOutWaitDropsItsInfo) {
    Outcome outcome = tracker.wait("k", 1, infoWith("x", 1));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result(), NBSemaphoreWaitInfo::kTimedOut);
    EXPECT_EQ(outcome->info(), std::nullopt);
}

// cancel() answers true for a live waiter and discards its info. Afterwards the key is gone, so a
// second cancel answers false.
TEST_F(NBSemaphoreTrackerTest, CancelReleasesWithResultOne) {
    auto waiter = waitAsync("fetch_publicGroups_action", kLongWait, infoWith("x", 1));
    awaitCount(1);
    EXPECT_TRUE(tracker.cancel("fetch_publicGroups_action"));
    Outcome outcome = waiter.get();
    EXPECT_EQ(outcome->result(), NBSemaphoreWaitInfo::kCancelled);
    EXPECT_EQ(outcome->info(), std::nullopt);
    EXPECT_FALSE(tracker.cancel("fetch_publicGroups_action"));
}

// Once a wait is decided by the first signal, a later signal or cancel answers false. The info
// from the first signal is the one delivered.
TEST_F(NBSemaphoreTrackerTest, OnlyTheFirstSignalIsDelivered) {
    auto waiter = waitAsync("k", kLongWait);
    awaitCount(1);
    EXPECT_TRUE(tracker.signal("k", infoWith("n", 1)));
    EXPECT_FALSE(tracker.signal("k", infoWith("n", 2)));  // may still find the key, but the wait is decided
    EXPECT_FALSE(tracker.cancel("k"));
    Outcome outcome = waiter.get();
    EXPECT_EQ(outcome->result(), NBSemaphoreWaitInfo::kSignalled);
    EXPECT_EQ(outcome->info(), infoWith("n", 1));
}

// removeAll() cancels every waiter and empties the tracker, yet leaves keys free to be waited on
// again.
TEST_F(NBSemaphoreTrackerTest, RemoveAllReleasesEveryWaiter) {
    std::vector<std::future<Outcome>> waiters;
    for (const char* key : {"k1", "k2", "k3"}) waiters.push_back(waitAsync(key, kLongWait));
    awaitCount(3);
    tracker.removeAll();
    EXPECT_EQ(tracker.count(), 0u);
    for (auto& waiter : waiters) EXPECT_EQ(waiter.get()->result(), NBSemaphoreWaitInfo::kCancelled);

    // The key can be waited on again afterwards.
    auto again = waitAsync("k1", kLongWait);
    awaitCount(1);
    EXPECT_TRUE(tracker.signal("k1", std::nullopt));
    EXPECT_EQ(again.get()->result(), NBSemaphoreWaitInfo::kSignalled);
}

// Destroying the tracker while two 600-second waits are pending must end both of them.
TEST(NBSemaphoreTrackerLifetimeTest, DestructionReleasesWaiters) {
    platform::Clock::useScaled(100);
    auto tracker = std::make_unique<NBSemaphoreTracker>();
    std::vector<std::future<Outcome>> waiters;
    // The tasks hold the unique_ptr by reference, so each calls wait on the tracker it points to.
    for (const char* key : {"a", "b"})
        waiters.push_back(
            std::async(std::launch::async, [&tracker, key] { return tracker->wait(key, 600, std::nullopt); }));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (tracker->count() != 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(tracker->count(), 2u);

    tracker.reset();
    // Cancelled, not timed out: the waits end with the tracker, not after their 600 s.
    for (auto& waiter : waiters) EXPECT_EQ(waiter.get()->result(), NBSemaphoreWaitInfo::kCancelled);
}

// Each NBSemaphore decides one wait. A signal before the wait is kept and ends it at once as
// signalled. Once the wait has ended, by a signal or a time-out, further signals answer false.
TEST(NBSemaphoreTest, OneWaitPerSlot) {
    platform::Clock::useScaled(100);
    NBSemaphore signalledFirst;
    EXPECT_TRUE(signalledFirst.signal());
    EXPECT_EQ(signalledFirst.waitWithTimeout(5), NBSemaphoreWaitInfo::kSignalled);
    EXPECT_FALSE(signalledFirst.signal());  // the wait has ended

    NBSemaphore timedOut;
    EXPECT_EQ(timedOut.waitWithTimeout(1), NBSemaphoreWaitInfo::kTimedOut);
    EXPECT_FALSE(timedOut.signal());
}

// A reservation keeps an answer that comes before the wait; it holds the key against other waits,
// and a released or cancelled reservation leaves nothing to wait on.
TEST_F(NBSemaphoreTrackerTest, AReservationKeepsAnEarlySignal) {
    // A reservation holds the key: a second reserve fails and a plain wait on it is cancelled. A
    // signal arriving before waitReserved is kept and delivered to it, error code 7 included.
    ASSERT_TRUE(tracker.reserve("fetch_buddyList_action"));
    EXPECT_FALSE(tracker.reserve("fetch_buddyList_action"));
    Outcome second = tracker.wait("fetch_buddyList_action", 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->result(), NBSemaphoreWaitInfo::kCancelled);
    EXPECT_TRUE(tracker.signal("fetch_buddyList_action", NBSemaphoreInfo::withError(NBError(7, "early"))));
    Outcome outcome = tracker.waitReserved("fetch_buddyList_action", kLongWait);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->result(), NBSemaphoreWaitInfo::kSignalled);
    ASSERT_TRUE(outcome->info() && outcome->info()->error());
    EXPECT_EQ(outcome->info()->error()->errorCode(), 7);
    EXPECT_EQ(tracker.count(), 0u);

    // A released reservation leaves no key, so the signal answers false. A reservation that
    // removeAll clears makes a later waitReserved return kCancelled.
    ASSERT_TRUE(tracker.reserve("fetch_blockedList_action"));
    tracker.release("fetch_blockedList_action");
    EXPECT_FALSE(tracker.signal("fetch_blockedList_action"));
    ASSERT_TRUE(tracker.reserve("fetch_blockedList_action"));
    tracker.removeAll();
    Outcome cancelled = tracker.waitReserved("fetch_blockedList_action", kLongWait);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->result(), NBSemaphoreWaitInfo::kCancelled);
}
