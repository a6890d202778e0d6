// The conversation table: finding, making, loading, inserting and removing conversations, the
// unread totals and search, and the messages saved through their conversations.
#include <map>

#include "platform/foundation/TextCase.h"
#include "sdk/ChatManager/NBConversationTable.h"
#include "sdk/ChatManager/NBOfflineMessageBuffer.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBMessagePool.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace {

DXDBManager::Account tableAccount() { return NBConfigManager::shareManager()->loginAccount(); }

}  // namespace

NBConversationTable::NBConversationTable(std::shared_ptr<NBChatContext> context)
    : NBChatService(context),
      offlineMessageBuffer_(NBOfflineMessageBuffer::initWithDelegate(context->delegatesList())) {}

std::shared_ptr<ConversationDelegate> NBConversationTable::unreadReportTarget() {
    return weak(static_cast<ConversationDelegate*>(this)).lock();
}

// ---- Events

void NBConversationTable::sendConversationListUpdate(Conversations conversations) {
    events().invoke([conversations = std::move(conversations)](IChatManagerDelegate& delegate) {
        delegate.didUpdateConversationList(conversations);
    });
}

void NBConversationTable::sendUnreadMessagesCountChanged() {
    events().invoke([](IChatManagerDelegate& delegate) { delegate.didUnreadMessagesCountChanged(); });
}

void NBConversationTable::didUnreadMessagesChanged() { sendUnreadMessagesCountChanged(); }

// ---- The table

NBConversationTable::Conversations NBConversationTable::conversationsLocked() const {
    Conversations conversations;
    conversations.reserve(conversationsDictionary_.size());
    for (const auto& [chatter, conversation] : conversationsDictionary_) conversations.push_back(conversation);
    return conversations;
}

std::shared_ptr<NBConversation> NBConversationTable::conversationForChatter(const std::string& chatter) {
    if (chatter.empty()) return nullptr;
    std::lock_guard lock(conversationsLock_);
    auto found = conversationsDictionary_.find(chatter);
    return found == conversationsDictionary_.end() ? nullptr : found->second;
}

void NBConversationTable::clearConversations() {
    {
        std::lock_guard lock(conversationsLock_);
        conversationsDictionary_.clear();
    }
    offlineMessageBuffer_->resetOfflineMessageBuffer();
}

NBConversationTable::Conversations NBConversationTable::conversations() {
    std::lock_guard lock(conversationsLock_);
    return conversationsLocked();
}

std::shared_ptr<NBConversation> NBConversationTable::conversationForChatter(const std::string& chatter, bool isGroup) {
    return _conversationForChatter(chatter, isGroup, true);
}

std::shared_ptr<NBConversation> NBConversationTable::_conversationForChatter(const std::string& chatter, bool isGroup,
                                                                             bool append2Chat) {
    return findOrMakeConversation(chatter, isGroup, append2Chat, nullptr);
}

std::shared_ptr<NBConversation> NBConversationTable::findOrMakeConversation(const std::string& chatter, bool isGroup,
                                                                            bool append2Chat, Origin* origin,
                                                                            bool willStore) {
    if (chatter.empty()) return nullptr;
    const auto key = platform::lowercaseString(chatter);
    auto setOrigin = [origin](Origin value) {
        if (origin) *origin = value;
    };
    auto markStoring = [willStore](const std::shared_ptr<NBConversation>& conversation) {
        if (willStore) conversation->internal()->willStoreMessage();
    };
    // A caller that raced us to the table wins: everyone gets the one conversation kept there.
    // Called with conversationsLock_ held.
    auto keptMatch = [&]() -> std::shared_ptr<NBConversation> {
        auto found = conversationsDictionary_.find(key);
        if (found == conversationsDictionary_.end() || found->second->isGroup() != isGroup) return nullptr;
        markStoring(found->second);
        return found->second;
    };
    {
        std::lock_guard lock(conversationsLock_);
        if (auto kept = keptMatch()) {
            setOrigin(Origin::Memory);
            return kept;
        }
    }

    const auto account = tableAccount();
    if (auto row = context().store().fetchConversationForChatter(key, account)) {
        auto fetched = NBConversation::fromRow(*row, unreadReportTarget());
        markStoring(fetched);
        if (append2Chat) {
            std::lock_guard lock(conversationsLock_);
            if (auto kept = keptMatch()) {
                setOrigin(Origin::Memory);
                return kept;
            }
            conversationsDictionary_[key] = fetched;
        }
        setOrigin(Origin::Store);
        return fetched;
    }

    auto made = NBConversation::initWithChatter(key, isGroup, unreadReportTarget());
    markStoring(made);
    setOrigin(Origin::New);
    if (!append2Chat) {
        context().store().insertConversation(made->row(), account);
        return made;
    }
    {
        std::lock_guard lock(conversationsLock_);
        if (auto kept = keptMatch()) {
            setOrigin(Origin::Memory);
            return kept;
        }
        conversationsDictionary_[key] = made;
    }
    context().store().insertConversation(made->row(), account);
    sendConversationListUpdate(conversations());
    return made;
}

std::optional<NBConversationTable::Conversations> NBConversationTable::loadAllConversationsFromDatabaseWithAppend2Chat(
    bool append2Chat) {
    auto rows = context().store().fetchAllConversationsForAccount(tableAccount());
    if (!rows) return std::nullopt;
    Conversations fetched;
    fetched.reserve(rows->size());
    const auto delegate = unreadReportTarget();
    for (const auto& row : *rows) fetched.push_back(NBConversation::fromRow(row, delegate));
    {
        std::lock_guard lock(conversationsLock_);
        // A conversation storing a received message keeps its object: the message joins that one
        // once stored, and a fresh copy of its row would stay empty and could be removed as such.
        Table storing;
        for (const auto& [chatter, conversation] : conversationsDictionary_)
            if (conversation->isStoringMessages()) storing[chatter] = conversation;
        conversationsDictionary_.clear();
        for (auto& conversation : fetched) {
            auto chatter = conversation->chatter();
            if (chatter.empty()) continue;
            if (auto kept = storing.extract(chatter)) conversation = std::move(kept.mapped());
            conversationsDictionary_[chatter] = conversation;
        }
        for (auto& [chatter, conversation] : storing) {
            fetched.push_back(conversation);
            conversationsDictionary_[chatter] = std::move(conversation);
        }
    }
    if (append2Chat) sendConversationListUpdate(conversations());
    return fetched;
}

std::optional<NBConversationTable::Conversations> NBConversationTable::loadAllConversationsFromDatabase() {
    return loadAllConversationsFromDatabaseWithAppend2Chat(false);
}

std::optional<NBConversationTable::Conversations> NBConversationTable::loadAllConversations() {
    return loadAllConversationsFromDatabase();
}

void NBConversationTable::dropLeftGroupConversation(const std::string& groupId, bool append2Chat) {
    std::shared_ptr<NBConversation> conversation;
    {
        std::lock_guard lock(conversationsLock_);
        auto found = conversationsDictionary_.find(groupId);
        if (found == conversationsDictionary_.end()) return;
        conversation = found->second;
        conversationsDictionary_.erase(found);
    }
    const uint64_t unread = conversation->unreadMessagesCount();
    conversation->removeAllMessages();
    if (!append2Chat) return;
    if (unread > 0 && conversation->enableUnreadMessagesCountEvent()) sendUnreadMessagesCountChanged();
    sendConversationListUpdate(conversations());
}

// ---- Inserting conversations

bool NBConversationTable::insertConversationToDB(const std::shared_ptr<NBConversation>& conversation,
                                                 bool append2Chat) {
    if (!conversation) return false;
    auto chatter = conversation->chatter();
    if (chatter.empty()) return false;
    std::lock_guard lock(conversationsLock_);
    if (conversationsDictionary_.count(chatter)) return true;
    if (!context().store().insertConversation(conversation->row(), tableAccount())) return false;
    conversationsDictionary_[chatter] = conversation;
    if (append2Chat) sendConversationListUpdate(conversationsLocked());
    return true;
}

uint64_t NBConversationTable::insertConversationsToDB(const Conversations& conversations, bool append2Chat) {
    uint64_t inserted = 0;
    const auto account = tableAccount();
    for (const auto& conversation : conversations) {
        if (!conversation) continue;
        auto chatter = conversation->chatter();
        if (chatter.empty() || this->conversationForChatter(chatter)) continue;
        if (!context().store().insertConversation(conversation->row(), account)) continue;
        std::lock_guard lock(conversationsLock_);
        conversationsDictionary_.emplace(chatter, conversation);
        ++inserted;
    }
    if (inserted > 0 && append2Chat) sendConversationListUpdate(this->conversations());
    return inserted;
}

// ---- Removing conversations

bool NBConversationTable::removeConversationByChatter(const std::string& chatter, bool deleteMessages,
                                                      bool append2Chat) {
    if (chatter.empty()) return false;
    if (!context().store().deleteConversationForChatter(chatter, deleteMessages, tableAccount())) return false;
    {
        std::lock_guard lock(conversationsLock_);
        auto found = conversationsDictionary_.find(chatter);
        if (found != conversationsDictionary_.end()) {
            auto removed = found->second;
            conversationsDictionary_.erase(found);
            if (append2Chat) {
                if (deleteMessages && removed->unreadMessagesCount() != 0 && removed->enableUnreadMessagesCountEvent())
                    sendUnreadMessagesCountChanged();
                sendConversationListUpdate(conversationsLocked());
            }
        }
    }
    if (deleteMessages) NBMessagePool::removeAllMessagesForChatter(chatter);
    return true;
}

bool NBConversationTable::removeConversationByChatter(const std::string& chatter, bool deleteMessages) {
    return removeConversationByChatter(chatter, deleteMessages, false);
}

uint64_t NBConversationTable::removeConversationsByChatters(const Chatters& chatters, bool deleteMessages,
                                                            bool append2Chat) {
    if (!context().store().deleteConversationForChatters(chatters, deleteMessages, tableAccount())) return 0;
    bool unreadChanged = false;
    {
        std::lock_guard lock(conversationsLock_);
        for (const auto& chatter : chatters) {
            if (chatter.empty()) continue;
            auto found = conversationsDictionary_.find(chatter);
            if (found == conversationsDictionary_.end()) continue;
            const auto& removed = found->second;
            if (deleteMessages && removed->enableUnreadMessagesCountEvent() && removed->unreadMessagesCount() != 0)
                unreadChanged = true;
            conversationsDictionary_.erase(found);
        }
    }
    if (append2Chat) {
        if (unreadChanged) sendUnreadMessagesCountChanged();
        sendConversationListUpdate(conversations());
    }
    if (deleteMessages)
        for (const auto& chatter : chatters) NBMessagePool::removeAllMessagesForChatter(chatter);
    return chatters.size();
}

uint64_t NBConversationTable::removeConversationsByChatters(const Chatters& chatters, bool deleteMessages) {
    return removeConversationsByChatters(chatters, deleteMessages, false);
}

bool NBConversationTable::removeAllConversationsWithDeleteMessages(bool deleteMessages, bool append2Chat) {
    {
        std::lock_guard lock(conversationsLock_);
        conversationsDictionary_.clear();
    }
    bool deleted = context().store().deleteAllConversationsForAccount(tableAccount(), deleteMessages);
    if (deleted && append2Chat) {
        if (deleteMessages) sendUnreadMessagesCountChanged();
        sendConversationListUpdate(conversations());
        if (deleteMessages) NBMessagePool::clearPool();
    }
    return deleted;
}

bool NBConversationTable::removeAllConversationsWithDeleteMessages(bool deleteMessages) {
    return removeAllConversationsWithDeleteMessages(deleteMessages, false);
}

// ---- Totals and search

uint64_t NBConversationTable::totalUnreadMessagesCount() { return context().store().unreadMessagesCount(); }

uint64_t NBConversationTable::unreadMessagesCountForConversation(const std::string& chatter) {
    return context().store().unreadMessagesCountForChatter(chatter);
}

NBConversationTable::Messages NBConversationTable::searchMessagesWithCriteria(const std::string& criteria) {
    auto found = context().store().searchMessagesWithCriteria(criteria);
    if (!found) return {};
    for (const auto& message : *found) NBMessagePool::addMessageToPool(message);
    return *found;
}

NBConversationTable::Messages NBConversationTable::searchMessagesWithCriteria(const std::string& criteria,
                                                                              const std::string& chatter) {
    auto found = context().store().searchMessagesWithCriteria(criteria, chatter);
    if (!found) return {};
    for (const auto& message : *found) NBMessagePool::addMessageToPool(message);
    return *found;
}

// ---- Saving messages through their conversations

bool NBConversationTable::insertMessageToDB(const std::shared_ptr<NBMessage>& message, bool append2Chat) {
    if (!message) return false;
    // The setters lower-case.
    message->setTo(message->to());
    message->setFrom(message->from());
    if (message->isGroup() && message->groupSenderName())
        message->setGroupSenderName(platform::lowercaseString(*message->groupSenderName()));

    auto chatter = message->to().value_or("");
    auto account = tableAccount();
    if (account && !account->empty() && chatter == platform::lowercaseString(*account))
        chatter = message->from().value_or("");
    message->setConversationChatter(chatter);

    auto conversation = _conversationForChatter(chatter, message->isGroup(), append2Chat);
    return conversation && conversation->internal()->insertMessage(message, append2Chat);
}

bool NBConversationTable::insertMessageToDB(const std::shared_ptr<NBMessage>& message) {
    return insertMessageToDB(message, false);
}

bool NBConversationTable::saveMessage(const std::shared_ptr<NBMessage>& message) {
    return insertMessageToDB(message, false);
}

bool NBConversationTable::importMessage(const std::shared_ptr<NBMessage>& message, bool append2Chat) {
    return insertMessageToDB(message, append2Chat);
}

int64_t NBConversationTable::insertMessagesToDB(const Messages& messages) {
    Messages taken;
    std::map<std::string, bool> groupFlags;  // chatter -> group flag of its first message
    std::vector<std::string> chatters;       // in order of first appearance
    for (const auto& message : messages) {
        if (!message || !message->conversationChatter() || message->conversationChatter()->empty()) continue;
        taken.push_back(message);
        auto chatter = platform::lowercaseString(*message->conversationChatter());
        if (groupFlags.emplace(chatter, message->isGroup()).second) chatters.push_back(chatter);
    }
    if (!context().store().insertMessages(taken, tableAccount())) return 0;

    // Conversations already kept are left as they are; the others come from the store, whose
    // counts already include the new rows, or are made (and their rows written).
    Conversations missing;
    for (const auto& chatter : chatters) {
        if (this->conversationForChatter(chatter)) continue;
        if (auto conversation = _conversationForChatter(chatter, groupFlags[chatter], false))
            missing.push_back(conversation);
    }
    {
        std::lock_guard lock(conversationsLock_);
        for (const auto& conversation : missing)
            conversationsDictionary_.emplace(conversation->chatter(), conversation);
    }
    return static_cast<int64_t>(taken.size());
}

int64_t NBConversationTable::saveMessages(const Messages& messages) { return insertMessagesToDB(messages); }

bool NBConversationTable::insertMessagesToDB(const Messages& messages, const std::string& chatter, bool append2Chat) {
    if (messages.empty() || chatter.empty() || !messages.front()) return false;
    auto conversation = _conversationForChatter(chatter, messages.front()->isGroup(), append2Chat);
    return conversation && conversation->internal()->insertMessages(messages, append2Chat);
}

bool NBConversationTable::updateMessageToDB(const std::shared_ptr<NBMessage>& message) {
    if (!message) return false;
    const auto chatter = message->conversationChatter().value_or("");
    // Whether the row being replaced is an unread message of this conversation already counted
    // in memory: then only a change of its read state moves the count.
    auto stored = message->messageId() ? context().store().fetchMessageForID(*message->messageId()) : nullptr;
    const bool wasCounted = stored && !stored->isRead() && stored->conversationChatter() == chatter;
    if (!context().store().replaceMessage(message, chatter)) return false;

    Origin origin = Origin::New;
    auto conversation = findOrMakeConversation(chatter, message->isGroup(), true, &origin);
    if (!conversation) return true;
    // A conversation just read from the store counts the replaced row already; a new one counts
    // nothing yet.
    bool counted = origin == Origin::Memory ? wasCounted : origin == Origin::Store ? !message->isRead() : false;
    if (conversation->internal()->applyUpdatedMessage(message, counted) &&
        conversation->enableUnreadMessagesCountEvent())
        sendUnreadMessagesCountChanged();
    return true;
}

bool NBConversationTable::removeAllMessagesByChatter(const std::string& chatter, bool append2Chat) {
    if (chatter.empty()) return false;
    if (!context().store().deleteAllMessagesForChatter(chatter, tableAccount())) return false;
    if (auto conversation = this->conversationForChatter(chatter)) {
        auto internal = conversation->internal();
        int64_t unread = internal->forgetMessages();
        if (append2Chat && unread > 0 && internal->enableUnreadMessagesCountEvent()) sendUnreadMessagesCountChanged();
    }
    NBMessagePool::removeAllMessagesForChatter(chatter);
    return true;
}

bool NBConversationTable::removeAllMessagesByChatter(const std::string& chatter) {
    return removeAllMessagesByChatter(chatter, false);
}
