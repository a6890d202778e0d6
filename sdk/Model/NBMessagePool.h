#pragma once
// The process-wide table of live messages by id, so that everything that finds a message (a
// receipt, a page loaded from the store, a state change of the chat manager) works on the one
// object the application already holds.
//
// The messages live in the process-wide memory cache, entered without a cost: nothing is ever
// evicted, a message leaves only through removeMessageWithMessageId, removeAllMessagesForChatter
// or clearPool. The cache's queue serialises every access; every operation but
// enumerateObjectsWithBlock waits for its work, and the pool takes no lock of its own.
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/foundation/MemoryCache.h"
#include "sdk/Model/NBMessage.h"

class NBMessagePool {
public:
    using Messages = std::vector<std::shared_ptr<NBMessage>>;
    using Cache = platform::MemoryCache<NBMessage>;

    // Made once, even under concurrent first use.
    static NBMessagePool& sharedInstance();

    // With shouldSearch, a message whose id is already pooled leaves the pooled object in place
    // (one step on the cache's queue); without it the message replaces the entry. A null message
    // or one without an id is not entered.
    static void addMessageToPool(const std::shared_ptr<NBMessage>& message, bool shouldSearch = true);
    static std::shared_ptr<NBMessage> messageWithMessageId(const std::string& messageId);
    static void removeMessageWithMessageId(const std::string& messageId);
    // Takes the message out when the pool holds this very object under its id (one pooled for a
    // store that then refused it); another object of that id stays.
    static void removePooledMessage(const std::shared_ptr<NBMessage>& message);
    // A sent message that adopts the server's id stays pooled under its client's id until the
    // store's row has the new one; then the old id is retired. A read of the store and the pooling
    // of what it read run under holdStoredIds, so that a row read under the old id always finds
    // the live object. retireMessageId waits for those reads: never call it on the store's queue.
    static std::shared_lock<std::shared_mutex> holdStoredIds();
    static void retireMessageId(const std::string& messageId);
    // Every pooled message, least recently used first.
    static Messages allCachedMessages();
    // Calls `block` for every pooled message and then `completion`, later, on the cache's queue;
    // returns at once.
    static void enumerateObjectsWithBlock(std::function<void(NBMessagePool&, const std::shared_ptr<NBMessage>&)> block,
                                          std::function<void(NBMessagePool&)> completion);
    static void clearPool();
    // The messages whose conversation chatter equals the text (case-sensitive).
    static void removeAllMessagesForChatter(const std::string& chatter);
    // Sets isRead on those messages; the store is not touched.
    static void markAllMessagesForChatter(const std::string& chatter, bool asRead);

    const std::shared_ptr<Cache>& messageCache() const { return messageCache_; }

private:
    NBMessagePool();

    std::shared_ptr<Cache> messageCache_;
    std::shared_mutex storedIdsMutex_;
};
