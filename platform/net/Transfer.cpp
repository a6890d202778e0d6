#include "platform/net/Transfer.h"

#include "platform/dispatch/Clock.h"
#include "platform/foundation/HomeFolder.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace platform::net::detail {

namespace {

bool hasHeader(const Headers& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Appends a PEM file to a bundle, with a line break so the next certificate starts on its own line.
bool appendFile(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    out.push_back('\n');
    return !in.bad();
}

// The first byte position of a "Content-Range: bytes first-last/length" value, or -1.
long long rangeStart(std::string_view value) {
    value = trim(value);
    if (value.substr(0, 6) != "bytes ") return -1;
    value.remove_prefix(6);
    long long first = -1;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), first);
    if (ec != std::errc() || end == value.data() + value.size() || *end != '-') return -1;
    return first;
}

Error connectionError(ErrorCode code, std::string detail) {
    return {code, kConnectionFailureDescription, std::move(detail)};
}

constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// Room for the header lines of a usual reply, taken at once.
constexpr size_t kUsualHeaderCount = 8;

}  // namespace

namespace {

// Easy handles are kept for reuse, so a request does not pay for making and tearing down one. A
// handle whose request set only the options that every plain request sets (see Transfer::plain_)
// keeps them; any other is reset to its defaults.
struct SpareHandle {
    CURL* easy = nullptr;
    bool shared = false;      // holds the options every request shares
    bool compressed = false;  // asks for compressed replies
};

// Never destroyed: a thread still running a request at exit gives its handle back here.
struct SpareHandles {
    std::mutex mutex;
    std::vector<SpareHandle> handles;
};
SpareHandles& spareHandles() {
    static auto* spares = new SpareHandles;
    return *spares;
}
constexpr size_t kMaxSpareHandles = 16;

SpareHandle takeEasyHandle() {
    {
        auto& spares = spareHandles();
        std::lock_guard lock(spares.mutex);
        if (!spares.handles.empty()) {
            SpareHandle handle = spares.handles.back();
            spares.handles.pop_back();
            return handle;
        }
    }
    return {curl_easy_init()};
}

// The handle must have left its multi handle.
void giveBackEasyHandle(SpareHandle handle) {
    if (handle.shared) {
        // Nothing may point into the request that is over.
        curl_easy_setopt(handle.easy, CURLOPT_HTTPHEADER, nullptr);
        curl_easy_setopt(handle.easy, CURLOPT_ERRORBUFFER, nullptr);
    } else {
        curl_easy_reset(handle.easy);
        handle.compressed = false;
    }
    {
        auto& spares = spareHandles();
        std::lock_guard lock(spares.mutex);
        if (spares.handles.size() < kMaxSpareHandles) {
            spares.handles.push_back(handle);
            return;
        }
    }
    curl_easy_cleanup(handle.easy);
}

}  // namespace

void releaseSpareHandles() {
    auto& spares = spareHandles();
    std::lock_guard lock(spares.mutex);
    for (const SpareHandle& handle : spares.handles) curl_easy_cleanup(handle.easy);
    spares.handles.clear();
}

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Transfer::Transfer(Request request, MainPoster postToMain)
    : request_(std::move(request)), postToMain_(std::move(postToMain)) {
    ensureCurlInitialised();
    if (request_.deadlineSeconds > 0)
        deadline_ = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           Clock::realDuration(request_.deadlineSeconds));
}

Transfer::~Transfer() {
    closeFile();
    releaseHandle(false);
}

void Transfer::releaseHandle(bool keepOptions) {
    if (easy_) giveBackEasyHandle({easy_, keepOptions && plain_, compressed_});
    easy_ = nullptr;
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
    curl_slist_free_all(connectTo_);
    connectTo_ = nullptr;
    curl_mime_free(mime_);
    mime_ = nullptr;
}

std::optional<Error> Transfer::beginAttempt() {
    releaseHandle(true);
    closeFile();
    ++attempts_;
    response_ = Response{};
    targetChosen_ = tooLarge_ = fileFailed_ = rangeMismatch_ = false;
    resumeOffset_ = written_ = 0;
    range_.clear();
    dlNow_ = dlTotal_ = ulNow_ = ulTotal_ = 0;
    upReported_ = downReported_ = Reported{};
    errorText_[0] = 0;
    lastActivity_ = std::chrono::steady_clock::now();
    active_ = false;

    SpareHandle handle = takeEasyHandle();
    easy_ = handle.easy;
    compressed_ = handle.compressed;
    plain_ = true;
    if (!easy_) return Error{ErrorCode::Other, "The request could not be created", {}};
    return configure(handle.shared);
}

std::optional<Error> Transfer::configure(bool sharedOptionsSet) {
    // First, so that no option set below reports into another request's buffer.
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    url_ = redirectUrl_.empty() ? request_.url : redirectUrl_;
    if (!request_.certificateHostName.empty()) {
        // The URL names the expected host and curl is told where that host really is, so the
        // certificate is checked against the name while the connection goes to the address.
        plain_ = false;
        CURLU* u = curl_url();
        char *host = nullptr, *port = nullptr, *rewritten = nullptr;
        bool ok = curl_url_set(u, CURLUPART_URL, url_.c_str(), 0) == CURLUE_OK &&
                  curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                  curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
                  curl_url_set(u, CURLUPART_HOST, request_.certificateHostName.c_str(), 0) == CURLUE_OK &&
                  curl_url_get(u, CURLUPART_URL, &rewritten, 0) == CURLUE_OK;
        if (ok) {
            url_ = rewritten;
            // A redirect names the host by its certificate name: the first URL's address stays.
            if (route_.empty()) route_ = request_.certificateHostName + ":" + port + ":" + host + ":" + port;
            connectTo_ = curl_slist_append(nullptr, route_.c_str());
        }
        curl_free(host);
        curl_free(port);
        curl_free(rewritten);
        curl_url_cleanup(u);
        if (!ok) return Error{ErrorCode::InvalidRequest, "The URL is not valid", request_.url};
        curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_);
    }

    // The options every request shares, kept by a handle that served a plain request.
    if (!sharedOptionsSet) {
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    }
    // The options of a plain request, each set on every attempt, to its default where unused.
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    // Progress is followed for the handlers and for a body going up (its bytes count as activity);
    // a reply's bytes are seen by the header and body callbacks anyway.
    bool followsProgress = request_.uploadProgress || request_.downloadProgress || request_.method != Method::Get;
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, followsProgress ? 0L : 1L);
    long connectTimeout = 0;  // curl's own
    if (request_.timeoutSeconds > 0) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::realDuration(request_.timeoutSeconds));
        connectTimeout = static_cast<long>(std::max<int64_t>(1, ms.count()));
    }
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, connectTimeout);
    // A Range over an encoded representation cannot be decoded from the middle, so a resumable
    // download always asks for the plain bytes. (Setting the encodings is costly: only on a change.)
    bool resumable = isDownload() && request_.resumeDownload;
    bool compressed = request_.acceptCompressed && !resumable;
    if (compressed != compressed_) {
        curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, compressed ? "" : nullptr);
        compressed_ = compressed;
    }

    if (request_.sameOriginRedirects) {
        // Followed by hand (endAttempt), once the target is known to be the same server.
        plain_ = false;
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    }
    if (!request_.reuseConnection) {
        plain_ = false;
        curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    }
    if (resumable) {
        std::error_code ec;
        auto size = std::filesystem::file_size(request_.partialDownloadPath(), ec);
        if (!ec && size > 0) {
            plain_ = false;
            resumeOffset_ = size;
            range_ = std::to_string(size) + "-";
            // A plain Range header (not curl's resume option), so a 200 answer is accepted and
            // restarts the file instead of failing.
            curl_easy_setopt(easy_, CURLOPT_RANGE, range_.c_str());
        }
    }

    if (auto error = configureTls()) return error;
    if (auto error = configureBody()) return error;
    configureHeaders();
    return std::nullopt;
}

std::optional<Error> Transfer::configureTls() {
    if (!request_.validatesCertificate) {
        plain_ = false;
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 0L);
        return std::nullopt;
    }
    std::vector<std::string> files;
    if (std::string common = processTrustedCAFile(); !common.empty()) files.push_back(common);
    if (!request_.trustedCAFile.empty() && (files.empty() || files[0] != request_.trustedCAFile))
        files.push_back(request_.trustedCAFile);
    if (files.empty()) return std::nullopt;
    plain_ = false;

    // The extra authorities go in as an in-memory bundle (which curl compares when it reuses a
    // connection), the system's through its certificate folder.
    caBundle_.clear();
    for (const auto& file : files)
        if (!appendFile(file, caBundle_))
            return Error{ErrorCode::FileFailure, "The trusted certificate file cannot be read", file};
    curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info->capath) {
        curl_easy_setopt(easy_, CURLOPT_CAPATH, info->capath);
    } else if (info->cainfo) {
        appendFile(info->cainfo, caBundle_);
    }
    curl_blob blob{caBundle_.data(), caBundle_.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
    return std::nullopt;
}

std::optional<Error> Transfer::configureBody() {
    switch (request_.method) {
        case Method::Get:
            curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
            break;
        case Method::Post:
            curl_easy_setopt(easy_, CURLOPT_POST, 1L);
            break;
        case Method::Put:
        case Method::Delete:
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, methodName(request_.method));
            break;
    }
    if (request_.method == Method::Get) return std::nullopt;
    plain_ = false;

    if (request_.multipart) {
        const MultipartUpload& form = *request_.multipart;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(form.filePath, ec))
            return Error{ErrorCode::FileFailure, "The file to upload cannot be read", form.filePath};
        mime_ = curl_mime_init(easy_);
        for (const auto& [name, value] : form.fields) {
            curl_mimepart* part = curl_mime_addpart(mime_);
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, value.data(), value.size());
        }
        curl_mimepart* file = curl_mime_addpart(mime_);
        curl_mime_name(file, form.fileField.c_str());
        if (curl_mime_filedata(file, form.filePath.c_str()) != CURLE_OK)
            return Error{ErrorCode::FileFailure, "The file to upload cannot be read", form.filePath};
        if (!form.fileName.empty()) curl_mime_filename(file, form.fileName.c_str());
        curl_mime_type(file, form.contentType.empty() ? "application/octet-stream" : form.contentType.c_str());
        curl_easy_setopt(easy_, CURLOPT_MIMEPOST, mime_);
        return std::nullopt;
    }

    if (!sendsFields()) return std::nullopt;
    static const char kEmpty[] = "";
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS,
                     request_.body.empty() ? kEmpty : reinterpret_cast<const char*>(request_.body.data()));
    return std::nullopt;
}

// A POST or PUT always carries its (maybe empty) body; a DELETE only a non-empty one.
bool Transfer::sendsFields() const {
    if (request_.method == Method::Get || request_.multipart) return false;
    return request_.method != Method::Delete || !request_.body.empty();
}

void Transfer::configureHeaders() {
    const Headers& headers = request_.headers;
    for (const auto& [name, value] : headers) {
        // curl sends "Name;" as a header with an empty value ("Name:" would remove it).
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headerList_ = curl_slist_append(headerList_, line.c_str());
    }
    // No body type the caller did not ask for, and no wait for "100 Continue" (which only a
    // request with a body can ask for).
    if (sendsFields() && !hasHeader(headers, "Content-Type"))
        headerList_ = curl_slist_append(headerList_, "Content-Type:");
    if (request_.method != Method::Get && !hasHeader(headers, "Expect"))
        headerList_ = curl_slist_append(headerList_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t length = size * count;
    std::string_view line(data, length);
    t->active_ = true;
    if (line.substr(0, 5) == "HTTP/") {
        // A new reply (after "100 Continue" or a redirect): only the last one counts.
        t->response_.headers.clear();
        t->response_.headers.reserve(kUsualHeaderCount);
        t->response_.body.clear();
        t->targetChosen_ = false;
        return length;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
        t->response_.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return length;
}

bool Transfer::chooseBodyTarget() {
    targetChosen_ = true;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (!isDownload() || status < 200 || status > 299) {
        resumeOffset_ = 0;
        return true;
    }
    if (status == 206 && resumeOffset_ > 0) {
        if (rangeStart(response_.header("Content-Range")) != static_cast<long long>(resumeOffset_)) {
            rangeMismatch_ = true;
            return false;
        }
        return openPartialFile(true);
    }
    resumeOffset_ = 0;  // the whole file comes: start again
    return openPartialFile(false);
}

bool Transfer::openPartialFile(bool append) {
    closeFile();
    file_ = openPrivateFile(request_.partialDownloadPath(), append ? "ab" : "wb");
    written_ = 0;
    if (!file_) fileFailed_ = true;
    return file_ != nullptr;
}

void Transfer::closeFile() {
    if (file_ && std::fclose(file_) != 0) fileFailed_ = true;
    file_ = nullptr;
}

size_t Transfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    size_t length = size * count;
    t->active_ = true;
    if (!t->targetChosen_ && !t->chooseBodyTarget()) return 0;
    if (t->file_) {
        const uint64_t limit = t->request_.maxDownloadSize;
        if (limit > 0 && t->resumeOffset_ + t->written_ + length > limit) {
            t->tooLarge_ = true;
            return 0;
        }
        t->written_ += length;
        if (std::fwrite(data, 1, length, t->file_) != length) {
            t->fileFailed_ = true;
            return 0;
        }
        return length;
    }
    Bytes& body = t->response_.body;
    if (t->request_.maxBodySize > 0 && body.size() + length > t->request_.maxBodySize) {
        t->tooLarge_ = true;
        return 0;
    }
    body.insert(body.end(), data, data + length);
    return length;
}

int Transfer::onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* t = static_cast<Transfer*>(self);
    if (dlNow != t->dlNow_ || ulNow != t->ulNow_) t->active_ = true;
    t->dlNow_ = dlNow;
    t->dlTotal_ = dlTotal;
    t->ulNow_ = ulNow;
    t->ulTotal_ = ulTotal;
    t->reportProgress(false);
    return 0;
}

void Transfer::reportProgress(bool final) {
    if (!request_.uploadProgress && !request_.downloadProgress) return;
    auto now = std::chrono::steady_clock::now();
    auto due = [&](const Reported& last, uint64_t done, uint64_t total) {
        if (last.done == done && last.total == total) return false;
        return final || (total > 0 && done == total) || now - last.at >= kProgressInterval;
    };
    if (request_.uploadProgress && (ulTotal_ > 0 || final)) {
        uint64_t done = ulNow_, total = ulTotal_;
        if (due(upReported_, done, total)) {
            upReported_ = {done, total, now};
            post(request_.uploadProgress, done, total);
        }
    }
    // Until the first body byte a download cannot tell whether it continues the partial file.
    if (request_.downloadProgress && (targetChosen_ || final)) {
        uint64_t done = resumeOffset_ + dlNow_;
        uint64_t total = dlTotal_ > 0 ? resumeOffset_ + dlTotal_ : 0;
        if (final) total = done;
        if (due(downReported_, done, total)) {
            downReported_ = {done, total, now};
            post(request_.downloadProgress, done, total);
        }
    }
}

void Transfer::post(const ProgressHandler& handler, uint64_t done, uint64_t total) {
    postToMain_([handler, done, total] { handler(done, total); });
}

SteadyTime Transfer::idleDeadline() const {
    if (request_.timeoutSeconds <= 0 || !easy_) return deadline_;
    return std::min(deadline_, lastActivity_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   Clock::realDuration(request_.timeoutSeconds)));
}

Transfer::Next Transfer::endAttempt(CURLcode code) {
    closeFile();
    if (response_.status == 0 && easy_) curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response_.status);
    // Known only while the handle is held: where a redirect that curl did not follow goes.
    std::string location;
    if (request_.sameOriginRedirects && easy_) {
        char* redirect = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &redirect);
        if (redirect) location = redirect;
    }
    releaseHandle(true);
    long status = response_.status;

    if (code == CURLE_OK && !location.empty()) {
        auto target = originOf(location);
        if (target && target == originOf(url_) && redirects_ < Request::kMaxSameOriginRedirects) {
            ++redirects_;
            redirectUrl_ = std::move(location);
            --attempts_;
            return Next::Again;
        }
        response_.error = Error{ErrorCode::RedirectRefused, "The redirect was not followed", location};
        return Next::Done;
    }
    if (code == CURLE_OPERATION_TIMEDOUT && std::chrono::steady_clock::now() >= deadline_) {
        response_.error = Error{ErrorCode::DeadlineExceeded, "The request took longer than its deadline", {}};
        removeFailedDownload(true);
        return Next::Done;
    }

    if (code == CURLE_OK) {
        if (isDownload() && status == 416 && !range_.empty() && !rangeRestarted_) {
            // The partial file is not a prefix the server can continue: fetch the whole file.
            std::error_code ec;
            std::filesystem::remove(request_.partialDownloadPath(), ec);
            rangeRestarted_ = true;
            range_.clear();
            --attempts_;
            return Next::Again;
        }
        if (isDownload() && status >= 200 && status <= 299) {
            if (auto error = finishDownload()) {
                response_.error = std::move(error);
                return Next::Done;
            }
        }
        reportProgress(true);
        return Next::Done;
    }

    if (code == CURLE_OPERATION_TIMEDOUT && attempts_ <= request_.retriesOnTimeout) return Next::Again;
    response_.error = errorFor(code);
    removeFailedDownload(rangeMismatch_ || tooLarge_);
    return Next::Done;
}

void Transfer::removeFailedDownload(bool unusable) {
    if (!isDownload() || (request_.resumeDownload && !unusable)) return;
    std::error_code ec;
    std::filesystem::remove(request_.partialDownloadPath(), ec);
}

std::optional<Error> Transfer::finishDownload() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An empty 2xx body never opened the file.
    if (!targetChosen_ && !chooseBodyTarget()) return errorFor(CURLE_WRITE_ERROR);
    closeFile();
    if (!fileFailed_) fs::rename(request_.partialDownloadPath(), request_.downloadPath, ec);
    if (fileFailed_ || ec)
        return Error{ErrorCode::FileFailure, "The downloaded file cannot be written", request_.downloadPath};
    return std::nullopt;
}

void Transfer::abandon() {
    closeFile();
    releaseHandle(false);
    if (isDownload() && !request_.resumeDownload) {
        std::error_code ec;
        std::filesystem::remove(request_.partialDownloadPath(), ec);
    }
}

void Transfer::fail(Error error) {
    releaseHandle(false);
    response_ = Response{};
    response_.error = std::move(error);
}

Error Transfer::errorFor(CURLcode code) const {
    std::string detail = errorText_[0] ? errorText_ : curl_easy_strerror(code);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return connectionError(ErrorCode::ConnectionFailure, detail);
        case CURLE_OPERATION_TIMEDOUT:
            return connectionError(ErrorCode::TimedOut, detail);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED:
            return connectionError(ErrorCode::TlsFailure, detail);
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return {ErrorCode::InvalidRequest, "The URL is not valid", detail};
        case CURLE_READ_ERROR:
            return {ErrorCode::FileFailure, "The file to upload cannot be read", detail};
        case CURLE_WRITE_ERROR:
            if (tooLarge_) return {ErrorCode::BodyTooLarge, "The reply is too large", detail};
            if (rangeMismatch_) return {ErrorCode::Other, "The server resumed the download at another place", detail};
            return {ErrorCode::FileFailure, "The downloaded file cannot be written", detail};
        default:
            return {ErrorCode::Other, curl_easy_strerror(code), detail};
    }
}

// ---- MultiDriver

MultiDriver::MultiDriver() {
    ensureCurlInitialised();
    multi_ = curl_multi_init();
    // A fixed cache, so kept connections do not depend on how many transfers happen to run.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 32L);
}

MultiDriver::~MultiDriver() { close(); }

void MultiDriver::close() {
    if (!multi_) return;
    for (Transfer* transfer : running_) {
        curl_multi_remove_handle(multi_, transfer->easy());
        transfer->abandon();
    }
    running_.clear();
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
}

void MultiDriver::add(Transfer* transfer) {
    if (auto error = transfer->beginAttempt()) {
        transfer->fail(std::move(*error));
        done_.push_back(transfer);
        return;
    }
    running_.push_back(transfer);
    curl_multi_add_handle(multi_, transfer->easy());
    added_ = true;
}

void MultiDriver::remove(Transfer* transfer) {
    if (std::erase(running_, transfer)) curl_multi_remove_handle(multi_, transfer->easy());
    std::erase(done_, transfer);
    transfer->abandon();
}

void MultiDriver::end(Transfer* transfer, CURLcode code) {
    std::erase(running_, transfer);
    curl_multi_remove_handle(multi_, transfer->easy());
    if (transfer->endAttempt(code) == Transfer::Next::Again)
        add(transfer);
    else
        done_.push_back(transfer);
}

const std::vector<Transfer*>& MultiDriver::step(std::chrono::milliseconds maxWait) {
    auto now = std::chrono::steady_clock::now();
    // A transfer just added starts at once: it has nothing to wait for yet.
    if (done_.empty() && !added_) {
        auto wait = maxWait;
        for (Transfer* transfer : running_) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(transfer->idleDeadline() - now);
            wait = std::clamp(left, std::chrono::milliseconds(0), wait);
        }
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    added_ = false;
    int active = 0;
    curl_multi_perform(multi_, &active);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        // A running transfer's handle names the transfer as its own.
        char* owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        auto* transfer = reinterpret_cast<Transfer*>(owner);
        if (std::find(running_.begin(), running_.end(), transfer) != running_.end())
            end(transfer, message->data.result);
    }
    // Transfers without progress for their time-out end as timed out.
    now = std::chrono::steady_clock::now();
    idle_.clear();
    for (Transfer* transfer : running_) {
        transfer->noteActivity(now);
        if (transfer->idleDeadline() <= now) idle_.push_back(transfer);
    }
    for (Transfer* transfer : idle_) end(transfer, CURLE_OPERATION_TIMEDOUT);

    finished_.clear();
    finished_.swap(done_);
    return finished_;
}

void MultiDriver::wakeup() {
    if (multi_) curl_multi_wakeup(multi_);
}

}  // namespace platform::net::detail
