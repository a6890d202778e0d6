#pragma once
// The chat message: sender, receiver, id, time, flags, extension and an ordered list of bodies.
// One live object per message (the message pool sees to that); no copies, no equality.
//
// The body list, the id, the group sender name and the extension are guarded by locks (shared with
// other messages); every other field is a plain field.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/media/Picture.h"
#include "sdk/Model/INBMessageBody.h"
#include "sdk/Model/NBMakeShared.h"
#include "sdk/Model/NBMessageTypes.h"

class ConversationDelegate;
class NBConversation;

class NBMessage : public std::enable_shared_from_this<NBMessage> {
public:
    using Bodies = std::vector<std::shared_ptr<INBMessageBody>>;

    // ---- Making messages

    // Empty: no bodies, every field none, 0 or false.
    static std::shared_ptr<NBMessage> init();
    // A new message: `from` the logged-in account ("" with nobody logged in), `to` and the
    // conversation chatter the receiver, all lower-cased; the bodies joined in order (null ones
    // skipped); the timestamp the current milliseconds rounded half up; the id that timestamp in
    // lower-case hexadecimal, or the next unused value when another message of this process
    // already took it.
    static std::shared_ptr<NBMessage> initWithReceiver(const std::string& receiver, const Bodies& bodies);
    // As above with the given sender; the conversation chatter is the receiver as given.
    static std::shared_ptr<NBMessage> initWithReceiver(const std::string& receiver, const std::string& sender,
                                                       const Bodies& bodies);
    // A known message rebuilt (the store): the given id, lower-cased sender and receiver, the
    // receiver (lower-cased) as conversation chatter; the timestamp stays 0.
    static std::shared_ptr<NBMessage> initMessageWithID(const std::string& messageId, const std::string& sender,
                                                        const std::string& receiver, const Bodies& bodies);

    NBMessage(const NBMessage&) = delete;
    NBMessage& operator=(const NBMessage&) = delete;

    // ---- Fields

    // Lower-cased by every assignment.
    const std::optional<std::string>& from() const { return from_; }
    void setFrom(std::optional<std::string> from);
    const std::optional<std::string>& to() const { return to_; }
    void setTo(std::optional<std::string> to);
    // The id changes when a send adopts the server's, on the session's thread, while the
    // application reads it: both go through a lock.
    std::optional<std::string> messageId() const;
    void setMessageId(std::optional<std::string> messageId);
    bool requireEncryption() const { return requireEncryption_; }
    void setRequireEncryption(bool on) { requireEncryption_ = on; }
    bool isEncryptedOnServer() const { return isEncryptedOnServer_; }
    void setIsEncryptedOnServer(bool on) { isEncryptedOnServer_ = on; }
    // Milliseconds since 1970.
    int64_t timestamp() const { return timestamp_; }
    void setTimestamp(int64_t timestamp) { timestamp_ = timestamp; }
    bool isRead() const { return isRead_; }
    void setIsRead(bool on) { isRead_ = on; }
    // Received: our read receipt went out. Sent: the peer's arrived. isAcked is the older name.
    bool isReadAcked() const { return isReadAcked_; }
    void setIsReadAcked(bool on) { isReadAcked_ = on; }
    bool isAcked() const { return isReadAcked_; }
    void setIsAcked(bool on) { isReadAcked_ = on; }
    // The same for the delivered receipt; isDelivered is the older name.
    bool isDeliveredAcked() const { return isDeliveredAcked_; }
    void setIsDeliveredAcked(bool on) { isDeliveredAcked_ = on; }
    bool isDelivered() const { return isDeliveredAcked_; }
    void setIsDelivered(bool on) { isDeliveredAcked_ = on; }
    // The other side of the conversation; stored as given (callers lower-case it).
    const std::optional<std::string>& conversationChatter() const { return conversationChatter_; }
    void setConversationChatter(std::optional<std::string> chatter) { conversationChatter_ = std::move(chatter); }
    bool isGroup() const { return isGroup_; }
    void setIsGroup(bool on) { isGroup_ = on; }
    // A copy, as the extension below.
    std::optional<std::string> groupSenderName() const;
    void setGroupSenderName(std::optional<std::string> name);
    // Delivered from the server's offline store; not stored.
    bool isOfflineMessage() const { return isOfflineMessage_; }
    void setIsOfflineMessage(bool on) { isOfflineMessage_ = on; }
    // The application's extension fields ("ext" on the wire). The application changes them on its
    // main thread while its rows are built from the message on a queue of their own and the SDK
    // writes them to the store: a copy, read and written under the lock.
    std::optional<platform::Value> ext() const;
    void setExt(std::optional<platform::Value> ext);
    NBMessageDeliveryState deliveryState() const { return deliveryState_; }
    void setDeliveryState(NBMessageDeliveryState state) { deliveryState_ = state; }
    bool isAnonymous() const { return isAnonymous_; }
    void setIsAnonymous(bool on) { isAnonymous_ = on; }

    // ---- Bodies (under the message's lock)

    // A snapshot: later changes of the list do not show in it.
    Bodies messageBodies() const;
    // Unlinks the current bodies, then joins the given ones in order.
    void setMessageBodies(const Bodies& bodies);
    // Joins the body (null is ignored); answers a snapshot.
    Bodies addMessageBody(const std::shared_ptr<INBMessageBody>& body);
    // Unlinks the body and takes it out of the list (a body not in it is only unlinked);
    // answers a snapshot.
    Bodies removeMessageBody(const std::shared_ptr<INBMessageBody>& body);

    // A JSON text for logs.
    std::string description() const;

    // The conversation of the message's chatter as the store holds it now, with its latest
    // message and unread count: a new object on every call, not the chat manager's. None when
    // the chatter is empty, nobody (or another account) is logged in, or there is no row. It
    // reports its unread changes to `delegate` (the chat manager; none: to nobody).
    std::shared_ptr<NBConversation> conversation(const std::shared_ptr<ConversationDelegate>& delegate) const;

    // ---- The two JSON forms, defined with them (the chat payload JSON and the stored body
    // JSON), not in NBMessage.cpp.

    // The wire body object of the body, or none for a type outside 1 to 7.
    std::optional<platform::Value> createMessageBodyDictFromBody(const std::shared_ptr<INBMessageBody>& body) const;
    // A received body from one wire body object; null for an unknown "type".
    static std::shared_ptr<INBMessageBody> createMessageBodyFromBodyDict(const platform::Value& bodyDict,
                                                                         const platform::Value& messageDict,
                                                                         bool isGroup);
    // The same, with the chatter whose folders receive the body's files (what the message
    // object names: "to" for a group, "from" otherwise).
    static std::shared_ptr<INBMessageBody> createMessageBodyForChatter(const platform::Value& bodyDict,
                                                                       const std::string& chatter);
    // The same from an object handed over: its texts are moved into the body, not copied. With the
    // id of the message the body came with, its files get names of that message's own
    // (nb_receivedFileName), so that no other message's file is taken for or replaced by them.
    static std::shared_ptr<INBMessageBody> createMessageBodyForChatter(platform::Value&& bodyDict,
                                                                       const std::string& chatter,
                                                                       std::string_view messageId = {});
    static NBMessageBodyType _messageBodyTypeFromString(const std::string& type);
    static platform::media::Size _calculateThumbSize(platform::media::Size size);
    // The stored body object of the body, or none for null or a type outside 1 to 7.
    static std::optional<platform::Value> createBodyDictFromMessageBody(const std::shared_ptr<INBMessageBody>& body);
    // Bodies from the parsed stored array; empty for anything else.
    static Bodies createMessageBodysFromDicts(const platform::Value& dicts);

    // ---- Saving to the message store, defined with the store (NBMessage+DB.cpp). Each writes
    // the current value under the message's id into whichever account's store is open; false
    // when none is open or the write fails.

    bool updateMessageDeliveryStateToDB();
    bool updateMessageExtToDB();
    bool updateMessageBodiesToDB();
    // A message of ours still being delivered becomes failed; a received one has its running
    // downloads marked failed. False when nothing changed.
    bool updateMessageStatusFailedToDB();
    // Sets every thumbnail and attachment status equal to `from` to `to`, in memory; true when
    // any changed.
    bool changeBodiesDownloadStatusFrom(NBAttachmentDownloadStatus from, NBAttachmentDownloadStatus to);

private:
    friend struct NBSharedAllocator<NBMessage>;
    NBMessage() = default;
    // A new id for a message made now: the timestamp, or the next value no earlier message of
    // this process has taken.
    static std::string nextMessageId(int64_t timestamp);
    void joinBodies(const Bodies& bodies);  // lock held by the caller
    // The lock that guards the body list, and the one that guards the id and the rare fields.
    std::mutex& bodiesLock() const;
    std::mutex& fieldsLock() const;

    // Most messages have neither a group sender name nor an extension: both live apart, made on
    // the first assignment of a value (under the fields' lock).
    struct Rare {
        std::optional<std::string> groupSenderName;
        std::optional<platform::Value> ext;
    };
    Rare& rare();

    std::optional<std::string> from_;
    std::optional<std::string> to_;
    std::optional<std::string> messageId_;
    std::optional<std::string> conversationChatter_;
    std::unique_ptr<Rare> rare_;
    int64_t timestamp_ = 0;
    // The state the SDK's threads change while a screen reads it.
    std::atomic<NBMessageDeliveryState> deliveryState_ = NBMessageDeliveryStatePending;
    bool requireEncryption_ = false;
    bool isEncryptedOnServer_ = false;
    std::atomic<bool> isRead_ = false;
    std::atomic<bool> isReadAcked_ = false;
    std::atomic<bool> isDeliveredAcked_ = false;
    bool isGroup_ = false;
    bool isOfflineMessage_ = false;
    bool isAnonymous_ = false;
    Bodies bodies_;
};
