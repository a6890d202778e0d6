#pragma once
// The application's home folder and the file operations the system does in it.
//
// The root is $BREVANO_HOME when set, else $XDG_DATA_HOME/brevano, else ~/.local/share/brevano.
// Below it, as on the phone: Documents, Library, Library/Caches and tmp. Every folder function
// creates its folder (with its parents) on demand and answers the path in any case; a folder that
// cannot be made leaves the later file operations to fail where they happen.
//
// What the system writes is its user's alone, whatever the umask: files are made 0600 and folders
// 0700 by the operations below, and a file or folder of the home that an older version left open
// to others is tightened when it is next opened for writing or asked for.
#include <cstddef>
#include <cstdio>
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

// Makes the folder and its missing parents, each 0700. A folder of the home that is already there
// is tightened to 0700; one elsewhere is left as it is. False when the folder cannot be made.
bool makePrivateFolder(const std::string& path);

// Opens a file for writing as std::fopen does with mode "w" or "a" (a "b" or "+" may follow), but
// a new file is 0600 and an existing one is tightened to 0600. The stream closes on exec.
std::FILE* openPrivateFile(const std::string& path, const char* mode);

// Creates an empty 0600 file when there is none, and tightens one that is there. False when the
// path cannot hold a file of ours.
bool ensurePrivateFile(const std::string& path);

// Copies a file's content to `to` (replacing a file there) as a 0600 file. False, leaving no
// file at `to`, when the copy fails.
bool copyFilePrivately(const std::string& from, const std::string& to);

// Before an SQLite database is opened: its file is created 0600 when missing (SQLite then gives
// its journal, WAL and shared-memory files the same mode), and those files that an older version
// left open to others are tightened.
void makeDatabaseFilesPrivate(const std::string& path);

}  // namespace platform
