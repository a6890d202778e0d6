#include "platform/foundation/HomeFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string userHome() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return fs::temp_directory_path().string();
}

std::string rootPath() {
    if (std::string root = environment("BREVANO_HOME"); !root.empty()) return root;
    if (std::string data = environment("XDG_DATA_HOME"); !data.empty()) return data + "/brevano";
    return userHome() + "/.local/share/brevano";
}

std::string ensureFolder(std::string path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return path;
}

bool writeAll(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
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
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data, size) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace

std::string homePath() { return ensureFolder(rootPath()); }
std::string documentsPath() { return ensureFolder(rootPath() + "/Documents"); }
std::string libraryPath() { return ensureFolder(rootPath() + "/Library"); }
std::string cachesPath() { return ensureFolder(rootPath() + "/Library/Caches"); }
std::string tmpPath() { return ensureFolder(rootPath() + "/tmp"); }

std::optional<Bytes> readFileBytes(const std::string& path, std::size_t maxBytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<Bytes> result;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= maxBytes) {
        Bytes content(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < content.size()) {
            ssize_t n = ::read(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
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

}  // namespace platform
