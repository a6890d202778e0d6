#include "sdk/ChatManager/NBAttachmentDownload.h"

#include "sdk/Model/NBChatFilePaths.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// Downloads to one path take turns: two fetches of one message at once (the automatic one and a
// screen's) would write one partial file together, and the later would fail or leave a file mixed
// from both. The table of paths lives for the process: pool work may outlive exit.
class DownloadTurn {
public:
    explicit DownloadTurn(const std::string& savePath) : path_(savePath) {
        {
            std::lock_guard lock(table().mutex);
            auto& slot = table().byPath[path_];
            if (!slot) slot = std::make_shared<std::mutex>();
            mutex_ = slot;
        }
        mutex_->lock();
    }
    ~DownloadTurn() {
        mutex_->unlock();
        std::lock_guard lock(table().mutex);
        mutex_.reset();
        auto entry = table().byPath.find(path_);
        if (entry != table().byPath.end() && entry->second.use_count() == 1) table().byPath.erase(entry);
    }
    DownloadTurn(const DownloadTurn&) = delete;
    DownloadTurn& operator=(const DownloadTurn&) = delete;

private:
    struct Table {
        std::mutex mutex;
        std::map<std::string, std::shared_ptr<std::mutex>> byPath;
    };
    static Table& table() {
        static auto* paths = new Table;
        return *paths;
    }
    std::string path_;
    std::shared_ptr<std::mutex> mutex_;
};

}  // namespace

bool NBAttachmentDownload::fileExists(const std::optional<std::string>& path) {
    std::error_code ec;
    return path && !path->empty() && fs::exists(*path, ec);
}

void NBAttachmentDownload::claimFileNames(NBMessage& message) {
    const std::string id = message.messageId().value_or("");
    if (id.empty()) return;
    const std::string ownStart = nb_receivedFileName(id, "");
    // The message's own path for `path`, or none when it keeps the one it has.
    auto claimed = [&](const std::optional<std::string>& path) -> std::optional<std::string> {
        if (!path || path->empty() || fileExists(path)) return std::nullopt;
        const fs::path current(*path);
        const std::string name = current.filename().string();
        if (name.rfind(ownStart, 0) == 0) return std::nullopt;
        return (current.parent_path() / nb_receivedFileName(id, name)).string();
    };
    for (const auto& body : message.messageBodies()) {
        if (auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body)) {
            if (auto path = claimed(file->localPath())) {
                const int64_t announced = file->fileLength();  // the path's file is not here yet
                file->setLocalPath(path);
                file->setFileLength(announced);
            }
        }
        if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body)) {
            if (auto path = claimed(image->thumbnailLocalPath())) {
                const auto size = image->thumbnailSize();  // measured from a file, and there is none
                image->setThumbnailLocalPath(path);
                image->setThumbnailSize(size);
            }
        }
        if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body))
            if (auto path = claimed(video->thumbnailLocalPath())) video->setThumbnailLocalPath(path);
    }
}

XDHttpManager::DownloadLimits NBAttachmentDownload::limits() const {
    const uint64_t announced = announcedLength > 0 ? static_cast<uint64_t>(announcedLength) : 0;
    uint64_t maxBytes = kMaxAttachmentBytes;
    if (announced > 0) maxBytes = std::min(maxBytes, announced + kAnnouncedLengthSlack);
    return {maxBytes, kBaseDeadlineSeconds +
                          static_cast<double>(std::min(announced, kMaxAttachmentBytes)) / kSlowestBytesPerSecond};
}

std::optional<NBError> NBAttachmentDownload::run(const std::string& token,
                                                 const XDHttpManager::ProgressBlock& progress) const {
    XDHttpManager::Headers headers;
    if (!token.empty()) headers["Authorization"] = token;
    if (!secretKey.empty()) headers["share-secret"] = secretKey;
    if (isThumbsGeneratedOnServer) headers["thumbnail"] = "true";
    DownloadTurn turn(savePath);
    std::error_code ec;
    if (!savePath.empty()) fs::create_directories(fs::path(savePath).parent_path(), ec);
    std::optional<NBError> error;
    XDHttpManager::shareManager().downloadWithFullPath(downloadPath, savePath, headers, nullptr, -1, progress, &error,
                                                       limits());
    return error;
}
