/*
 * Locates the application's home folders under a root taken from environment variables and creates
 * them on demand with private modes. It also does the file I/O for that home: bounded reads,
 * atomic writes through a temporary file and rename, private opens, copies and SQLite companion
 * files. Every creation asks for 0600 or 0700 and then re-checks the mode with stat/fchmod, so the
 * umask cannot widen it. Folder accessors go through ensureFolder, which creates the root each
 * time and relies on makePrivateFolder to tighten existing home folders.
 */
#include "platform/foundation/HomeFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

// These are compared against (st_mode & 07777), so setuid, setgid or sticky bits also count as a
// different mode.
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string userHome() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    // HOME, then the password database entry, then the system temporary folder.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return fs::temp_directory_path().string();
}

std::string rootPath() {
    if (std::string root = environment("BREVANO_HOME"); !root.empty()) return root;
    if (std::string data = environment("XDG_DATA_HOME"); !data.empty()) return data + "/brevano";
    return userHome() + "/.local/share/brevano";
}

// A folder of the home, made when missing; the home's own folder is tightened with it, as an
// older version left both open.
std::string ensureFolder(const std::string& relative = "") {
    // The root is made or tightened on every call, before any subfolder.
    const std::string root = rootPath();
    makePrivateFolder(root);
    if (relative.empty()) return root;
    // `relative` starts with "/", as every caller passes it.
    std::string path = root + relative;
    makePrivateFolder(path);
    return path;
}

bool isInHome(const std::string& path) {
    const std::string root = rootPath();
    // The check on the character after the root keeps a sibling such as "/x/brevano2" from
    // counting as inside "/x/brevano".
    return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

// Sets the mode of a file or folder of the kind asked for when it has another; a path of another
// kind is left alone.
void tighten(const std::string& path, bool folder) {
    struct stat info {};
    // stat follows symbolic links, so the mode of the link's target is what gets checked and
    // changed.
    if (::stat(path.c_str(), &info) != 0 || (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))) return;
    const mode_t wanted = folder ? kPrivateFolderMode : kPrivateFileMode;
    if ((info.st_mode & 07777) != wanted) ::chmod(path.c_str(), wanted);
}

// Opened for writing (flags of open(2) besides O_CREAT): a new file is private, an existing one
// is tightened. -1 on failure.
int openPrivate(const std::string& path, int flags) {
    // The mode argument applies only when the file is created, and even then the umask filters it.
    int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0) return -1;
    // The umask may have taken more than asked, and an older file may allow more. A file of
    // another owner keeps the mode its owner gave it.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & 07777) != kPrivateFileMode) ::fchmod(fd, kPrivateFileMode);
    return fd;
}

bool writeAll(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        // write may store fewer bytes than asked, so the loop continues from where it stopped.
        // EINTR retries, and any other error fails.
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAtomically(const std::string& path, const uint8_t* data, std::size_t size) {
    std::string temporary = path + ".tmp-XXXXXX";
    // mkostemp replaces the X's and creates the file in the target's folder, so the later rename
    // stays on one filesystem.
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // The data is flushed to disk before the rename, so the new name never points at unwritten
    // content.
    bool ok = writeAll(fd, data, size) && ::fchmod(fd, kPrivateFileMode) == 0 && ::fsync(fd) == 0;
    // close runs even after a failed write, so the descriptor is never left open.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace

std::string homePath() { return ensureFolder(); }
std::string documentsPath() { return ensureFolder("/Documents"); }
std::string libraryPath() { return ensureFolder("/Library"); }
std::string cachesPath() { return ensureFolder("/Library/Caches"); }
std::string tmpPath() { return ensureFolder("/tmp"); }

std::optional<Bytes> readFileBytes(const std::string& path, std::size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<Bytes> result;
    struct stat info {};
    // The size comes from fstat before reading. A non-regular file, an oversized one or a failed
    // fstat leaves the result nullopt.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= maxBytes) {
        Bytes content(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < content.size()) {
            ssize_t n = ::read(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A read of 0 is end of file. Any remaining error keeps what was read so far.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        content.resize(done);  // the file may have shrunk meanwhile
        result = std::move(content);
    }
    ::close(fd);
    return result;
}

bool writeFileAtomically(const std::string& path, const Bytes& content) {
    return writeAtomically(path, content.data(), content.size());
}

bool writeFileAtomically(const std::string& path, const std::string& content) {
    return writeAtomically(path, reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

bool makePrivateFolder(const std::string& path) {
    fs::path folder = fs::path(path).lexically_normal();
    // lexically_normal keeps a trailing "/" as an empty filename, so "a/b/" becomes "a/b".
    if (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();  // a trailing "/"
    if (folder.empty()) return false;
    // The folders that are missing, deepest first.
    std::vector<fs::path> missing;
    // The loop climbs until it finds an existing path. Each missing one is collected, and an
    // existing non-folder fails.
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return false;
            break;
        }
        if (errno != ENOENT) return false;
        missing.push_back(at);
        // The filesystem root is its own parent, which stops the walk.
        if (at == at.parent_path()) break;
    }
    if (missing.empty()) {
        // Nothing was missing: only a folder inside the home has its mode tightened.
        if (isInHome(folder.string())) tighten(folder.string(), true);
        return true;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Parents come first. EEXIST is accepted for a folder another process made meanwhile, and
        // the mode is re-checked.
        if (::mkdir(it->c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return false;
        tighten(it->string(), true);  // the umask may have taken more than asked
    }
    return true;
}

std::FILE* openPrivateFile(const std::string& path, const char* mode) {
    // Only modes starting with 'w' or 'a' are accepted, and a 'b' in them changes nothing.
    if (!mode || (mode[0] != 'w' && mode[0] != 'a')) return nullptr;
    const bool append = mode[0] == 'a';
    const bool update = std::string_view(mode).find('+') != std::string_view::npos;
    int flags = (update ? O_RDWR : O_WRONLY) | (append ? O_APPEND : O_TRUNC);
    int fd = openPrivate(path, flags);
    if (fd < 0) return nullptr;
    // The fdopen mode matches the open flags, so the stream and the descriptor agree.
    std::FILE* file = ::fdopen(fd, append ? (update ? "a+" : "a") : (update ? "w+" : "w"));
    if (!file) ::close(fd);
    return file;
}

bool ensurePrivateFile(const std::string& path) {
    // O_EXCL separates a new file, which is then set to 0600, from an existing one, which is
    // tightened.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) {
        bool ok = ::fchmod(fd, kPrivateFileMode) == 0;
        ::close(fd);
        return ok;
    }
    if (errno != EEXIST) return false;
    // An existing path that is not a regular file keeps its mode and still answers true.
    tighten(path, false);
    return true;
}

bool copyFilePrivately(const std::string& from, const std::string& to) {
    int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    struct stat sourceInfo {};
    struct stat targetInfo {};
    // Comparing device and inode catches the same file reached by another name or link, which
    // O_TRUNC would otherwise empty.
    if (::fstat(source, &sourceInfo) != 0 ||
        (::stat(to.c_str(), &targetInfo) == 0 && sourceInfo.st_dev == targetInfo.st_dev &&
         sourceInfo.st_ino == targetInfo.st_ino)) {
        ::close(source);  // a file is not copied onto itself
        return false;
    }
    int target = openPrivate(to, O_WRONLY | O_TRUNC);
    bool ok = target >= 0;
    std::vector<uint8_t> buffer(64 * 1024);
    while (ok) {
        ssize_t n = ::read(source, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A read error makes the copy fail, while end of file ends it successfully.
            ok = n == 0;
            break;
        }
        ok = writeAll(target, buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(source);
    if (target >= 0) ok = (::close(target) == 0) && ok;
    // On failure the partial target is removed.
    if (!ok && target >= 0) ::unlink(to.c_str());
    return ok;
}

void makeDatabaseFilesPrivate(const std::string& path) {
    ensurePrivateFile(path);
    // tighten skips companions that do not exist, so only files SQLite has already made are
    // touched.
    for (const char* companion : {"-journal", "-wal", "-shm"}) tighten(path + companion, false);
}

}  // namespace platform
