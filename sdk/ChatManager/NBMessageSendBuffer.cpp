/*
 * Implements each wait as a closure stored under the message id that ends that one wait: a
 * semaphore signal for the blocking form, or a once-only dispatch of the caller's block for the
 * queue form. After activeWithChatManager, the chat manager's callbacks decide when every stored
 * closure fires, through sendAllSemaphoreSignal. tableLock_ is held only to insert, count or
 * release the closures, and is let go before any wait begins.
 */
#include "sdk/ChatManager/NBMessageSendBuffer.h"

#include <atomic>

#include "platform/dispatch/Semaphore.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Model/NBMessage.h"

std::shared_ptr<NBMessageSendBuffer> NBMessageSendBuffer::initWithNetworkMonitor(
    std::shared_ptr<NBNetworkMonitor> monitor) {
    return std::shared_ptr<NBMessageSendBuffer>(new NBMessageSendBuffer(std::move(monitor)));
}

void NBMessageSendBuffer::activeWithChatManager(NBChatManager& chatManager) {
    // shared_from_this works here because the constructor is private and only
    // initWithNetworkMonitor builds the buffer, always inside a shared_ptr.
    chatManager.addDelegate(shared_from_this(), nullptr);
}

void NBMessageSendBuffer::addMessageToBuffer(const std::shared_ptr<NBMessage>& message, double timeOut) {
    if (!message || !message->messageId() || message->messageId()->empty()) return;
    // The count starts at 0, so wait blocks until the stored closure signals. The closure holds
    // its own shared_ptr, so a release that comes after the time-out still finds a live semaphore.
    auto semaphore = std::make_shared<platform::dispatch::Semaphore>(0);
    {
        std::lock_guard lock(tableLock_);
        releases_[*message->messageId()] = [semaphore] { semaphore->signal(); };
    }
    // The lock is already released, so a release on another thread can take it. If the release ran
    // before this line, the signal is already counted and wait returns at once.
    semaphore->wait(timeOut);
}

void NBMessageSendBuffer::addMessageToBuffer(const std::shared_ptr<NBMessage>& message, double timeOut,
                                             const std::shared_ptr<platform::dispatch::Queue>& queue,
                                             std::function<void()> then) {
    if (!message || !message->messageId() || message->messageId()->empty()) return queue->async(std::move(then));
    // The release and the time-out race: the first one calls the block.
    auto pending = std::make_shared<std::atomic<bool>>(true);
    auto once = [pending, queue, then = std::move(then)] {
        // exchange settles the race between the release and the timer. Whichever first turns true
        // into false dispatches `then`, and the other finds false and does nothing.
        if (pending->exchange(false)) queue->async(then);
    };
    {
        std::lock_guard lock(tableLock_);
        releases_[*message->messageId()] = once;
    }
    // The timer still fires after an early release; the flag then makes it a no-op.
    platform::dispatch::after(timeOut, queue, once);
}

void NBMessageSendBuffer::sendAllSemaphoreSignal() {
    std::lock_guard lock(tableLock_);
    // Each release runs while the lock is held. A release only signals a semaphore or queues a
    // block, so none of them touches the table again here.
    for (auto& [id, release] : releases_) release();
    releases_.clear();
}

size_t NBMessageSendBuffer::waitingCount() const {
    std::lock_guard lock(tableLock_);
    return releases_.size();
}

void NBMessageSendBuffer::didConnectionStateChanged(uint64_t state) {
    // Only the state value 1 releases the waits; any other value leaves them recorded.
    if (state == 1) sendAllSemaphoreSignal();
}

void NBMessageSendBuffer::didAutoReconnectFinishedWithError(const std::optional<NBError>& error) {
    if (!error) sendAllSemaphoreSignal();
}

void NBMessageSendBuffer::didLoginWithInfo(const std::optional<platform::Value>&, const std::optional<NBError>& error) {
    if (!error) sendAllSemaphoreSignal();
}
