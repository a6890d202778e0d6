/*
 * Keeps live messages in the shared memory cache under their message ids, and every static method
 * works on the single instance made by sharedInstance. Additions with shouldSearch keep the object
 * already entered under an id. Lookups and removals refuse an empty id, and the chatter-wide
 * operations walk every entry. storedIdsMutex_ ties store reads to id retirement: readers hold it
 * shared through holdStoredIds, and retireMessageId takes it exclusively.
 */
#include "sdk/Model/NBMessagePool.h"

namespace {

constexpr uint64_t kCostLimit = 300;

}  // namespace

NBMessagePool::NBMessagePool() : messageCache_(Cache::sharedCache()) {
    // Messages go in without a cost, so the limit never evicts one; nothing else empties the
    // pool behind the chat manager's back.
    messageCache_->setTotalCostLimit(kCostLimit);
    messageCache_->setShouldRemoveAllObjectsOnMemoryWarning(false);
    messageCache_->setShouldRemoveAllObjectsWhenEnteringBackground(false);
}

NBMessagePool& NBMessagePool::sharedInstance() {
    static auto* pool = new NBMessagePool;  // lives for the process: the session's queues may read it at exit
    return *pool;
}

void NBMessagePool::addMessageToPool(const std::shared_ptr<NBMessage>& message, bool shouldSearch) {
    // An empty id is turned away like a missing one, matching the lookups, which treat an empty id
    // as never pooled.
    if (!message || !message->messageId() || message->messageId()->empty()) return;
    auto& cache = *sharedInstance().messageCache_;
    if (shouldSearch)
        cache.setObjectIfAbsent(message, *message->messageId());
    else
        cache.setObject(message, *message->messageId());
}

std::shared_ptr<NBMessage> NBMessagePool::messageWithMessageId(const std::string& messageId) {
    if (messageId.empty()) return nullptr;
    return sharedInstance().messageCache_->objectForKey(messageId);
}

void NBMessagePool::removeMessageWithMessageId(const std::string& messageId) {
    if (messageId.empty()) return;
    sharedInstance().messageCache_->removeObjectForKey(messageId);
}

void NBMessagePool::removePooledMessage(const std::shared_ptr<NBMessage>& message) {
    // Compares pointers, not contents, so an equal copy held under the same id is left in place.
    const std::string id = message ? message->messageId().value_or("") : "";
    if (!id.empty() && messageWithMessageId(id) == message) removeMessageWithMessageId(id);
}

// The shared lock is returned by value, so the hold lasts until the caller drops it. Any number of
// readers can hold it together.
std::shared_lock<std::shared_mutex> NBMessagePool::holdStoredIds() {
    return std::shared_lock(sharedInstance().storedIdsMutex_);
}

void NBMessagePool::retireMessageId(const std::string& messageId) {
    // The exclusive lock waits until no shared holder remains, so no store read and its pooling
    // runs half before and half after the removal.
    std::unique_lock lock(sharedInstance().storedIdsMutex_);
    removeMessageWithMessageId(messageId);
}

NBMessagePool::Messages NBMessagePool::allCachedMessages() {
    Messages messages;
    sharedInstance().messageCache_->enumerateObjects(
        [&](const std::string&, const std::shared_ptr<NBMessage>& message) { messages.push_back(message); });
    return messages;
}

void NBMessagePool::enumerateObjectsWithBlock(
    std::function<void(NBMessagePool&, const std::shared_ptr<NBMessage>&)> block,
    std::function<void(NBMessagePool&)> completion) {
    auto& pool = sharedInstance();
    // Capturing the pool by reference holds because the instance is never destroyed. block and
    // completion are moved into the tasks so they outlive this call.
    pool.messageCache_->enumerateObjectsAsync(
        [&pool, block = std::move(block)](const std::string&, const std::shared_ptr<NBMessage>& message) {
            if (block) block(pool, message);
        },
        [&pool, completion = std::move(completion)] {
            if (completion) completion(pool);
        });
}

void NBMessagePool::clearPool() { sharedInstance().messageCache_->removeAllObjects(); }

void NBMessagePool::removeAllMessagesForChatter(const std::string& chatter) {
    sharedInstance().messageCache_->removeObjectsPassingTest(
        [&](const std::string&, const std::shared_ptr<NBMessage>& message) {
            // Dereferences without a null check; entries added through addMessageToPool are never
            // null.
            return message->conversationChatter() == chatter;
        });
}

void NBMessagePool::markAllMessagesForChatter(const std::string& chatter, bool asRead) {
    sharedInstance().messageCache_->enumerateObjects(
        [&](const std::string&, const std::shared_ptr<NBMessage>& message) {
            if (message->conversationChatter() == chatter) message->setIsRead(asRead);
        });
}
