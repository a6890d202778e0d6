// Sending: the three call forms of send, resend and forward; the preparation of a message, the
// upload of its files, the chat record, the wait for the server's acknowledgement with one resend
// after a reconnect, and the adoption of the server's id. Group refusals and losses of the session
// arrive here too (on chat_queue). The states of a waiting send are in NBChatSender.h.
#include <filesystem>
#include <future>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/TextCase.h"
#include "platform/xmpp/JID.h"
#include "sdk/ChatManager/NBChatManager+Payload.h"
#include "sdk/ChatManager/NBChatCryptor.h"
#include "sdk/ChatManager/NBChatSender.h"
#include "sdk/ChatManager/NBConversationTable.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/ChatManager/NBMessageSendBuffer.h"
#include "sdk/ChatManager/NBNetworkMonitor.h"
#include "sdk/ChatManager/NBTransferProgress.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/NBSDKConfigModel.h"
#include "sdk/Core/XDHttpManager.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Model/NBChatFilePaths.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Model/NBMessagePool.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/catagory/NSDate+NBCategory.h"
#include "sdk/Utility/database/DXDBManager.h"

using platform::Value;
using platform::dispatch::Queue;
namespace fs = std::filesystem;

namespace {

// These are the keys of the path object built by _filePathForUploadWithMessageBody and read by
// _uploadMessage: the main file and the thumbnail.
constexpr const char* kUploadAppendixPath = "uploadAppendixPath";
constexpr const char* kUploadThumbnailPath = "uploadThumbnailPath";

// Empty when nobody is logged in; the preparations treat an empty account as not logged in.
std::string senderLoginAccount() { return NBConfigManager::shareManager()->loginAccount().value_or(""); }

int64_t nowInMilliseconds() {
    // Adding 0.5 before the cast rounds to the nearest millisecond for positive values: 12.6
    // becomes 13 and 12.4 becomes 12.
    return static_cast<int64_t>(nb_timeIntervalSince1970InMilliSecond(platform::Date::now()) + 0.5);
}

void setError(std::optional<NBError>* out, const std::optional<NBError>& error) {
    // A null out-pointer means the caller does not want the error; it is dropped.
    if (out) *out = error;
}

// Calls the block on its queue (the main queue when none); nothing for a missing block.
void callBlock(const IChatManagerChat::MessageBlock& block, const std::shared_ptr<Queue>& queue,
               const std::shared_ptr<NBMessage>& message, const std::optional<NBError>& error) {
    if (!block) return;
    platform::dispatch::asyncOrMain(queue, [block, message, error] { block(message, error); });
}

// The file payloads of a body: the image and its thumbnail, or the one file of a video, voice or
// file body.
std::vector<std::shared_ptr<INBChatFile>> filePayloads(const std::shared_ptr<INBMessageBody>& body) {
    if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body))
        return {image->image(), image->thumbnailImage()};
    if (std::dynamic_pointer_cast<INBFileMessageBody>(body))
        return {std::dynamic_pointer_cast<INBChatFile>(body->chatObject())};
    return {};
}

bool hasFileBodies(const NBMessage& message) {
    // Because filePayloads is never empty for an image, video, voice or file body, this is true
    // for any such body, even one without local files.
    for (const auto& body : message.messageBodies())
        if (!filePayloads(body).empty()) return true;
    return false;
}

// Moves a file, copying across file systems.
bool moveFile(const std::string& from, const std::string& to) {
    std::error_code ec;
    // A plain rename is tried first. It fails across file systems, and then the file is copied and
    // the source removed.
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (!platform::copyFilePrivately(from, to)) return false;
    // A source that cannot be removed after a good copy still counts as moved; if the copy fails,
    // the source is left in place.
    fs::remove(from, ec);
    return true;
}

std::string textIn(const Value& object, const char* key) {
    // A missing key or a value that is not a string both give an empty string.
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// The group refusal by the stanza's error code.
const NBErrorText& groupRefusal(int64_t code) {
    // Any code other than 406 or 404 gives the generic group refusal.
    if (code == 406) return NBErrorTexts::GroupSendNotMember;
    if (code == 404) return NBErrorTexts::GroupSendGroupDestroyed;
    return NBErrorTexts::GroupSendFailed;
}

}  // namespace

// The concurrent queue runs the waits, uploads and ack deadlines. The serial outcome queue answers
// finished sends in the order their store updates complete. The send buffer is tied to the
// device's network monitor.
NBChatSender::NBChatSender(std::shared_ptr<NBChatContext> context)
    : NBChatService(std::move(context)),
      chatCryptor_(std::make_shared<NBChatCryptor>()),
      sendMessageQueue_(Queue::concurrent("sendMessageQueue")),
      sendOutcomeQueue_(Queue::serial("sendOutcomeQueue")),
      messageSendBuffer_(
          NBMessageSendBuffer::initWithNetworkMonitor(NBDeviceManager::sharedInstance()->networkMonitor())) {}

std::shared_ptr<INBChatCryptor> NBChatSender::chatCryptor() const {
    // The cryptor may be swapped while sends run; each caller gets its own shared pointer and
    // keeps that cryptor for the rest of its work.
    std::lock_guard lock(cryptorLock_);
    return chatCryptor_;
}

void NBChatSender::setChatCryptor(std::shared_ptr<INBChatCryptor> cryptor) {
    std::lock_guard lock(cryptorLock_);
    chatCryptor_ = std::move(cryptor);
}

// ---- Call forms

NBChatSender::MessagePtr NBChatSender::blockingSend(Preparation prepare, const MessagePtr& message, Progress progress,
                                                    std::optional<NBError>* error) {
    // A failed preparation returns at once and nothing is sent.
    if (auto failure = (this->*prepare)(message)) {
        setError(error, failure);
        return message;
    }
    std::promise<std::optional<NBError>> outcome;
    // done runs on sendOutcomeQueue_ through finishSend, or at once for a null message. This
    // thread blocks on the future until then, so it must not be sendOutcomeQueue_ itself.
    _sendMessage(message, progress, [&outcome](const std::optional<NBError>& e) { outcome.set_value(e); });
    setError(error, outcome.get_future().get());
    return message;
}

NBChatSender::MessagePtr NBChatSender::delegateSend(Preparation prepare, const MessagePtr& message, Progress progress) {
    auto failure = (this->*prepare)(message);
    // willSendMessage is told even when preparation failed; that failure also goes straight to
    // didSendMessage without any send.
    events().invoke([message, failure](IChatManagerDelegate& d) { d.willSendMessage(message, failure); });
    if (failure) {
        events().invoke([message, failure](IChatManagerDelegate& d) { d.didSendMessage(message, failure); });
        return message;
    }
    _sendMessage(message, progress, [self = shared(this), message](const std::optional<NBError>& error) {
        self->events().invoke([message, error](IChatManagerDelegate& d) { d.didSendMessage(message, error); });
    });
    return message;
}

NBChatSender::MessagePtr NBChatSender::blockSend(Preparation prepare, const MessagePtr& message, Progress progress,
                                                 MessageBlock prepareBlock, QueuePtr prepareQueue,
                                                 MessageBlock completion, QueuePtr completionQueue) {
    auto failure = (this->*prepare)(message);
    // The preparation block always runs; on failure the completion runs too, each on its own
    // queue.
    callBlock(prepareBlock, prepareQueue, message, failure);
    if (failure) {
        callBlock(completion, completionQueue, message, failure);
        return message;
    }
    _sendMessage(message, progress, [message, completion, completionQueue](const std::optional<NBError>& error) {
        callBlock(completion, completionQueue, message, error);
    });
    return message;
}

NBChatSender::MessagePtr NBChatSender::sendMessage(const MessagePtr& message, Progress progress,
                                                   std::optional<NBError>* error) {
    // The plain send forms use _formattedMessageBeforeSend and the resend forms use
    // _formattedMessageBeforeResend, each in a blocking, a delegate and a block shape.
    return blockingSend(&NBChatSender::_formattedMessageBeforeSend, message, std::move(progress), error);
}

NBChatSender::MessagePtr NBChatSender::asyncSendMessage(const MessagePtr& message, Progress progress) {
    return delegateSend(&NBChatSender::_formattedMessageBeforeSend, message, std::move(progress));
}

NBChatSender::MessagePtr NBChatSender::asyncSendMessage(const MessagePtr& message, Progress progress,
                                                        MessageBlock prepare, QueuePtr prepareQueue,
                                                        MessageBlock completion, QueuePtr completionQueue) {
    return blockSend(&NBChatSender::_formattedMessageBeforeSend, message, std::move(progress), std::move(prepare),
                     std::move(prepareQueue), std::move(completion), std::move(completionQueue));
}

NBChatSender::MessagePtr NBChatSender::resendMessage(const MessagePtr& message, Progress progress,
                                                     std::optional<NBError>* error) {
    return blockingSend(&NBChatSender::_formattedMessageBeforeResend, message, std::move(progress), error);
}

NBChatSender::MessagePtr NBChatSender::asyncResendMessage(const MessagePtr& message, Progress progress) {
    return delegateSend(&NBChatSender::_formattedMessageBeforeResend, message, std::move(progress));
}

NBChatSender::MessagePtr NBChatSender::asyncResendMessage(const MessagePtr& message, Progress progress,
                                                          MessageBlock prepare, QueuePtr prepareQueue,
                                                          MessageBlock completion, QueuePtr completionQueue) {
    return blockSend(&NBChatSender::_formattedMessageBeforeResend, message, std::move(progress), std::move(prepare),
                     std::move(prepareQueue), std::move(completion), std::move(completionQueue));
}

NBChatSender::MessagePtr NBChatSender::forwardMessage(const MessagePtr& message, const Ext& ext, const std::string& to,
                                                      bool isGroup, Progress progress, std::optional<NBError>* error) {
    // The copy starts with an empty receiver. The receiver, ext and group flag are set here, and
    // the send's preparation then lowercases the receiver and files the copy in its conversation.
    auto copy = _preForwardMessage(message);
    copy->setExt(ext);
    copy->setTo(to);
    copy->setIsGroup(isGroup);
    return sendMessage(copy, std::move(progress), error);
}

NBChatSender::MessagePtr NBChatSender::asyncForwardMessage(const MessagePtr& message, const Ext& ext,
                                                           const std::string& to, bool isGroup, Progress progress) {
    auto copy = _preForwardMessage(message);
    copy->setExt(ext);
    copy->setTo(to);
    copy->setIsGroup(isGroup);
    return asyncSendMessage(copy, std::move(progress));
}

NBChatSender::MessagePtr NBChatSender::asyncForwardMessage(const MessagePtr& message, const Ext& ext,
                                                           const std::string& to, bool isGroup, Progress progress,
                                                           MessageBlock prepare, QueuePtr prepareQueue,
                                                           MessageBlock completion, QueuePtr completionQueue) {
    auto copy = _preForwardMessage(message);
    copy->setExt(ext);
    copy->setTo(to);
    copy->setIsGroup(isGroup);
    // Only this form pools the copy before its preparation; the others pool it later, in
    // _sendMessage.
    NBMessagePool::addMessageToPool(copy);
    return asyncSendMessage(copy, std::move(progress), std::move(prepare), std::move(prepareQueue),
                            std::move(completion), std::move(completionQueue));
}

// ---- Preparation

std::optional<NBError> NBChatSender::_formattedMessageBeforeSend(const MessagePtr& message) {
    const std::string account = senderLoginAccount();
    // Not being logged in is checked before a null message, so a null message with no login
    // reports NotLoggedIn.
    if (account.empty()) return NBError::make(NBErrorCode::NotLoggedIn);
    if (!message) return std::nullopt;  // the send itself reports the missing message
    message->setDeliveryState(NBMessageDeliveryStatePending);
    // A receiver of "UserA" becomes the chatter "usera", and the same value is stored as to and as
    // the conversation chatter.
    const std::string chatter = platform::lowercaseString(message->to().value_or(""));
    message->setFrom(platform::lowercaseString(account));
    message->setTo(chatter);
    message->setConversationChatter(chatter);
    message->setTimestamp(nowInMilliseconds());
    message->setIsRead(true);
    if (message->isGroup()) message->setGroupSenderName(platform::lowercaseString(account));
    // Outgoing bodies record their thumbnail and attachment statuses as succeeded, so they are
    // never queued for download.
    for (const auto& body : message->messageBodies()) {
        if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body))
            image->setThumbnailDownloadStatus(NBAttachmentDownloadStatusSucceeded);
        if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body))
            video->setThumbnailDownloadStatus(NBAttachmentDownloadStatusSucceeded);
        if (auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body))
            file->setAttachmentDownloadStatus(NBAttachmentDownloadStatusSucceeded);
    }
    // Command messages skip all of this: no conversation, no file move and no insert.
    if (!NBConversationTable::_didContainsCommandInMessage(*message)) {
        // A conversation made here is stored and announced with didUpdateConversationList.
        auto conversation = conversationForChatter(chatter, message->isGroup());
        // Files are moved before the insert, so the inserted message already carries its new
        // paths.
        _adjustMessageDirectoryForSendMessage(message);
        if (conversation) conversation->internal()->insertMessage(message, true);
    }
    message->setDeliveryState(NBMessageDeliveryStateDelivering);
    return std::nullopt;
}

std::optional<NBError> NBChatSender::_formattedMessageBeforeResend(const MessagePtr& message) {
    // A resend keeps its id, receiver and timestamp. The sender is set without lowercasing, and no
    // conversation insert takes place.
    const std::string account = senderLoginAccount();
    if (account.empty()) return NBError::make(NBErrorCode::NotLoggedIn);
    if (!message) return std::nullopt;
    message->setFrom(account);
    message->setDeliveryState(NBMessageDeliveryStateDelivering);
    message->setIsRead(true);
    _adjustMessageDirectoryForSendMessage(message);
    return std::nullopt;
}

void NBChatSender::_adjustMessageDirectoryForSendMessage(const MessagePtr& message) {
    // Files are sorted into a folder for each chatter and body type, named from a path-safe form
    // of the receiver.
    const std::string chatter = nb_safePathComponent(message->to().value_or(""));
    for (const auto& body : message->messageBodies()) {
        if (!body) continue;
        auto folder = DirectoryUtils::chatDirForChatter(chatter, body->messageBodyType());
        if (!folder) continue;
        for (const auto& payload : filePayloads(body)) {
            const auto source = payload ? payload->localPath() : std::nullopt;
            // A path that already contains the folder is treated as already moved; an empty or
            // missing path is skipped.
            if (!source || source->empty() || source->find(*folder) != std::string::npos) continue;
            const std::string target = *folder + "/" + fs::path(*source).filename().string();
            std::error_code ec;
            if (!fs::exists(*source, ec)) continue;
            // A file of the same name in the folder is replaced.
            fs::remove(target, ec);
            // The payload's path changes only when the move succeeded; on failure it still points
            // to the source.
            if (moveFile(*source, target)) payload->setLocalPath(target);
        }
    }
}

NBChatSender::MessagePtr NBChatSender::_preForwardMessage(const MessagePtr& message) {
    NBMessage::Bodies bodies;
    auto bytesOf = [](const std::shared_ptr<INBChatFile>& file) {
        auto path = file ? file->localPath() : std::nullopt;
        // A payload without a path, or with a file that cannot be read, gives empty bytes; the
        // copy is still built.
        return path ? platform::readFileBytes(*path).value_or(platform::Bytes{}) : platform::Bytes{};
    };
    auto nameOf = [](const std::shared_ptr<INBChatFile>& file) { return file ? file->displayName() : std::nullopt; };
    // The copy gets new bodies built from the source files' bytes, so later changes to the copy's
    // files do not touch the source message's files.
    for (const auto& body : message ? message->messageBodies() : NBMessage::Bodies{}) {
        if (!body) continue;
        const auto payload = std::dynamic_pointer_cast<INBChatFile>(body->chatObject());
        switch (body->messageBodyType()) {
            case NBMessageBodyTypeText:
                bodies.push_back(NBTextMessageBody::initWithChatObject(
                    NBChatText::initWithText(std::dynamic_pointer_cast<NBTextMessageBody>(body)->text())));
                break;
            case NBMessageBodyTypeImage: {
                auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body);
                auto picture = NBChatImage::initWithData(bytesOf(image->image()), nameOf(image->image()));
                auto thumbnail =
                    NBChatImage::initWithData(bytesOf(image->thumbnailImage()), nameOf(image->thumbnailImage()));
                bodies.push_back(NBImageMessageBody::initWithImage(picture, thumbnail));
                break;
            }
            case NBMessageBodyTypeVideo: {
                const int64_t duration = std::dynamic_pointer_cast<NBVideoMessageBody>(body)->duration();
                auto video = NBChatVideo::initWithData(bytesOf(payload), nameOf(payload));
                // The copy makes its cover (and size) from its file, as a video sent from a file
                // does: without one its receivers would have no picture to show.
                video->setShouldGenerateThumbnail(true);
                auto copy = NBVideoMessageBody::initWithChatObject(video);
                // A file that does not read as a movie tells no duration: the source's stays.
                if (copy->duration() == 0) copy->setDuration(duration);
                bodies.push_back(copy);
                break;
            }
            case NBMessageBodyTypeVoice: {
                auto voice = NBChatVoice::initWithData(bytesOf(payload), nameOf(payload));
                // The voice duration is copied from the source body.
                voice->setDuration(std::dynamic_pointer_cast<NBVoiceMessageBody>(body)->duration());
                bodies.push_back(NBVoiceMessageBody::initWithChatObject(voice));
                break;
            }
            case NBMessageBodyTypeFile:
                bodies.push_back(
                    NBFileMessageBody::initWithChatObject(NBChatFile::initWithData(bytesOf(payload), nameOf(payload))));
                break;
            case NBMessageBodyTypeLocation: {
                auto location = std::dynamic_pointer_cast<NBLocationMessageBody>(body);
                bodies.push_back(NBLocationMessageBody::initWithChatObject(NBChatLocation::initWithLatitude(
                    location->latitude(), location->longitude(), location->address())));
                break;
            }
            case NBMessageBodyTypeCommand: {
                auto command = NBChatCommand::init();
                command->setCmd(std::dynamic_pointer_cast<NBCommandMessageBody>(body)->action());
                bodies.push_back(NBCommandMessageBody::initWithChatObject(command));
                break;
            }
            default:
                // Any other body type is shared with the source, not copied.
                bodies.push_back(body);
        }
    }
    auto copy = NBMessage::initWithReceiver("", bodies);
    // This is the raw login account; the send's preparation lowercases it afterwards.
    copy->setFrom(senderLoginAccount());
    copy->setDeliveryState(NBMessageDeliveryStateDelivering);
    copy->setTimestamp(nowInMilliseconds());
    copy->setIsRead(true);
    return copy;
}

// ---- The send

struct NBChatSender::InFlight {
    MessagePtr message;
    std::string id;  // the client's id the record went out under
    std::shared_ptr<XMPPChatdata> chat;
    SendDone done;
    // kSendWaiting until the one resend after a reconnect sets kSendResent; a resent entry is
    // given up at the next disconnect.
    int status = kSendWaiting;
    // Each arming increments this. A timer only acts when its own number still matches: the first
    // arming makes it 1, a resend makes it 2, and the first timer then finds 1 ≠ 2 and does
    // nothing.
    uint64_t deadline = 0;  // which armed deadline still counts
};

void NBChatSender::_sendMessage(const MessagePtr& message, const Progress& progress, SendDone done) {
    // A null message fails at once on the caller's thread with EmptyMessage.
    if (!message) return done(NBError::make(NBErrorCode::EmptyMessage));
    // The message is pooled under its client id before any wait, so pool lookups by that id find
    // it while it is in flight.
    NBMessagePool::addMessageToPool(message);
    // Nothing to upload and nothing to wait for: handed over at once, without a thread's hop.
    if (!hasFileBodies(*message) && context().session().isConnected() && !isLoggingIn())
        return uploadAndHandOver(message, progress, std::move(done));
    sendMessageQueue_->async([self = shared(this), message, progress, done = std::move(done)] {
        auto& session = self->context().session();
        // A wait is needed while logged in but disconnected, or while a login is under way;
        // otherwise the upload starts at once.
        const bool wait = (!session.isConnected() && self->isLoggedIn()) || self->isLoggingIn();
        self->afterSessionWait(message, wait,
                               [self, message, progress, done] { self->uploadAndHandOver(message, progress, done); });
    });
}

void NBChatSender::afterSessionWait(const MessagePtr& message, bool wait, std::function<void()> then) {
    if (!wait) return then();
    // The send buffer gets the message with kSendConnectionWait and sendMessageQueue_, and decides
    // when then runs.
    messageSendBuffer_->addMessageToBuffer(message, kSendConnectionWait, sendMessageQueue_, std::move(then));
}

void NBChatSender::uploadAndHandOver(const MessagePtr& message, const Progress& progress, SendDone done) {
    // The client id is read before the upload, because finishSend needs the id the message's row
    // was stored under.
    const std::string id = message->messageId().value_or("");
    // After any wait, a session that is still down ends the send as failed, with nothing uploaded.
    if (!context().session().isConnected())
        return finishSend(message, id, NBMessageDeliveryStateFailed, NBError::make(NBErrorCode::ServerNotReachable),
                          done);
    if (auto failure = _uploadMessage(message, progress))
        return finishSend(message, id, NBMessageDeliveryStateFailed, failure, done);
    // The record is built after the upload, because the upload writes the remote paths, ids and
    // keys into the bodies, and the record must carry them.
    auto chat = payload().serializeChat(message);
    message->setDeliveryState(NBMessageDeliveryStateDelivering);
    // The session may have dropped during the upload; this second wait covers that.
    const bool wait = !context().session().isConnected() && isLoggedIn();
    afterSessionWait(message, wait,
                     [self = shared(this), message, chat, done] { self->handOver(message, chat, done); });
}

void NBChatSender::handOver(const MessagePtr& message, const std::shared_ptr<XMPPChatdata>& chat, SendDone done) {
    auto entry =
        std::make_shared<InFlight>(InFlight{message, message->messageId().value_or(""), chat, std::move(done)});
    {
        std::lock_guard lock(chatStatusLock_);
        // The entry is registered before the stanza goes out, so an acknowledgement that arrives
        // before sendMessage returns still finds it. Several entries may share one id.
        inFlight_.emplace(entry->id, entry);
    }
    if (!context().session().sendMessage(chat)) {
        // Not handed over: no acknowledgement can come for it.
        {
            std::lock_guard lock(chatStatusLock_);
            // If the entry is already gone, another path took it and settles it, so this one must
            // not finish it a second time.
            if (!removeLocked(entry)) return;
        }
        return finishSend(message, entry->id, NBMessageDeliveryStateFailed,
                          NBError::make(NBErrorTexts::ServerTimeoutWithPeriod), entry->done);
    }
    armDeadline(entry);
}

void NBChatSender::armDeadline(const InFlightPtr& entry) {
    uint64_t deadline;
    {
        std::lock_guard lock(chatStatusLock_);
        // The counter changes under the same lock that the timer's check uses.
        deadline = ++entry->deadline;
    }
    // Held weakly: a settled send is gone at once, not when its deadline passes.
    platform::dispatch::after(kSendAckWait, sendMessageQueue_,
                              [weakSelf = weak(this), weakEntry = std::weak_ptr<InFlight>(entry), deadline] {
                                  auto self = weakSelf.lock();
                                  auto entry = weakEntry.lock();
                                  if (!self || !entry) return;
                                  {
                                      std::lock_guard lock(self->chatStatusLock_);
                                      // A stale timer, or an entry already taken by an
                                      // acknowledgement or a disconnect, does nothing.
                                      if (entry->deadline != deadline || !self->removeLocked(entry)) return;
                                  }
                                  // settle still consults midDictionary_, so a timer that takes
                                  // the entry just as an acknowledgement is recorded still
                                  // finishes it as delivered.
                                  self->settle(entry);
                              });
}

bool NBChatSender::removeLocked(const InFlightPtr& entry) {
    // The entry is matched by pointer among entries of equal id. Only the caller that removes it
    // gets true, which ensures each entry is settled once.
    auto [first, last] = inFlight_.equal_range(entry->id);
    for (auto it = first; it != last; ++it)
        if (it->second == entry) {
            inFlight_.erase(it);
            return true;
        }
    return false;
}

void NBChatSender::settle(const InFlightPtr& entry) {
    std::string serverId;
    bool acknowledged = false;
    {
        std::lock_guard lock(chatStatusLock_);
        // An id recorded by xmppDidMessageSendSuccess means the send was acknowledged, whatever
        // path settles it.
        if (auto found = midDictionary_.find(entry->id); found != midDictionary_.end()) {
            acknowledged = true;
            serverId = found->second;
            // Kept while another send of the same id is still in flight.
            if (!inFlight_.count(entry->id)) midDictionary_.erase(found);
        }
    }
    const auto& message = entry->message;
    if (!acknowledged)
        return finishSend(message, entry->id, NBMessageDeliveryStateFailed,
                          NBError::make(NBErrorTexts::ServerTimeoutWithPeriod), entry->done);
    // The client's id stays pooled until the store has the server's (finishSend): a page read from
    // the store in between must find this object under the id its row still carries, not make a
    // second one.
    if (serverId != entry->id) {
        // The message is pooled again under the server's id; the client id is retired later, on
        // the outcome queue.
        message->setMessageId(serverId);
        NBMessagePool::addMessageToPool(message);
    }
    finishSend(message, entry->id, NBMessageDeliveryStateDelivered, std::nullopt, entry->done);
}

void NBChatSender::finishSend(const MessagePtr& message, const std::string& sentId, NBMessageDeliveryState state,
                              const std::optional<NBError>& error, const SendDone& done) {
    // The state is set on the object before the store update, so readers see the outcome right
    // away.
    message->setDeliveryState(state);
    // This differs from sentId only when settle adopted a server id: a send out as "c1" and
    // acknowledged as "s9" asks the store to update row c1 with s9 and then retires c1.
    const std::string newId = message->messageId().value_or("");
    // Answered once the outcome is committed, whether or not the row could take it, on a queue of
    // its own in the order of the commits: an adopted id's client id is retired there, off the
    // store's queue, as the reads it waits for need that queue.
    context().store().asyncUpdateSentMessage(sentId, newId, state,
                                             [queue = sendOutcomeQueue_, sentId, newId, done, error](bool) {
                                                 queue->async([sentId, newId, done, error] {
                                                     if (newId != sentId) NBMessagePool::retireMessageId(sentId);
                                                     done(error);
                                                 });
                                             });
}

// ---- Attachments

std::string NBChatSender::encryptedFile(const std::string& path, const MessagePtr& message) {
    auto plain = platform::readFileBytes(path);
    // Any failure (an unreadable file, no cryptor, a failed encryption or a failed write) gives an
    // empty path.
    if (!plain) return "";
    auto cryptor = chatCryptor();
    auto cipher = cryptor ? cryptor->encryptData(*plain, {message}) : std::nullopt;
    if (!cipher) return "";
    // A folder of its own: sends running at once may carry files of the same name.
    const std::string folder = platform::tmpPath() + "/" + DirectoryUtils::generateTrimmedUUID();
    platform::makePrivateFolder(folder);
    const std::string copy = folder + "/" + fs::path(path).filename().string();
    return platform::writeFileAtomically(copy, *cipher) ? copy : "";
}

Value NBChatSender::_filePathForUploadWithMessageBody(const std::shared_ptr<INBMessageBody>& body,
                                                      const MessagePtr& message) {
    Value paths = Value::object();
    auto add = [&](const char* key, const std::optional<std::string>& path) {
        // Missing or empty paths are left out, so a key is present only with a real path.
        if (path && !path->empty()) paths[key] = *path;
    };
    switch (body->messageBodyType()) {
        case NBMessageBodyTypeImage: {
            auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body);
            if (image->image() && image->image()->localPath()) {
                // The optimized image is saved before its path is read, and that path is the one
                // uploaded.
                image->image()->saveOptimizedImageToDisk();
                add(kUploadAppendixPath, image->image()->localPath());
            }
            // The server makes thumbnails of plain images; an enciphered one it cannot read.
            if (message->requireEncryption() && image->thumbnailImage()) {
                image->thumbnailImage()->saveOptimizedImageToDisk();
                add(kUploadThumbnailPath, image->thumbnailImage()->localPath());
            }
            break;
        }
        case NBMessageBodyTypeVideo: {
            auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body);
            add(kUploadAppendixPath, video->localPath());
            // A video always uploads its thumbnail when it has one, with or without encryption.
            add(kUploadThumbnailPath, video->thumbnailLocalPath());
            break;
        }
        case NBMessageBodyTypeVoice:
        case NBMessageBodyTypeFile:
            add(kUploadAppendixPath, std::dynamic_pointer_cast<INBFileMessageBody>(body)->localPath());
            break;
        default:
            break;
    }
    if (message->requireEncryption())
        for (auto& [key, path] : paths.items()) path = encryptedFile(path.get<std::string>(), message);
    return paths;
}

std::optional<NBError> NBChatSender::_uploadMessage(const MessagePtr& message, const Progress& progress) {
    const std::string appkeyPath = NBConfigManager::shareManager()->urlAppkey();
    // An empty appkey path leaves the API empty instead of making a bare "/chatfiles".
    const std::string api = appkeyPath.empty() ? appkeyPath : appkeyPath + "/chatfiles";
    XDHttpManager::Headers headers;
    // The Authorization header is sent only when a token exists.
    if (auto token = NBConfigManager::shareManager()->restToken(); !token.empty()) headers["Authorization"] = token;

    // One upload; a file upload reports its progress. The enciphered copy goes in every case.
    auto upload = [&](const std::shared_ptr<INBMessageBody>& body, const std::string& path,
                      bool isThumbnail) -> std::optional<NBError> {
        std::shared_ptr<NBTransferProgress> relay;
        // Only the main file reports progress; thumbnails upload silently.
        if (!isThumbnail) {
            relay = NBTransferProgress::make(progress, message, body);
            relay->report(0);
        }
        std::optional<NBError> error;
        Value reply = XDHttpManager::shareManager().uploadWithApiAfterServerAddress(
            api, path, headers, nullptr, -1, relay ? relay->block() : nullptr, &error);
        if (relay) relay->finish(!error);
        if (message->requireEncryption()) {
            std::error_code ec;
            // Deletes the copy's folder after both a success and a failure. This assumes every
            // path under encryption came from encryptedFile, whose copies each sit alone in their
            // own temporary folder.
            fs::remove_all(fs::path(path).parent_path(), ec);
        }
        if (error) return error;
        const Value entities = reply.is_object() && reply.contains("entities") ? reply["entities"] : Value();
        // A reply without a usable last entity counts as success, and the body's remote fields
        // stay unset.
        if (!entities.is_array() || entities.empty() || !entities.back().is_object()) return std::nullopt;
        const std::string uuid = textIn(entities.back(), "uuid");
        // Built from the reply's uri and the entity's uuid: a uri "base" and a uuid "u1" give
        // "base/u1".
        const std::string remote = textIn(reply, "uri") + "/" + uuid;
        const std::string secret = textIn(entities.back(), "share-secret");
        // The main file's result goes to the file body's own fields, and a thumbnail's to the
        // image or video thumbnail fields.
        if (!isThumbnail) {
            auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body);
            file->setUuid(uuid);
            file->setRemotePath(remote);
            file->setSecretKey(secret);
        } else if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body)) {
            image->setThumbnailUuid(uuid);
            image->setThumbnailRemotePath(remote);
            image->setThumbnailSecretKey(secret);
        } else if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body)) {
            video->setThumbnailUuid(uuid);
            video->setThumbnailRemotePath(remote);
            video->setThumbnailSecretKey(secret);
        }
        return std::nullopt;
    };

    // For each body the thumbnail goes before the main file; the first error ends the whole upload
    // with that error.
    for (const auto& body : message->messageBodies()) {
        if (!body) continue;
        const Value paths = _filePathForUploadWithMessageBody(body, message);
        if (paths.contains(kUploadThumbnailPath))
            if (auto error = upload(body, paths[kUploadThumbnailPath].get<std::string>(), true)) return error;
        if (paths.contains(kUploadAppendixPath))
            if (auto error = upload(body, paths[kUploadAppendixPath].get<std::string>(), false)) return error;
    }
    return std::nullopt;
}

// ---- The envelope

NBChatManagerPayload NBChatSender::payload() {
    // Built for each call, so it always uses the current cryptor. The nick lookup holds this
    // sender weakly and gives nothing once it is gone.
    return NBChatManagerPayload(chatCryptor(), context().usernameConverterPointer(),
                                [service = weak(this)](const std::string& account, const std::string& groupId) {
                                    auto self = service.lock();
                                    return self ? self->nickForAccount(account, groupId) : std::nullopt;
                                });
}

// ---- Acknowledgements, refusals, losses and reconnects

void NBChatSender::xmppDidMessageSendSuccess(XMPPManager&, const std::shared_ptr<XMPPReceiptResp>& receipt) {
    if (!receipt) return;
    std::vector<InFlightPtr> acknowledged;
    {
        std::lock_guard lock(chatStatusLock_);
        // An acknowledgement without a server id acknowledges as well: the client's id stays.
        midDictionary_[receipt->chatId] = receipt->mid.empty() ? receipt->chatId : receipt->mid;
        auto [first, last] = inFlight_.equal_range(receipt->chatId);
        for (auto it = first; it != last; ++it) acknowledged.push_back(it->second);
        // Every in-flight entry with this id is taken at once and settled outside the lock.
        inFlight_.erase(first, last);
        // With nothing in flight, a mapping without a server id is dropped. One with a server id
        // stays, so a settle already under way for this id can still find it.
        if (acknowledged.empty() && receipt->mid.empty()) midDictionary_.erase(receipt->chatId);
    }
    for (const auto& entry : acknowledged) settle(entry);
}

void NBChatSender::xmppDidMessageSendFailure(XMPPManager&, const platform::xmpp::ElementPtr& stanza) {
    if (!stanza) return;
    std::string id = stanza->attributeString("id");
    // An id with exactly one underscore keeps the part after it: "x_c1" becomes "c1". An id with
    // no underscore, or with two or more ("a_b_c"), stays as it is.
    if (auto underscore = id.find('_');
        underscore != std::string::npos && id.find('_', underscore + 1) == std::string::npos)
        id = id.substr(underscore + 1);
    if (!id.empty()) {
        // The failure is recorded for any sender, both in the store and on the pooled object,
        // before the group test below.
        context().store().updateMessageForIDToState(id, NBMessageDeliveryStateFailed);
        if (auto pooled = NBMessagePool::messageWithMessageId(id))
            pooled->setDeliveryState(NBMessageDeliveryStateFailed);
    }
    // A refusal of a group send comes from the room; the waiting send ends by its own deadline.
    auto from = platform::xmpp::JID::parse(stanza->attributeString("from"));
    if (!from || from->domain() != NBConfigManager::shareManager()->sdkConfig()->groupDomain()) return;
    // The group is named from the sender's bare JID.
    const std::string groupId = context().usernameConverter().key2GroupId(from->bare(), nullptr);
    // A stanza whose error cannot be read is refused with a default error's code.
    const int64_t code = XMPPManager::errorWithXMPPMessage(*stanza).value_or(NBError()).errorCode();
    const NBError error = NBError::make(groupRefusal(code));
    events().invoke([id, groupId, error](IChatManagerDelegate& d) { d.didReceiveMessageId(id, groupId, error); });
}

void NBChatSender::xmppDidDisconnect(XMPPManager&) {
    // Entries still waiting stay in flight; resendMessagesIfNecessary sends them again after the
    // reconnect.
    reportSessionLost();
    // The resent ones had their one resend: the loss ends them now.
    std::vector<InFlightPtr> givenUp;
    {
        std::lock_guard lock(chatStatusLock_);
        for (auto it = inFlight_.begin(); it != inFlight_.end();) {
            if (it->second->status != kSendResent) {
                ++it;
                continue;
            }
            givenUp.push_back(it->second);
            it = inFlight_.erase(it);
        }
    }
    // These are settled as timeouts unless an acknowledgement for their id was already recorded.
    for (const auto& entry : givenUp) settle(entry);
}

void NBChatSender::resendMessagesIfNecessary() {
    std::vector<InFlightPtr> resend;
    {
        std::lock_guard lock(chatStatusLock_);
        // Only waiting entries are flipped to resent, under the lock, so each send is resent at
        // most once.
        for (auto& [id, entry] : inFlight_)
            if (entry->status == kSendWaiting) {
                entry->status = kSendResent;
                resend.push_back(entry);
            }
    }
    for (const auto& entry : resend) {
        if (context().session().sendMessage(entry->chat)) {
            // Arming again makes the earlier deadline stale, so only the new timer counts.
            armDeadline(entry);
            continue;
        }
        {
            std::lock_guard lock(chatStatusLock_);
            // If another path already took the entry, it settles it instead.
            if (!removeLocked(entry)) continue;
        }
        settle(entry);
    }
}

// ---- Clean-up

void NBChatSender::changeAllDeliveringMessageToFailed() {
    // This walks the whole pool, not only messages in flight, and then drops every pooled object.
    for (const auto& message : NBMessagePool::allCachedMessages())
        if (message) message->updateMessageStatusFailedToDB();
    NBMessagePool::clearPool();
}

void NBChatSender::clearSendState() {
    changeAllDeliveringMessageToFailed();
    messageSendBuffer_->clearAllBuffer();
    // Resetting the flag lets the next loss be reported again, since reportSessionLost only tells
    // on the flag's first change to true.
    sessionLostReported_ = false;
}
