#include "sdk/ChatManager/NBAttachmentDownload.h"

#include "platform/dispatch/Clock.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/net/Http.h"
#include "sdk/Model/NBChatFilePaths.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Utility/catagory/NSString+nbdecoration.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>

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

// The fetches of one remote file for one conversation (its key), shared by the messages that name
// it. An entry stays while its fetch runs and, once the fetch ended, says what it left: the file
// (to link) or the ceiling it was refused under. The most recent finished entries are kept.
class SharedFetches {
public:
    struct Outcome {
        std::string file;           // the file fetched, kept as fetched; "" for none
        uint64_t refusedUnder = 0;  // the ceiling the file outgrew; 0 when it did not
    };

    static SharedFetches& shared() {
        static auto* fetches = new SharedFetches;  // lives for the process: pool work may outlive exit
        return *fetches;
    }

    // Waits while the key's fetch runs. Then answers what the last one left, or none when this
    // caller is to fetch (it must then call finish).
    std::optional<Outcome> begin(const std::string& key) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !running_.contains(key); });
        running_.insert(key);
        auto found = finished_.find(key);
        if (found == finished_.end()) return std::nullopt;
        return found->second;
    }

    // Ends the caller's turn on the key; an outcome is kept for the next, none forgets the key.
    void finish(const std::string& key, const std::optional<Outcome>& outcome) {
        {
            std::lock_guard lock(mutex_);
            running_.erase(key);
            finished_.erase(key);
            std::erase(order_, key);
            if (outcome) {
                finished_[key] = *outcome;
                order_.push_back(key);
                if (order_.size() > kKeptOutcomes) {
                    finished_.erase(order_.front());
                    order_.pop_front();
                }
            }
        }
        changed_.notify_all();
    }

private:
    static constexpr size_t kKeptOutcomes = 256;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> running_;
    std::map<std::string, Outcome> finished_;
    std::deque<std::string> order_;  // of the finished keys, oldest first
};

std::string withoutQueryOrFragment(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// A path as the request carries it (dot segments resolved) and the service's file store reads it:
// repeated slashes as one, escapes decoded, the organisation and application that start it in any
// case.
std::string pathAsTheFileStoreReadsIt(const std::string& path) {
    std::vector<std::string> segments;
    for (const auto& segment : nb_splitOnChar(path, '/')) {
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(segment);
        }
    }
    std::string read;
    for (const auto& segment : segments)
        if (!segment.empty()) read += "/" + segment;
    read = nb_percentDecoded(read);
    auto prefixEnd = read.find('/', 1);
    if (prefixEnd != std::string::npos) prefixEnd = read.find('/', prefixEnd + 1);
    for (size_t i = 0; i < std::min(prefixEnd, read.size()); ++i)
        if (read[i] >= 'A' && read[i] <= 'Z') read[i] = char(read[i] - 'A' + 'a');
    return read;
}

// What names a file on the service: the scheme, host and port as the host check compares them,
// and the path as the file store reads it; the query and fragment are not read. Addresses with
// one name are one file.
std::string serviceFileName(const std::string& url) {
    const auto origin = platform::net::originOf(url);
    const std::string address = withoutQueryOrFragment(url);
    const auto schemeEnd = address.find("://");
    if (!origin || schemeEnd == std::string::npos) return address;
    const auto pathStart = address.find('/', schemeEnd + 3);
    return origin->scheme + "://" + origin->host + ":" + std::to_string(origin->port) +
           pathAsTheFileStoreReadsIt(pathStart == std::string::npos ? "" : address.substr(pathStart));
}

// The bytes a fetch took from the network: the file it left, or the most it read of a file too
// large. A fetch that failed otherwise is not known to have taken any.
uint64_t bytesTaken(const std::optional<NBError>& error, const std::string& savePath, uint64_t maxBytes) {
    if (error) return *error == NBError::make(NBErrorTexts::DownloadTooLarge) ? maxBytes : 0;
    std::error_code ec;
    const auto size = fs::file_size(savePath, ec);
    return ec ? 0 : size;
}

// Puts at `path` the file another message fetched: a second name of it where the file system
// allows, else a copy. False, leaving nothing at `path`, when neither can be made.
bool placeFetchedFile(const std::string& fetched, const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    fs::create_hard_link(fetched, path, ec);
    return !ec || platform::copyFilePrivately(fetched, path);
}

}  // namespace

void NBAttachmentDownload::shareWithinConversation(NBAttachmentDownloads& downloads, const NBMessage& message) {
    for (auto& download : downloads) {
        download.conversation = message.conversationChatter().value_or("");
        download.keptAsFetched = !message.isEncryptedOnServer();
    }
}

void NBAttachmentDownload::markAutomatic(NBAttachmentDownloads& downloads) {
    for (auto& download : downloads) download.automatic = true;
}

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
    uint64_t maxBytes = std::min(ceiling, kMaxAttachmentBytes);
    if (announced > 0) maxBytes = std::min(maxBytes, announced + kAnnouncedLengthSlack);
    return {maxBytes, kBaseDeadlineSeconds +
                          static_cast<double>(std::min(announced, kMaxAttachmentBytes)) / kSlowestBytesPerSecond};
}

std::optional<NBError> NBAttachmentDownload::run(const std::string& token,
                                                 const XDHttpManager::ProgressBlock& progress) const {
    // A file announced beyond its ceiling is not asked for.
    if (announcedLength > 0 && static_cast<uint64_t>(announcedLength) > std::min(ceiling, kMaxAttachmentBytes))
        return NBError::make(NBErrorTexts::DownloadTooLarge);
    return conversation.empty() ? fetchWithinBudget(token, progress) : fetchOnceInConversation(token, progress);
}

std::optional<NBError> NBAttachmentDownload::fetchWithinBudget(const std::string& token,
                                                               const XDHttpManager::ProgressBlock& progress) const {
    if (!automatic) return fetch(token, progress);
    auto& budget = NBAutomaticDownloadBudget::shared();
    if (!budget.allows(conversation)) return NBError::make(NBErrorTexts::DownloadBudgetSpent);
    auto error = fetch(token, progress);
    budget.count(conversation, bytesTaken(error, savePath, limits().maxBytes));
    return error;
}

std::optional<NBError> NBAttachmentDownload::fetchOnceInConversation(
    const std::string& token, const XDHttpManager::ProgressBlock& progress) const {
    const auto tooLarge = NBError::make(NBErrorTexts::DownloadTooLarge);
    // The same request for the same conversation: the file and what the request's headers ask.
    const std::string key = conversation + '\n' + serviceFileName(downloadPath) + '\n' + secretKey +
                            (isThumbsGeneratedOnServer ? "\nthumbnail" : "") + (keptAsFetched ? "" : "\nenciphered");
    const uint64_t allowed = limits().maxBytes;
    auto& fetches = SharedFetches::shared();
    auto earlier = fetches.begin(key);
    if (earlier && earlier->refusedUnder >= allowed) {
        fetches.finish(key, earlier);
        return tooLarge;
    }
    std::error_code ec;
    if (earlier && fileExists(earlier->file)) {
        const auto size = fs::file_size(earlier->file, ec);
        if (!ec && size > allowed) {  // fetched for a kind of file that allows more
            fetches.finish(key, earlier);
            return tooLarge;
        }
        DownloadTurn turn(savePath);
        platform::makePrivateFolder(fs::path(savePath).parent_path().string());
        if (earlier->file == savePath || placeFetchedFile(earlier->file, savePath)) {
            fetches.finish(key, earlier);
            return std::nullopt;
        }
    }
    auto error = fetchWithinBudget(token, progress);
    std::optional<SharedFetches::Outcome> outcome;
    if (!error && keptAsFetched) outcome = SharedFetches::Outcome{savePath, 0};
    if (error == tooLarge) outcome = SharedFetches::Outcome{"", allowed};
    if (error == NBError::make(NBErrorTexts::DownloadBudgetSpent)) outcome = earlier;  // nothing was asked
    fetches.finish(key, outcome);
    return error;
}

std::optional<NBError> NBAttachmentDownload::fetch(const std::string& token,
                                                   const XDHttpManager::ProgressBlock& progress) const {
    XDHttpManager::Headers headers;
    if (!token.empty()) headers["Authorization"] = token;
    if (!secretKey.empty()) headers["share-secret"] = secretKey;
    if (isThumbsGeneratedOnServer) headers["thumbnail"] = "true";
    DownloadTurn turn(savePath);
    if (!savePath.empty()) platform::makePrivateFolder(fs::path(savePath).parent_path().string());
    std::optional<NBError> error;
    XDHttpManager::shareManager().downloadWithFullPath(downloadPath, savePath, headers, nullptr, -1, progress, &error,
                                                       limits());
    return error;
}

NBAutomaticDownloadBudget& NBAutomaticDownloadBudget::shared() {
    static auto* budget = new NBAutomaticDownloadBudget;  // lives for the process: pool work may outlive exit
    return *budget;
}

bool NBAutomaticDownloadBudget::allows(const std::string& conversation) {
    std::lock_guard lock(mutex_);
    startAgainWhenTheDayIsOver();
    auto spent = conversationBytes_.find(conversation);
    return dayBytes_ < kDayBytes && (spent == conversationBytes_.end() || spent->second < kConversationBytes);
}

void NBAutomaticDownloadBudget::count(const std::string& conversation, uint64_t bytes) {
    std::lock_guard lock(mutex_);
    startAgainWhenTheDayIsOver();
    if (!dayStart_) dayStart_ = platform::Clock::now();
    dayBytes_ += bytes;
    conversationBytes_[conversation] += bytes;
}

void NBAutomaticDownloadBudget::startAgainWhenTheDayIsOver() {
    if (!dayStart_ || platform::Clock::now() < *dayStart_ + kDaySeconds) return;
    dayStart_.reset();
    dayBytes_ = 0;
    conversationBytes_.clear();
}
