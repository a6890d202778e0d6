/*
 * Builds the SDK's folder paths and generated names. Folder getters join a base path from the
 * platform layer with fixed segments. They pass the result through madeFolder, which creates the
 * folder with _createDir before the path is answered. The chat folders read the logged-in account
 * from the configuration manager on every call, so they follow account changes. Name helpers
 * combine the millisecond clock, the last extension of a file name, libuuid and OpenSSL's random
 * bytes.
 */
#include "sdk/Core/DirectoryUtils.h"

#include <openssl/rand.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/foundation/HomeFolder.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Utility/catagory/NSDate+NBCategory.h"

namespace fs = std::filesystem;

namespace {

// Body types of the message model that carry files.
enum : uint64_t { kImageBody = 2, kVideoBody = 3, kVoiceBody = 5, kFileBody = 6 };

// Milliseconds since 1970 from the platform clock, cut to a whole number by the cast.
int64_t currentMilliseconds() {
    return static_cast<int64_t>(nb_timeIntervalSince1970InMilliSecond(platform::Date::now()));
}

// Creates the folder, then answers the path whether or not creation worked.
std::string madeFolder(const std::string& path) {
    DirectoryUtils::_createDir(path);
    return path;
}

// The extension of the last path component, without its ".": "" when it has none.
std::string pathExtension(const std::string& fileName) {
    // Trailing slashes are dropped (a lone "/" is kept), then everything up to the last slash. A
    // dot at index 0 marks a hidden name, not an extension. Examples: "a/b.tar.gz/" gives "gz",
    // "a/.profile" gives "" and "/" gives "".
    std::string name = fileName;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

std::string DirectoryUtils::applicationHomeDirectory() { return platform::homePath(); }

std::string DirectoryUtils::applicationDocumentsDirectory() { return platform::documentsPath(); }

std::string DirectoryUtils::applicationLibraryDirectory() { return platform::homePath() + "/Library"; }

std::string DirectoryUtils::applicationTemporaryDirectory() { return platform::tmpPath(); }

std::string DirectoryUtils::applicationLogDirectory() { return applicationLibraryDirectory(); }

std::string DirectoryUtils::generateTimeBasedStringForString(const std::string& text) {
    return text + std::to_string(currentMilliseconds());
}

std::string DirectoryUtils::generateTimeBasedFileNameForUser(const std::string& user, const std::string& fileName) {
    return user + std::to_string(currentMilliseconds()) + "." + pathExtension(fileName);
}

int64_t DirectoryUtils::randomNumber() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return std::rand();
}

int64_t DirectoryUtils::randomNumber(int64_t lower, int64_t upper) {
    if (lower > upper) std::swap(lower, upper);
    uint32_t r = 0;
    // Falls back to the C library generator when OpenSSL cannot supply four random bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1) r = static_cast<uint32_t>(std::rand());
    // The span is taken in unsigned arithmetic so that wide bounds do not overflow.
    uint64_t span = static_cast<uint64_t>(upper) - static_cast<uint64_t>(lower) + 1;
    // The span wraps to 0 only for the full int64 range, where every 32-bit draw already fits.
    // Otherwise the draw is reduced modulo the span. Example: bounds -5 and 5 give a span of 11,
    // so a draw of 30 gives offset 8 and the answer 3.
    uint64_t offset = span == 0 ? r : r % span;
    // Adding in unsigned arithmetic and converting back gives lower + offset without signed
    // overflow.
    return static_cast<int64_t>(static_cast<uint64_t>(lower) + offset);
}

std::string DirectoryUtils::generateUUID() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // 36 characters of text plus the terminating NUL that uuid_unparse_upper writes.
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

std::string DirectoryUtils::generateTrimmedUUID() {
    std::string uuid = generateUUID();
    std::erase(uuid, '-');
    return uuid;
}

void DirectoryUtils::_createDir(const std::string& path) {
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    // A non-directory at the path is removed first. A symlink to a directory counts as a
    // directory, because status follows it, while a dangling symlink is removed. If removal fails,
    // the folder is not made and nothing is reported.
    if (fs::exists(status) && !fs::is_directory(fs::status(path, ec)) && !fs::remove(path, ec)) return;
    platform::makePrivateFolder(path);
}

std::string DirectoryUtils::chatBufferDir() {
    return madeFolder(applicationLibraryDirectory() + "/appdata/chatbuffer");
}

std::string DirectoryUtils::_chatRootDir() {
    // Lives for the process: a send or a store still running on the pool while the process exits
    // asks for a chatter's folder.
    static const auto* library = new std::string(platform::libraryPath());
    // The account is read on every call, while the library path is fixed at first use. With no
    // user name, the path comes out as "appdata//chat".
    std::string account = NBConfigManager::shareManager()->loginAccount().value_or("");
    return madeFolder(*library + "/appdata/" + account + "/chat");
}

std::string DirectoryUtils::chatRootDir() { return _chatRootDir(); }

std::string DirectoryUtils::chatFileDirForChatter(const std::string& chatter) {
    return madeFolder(chatRootDir() + "/" + chatter + "/messages");
}

std::string DirectoryUtils::chatImageDirForChatter(const std::string& chatter) {
    return chatFileDirForChatter(chatter);
}

std::string DirectoryUtils::chatAudioDirForChatter(const std::string& chatter) {
    return chatFileDirForChatter(chatter);
}

std::string DirectoryUtils::chatVideoDirForChatter(const std::string& chatter) {
    return chatFileDirForChatter(chatter);
}

// Image, video, voice and file bodies all resolve to the chatter's single messages folder; only
// unknown types skip folder creation.
std::optional<std::string> DirectoryUtils::chatDirForChatter(const std::string& chatter, uint64_t type) {
    switch (type) {
        case kImageBody:
            return chatImageDirForChatter(chatter);
        case kVideoBody:
            return chatVideoDirForChatter(chatter);
        case kVoiceBody:
            return chatAudioDirForChatter(chatter);
        case kFileBody:
            return chatFileDirForChatter(chatter);
        default:
            return std::nullopt;
    }
}
