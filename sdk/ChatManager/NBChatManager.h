#pragma once
// The chat manager: the SDK's service singleton behind the facade's chatManager. It keeps the
// logged-in user's conversations in one table, the offline batches and the send buffer, fans its
// events out to the application's delegates and owns the queues its work runs on.
//
// It is composed of services over one context (NBChatContext, built by sharedInstance in
// NBSharedInstances.cpp, the one place that names the session's and the store's singletons;
// NBChatService holds it), each with its own state and locks: the group service, NBGroupService
// (NBGroupService.cpp, +List.cpp, +Events.cpp); the friends service, NBBuddyService (friends and
// the block list); the login service, NBLoginService (login, logoff, registration, the per-user
// switches; NBLoginService.cpp, +SettingOptions.cpp). The chat manager answers the questions they
// ask (NBChatService).
// The other topics are still the chat manager's own, in files of their own:
// NBChatManager+PushNotification.cpp, +Conversation.cpp, +Receive.cpp, +Chat.cpp (sending),
// +Receipt.cpp, +Util.cpp (on-demand downloads), +MessageAttachmentQueue.cpp; +Payload.cpp holds
// the chat payload (NBChatManagerPayload) and +Media.cpp the voice messages, sounds and vibration
// (IChatManagerMedia).
//
// It listens to the XMPP session and the device manager on "chat_queue" and to the push manager on
// the main queue, from its creation on.
//
// Threads: the conversation table is guarded by conversationsLock_, which the conversation
// operations and the chat manager's send, receipt and clearing code hold for every access to it
// (the group service reaches the table through the chat manager's operations). Store calls are
// made outside it (except while inserting one conversation). Events are posted to each delegate on
// its own queue, never called synchronously, so sending one while holding the lock cannot
// re-enter it.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"
#include "sdk/ChatManager/INBChatProgressDelegate.h"
#include "sdk/ChatManager/IUsernameConverter.h"
#include "sdk/ChatManager/NBBuddyService.h"
#include "sdk/ChatManager/NBDeviceManagerDelegate.h"
#include "sdk/ChatManager/NBGroupService.h"
#include "sdk/ChatManager/NBLoginService.h"
#include "sdk/ChatManager/NBPushManagerDelegate.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPDelegate.h"

class INBCommandProcessor;
class NBChatManagerPayload;
class NBGroup;
class NBGroupInternal;
class NBReceipt;
class NBMessageSendBuffer;
class NBOfflineMessageBuffer;
class NBSemaphoreTracker;

class NBChatManager : public IChatManager,
                      public XMPPDelegate,
                      public NBDeviceManagerDelegate,
                      public NBPushManagerDelegate,
                      public ConversationDelegate,
                      public INBChatProgressDelegate,
                      // A service that answers questions another one asks comes before it, so that
                      // g++ finds the answer where the questions meet (it reads the bases in order).
                      public NBLoginService,
                      public NBBuddyService,
                      public NBGroupService {
public:
    using Delegates = platform::MulticastDelegate<IChatManagerDelegate>;
    using Queue = platform::dispatch::Queue;
    using MessagePtr = std::shared_ptr<NBMessage>;
    using Progress = std::shared_ptr<INBChatProgressDelegate>;
    using QueuePtr = std::shared_ptr<Queue>;
    using MessageBlock = IChatManagerChat::MessageBlock;
    using Ext = IChatManagerChat::Ext;
    using FetchCompletion = IChatManagerUtil::FetchCompletion;
    using Usernames = IChatManagerBuddy::Usernames;  // the group service's lists are the same type

    // Made once, on first use, even under concurrent first use. Every conversation reports to it.
    static std::shared_ptr<NBChatManager> sharedInstance();
    ~NBChatManager() override;
    NBChatManager(const NBChatManager&) = delete;
    NBChatManager& operator=(const NBChatManager&) = delete;

    // ---- Delegates (registered through the context)

    // The registered delegates; every event of the chat manager is sent through it.
    Delegates& delegates() override { return context().delegates(); }
    const std::shared_ptr<Delegates>& delegatesList() const { return context().delegatesList(); }
    const std::shared_ptr<NBSemaphoreTracker>& semaphoreTracker() const { return context().semaphoreTracker(); }
    void setSemaphoreTracker(std::shared_ptr<NBSemaphoreTracker> tracker) {
        context().setSemaphoreTracker(std::move(tracker));
    }

    // The command processors (location, then groups), made at creation; none takes a command.
    const std::vector<std::shared_ptr<INBCommandProcessor>>& commandProcessors() const { return commandProcessors_; }

    // Listens to the session and the device manager (on chat_queue) and to the push manager.
    void registerNotifications();
    void unregisterNotifications();

    // ---- Encryption, user names, buffers

    std::shared_ptr<INBChatCryptor> chatCryptor() const override;
    void setChatCryptor(std::shared_ptr<INBChatCryptor> cryptor) override;
    const std::shared_ptr<IUsernameConverter>& usernameConverter() const {
        return context().usernameConverterPointer();
    }
    const std::shared_ptr<NBOfflineMessageBuffer>& offlineMessageBuffer() const override {
        return offlineMessageBuffer_;
    }
    const std::shared_ptr<NBMessageSendBuffer>& messageSendBuffer() const { return messageSendBuffer_; }

    // ---- Clean-up and download status

    // Every pooled message: one still being sent becomes failed, a received one whose download is
    // running gets it marked failed (memory and store); then the pool is emptied.
    void changeAllDeliveringMessageToFailed();
    // Forgets the user's memory state (termination and logoff); the store is left as it is.
    void _clearMemoryInfo();
    // After a logoff: the memory state, then the store closed and the stored login cleared.
    void _clearForLogoff() override;
    // Sets the status on the message's file bodies (the thumbnail of an image or video unless the
    // full file was downloaded); any status but 0 (downloading) is also written to the store.
    void saveMessageDownloadStatus(const std::shared_ptr<NBMessage>& message, bool fullDownload, int64_t status);
    void _combineConversation(const std::shared_ptr<NBConversation>&, const std::shared_ptr<NBConversation>&) {}

    // ---- Sending (NBChatManager+Chat.cpp)

    static constexpr const char* kEmptyMessageText = "The message is empty!";
    // Limits of a send's waits, in seconds of the platform clock: for the connection (twice at
    // most) and for the server's acknowledgement (twice at most).
    static constexpr double kSendConnectionWait = 60;
    static constexpr double kSendAckWait = 120;
    // Asynchronous sends blocked at once on sendMessageQueue; later ones wait their turn without
    // holding a thread, so a burst cannot take every thread of the pool (which the store and the
    // other queues need to make progress).
    static constexpr size_t kMaxConcurrentSends = 128;
    // Status of a send waiting for its acknowledgement.
    enum SendStatus : int { kSendWaiting = 1, kSendResent = 2, kSendAcked = 3, kSendGivenUp = -1 };

    MessagePtr sendMessage(const MessagePtr& message, Progress progress, std::optional<NBError>* error) override;
    MessagePtr asyncSendMessage(const MessagePtr& message, Progress progress) override;
    MessagePtr asyncSendMessage(const MessagePtr& message, Progress progress, MessageBlock prepare,
                                QueuePtr prepareQueue, MessageBlock completion, QueuePtr completionQueue) override;
    MessagePtr resendMessage(const MessagePtr& message, Progress progress, std::optional<NBError>* error) override;
    MessagePtr asyncResendMessage(const MessagePtr& message, Progress progress) override;
    MessagePtr asyncResendMessage(const MessagePtr& message, Progress progress, MessageBlock prepare,
                                  QueuePtr prepareQueue, MessageBlock completion, QueuePtr completionQueue) override;
    using IChatManagerChat::asyncForwardMessage;
    using IChatManagerChat::forwardMessage;
    MessagePtr forwardMessage(const MessagePtr& message, const Ext& ext, const std::string& to, bool isGroup,
                              Progress progress, std::optional<NBError>* error) override;
    MessagePtr asyncForwardMessage(const MessagePtr& message, const Ext& ext, const std::string& to, bool isGroup,
                                   Progress progress) override;
    MessagePtr asyncForwardMessage(const MessagePtr& message, const Ext& ext, const std::string& to, bool isGroup,
                                   Progress progress, MessageBlock prepare, QueuePtr prepareQueue,
                                   MessageBlock completion, QueuePtr completionQueue) override;
    // The chat manager takes progress reports and ignores them.
    void setProgress(float, const std::shared_ptr<NBMessage>&, const std::shared_ptr<INBMessageBody>&) override {}
    void setProgress(float, const std::shared_ptr<NBMessage>&) override {}
    void setProgress(float) override {}

    // The envelope, chat record and received message with the current cryptor.
    NBChatManagerPayload payload() override;
    // Wakes every send still waiting for its first acknowledgement, for its one resend.
    void resendMessagesIfNecessary();

    void xmppDidMessageSendSuccess(XMPPManager&, const std::shared_ptr<XMPPReceiptResp>& receipt) override;
    void xmppDidMessageSendFailure(XMPPManager&, const platform::xmpp::ElementPtr& stanza) override;
    void xmppDidDisconnect(XMPPManager&) override;

    // ---- Receiving (NBChatManager+Receive.cpp)

    void xmppDidReceiveMessage(XMPPManager&, const std::shared_ptr<XMPPChatdata>& chat) override;
    static bool _didContainsCommandInMessage(const NBMessage& message);
    static bool _needDownloadForMessage(const NBMessage& message);

    // ---- Receipts (NBChatManager+Receipt.cpp)

    // Every receipt the chat manager makes has type 1; a delivered acknowledgement that could not
    // be sent is kept with type 2, so that it is replayed as a delivered one, never as a read one.
    static constexpr int64_t kReceiptType = 1;
    static constexpr int64_t kUnsentDeliveredReceiptType = 2;

    void sendHasReadResponseForMessage(const MessagePtr& message) override;
    void sendHasDeliveredResponseForMessage(const MessagePtr& message) override;
    // True when the acknowledgement was handed to a connected stream.
    bool sendReadAck(const std::shared_ptr<NBReceipt>& receipt);
    bool sendDeliveredAck(const std::shared_ptr<NBReceipt>& receipt);
    bool saveReceipt(const std::shared_ptr<NBReceipt>& receipt);
    void saveReceipts(const std::vector<std::shared_ptr<NBReceipt>>& receipts);
    bool removeReceipt(const std::shared_ptr<NBReceipt>& receipt);
    void removeReceipts(const std::vector<std::shared_ptr<NBReceipt>>& receipts);
    bool removeAllReceiptsForType(int64_t type);
    std::shared_ptr<NBReceipt> loadReceipt(const std::string& receiptId, int64_t type);
    std::vector<std::shared_ptr<NBReceipt>> loadReceipts(const std::vector<std::string>& receiptIds, int64_t type);
    std::vector<std::shared_ptr<NBReceipt>> loadAllReceiptsForType(int64_t type);

    void xmppDidReceiveHasReadResponse(XMPPManager&, const std::shared_ptr<XMPPReceiptResp>& receipt) override;
    void xmppDidReceiveHasDeliveredResponse(XMPPManager&, const std::shared_ptr<XMPPReceiptResp>& receipt) override;
    void xmppWillReconnect(XMPPManager&) override;
    void xmppDidReconnect(XMPPManager&) override;

    // ---- On-demand downloads (NBChatManager+Util.cpp)

    static constexpr const char* kAttachmentSaveFailedText = "Attachment save failed";
    static constexpr const char* kDecryptFailedText = "Decrypt failed";
    // The most automatic downloads in flight at once.
    static constexpr size_t kMaxDownloadingMessages = 11;

    MessagePtr fetchMessage(const MessagePtr& message, Progress progress, std::optional<NBError>* error) override;
    void asyncFetchMessage(const MessagePtr& message, Progress progress) override;
    void asyncFetchMessage(const MessagePtr& message, Progress progress, FetchCompletion completion,
                           QueuePtr queue) override;
    MessagePtr fetchMessageThumbnail(const MessagePtr& message, Progress progress,
                                     std::optional<NBError>* error) override;
    void asyncFetchMessageThumbnail(const MessagePtr& message, Progress progress) override;
    void asyncFetchMessageThumbnail(const MessagePtr& message, Progress progress, FetchCompletion completion,
                                    QueuePtr queue) override;
    MessagePtr fetchMessage(const MessagePtr& message, bool fullDownload, Progress progress,
                            std::optional<NBError>* error);
    // The body's remote path with its percent escapes normalised; none for other bodies.
    static std::optional<std::string> remoteUrlForMessageBody(const std::shared_ptr<INBMessageBody>& body);

    // ---- Automatic downloads (NBChatManager+MessageAttachmentQueue.cpp)

    void addMessageToDownloadQueue(const MessagePtr& message) override;
    // Messages downloading now, and waiting.
    size_t downloadingMessagesCount();
    size_t waitingDownloadMessagesCount();

    // ---- Queues

    // Serial: every session, device-manager and push event is handled here.
    const std::shared_ptr<Queue>& chatQueue() const { return context().chatQueue(); }
    // Concurrent: sends that block while they wait for their acknowledgements.
    const std::shared_ptr<Queue>& sendMessageQueue() const { return sendMessageQueue_; }

    // ---- Conversations

    // The table's entry for the chatter exactly as given (no lower-casing), from memory only;
    // none for an empty chatter.
    std::shared_ptr<NBConversation> conversationForChatter(const std::string& chatter) override;
    void dropLeftGroupConversation(const std::string& groupId, bool append2Chat) override;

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

    // ---- Push options and silenced groups (NBChatManager+PushNotification.cpp)
    PushOptions updatePushOptions(const PushOptions& options, std::optional<NBError>* error) override;
    void asyncUpdatePushOptions(const PushOptions& options) override;
    void asyncUpdatePushOptions(const PushOptions& options, PushOptionsCompletion completion, PushQueue queue) override;
    std::optional<GroupIds> ignoreGroupPushNotification(const std::string& groupId, bool ignore,
                                                        std::optional<NBError>* error) override;
    void asyncIgnoreGroupPushNotification(const std::string& groupId, bool isIgnore) override;
    void asyncIgnoreGroupPushNotification(const std::string& groupId, bool isIgnore, IgnoredGroupsCompletion completion,
                                          PushQueue queue) override;
    PushOptions pushNotificationOptions() override;
    GroupIds ignoredGroupIds() override;

private:
    using Table = std::unordered_map<std::string, std::shared_ptr<NBConversation>>;
    // Where _conversationForChatter found its answer.
    enum class Origin { Memory, Store, New };

    explicit NBChatManager(std::shared_ptr<NBChatContext> context);
    // The steps of creation that hand the object out (it listens from then on).
    void finishCreation();

    // Send steps (NBChatManager+Chat.cpp).
    using Preparation = std::optional<NBError> (NBChatManager::*)(const MessagePtr&);
    std::optional<NBError> _formattedMessageBeforeSend(const MessagePtr& message);
    std::optional<NBError> _formattedMessageBeforeResend(const MessagePtr& message);
    void _adjustMessageDirectoryForSendMessage(const MessagePtr& message);
    std::optional<NBError> _sendMessage(const MessagePtr& message, const Progress& progress);
    // Hands the record over and waits for the acknowledgement, with one resend after a reconnect.
    bool sendAndWaitForAck(const MessagePtr& message, const std::shared_ptr<XMPPChatdata>& chat);
    void finishSend(const MessagePtr& message, bool acknowledged);
    std::optional<NBError> _uploadMessage(const MessagePtr& message, const Progress& progress);
    platform::Value _filePathForUploadWithMessageBody(const std::shared_ptr<INBMessageBody>& body,
                                                      const MessagePtr& message);
    std::string encryptedFile(const std::string& path, const MessagePtr& message);
    MessagePtr blockingSend(Preparation prepare, const MessagePtr& message, Progress progress,
                            std::optional<NBError>* error);
    MessagePtr delegateSend(Preparation prepare, const MessagePtr& message, Progress progress);
    MessagePtr blockSend(Preparation prepare, const MessagePtr& message, Progress progress, MessageBlock prepareBlock,
                         QueuePtr prepareQueue, MessageBlock completion, QueuePtr completionQueue);
    MessagePtr _preForwardMessage(const MessagePtr& message);
    // Runs an asynchronous send on sendMessageQueue within the limit of concurrent sends.
    void runSend(std::function<void()> send);
    void startSend(std::function<void()> send);
    // Download steps (NBChatManager+Util.cpp, +MessageAttachmentQueue.cpp).
    std::optional<NBError> _downloadMessage(const MessagePtr& message, const std::string& token, bool fullDownload,
                                            const Progress& progress);
    void asyncFetchAttachmentForMessage(const MessagePtr& message);
    std::optional<NBError> _downloadAttachmentsForMessage(const MessagePtr& message);
    std::optional<NBError> decryptDownloadedFiles(const MessagePtr& message);
    bool _decryptFile(const std::string& path, const MessagePtr& message);
    void _removeMessageFromDownloadingQueue(const MessagePtr& message);
    void _downloadNextMessageAttachment();

    std::shared_ptr<NBConversation> findOrMakeConversation(const std::string& chatter, bool isGroup, bool append2Chat,
                                                           Origin* origin);
    // The table's values; conversationsLock_ held by the caller.
    Conversations conversationsLocked() const;
    void sendConversationListUpdate(Conversations conversations);
    void sendUnreadMessagesCountChanged();

    mutable std::mutex cryptorLock_;
    std::shared_ptr<INBChatCryptor> chatCryptor_;
    std::shared_ptr<Queue> sendMessageQueue_;

    // Sending (send pipeline): waits by message id, their outcomes, and the server ids; all three
    // under chatStatusLock_.
    std::unordered_map<std::string, std::shared_ptr<platform::dispatch::Semaphore>> chatSemaphoreDictionary_;
    std::unordered_map<std::string, int> chatStatusDictionary_;
    std::mutex chatStatusLock_;
    std::unordered_map<std::string, std::string> midDictionary_;
    // Asynchronous sends running, and waiting for a turn.
    std::mutex sendTurnsLock_;
    size_t runningSends_ = 0;
    std::deque<std::function<void()>> waitingSends_;
    // Automatic attachment downloads: in flight and waiting, both under downloadLock_.
    std::mutex downloadLock_;
    std::vector<std::shared_ptr<NBMessage>> willDownloadMessages_;
    std::set<std::shared_ptr<NBMessage>> downloadingMessageSet_;

    std::shared_ptr<NBOfflineMessageBuffer> offlineMessageBuffer_;
    std::shared_ptr<NBMessageSendBuffer> messageSendBuffer_;
    std::vector<std::shared_ptr<INBCommandProcessor>> commandProcessors_;

    std::mutex conversationsLock_;
    Table conversationsDictionary_;  // lower-cased chatter -> conversation
};
