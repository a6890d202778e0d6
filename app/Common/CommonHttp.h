#pragma once
// The transport between the application and its API server. It takes one action at a time as an
// ordered parameter list, a path ("controller/action") and the action (ApiActions.h), adds the
// session parameters, sends it as GET or form-encoded POST through its own request queue and checks
// the JSON reply. Every request ends in exactly one call to the delegate, on the main thread: a
// ResponseData when the server reports success, a KVError otherwise. Cancelled requests, and those
// of a destroyed transport, end silently.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Common/ApiActions.h"
#include "app/Common/KVError.h"
#include "app/Common/ResponseData.h"

namespace platform::net {
class RequestQueue;
struct Response;
}  // namespace platform::net

// One parameter of an action: its name and its value (the empty text for an absent value). A list
// of them is in wire order.
struct ParamRecord {
    std::string name;
    std::string value;
    bool operator==(const ParamRecord&) const = default;
};
using ParamList = std::vector<ParamRecord>;

// Receives every result of a CommonHttp.
class CommonHttpRequestDelegate {
public:
    virtual ~CommonHttpRequestDelegate() = default;
    // The server reported success.
    virtual void requestFinished(std::shared_ptr<ResponseData> /*response*/) {}
    // Any failure; the record carries the request's action in dataType.
    virtual void requestFailed(std::shared_ptr<KVError> /*error*/) {}
    // Upload progress as a fraction; this transport reports none.
    virtual void requestUploadProgress(float /*progress*/) {}
};

class CommonHttp {
public:
    static constexpr const char* kQuerySuffix = "?debug=true&";
    static constexpr const char* kTagHeader = "HTTPRequestDataTypeTag";
    static constexpr double kTimeoutSeconds = 30;
    static constexpr int kRetriesOnTimeout = 3;
    static constexpr int kQueueWidth = 5;

    // The API server's base URL, ending in "/". Its default is the application's build setting,
    // overridden by the environment variable BREVANO_API_BASE; setServerBaseURL replaces it for
    // the whole process (a missing final "/" is added).
    static std::string serverBaseURL();
    static void setServerBaseURL(std::string url);

    CommonHttp();
    // Drops every outstanding request without a callback.
    ~CommonHttp();
    CommonHttp(const CommonHttp&) = delete;
    CommonHttp& operator=(const CommonHttp&) = delete;

    // Sends an action to the server base URL followed by `methodAndApi` ("controller/action").
    void discuzHttpAction(const ParamList& params, const std::string& methodAndApi, ApiAction actionType);
    // Builds and queues one request to `serverApiUrl`; `tag` comes back in the result's record.
    void discuzHttpAction(const ParamList& params, ApiAction actionType, const std::string& serverApiUrl,
                          const std::string& tag);

    // "GET" for the read-only actions, "POST" for every other (also a value that names no action).
    static std::string methodTypeName(ApiAction actionType);
    // "name=value&name=value" with every value form-encoded in `encoding`.
    static std::string URLEncodeParameters(const ParamList& params, std::string_view encoding);
    static ParamRecord paramsDictionary(std::string name, std::optional<std::string> value);

    // Drops every pending and running request without a callback; the transport stays usable.
    void cancel();

    // The request queue: absent until the first request.
    platform::net::RequestQueue* queue() const { return queue_.get(); }
    void setQueue(std::unique_ptr<platform::net::RequestQueue> queue);
    // Not owned: it must outlive this transport or be cleared first.
    CommonHttpRequestDelegate* _httpDelegate() const { return httpDelegate_; }
    void set_httpDelegate(CommonHttpRequestDelegate* delegate) { httpDelegate_ = delegate; }

private:
    // What travels with a request and comes back with its completion.
    struct RequestInfo {
        ApiAction dataType{};
        std::string tag;
    };

    // A reply arrived (whatever its HTTP status): check it.
    void discuzRequestFinished(const platform::net::Response& response, const RequestInfo& info);
    // No reply was obtained.
    void discuzRequestFailed(const platform::net::Response& response, const RequestInfo& info);
    // `serverRefused`: the server answered with a status code of its own.
    void fail(int64_t no, std::string message, const RequestInfo& info, bool serverRefused = false);

    std::unique_ptr<platform::net::RequestQueue> queue_;
    CommonHttpRequestDelegate* httpDelegate_ = nullptr;
};
