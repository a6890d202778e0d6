#pragma once
// The SDK's client of the messaging service's REST API: JSON (or form) calls under the app key's
// path, multipart uploads of attachment files and downloads of attachment files into local
// files. Every operation is synchronous on the caller's thread and returns once the exchange is
// over, with its retries, token renewal and host changes:
//  - a 401 answer renews the REST token once per call and sends again with the new token (a
//    token request that itself answers 401 renews nothing);
//  - the service's error "connection refused" moves to the next REST host;
//  - JSON calls repeat on 5xx answers, up to their attempt count (at most 3).
// Every failure is an NBError (codes 401, 1004, 1011, 1016, 1038, 1040, 1042). Certificates of
// HTTPS hosts are validated, against the host's domain when the connection goes to its IP address.
// The client talks only to the service's own REST hosts (a full URL elsewhere is not requested)
// and follows a redirect only to the same scheme, host and port, so its token and file secrets
// reach no other server. Progress blocks are called on the main queue.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/net/Http.h"
#include "sdk/Core/NBError.h"

class NBConfigManager;

// Bounds of a download: the largest file written (0: none) and the clock seconds the whole
// download may take, progress or not (0: none). Past either the download fails and leaves no
// partial file.
struct XDHttpDownloadLimits {
    uint64_t maxBytes = 0;
    double deadlineSeconds = 0;
};

class XDHttpManager {
public:
    // Header names as the caller spells them ("Host", "User-Agent", ...).
    using Headers = std::map<std::string, std::string>;
    // Bytes done so far and the total.
    using ProgressBlock = std::function<void(uint64_t done, uint64_t total)>;

    // Method codes of the httpMethod argument; any other value means GET.
    enum HttpMethod : int64_t { kGet = 0, kPut = 1, kDelete = 2, kPost = 3 };

    using DownloadLimits = XDHttpDownloadLimits;

    // The one client; it takes the configuration manager when it is made.
    static XDHttpManager& shareManager();
    XDHttpManager(const XDHttpManager&) = delete;
    XDHttpManager& operator=(const XDHttpManager&) = delete;

    // A JSON call to "<active REST host>/<org>/<app>/<path>". Headers are sent as given (add
    // "Authorization" for calls that need the token); "Content-Type"
    // "application/x-www-form-urlencoded" sends the parameters as a form, anything else as JSON
    // (GET sends no body). A negative time-out means 60 s; the attempt count is clamped to 1..3.
    // Answers the parsed reply of the last attempt (null when it was not JSON), also on failure.
    platform::Value httpWithApiAfterAppkey(const std::string& path, int64_t httpMethod, const Headers& headers,
                                           const platform::Value& parameters, double timeout, int32_t retryCount,
                                           std::optional<NBError>* error = nullptr);
    // The same to "<active REST host>/<path>".
    platform::Value httpWithApiAfterServerAddress(const std::string& path, int64_t httpMethod, const Headers& headers,
                                                  const platform::Value& parameters, double timeout, int32_t retryCount,
                                                  std::optional<NBError>* error = nullptr);
    // POSTs the file as the multipart form field "file" to "<active REST host>/<path>", with
    // "restrict-access" "true", the user agent and the REST token. Progress: bytes of the request
    // body sent. An empty path or file path or a missing file fails at once, reporting (0, 0).
    platform::Value uploadWithApiAfterServerAddress(const std::string& path, const std::string& fileFullPath,
                                                    const Headers& headers, const platform::Value& parameters,
                                                    double timeout, ProgressBlock progress,
                                                    std::optional<NBError>* error = nullptr);
    // Downloads "<active REST host>/<path>" into the local file ("Accept"
    // "application/octet-stream"; a partial file is resumed). Progress: bytes of the file.
    platform::Value downloadWithApiAfterServerAddress(const std::string& path, const std::string& saveToLocalPath,
                                                      const Headers& headers, const platform::Value& parameters,
                                                      double timeout, ProgressBlock progress,
                                                      std::optional<NBError>* error = nullptr);
    // The same for a full URL, which must lie on one of the service's own REST hosts (else
    // 1016, nothing sent); a 401 renews the token once, hosts never change.
    platform::Value downloadWithFullPath(const std::string& url, const std::string& saveToLocalPath,
                                         const Headers& headers, const platform::Value& parameters, double timeout,
                                         ProgressBlock progress, std::optional<NBError>* error = nullptr,
                                         const DownloadLimits& limits = {});

    // Whether the URL names the scheme, host and port of one of the service's own REST hosts: the
    // configured (or private server's) REST address, or a host of the REST host list by its
    // domain or its address.
    bool isServiceHostUrl(const std::string& url) const;

    // The failure record of a finished request that did not succeed (the status is not looked
    // at): 1042 for the service's error "connection refused", else 1040 with the transport's
    // connection-failure text, the reply's "error" text or "The connection fails.".
    static NBError errorForRequest(const platform::net::Response& request, long responseCode,
                                   const platform::Value& responseDic);
    // "Nimbrel-SDK(iOS) <sdk version>".
    std::string httpHeaderUserAgent() const;
    // The method text of a method code.
    static std::string _httpMethod(int64_t httpMethod);

    std::shared_ptr<NBConfigManager> configManager() const;
    void setConfigManager(std::shared_ptr<NBConfigManager> configManager);

    // True on a thread that is inside the configuration manager's token request, whose own 401
    // answers must not start another renewal.
    static bool isRequestingToken();

    // Marks the calling thread as inside a token request for the scope's life.
    class TokenRequestScope {
    public:
        TokenRequestScope();
        ~TokenRequestScope();
        TokenRequestScope(const TokenRequestScope&) = delete;
        TokenRequestScope& operator=(const TokenRequestScope&) = delete;

    private:
        bool previous_;
    };

private:
    XDHttpManager();

    // One pass of a call: sends, and answers the parsed reply with the pass's error.
    using Pass = std::function<platform::Value(const Headers& headers, std::optional<NBError>& error)>;
    // Runs passes until one succeeds: a 401 renews the token once, "connection refused" moves to
    // the next REST host when `rotateHosts`.
    platform::Value runWithRenewal(Headers headers, bool rotateHosts, const Pass& pass, std::optional<NBError>& error);
    std::optional<NBError> renewToken();

    platform::Value jsonCall(bool underAppkey, const std::string& path, int64_t httpMethod, const Headers& headers,
                             const platform::Value& parameters, double timeout, int32_t retryCount,
                             std::optional<NBError>* error);
    platform::Value jsonPass(bool underAppkey, const std::string& path, int64_t httpMethod, const Headers& headers,
                             const platform::Value& parameters, double timeout, int attempts,
                             std::optional<NBError>& error);
    platform::Value uploadPass(const std::string& path, const std::string& fileFullPath, const Headers& headers,
                               const platform::Value& parameters, double timeout, const ProgressBlock& progress,
                               std::optional<NBError>& error);
    platform::Value downloadPass(const std::string& address, const std::string& saveToLocalPath, const Headers& headers,
                                 double timeout, const DownloadLimits& limits, const ProgressBlock& progress,
                                 std::optional<NBError>& error);
    // Both downloads: `target` is what the caller named (checked for emptiness), `address` gives
    // the full address afresh for every attempt.
    platform::Value download(const std::string& target, const std::function<std::string()>& address, bool rotateHosts,
                             const std::string& saveToLocalPath, const Headers& headers, double timeout,
                             const DownloadLimits& limits, const ProgressBlock& progress,
                             std::optional<NBError>* error);

    // Request builders; none with `error` set when the request cannot be made.
    std::optional<platform::net::Request> _httpRequestWithPath(const std::string& address, int64_t httpMethod,
                                                               const Headers& headers,
                                                               const platform::Value& parameters, double timeout,
                                                               std::optional<NBError>& error);
    std::optional<platform::net::Request> _formRequestWithPath(const std::string& address,
                                                               const std::string& fileFullPath, const Headers& headers,
                                                               const platform::Value& parameters, double timeout,
                                                               std::optional<NBError>& error);
    std::optional<platform::net::Request> _downloadRequestWithPath(const std::string& address,
                                                                   const std::string& saveToLocalPath,
                                                                   const Headers& headers, double timeout,
                                                                   std::optional<NBError>& error);

    // The transfer hosts: the REST host list's base address and rotation.
    std::string _uploadServerAddress();
    void _setUploadActivityHostLose();
    bool _haveNextUploadHost();
    std::string _downloadServerAddress() { return _uploadServerAddress(); }
    void _setDownloadActivityHostLose() { _setUploadActivityHostLose(); }
    bool _haveNextDownloadHost() { return _haveNextUploadHost(); }

    mutable std::mutex mutex_;
    std::shared_ptr<NBConfigManager> configManager_;
};
