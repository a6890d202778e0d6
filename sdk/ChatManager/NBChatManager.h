#pragma once
// The chat manager: the SDK's service singleton behind the facade's chatManager. It keeps the
// logged-in user's conversations in one table, fans its events out to the application's
// delegates and owns the queues its work runs on.
//
// Threads: the conversation table is guarded by conversationsLock_, which the conversation
// operations and the chat manager's send, receipt, group and clearing code hold for every access
// to it. Store calls are made outside it (except while inserting one conversation). Events are
// posted to each delegate on its own queue, never called synchronously, so sending one while
// holding the lock cannot re-enter it.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/IChatManagerConversation.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"
#include "sdk/Model/NBConversation.h"

class NBChatManager : public IChatManagerConversation,
                      public ConversationDelegate,
                      public std::enable_shared_from_this<NBChatManager> {
public:
    using Delegates = platform::MulticastDelegate<IChatManagerDelegate>;
    using Queue = platform::dispatch::Queue;

    // Made once, on first use, even under concurrent first use. Every conversation reports to it.
    static std::shared_ptr<NBChatManager> sharedInstance();
    NBChatManager(const NBChatManager&) = delete;
    NBChatManager& operator=(const NBChatManager&) = delete;

    // ---- Delegates

    void addDelegate(const std::shared_ptr<IChatManagerDelegate>& delegate,
                     std::shared_ptr<Queue> queue = nullptr) override;
    void removeDelegate(const IChatManagerDelegate* delegate) override;
    // The registered delegates; every event of the chat manager is sent through it.
    Delegates& delegates() { return delegates_; }

    // ---- Queues

    // Serial: every session, device-manager and push event is handled here.
    const std::shared_ptr<Queue>& chatQueue() const { return chatQueue_; }
    // Concurrent: sends that block while they wait for their acknowledgements.
    const std::shared_ptr<Queue>& sendMessageQueue() const { return sendMessageQueue_; }

    // ---- Conversations

    // The table's entry for the chatter exactly as given (no lower-casing), from memory only;
    // none for an empty chatter.
    std::shared_ptr<NBConversation> conversationForChatter(const std::string& chatter);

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

    // A conversation's unread report, passed on to the delegates.
    void didUnreadMessagesChanged() override;

private:
    using Table = std::unordered_map<std::string, std::shared_ptr<NBConversation>>;
    // Where _conversationForChatter found its answer.
    enum class Origin { Memory, Store, New };

    NBChatManager();

    std::shared_ptr<NBConversation> findOrMakeConversation(const std::string& chatter, bool isGroup, bool append2Chat,
                                                           Origin* origin);
    // The table's values; conversationsLock_ held by the caller.
    Conversations conversationsLocked() const;
    void sendConversationListUpdate(Conversations conversations);
    void sendUnreadMessagesCountChanged();

    Delegates delegates_;
    std::shared_ptr<Queue> chatQueue_;
    std::shared_ptr<Queue> sendMessageQueue_;

    std::mutex conversationsLock_;
    Table conversationsDictionary_;  // lower-cased chatter -> conversation
};
