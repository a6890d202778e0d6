// Offline batching on virtual time: windows of 3 s, batches, the finishing events.
#include "sdk/ChatManager/NBOfflineMessageBuffer.h"

#include <gtest/gtest.h>

#include <thread>

#include "ChatTestSupport.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Semaphore.h"

using platform::Clock;

namespace {

// Runs NBOfflineMessageBuffer on virtual time with a recorder delegate on its own serial queue,
// and checks the order, contents and clock times of the events sent during an offline phase. The
// helpers pair each clock step and each added message with settle(), an empty sync on the buffer's
// queue, so that work the buffer queued has run before the test looks. names() then waits up to 5
// s of real time for the delegate queue to deliver a given count of events. Times are measured
// from the clock reading taken at the end of SetUp, so a batch due 3 s after the start reads as 3.
class OfflineBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useVirtual();
        // The delegate set and its recorder exist before the buffer is made, so the buffer reports
        // to the recorder from its first event on.
        delegates = std::make_shared<NBOfflineMessageBuffer::Delegates>();
        recorder = std::make_shared<chattest::Recorder>();
        delegates->add(recorder, platform::dispatch::Queue::serial("test.delegate"));
        buffer = NBOfflineMessageBuffer::initWithDelegate(delegates);
        start = Clock::now();
    }
    // When the event arrived, from the start of the test.
    double at(const chattest::Event& e) const { return e.clock - start; }

    std::shared_ptr<NBMessage> message(const std::string& id, const std::string& chatter = "bob") {
        auto m = NBMessage::initWithReceiver("alice", {});
        m->setMessageId(id);
        m->setConversationChatter(chatter);
        return m;
    }
    // Lets the buffer's queue run everything posted to it so far.
    void settle() {
        buffer->bufferQueue()->sync([] {});
    }
    void advance(double seconds) {
        // The clock step can end a window whose work goes to the buffer's queue; settling
        // afterwards lets that work run before the test checks.
        Clock::advance(seconds);
        settle();
    }
    void add(const std::string& id, bool isCmd = false) {
        buffer->addMessageToBuffer(message(id), isCmd);
        settle();
    }
    // The names of the events, once `count` have arrived.
    std::vector<std::string> names(size_t count) {
        // On a time-out the failure prints the names seen so far, and the returned list may then
        // be shorter than count.
        EXPECT_TRUE(recorder->waitForCount(count, 5)) << ::testing::PrintToString(recorder->names());
        return recorder->names();
    }

    std::shared_ptr<NBOfflineMessageBuffer::Delegates> delegates;
    std::shared_ptr<chattest::Recorder> recorder;
    std::shared_ptr<NBOfflineMessageBuffer> buffer;
    double start = 0;
};

using Names = std::vector<std::string>;
using Ids = std::vector<std::string>;

TEST_F(OfflineBufferTest, OneMessageIsBatchedAtThreeSecondsAndThePhaseFinishesAtSix) {
    buffer->startReceiveOfflineMessage();
    EXPECT_EQ(buffer->offlineMessageStatus(), NBOfflineMessageStatusReceiving);
    add("m1");
    // At 2.9 s only the start of the phase has been announced, because the window has not closed.
    advance(2.9);
    EXPECT_EQ(names(1), (Names{"will"}));
    // Reaching 3 s closes the first window: the batch with m1, then the unread event.
    advance(0.1);
    EXPECT_EQ(names(3), (Names{"will", "batch", "unread"}));
    EXPECT_EQ(recorder->named("batch")[0].messageIds, (Ids{"m1"}));
    EXPECT_NEAR(at(recorder->named("batch")[0]), 3, 1e-3);
    // A further 3 s window without messages ends the phase at 6 s with an empty finished list.
    advance(3);
    EXPECT_EQ(names(5), (Names{"will", "batch", "unread", "finished", "cmdFinished"}));
    EXPECT_TRUE(recorder->named("finished")[0].messageIds.empty());
    EXPECT_NEAR(at(recorder->named("finished")[0]), 6, 1e-3);
    EXPECT_EQ(buffer->offlineMessageStatus(), NBOfflineMessageStatusFinished);
}

TEST_F(OfflineBufferTest, SteadyArrivalsComeInThreeSecondBatchesUntilAnEmptyWindow) {
    buffer->startReceiveOfflineMessage();
    add("m1");
    advance(1);
    add("m2");
    advance(1.5);
    add("m3");
    advance(0.5);  // t = 3
    // m4 arrives after the first window closed at 3 s, so it starts the next batch.
    add("m4");
    advance(2);
    add("m5");
    advance(1);  // t = 6
    advance(3);  // t = 9: a window without messages
    EXPECT_EQ(names(7), (Names{"will", "batch", "unread", "batch", "unread", "finished", "cmdFinished"}));
    auto batches = recorder->named("batch");
    // m1 to m3 arrived within 0 to 3 s. The window from 3 s closes at 6 s with m4 and m5, and the
    // empty window ending at 9 s finishes the phase.
    EXPECT_EQ(batches[0].messageIds, (Ids{"m1", "m2", "m3"}));
    EXPECT_EQ(batches[1].messageIds, (Ids{"m4", "m5"}));
    EXPECT_NEAR(at(recorder->named("finished")[0]), 9, 1e-3);
}

TEST_F(OfflineBufferTest, AnOnlineMessageEndsThePhaseWithWhatWasWaiting) {
    buffer->startReceiveOfflineMessage();
    add("m1");
    add("c1", true);
    // Finishing by hand delivers the waiting message and command inside the finished events,
    // followed by unread, instead of as a batch.
    buffer->manualFinishedReceiveOfflineMessage();
    settle();
    EXPECT_EQ(names(4), (Names{"will", "finished", "cmdFinished", "unread"}));
    EXPECT_EQ(recorder->named("finished")[0].messageIds, (Ids{"m1"}));
    EXPECT_EQ(recorder->named("cmdFinished")[0].messageIds, (Ids{"c1"}));
    advance(10);
    // Ten virtual seconds and a real pause give any leftover timer the chance to fire.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder->events().size(), 4u);  // no timer event follows
}

TEST_F(OfflineBufferTest, AnOnlineMessageWithNothingWaitingFinishesWithoutUnreadEvent) {
    buffer->startReceiveOfflineMessage();
    // With nothing buffered, a hand finish sends the two finished events with empty lists and no
    // unread event.
    buffer->manualFinishedReceiveOfflineMessage();
    settle();
    EXPECT_EQ(names(3), (Names{"will", "finished", "cmdFinished"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder->events().size(), 3u);
}

TEST_F(OfflineBufferTest, ASecondStartSendsNoSecondEventAndKeepsTheWindow) {
    buffer->startReceiveOfflineMessage();
    advance(2);
    // A start during a running phase is ignored: there is no second will event, and the window
    // that closes at 3 s is the first start's.
    buffer->startReceiveOfflineMessage();
    add("m1");
    advance(1);  // t = 3: the first start's window
    EXPECT_EQ(names(3), (Names{"will", "batch", "unread"}));
}

TEST_F(OfflineBufferTest, CommandMessagesAreBatchedApart) {
    buffer->startReceiveOfflineMessage();
    add("c1", true);
    advance(3);
    // A command alone goes out as cmdBatch and is still followed by unread.
    EXPECT_EQ(names(3), (Names{"will", "cmdBatch", "unread"}));
    EXPECT_EQ(recorder->named("cmdBatch")[0].messageIds, (Ids{"c1"}));
}

TEST_F(OfflineBufferTest, MessagesOutsideAPhaseAreNotBuffered) {
    // m0, added before any start, is dropped, so the window ending at 3 s is empty and ends the
    // phase.
    add("m0");  // idle
    buffer->startReceiveOfflineMessage();
    advance(3);
    EXPECT_EQ(names(3), (Names{"will", "finished", "cmdFinished"}));
}

TEST_F(OfflineBufferTest, ClearingAChatterDropsExactlyItsEntries) {
    buffer->startReceiveOfflineMessage();
    buffer->addMessageToBuffer(message("m1", "bob"), false);
    buffer->addMessageToBuffer(message("m2", "Bob"), false);
    buffer->addMessageToBuffer(message("c1", "bob"), true);
    buffer->addMessageToBuffer(message("m3", "carol"), false);
    // Matching is case-sensitive: "Bob" survives, while bob's command goes along with bob's
    // message.
    buffer->clearOfflineMessagesForChatter("bob");
    // A chatter with no entries changes nothing.
    buffer->clearOfflineMessagesForChatter("nobody");
    advance(3);
    EXPECT_EQ(names(3), (Names{"will", "batch", "unread"}));
    EXPECT_EQ(recorder->named("batch")[0].messageIds, (Ids{"m2", "m3"}));
}

TEST_F(OfflineBufferTest, ResetReturnsToIdleWithoutEvents) {
    buffer->startReceiveOfflineMessage();
    add("m1");
    // The reset drops m1 and the phase without any finished event, and later windows send nothing.
    buffer->resetOfflineMessageBuffer();
    EXPECT_EQ(buffer->offlineMessageStatus(), NBOfflineMessageStatusIdle);
    advance(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder->names(), (Names{"will"}));
}

// A message handed over while its phase runs but appended only after a window without messages
// ended that phase opens the next phase and is announced there, once.
TEST_F(OfflineBufferTest, AMessageArrivingAsThePhaseEndsOpensTheNextPhase) {
    buffer->startReceiveOfflineMessage();
    platform::dispatch::Semaphore gate(0);
    // Blocking the buffer's queue holds back the window's end, so the late message is handed over
    // while the phase still reads as running.
    buffer->bufferQueue()->async([&] { gate.waitForever(); });
    Clock::advance(3);  // the window's end waits behind the gate
    buffer->addMessageToBuffer(message("late"), false);
    gate.signal();
    settle();
    // The empty window finishes the first phase, and the late append then starts a second phase
    // with its own will event.
    EXPECT_EQ(names(4), (Names{"will", "finished", "cmdFinished", "will"}));
    EXPECT_EQ(buffer->offlineMessageStatus(), NBOfflineMessageStatusReceiving);

    // The next window batches "late" at 3 s, and the empty one after it ends the second phase.
    advance(3);
    advance(3);
    EXPECT_EQ(names(8),
              (Names{"will", "finished", "cmdFinished", "will", "batch", "unread", "finished", "cmdFinished"}));
    EXPECT_EQ(recorder->named("batch")[0].messageIds, (Ids{"late"}));
    // "late" appears in no finished list, so it is announced only once, in the batch.
    for (const auto& finished : recorder->named("finished")) EXPECT_TRUE(finished.messageIds.empty());
}

}  // namespace
