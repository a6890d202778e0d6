#pragma once
// The application's home folder and the file operations the system does in it.
//
// The root is $BREVANO_HOME when set, else $XDG_DATA_HOME/brevano, else ~/.local/share/brevano.
// Below it, as on the phone: Documents, Library, Library/Caches and tmp. Every folder function
// creates its folder (with its parents) on demand and answers the path in any case; a folder that
// cannot be made leaves the later file operations to fail where they happen.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace platform {

std::string homePath();
std::string documentsPath();
std::string libraryPath();
std::string cachesPath();
std::string tmpPath();

// The whole content of a regular file; nullopt when it is missing, unreadable or larger than
// maxBytes (checked before anything is read).
std::optional<Bytes> readFileBytes(const std::string& path, std::size_t maxBytes = std::size_t(1) << 30);

// Writes the file aside (a temporary file in the same folder, flushed to disk) and then renames
// it into place, so that readers see either the old content or the new one, never a part.
// False when any step fails; the previous file is then untouched.
bool writeFileAtomically(const std::string& path, const Bytes& content);
bool writeFileAtomically(const std::string& path, const std::string& content);

}  // namespace platform
