/*
 * Sends actions to the API server and turns each reply into one delegate call. discuzHttpAction
 * appends the session parameters when the action needs them, picks GET or POST from the action
 * table and queues the request on a queue made on first use. The queue's callback leads to
 * discuzRequestFinished or discuzRequestFailed, and both end either in requestFinished or in fail,
 * which builds the KVError. The base URL is shared by the whole process, guarded by a mutex, and
 * read afresh for each send.
 */
#include "app/Common/CommonHttp.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "app/Common/DaoUtils.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "platform/net/RequestQueue.h"

namespace net = platform::net;

namespace {

// The application's build setting for its API server; the local stand-in listens here by default.
#ifndef BREVANO_API_BASE_DEFAULT
#define BREVANO_API_BASE_DEFAULT "http://127.0.0.1:8680/"
#endif

// The texts given to the delegate in KVError for each kind of failure below.
constexpr const char* kUnreadableReply = "数据错误";
constexpr const char* kEmptyReply = "数据异常或服务器不可用";
constexpr const char* kNoServerMessage = "服务器异常,请稍后重试";
constexpr const char* kUnknownFailure = "未知错误";
constexpr const char* kCancelled = "请求取消";
constexpr const char* kNetworkFailure = "网络好像有问题";

// An empty URL becomes "/".
std::string withFinalSlash(std::string url) {
    if (url.empty() || url.back() != '/') url += '/';
    return url;
}

struct BaseURL {
    std::mutex mutex;
    std::string url;

    // The variable is read once, on the first use of shared(); an empty value counts as unset.
    BaseURL() {
        const char* fromEnvironment = std::getenv("BREVANO_API_BASE");
        url = withFinalSlash(fromEnvironment && *fromEnvironment ? fromEnvironment : BREVANO_API_BASE_DEFAULT);
    }
    static BaseURL& shared() {
        static BaseURL base;
        return base;
    }
};

// An action no row describes goes out as a POST with the session.
bool needsSession(ApiAction actionType) {
    // Unknown actions are treated as needing a session, matching methodTypeName's choice of POST
    // for them.
    const ApiActionInfo* action = apiActionInfo(actionType);
    return !action || action->needsSession;
}

// Each tab turns one character into two, hence the reserve of size plus tabs: "a\tb" becomes "a
// b".
std::string replaceTabs(std::string text) {
    size_t tabs = std::count(text.begin(), text.end(), '\t');
    // Text without tabs is returned as it came, without building a copy.
    if (tabs == 0) return text;
    std::string out;
    out.reserve(text.size() + tabs);
    for (char c : text) {
        if (c == '\t')
            out.append(2, ' ');
        else
            out.push_back(c);
    }
    return out;
}

// Empty text counts as blank, since all_of is true over no characters.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
}

// A member of an object; a missing member and the null value are both absent.
std::optional<platform::Value> memberOf(const platform::Value& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return *it;
}

}  // namespace

// Returns a copy taken under the lock, so a concurrent setServerBaseURL cannot change it under the
// caller.
std::string CommonHttp::serverBaseURL() {
    auto& base = BaseURL::shared();
    std::lock_guard lock(base.mutex);
    return base.url;
}

void CommonHttp::setServerBaseURL(std::string url) {
    auto& base = BaseURL::shared();
    std::lock_guard lock(base.mutex);
    base.url = withFinalSlash(std::move(url));
}

CommonHttp::CommonHttp() = default;

CommonHttp::~CommonHttp() { cancel(); }

void CommonHttp::setQueue(std::unique_ptr<net::RequestQueue> queue) {
    cancel();
    queue_ = std::move(queue);
}

void CommonHttp::discuzHttpAction(const ParamList& params, const std::string& methodAndApi, ApiAction actionType) {
    // The short form sends an empty tag.
    discuzHttpAction(params, actionType, serverBaseURL() + methodAndApi, "");
}

void CommonHttp::discuzHttpAction(const ParamList& params, ApiAction actionType, const std::string& serverApiUrl,
                                  const std::string& tag) {
    // A copy, so the caller's list is untouched; the session parameters go after the caller's own.
    ParamList list = params;
    if (needsSession(actionType)) {
        const DataModel& model = DataModel::getModel();
        list.push_back(paramsDictionary("SID", model.sessionKey()));
        list.push_back(paramsDictionary("DeviceID", Utility::convertToString(model.deviceToken())));
    }
    std::string url = serverApiUrl + kQuerySuffix;
    std::string form = URLEncodeParameters(list, "UTF-8");

    net::Request request;
    if (methodTypeName(actionType) == "POST") {
        request.method = net::Method::Post;
        request.url = url;
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        request.setBody(form);
    } else {
        request.method = net::Method::Get;
        request.url = url + form;
    }
    request.acceptCompressed = true;
    request.retriesOnTimeout = kRetriesOnTimeout;
    // The header always carries "0", not the caller's tag; the tag travels in RequestInfo instead.
    request.headers.emplace_back(kTagHeader, "0");
    request.timeoutSeconds = kTimeoutSeconds;

    // Made with room for kQueueWidth requests at once, only when no queue was set through
    // setQueue.
    if (!queue_) queue_ = std::make_unique<net::RequestQueue>(kQueueWidth);
    RequestInfo info{actionType, tag};
    // The callback captures `this`; the destructor cancels the queue before the object goes away.
    queue_->add(std::move(request), [this, info](const net::Response& response) {
        if (response.error)
            discuzRequestFailed(response, info);
        else
            discuzRequestFinished(response, info);
    });
}

std::string CommonHttp::methodTypeName(ApiAction actionType) {
    const ApiActionInfo* action = apiActionInfo(actionType);
    // Only an action whose row says Get is sent as GET.
    return action && action->method == ApiMethod::Get ? "GET" : "POST";
}

std::string CommonHttp::URLEncodeParameters(const ParamList& params, std::string_view encoding) {
    std::string form;
    for (const auto& param : params) {
        if (!form.empty()) form += '&';
        // Only values are encoded; names go out as they are, and an empty list gives "".
        form += param.name + "=" + Utility::URLencode(param.value, encoding);
    }
    return form;
}

ParamRecord CommonHttp::paramsDictionary(std::string name, std::optional<std::string> value) {
    // An absent value is sent as an empty text, indistinguishable from an empty one.
    return ParamRecord{std::move(name), value.value_or("")};
}

void CommonHttp::cancel() {
    // Without a queue there is nothing to cancel.
    if (queue_) queue_->cancelAll();
}

void CommonHttp::discuzRequestFinished(const net::Response& response, const RequestInfo& info) {
    // Raw tabs (invalid inside JSON strings) are read as two spaces.
    std::string text = replaceTabs(response.text());
    // An empty or whitespace-only body is treated as no reply at all.
    if (isBlank(text)) return fail(-1, kEmptyReply, info);
    // Parsed without exceptions: malformed text comes back as a discarded value, checked next.
    platform::Value reply = platform::Value::parse(text, nullptr, /*allow_exceptions=*/false);
    if (reply.is_discarded()) return fail(-1, kUnreadableReply, info);
    // The literal body "null" counts as empty, not unreadable.
    if (reply.is_null()) return fail(-1, kEmptyReply, info);
    if (!reply.is_object()) return fail(-1, kUnreadableReply, info);

    // A missing or null "status" becomes an empty object, so the code below is absent and `no` is
    // -1.
    platform::Value status = memberOf(reply, "status").value_or(platform::Value::object());
    if (!status.is_object()) return fail(-1, kUnreadableReply, info);
    const auto code = memberOf(status, "code");
    // Texts are read by their leading integer: code 1, "1" and "1abc" all give 1; JSON true also
    // gives 1.
    int64_t no = DaoUtils::longLongValueFromNumberObj(code, -1);

    if (no == 1) {
        auto record = std::make_shared<ResponseData>();
        record->setTag(info.tag);
        record->setDataType(info.dataType);
        record->setTimestamp(Utility::convertToString(memberOf(reply, "timestamp")));
        // The delegate receives the whole reply, "status" included.
        record->setData(std::move(reply));
        // Without a delegate the result is dropped.
        if (httpDelegate_) httpDelegate_->requestFinished(std::move(record));
        return;
    }
    std::string message = DaoUtils::stringValueFromObj(memberOf(status, "message"), "");
    if (message.empty()) message = kNoServerMessage;
    // A code that reads as 0 would make a record without an error, and the screen would take the
    // failure for a reply: it is reported as a reply without a usable code.
    if (no == 0) no = -1;
    // A reply without a code is unreadable, not a refusal.
    const bool refused = code && (code->is_number() || code->is_string());
    fail(no, std::move(message), info, refused);
}

void CommonHttp::discuzRequestFailed(const net::Response& response, const RequestInfo& info) {
    // Reached only if the queue reports failure without an error object.
    if (!response.error) return fail(-1, kUnknownFailure, info);
    // Cancellation has its own code 4; every other transport error is code 2.
    if (response.error->code == net::ErrorCode::Cancelled) return fail(4, kCancelled, info);
    fail(2, kNetworkFailure, info);
}

// Every failure path ends here; `dataType` and `tag` let the delegate tell which request failed.
void CommonHttp::fail(int64_t no, std::string message, const RequestInfo& info, bool serverRefused) {
    auto error = std::make_shared<KVError>(no, std::move(message));
    error->setServerRefused(serverRefused);
    error->setDataType(info.dataType);
    error->setTag(info.tag);
    if (httpDelegate_) httpDelegate_->requestFailed(std::move(error));
}
