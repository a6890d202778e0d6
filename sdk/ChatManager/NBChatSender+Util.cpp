// On-demand downloads of a received message's files: the full file of every file body, or the
// thumbnails of image and video bodies, each with its progress, or what a screen fetches without
// the user asking; files the sender enciphered are deciphered in place.
#include <filesystem>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/PercentEncoding.h"
#include "sdk/ChatManager/NBAttachmentDownload.h"
#include "sdk/ChatManager/NBChatSender.h"
#include "sdk/ChatManager/NBTransferProgress.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/catagory/NSString+nbdecoration.h"

using platform::dispatch::Queue;
namespace fs = std::filesystem;

namespace {

std::string utilTextOr(const std::optional<std::string>& text) { return text.value_or(""); }

// The files an on-demand fetch downloads for one body: the full file, or the thumbnail of an
// image or video; nothing for a file that is already here. A voice or a thumbnail has the same
// small ceiling as when it comes by itself: the chat screen asks for those as it shows them.
NBAttachmentDownloads downloadsForFetch(const std::shared_ptr<INBMessageBody>& body, bool fullDownload) {
    constexpr uint64_t kThumbnail = NBAttachmentDownload::kMaxThumbnailBytes;
    auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body);
    if (!file) return {};
    if (fullDownload) {
        if (utilTextOr(file->remotePath()).empty() || NBAttachmentDownload::fileExists(file->localPath())) return {};
        const bool voice = body->messageBodyType() == NBMessageBodyTypeVoice;
        return {{*file->remotePath(), utilTextOr(file->localPath()), utilTextOr(file->secretKey()), false,
                 file->fileLength(),
                 voice ? NBAttachmentDownload::kMaxVoiceBytes : NBAttachmentDownload::kMaxAttachmentBytes}};
    }
    if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body)) {
        if (utilTextOr(image->thumbnailRemotePath()).empty() || utilTextOr(image->thumbnailLocalPath()).empty() ||
            NBAttachmentDownload::fileExists(image->thumbnailLocalPath()))
            return {};
        NBAttachmentDownload download{*image->thumbnailRemotePath(),
                                      *image->thumbnailLocalPath(),
                                      utilTextOr(image->thumbnailSecretKey()),
                                      false,
                                      0,
                                      kThumbnail};
        if (download.secretKey.empty()) {
            download.isThumbsGeneratedOnServer = true;
            download.secretKey = utilTextOr(image->secretKey());
        }
        return {download};
    }
    if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body)) {
        if (utilTextOr(video->thumbnailRemotePath()).empty() || utilTextOr(video->thumbnailLocalPath()).empty() ||
            NBAttachmentDownload::fileExists(video->thumbnailLocalPath()))
            return {};
        return {{*video->thumbnailRemotePath(), *video->thumbnailLocalPath(), utilTextOr(video->thumbnailSecretKey()),
                 false, 0, kThumbnail}};
    }
    return {};
}

// The characters that stand in a URL as they are besides letters and digits: the unreserved and
// the reserved ones.
constexpr const char* kUrlCharacters = "-._~:/?#[]@!$&'()*+,;=";

}  // namespace

// ---- Call forms

NBChatSender::MessagePtr NBChatSender::fetchMessage(const MessagePtr& message, Progress progress,
                                                    std::optional<NBError>* error) {
    return fetchMessage(message, FetchScope::Files, std::move(progress), error);
}

NBChatSender::MessagePtr NBChatSender::fetchMessageThumbnail(const MessagePtr& message, Progress progress,
                                                             std::optional<NBError>* error) {
    return fetchMessage(message, FetchScope::Thumbnails, std::move(progress), error);
}

void NBChatSender::asyncFetchMessage(const MessagePtr& message, Progress progress) {
    Queue::global(Queue::Priority::Background)->async([self = shared(this), message, progress] {
        std::optional<NBError> error;
        self->fetchMessage(message, FetchScope::Files, progress, &error);
        self->events().invoke([message, error](IChatManagerDelegate& d) { d.didFetchMessage(message, error); });
    });
}

void NBChatSender::asyncFetchMessageThumbnail(const MessagePtr& message, Progress progress) {
    Queue::global(Queue::Priority::Background)->async([self = shared(this), message, progress] {
        std::optional<NBError> error;
        self->fetchMessage(message, FetchScope::Thumbnails, progress, &error);
        self->events().invoke(
            [message, error](IChatManagerDelegate& d) { d.didFetchMessageThumbnail(message, error); });
    });
}

void NBChatSender::asyncFetchMessage(const MessagePtr& message, Progress progress, FetchCompletion completion,
                                     QueuePtr queue) {
    Queue::global(Queue::Priority::Background)->async([self = shared(this), message, progress, completion, queue] {
        std::optional<NBError> error;
        self->fetchMessage(message, FetchScope::Files, progress, &error);
        if (completion)
            platform::dispatch::asyncOrMain(queue, [completion, message, error] { completion(message, error); });
    });
}

void NBChatSender::asyncFetchMessageThumbnail(const MessagePtr& message, Progress progress, FetchCompletion completion,
                                              QueuePtr queue) {
    Queue::global(Queue::Priority::Background)->async([self = shared(this), message, progress, completion, queue] {
        std::optional<NBError> error;
        self->fetchMessage(message, FetchScope::Thumbnails, progress, &error);
        if (completion)
            platform::dispatch::asyncOrMain(queue, [completion, message, error] { completion(message, error); });
    });
}

void NBChatSender::asyncAutoFetchMessage(const MessagePtr& message, FetchCompletion completion, QueuePtr queue) {
    Queue::global(Queue::Priority::Background)->async([self = shared(this), message, completion, queue] {
        std::optional<NBError> error;
        self->fetchMessage(message, FetchScope::Automatic, nullptr, &error);
        if (completion)
            platform::dispatch::asyncOrMain(queue, [completion, message, error] { completion(message, error); });
    });
}

// ---- The fetch

NBChatSender::MessagePtr NBChatSender::fetchMessage(const MessagePtr& message, FetchScope scope, Progress progress,
                                                    std::optional<NBError>* error) {
    if (error) error->reset();
    if (!message || message->messageBodies().empty()) return message;
    NBAttachmentDownload::claimFileNames(*message);
    const bool fullDownload = scope == FetchScope::Files;
    saveMessageDownloadStatus(message, fullDownload, NBAttachmentDownloadStatusDownloading);
    auto failure = _downloadMessage(message, NBConfigManager::shareManager()->restToken(), scope, progress);
    saveMessageDownloadStatus(message, fullDownload,
                              failure ? NBAttachmentDownloadStatusFailed : NBAttachmentDownloadStatusSucceeded);
    if (error) *error = failure;
    return message;
}

std::optional<NBError> NBChatSender::_downloadMessage(const MessagePtr& message, const std::string& token,
                                                      FetchScope scope, const Progress& progress) {
    std::optional<NBError> last;
    for (const auto& body : message->messageBodies()) {
        const bool voice = body && body->messageBodyType() == NBMessageBodyTypeVoice;
        auto downloads =
            downloadsForFetch(body, scope == FetchScope::Files || (scope == FetchScope::Automatic && voice));
        NBAttachmentDownload::shareWithinConversation(downloads, *message);
        if (scope == FetchScope::Automatic) NBAttachmentDownload::markAutomatic(downloads);
        for (const auto& download : downloads) {
            auto relay = NBTransferProgress::make(progress, message, body);
            last = download.run(token, relay->block());
            relay->finish(!last);
            if (last) break;  // the body's remaining files are skipped; the next body goes on
            // A file the sender enciphered that does not decipher is not kept as if it were good.
            if (message->isEncryptedOnServer() && NBAttachmentDownload::fileExists(download.savePath) &&
                !_decryptFile(download.savePath, message))
                last = NBError::make(NBErrorTexts::DecryptFailed);
        }
    }
    return last;
}

bool NBChatSender::_decryptFile(const std::string& path, const MessagePtr& message) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    // Deciphered beside it under a short name of its own, then put in its place; a file that does
    // not decipher leaves nothing.
    const std::string plain =
        (fs::path(path).parent_path() / (DirectoryUtils::generateTrimmedUUID() + ".plain")).string();
    auto cryptor = chatCryptor();
    bool deciphered = cryptor && cryptor->decryptFile(path, plain, {message});
    if (deciphered) fs::rename(plain, path, ec);
    if (!deciphered || ec) {
        fs::remove(plain, ec);
        fs::remove(path, ec);
        return false;
    }
    return true;
}

std::optional<std::string> NBChatSender::remoteUrlForMessageBody(const std::shared_ptr<INBMessageBody>& body) {
    auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body);
    if (!file || !file->remotePath()) return std::nullopt;
    return platform::percentEncoded(nb_percentDecoded(*file->remotePath()), kUrlCharacters);
}
