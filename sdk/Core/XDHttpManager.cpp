/*
 * Sends the SDK's REST calls, uploads and downloads synchronously through the platform HTTP
 * client. Each public call checks its input, then gives a pass (one build-and-send of its request)
 * to runWithRenewal. runWithRenewal repeats the pass once with a renewed token after a token
 * failure and, where host rotation is asked for, moves to the next API host after a refused
 * connection. The builders check the address, set the method, timeouts and redirect rules, and
 * merge headers through setHeaders, which can add the host's domain as Host and checks the
 * certificate against it. The configuration manager, guarded by the client's mutex, supplies
 * hosts, token and SDK version.
 */
#include "sdk/Core/XDHttpManager.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/ValueHelpers.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Utility/catagory/NSDictionary+SafeValue.h"

using platform::Value;
namespace net = platform::net;

namespace {

constexpr double kDefaultTimeoutSeconds = 60;
constexpr const char* kJsonContentType = "application/json";
constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

// Per thread, so a token fetch on one thread does not block renewal on another. TokenRequestScope
// sets it and restores the earlier value, so scopes nest.
thread_local bool requestingToken = false;

// Callers may pass a null error pointer, and the error is then dropped.
void report(std::optional<NBError>* out, const std::optional<NBError>& error) {
    if (out) *out = error;
}

// Only a negative timeout selects the 60 s default; zero is passed through unchanged.
double effectiveTimeout(double timeout) { return timeout < 0 ? kDefaultTimeoutSeconds : timeout; }

// Null, an empty object and an empty array all count as no parameters, so no body is sent.
bool isNonEmpty(const Value& parameters) { return !parameters.is_null() && !parameters.empty(); }

bool succeeded(const net::Response& response) {
    // Only a 2xx status without a transport error is success, so a 304 counts as failure.
    return !response.error && response.status >= 200 && response.status <= 299;
}

// The reply body as JSON; null when there is none or it is not JSON.
Value parsedReply(const net::Response& response) {
    // An empty body or non-JSON text gives null, so a null reply alone does not mean the call
    // failed.
    if (response.body.empty()) return Value();
    return platform::parseJson(response.text()).value_or(Value());
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

bool startsWithIgnoringCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// A text that can be a URL: only the characters URLs are written with, and every "%" followed by
// two hexadecimal digits.
bool isUrlText(const std::string& address) {
    static const std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    if (address.empty()) return false;
    for (size_t i = 0; i < address.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(address[i]);
        if (std::isalnum(c)) continue;
        if (allowed.find(char(c)) == std::string_view::npos) return false;
        if (c == '%' && (i + 2 >= address.size() || !std::isxdigit(static_cast<unsigned char>(address[i + 1])) ||
                         !std::isxdigit(static_cast<unsigned char>(address[i + 2]))))
            return false;
    }
    return true;
}

// The host part of an absolute URL ("" when there is none); IPv6 literals without brackets.
std::string urlHost(const std::string& address) {
    size_t start = address.find("://");
    if (start == std::string::npos) return {};
    start += 3;
    size_t end = address.find_first_of("/?#", start);
    std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // rfind takes the last "@", so user info that itself contains "@" is dropped as a whole.
    if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (startsWith(authority, "[")) {
        size_t close = authority.find(']');
        return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
    }
    return authority.substr(0, authority.find(':'));
}

// An absolute http or https URL with a host: what the HTTP client can send.
bool isRequestableUrl(const std::string& address) {
    return (startsWithIgnoringCase(address, "http://") || startsWithIgnoringCase(address, "https://")) &&
           !urlHost(address).empty();
}

bool isIpAddress(const std::string& host) {
    // The buffer is sized for the larger IPv6 form; a host name fails both parses.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The text a form carries for a value: texts as they are, numbers in decimal, containers as JSON.
std::optional<std::string> formText(const Value& value) {
    // A container is dumped as JSON. A dump that throws, for example on text that is not UTF-8,
    // makes the whole form fail.
    if (!value.is_structured()) return nb_stringFromValue(value);
    try {
        return value.dump();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Non-object parameters give an empty body, not a failure. Otherwise each key and value is
// percent-encoded and the pairs are joined by "&" in the object's iteration order, so
// {"a":1,"b":"x"} gives a=1&b=x.
std::optional<std::string> formBody(const Value& parameters) {
    std::string body;
    if (!parameters.is_object()) return body;
    for (const auto& [key, value] : parameters.items()) {
        auto text = formText(value);
        if (!text) return std::nullopt;
        if (!body.empty()) body += "&";
        body += platform::percentEncoded(key) + "=" + platform::percentEncoded(*text);
    }
    return body;
}

// Any code other than PUT, DELETE and POST, including unknown values, becomes GET.
net::Method methodOf(int64_t httpMethod) {
    switch (httpMethod) {
        case XDHttpManager::kPut:
            return net::Method::Put;
        case XDHttpManager::kDelete:
            return net::Method::Delete;
        case XDHttpManager::kPost:
            return net::Method::Post;
        default:
            return net::Method::Get;
    }
}

net::Headers toRequestHeaders(const XDHttpManager::Headers& headers) {
    return net::Headers(headers.begin(), headers.end());
}

// The "Host" a request gets when it goes to an HTTPS REST host by address: with IP access on and
// a domain known for the active host, unless the caller gave a "Host" of its own.
std::optional<std::string> hostHeaderFor(NBConfigManager& config, const XDHttpManager::Headers& callerHeaders,
                                         bool isHttps) {
    // A caller's own Host always wins, and plain HTTP or IP access off never gets one.
    if (callerHeaders.count("Host") || !isHttps || !config.sdkConfig()->enableIPAccess()) return std::nullopt;
    // The domain comes from the active API host, so a host rotation changes the Host of later
    // requests.
    std::string domain = config.apiServerModel()->activityHost()->domain();
    if (domain.empty()) return std::nullopt;
    return domain;
}

// HTTPS to an IP address is validated against the domain the request names in its "Host".
void validateCertificate(net::Request& request, const XDHttpManager::Headers& sentHeaders) {
    // Validation is always on; only the name it checks against can change.
    request.validatesCertificate = true;
    auto host = sentHeaders.find("Host");
    if (host == sentHeaders.end() || !startsWithIgnoringCase(request.url, "https://") ||
        !isIpAddress(urlHost(request.url)))
        return;
    // The Host value is parsed as a URL host, so a port is dropped: "api.h.example:443" gives
    // "api.h.example". A Host that is itself an IP address keeps the default check.
    std::string name = urlHost("https://" + host->second);
    if (!name.empty() && !isIpAddress(name)) request.certificateHostName = name;
}

// The one merge of a request's headers: its defaults, the "Host" for IP access when the caller gave
// headers, then the caller's own, which win. The certificate check follows the result.
void setHeaders(net::Request& request, XDHttpManager::Headers headers, const XDHttpManager::Headers& caller,
                NBConfigManager& config, bool isHttps) {
    if (!caller.empty())
        if (auto host = hostHeaderFor(config, caller, isHttps)) headers["Host"] = *host;
    for (const auto& [name, value] : caller) headers[name] = value;
    // No token, no "Authorization": an empty one would still be sent.
    if (auto token = headers.find("Authorization"); token != headers.end() && token->second.empty())
        headers.erase(token);
    request.headers = toRequestHeaders(headers);
    // The check reads the merged headers, so a caller's own Host also sets the certificate name.
    validateCertificate(request, headers);
}

void postProgress(const XDHttpManager::ProgressBlock& progress, uint64_t done, uint64_t total) {
    if (!progress) return;
    // The block is copied and called on the main queue, so it can run after the synchronous call
    // has returned.
    platform::dispatch::Queue::main()->async([progress, done, total] { progress(done, total); });
}

// The failures of a transfer that the client names itself: limits, redirects, the local file.
std::optional<NBError> transferError(const net::Request& request, const net::Response& response) {
    // Only these codes get their own error. Any other failure falls back to the status-based error
    // in sendTransfer.
    if (!response.error) return std::nullopt;
    switch (response.error->code) {
        case net::ErrorCode::BodyTooLarge:
            return NBError::make(NBErrorTexts::DownloadTooLarge);
        case net::ErrorCode::DeadlineExceeded:
            return NBError::make(NBErrorTexts::DownloadTooSlow);
        case net::ErrorCode::RedirectRefused:
            return NBError::make(NBErrorTexts::DownloadRedirectRefused);
        case net::ErrorCode::FileFailure:
            // A file failure is named only when the request writes to a download path.
            if (!request.downloadPath.empty()) return NBError::make(NBErrorTexts::DownloadNotSaved);
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// Sends one upload or download: the parsed reply, and the error when it failed (a 401 being a
// token failure).
Value sendTransfer(const net::Request& request, std::optional<NBError>& error) {
    net::Response response = net::sendSynchronous(request);
    Value reply = parsedReply(response);
    if (succeeded(response)) return reply;
    // A 401 that is not one of the client's own failures becomes TokenFailure, which
    // runWithRenewal answers with one renewal.
    if (auto own = transferError(request, response))
        error = own;
    else
        error = response.status == 401 ? NBError::make(NBErrorCode::TokenFailure)
                                       : XDHttpManager::errorForRequest(response, response.status, reply);
    return reply;
}

}  // namespace

// ---- The client

XDHttpManager& XDHttpManager::shareManager() {
    // Never deleted, so the reference stays valid during static destruction.
    static XDHttpManager* manager = new XDHttpManager();  // lives for the process
    return *manager;
}

XDHttpManager::XDHttpManager() : configManager_(NBConfigManager::shareManager()) {}

std::shared_ptr<NBConfigManager> XDHttpManager::configManager() const {
    // The manager is copied out under the lock, and callers use the copy without holding it, so
    // setConfigManager can swap it while a request runs.
    std::lock_guard lock(mutex_);
    return configManager_;
}

void XDHttpManager::setConfigManager(std::shared_ptr<NBConfigManager> configManager) {
    std::lock_guard lock(mutex_);
    configManager_ = std::move(configManager);
}

std::string XDHttpManager::httpHeaderUserAgent() const {
    return "Nimbrel-SDK(iOS) " + configManager()->sdkConfig()->sdkVersion();
}

std::string XDHttpManager::_httpMethod(int64_t httpMethod) { return net::methodName(methodOf(httpMethod)); }

bool XDHttpManager::isRequestingToken() { return requestingToken; }

XDHttpManager::TokenRequestScope::TokenRequestScope() : previous_(requestingToken) { requestingToken = true; }

XDHttpManager::TokenRequestScope::~TokenRequestScope() { requestingToken = previous_; }

// A service body of {"error":"connection refused"} is checked before the transport error. The
// status argument is ignored.
NBError XDHttpManager::errorForRequest(const net::Response& request, long, const Value& responseDic) {
    std::string serviceError = platform::stringOr(responseDic, "error");
    if (serviceError == "connection refused") return NBError::make(NBErrorTexts::RestHostsRefused);
    if (request.error && request.error->description == net::kConnectionFailureDescription)
        return NBError::make(NBErrorTexts::ConnectionFailure);
    if (serviceError.empty()) return NBError::make(NBErrorCode::OperationFailed);
    return NBError::make(NBErrorCode::OperationFailed, serviceError);
}

// ---- Calls with token renewal and host rotation

std::optional<NBError> XDHttpManager::renewToken() {
    // The configuration manager fills the error; none means the fetch succeeded.
    std::optional<NBError> error;
    configManager()->fetchTokenFromServerWithError(&error);
    return error;
}

Value XDHttpManager::runWithRenewal(Headers headers, bool rotateHosts, const Pass& pass,
                                    std::optional<NBError>& error) {
    // renewed allows one renewal per call, so a server that keeps answering 401 ends with the
    // token failure instead of looping.
    bool renewed = false;
    for (;;) {
        error.reset();
        Value reply = pass(headers, error);
        if (!error) return reply;
        // No renewal while this thread is itself fetching a token, which would recurse.
        if (error->hasCode(NBErrorCode::TokenFailure) && !renewed && !isRequestingToken()) {
            if (auto failure = renewToken()) {
                error = failure;
                return reply;
            }
            // The renewed token replaces the caller's Authorization for the repeat.
            headers["Authorization"] = configManager()->restToken();
            renewed = true;
            continue;
        }
        // A refused connection marks the active API host lost and repeats the pass on the next
        // host. With none left, the refusal is returned.
        if (rotateHosts && error->hasCode(NBErrorCode::ConnectionRefused)) {
            _setUploadActivityHostLose();
            if (_haveNextUploadHost()) continue;
        }
        return reply;
    }
}

Value XDHttpManager::httpWithApiAfterAppkey(const std::string& path, int64_t httpMethod, const Headers& headers,
                                            const Value& parameters, double timeout, int32_t retryCount,
                                            std::optional<NBError>* error) {
    return jsonCall(true, path, httpMethod, headers, parameters, timeout, retryCount, error);
}

Value XDHttpManager::httpWithApiAfterServerAddress(const std::string& path, int64_t httpMethod, const Headers& headers,
                                                   const Value& parameters, double timeout, int32_t retryCount,
                                                   std::optional<NBError>* error) {
    return jsonCall(false, path, httpMethod, headers, parameters, timeout, retryCount, error);
}

Value XDHttpManager::jsonCall(bool underAppkey, const std::string& path, int64_t httpMethod, const Headers& headers,
                              const Value& parameters, double timeout, int32_t retryCount,
                              std::optional<NBError>* error) {
    if (path.empty()) {
        report(error, NBError::make(NBErrorCode::InvalidRequestAddress));
        return Value();
    }
    // retryCount is clamped, so 0 or a negative value sends once and 5 sends three times.
    int attempts = std::clamp(retryCount, 1, 3);
    std::optional<NBError> failure;
    Value reply = runWithRenewal(
        headers, true,
        [&](const Headers& passHeaders, std::optional<NBError>& passError) {
            return jsonPass(underAppkey, path, httpMethod, passHeaders, parameters, timeout, attempts, passError);
        },
        failure);
    report(error, failure);
    return reply;
}

Value XDHttpManager::jsonPass(bool underAppkey, const std::string& path, int64_t httpMethod, const Headers& headers,
                              const Value& parameters, double timeout, int attempts, std::optional<NBError>& error) {
    error.reset();
    auto hosts = configManager()->apiServerModel();
    // The base is read from the active host on every pass, so after a rotation the repeat goes to
    // the new host.
    std::string base = underAppkey ? hosts->serverPortAppkeyPath() : hosts->serverPortPath();
    // A builder failure returns null with its error and is not tried again.
    auto request = _httpRequestWithPath(base + "/" + path, httpMethod, headers, parameters, timeout, error);
    if (!request) return Value();

    Value reply;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        net::Response response = net::sendSynchronous(*request);
        error.reset();
        reply = parsedReply(response);
        if (succeeded(response)) return reply;
        long status = response.status;
        // A 401 ends the attempts at once; under the app key it gets its own error text.
        if (status == 401) {
            error = underAppkey ? NBError::make(NBErrorTexts::TokenFailureUnderAppkey)
                                : NBError::make(NBErrorCode::TokenFailure);
            return reply;
        }
        error = errorForRequest(response, status, reply);
        // Only a server error is worth repeating at once.
        if (error->hasCode(NBErrorCode::ConnectionRefused) || status < 500 || status >= 600) return reply;
    }
    return reply;
}

Value XDHttpManager::uploadWithApiAfterServerAddress(const std::string& path, const std::string& fileFullPath,
                                                     const Headers& headers, const Value& parameters, double timeout,
                                                     ProgressBlock progress, std::optional<NBError>* error) {
    std::optional<NBError> refusal;
    std::error_code ec;
    // Input is checked before anything is sent. A refusal still calls the progress block once with
    // 0 of 0.
    if (path.empty())
        refusal = NBError::make(NBErrorCode::InvalidRequestAddress);
    else if (fileFullPath.empty())
        refusal = NBError::make(NBErrorTexts::UploadFilePathEmpty);
    else if (!std::filesystem::exists(fileFullPath, ec))
        refusal = NBError::make(NBErrorTexts::UploadFileMissing);
    if (refusal) {
        postProgress(progress, 0, 0);
        report(error, refusal);
        return Value();
    }
    std::optional<NBError> failure;
    Value reply = runWithRenewal(
        headers, true,
        [&](const Headers& passHeaders, std::optional<NBError>& passError) {
            return uploadPass(path, fileFullPath, passHeaders, parameters, timeout, progress, passError);
        },
        failure);
    report(error, failure);
    return reply;
}

Value XDHttpManager::uploadPass(const std::string& path, const std::string& fileFullPath, const Headers& headers,
                                const Value& parameters, double timeout, const ProgressBlock& progress,
                                std::optional<NBError>& error) {
    error.reset();
    auto request =
        _formRequestWithPath(_uploadServerAddress() + "/" + path, fileFullPath, headers, parameters, timeout, error);
    if (!request) return Value();
    if (progress) request->uploadProgress = progress;
    return sendTransfer(*request, error);
}

Value XDHttpManager::downloadWithApiAfterServerAddress(const std::string& path, const std::string& saveToLocalPath,
                                                       const Headers& headers, const Value&, double timeout,
                                                       ProgressBlock progress, std::optional<NBError>* error) {
    // The address closure is evaluated on each pass, so after a host rotation the download goes to
    // the new active host.
    return download(
        path, [&] { return _downloadServerAddress() + "/" + path; }, true, saveToLocalPath, headers, timeout, {},
        progress, error);
}

Value XDHttpManager::downloadWithFullPath(const std::string& url, const std::string& saveToLocalPath,
                                          const Headers& headers, const Value&, double timeout, ProgressBlock progress,
                                          std::optional<NBError>* error, const DownloadLimits& limits) {
    // A text that makes no URL fails as such when the request is built, having reached nobody.
    if (!url.empty() && !saveToLocalPath.empty() && isUrlText(url) && !isServiceHostUrl(url)) {
        // A URL whose origin is not a service host is refused before any request, so the REST
        // token in the download's Authorization is not sent there.
        report(error, NBError::make(NBErrorTexts::DownloadHostForeign));
        return Value();
    }
    return download(
        url, [&] { return url; }, false, saveToLocalPath, headers, timeout, limits, progress, error);
}

bool XDHttpManager::isServiceHostUrl(const std::string& url) const {
    // URLs are compared by origin as the client's originOf gives it; a URL without one never
    // matches.
    auto origin = net::originOf(url);
    if (!origin) return false;
    auto config = configManager();
    auto names = [&](const std::string& protocol, const std::string& address, const std::string& port) {
        if (address.empty()) return false;
        return net::originOf(protocol + "://" + address + (port.empty() ? "" : ":" + port)) == origin;
    };
    auto record = config->sdkConfig();
    // The configured API address is tried with the record's scheme and no port.
    if (names(record->usingHttps() ? "https" : "http", record->apiAddress(), "")) return true;
    auto hosts = config->apiServerModel();
    auto list = hosts->hosts();
    // The active host is added because it can be the default host, which is not in the list.
    list.push_back(hosts->activityHost());
    for (const auto& host : list)
        if (host && (names(host->protocol(), host->domain(), host->port()) ||
                     names(host->protocol(), host->ip(), host->port())))
            return true;
    return false;
}

Value XDHttpManager::download(const std::string& target, const std::function<std::string()>& address, bool rotateHosts,
                              const std::string& saveToLocalPath, const Headers& headers, double timeout,
                              const DownloadLimits& limits, const ProgressBlock& progress,
                              std::optional<NBError>* error) {
    // When both are empty, DownloadSourceEmpty is the error reported.
    if (target.empty() || saveToLocalPath.empty()) {
        report(error,
               NBError::make(target.empty() ? NBErrorTexts::DownloadSourceEmpty : NBErrorTexts::DownloadPathEmpty));
        return Value();
    }
    std::optional<NBError> failure;
    Value reply = runWithRenewal(
        headers, rotateHosts,
        [&](const Headers& passHeaders, std::optional<NBError>& passError) {
            return downloadPass(address(), saveToLocalPath, passHeaders, timeout, limits, progress, passError);
        },
        failure);
    report(error, failure);
    return reply;
}

Value XDHttpManager::downloadPass(const std::string& address, const std::string& saveToLocalPath,
                                  const Headers& headers, double timeout, const DownloadLimits& limits,
                                  const ProgressBlock& progress, std::optional<NBError>& error) {
    error.reset();
    auto request = _downloadRequestWithPath(address, saveToLocalPath, headers, timeout, error);
    if (!request) return Value();
    // Only full-URL downloads pass limits; service downloads use the default DownloadLimits.
    request->maxDownloadSize = limits.maxBytes;
    request->deadlineSeconds = limits.deadlineSeconds;
    if (progress) request->downloadProgress = progress;
    return sendTransfer(*request, error);
}

// ---- Request builders

std::optional<net::Request> XDHttpManager::_httpRequestWithPath(const std::string& address, int64_t httpMethod,
                                                                const Headers& headers, const Value& parameters,
                                                                double timeout, std::optional<NBError>& error) {
    // Two distinct errors: text that cannot be a URL at all, and a URL the client cannot send
    // because it lacks an http(s) scheme or a host.
    if (!isUrlText(address)) {
        error = NBError::make(NBErrorTexts::RequestUrlNotCreated);
        return std::nullopt;
    }
    if (!isRequestableUrl(address)) {
        error = NBError::make(NBErrorCode::RequestNotCreated);
        return std::nullopt;
    }
    auto config = configManager();
    net::Request request;
    request.method = methodOf(httpMethod);
    request.url = address;
    // Redirects stay on the same origin, and the client repeats a timed-out send once, inside
    // jsonPass's own attempts.
    request.sameOriginRedirects = true;
    request.retriesOnTimeout = 1;
    request.reuseConnection = true;
    request.timeoutSeconds = effectiveTimeout(timeout);

    // The defaults are the JSON content type and the SDK user agent; a caller's Content-Type
    // replaces the first.
    setHeaders(request, {{"Content-Type", kJsonContentType}, {"User-Agent", httpHeaderUserAgent()}}, headers, *config,
               config->apiServerModel()->isUseHttps());
    auto type = headers.find("Content-Type");
    // Only an exact form content type switches to a form body; any other value still gets JSON.
    const bool asForm = type != headers.end() && type->second == kFormContentType;

    // A GET never has a body, so its parameters are dropped.
    if (isNonEmpty(parameters) && request.method != net::Method::Get) {
        std::optional<std::string> body;
        if (asForm) {
            body = formBody(parameters);
        } else {
            try {
                body = parameters.dump();
            } catch (const std::exception&) {  // texts that are not UTF-8
            }
        }
        // A body that cannot be made fails the request before anything is sent.
        if (!body) {
            error = NBError::make(NBErrorTexts::ParametersNotJson);
            return std::nullopt;
        }
        request.setBody(*body);
    }
    return request;
}

std::optional<net::Request> XDHttpManager::_formRequestWithPath(const std::string& address,
                                                                const std::string& fileFullPath, const Headers& headers,
                                                                const Value& parameters, double timeout,
                                                                std::optional<NBError>& error) {
    if (!isUrlText(address) || !isRequestableUrl(address)) {
        error = NBError::make(NBErrorTexts::UploadRequestNotCreated);
        return std::nullopt;
    }
    auto config = configManager();
    net::Request request;
    request.method = net::Method::Post;
    request.url = address;
    request.sameOriginRedirects = true;
    request.retriesOnTimeout = 1;
    request.reuseConnection = true;
    request.timeoutSeconds = effectiveTimeout(timeout);
    // The file goes in the field named "file" and the parameters follow as text fields.
    net::MultipartUpload form;
    form.fileField = "file";
    form.filePath = fileFullPath;
    // A multipart body carries the parameters as form fields next to the file.
    if (parameters.is_object()) {
        for (const auto& [key, value] : parameters.items()) {
            auto text = formText(value);
            if (!text) {
                error = NBError::make(NBErrorTexts::UploadRequestNotCreated);
                return std::nullopt;
            }
            form.fields.emplace_back(key, *text);
        }
    }
    request.multipart = std::move(form);

    // restrict-access and the REST token are defaults the caller may replace. setHeaders removes
    // an empty token.
    setHeaders(
        request,
        {{"restrict-access", "true"}, {"User-Agent", httpHeaderUserAgent()}, {"Authorization", config->restToken()}},
        headers, *config, config->apiServerModel()->isUseHttps());
    return request;
}

std::optional<net::Request> XDHttpManager::_downloadRequestWithPath(const std::string& address,
                                                                    const std::string& saveToLocalPath,
                                                                    const Headers& headers, double timeout,
                                                                    std::optional<NBError>& error) {
    if (!isUrlText(address) || !isRequestableUrl(address)) {
        error = NBError::make(NBErrorTexts::RequestUrlNotCreated);
        return std::nullopt;
    }
    auto config = configManager();
    net::Request request;
    request.method = net::Method::Get;
    request.url = address;
    request.sameOriginRedirects = true;
    request.downloadPath = saveToLocalPath;
    // Downloads resume into the save path and, unlike JSON and upload requests, are not repeated
    // by the client after a timeout.
    request.resumeDownload = true;
    request.reuseConnection = true;
    request.retriesOnTimeout = 0;
    request.timeoutSeconds = effectiveTimeout(timeout);

    setHeaders(request,
               {{"Accept", "application/octet-stream"},
                {"User-Agent", httpHeaderUserAgent()},
                {"Authorization", config->restToken()}},
               headers, *config, startsWith(address, "https"));
    return request;
}

// ---- Transfer hosts

std::string XDHttpManager::_uploadServerAddress() { return configManager()->apiServerModel()->serverPortPath(); }

// The loss rotates the API host list, the same list that jsonPass, uploads and service downloads
// all read.
void XDHttpManager::_setUploadActivityHostLose() { configManager()->apiServerModel()->setActivityHostLose(); }

bool XDHttpManager::_haveNextUploadHost() { return configManager()->apiServerModel()->haveNextHost(); }
