#pragma once
// The chat manager's conversation operations: finding or making the conversation of a chatter,
// loading, inserting and removing conversations, unread totals, search, and saving messages
// through their conversations.
//
// Every store call passes the logged-in account; the store refuses it unless it is the account
// the store was opened for. Failures show as false, 0, an empty list or none. With append2Chat,
// what is found or made is kept in the chat manager's in-memory table and the delegates are told;
// without it the table is left alone and no event is sent.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/ChatManager/IChatManagerBase.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessage.h"

class IChatManagerConversation : public virtual IChatManagerBase {
public:
    using Conversations = std::vector<std::shared_ptr<NBConversation>>;
    using Messages = std::vector<std::shared_ptr<NBMessage>>;
    using Chatters = std::vector<std::string>;

    // A snapshot of the table's conversations, in no particular order.
    virtual Conversations conversations() = 0;

    // The chatter's conversation (lower-cased): from the table when its group flag matches, else
    // from the store, else a new one whose row is written. None for an empty chatter.
    virtual std::shared_ptr<NBConversation> conversationForChatter(const std::string& chatter, bool isGroup) = 0;
    virtual std::shared_ptr<NBConversation> _conversationForChatter(const std::string& chatter, bool isGroup,
                                                                    bool append2Chat) = 0;

    // Replaces the table with the stored conversations (none when no store is open for the
    // account, and the table stays as it was); answers them as fetched.
    virtual std::optional<Conversations> loadAllConversationsFromDatabaseWithAppend2Chat(bool append2Chat) = 0;
    virtual std::optional<Conversations> loadAllConversationsFromDatabase() = 0;
    virtual std::optional<Conversations> loadAllConversations() = 0;

    // True at once for a chatter already in the table; otherwise writes the row and keeps it.
    virtual bool insertConversationToDB(const std::shared_ptr<NBConversation>& conversation, bool append2Chat) = 0;
    // How many were written and kept.
    virtual uint64_t insertConversationsToDB(const Conversations& conversations, bool append2Chat) = 0;

    // The chatter as given (callers pass a conversation's lower-case chatter). With
    // deleteMessages also its messages, their files and their pooled objects.
    virtual bool removeConversationByChatter(const std::string& chatter, bool deleteMessages, bool append2Chat) = 0;
    virtual bool removeConversationByChatter(const std::string& chatter, bool deleteMessages) = 0;
    // Answers the number of chatters passed.
    virtual uint64_t removeConversationsByChatters(const Chatters& chatters, bool deleteMessages, bool append2Chat) = 0;
    virtual uint64_t removeConversationsByChatters(const Chatters& chatters, bool deleteMessages) = 0;
    // Empties the table first, whatever the store does.
    virtual bool removeAllConversationsWithDeleteMessages(bool deleteMessages, bool append2Chat) = 0;
    virtual bool removeAllConversationsWithDeleteMessages(bool deleteMessages) = 0;

    // Counted from the stored rows, conversations with their unread event off included.
    virtual uint64_t totalUnreadMessagesCount() = 0;
    virtual uint64_t unreadMessagesCountForConversation(const std::string& chatter) = 0;

    // The store's search; every message found is pooled.
    virtual Messages searchMessagesWithCriteria(const std::string& criteria) = 0;
    virtual Messages searchMessagesWithCriteria(const std::string& criteria, const std::string& chatter) = 0;

    // Files the message under its receiver (its sender when the receiver is the logged-in
    // account) and inserts it through that conversation.
    virtual bool insertMessageToDB(const std::shared_ptr<NBMessage>& message, bool append2Chat) = 0;
    virtual bool insertMessageToDB(const std::shared_ptr<NBMessage>& message) = 0;
    virtual bool saveMessage(const std::shared_ptr<NBMessage>& message) = 0;
    virtual bool importMessage(const std::shared_ptr<NBMessage>& message, bool append2Chat) = 0;
    // One transaction for the messages that have a conversation chatter; conversations missing
    // from the table are fetched or made and kept, those already there are not updated. Answers
    // the number of messages taken.
    virtual int64_t insertMessagesToDB(const Messages& messages) = 0;
    virtual int64_t saveMessages(const Messages& messages) = 0;
    virtual bool insertMessagesToDB(const Messages& messages, const std::string& chatter, bool append2Chat) = 0;
    // Rewrites the message's row and brings its conversation's latest message and unread count
    // up to date.
    virtual bool updateMessageToDB(const std::shared_ptr<NBMessage>& message) = 0;
    virtual bool removeAllMessagesByChatter(const std::string& chatter, bool append2Chat) = 0;
    virtual bool removeAllMessagesByChatter(const std::string& chatter) = 0;

    // Kept for the application; they do nothing.
    virtual int64_t saveAllConversations() = 0;
    virtual int64_t unreadConversationsCount() = 0;
};
