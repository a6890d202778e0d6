#include "sdk/Model/NBConversation.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/foundation/TextCase.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Model/NBMessagePool.h"
#include "sdk/Utility/database/DXDBManager.h"
#include "sdk/Utility/database/NBConversationRow.h"

namespace {

std::string idOf(const NBMessage& message) { return message.messageId().value_or(""); }

bool sameId(const std::shared_ptr<NBMessage>& a, const std::shared_ptr<NBMessage>& b) {
    return a && b && a->messageId() && a->messageId() == b->messageId();
}

// Pools the message and answers the pooled object (the one already there, if any).
std::shared_ptr<NBMessage> pooled(const std::shared_ptr<NBMessage>& message) {
    if (!message) return nullptr;
    NBMessagePool::addMessageToPool(message);
    auto live = NBMessagePool::messageWithMessageId(idOf(*message));
    return live ? live : message;
}

// True only when the file was there and is gone now.
bool removeFile(const std::optional<std::string>& path) {
    if (!path || path->empty()) return false;
    std::error_code ec;
    return std::filesystem::remove(*path, ec) && !ec;
}

}  // namespace

// ---- NBConversationInternal

NBConversationInternal::NBConversationInternal(const std::string& chatter, bool isGroup)
    : isGroup_(isGroup), chatter_(platform::lowercaseString(chatter)) {}

std::shared_ptr<NBConversationInternal> NBConversationInternal::initWithChatter(
    const std::string& chatter, bool isGroup, const std::shared_ptr<ConversationDelegate>& delegate) {
    std::shared_ptr<NBConversationInternal> conversation(new NBConversationInternal(chatter, isGroup));
    conversation->delegate_ = delegate;
    return conversation;
}

std::string NBConversationInternal::loginAccount() {
    return NBConfigManager::shareManager()->loginAccount().value_or("");
}

std::shared_ptr<ConversationDelegate> NBConversationInternal::reportTargetLocked(bool changed) const {
    return changed && enableUnreadMessagesCountEvent_ ? delegate_.lock() : nullptr;
}

void NBConversationInternal::report(const std::shared_ptr<ConversationDelegate>& target) {
    if (target) target->didUnreadMessagesChanged();
}

void NBConversationInternal::considerLatestLocked(const std::shared_ptr<NBMessage>& message) {
    if (!latestMessage_ || latestMessage_->timestamp() < message->timestamp()) latestMessage_ = message;
}

// ---- Settings

void NBConversationInternal::setIsGroup(bool isGroup) {
    std::string chatter;
    {
        Lock lock(mutex_);
        if (isGroup_ == isGroup) return;
        isGroup_ = isGroup;
        chatter = chatter_;
    }
    auto account = loginAccount();
    if (!account.empty()) DXDBManager::sharedInstance().updateConversationForChatterToGroup(chatter, isGroup, account);
}

void NBConversationInternal::updateUnreadMessagesCountEventToEnable(bool enable) {
    std::string chatter;
    {
        Lock lock(mutex_);
        if (enableUnreadMessagesCountEvent_ == enable) return;
        enableUnreadMessagesCountEvent_ = enable;
        chatter = chatter_;
    }
    auto account = loginAccount();
    if (!account.empty())
        DXDBManager::sharedInstance().updateConversationForChatterToUnreadCountEvent(chatter, enable, account);
}

void NBConversationInternal::updateConversationExt(std::optional<platform::Value> ext) {
    std::string chatter;
    {
        Lock lock(mutex_);
        ext_ = ext;
        chatter = chatter_;
    }
    auto account = loginAccount();
    if (!account.empty()) DXDBManager::sharedInstance().updateConversationForChatterToExt(chatter, ext, account);
}

// ---- Inserting

bool NBConversationInternal::insertMessage(const std::shared_ptr<NBMessage>& message, bool append2Chat,
                                           bool sendEvent) {
    auto account = loginAccount();
    if (account.empty() || !message) return false;
    std::shared_ptr<ConversationDelegate> target;
    {
        Lock lock(mutex_);
        if (message->conversationChatter() != chatter_) return false;
        // Pooled before its row can be read: a page read meanwhile then finds this very object,
        // which the send goes on updating (its id, its state), rather than making a copy of the row.
        if (append2Chat) NBMessagePool::addMessageToPool(message);
        if (!DXDBManager::sharedInstance().insertMessage(message, chatter_, account)) {
            if (append2Chat) NBMessagePool::removePooledMessage(message);
            return false;
        }
        if (!append2Chat) return true;
        target = appendLocked(message, sendEvent);
    }
    report(target);
    return true;
}

void NBConversationInternal::willStoreMessage() {
    Lock lock(mutex_);
    ++messagesBeingStored_;
}

void NBConversationInternal::didStoreMessage(const std::shared_ptr<NBMessage>& message, bool stored, bool sendEvent) {
    std::shared_ptr<ConversationDelegate> target;
    {
        Lock lock(mutex_);
        if (messagesBeingStored_ > 0) --messagesBeingStored_;
        if (stored && message) target = appendLocked(message, sendEvent);
    }
    report(target);
}

bool NBConversationInternal::isStoringMessages() const {
    Lock lock(mutex_);
    return messagesBeingStored_ > 0;
}

std::shared_ptr<ConversationDelegate> NBConversationInternal::appendLocked(const std::shared_ptr<NBMessage>& message,
                                                                           bool sendEvent) {
    // The message is pooled already: every path pools it before its row is written.
    considerLatestLocked(message);
    if (message->isRead()) return nullptr;
    ++unreadMessagesCount_;
    return reportTargetLocked(sendEvent);
}

bool NBConversationInternal::insertMessages(const Messages& messages, bool append2Chat) {
    auto account = loginAccount();
    if (messages.empty() || account.empty()) return false;
    std::shared_ptr<ConversationDelegate> target;
    {
        Lock lock(mutex_);
        // Pooled before their rows can be read, as insertMessage does.
        if (append2Chat)
            for (const auto& message : messages) NBMessagePool::addMessageToPool(message);
        if (!DXDBManager::sharedInstance().insertMessages(messages, chatter_, account)) {
            if (append2Chat)
                for (const auto& message : messages) NBMessagePool::removePooledMessage(message);
            return false;
        }
        if (append2Chat) {
            int64_t unread = 0;
            for (const auto& message : messages) {
                if (!message) continue;
                considerLatestLocked(message);
                if (!message->isRead()) ++unread;
            }
            unreadMessagesCount_ += unread;
            target = reportTargetLocked(unread > 0);
        }
    }
    report(target);
    return true;
}

// ---- Marking

bool NBConversationInternal::markAllMessagesAsRead(bool isRead) {
    std::shared_ptr<ConversationDelegate> target;
    bool stored = false;
    {
        Lock lock(mutex_);
        if (isRead && unreadMessagesCount_ < 1) return false;
        auto account = loginAccount();
        if (account.empty()) return false;
        auto& store = DXDBManager::sharedInstance();
        unreadMessagesCount_ = isRead ? 0 : static_cast<int64_t>(store.allMessagesCountForChatter(chatter_));
        stored = store.updateAllMessagesForChatter(chatter_, isRead, account);
        target = reportTargetLocked(stored);
        NBMessagePool::markAllMessagesForChatter(chatter_, isRead);
    }
    report(target);
    return stored;
}

bool NBConversationInternal::markMessageWithId(const std::string& messageId, bool isRead) {
    auto account = loginAccount();
    if (account.empty() || messageId.empty()) return false;
    std::shared_ptr<ConversationDelegate> target;
    {
        Lock lock(mutex_);
        auto message = pooledOrStoredLocked(messageId, true);
        if (!message || message->conversationChatter() != chatter_ || message->isRead() == isRead) return false;
        if (!DXDBManager::sharedInstance().updateMessageForIDToRead(messageId, isRead)) return false;
        unreadMessagesCount_ += isRead ? -1 : 1;
        message->setIsRead(isRead);
        target = reportTargetLocked(true);
    }
    report(target);
    return true;
}

bool NBConversationInternal::updateMessageWithIdReadAcked(const std::string& messageId, bool isReadAcked) {
    if (messageId.empty() || loginAccount().empty()) return false;
    Lock lock(mutex_);
    if (auto message = NBMessagePool::messageWithMessageId(messageId)) message->setIsReadAcked(isReadAcked);
    return DXDBManager::sharedInstance().updateMessageForIDToReadAcked(messageId, isReadAcked);
}

bool NBConversationInternal::updateMessageWithIdDeliveredAcked(const std::string& messageId, bool isDeliveredAcked) {
    if (messageId.empty() || loginAccount().empty()) return false;
    Lock lock(mutex_);
    if (auto message = NBMessagePool::messageWithMessageId(messageId)) message->setIsDeliveredAcked(isDeliveredAcked);
    return DXDBManager::sharedInstance().updateMessageForIDToDelivered(messageId, isDeliveredAcked);
}

bool NBConversationInternal::applyUpdatedMessage(const std::shared_ptr<NBMessage>& message, bool wasCounted) {
    if (!message) return false;
    Lock lock(mutex_);
    considerLatestLocked(message);
    int64_t change = (message->isRead() ? 0 : 1) - (wasCounted ? 1 : 0);
    unreadMessagesCount_ += change;
    return change != 0;
}

int64_t NBConversationInternal::forgetMessages() {
    Lock lock(mutex_);
    auto unread = unreadMessagesCount_;
    latestMessage_ = nullptr;
    unreadMessagesCount_ = 0;
    return unread;
}

// ---- Removing

std::shared_ptr<NBMessage> NBConversationInternal::pooledOrStoredLocked(const std::string& messageId, bool poolStored) {
    auto ids = NBMessagePool::holdStoredIds();
    if (auto message = NBMessagePool::messageWithMessageId(messageId)) return message;
    auto stored = DXDBManager::sharedInstance().fetchMessageForID(messageId);
    return poolStored ? pooled(stored) : stored;
}

void NBConversationInternal::removeMessageFiles(const NBMessage& message) {
    for (const auto& body : message.messageBodies()) {
        switch (body->messageBodyType()) {
            case NBMessageBodyTypeImage: {
                auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body);
                // The thumbnail goes only with its picture.
                if (image && removeFile(image->localPath())) removeFile(image->thumbnailLocalPath());
                break;
            }
            case NBMessageBodyTypeVideo:
            case NBMessageBodyTypeVoice:
            case NBMessageBodyTypeFile:
                if (auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body)) removeFile(file->localPath());
                break;
            default:
                break;
        }
    }
}

bool NBConversationInternal::removeMessageLocked(const std::shared_ptr<NBMessage>& message,
                                                 std::shared_ptr<ConversationDelegate>& target) {
    if (!message || message->conversationChatter() != chatter_) return false;
    removeMessageFiles(*message);
    auto messageId = idOf(*message);
    NBMessagePool::removeMessageWithMessageId(messageId);
    bool stored = false;
    bool latestChanged = false;
    auto account = loginAccount();
    if (!account.empty()) {
        auto& store = DXDBManager::sharedInstance();
        stored = store.deleteMessageForID(messageId);
        if (sameId(message, latestMessage_)) {
            latestMessage_ = store.fetchLatestMessageForChatter(chatter_, account);
            latestChanged = true;
        }
    }
    if (!message->isRead()) --unreadMessagesCount_;
    target = reportTargetLocked(!message->isRead() || latestChanged);
    return stored;
}

bool NBConversationInternal::removeMessage(const std::shared_ptr<NBMessage>& message) {
    std::shared_ptr<ConversationDelegate> target;
    bool removed;
    {
        Lock lock(mutex_);
        removed = removeMessageLocked(message, target);
    }
    report(target);
    return removed;
}

bool NBConversationInternal::removeMessageWithId(const std::string& messageId) {
    if (messageId.empty()) return false;
    std::shared_ptr<ConversationDelegate> target;
    bool removed;
    {
        Lock lock(mutex_);
        removed = removeMessageLocked(pooledOrStoredLocked(messageId, false), target);
    }
    report(target);
    return removed;
}

uint64_t NBConversationInternal::removeMessageWithIds(const Ids& messageIds) {
    uint64_t removed = 0;
    for (const auto& messageId : messageIds) removed += removeMessageWithId(messageId) ? 1 : 0;
    return removed;
}

uint64_t NBConversationInternal::removeAllMessages() {
    std::shared_ptr<ConversationDelegate> target;
    bool stored = false;
    {
        Lock lock(mutex_);
        auto account = loginAccount();
        if (!account.empty()) {
            NBMessagePool::removeAllMessagesForChatter(chatter_);
            stored = DXDBManager::sharedInstance().deleteAllMessagesForChatter(chatter_, account);
            latestMessage_ = nullptr;
        }
        unreadMessagesCount_ = 0;
        target = reportTargetLocked(true);
    }
    report(target);
    return stored ? 1 : 0;
}

// ---- Loading

uint64_t NBConversationInternal::loadUnreadMessagesCount() {
    auto account = loginAccount();
    Lock lock(mutex_);
    if (!account.empty())
        unreadMessagesCount_ =
            static_cast<int64_t>(DXDBManager::sharedInstance().unreadMessagesCountForChatter(chatter_));
    if (unreadMessagesCount_ < 0) unreadMessagesCount_ = 0;
    return static_cast<uint64_t>(unreadMessagesCount_);
}

std::shared_ptr<NBMessage> NBConversationInternal::loadMessageWithId(const std::string& messageId) {
    if (messageId.empty() || loginAccount().empty()) return nullptr;
    auto ids = NBMessagePool::holdStoredIds();
    if (auto message = NBMessagePool::messageWithMessageId(messageId)) return message;
    return pooled(DXDBManager::sharedInstance().fetchMessageForID(messageId));
}

NBConversationInternal::Messages NBConversationInternal::loadMessagesWithIds(const Ids& messageIds) {
    Messages messages;
    if (messageIds.empty() || loginAccount().empty()) return messages;
    for (const auto& messageId : messageIds) {
        if (auto message = loadMessageWithId(messageId)) messages.push_back(message);
    }
    return messages;
}

void NBConversationInternal::poolMessages(Messages& messages) {
    for (auto& message : messages) message = pooled(message);
}

std::optional<NBConversationInternal::Messages> NBConversationInternal::loadAllMessagesFromDB() {
    auto account = loginAccount();
    if (account.empty()) return std::nullopt;
    auto ids = NBMessagePool::holdStoredIds();
    auto messages = DXDBManager::sharedInstance().fetchAllMessagesForChatter(chatter(), account);
    if (messages) poolMessages(*messages);
    return messages;
}

std::optional<NBConversationInternal::Messages> NBConversationInternal::loadMessagesBefore(int64_t before,
                                                                                           uint64_t limit) {
    auto account = loginAccount();
    if (account.empty()) return std::nullopt;
    auto count = static_cast<int64_t>(std::min<uint64_t>(limit, std::numeric_limits<int64_t>::max()));
    auto ids = NBMessagePool::holdStoredIds();
    auto messages = DXDBManager::sharedInstance().fetchMessagesForChatter(chatter(), before, count, account);
    if (!messages) return messages;
    poolMessages(*messages);
    ids.unlock();
    if (!messages->empty()) {
        // A page may reach past what the conversation knew: its newest message wins ties.
        const auto& newest = messages->back();
        Lock lock(mutex_);
        if (newest->timestamp() >= (latestMessage_ ? latestMessage_->timestamp() : 0)) latestMessage_ = newest;
    }
    return messages;
}

std::shared_ptr<NBMessage> NBConversationInternal::latestMessageFromOthers() {
    auto account = loginAccount();
    if (account.empty()) return nullptr;
    auto ids = NBMessagePool::holdStoredIds();
    return pooled(DXDBManager::sharedInstance().fetchLatestReceiveMessageForChatter(chatter(), account));
}

// ---- Plain accessors

std::shared_ptr<ConversationDelegate> NBConversationInternal::delegate() const {
    Lock lock(mutex_);
    return delegate_.lock();
}

void NBConversationInternal::setDelegate(const std::shared_ptr<ConversationDelegate>& delegate) {
    Lock lock(mutex_);
    delegate_ = delegate;
}

std::string NBConversationInternal::chatter() const {
    Lock lock(mutex_);
    return chatter_;
}

void NBConversationInternal::setChatter(const std::string& chatter) {
    auto lowered = platform::lowercaseString(chatter);
    Lock lock(mutex_);
    chatter_ = std::move(lowered);
}

bool NBConversationInternal::isGroup() const {
    Lock lock(mutex_);
    return isGroup_;
}

bool NBConversationInternal::enableUnreadMessagesCountEvent() const {
    Lock lock(mutex_);
    return enableUnreadMessagesCountEvent_;
}

void NBConversationInternal::setEnableUnreadMessagesCountEvent(bool enable) {
    Lock lock(mutex_);
    enableUnreadMessagesCountEvent_ = enable;
}

int64_t NBConversationInternal::unreadMessagesCount() {
    Lock lock(mutex_);
    if (unreadMessagesCount_ < 0) unreadMessagesCount_ = 0;
    return unreadMessagesCount_;
}

void NBConversationInternal::setUnreadMessagesCount(int64_t count) {
    Lock lock(mutex_);
    unreadMessagesCount_ = count;
}

std::shared_ptr<NBMessage> NBConversationInternal::latestMessage() const {
    Lock lock(mutex_);
    return latestMessage_;
}

void NBConversationInternal::setLatestMessage(const std::shared_ptr<NBMessage>& message) {
    Lock lock(mutex_);
    latestMessage_ = message;
}

std::optional<platform::Value> NBConversationInternal::ext() const {
    Lock lock(mutex_);
    return ext_;
}

void NBConversationInternal::setExt(std::optional<platform::Value> ext) {
    Lock lock(mutex_);
    ext_ = std::move(ext);
}

// ---- NBConversation

std::shared_ptr<NBConversation> NBConversation::initWithChatter(const std::string& chatter, bool isGroup,
                                                                const std::shared_ptr<ConversationDelegate>& delegate) {
    auto conversation = nb_makeShared<NBConversation>();
    conversation->setInternal(NBConversationInternal::initWithChatter(chatter, isGroup, delegate));
    return conversation;
}

std::shared_ptr<NBConversation> NBConversation::fromRow(const NBConversationRow& row,
                                                        const std::shared_ptr<ConversationDelegate>& delegate) {
    auto internal = NBConversationInternal::initWithChatter(row.chatter, row.isGroup, delegate);
    internal->setEnableUnreadMessagesCountEvent(row.enableUnreadMessagesCountEvent);
    internal->setExt(row.ext);
    internal->setLatestMessage(row.latestMessage);
    internal->setUnreadMessagesCount(static_cast<int64_t>(row.unreadMessagesCount));
    auto conversation = nb_makeShared<NBConversation>();
    conversation->setInternal(std::move(internal));
    return conversation;
}

NBConversationRow NBConversation::row() const {
    auto conversation = internal();
    NBConversationRow row;
    row.chatter = conversation->chatter();
    row.isGroup = conversation->isGroup();
    row.enableUnreadMessagesCountEvent = conversation->enableUnreadMessagesCountEvent();
    row.ext = conversation->ext();
    return row;
}

std::shared_ptr<NBConversationInternal> NBConversation::internal() const {
    std::lock_guard lock(internalMutex_);
    return internal_;
}

void NBConversation::setInternal(std::shared_ptr<NBConversationInternal> internal) {
    if (!internal) return;
    std::lock_guard lock(internalMutex_);
    internal_ = std::move(internal);
}

void NBConversation::setEnableUnreadMessagesCountEvent(bool enable) {
    auto conversation = internal();
    if (conversation->enableUnreadMessagesCountEvent() != enable)
        conversation->updateUnreadMessagesCountEventToEnable(enable);
}

std::optional<NBConversation::Messages> NBConversation::loadAllMessages() {
    if (isMessageLoading_.exchange(true)) return std::nullopt;
    auto messages = internal()->loadAllMessagesFromDB();
    isMessageLoading_ = false;
    return messages;
}

bool NBConversation::markMessage(const std::shared_ptr<NBMessage>& message, bool isRead) {
    return message && markMessageWithId(idOf(*message), isRead);
}
