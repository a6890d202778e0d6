#pragma once
// The sender of the chat manager (IChatManagerChat, IChatManagerUtil, IChatManagerEncryption):
// sending, resending and forwarding messages with the upload of their files, the wait for the
// server's acknowledgement with one resend after a reconnect, and the send buffer that lets a
// send wait for the session; read and delivered acknowledgements with their store; the automatic
// downloads of received messages and the on-demand ones; the cryptor of payloads and files. It
// also takes the session's acknowledgements, refusals, losses and reconnects (on chat_queue).
// Its files: NBChatSender.cpp (sending), NBChatSender+Receipt.cpp (acknowledgements and
// reconnects), NBChatSender+Attachments.cpp (the automatic downloads and the download status),
// NBChatSender+Util.cpp (on-demand downloads).
//
// A send holds no thread while it waits. Handed to the session, it is an entry of the in-flight
// table (under chatStatusLock_, like midDictionary_) with its deadline on the platform clock:
// status 1 waits for the first acknowledgement, 2 for the second after the one resend. The
// service's acknowledgement, the deadline, a reconnect (the one resend) and a loss of the
// connection during the second wait settle or move the entry; a send counts as acknowledged once
// its acknowledgement or a server id came for it. Its outcome is written to the store and the
// caller told once that write is committed, on the queue the caller chose.
//
// Threads: the in-flight table is guarded by chatStatusLock_, the automatic downloads by
// downloadLock_, the cryptor by cryptorLock_; each is held for one step, never while a send or a
// download waits. A send with no file, to a connected session, is handed over on the caller's
// thread; the steps of the others run on sendMessageQueue (only an upload holds its thread while
// it runs). The downloads run on the global background queue. The conversations are reached
// through the conversation table's answers (NBChatService).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"
#include "sdk/ChatManager/IChatManagerChat.h"
#include "sdk/ChatManager/IChatManagerEncryption.h"
#include "sdk/ChatManager/IChatManagerUtil.h"
#include "sdk/ChatManager/INBChatProgressDelegate.h"
#include "sdk/ChatManager/NBChatService.h"
#include "sdk/Model/NBMessageTypes.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPDelegate.h"

class INBMessageBody;
class NBMessageSendBuffer;
class NBReceipt;

class NBChatSender : public virtual NBChatService,
                     public virtual IChatManagerChat,
                     public virtual IChatManagerUtil,
                     public virtual IChatManagerEncryption,
                     public virtual XMPPDelegateChat,
                     public virtual XMPPDelegateConnection,
                     public INBChatProgressDelegate {
public:
    using MessagePtr = IChatManagerChat::MessagePtr;
    using Progress = IChatManagerChat::Progress;
    using QueuePtr = IChatManagerChat::QueuePtr;
    using MessageBlock = IChatManagerChat::MessageBlock;
    using Ext = IChatManagerChat::Ext;
    using FetchCompletion = IChatManagerUtil::FetchCompletion;

    explicit NBChatSender(std::shared_ptr<NBChatContext> context);

    // ---- Encryption and the send buffer

    std::shared_ptr<INBChatCryptor> chatCryptor() const override;
    void setChatCryptor(std::shared_ptr<INBChatCryptor> cryptor) override;
    const std::shared_ptr<NBMessageSendBuffer>& messageSendBuffer() const { return messageSendBuffer_; }
    // Concurrent: the steps of the sends.
    const QueuePtr& sendMessageQueue() const { return sendMessageQueue_; }

    // ---- Sending (NBChatSender.cpp)

    // Limits of a send's waits, in seconds of the platform clock: for the connection (twice at
    // most) and for the server's acknowledgement (twice at most).
    static constexpr double kSendConnectionWait = 60;
    static constexpr double kSendAckWait = 120;
    // Status of a send waiting for its acknowledgement.
    enum SendStatus : int { kSendWaiting = 1, kSendResent = 2 };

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
    // Resends, once, every send still waiting for its first acknowledgement.
    void resendMessagesIfNecessary();

    void xmppDidMessageSendSuccess(XMPPManager&, const std::shared_ptr<XMPPReceiptResp>& receipt) override;
    void xmppDidMessageSendFailure(XMPPManager&, const platform::xmpp::ElementPtr& stanza) override;
    void xmppDidDisconnect(XMPPManager&) override;

    // Every pooled message: one still being sent becomes failed, a received one whose download is
    // running gets it marked failed (memory and store); then the pool is emptied.
    void changeAllDeliveringMessageToFailed();
    // Termination and logoff: every pooled message as above, and every send waiting in the send
    // buffer released.
    void clearSendState();

    // ---- Receipts (NBChatSender+Receipt.cpp)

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
    // The connection state the application is told for the session itself (the network's own is
    // the login service's): 1 once when a logged-in session loses its stream, 0 when it is back.
    void reportSessionLost();
    void reportSessionBack();

    // ---- On-demand downloads (NBChatSender+Util.cpp)

    MessagePtr fetchMessage(const MessagePtr& message, Progress progress, std::optional<NBError>* error) override;
    void asyncFetchMessage(const MessagePtr& message, Progress progress) override;
    void asyncFetchMessage(const MessagePtr& message, Progress progress, FetchCompletion completion,
                           QueuePtr queue) override;
    MessagePtr fetchMessageThumbnail(const MessagePtr& message, Progress progress,
                                     std::optional<NBError>* error) override;
    void asyncFetchMessageThumbnail(const MessagePtr& message, Progress progress) override;
    void asyncFetchMessageThumbnail(const MessagePtr& message, Progress progress, FetchCompletion completion,
                                    QueuePtr queue) override;
    void asyncAutoFetchMessage(const MessagePtr& message, FetchCompletion completion, QueuePtr queue) override;
    // What a fetch downloads: the full files, the thumbnails, or what comes without the user asking
    // (the thumbnails of pictures and videos, the files of voices, within the automatic budget).
    enum class FetchScope { Files, Thumbnails, Automatic };
    MessagePtr fetchMessage(const MessagePtr& message, FetchScope scope, Progress progress,
                            std::optional<NBError>* error);
    // The body's remote path with its percent escapes normalised; none for other bodies.
    static std::optional<std::string> remoteUrlForMessageBody(const std::shared_ptr<INBMessageBody>& body);

    // ---- Automatic downloads and the download status (NBChatSender+Attachments.cpp)

    // The most automatic downloads in flight at once.
    static constexpr size_t kMaxDownloadingMessages = 11;

    void addMessageToDownloadQueue(const MessagePtr& message) override;
    // Messages downloading now, and waiting.
    size_t downloadingMessagesCount();
    size_t waitingDownloadMessagesCount();
    // Sets the status on the message's file bodies (the thumbnail of an image or video unless the
    // full file was downloaded); any status but 0 (downloading) is also written to the store.
    void saveMessageDownloadStatus(const std::shared_ptr<NBMessage>& message, bool fullDownload, int64_t status);

private:
    // Send steps (NBChatSender.cpp).
    using Preparation = std::optional<NBError> (NBChatSender::*)(const MessagePtr&);
    std::optional<NBError> _formattedMessageBeforeSend(const MessagePtr& message);
    std::optional<NBError> _formattedMessageBeforeResend(const MessagePtr& message);
    void _adjustMessageDirectoryForSendMessage(const MessagePtr& message);
    // The send from the pool to the caller's answer, `done` called once with its outcome.
    using SendDone = std::function<void(const std::optional<NBError>& error)>;
    void _sendMessage(const MessagePtr& message, const Progress& progress, SendDone done);
    // Runs `then` at once, or on sendMessageQueue after the send buffer's wait for the session
    // when `wait`.
    void afterSessionWait(const MessagePtr& message, bool wait, std::function<void()> then);
    void uploadAndHandOver(const MessagePtr& message, const Progress& progress, SendDone done);
    // Hands the record to the session as an entry of the in-flight table.
    void handOver(const MessagePtr& message, const std::shared_ptr<XMPPChatdata>& chat, SendDone done);
    struct InFlight;
    using InFlightPtr = std::shared_ptr<InFlight>;
    void armDeadline(const InFlightPtr& entry);
    // Takes the entry out of the table (chatStatusLock_ held); false when it is no longer there.
    bool removeLocked(const InFlightPtr& entry);
    // Acknowledged when a server id came for it; the outcome stored, then `done` told.
    void settle(const InFlightPtr& entry);
    // Writes the state (and the adopted id) to the store, then answers.
    void finishSend(const MessagePtr& message, const std::string& sentId, NBMessageDeliveryState state,
                    const std::optional<NBError>& error, const SendDone& done);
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
    // Download steps (NBChatSender+Util.cpp, +Attachments.cpp).
    std::optional<NBError> _downloadMessage(const MessagePtr& message, const std::string& token, FetchScope scope,
                                            const Progress& progress);
    void asyncFetchAttachmentForMessage(const MessagePtr& message);
    std::optional<NBError> _downloadAttachmentsForMessage(const MessagePtr& message);
    std::optional<NBError> decryptDownloadedFiles(const MessagePtr& message);
    bool _decryptFile(const std::string& path, const MessagePtr& message);
    void _removeMessageFromDownloadingQueue(const MessagePtr& message);
    void _downloadNextMessageAttachment();

    mutable std::mutex cryptorLock_;
    std::shared_ptr<INBChatCryptor> chatCryptor_;
    QueuePtr sendMessageQueue_;
    QueuePtr sendOutcomeQueue_;  // where finished sends are answered, in the order they were stored
    std::shared_ptr<NBMessageSendBuffer> messageSendBuffer_;

    // Sending: the sends handed to the session by message id (two sends of one id may be in
    // flight), and the server ids; both under chatStatusLock_.
    std::unordered_multimap<std::string, InFlightPtr> inFlight_;
    std::mutex chatStatusLock_;
    std::unordered_map<std::string, std::string> midDictionary_;
    // Automatic attachment downloads: in flight and waiting, both under downloadLock_.
    std::mutex downloadLock_;
    std::vector<std::shared_ptr<NBMessage>> willDownloadMessages_;
    std::set<std::shared_ptr<NBMessage>> downloadingMessageSet_;
    // A loss of the session was reported and its return not yet (chat_queue; cleared at logoff).
    std::atomic<bool> sessionLostReported_{false};
};
