#include "sdk/Model/NBChatFilePaths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/foundation/Date.h"
#include "platform/foundation/HomeFolder.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Utility/catagory/NSDate+NBCategory.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxComponentBytes = 255;

// The length of the well-formed UTF-8 sequence at `i`, or 0 when the bytes there are not one.
size_t utf8SequenceLength(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    unsigned char second = byte(i + 1);
    if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
    if (lead == 0xED && second > 0x9F) return 0;  // surrogates
    if (lead == 0xF0 && second < 0x90) return 0;  // overlong
    if (lead == 0xF4 && second > 0x8F) return 0;  // beyond U+10FFFF
    return length;
}

// Lower-cases ASCII letters only: enough to find "/library/" in any letter case.
std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}

}  // namespace

bool nb_isPlainPathComponent(std::string_view name) {
    return !name.empty() && name.size() <= kMaxComponentBytes && name != "." && name != ".." &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '/' && c != '\\'; });
}

std::string nb_safePathComponent(std::string_view name) {
    if (nb_isPlainPathComponent(name)) return std::string(name);
    std::string safe;
    safe.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        size_t length = utf8SequenceLength(name, i);
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (length == 0 || (length == 1 && (c < 0x20 || c == 0x7F || c == '/' || c == '\\'))) {
            safe += '_';
            i += length == 0 ? 1 : length;
            continue;
        }
        if (safe.size() + length > kMaxComponentBytes) break;
        safe.append(name.substr(i, length));
        i += length;
    }
    if (safe.size() > kMaxComponentBytes) safe.resize(kMaxComponentBytes);  // only "_" can overshoot
    if (safe.empty() || safe == "." || safe == "..") return "_";
    return safe;
}

std::string nb_receivedFileName(std::string_view messageId, std::string_view name) {
    constexpr size_t kMaxExtensionBytes = 16;
    std::string whole = std::string(messageId).append("_").append(name);
    if (nb_isPlainPathComponent(whole)) return whole;
    std::string_view extension;
    if (size_t dot = name.rfind('.');
        dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxExtensionBytes)
        extension = name.substr(dot);
    const std::string safeExtension = extension.empty() ? "" : nb_safePathComponent(extension);
    std::string start =
        nb_safePathComponent(std::string(messageId).append("_").append(name.substr(0, name.size() - extension.size())));
    // Cut at a character boundary, leaving room for the extension.
    size_t room = kMaxComponentBytes - safeExtension.size();
    if (start.size() > room) {
        while (room > 0 && (static_cast<unsigned char>(start[room]) & 0xC0) == 0x80) --room;
        start.resize(room);
    }
    return start + safeExtension;
}

std::string nb_generatedChatBufferPath() {
    auto milliseconds = int64_t(nb_timeIntervalSince1970InMilliSecond(platform::Date::now()) + 0.5);
    return DirectoryUtils::chatBufferDir() + "/" + DirectoryUtils::generateTrimmedUUID() + "_" +
           std::to_string(milliseconds);
}

namespace {

std::atomic<int> openFolderHandles{0};  // of all received-file folders in the process

}  // namespace

NBReceivedFileFolder::~NBReceivedFileFolder() {
    if (int handle = handle_.load(); handle >= 0) {
        ::close(handle);
        --openFolderHandles;
    }
}

int NBReceivedFileFolder::handle() const {
    int handle = handle_.load(std::memory_order_acquire);
    if (handle != kNotOpened) return handle;
    int opened = -1;
    if (!path_.empty()) {
        if (openFolderHandles.fetch_add(1) < kMaxOpenFolders)
            opened = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (opened < 0) --openFolderHandles;
    }
    if (handle_.compare_exchange_strong(handle, opened, std::memory_order_acq_rel)) return opened;
    // Another thread opened it first: its handle serves.
    if (opened >= 0) {
        ::close(opened);
        --openFolderHandles;
    }
    return handle;
}

bool NBReceivedFileFolder::statFile(const std::string& path, struct stat& status) const {
    // Only the name is looked up, relative to the open folder, when the path is the folder's.
    bool inFolder = path.size() > path_.size() + 1 && path.starts_with(path_) && path[path_.size()] == '/' &&
                    path.find('/', path_.size() + 1) == std::string::npos;
    int folder = inFolder ? handle() : -1;
    if (folder < 0) return ::stat(path.c_str(), &status) == 0;
    return ::fstatat(folder, path.c_str() + path_.size() + 1, &status, 0) == 0;
}

namespace {

using FolderReference = std::shared_ptr<const NBReceivedFileFolder>;

std::mutex receivedFoldersMutex;
std::map<std::string, FolderReference> receivedFolders;  // "<account>/<type>/<chatter>" to the folder
std::atomic<uint64_t> receivedFoldersGeneration{0};      // counts the times they were forgotten

// The last folder a thread was answered: a burst of payloads asks for the same one again and
// again. It does not keep the folder (nor its handle) once the folders are forgotten.
struct LastReceivedFolder {
    uint64_t generation = UINT64_MAX;
    std::string account, chatter;
    uint64_t type = 0;
    std::weak_ptr<const NBReceivedFileFolder> folder;
};

}  // namespace

FolderReference nb_receivedFileFolder(const std::string& chatter, uint64_t type) {
    thread_local LastReceivedFolder last;
    std::string account = NBConfigManager::shareManager()->loginAccount().value_or("");
    const uint64_t generation = receivedFoldersGeneration.load();
    if (last.generation == generation && last.type == type && last.chatter == chatter && last.account == account)
        if (auto folder = last.folder.lock()) return folder;

    std::string key = account;
    key.append("/").append(std::to_string(type)).append("/").append(chatter);
    FolderReference folder;
    {
        std::lock_guard lock(receivedFoldersMutex);
        if (auto found = receivedFolders.find(key); found != receivedFolders.end()) {
            folder = found->second;
        } else {
            folder = std::make_shared<const NBReceivedFileFolder>(
                DirectoryUtils::chatDirForChatter(chatter, type).value_or(""));
            if (!folder->path().empty()) receivedFolders.emplace(std::move(key), folder);
        }
    }
    // The generation read before the map: a folder forgotten meanwhile is not kept as the last.
    if (!folder->path().empty()) last = {generation, std::move(account), chatter, type, folder};
    return folder;
}

void nb_forgetReceivedFileFolders() {
    // The folders that no reader holds are closed as this goes, out of the lock.
    std::map<std::string, FolderReference> forgotten;
    std::lock_guard lock(receivedFoldersMutex);
    forgotten.swap(receivedFolders);
    ++receivedFoldersGeneration;
}

namespace {

// The process's Library folder, as the chat folders take it (looked up, and made, once). It lives
// for the process: a download still running on the pool while the process exits asks for it.
const std::string& libraryFolder() {
    static const auto* library = new std::string(platform::libraryPath());
    return *library;
}

}  // namespace

bool nb_isRootedLocalPath(const std::string& path) {
    const std::string& library = libraryFolder();
    return path.size() > library.size() + 1 && path.starts_with(library) && path[library.size()] == '/' &&
           path[library.size() + 1] != '/' && path.find("..") == std::string::npos;
}

std::optional<std::string> nb_rerootedLocalPath(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    static constexpr std::string_view kLibrary = "/library/";
    const std::string& library = libraryFolder();
    if (nb_isRootedLocalPath(*path)) return path;
    std::string kept;
    if (path->starts_with(library + "/")) {
        // Already under the current folder: kept as it is, so that a folder further down named
        // "library" (a chatter's, say) is not taken for the root.
        kept = path->substr(library.size() + 1);
    } else {
        size_t found = asciiLower(*path).rfind(kLibrary);
        kept = found == std::string::npos ? *path : path->substr(found + kLibrary.size());
    }
    size_t start = kept.find_first_not_of('/');
    kept = start == std::string::npos ? "" : kept.substr(start);
    // A stored path is ours, but one that climbs out of the Library folder is refused.
    if (kept.find("..") != std::string::npos) {
        fs::path normal = fs::path(kept).lexically_normal();
        if (!normal.empty() && *normal.begin() == "..") return std::nullopt;
    }
    return kept.empty() ? library : library + "/" + kept;
}
