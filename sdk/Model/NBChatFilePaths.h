#pragma once
// Paths of chat attachment files: names made for new files in the chat buffer folder, stored
// paths re-rooted under the current Library folder, and names from received payloads made safe
// to use as one path component.
#include <cstdint>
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

// The chatter's folder of received files of the body type (made when missing), for the logged-in
// account. A folder is looked for on the disk once: later calls answer it from memory until
// nb_forgetReceivedFileFolders, which code that removes chat folders calls.
std::string nb_receivedFileFolder(const std::string& chatter, uint64_t type);
void nb_forgetReceivedFileFolders();
