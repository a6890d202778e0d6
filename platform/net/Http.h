#pragma once
// HTTP client: the request and reply records, synchronous requests and the process-wide TLS trust.
// Asynchronous requests go through RequestQueue (RequestQueue.h).
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net {

enum class Method { Get, Post, Put, Delete };
const char* methodName(Method method);

// Header lines in sending order; names compare case-insensitively.
using Headers = std::vector<std::pair<std::string, std::string>>;

// Called on the main queue with the bytes done so far and the expected total (0 while unknown).
using ProgressHandler = std::function<void(uint64_t done, uint64_t total)>;

// The description of every failure to reach the server (refused, unresolvable, no answer within
// the time-out after every retry, TLS handshake refused); callers test for this exact text.
inline constexpr const char* kConnectionFailureDescription = "A connection failure occurred";

enum class ErrorCode {
    ConnectionFailure = 1,  // refused, unreachable, unresolvable, connection lost
    TimedOut = 2,           // no progress within the time-out, on the last attempt
    TlsFailure = 3,         // handshake failed or certificate not trusted
    Cancelled = 4,          // never delivered to a completion: cancelled requests stay silent
    BodyTooLarge = 5,       // the reply outgrew Request::maxBodySize or maxDownloadSize
    FileFailure = 6,        // a local file (upload, download, CA file) could not be read or written
    InvalidRequest = 7,     // malformed URL, unsupported scheme
    Other = 8,
    RedirectRefused = 9,    // a redirect that Request::sameOriginRedirects does not follow
    DeadlineExceeded = 10,  // the request outlasted Request::deadlineSeconds
};

struct Error {
    ErrorCode code = ErrorCode::Other;
    std::string description;  // kConnectionFailureDescription for the first three codes
    std::string detail;       // the transport's own explanation, for logs
};

// Multipart form body ("multipart/form-data"): the fields, then one file.
struct MultipartUpload {
    std::string fileField;    // form field that carries the file
    std::string filePath;     // local file to send
    std::string fileName;     // file name told to the server; empty: the local file's name
    std::string contentType;  // empty: "application/octet-stream"
    Headers fields;           // further form fields, sent before the file
};

struct Request {
    Method method = Method::Get;
    std::string url;
    Headers headers;
    Bytes body;                                // sent with POST, PUT and DELETE (never with GET); caller-encoded
    std::optional<MultipartUpload> multipart;  // replaces `body`

    // Clock seconds that a transfer may go without any progress (connecting included) before it
    // counts as timed out; 0 or less: no time-out. A timed-out attempt is sent again up to
    // `retriesOnTimeout` times.
    double timeoutSeconds = 60;
    int retriesOnTimeout = 0;
    // Clock seconds the whole request may take, progress or not; 0 or less: no limit. A request
    // past it ends with DeadlineExceeded (no retry), its partial download file removed.
    double deadlineSeconds = 0;

    // Redirects are followed to any http(s) address, up to 10; with `sameOriginRedirects` only
    // to the same scheme, host and port, up to kMaxSameOriginRedirects, and a redirect elsewhere
    // ends the request with RedirectRefused (so headers meant for one server reach no other).
    bool sameOriginRedirects = false;
    static constexpr int kMaxSameOriginRedirects = 3;

    bool acceptCompressed = true;  // ask for gzip/deflate and decode the reply
    bool reuseConnection = true;   // keep the connection for later requests to the same server

    // TLS: certificates are validated unless switched off. `trustedCAFile` (PEM) is trusted in
    // addition to the system's authorities and the process-wide file (setTrustedCAFile).
    bool validatesCertificate = true;
    std::string trustedCAFile;
    // When set, the connection still goes to the URL's host (typically an IP address) while TLS
    // presents and validates this name and "Host" carries it.
    std::string certificateHostName;

    // Download: a 2xx reply body goes to partialDownloadPath() and is moved to `downloadPath`
    // once complete; other replies keep their body in memory. With `resumeDownload` an existing
    // partial file is continued with a Range request (and restarted when the server sends the
    // whole file), and is kept after a failure for the next try. A file that would outgrow
    // `maxDownloadSize` (its resumed part included; 0: no limit) ends the request with
    // BodyTooLarge and its partial file is removed.
    std::string downloadPath;
    bool resumeDownload = false;
    uint64_t maxDownloadSize = 0;
    // The download's name with ".part", or, where that would be too long a file name, a short
    // name of its own in the same folder (the same for the same download path).
    std::string partialDownloadPath() const;

    uint64_t maxBodySize = 64ull << 20;  // limit of a body kept in memory; 0: none

    ProgressHandler uploadProgress;    // bytes of the request body sent
    ProgressHandler downloadProgress;  // bytes received; for a download, of the whole file

    void setBody(std::string_view text) { body.assign(text.begin(), text.end()); }
};

struct Response {
    long status = 0;  // 0 when no reply arrived
    Headers headers;  // of the final reply
    Bytes body;       // empty when a download went to its file
    std::optional<Error> error;

    // First header of that name (case-insensitive), or "".
    std::string header(std::string_view name) const;
    std::string text() const { return std::string(body.begin(), body.end()); }
};

// Sends `request` on the calling thread and returns when it is over (retries included). Its
// progress handlers are posted to the main queue.
Response sendSynchronous(const Request& request);

// The scheme, host and port that an http(s) URL names, as a transfer reads it: scheme and host in
// lower case, the scheme's default port filled in.
struct Origin {
    std::string scheme;
    std::string host;
    long port = 0;
    bool operator==(const Origin&) const = default;
};
// None for a text that is no http(s) URL with a host.
std::optional<Origin> originOf(const std::string& url);

// A PEM file of certificate authorities trusted by every request from now on; "" forgets it.
void setTrustedCAFile(const std::string& path);

}  // namespace platform::net
