#pragma once
// Paths of chat attachment files: names made for new files in the chat buffer folder, stored
// paths re-rooted under the current Library folder, and names from received payloads made safe
// to use as one path component.
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A name that is safe as exactly one path component inside a chat folder, for any text taken
// from a received payload (file names, chatters, last components of URLs): every "/" and "\"
// becomes "_", control characters and ill-formed UTF-8 bytes become "_", "." and ".." and the
// empty text become "_", and the result is cut to 255 bytes at a character boundary. Texts that
// are already safe come back unchanged.
std::string nb_safePathComponent(std::string_view name);
// Whether the name is the common safe kind that nb_safePathComponent keeps whole: printable ASCII
// without "/" or "\\", not "." or "..", not empty, at most 255 bytes.
bool nb_isPlainPathComponent(std::string_view name);

// The local name of a file that came with a received message, so that no two messages share a
// file: the message's id, "_" and the name its URL gives (already safe), made safe as one path
// component. A name too long for a file keeps its start and, when it has a short one, its
// extension. nb_receivedFileName(id, "") is the start every such name of the message has.
std::string nb_receivedFileName(std::string_view messageId, std::string_view name);

// A new path in the chat buffer folder (made when missing): "<UUID without dashes>_<ms>", the
// current time in milliseconds since 1970 rounded half up, without an extension.
std::string nb_generatedChatBufferPath();

// A stored local path re-rooted under the current Library folder: the text after the last
// "/Library/" (any letter case), or the whole path when there is none, joined to the Library
// folder. A path under the current Library folder stays as it is. None stays none; so does a
// path that would lead outside the Library folder.
std::optional<std::string> nb_rerootedLocalPath(const std::optional<std::string>& path);
// Whether the path lies plainly under the current Library folder, and so is its own re-rooting.
bool nb_isRootedLocalPath(const std::string& path);

// A chatter's folder of received files: its path and a handle to it through which files in it
// are looked at by name alone. The handle is opened at the first look, while fewer than
// kMaxOpenFolders are open in the process (past that the path is looked up whole), is not
// inherited by programs this process starts, and is closed with the last reference to the folder.
class NBReceivedFileFolder {
public:
    static constexpr int kMaxOpenFolders = 64;

    explicit NBReceivedFileFolder(std::string path) : path_(std::move(path)) {}
    ~NBReceivedFileFolder();
    NBReceivedFileFolder(const NBReceivedFileFolder&) = delete;
    NBReceivedFileFolder& operator=(const NBReceivedFileFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }
    // The status of the file `path` names, which lies in this folder (stat() of that path).
    bool statFile(const std::string& path, struct stat& status) const;

private:
    static constexpr int kNotOpened = -2;
    // The open handle, or -1 when there is none.
    int handle() const;

    std::string path_;
    mutable std::atomic<int> handle_{kNotOpened};
};

// The chatter's folder of received files of the body type (made when missing), for the logged-in
// account. A folder is looked for on the disk once: later calls answer it from memory
// until nb_forgetReceivedFileFolders, which code that removes chat folders calls. Forgetting
// closes the handles of the folders no reader still holds; the others close when let go.
std::shared_ptr<const NBReceivedFileFolder> nb_receivedFileFolder(const std::string& chatter, uint64_t type);
void nb_forgetReceivedFileFolders();
