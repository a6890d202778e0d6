#pragma once
// One attachment file to download from the service's file store, and its download: the REST
// token as "Authorization" (left out while there is none), the file's secret as "share-secret",
// and "thumbnail: true" when the server is to make the thumbnail from the main file.
//
// What a peer names is fetched within bounds: only from the service's own hosts (the REST client
// refuses any other), never larger than the length the sender announced (with a little slack) nor
// than the ceiling of its kind, and within a deadline that grows with the announced length.
// Thumbnails, video covers and voices, which come without the user asking, have small ceilings;
// a picture's, video's or file's own file comes only when the user opens it.
//
// One remote file named by several messages of a conversation is fetched once: while it is being
// fetched for one message the others wait, and then take the file fetched (a link to it) or the
// refusal of a file too large, without a request of their own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/Core/NBError.h"
#include "sdk/Core/XDHttpManager.h"

class NBMessage;
struct NBAttachmentDownload;
using NBAttachmentDownloads = std::vector<NBAttachmentDownload>;

struct NBAttachmentDownload {
    // The largest attachment file the SDK downloads.
    static constexpr uint64_t kMaxAttachmentBytes = 256ull << 20;
    // The largest thumbnail or video cover: a picture made to be shown small.
    static constexpr uint64_t kMaxThumbnailBytes = 4ull << 20;
    // The largest voice file: the longest voice the player waits for (1200 s) in AMR at its
    // highest rate (12.2 kbit/s, 32 bytes every 20 ms), after the 6-byte header.
    static constexpr uint64_t kMaxVoiceBytes = 6 + 1200 * 50 * 32;
    // Room beyond the announced length: an enciphered file is up to one cipher block longer.
    static constexpr uint64_t kAnnouncedLengthSlack = 4096;
    // The whole download may take this much clock time, and a second more for every
    // kSlowestBytesPerSecond of the announced length.
    static constexpr double kBaseDeadlineSeconds = 300;
    static constexpr double kSlowestBytesPerSecond = 64 * 1024;

    std::string downloadPath;  // the full URL
    std::string savePath;
    std::string secretKey;  // "" for none
    bool isThumbsGeneratedOnServer = false;
    int64_t announcedLength = 0;             // the sender's "file_length" of this file; 0 for none
    uint64_t ceiling = kMaxAttachmentBytes;  // of the file's kind
    // The conversation whose messages share their fetches of one file ("" shares nothing), and
    // whether the file is kept as fetched (a file deciphered afterwards is not linked for others).
    std::string conversation = {};
    bool keptAsFetched = true;

    std::optional<NBError> run(const std::string& token, const XDHttpManager::ProgressBlock& progress) const;
    XDHttpManager::DownloadLimits limits() const;
    // Lets the downloads of a message's files share their fetches within its conversation.
    static void shareWithinConversation(NBAttachmentDownloads& downloads, const NBMessage& message);

    // Whether the path names an existing file (none and "" do not).
    static bool fileExists(const std::optional<std::string>& path);
    // Gives the message's files that are not here yet names of the message's own in their folders
    // (a store written before received files had such names holds names that several messages may
    // share), so that a download never writes onto another message's file. A file that is here
    // keeps its path.
    static void claimFileNames(NBMessage& message);

private:
    std::optional<NBError> fetch(const std::string& token, const XDHttpManager::ProgressBlock& progress) const;
    std::optional<NBError> fetchOnceInConversation(const std::string& token,
                                                   const XDHttpManager::ProgressBlock& progress) const;
};
