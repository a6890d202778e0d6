#pragma once
// Batches the stored ("offline") messages that the service delivers after a login or reconnect:
// instead of one event per message, the chat manager's delegates get every 3 s a batch of what
// arrived in the last 3 s, and two finishing events once a 3 s window passes without any (or at
// once when an online message arrives).
//
// Status: 0 idle, 1 receiving, 2 finished. Messages are in the lists only while the status is 1.
// Every change of the status, the lists and the timer happens on the buffer's serial queue
// "bufferQueue": the calls from the chat manager's queue either wait for their step there
// (start, reset, clearing a chatter) or queue it (adding a message, finishing). Adding tests the
// status and appends in that one step: a message handed over while a phase runs is announced in
// that phase or, when a window ended the phase before the step ran, in a phase it opens.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"

class NBMessage;

enum NBOfflineMessageStatus : int64_t {
    NBOfflineMessageStatusIdle = 0,
    NBOfflineMessageStatusReceiving = 1,
    NBOfflineMessageStatusFinished = 2,
};

class NBOfflineMessageBuffer {
public:
    using Delegates = platform::MulticastDelegate<IChatManagerDelegate>;
    using Messages = std::vector<std::shared_ptr<NBMessage>>;
    // Length of one window, in seconds of the platform clock.
    static constexpr double kWindowSeconds = 3;

    // Sends its events to `delegate`, the chat manager's delegate list.
    static std::shared_ptr<NBOfflineMessageBuffer> initWithDelegate(std::shared_ptr<Delegates> delegate);
    ~NBOfflineMessageBuffer();
    NBOfflineMessageBuffer(const NBOfflineMessageBuffer&) = delete;
    NBOfflineMessageBuffer& operator=(const NBOfflineMessageBuffer&) = delete;

    // Begins a receiving phase (willReceiveOfflineMessages) unless one is running.
    void startReceiveOfflineMessage();
    // Appends the message to its list (on bufferQueue); a phase that ended meanwhile is followed
    // by a new one that announces it. Nothing is buffered while idle (before any phase, after a
    // reset).
    void addMessageToBuffer(const std::shared_ptr<NBMessage>& message, bool isCmd);
    // Ends the phase at once; the waiting messages travel in the finishing events.
    void manualFinishedReceiveOfflineMessage();
    // Back to idle with empty lists and no timer; no events.
    void resetOfflineMessageBuffer();
    // Drops the buffered messages whose conversation chatter equals `chatter` exactly.
    void clearOfflineMessagesForChatter(const std::string& chatter);

    int64_t offlineMessageStatus() const { return offlineMessageStatus_.load(); }
    void setOfflineMessageStatus(int64_t status);

    const std::shared_ptr<platform::dispatch::Queue>& bufferQueue() const { return bufferQueue_; }

private:
    explicit NBOfflineMessageBuffer(std::shared_ptr<Delegates> delegate);

    // The steps below run on bufferQueue.
    void initialization();
    // Begins a receiving phase unless one is running.
    void beginPhase();
    void setupFinishedTimer();
    void teardownFinishedTimer();
    void handleOfflineMessageReceivingTimeout();
    void finishPhase();
    void onBufferQueue(platform::dispatch::Block block);

    std::shared_ptr<platform::dispatch::Queue> bufferQueue_;
    std::shared_ptr<platform::dispatch::Timer> finishedTimer_;
    std::atomic<int64_t> offlineMessageStatus_{NBOfflineMessageStatusIdle};
    std::shared_ptr<Delegates> delegate_;
    Messages offlineMessages_;
    Messages offlineCmdMessages_;
    // Tells a timer tick of a torn-down timer (already queued) from the current one.
    uint64_t timerGeneration_ = 0;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};
