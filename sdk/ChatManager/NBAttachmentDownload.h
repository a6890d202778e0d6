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
// refusal of a file too large, without a request of their own. A file is known by what names it
// on the service (its host as the host check compares it, its path as the file store reads it),
// not by how its address is written: a peer varying the query, the fragment or the letter case of
// the organisation and application names the same file.
//
// Automatic downloads also stay within a budget of bytes a day (NBAutomaticDownloadBudget); past
// it they are refused as files too large are, and the file comes when the user asks for it.
#include <cstdint>
#include <map>
#include <mutex>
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
    // Fetched without the user asking: within the automatic downloads' budget, and counted in it.
    bool automatic = false;

    std::optional<NBError> run(const std::string& token, const XDHttpManager::ProgressBlock& progress) const;
    XDHttpManager::DownloadLimits limits() const;
    // Lets the downloads of a message's files share their fetches within its conversation.
    static void shareWithinConversation(NBAttachmentDownloads& downloads, const NBMessage& message);
    // Marks the downloads as asked without the user (see `automatic`).
    static void markAutomatic(NBAttachmentDownloads& downloads);

    // Whether the path names an existing file (none and "" do not).
    static bool fileExists(const std::optional<std::string>& path);
    // Gives the message's files that are not here yet names of the message's own in their folders
    // (a store written before received files had such names holds names that several messages may
    // share), so that a download never writes onto another message's file. A file that is here
    // keeps its path.
    static void claimFileNames(NBMessage& message);

private:
    std::optional<NBError> fetch(const std::string& token, const XDHttpManager::ProgressBlock& progress) const;
    // The fetch, for an automatic download only within the budget, which then counts what it took.
    std::optional<NBError> fetchWithinBudget(const std::string& token,
                                             const XDHttpManager::ProgressBlock& progress) const;
    std::optional<NBError> fetchOnceInConversation(const std::string& token,
                                                   const XDHttpManager::ProgressBlock& progress) const;
};

// The bytes automatic downloads may take in a day: for each conversation, and for all of them
// together. The day starts with the first download it counts and lasts 24 hours of the platform
// clock; then both counts start again. The counts are kept in memory only: a new run of the
// application starts a new day (a peer cannot make it restart).
//
// A download starts only while its conversation's bytes and the day's are below their budgets,
// and counts what it took once it ended: the budget is passed at most by the downloads running
// when it was reached, each within its ceiling. What the user asks for is neither counted nor
// stopped.
class NBAutomaticDownloadBudget {
public:
    // A thumbnail the service makes is some tens of KB and a minute of voice about 90 KB: a busy
    // conversation's day (a thousand pictures, or five hours of voice) fits, while a peer naming
    // large files stops after eight covers at their 4 MiB ceiling.
    static constexpr uint64_t kConversationBytes = 32ull << 20;
    // Four conversations at their budget: what all peers together make the device fetch unasked.
    static constexpr uint64_t kDayBytes = 128ull << 20;
    static constexpr double kDaySeconds = 24 * 60 * 60;

    // The one budget of the process.
    static NBAutomaticDownloadBudget& shared();

    // Whether an automatic download for the conversation may start now.
    bool allows(const std::string& conversation);
    // Counts the bytes an automatic download for the conversation took.
    void count(const std::string& conversation, uint64_t bytes);

private:
    void startAgainWhenTheDayIsOver();  // mutex_ held

    std::mutex mutex_;
    std::optional<double> dayStart_;  // on the platform clock; none before the first count
    uint64_t dayBytes_ = 0;
    std::map<std::string, uint64_t> conversationBytes_;
};
