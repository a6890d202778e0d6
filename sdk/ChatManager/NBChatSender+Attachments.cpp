// Automatic downloads of received messages: image and video thumbnails and voice files, at most
// eleven messages at a time, the rest waiting in arrival order. The set in flight and the waiting
// list are tested and changed together under downloadLock_. And the download status of a
// message's files, which the on-demand downloads keep too.
#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/NBAttachmentDownload.h"
#include "sdk/ChatManager/NBChatSender.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/database/DXDBManager.h"

using platform::dispatch::Queue;

namespace {

// Gives an empty string for a missing value, so a missing path and an empty path fail the same
// emptiness test.
std::string textOr(const std::optional<std::string>& text) { return text.value_or(""); }

// The thumbnail of an image comes from the sender when the message was enciphered (the server
// cannot read the picture), else from the server, made from the main file.
NBAttachmentDownloads automaticDownloads(const std::shared_ptr<INBMessageBody>& body, bool isEncryptedOnServer) {
    // Every thumbnail download gets this size ceiling; only the voice file below gets the larger
    // voice ceiling.
    constexpr uint64_t kThumbnail = NBAttachmentDownload::kMaxThumbnailBytes;
    if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body)) {
        // A thumbnail needs both ends, where it lives remotely and where it goes locally; missing
        // either, the body downloads nothing automatically.
        if (textOr(image->thumbnailRemotePath()).empty() || textOr(image->thumbnailLocalPath()).empty()) return {};
        if (isEncryptedOnServer)
            return {{*image->thumbnailRemotePath(), *image->thumbnailLocalPath(), textOr(image->thumbnailSecretKey()),
                     false, 0, kThumbnail}};
        // A server-made thumbnail is read with the main image's secret key and flagged true; the
        // enciphered case above uses the thumbnail's own key and the flag false.
        return {{*image->thumbnailRemotePath(), *image->thumbnailLocalPath(), textOr(image->secretKey()), true, 0,
                 kThumbnail}};
    }
    if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body)) {
        // A video thumbnail always comes from the sender, so it always uses its own key with the
        // flag false.
        if (textOr(video->thumbnailRemotePath()).empty() || textOr(video->thumbnailLocalPath()).empty()) return {};
        return {{*video->thumbnailRemotePath(), *video->thumbnailLocalPath(), textOr(video->thumbnailSecretKey()),
                 false, 0, kThumbnail}};
    }
    if (auto voice = std::dynamic_pointer_cast<NBVoiceMessageBody>(body)) {
        if (textOr(voice->remotePath()).empty() || textOr(voice->localPath()).empty()) return {};
        // A voice body downloads its whole file, passing its known length and the voice ceiling;
        // thumbnails pass 0 there.
        return {{*voice->remotePath(), *voice->localPath(), textOr(voice->secretKey()), false, voice->fileLength(),
                 NBAttachmentDownload::kMaxVoiceBytes}};
    }
    // File bodies and bodies without files get nothing automatically; the full files wait for an
    // on-demand fetch.
    return {};
}

// The file a body's automatic download must leave: the thumbnail of an image or video, the file of
// a voice or file body.
std::optional<std::string> expectedFile(const std::shared_ptr<INBMessageBody>& body) {
    // Image and video bodies are also file bodies, so they are tested first; otherwise the file
    // branch would expect their main file instead of the thumbnail.
    if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body))
        return image->thumbnailImage() ? image->thumbnailImage()->localPath() : std::nullopt;
    if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body)) return video->thumbnailLocalPath();
    if (auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body)) return file->localPath();
    return std::nullopt;
}

}  // namespace

// A null message is ignored. At the cap it joins the back of the waiting list; otherwise it joins
// the in-flight set and starts. The lock is released before the task is queued.
void NBChatSender::addMessageToDownloadQueue(const MessagePtr& message) {
    if (!message) return;
    {
        std::lock_guard lock(downloadLock_);
        if (downloadingMessageSet_.size() >= kMaxDownloadingMessages) {
            willDownloadMessages_.push_back(message);
            return;
        }
        downloadingMessageSet_.insert(message);
    }
    asyncFetchAttachmentForMessage(message);
}

// A snapshot only; the count can change as soon as the lock is released.
size_t NBChatSender::downloadingMessagesCount() {
    std::lock_guard lock(downloadLock_);
    return downloadingMessageSet_.size();
}

size_t NBChatSender::waitingDownloadMessagesCount() {
    std::lock_guard lock(downloadLock_);
    return willDownloadMessages_.size();
}

void NBChatSender::asyncFetchAttachmentForMessage(const MessagePtr& message) {
    Queue::global(Queue::Priority::Background)->async([self = shared(this), message] {
        auto error = self->_downloadAttachmentsForMessage(message);
        // Deciphering runs only after every download succeeded, and only for messages whose files
        // were enciphered.
        if (!error && message->isEncryptedOnServer()) error = self->decryptDownloadedFiles(message);
        if (error) {
            self->events().invoke(
                [message, error](IChatManagerDelegate& d) { d.didMessageAttachmentsStatusChanged(message, error); });
        } else {
            self->events().invoke([message](IChatManagerDelegate& d) {
                // Success reports full progress first, then a status change with no error.
                d.didFetchingMessageAttachments(message, 1.0f);
                d.didMessageAttachmentsStatusChanged(message, std::nullopt);
            });
        }
        // The message leaves the set before the next one is pulled, so the slot it held is free
        // for the size check in _downloadNextMessageAttachment.
        self->_removeMessageFromDownloadingQueue(message);
        // Each finished message starts at most one waiting message, so the number in flight never
        // grows past the cap this way.
        self->_downloadNextMessageAttachment();
    });
}

std::optional<NBError> NBChatSender::_downloadAttachmentsForMessage(const MessagePtr& message) {
    // A null message or one without bodies returns no error and records no status, so
    // asyncFetchAttachmentForMessage reports it as a success.
    if (!message || message->messageBodies().empty()) return std::nullopt;
    NBAttachmentDownload::claimFileNames(*message);
    // With fullDownload false, images and videos record this on their thumbnail status and voices
    // and files on their attachment status. Downloading is kept in memory only (see the end of
    // saveMessageDownloadStatus).
    saveMessageDownloadStatus(message, false, NBAttachmentDownloadStatusDownloading);
    events().invoke(
        [message](IChatManagerDelegate& d) { d.didMessageAttachmentsStatusChanged(message, std::nullopt); });
    const std::string token = NBConfigManager::shareManager()->restToken();
    // Only the bodies that had something to download must have left a file.
    std::vector<std::shared_ptr<INBMessageBody>> downloaded;
    for (const auto& body : message->messageBodies()) {
        auto downloads = automaticDownloads(body, message->isEncryptedOnServer());
        NBAttachmentDownload::shareWithinConversation(downloads, *message);
        NBAttachmentDownload::markAutomatic(downloads);
        for (const auto& download : downloads) {
            // The first failing download ends the whole message: the remaining bodies are not
            // tried, and the status becomes Failed.
            if (auto error = download.run(token, nullptr)) {
                saveMessageDownloadStatus(message, false, NBAttachmentDownloadStatusFailed);
                return error;
            }
        }
        if (!downloads.empty()) downloaded.push_back(body);
    }
    for (const auto& body : downloaded) {
        // The check runs before any deciphering; a body that downloaded nothing is not checked.
        if (!NBAttachmentDownload::fileExists(expectedFile(body))) {
            saveMessageDownloadStatus(message, false, NBAttachmentDownloadStatusFailed);
            return NBError::make(NBErrorTexts::AttachmentSaveFailed);
        }
    }
    saveMessageDownloadStatus(message, false, NBAttachmentDownloadStatusSucceeded);
    return std::nullopt;
}

std::optional<NBError> NBChatSender::decryptDownloadedFiles(const MessagePtr& message) {
    for (const auto& body : message->messageBodies()) {
        auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body);
        if (!file) continue;
        std::optional<std::string> thumbnail;
        if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body)) thumbnail = image->thumbnailLocalPath();
        if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body)) thumbnail = video->thumbnailLocalPath();
        // _decryptFile deletes a file it cannot decipher, so a failed decipher shows up as a
        // missing expected file in the check below; its return value is not needed here.
        if (NBAttachmentDownload::fileExists(file->localPath())) _decryptFile(*file->localPath(), message);
        if (thumbnail && NBAttachmentDownload::fileExists(thumbnail)) _decryptFile(*thumbnail, message);
        if (!NBAttachmentDownload::fileExists(expectedFile(body))) {
            saveMessageDownloadStatus(message, false, NBAttachmentDownloadStatusFailed);
            // The first body that fails stops the loop, and later bodies stay enciphered.
            return NBError::make(NBErrorTexts::DecryptFailed);
        }
    }
    return std::nullopt;
}

void NBChatSender::_removeMessageFromDownloadingQueue(const MessagePtr& message) {
    std::lock_guard lock(downloadLock_);
    // The set is matched by pointer, so only this same message object is removed.
    downloadingMessageSet_.erase(message);
}

void NBChatSender::_downloadNextMessageAttachment() {
    MessagePtr next;
    {
        std::lock_guard lock(downloadLock_);
        // Both conditions are checked under one lock, so two tasks finishing at once cannot both
        // take a slot. With 11 in flight and 3 waiting, one finisher drops the count to 10 and
        // pulls one, back to 11.
        if (willDownloadMessages_.empty() || downloadingMessageSet_.size() >= kMaxDownloadingMessages) return;
        next = willDownloadMessages_.front();
        // Taken from the front, so waiting messages start in arrival order.
        willDownloadMessages_.erase(willDownloadMessages_.begin());
        downloadingMessageSet_.insert(next);
    }
    asyncFetchAttachmentForMessage(next);
}

// ---- Download status

void NBChatSender::saveMessageDownloadStatus(const std::shared_ptr<NBMessage>& message, bool fullDownload,
                                             int64_t status) {
    if (!message) return;
    // The int64_t status is cast unchecked, so callers must pass one of the
    // NBAttachmentDownloadStatus values.
    const auto downloadStatus = static_cast<NBAttachmentDownloadStatus>(status);
    const auto bodies = message->messageBodies();
    for (const auto& body : bodies) {
        if (!body) continue;
        // The switch uses the declared body type and then casts; a body whose class does not match
        // its type is skipped.
        switch (body->messageBodyType()) {
            case NBMessageBodyTypeImage:
                if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body)) {
                    if (fullDownload)
                        image->setAttachmentDownloadStatus(downloadStatus);
                    else
                        image->setThumbnailDownloadStatus(downloadStatus);
                }
                break;
            case NBMessageBodyTypeVideo:
                if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body)) {
                    if (fullDownload)
                        video->setAttachmentDownloadStatus(downloadStatus);
                    else
                        video->setThumbnailDownloadStatus(downloadStatus);
                }
                break;
            case NBMessageBodyTypeVoice:
            // Voice and file bodies always record the attachment status, whatever fullDownload
            // says, so an automatic voice download marks the attachment.
            case NBMessageBodyTypeFile:
                if (auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body))
                    file->setAttachmentDownloadStatus(downloadStatus);
                break;
            // Text, location and command bodies carry no download status.
            default:
                break;
        }
    }
    // Only final states reach the store, with the bodies' updated statuses; a message without an
    // id is updated in memory only.
    if (status != NBAttachmentDownloadStatusDownloading && message->messageId())
        context().store().updateMessageForIDToBodies(*message->messageId(), bodies);
}
