/*
 * Builds the context shared by the chat services and handles delegate registration. The store is
 * held by reference, so it must outlive the context. Each context starts with its own wait
 * tracker.
 */
#include "sdk/ChatManager/NBChatContext.h"

#include "sdk/Core/NBSemaphoreTracker.h"

NBChatContext::NBChatContext(std::shared_ptr<XMPPManager> session, DXDBManager& store,
                             std::shared_ptr<IUsernameConverter> usernameConverter, std::shared_ptr<Queue> chatQueue,
                             NBIgnoredGroupIdsSource ignoredGroupIds)
    : session_(std::move(session)),
      store_(store),
      chatQueue_(std::move(chatQueue)),
      usernameConverter_(std::move(usernameConverter)),
      semaphoreTracker_(std::make_shared<NBSemaphoreTracker>()),
      ignoredGroupIds_(std::move(ignoredGroupIds)) {}

void NBChatContext::addDelegate(const std::shared_ptr<IChatManagerDelegate>& delegate, std::shared_ptr<Queue> queue) {
    std::lock_guard lock(delegatesLock_);
    // A null queue means delivery on the main queue.
    delegates_->add(delegate, queue ? std::move(queue) : Queue::main());
}

void NBChatContext::removeDelegate(const IChatManagerDelegate* delegate) {
    // A null delegate is ignored.
    if (!delegate) return;
    std::lock_guard lock(delegatesLock_);
    delegates_->remove(delegate);
}
