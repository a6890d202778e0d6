#pragma once
// The conversation table of the chat manager (IChatManagerConversation): the logged-in user's
// conversations in memory by lower-cased chatter, found there, in the store or made; the messages
// saved through their conversations; and the receive path, where a chat record from the session
// becomes a stored message (command messages are not stored) with its events, its offline
// batching, its delivered acknowledgement and its automatic download. It owns the offline batches
// (NBOfflineMessageBuffer) and takes the unread report of every conversation it makes or loads
// (it hands itself to each as its delegate). Its files:
// NBConversationTable.cpp (the table and the messages saved through it),
// NBConversationTable+Receive.cpp (receiving, on chat_queue, one record at a time in the session's
// order).
//
// Threads: the table is guarded by conversationsLock_, held for every access to it; the other
// services reach the table only through their questions (NBChatService). Store calls are made
// outside it (except while inserting one conversation). Events are posted to each delegate on its
// own queue, never called synchronously, so sending one while holding the lock cannot re-enter it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "sdk/ChatManager/IChatManagerConversation.h"
#include "sdk/ChatManager/NBChatService.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPDelegate.h"

class NBConversationTable : public virtual NBChatService,
                            public virtual IChatManagerConversation,
                            public virtual XMPPDelegateChat,
                            public ConversationDelegate {
public:
    explicit NBConversationTable(std::shared_ptr<NBChatContext> context);

    // ---- Conversations (NBConversationTable.cpp)

    Conversations conversations() override;
    std::shared_ptr<NBConversation> conversationForChatter(const std::string& chatter, bool isGroup) override;
    std::shared_ptr<NBConversation> _conversationForChatter(const std::string& chatter, bool isGroup,
                                                            bool append2Chat) override;
    std::optional<Conversations> loadAllConversationsFromDatabaseWithAppend2Chat(bool append2Chat) override;
    std::optional<Conversations> loadAllConversationsFromDatabase() override;
    std::optional<Conversations> loadAllConversations() override;
    bool insertConversationToDB(const std::shared_ptr<NBConversation>& conversation, bool append2Chat) override;
    uint64_t insertConversationsToDB(const Conversations& conversations, bool append2Chat) override;
    bool removeConversationByChatter(const std::string& chatter, bool deleteMessages, bool append2Chat) override;
    bool removeConversationByChatter(const std::string& chatter, bool deleteMessages) override;
    uint64_t removeConversationsByChatters(const Chatters& chatters, bool deleteMessages, bool append2Chat) override;
    uint64_t removeConversationsByChatters(const Chatters& chatters, bool deleteMessages) override;
    bool removeAllConversationsWithDeleteMessages(bool deleteMessages, bool append2Chat) override;
    bool removeAllConversationsWithDeleteMessages(bool deleteMessages) override;
    uint64_t totalUnreadMessagesCount() override;
    uint64_t unreadMessagesCountForConversation(const std::string& chatter) override;
    Messages searchMessagesWithCriteria(const std::string& criteria) override;
    Messages searchMessagesWithCriteria(const std::string& criteria, const std::string& chatter) override;
    bool insertMessageToDB(const std::shared_ptr<NBMessage>& message, bool append2Chat) override;
    bool insertMessageToDB(const std::shared_ptr<NBMessage>& message) override;
    bool saveMessage(const std::shared_ptr<NBMessage>& message) override;
    bool importMessage(const std::shared_ptr<NBMessage>& message, bool append2Chat) override;
    int64_t insertMessagesToDB(const Messages& messages) override;
    int64_t saveMessages(const Messages& messages) override;
    bool insertMessagesToDB(const Messages& messages, const std::string& chatter, bool append2Chat) override;
    bool updateMessageToDB(const std::shared_ptr<NBMessage>& message) override;
    bool removeAllMessagesByChatter(const std::string& chatter, bool append2Chat) override;
    bool removeAllMessagesByChatter(const std::string& chatter) override;
    int64_t saveAllConversations() override { return 0; }
    int64_t unreadConversationsCount() override { return 0; }
    void _combineConversation(const std::shared_ptr<NBConversation>&, const std::shared_ptr<NBConversation>&) {}

    // A conversation's unread report, passed on to the delegates.
    void didUnreadMessagesChanged() override;

    // ---- Receiving (NBConversationTable+Receive.cpp)

    void xmppDidReceiveMessage(XMPPManager&, const std::shared_ptr<XMPPChatdata>& chat) override;
    static bool _didContainsCommandInMessage(const NBMessage& message);
    static bool _needDownloadForMessage(const NBMessage& message);

    // ---- Answers to the other services

    // The table's entry for the chatter exactly as given (no lower-casing), from memory only;
    // none for an empty chatter.
    std::shared_ptr<NBConversation> conversationForChatter(const std::string& chatter) override;
    void dropLeftGroupConversation(const std::string& groupId, bool append2Chat) override;
    const std::shared_ptr<NBOfflineMessageBuffer>& offlineMessageBuffer() const override {
        return offlineMessageBuffer_;
    }
    // Forgets the table and ends the offline batches: termination and logoff. The store is left as
    // it is.
    void clearConversations();

private:
    // The handling of a received message after its row was committed (or not stored), on chat_queue.
    void announceReceivedMessage(const std::shared_ptr<NBMessage>& message, bool offline, bool isCommand);
    using Table = std::unordered_map<std::string, std::shared_ptr<NBConversation>>;
    // Where findOrMakeConversation found its answer.
    enum class Origin { Memory, Store, New };

    // `willStore`: the caller is about to store a message in it. The conversation counts as storing
    // (willStoreMessage) before anyone else can find it in the table, so that nobody takes a
    // conversation made for a received message for an empty one and removes it with the message.
    std::shared_ptr<NBConversation> findOrMakeConversation(const std::string& chatter, bool isGroup, bool append2Chat,
                                                           Origin* origin, bool willStore = false);
    // The table's values; conversationsLock_ held by the caller.
    Conversations conversationsLocked() const;
    void sendConversationListUpdate(Conversations conversations);
    void sendUnreadMessagesCountChanged();
    // The table as the delegate of the conversations it makes or loads (none while the chat
    // manager is not shared).
    std::shared_ptr<ConversationDelegate> unreadReportTarget();

    std::shared_ptr<NBOfflineMessageBuffer> offlineMessageBuffer_;
    std::mutex conversationsLock_;
    Table conversationsDictionary_;  // lower-cased chatter -> conversation
};
