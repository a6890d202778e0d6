// The send buffer's waits on virtual time: what releases them and what does not.
#include "sdk/ChatManager/NBMessageSendBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "LoopbackTestSupport.h"
#include "platform/dispatch/Clock.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Model/NBMessage.h"

using platform::Clock;

namespace {

// Drives NBMessageSendBuffer on virtual time. Each test starts a blocking addMessageToBuffer on
// its own thread through wait(), then advances the clock or fires a connection, reconnect, login
// or clear event, and checks whether that call returned. wait() returns only once the call is
// registered on the clock, so a later Clock::advance counts toward its time-out. returned() polls
// the future with a real-time bound. Each test gets a fresh buffer with no network monitor; the
// last test swaps in the chat manager's own buffer.
class SendBufferTest : public ::testing::Test {
protected:
    // Switched on before any wait starts, so every deadline is measured on the clock the tests
    // advance.
    void SetUp() override { Clock::useVirtual(); }

    // Starts a wait of `timeOut` seconds for the id; the future is ready once it returned. Returns
    // once the wait is on the clock, so that time advanced afterwards counts toward its time-out.
    std::future<void> wait(const std::string& id, double timeOut = 60) {
        auto message = NBMessage::initWithReceiver("bob", {});
        message->setMessageId(id);
        const double due = Clock::now() + timeOut;
        // The number of clock waiters due by this deadline, taken before the call starts, is the
        // baseline the loop below watches for an increase.
        const size_t before = Clock::waitersUntil(due);
        // The message is captured by value so it outlives this function on the async thread. The
        // future is handed back rather than dropped, since a std::async future blocks in its
        // destructor until the call ends.
        auto done =
            std::async(std::launch::async, [this, message, timeOut] { buffer->addMessageToBuffer(message, timeOut); });
        // A one-minute real-time cap keeps a call that never registers from hanging the test.
        const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // The loop stops once a new waiter appears, once the call has already returned (as for a
        // message the buffer does not hold), or once the cap passes.
        while (Clock::waitersUntil(due) == before && !returned(done, 0) && std::chrono::steady_clock::now() < hang)
            std::this_thread::yield();
        return done;
    }
    // Whether the wait returned within `seconds` (a catch for a hang by default, not a bound).
    static bool returned(std::future<void>& f, double seconds = 60) {
        // A zero bound only checks readiness; the tests pass 0.1 s to show that a wait is still
        // blocked.
        return f.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
    }

    std::shared_ptr<NBMessageSendBuffer> buffer = NBMessageSendBuffer::initWithNetworkMonitor(nullptr);
};

TEST_F(SendBufferTest, AMessageWithoutIdReturnsAtOnce) {
    auto message = NBMessage::initWithReceiver("bob", {});
    message->setMessageId(std::string());
    // Both an empty id and a null message must return at once without blocking the test thread,
    // and neither is counted as waiting.
    buffer->addMessageToBuffer(message, 60);
    buffer->addMessageToBuffer(nullptr, 60);
    EXPECT_EQ(buffer->waitingCount(), 0u);
}

TEST_F(SendBufferTest, AWaitNobodyReleasesEndsAfterItsTimeOut) {
    auto waiting = wait("m1");
    Clock::advance(59);
    EXPECT_FALSE(returned(waiting, 0.1));
    Clock::advance(1);
    // 59 of the 60 seconds pass without a release; the last second reaches the deadline and ends
    // the wait.
    EXPECT_TRUE(returned(waiting));
    EXPECT_EQ(buffer->waitingCount(), 1u);  // left for the next release
}

TEST_F(SendBufferTest, ReleasesAndNonReleases) {
    struct Case {
        const char* name;
        std::function<void(NBMessageSendBuffer&)> event;
        bool releases;
    };
    // A disconnect (state 1), a successful reconnect, a successful login and a clear of the buffer
    // release. Connecting (state 0), a failed reconnect, a pending reconnect and a failed login do
    // not.
    const Case cases[] = {
        {"disconnected", [](auto& b) { b.didConnectionStateChanged(1); }, true},
        {"connected", [](auto& b) { b.didConnectionStateChanged(0); }, false},
        {"reconnected", [](auto& b) { b.didAutoReconnectFinishedWithError(std::nullopt); }, true},
        {"reconnect failed", [](auto& b) { b.didAutoReconnectFinishedWithError(NBError(1003, "x")); }, false},
        {"will reconnect", [](auto& b) { b.willAutoReconnect(); }, false},
        {"logged in", [](auto& b) { b.didLoginWithInfo(platform::Value::object(), std::nullopt); }, true},
        {"login failed", [](auto& b) { b.didLoginWithInfo(std::nullopt, NBError(1005, "x")); }, false},
        {"memory cleared", [](auto& b) { b.clearAllBuffer(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A distinct id per case keeps the cases from sharing one entry.
        auto waiting = wait(std::string("id-") + c.name);
        c.event(*buffer);
        // A releasing event gets the generous bound, while a non-releasing one is watched for only
        // 0.1 s of real time.
        EXPECT_EQ(returned(waiting, c.releases ? 60 : 0.1), c.releases);
        if (!c.releases) {
            // Frees the still-blocked call so that the next case starts with nothing waiting.
            buffer->sendAllSemaphoreSignal();
            EXPECT_TRUE(returned(waiting));
        }
        // After a release the entry is gone, unlike after a time-out, which leaves it.
        EXPECT_EQ(buffer->waitingCount(), 0u);
    }
}

TEST_F(SendBufferTest, TheLaterOfTwoWaitsOnOneIdReplacesTheEarlier) {
    auto first = wait("same");
    auto second = wait("same");
    // The second wait on "same" took over the entry, so the disconnect releases only it; the first
    // stays blocked until its own 60 s run out.
    buffer->didConnectionStateChanged(1);
    EXPECT_TRUE(returned(second));
    EXPECT_FALSE(returned(first, 0.1));
    Clock::advance(60);
    EXPECT_TRUE(returned(first));
}

TEST_F(SendBufferTest, TheChatManagersLoginEventReleasesItsBuffer) {
    auto manager = NBChatManager::sharedInstance();
    // The fixture's buffer is replaced by the one the chat manager holds, so the event below must
    // reach it through the manager.
    buffer = manager->messageSendBuffer();
    auto waiting = wait("m1");
    manager->delegates().invoke(
        [](IChatManagerDelegate& d) { d.didLoginWithInfo(platform::Value::object(), std::nullopt); });
    // The main queue is run while polling, for up to 5 s, so anything the delegate call posts
    // there can happen.
    EXPECT_TRUE(testsupport::runMainUntil([&] { return returned(waiting, 0); }, 5));
}

}  // namespace
