#pragma once
// A conversation: the exchange with one chatter (a user name, or a group id in a group chat),
// always lower-cased. It keeps its in-memory state (unread count, latest message), the message
// store (message rows and its own conversation row) and the message pool in step.
//
// NBConversation is the application's thin front; NBConversationInternal does the work and is
// also called directly by the chat manager's send, receive and receipt code.
//
// Threads: callers come from the chat manager's queues, sending threads and the main thread. Each
// conversation serialises its operations with a lock of its own, held across the store and pool
// work of one operation, so that its unread count and latest message stay in step with the rows
// it writes. The unread report is made after the lock is released.
//
// Every store operation runs only while an account is logged in and passes that account.
//
// A conversation reports its unread changes to the delegate it is made with (held weakly): the
// chat manager's conversation table hands itself to every conversation it makes or loads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "sdk/Model/NBMessage.h"

struct NBConversationRow;

// Told when a conversation's unread count changes while its unread event is on.
class ConversationDelegate {
public:
    virtual ~ConversationDelegate() = default;
    virtual void didUnreadMessagesChanged() {}
};

class NBConversationInternal : public std::enable_shared_from_this<NBConversationInternal> {
public:
    using Messages = std::vector<std::shared_ptr<NBMessage>>;
    using Ids = std::vector<std::string>;
    // The chatter lower-cased, the unread event on, no unread messages, no latest message, no
    // ext, reporting to `delegate` (none: to nobody). Nothing is written to the store.
    static std::shared_ptr<NBConversationInternal> initWithChatter(
        const std::string& chatter, bool isGroup, const std::shared_ptr<ConversationDelegate>& delegate = nullptr);

    NBConversationInternal(const NBConversationInternal&) = delete;
    NBConversationInternal& operator=(const NBConversationInternal&) = delete;

    // ---- Settings kept in the conversation row: memory first, then the row (result ignored)

    // Nothing when unchanged.
    void setIsGroup(bool isGroup);
    void updateUnreadMessagesCountEventToEnable(bool enable);
    void updateConversationExt(std::optional<platform::Value> ext);

    // ---- Messages

    // Stores the message (its conversation chatter must be this chatter). With append2Chat it is
    // also pooled, may become the latest message (a later timestamp wins; on a tie the current
    // one stays) and, when unread, raises the unread count (reported only with sendEvent).
    bool insertMessage(const std::shared_ptr<NBMessage>& message, bool append2Chat, bool sendEvent = true);
    // A received message handed to the store: the conversation is storing messages until
    // didStoreMessage reports the write's end.
    void willStoreMessage();
    // The end of a willStoreMessage; when `stored`, the memory part of insertMessage with
    // append2Chat follows, but for the pooling, which the caller did before handing it to the store.
    void didStoreMessage(const std::shared_ptr<NBMessage>& message, bool stored, bool sendEvent);
    // A message handed to the store is not yet in memory: a conversation with no latest message
    // may be receiving its first one.
    bool isStoringMessages() const;
    // One transaction; with append2Chat each is pooled and weighed for the latest message, and
    // the unread ones raise the count together with one report.
    bool insertMessages(const Messages& messages, bool append2Chat);

    // YES marks read, NO marks unread. Marking read with nothing unread does nothing (NO);
    // marking unread counts every stored message of the chatter.
    bool markAllMessagesAsRead(bool isRead);
    // NO for an unknown message, one of another chatter or one already in that state.
    bool markMessageWithId(const std::string& messageId, bool isRead);
    // Sets the pooled message's flag and writes it; the chatter is not checked.
    bool updateMessageWithIdReadAcked(const std::string& messageId, bool isReadAcked);
    bool updateMessageWithIdDeliveredAcked(const std::string& messageId, bool isDeliveredAcked);
    // Applies an update of a stored message to the memory state: the message may become the
    // latest one, and the unread count follows the change of its stored read state (`wasCounted`:
    // the row was an unread row of this conversation before the update). Answers whether the
    // count changed.
    bool applyUpdatedMessage(const std::shared_ptr<NBMessage>& message, bool wasCounted);

    // Forgets the latest message and the unread count after the chatter's rows were deleted
    // elsewhere; answers the count it had. Memory only.
    int64_t forgetMessages();

    // Deletes the message's files, unpools it and deletes its row; removing the latest message
    // makes the newest remaining one the latest.
    bool removeMessage(const std::shared_ptr<NBMessage>& message);
    bool removeMessageWithId(const std::string& messageId);
    // How many removals answered YES.
    uint64_t removeMessageWithIds(const Ids& messageIds);
    // 1 when the store deleted the rows, else 0; the unread count becomes 0 either way.
    uint64_t removeAllMessages();

    // ---- Loading (every message taken from the store is pooled unless stated otherwise)

    // Recounts the unread rows of the chatter.
    uint64_t loadUnreadMessagesCount();
    std::shared_ptr<NBMessage> loadMessageWithId(const std::string& messageId);
    // Unknown ids are skipped.
    Messages loadMessagesWithIds(const Ids& messageIds);
    // The store's objects, each with the delivery state of a pooled message of the same id.
    std::optional<Messages> loadAllMessagesFromDB();
    // At most `limit` messages strictly older than `before` (milliseconds), oldest first, with
    // pooled delivery states; the newest of them becomes the latest message when it is not older.
    std::optional<Messages> loadMessagesBefore(int64_t before, uint64_t limit);
    // The newest stored message from the chatter; not kept.
    std::shared_ptr<NBMessage> latestMessageFromOthers();

    // ---- Plain accessors (memory only)

    std::shared_ptr<ConversationDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<ConversationDelegate>& delegate);
    std::string chatter() const;
    // Stores the lower-case form.
    void setChatter(const std::string& chatter);
    bool isGroup() const;
    bool enableUnreadMessagesCountEvent() const;
    void setEnableUnreadMessagesCountEvent(bool enable);
    // Never negative: a negative count is reset to 0 by the read.
    int64_t unreadMessagesCount();
    void setUnreadMessagesCount(int64_t count);
    std::shared_ptr<NBMessage> latestMessage() const;
    void setLatestMessage(const std::shared_ptr<NBMessage>& message);
    std::optional<platform::Value> ext() const;
    void setExt(std::optional<platform::Value> ext);

private:
    NBConversationInternal(const std::string& chatter, bool isGroup);

    using Lock = std::unique_lock<std::mutex>;

    // The logged-in account, or "" when nobody is logged in.
    static std::string loginAccount();
    // The delegate to report to when `changed` and the unread event is on (lock held); the
    // report itself is made once the lock is released.
    std::shared_ptr<ConversationDelegate> reportTargetLocked(bool changed) const;
    static void report(const std::shared_ptr<ConversationDelegate>& target);
    // Lock held by the callers.
    void considerLatestLocked(const std::shared_ptr<NBMessage>& message);
    // Pools the stored message, weighs it for the latest one and counts it when unread; the
    // report target when the count changed.
    std::shared_ptr<ConversationDelegate> appendLocked(const std::shared_ptr<NBMessage>& message, bool sendEvent);
    bool removeMessageLocked(const std::shared_ptr<NBMessage>& message, std::shared_ptr<ConversationDelegate>& target);
    std::shared_ptr<NBMessage> pooledOrStoredLocked(const std::string& messageId, bool poolStored);
    // Enters loaded messages into the pool; each becomes the pooled object where one was there.
    static void poolMessages(Messages& messages);
    static void removeMessageFiles(const NBMessage& message);

    mutable std::mutex mutex_;
    std::weak_ptr<ConversationDelegate> delegate_;
    std::shared_ptr<NBMessage> latestMessage_;
    bool isGroup_ = false;
    bool enableUnreadMessagesCountEvent_ = true;
    std::string chatter_;
    int64_t unreadMessagesCount_ = 0;
    int64_t messagesBeingStored_ = 0;
    std::optional<platform::Value> ext_;
};

// What a conversation front offers.
class INBConversation {
public:
    virtual ~INBConversation() = default;
    virtual std::shared_ptr<NBConversationInternal> internal() const = 0;
    virtual void setInternal(std::shared_ptr<NBConversationInternal> internal) = 0;
};

class NBConversation : public INBConversation {
    friend struct NBSharedAllocator<NBConversation>;

public:
    using Messages = NBConversationInternal::Messages;
    using Ids = NBConversationInternal::Ids;

    // A new conversation (see NBConversationInternal::initWithChatter).
    static std::shared_ptr<NBConversation> initWithChatter(
        const std::string& chatter, bool isGroup, const std::shared_ptr<ConversationDelegate>& delegate = nullptr);
    // A conversation read from the store: the row's chatter, group flag, unread event and ext
    // (set in memory, nothing written back), latest message and unread count; it reports to
    // `delegate` (none: to nobody).
    static std::shared_ptr<NBConversation> fromRow(const NBConversationRow& row,
                                                   const std::shared_ptr<ConversationDelegate>& delegate);
    // The row the store writes for it.
    NBConversationRow row() const;

    std::shared_ptr<NBConversationInternal> internal() const override;
    void setInternal(std::shared_ptr<NBConversationInternal> internal) override;

    std::string chatter() const { return internal()->chatter(); }
    bool isGroup() const { return internal()->isGroup(); }
    std::optional<platform::Value> ext() const { return internal()->ext(); }
    // Writes the row.
    void setExt(std::optional<platform::Value> ext) { internal()->updateConversationExt(std::move(ext)); }
    bool enableUnreadMessagesCountEvent() const { return internal()->enableUnreadMessagesCountEvent(); }
    // Writes the row when the value changes.
    void setEnableUnreadMessagesCountEvent(bool enable);
    // No behaviour of its own; kept for the application.
    bool enableReceiveMessage() const { return enableReceiveMessage_; }
    void setEnableReceiveMessage(bool enable) { enableReceiveMessage_ = enable; }
    // Nothing fills it: always empty.
    Messages messages() const { return {}; }
    bool isMessageLoading() const { return isMessageLoading_; }

    // Up to `count` messages older than `before` (milliseconds), oldest first.
    std::optional<Messages> loadNumbersOfMessages(uint64_t count, int64_t before) {
        return internal()->loadMessagesBefore(before, count);
    }
    // None while another load of this conversation is running.
    std::optional<Messages> loadAllMessages();
    std::shared_ptr<NBMessage> loadMessageWithId(const std::string& messageId) {
        return internal()->loadMessageWithId(messageId);
    }
    Messages loadMessagesWithIds(const Ids& messageIds) { return internal()->loadMessagesWithIds(messageIds); }
    std::shared_ptr<NBMessage> loadMessage(const std::string& messageId) { return loadMessageWithId(messageId); }
    Messages loadMessages(const Ids& messageIds) { return loadMessagesWithIds(messageIds); }

    bool removeMessageWithId(const std::string& messageId) { return internal()->removeMessageWithId(messageId); }
    uint64_t removeMessagesWithIds(const Ids& messageIds) { return internal()->removeMessageWithIds(messageIds); }
    uint64_t removeMessages(const Ids& messageIds) { return removeMessagesWithIds(messageIds); }
    bool removeMessage(const std::shared_ptr<NBMessage>& message) { return internal()->removeMessage(message); }
    bool removeAllMessages() { return internal()->removeAllMessages() != 0; }

    std::shared_ptr<NBMessage> latestMessage() const { return internal()->latestMessage(); }
    bool isStoringMessages() const { return internal()->isStoringMessages(); }
    std::shared_ptr<NBMessage> latestMessageFromOthers() { return internal()->latestMessageFromOthers(); }
    uint64_t unreadMessagesCount() const { return static_cast<uint64_t>(internal()->unreadMessagesCount()); }

    bool markAllMessagesAsRead(bool isRead) { return internal()->markAllMessagesAsRead(isRead); }
    uint64_t markMessagesAsRead(bool isRead) { return markAllMessagesAsRead(isRead) ? 1 : 0; }
    bool markMessageWithId(const std::string& messageId, bool isRead) {
        return internal()->markMessageWithId(messageId, isRead);
    }
    bool markMessage(const std::shared_ptr<NBMessage>& message, bool isRead);

    // Conversations are equal when their chatters are.
    bool isEqual(const NBConversation& other) const { return chatter() == other.chatter(); }

private:
    NBConversation() = default;

    mutable std::mutex internalMutex_;
    std::shared_ptr<NBConversationInternal> internal_;
    std::atomic<bool> isMessageLoading_{false};
    std::atomic<bool> enableReceiveMessage_{false};
};
