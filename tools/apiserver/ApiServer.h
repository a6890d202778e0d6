#pragma once
// The local stand-in of the application's API server, for tests and the demo: every action is
// answered at its path ("/controller/action", GET or POST) with the reply of its fixture file
// ("controller.action.json" in the fixture folder). The application's web pages are served at their
// addresses from the fixture folder's "pages" folder. Each action can be told to answer otherwise:
// another status code, any body (not JSON, empty, HTML), a delay, or nothing at all; the requests
// are recorded (the last kRecordedRequests, kRecordedBytes of bodies at most) unless recording is
// turned off. Fixtures and pages are written with the address "http://127.0.0.1:8680/"; the replies
// carry the running server's own address in its place. The pictures that the fixtures name are
// generated and served at their addresses (Pictures.h), and not recorded.
//
// By default every action answers its fixture. A server given a store (openStore) keeps state
// instead: the actions that change things change the store and the lists are read from it, in the
// fixtures' shapes (Store.h); the actions the store keeps nothing for still answer their fixtures.
// Given the messaging service's REST address and its administrative credential, it sets the members'
// messaging accounts there through the service's administrative route, as the store asks
// (MessagingChange), after the store's work and before it answers: a new member's account is made
// afresh with its password at the registration (whatever the name's account held is not the
// member's), a member's account follows its password at each login and at a password change or
// reset, and moves to the new name at a phone change; at the start, every account with a messaging
// password of its own is set. The service makes an absent account, keeps one that already opens
// with the password, and takes back (empties) one that someone else made: no account the server did
// not make is ever a member's. Each account taken back is logged (stderr); a service that cannot
// be reached fails no action (logged too).
//
// A body is refused from the request's head, before it is read, and the connection closed: over
// kPictureBodyLimit for the actions that carry a picture (attach/uploadpic, member/editprofile),
// over kBodyLimit for any other (411 without a length or chunked, 413 over the limit).
//
// Each connection has a thread of its own (up to kConnectionThreads at once; up to
// kWaitingConnections more wait for a free one), and one client address has up to
// kConnectionsPerAddress, served and waiting together (its own address: on the loopback every
// 127.x.y.z is an address of its own); a connection beyond these bounds is answered 503 as it comes
// and closed. A new connection's first byte must come within kFirstByteSeconds of its opening (else
// it is closed unanswered), and each request's head and body within kRequestSeconds of its first
// byte, whatever the pace of its bytes: else the connection is answered 408 (when nothing was
// answered yet) and closed, and a body cut short is not acted on. So clients that send slowly, or
// open connections and send nothing, hold up nobody else, and each only for that long.
//
// A running server can also be steered over HTTP, for a separate process, once enableControl()
// has given it a secret (the control interface is closed otherwise: its paths are unknown actions).
// Each request needs a Host of the loopback ("127.0.0.1", "localhost" or "[::1]", any port; else
// 403), the header "Authorization: Bearer <secret>" (else 401) and, for a POST, the content type
// "application/json" (else 415):
//   POST /_control/reply     {"action": "ask/asklist", "kind": "fixture" | "status" | "body" | "silent",
//                             "code", "message", "body", "contentType", "httpStatus", "delay"}
//   GET  /_control/requests  the recorded requests as a JSON list
//   POST /_control/reset     every action back to its fixture, the record emptied
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace apiserver {

class Store;
struct MessagingChange;

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // "/ask/asklist"
    std::string query;   // the URL's text after "?", as sent
    std::string body;    // as sent
    Pairs queryParams;   // the query, decoded, in order
    Pairs formParams;    // a form-encoded body, decoded, in order
    Pairs headers;       // names as sent

    // "ask/asklist"
    std::string action() const { return path.empty() ? path : path.substr(1); }
    // The first header of that name (case-insensitive), or "".
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    platform::Value toJson() const;
};

// How an action answers.
struct Reply {
    enum class Kind { Fixture, Status, Body, Silent };

    Kind kind = Kind::Fixture;
    // Status: {"status": {"code": code, "message": message}, "timestamp": ..., "info": {}}.
    platform::Value code;
    std::string message;
    // Body: these bytes, content type and HTTP status.
    std::string body;
    std::string contentType = "text/plain; charset=utf-8";
    int httpStatus = 200;
    // Seconds (real time) before the answer; the request is recorded at once.
    double delaySeconds = 0;
    // Held until release() of its action (or the server's stop); the request is recorded at once.
    bool heldUntilRelease = false;

    static Reply fixture() { return Reply{}; }
    static Reply status(platform::Value code, std::string message);
    static Reply raw(std::string body, std::string contentType = "text/plain; charset=utf-8", int httpStatus = 200);
    static Reply empty() { return raw(""); }
    // Never answers: the request is held until the server stops.
    static Reply silent();
    Reply& after(double seconds) {
        delaySeconds = seconds;
        return *this;
    }
    // So that a test sees the state before the reply, whatever the machine's speed.
    Reply& held() {
        heldUntilRelease = true;
        return *this;
    }
};

class ApiServer {
public:
    // The fixtures kept in the source tree.
    static std::filesystem::path defaultFixtureFolder();

    // Reads every fixture of the folder; a fixture that is not a JSON object is an error
    // (std::runtime_error), so that a broken fixture never passes for a server reply.
    explicit ApiServer(const std::filesystem::path& fixtureFolder = defaultFixtureFolder());
    ~ApiServer();

    static constexpr size_t kPictureBodyLimit = 8u << 20;
    static constexpr size_t kBodyLimit = 32u << 10;
    static constexpr size_t kControlBodyLimit = 1u << 20;
    static constexpr int kFirstByteSeconds = 2;
    static constexpr int kRequestSeconds = 5;
    static constexpr size_t kConnectionThreads = 512;
    static constexpr size_t kWaitingConnections = 1024;
    static constexpr size_t kConnectionsPerAddress = 64;
    static constexpr size_t kRecordedRequests = 256;
    static constexpr size_t kRecordedBytes = 16u << 20;
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    // Keeps state in the SQLite store at `file` (":memory:" for one that lasts as long as the
    // server), seeded from the fixtures when new. Call before start(); throws std::runtime_error
    // when the store cannot be opened.
    void openStore(const std::string& file);
    bool hasStore() const { return store_ != nullptr; }
    // What the store is opened with (call before openStore()): the clock its sessions and SMS codes
    // expire on (seconds since 1970), the code every SMS carries (development, the scenarios; else
    // random), and where the codes go (else the server's log, stderr).
    void setClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
    void setFixedSmsCode(std::string code) { fixedSmsCode_ = std::move(code); }
    void setSmsSender(std::function<void(const std::string& phone, const std::string& code)> send) {
        sendSms_ = std::move(send);
    }
    // The messaging service's REST address ("http://host:port/org/app"), where the members get
    // their accounts, and its administrative credential (the address file's "admin_secret"),
    // without which no account is set (reported). Call before start().
    void setMessagingService(std::string restBaseUrl, std::string adminSecret) {
        messagingService_ = std::move(restBaseUrl);
        messagingAdminSecret_ = std::move(adminSecret);
    }

    // Opens the control interface to the holder of `secret` (not empty). Call before start().
    void enableControl(std::string secret) { controlSecret_ = std::move(secret); }
    // Whether requests are recorded (they are by default). Call before start().
    void setRecording(bool on) { recording_ = on; }

    // Listens on `host`:`port` (0: a free port) in the background; false when it cannot bind.
    bool start(int port = 0, const std::string& host = "127.0.0.1");
    // Releases every held request and stops listening.
    void stop();
    int port() const { return port_; }
    // "http://host:port/"
    std::string baseURL() const;

    // The actions that have a fixture, "controller/action", sorted.
    std::vector<std::string> actions() const;
    const platform::Value* fixture(const std::string& action) const;
    // The text with the fixtures' server address replaced by this server's, as replies carry it.
    std::string withOwnAddress(std::string text) const;
    // The web page served at a path ("apph5/aboutus"), from the fixture folder's "pages" folder.
    const std::string* page(const std::string& path) const;

    // Also closes the action's gate again (see release()).
    void setReply(const std::string& action, Reply reply);
    // Lets the held requests of `action` be answered, those waiting and those to come.
    void release(const std::string& action);
    void resetReplies();

    // The fixture province whose senior search (member/senior with its "ProvinceID") finds nobody,
    // so that the demo reaches the wish for a senior; empty: every province finds the fixture's.
    // Call before start().
    static constexpr const char* kDefaultEmptySeniorProvince = "8";
    void setEmptySeniorProvince(std::string provinceId) { emptySeniorProvince_ = std::move(provinceId); }

    // The recorded requests, oldest first.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsFor(const std::string& action) const;
    void clearRequests();
    // Waits (real time) until at least `count` requests have come since the last clearRequests().
    bool waitForRequests(size_t count, double seconds) const;
    // The most requests that were being answered at the same time since the last clearRequests().
    int peakConcurrent() const;

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void record(RecordedRequest request);
    void handleControl(const httplib::Request& request, httplib::Response& response);
    // The status and reason of a control request's refusal, or 0 when it may pass.
    std::pair<int, std::string> controlRefusal(const httplib::Request& request) const;
    // The status and reason of a refusal from the request's head, or 0 when its body may be read.
    std::pair<int, std::string> bodyRefusal(const httplib::Request& request) const;
    // Tells the messaging service what the change asks, unless a later change of the member was made
    // first; one change at a time.
    void applyMessagingChange(const MessagingChange& change);
    // `client`: the client's address, which the store's limits count by.
    void answer(const std::string& action, const Reply& reply, const Pairs& params, const std::string& client,
                httplib::Response& response);
    // The senior search of the province without seniors: the fixture's reply with an empty list.
    std::optional<platform::Value> emptySeniorSearch(const std::string& action, const Pairs& params) const;
    // Waits until `seconds` have passed (forever when negative) or the server stops.
    void hold(double seconds);
    // Waits until release() of the action or the server's stop.
    void waitForRelease(const std::string& action);

    std::map<std::string, platform::Value> fixtures_;
    std::map<std::string, std::string> pages_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::string host_;
    std::string emptySeniorProvince_ = kDefaultEmptySeniorProvince;
    std::function<int64_t()> clock_;
    std::string fixedSmsCode_;
    std::function<void(const std::string&, const std::string&)> sendSms_;
    std::string messagingService_;
    std::string messagingAdminSecret_;
    std::mutex messagingMutex_;
    std::map<int64_t, uint64_t> messagingOrders_;  // by member: the order of the last change made
    std::string controlSecret_;
    bool recording_ = true;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::map<std::string, Reply> replies_;
    std::set<std::string> released_;
    std::deque<RecordedRequest> requests_;
    size_t recordedBytes_ = 0;
    size_t requestCount_ = 0;  // since the last clearRequests()
    int inFlight_ = 0;
    int peak_ = 0;
};

// "a=1&b=%E4%B8%AD" -> {{"a", "1"}, {"b", "中"}}; "+" is a space; empty pieces are skipped.
Pairs decodeForm(const std::string& text);

}  // namespace apiserver
