/*
 * These tests check how a multicast delegate list delivers calls. invoke() posts each call to
 * every listener's queue (the main queue when none is given) rather than calling it inline. The
 * calls arrive in the order they were sent. The list holds listeners weakly and counts only the
 * live ones. remove() by pointer drops every registration of that listener, including calls
 * already posted to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Semaphore.h"

using namespace platform;
using namespace platform::dispatch;

namespace {

struct ChatListener {
    virtual ~ChatListener() = default;
    virtual void didReceiveMessage(const std::string&) {}
};

// Records each message and whether it arrived on the main thread, so the tests can check both the
// order of delivery and the queue it came through.
struct Recorder : ChatListener {
    std::vector<std::string> received;
    std::vector<bool> onMain;
    void didReceiveMessage(const std::string& text) override {
        received.push_back(text);
        onMain.push_back(isMainThread());
    }
};

// The text is captured by value because delivery happens later, after the caller's string may be
// gone.
void send(MulticastDelegate<ChatListener>& delegates, const std::string& text) {
    delegates.invoke([text](ChatListener& l) { l.didReceiveMessage(text); });
}

// Runs the main loop for 0.05 s with a condition that never ends it early, so blocks posted to the
// main queue get their turn.
void runMainLoop() {
    RunLoop::main().runUntil([] { return false; }, 0.05);
}

TEST(MulticastDelegateTest, DeliversAsynchronouslyInSendingOrderOnEachListenersQueue) {
    MulticastDelegate<ChatListener> delegates;
    auto onMainQueue = std::make_shared<Recorder>();
    auto onChatQueue = std::make_shared<Recorder>();
    auto chatQueue = Queue::serial("chat_queue");
    // Registered without a queue, this listener is called on the main thread, as the onMain check
    // below confirms.
    delegates.add(onMainQueue);
    delegates.add(onChatQueue, chatQueue);
    for (int i = 0; i < 100; ++i) send(delegates, "m" + std::to_string(i));
    EXPECT_TRUE(onMainQueue->received.empty()) << "called synchronously from invoke";

    runMainLoop();
    // An empty sync on the serial queue returns only after every block posted before it has run.
    chatQueue->sync([] {});
    ASSERT_EQ(onMainQueue->received.size(), 100u);
    ASSERT_EQ(onChatQueue->received.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(onMainQueue->received[i], "m" + std::to_string(i));
        EXPECT_EQ(onChatQueue->received[i], "m" + std::to_string(i));
    }
    EXPECT_TRUE(onMainQueue->onMain.front());
    EXPECT_FALSE(onChatQueue->onMain.front());
}

TEST(MulticastDelegateTest, TwiceRegisteredIsCalledTwiceAndOneRemovalRemovesBoth) {
    MulticastDelegate<ChatListener> delegates;
    auto twice = std::make_shared<Recorder>();
    auto other = std::make_shared<Recorder>();
    delegates.add(twice);
    delegates.add(twice);
    delegates.add(other);
    // Each registration counts, so the same listener added twice plus one other makes 3.
    EXPECT_EQ(delegates.count(), 3u);
    send(delegates, "hello");
    runMainLoop();
    EXPECT_EQ(twice->received, (std::vector<std::string>{"hello", "hello"}));

    send(delegates, "pending");  // posted before the removal: dropped for the removed listener
    // Removing by raw pointer takes out both registrations: the count goes from 3 to 1.
    delegates.remove(twice.get());
    EXPECT_EQ(delegates.count(), 1u);
    send(delegates, "bye");
    runMainLoop();
    EXPECT_EQ(twice->received.size(), 2u);
    EXPECT_EQ(other->received, (std::vector<std::string>{"hello", "pending", "bye"}));

    delegates.removeAll();
    EXPECT_EQ(delegates.count(), 0u);
}

TEST(MulticastDelegateTest, HoldsListenersWeaklyAndSkipsTheDead) {
    MulticastDelegate<ChatListener> delegates;
    auto survivor = std::make_shared<Recorder>();
    auto doomed = std::make_shared<Recorder>();
    std::weak_ptr<Recorder> watch = doomed;
    delegates.add(doomed);
    delegates.add(survivor);
    send(delegates, "before death");  // queued for both
    doomed.reset();
    EXPECT_TRUE(watch.expired()) << "the delegate list must not keep a listener alive";
    // The count skips the listener that has died, so it drops from 2 to 1 without any removal.
    EXPECT_EQ(delegates.count(), 1u);
    send(delegates, "after death");
    runMainLoop();  // the dead listener's queued event is skipped, not crashed on
    EXPECT_EQ(survivor->received, (std::vector<std::string>{"before death", "after death"}));
}

}  // namespace
