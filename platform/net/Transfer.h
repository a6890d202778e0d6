#pragma once
// Internal: one request on a curl easy handle (its attempts, reply, download file and progress),
// and the multi-handle driver that runs transfers on one thread.
#include "platform/net/Http.h"

#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <functional>
#include <optional>
#include <vector>

namespace platform::net::detail {

using SteadyTime = std::chrono::steady_clock::time_point;
// Hands a block to the main queue (guarded by the owner, so cancelled requests stay silent).
using MainPoster = std::function<void(std::function<void()>)>;

// Process-wide curl set-up, done once whatever thread gets here first.
void ensureCurlInitialised();
// The CA file set with setTrustedCAFile, or "".
std::string processTrustedCAFile();
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Frees the easy handles kept for reuse (at exit, once no thread runs transfers on them any more).
void releaseSpareHandles();

class Transfer {
public:
    Transfer(Request request, MainPoster postToMain);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Prepares the next attempt's easy handle; an error ends the request at once.
    std::optional<Error> beginAttempt();
    CURL* easy() const { return easy_; }

    enum class Next { Again, Done };
    // The attempt's handle has left its multi handle; `code` is its outcome.
    Next endAttempt(CURLcode code);
    // The request is dropped (cancelled): the handle has left its multi handle.
    void abandon();
    // Ends the request with `error` (used when an attempt cannot begin).
    void fail(Error error);

    // When the running attempt times out for lack of progress, or the request's overall deadline
    // when that comes first (max() with neither).
    SteadyTime idleDeadline() const;
    // Progress seen by the callbacks since the last call counts as activity at `now` (the
    // callbacks only mark it, so a reply costs no clock reading per line).
    void noteActivity(SteadyTime now) {
        if (active_) lastActivity_ = now;
        active_ = false;
    }

    Response& response() { return response_; }

private:
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

    // `sharedOptionsSet`: the handle kept the options every request shares.
    std::optional<Error> configure(bool sharedOptionsSet);
    std::optional<Error> configureTls();
    std::optional<Error> configureBody();
    void configureHeaders();
    bool sendsFields() const;
    bool chooseBodyTarget();
    bool openPartialFile(bool append);
    void closeFile();
    // Gives the handle back; `keepOptions`: a plain request may leave its options for the next.
    void releaseHandle(bool keepOptions);
    std::optional<Error> finishDownload();
    // A failed download's partial file goes, unless it is kept for resuming and not `unusable`.
    void removeFailedDownload(bool unusable);
    void reportProgress(bool final);
    void post(const ProgressHandler& handler, uint64_t done, uint64_t total);
    Error errorFor(CURLcode code) const;
    bool isDownload() const { return !request_.downloadPath.empty(); }

    Request request_;
    MainPoster postToMain_;
    Response response_;
    int attempts_ = 0;
    bool rangeRestarted_ = false;
    SteadyTime deadline_ = SteadyTime::max();  // of the whole request
    std::string redirectUrl_;                  // where a followed redirect goes; "" before any
    int redirects_ = 0;
    std::string route_;  // certificateHostName's route to the URL's address, kept across redirects

    // Per attempt.
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    curl_slist* connectTo_ = nullptr;
    curl_mime* mime_ = nullptr;
    std::string url_;
    std::string range_;
    Bytes caBundle_;
    char errorText_[CURL_ERROR_SIZE] = {};
    // The attempt set no option beyond those every request sets on each attempt (a GET with the
    // default TLS checks, kept connections, no Range and no rerouting).
    bool plain_ = true;
    bool compressed_ = false;  // the handle asks for compressed replies
    SteadyTime lastActivity_;
    bool active_ = false;  // progress since the last noteActivity()
    bool targetChosen_ = false;
    FILE* file_ = nullptr;
    uint64_t resumeOffset_ = 0;  // bytes of the partial file this attempt continues
    uint64_t written_ = 0;       // bytes this attempt wrote to the partial file
    bool tooLarge_ = false;
    bool fileFailed_ = false;
    bool rangeMismatch_ = false;
    curl_off_t dlNow_ = 0, dlTotal_ = 0, ulNow_ = 0, ulTotal_ = 0;
    struct Reported {
        uint64_t done = UINT64_MAX, total = UINT64_MAX;
        SteadyTime at;
    } upReported_, downReported_;
};

// Runs transfers on a curl multi handle (its connection cache keeps connections for reuse) from
// the one thread that calls step().
class MultiDriver {
public:
    MultiDriver();
    ~MultiDriver();
    MultiDriver(const MultiDriver&) = delete;
    MultiDriver& operator=(const MultiDriver&) = delete;

    void add(Transfer* transfer);
    void remove(Transfer* transfer);  // drops a running transfer (abandon)
    // Drops the running transfers and frees the multi handle with its connection cache; only
    // wakeup() (which then does nothing) may follow.
    void close();
    // Waits up to `maxWait` for work, runs the transfers and answers those that are over (valid
    // until the next call).
    const std::vector<Transfer*>& step(std::chrono::milliseconds maxWait);
    // Interrupts a step() waiting on another thread.
    void wakeup();
    // Whether transfers joined since the last step: their requests go out in the next one.
    bool hasNewTransfers() const { return added_; }

private:
    void end(Transfer* transfer, CURLcode code);

    CURLM* multi_ = nullptr;
    // The few transfers of one thread: plain lists, kept with their capacity between steps.
    std::vector<Transfer*> running_;
    std::vector<Transfer*> done_, finished_, idle_;
    bool added_ = false;  // a transfer joined since the last run
};

}  // namespace platform::net::detail
