/*
 * Runs a small state machine on the serial bufferQueue. startReceiveOfflineMessage opens a phase
 * and a repeating window timer, and added messages collect in two lists. Each tick either flushes
 * the lists as batch events and keeps the phase open, or, finding them empty, ends the phase with
 * the finishing events. Entry points either run their step synchronously through onBufferQueue or
 * post it. Posted steps and ticks check the shared alive_ flag, so they do nothing once the buffer
 * is destroyed. timerGeneration_ marks ticks already queued by a torn-down timer as stale.
 */
#include "sdk/ChatManager/NBOfflineMessageBuffer.h"

#include "sdk/Model/NBMessage.h"

using platform::dispatch::Queue;
using platform::dispatch::Timer;

std::shared_ptr<NBOfflineMessageBuffer> NBOfflineMessageBuffer::initWithDelegate(std::shared_ptr<Delegates> delegate) {
    return std::shared_ptr<NBOfflineMessageBuffer>(new NBOfflineMessageBuffer(std::move(delegate)));
}

NBOfflineMessageBuffer::NBOfflineMessageBuffer(std::shared_ptr<Delegates> delegate)
    : bufferQueue_(Queue::serial("bufferQueue")), delegate_(std::move(delegate)) {
    initialization();
}

NBOfflineMessageBuffer::~NBOfflineMessageBuffer() {
    // Posted blocks and timer ticks hold their own copy of alive_, so clearing it makes them
    // return without touching the destroyed buffer.
    alive_->store(false);
    if (finishedTimer_) finishedTimer_->cancel();
}

void NBOfflineMessageBuffer::onBufferQueue(platform::dispatch::Block block) {
    // Running inline when already on bufferQueue avoids a sync onto the very queue the caller
    // occupies, which would wait on itself.
    if (bufferQueue_->isCurrent())
        block();
    else
        bufferQueue_->sync(std::move(block));
}

void NBOfflineMessageBuffer::initialization() {
    offlineMessageStatus_ = NBOfflineMessageStatusIdle;
    offlineMessages_.clear();
    offlineCmdMessages_.clear();
}

void NBOfflineMessageBuffer::setOfflineMessageStatus(int64_t status) {
    // The reference capture relies on onBufferQueue finishing the block before it returns.
    onBufferQueue([&] { offlineMessageStatus_ = status; });
}

void NBOfflineMessageBuffer::startReceiveOfflineMessage() {
    onBufferQueue([this] { beginPhase(); });
}

void NBOfflineMessageBuffer::beginPhase() {
    // A second start while receiving neither restarts the timer nor repeats
    // willReceiveOfflineMessages.
    if (offlineMessageStatus_ == NBOfflineMessageStatusReceiving) return;
    offlineMessageStatus_ = NBOfflineMessageStatusReceiving;
    setupFinishedTimer();
    delegate_->invoke([](IChatManagerDelegate& d) { d.willReceiveOfflineMessages(); });
}

void NBOfflineMessageBuffer::addMessageToBuffer(const std::shared_ptr<NBMessage>& message, bool isCmd) {
    if (!message) return;
    // The message and alive_ are captured by value, so the queued step owns them. `this` is used
    // only after alive is checked.
    bufferQueue_->async([this, alive = alive_, message, isCmd] {
        if (!alive->load() || offlineMessageStatus_ == NBOfflineMessageStatusIdle) return;
        // The phase the message was tested in ended while the message waited for this step (a
        // window passed without any): it opens the next phase rather than go unannounced.
        beginPhase();
        (isCmd ? offlineCmdMessages_ : offlineMessages_).push_back(message);
    });
}

void NBOfflineMessageBuffer::setupFinishedTimer() {
    // At most one timer exists; a call while one runs keeps the running timer and its schedule.
    if (finishedTimer_) return;
    // Each new timer takes a fresh generation and teardown bumps it again, so ticks of an earlier
    // timer compare unequal and are ignored.
    const uint64_t generation = ++timerGeneration_;
    finishedTimer_ = Timer::repeating(kWindowSeconds, bufferQueue_, [this, alive = alive_, generation] {
        if (alive->load() && generation == timerGeneration_) handleOfflineMessageReceivingTimeout();
    });
}

void NBOfflineMessageBuffer::teardownFinishedTimer() {
    if (!finishedTimer_) return;
    finishedTimer_->cancel();
    finishedTimer_.reset();
    ++timerGeneration_;
}

// One window has passed (on bufferQueue).
void NBOfflineMessageBuffer::handleOfflineMessageReceivingTimeout() {
    // The timer is torn down on every tick and recreated only when the phase goes on, so each
    // continued window runs a full kWindowSeconds from this tick.
    teardownFinishedTimer();
    if (offlineMessageStatus_ != NBOfflineMessageStatusReceiving) return;
    // Example: two messages and no commands arrive in a window. A new timer starts,
    // didReceiveOfflineMessages gets both, didUnreadMessagesCountChanged follows, and the lists
    // are emptied. The next window without messages then calls finishPhase.
    if (!offlineMessages_.empty() || !offlineCmdMessages_.empty()) {
        setupFinishedTimer();
        if (!offlineMessages_.empty())
            delegate_->invoke(
                [batch = offlineMessages_](IChatManagerDelegate& d) { d.didReceiveOfflineMessages(batch); });
        if (!offlineCmdMessages_.empty())
            delegate_->invoke(
                [batch = offlineCmdMessages_](IChatManagerDelegate& d) { d.didReceiveOfflineCmdMessages(batch); });
        delegate_->invoke([](IChatManagerDelegate& d) { d.didUnreadMessagesCountChanged(); });
    } else {
        // On this path both lists are empty, so the finishing events carry empty batches.
        finishPhase();
    }
    offlineMessages_.clear();
    offlineCmdMessages_.clear();
}

// Status 2 and the two finishing events with the lists as they are (on bufferQueue).
void NBOfflineMessageBuffer::finishPhase() {
    // After this, a later add is not dropped: only idle drops messages, so it reopens a phase
    // through beginPhase.
    offlineMessageStatus_ = NBOfflineMessageStatusFinished;
    delegate_->invoke(
        [batch = offlineMessages_](IChatManagerDelegate& d) { d.didFinishedReceiveOfflineMessages(batch); });
    delegate_->invoke(
        [batch = offlineCmdMessages_](IChatManagerDelegate& d) { d.didFinishedReceiveOfflineCmdMessages(batch); });
}

void NBOfflineMessageBuffer::manualFinishedReceiveOfflineMessage() {
    bufferQueue_->async([this, alive = alive_] {
        if (!alive->load()) return;
        teardownFinishedTimer();
        // Teardown runs even outside a phase, so a leftover timer stops; the finishing events are
        // sent only while receiving.
        if (offlineMessageStatus_ != NBOfflineMessageStatusReceiving) return;
        const bool hadMessages = !offlineMessages_.empty() || !offlineCmdMessages_.empty();
        finishPhase();
        // The unread-count event follows only when the finishing batches carried messages.
        if (hadMessages) delegate_->invoke([](IChatManagerDelegate& d) { d.didUnreadMessagesCountChanged(); });
        offlineMessages_.clear();
        offlineCmdMessages_.clear();
    });
}

void NBOfflineMessageBuffer::resetOfflineMessageBuffer() {
    onBufferQueue([this] {
        // Teardown bumps the generation, so a tick queued before the reset is ignored instead of
        // acting on the fresh idle state.
        teardownFinishedTimer();
        initialization();
    });
}

void NBOfflineMessageBuffer::clearOfflineMessagesForChatter(const std::string& chatter) {
    onBufferQueue([&] {
        // The match is exact string equality. `chatter` stays valid because the block finishes
        // before this method returns.
        auto sameChatter = [&](const std::shared_ptr<NBMessage>& m) { return m->conversationChatter() == chatter; };
        std::erase_if(offlineMessages_, sameChatter);
        std::erase_if(offlineCmdMessages_, sameChatter);
    });
}
