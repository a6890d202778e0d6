#include "sdk/ChatManager/NBMessageSendBuffer.h"

#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Model/NBMessage.h"

std::shared_ptr<NBMessageSendBuffer> NBMessageSendBuffer::initWithNetworkMonitor(
    std::shared_ptr<NBNetworkMonitor> monitor) {
    return std::shared_ptr<NBMessageSendBuffer>(new NBMessageSendBuffer(std::move(monitor)));
}

void NBMessageSendBuffer::activeWithChatManager(NBChatManager& chatManager) {
    chatManager.addDelegate(shared_from_this(), nullptr);
}

void NBMessageSendBuffer::addMessageToBuffer(const std::shared_ptr<NBMessage>& message, double timeOut) {
    if (!message || !message->messageId() || message->messageId()->empty()) return;
    auto semaphore = std::make_shared<platform::dispatch::Semaphore>(0);
    {
        std::lock_guard lock(tableLock_);
        semaphoreDictionary_[*message->messageId()] = semaphore;
    }
    semaphore->wait(timeOut);
}

void NBMessageSendBuffer::sendAllSemaphoreSignal() {
    std::lock_guard lock(tableLock_);
    for (auto& [id, semaphore] : semaphoreDictionary_) semaphore->signal();
    semaphoreDictionary_.clear();
}

size_t NBMessageSendBuffer::waitingCount() const {
    std::lock_guard lock(tableLock_);
    return semaphoreDictionary_.size();
}

void NBMessageSendBuffer::didConnectionStateChanged(uint64_t state) {
    if (state == 1) sendAllSemaphoreSignal();
}

void NBMessageSendBuffer::didAutoReconnectFinishedWithError(const std::optional<NBError>& error) {
    if (!error) sendAllSemaphoreSignal();
}

void NBMessageSendBuffer::didLoginWithInfo(const std::optional<platform::Value>&, const std::optional<NBError>& error) {
    if (!error) sendAllSemaphoreSignal();
}
