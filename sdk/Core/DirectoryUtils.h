#pragma once
// Where the SDK keeps its files and how it names them: the application's folders, the chat buffer
// folder for files being prepared, the per-account and per-chatter folders of received
// attachments, UUIDs, time-based names and random numbers. Every folder operation makes its
// folder (with its parents) before it answers; a folder that cannot be made is not reported.
#include <cstdint>
#include <optional>
#include <string>

class DirectoryUtils {
public:
    static std::string applicationHomeDirectory();
    static std::string applicationDocumentsDirectory();
    static std::string applicationLibraryDirectory();
    static std::string applicationTemporaryDirectory();
    // The Library folder, as above.
    static std::string applicationLogDirectory();

    // The text followed by the current time in whole milliseconds since 1970.
    static std::string generateTimeBasedStringForString(const std::string& text);
    // The user name, the current time in whole milliseconds, "." and the file name's extension
    // (so a name without one ends in ".").
    static std::string generateTimeBasedFileNameForUser(const std::string& user, const std::string& fileName);

    // Seeds the C library's generator with the current time in seconds and answers its next value.
    static int64_t randomNumber();
    // A random integer from the lower to the upper bound, both included, drawn from the
    // cryptographic random source (bounds in the wrong order are swapped).
    static int64_t randomNumber(int64_t lower, int64_t upper);

    // A new random UUID in upper-case hexadecimal groups of 8, 4, 4, 4 and 12 joined by "-".
    static std::string generateUUID();
    // The same without the dashes: 32 hexadecimal digits.
    static std::string generateTrimmedUUID();

    // Makes sure a folder exists at the path: missing parents are made, a file in its place is
    // deleted first.
    static void _createDir(const std::string& path);

    // Library/appdata/chatbuffer.
    static std::string chatBufferDir();
    // Library/appdata/<logged-in account>/chat; the account part is empty while nobody is logged in.
    static std::string _chatRootDir();
    static std::string chatRootDir();
    // <chat root>/<chatter>/messages: one folder for all the chatter's received files.
    static std::string chatFileDirForChatter(const std::string& chatter);
    static std::string chatImageDirForChatter(const std::string& chatter);
    static std::string chatAudioDirForChatter(const std::string& chatter);
    static std::string chatVideoDirForChatter(const std::string& chatter);
    // By message body type: 2 image, 3 video, 5 voice, 6 file; none (and nothing made) for others.
    static std::optional<std::string> chatDirForChatter(const std::string& chatter, uint64_t type);
};
