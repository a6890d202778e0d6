#include "tools/apiserver/ApiServer.h"

#include <httplib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "tools/apiserver/Pictures.h"
#include "tools/apiserver/Secrets.h"
#include "tools/apiserver/Store.h"

namespace apiserver {

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kControlPrefix = "/_control/";
// The server address the fixtures are written with; replies carry the running server's own.
constexpr const char* kFixtureBase = "http://127.0.0.1:8680/";

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "application/json; charset=utf-8" -> "application/json"
std::string mediaType(const std::string& contentType) {
    std::string type = lowerCase(contentType.substr(0, contentType.find(';')));
    type.erase(type.find_last_not_of(" \t") + 1);
    return type.substr(std::min(type.size(), type.find_first_not_of(" \t")));
}

// A Host header that names the loopback, with or without a port.
bool isLoopbackHost(const std::string& host) {
    std::string name = lowerCase(host);
    const size_t colon = name.rfind(':');
    if (colon != std::string::npos && name.find(']', colon) == std::string::npos) name.resize(colon);
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

// The actions whose bodies carry a picture as Base64.
bool carriesPicture(const std::string& path) { return path == "/attach/uploadpic" || path == "/member/editprofile"; }

// The server notes the connection's addresses among the headers; the client sent none of them.
bool isConnectionDetail(const std::string& name) {
    return name == "LOCAL_ADDR" || name == "LOCAL_PORT" || name == "REMOTE_ADDR" || name == "REMOTE_PORT";
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string nowTimestamp() {
    using namespace std::chrono;
    return std::to_string(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

platform::Value statusReply(const platform::Value& code, const std::string& message) {
    platform::Value reply = platform::Value::object();
    reply["status"] = {{"code", code}, {"message", message}};
    reply["timestamp"] = nowTimestamp();
    reply["info"] = platform::Value::object();
    return reply;
}

// Answers a refusal and ends the connection, as a request refused from its head leaves its body
// unread. The library closes a connection whose reply's content provider fails: the content is
// written whole, then reported as failed.
void refuseAndClose(httplib::Response& response, int status, const std::string& message) {
    response.status = status;
    response.set_header("Connection", "close");
    auto body = std::make_shared<std::string>(statusReply(-1, message).dump());
    response.set_content_provider(body->size(), kJsonType,
                                  [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                      sink.write(body->data() + offset, length);
                                      return false;
                                  });
}

// A reply written on the socket itself before the connection is closed; `status`: "408 Request Timeout".
std::string closingReply(const std::string& status, const std::string& message) {
    const std::string body = statusReply(-1, message).dump();
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Type: " + kJsonType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The numeric address and port of a socket's end: its peer's (getpeername) or its own
// (getsockname).
void socketAddress(int fd, int (*name)(int, sockaddr*, socklen_t*), std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (name(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

// A connection's socket, read under a deadline for the whole request (its head and body) besides
// the per-read time-out: a client that sends a byte now and then holds its connection no longer.
class RequestStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    RequestStream(int fd, Clock::duration readTimeout, Clock::duration writeTimeout)
        : fd_(fd), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    // The next request's head and body are to be read by `deadline`.
    void startRequest(Clock::time_point deadline) {
        deadline_ = deadline;
        cut_ = wrote_ = false;
    }
    // Whether a read was refused because the request's deadline had passed.
    bool cut() const { return cut_; }
    // Whether anything was written since the request started.
    bool wrote() const { return wrote_; }
    // Whether input comes within `wait` (a connection's next request).
    bool waitForInput(Clock::duration wait) const { return begin_ < end_ || ready(POLLIN, wait); }

    bool is_readable() const override {
        if (begin_ < end_) return true;
        const auto left = deadline_ - Clock::now();
        if (left > Clock::duration::zero() && ready(POLLIN, std::min(readTimeout_, left))) return true;
        cut_ = Clock::now() >= deadline_;
        return false;
    }
    bool is_writable() const override { return ready(POLLOUT, writeTimeout_); }
    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            if (!is_readable()) return -1;
            const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
            if (n <= 0) return n;
            begin_ = 0;
            end_ = size_t(n);
        }
        const size_t n = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_.data() + begin_, n);
        begin_ += n;
        return ssize_t(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        wrote_ = true;
        return ::send(fd_, ptr, size, MSG_NOSIGNAL);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(fd_, ::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        socketAddress(fd_, ::getsockname, ip, port);
    }
    socket_t socket() const override { return fd_; }

private:
    bool ready(short events, Clock::duration wait) const {
        pollfd entry{fd_, events, 0};
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, Clock::duration::zero()));
        int n;
        while ((n = ::poll(&entry, 1, int(ms.count()))) < 0 && errno == EINTR) {
        }
        return n > 0;
    }

    const int fd_;
    const Clock::duration readTimeout_, writeTimeout_;
    Clock::time_point deadline_ = Clock::time_point::max();
    mutable bool cut_ = false;
    bool wrote_ = false;
    std::array<char, 4096> buffer_{};
    size_t begin_ = 0, end_ = 0;
};

// An accepted connection: its socket, its client's address and when it was accepted.
struct Connection {
    int socket = -1;
    std::string client;
    RequestStream::Clock::time_point accepted;
};

// Each connection on a thread of its own, idle threads reused, up to kConnectionThreads at once;
// up to kWaitingConnections more wait for a free one. A client address has kConnectionsPerAddress
// at most, served and waiting together. A connection beyond these bounds is refused as it comes,
// so that a client that opens connections without end holds up nobody else.
//
// The library hands each connection it accepts to its task queue as a job that calls the server's
// process_and_close_socket: this queue runs that job at once, on the accepting thread, where the
// server admits the connection here (admit()).
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::function<void(const Connection&)> serve) : serve_(std::move(serve)) {}

    void enqueue(std::function<void()> admit) override { admit(); }
    // False when the connection is refused (the caller closes it then).
    bool admit(Connection connection) {
        {
            std::lock_guard lock(mutex_);
            auto fromClient = perClient_.try_emplace(connection.client, 0).first;
            if (stopping_ || fromClient->second >= ApiServer::kConnectionsPerAddress ||
                waiting_.size() >= ApiServer::kWaitingConnections) {
                if (fromClient->second == 0) perClient_.erase(fromClient);
                return false;
            }
            ++fromClient->second;
            waiting_.push_back(std::move(connection));
            if (idle_ < waiting_.size() && threads_.size() < ApiServer::kConnectionThreads)
                threads_.emplace_back([this] { work(); });
        }
        ready_.notify_one();
        return true;
    }
    // Serves the connections still waiting, then ends every thread.
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            --idle_;
            if (waiting_.empty()) return;
            const Connection connection = std::move(waiting_.front());
            waiting_.pop_front();
            lock.unlock();
            serve_(connection);
            lock.lock();
            if (--perClient_[connection.client] == 0) perClient_.erase(connection.client);
        }
    }

    const std::function<void(const Connection&)> serve_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Connection> waiting_;
    std::map<std::string, size_t> perClient_;  // connections served and waiting, by client address
    std::vector<std::thread> threads_;         // only the accepting thread adds to it
    size_t idle_ = 0;
    bool stopping_ = false;
};

// The library's server with its connections admitted to ConnectionThreads and read through
// RequestStream: the library's own reading knows only a time-out for each read.
class DeadlineServer : public httplib::Server {
public:
    DeadlineServer() {
        new_task_queue = [this] { return threads_ = new ConnectionThreads([this](const Connection& c) { serve(c); }); };
    }

    // The port it listens on (`port`, or a free one when 0), or -1. Connections wait to be accepted
    // in a queue as deep as the system allows: beyond the library's 5, a burst of them would have
    // their opening packets dropped, delaying each by a second or more.
    int bindTo(const std::string& host, int port) {
        const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
        if (bound > 0) ::listen(svr_sock_, SOMAXCONN);
        return bound;
    }

private:
    // On the accepting thread (ConnectionThreads): the connection waits for a thread, or is refused
    // at once with a 503, without its request being read. What it sent already is read first (a
    // little of it): closing a socket with unread input resets the connection, and the client could
    // lose the reply.
    bool process_and_close_socket(socket_t sock) override {
        std::string client;
        int port = 0;
        socketAddress(sock, ::getpeername, client, port);
        if (threads_->admit({sock, client, RequestStream::Clock::now()})) return true;
        static const std::string refusal = closingReply("503 Service Unavailable", "too many connections");
        ::send(sock, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        std::array<char, 4096> unread;
        for (int i = 0; i < 16 && ::recv(sock, unread.data(), unread.size(), MSG_DONTWAIT) > 0; ++i) {
        }
        ::close(sock);
        return false;
    }

    // On the connection's own thread. A new connection's first byte is to come within
    // kFirstByteSeconds of its acceptance (idle ones waiting for a thread go at once when their
    // turn comes), a kept connection's next request within the keep-alive time; each request then
    // has kRequestSeconds from its first byte.
    void serve(const Connection& connection) {
        using std::chrono::seconds, std::chrono::microseconds;
        const int sock = connection.socket;
        RequestStream stream(sock, seconds(read_timeout_sec_) + microseconds(read_timeout_usec_),
                             seconds(write_timeout_sec_) + microseconds(write_timeout_usec_));
        bool keep = true;
        for (size_t served = 0; keep && served < keep_alive_max_count_ && svr_sock_ != INVALID_SOCKET; ++served) {
            using Clock = RequestStream::Clock;
            const auto wait = served == 0 ? connection.accepted + seconds(ApiServer::kFirstByteSeconds) - Clock::now()
                                          : Clock::duration(seconds(keep_alive_timeout_sec_));
            if (!stream.waitForInput(wait)) break;
            stream.startRequest(Clock::now() + seconds(ApiServer::kRequestSeconds));
            bool closed = false;
            keep = process_request(stream, served + 1 == keep_alive_max_count_, closed, nullptr) && !closed &&
                   !stream.cut();
        }
        // A request cut off before anything was answered is told why.
        if (stream.cut() && !stream.wrote()) {
            const std::string reply = closingReply("408 Request Timeout", "the request did not arrive in time");
            stream.write(reply.data(), reply.size());
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
    }

    ConnectionThreads* threads_ = nullptr;  // the library's task queue, while it listens
};

platform::Value pairsToJson(const Pairs& pairs) {
    platform::Value list = platform::Value::array();
    for (const auto& [name, value] : pairs) list.push_back({name, value});
    return list;
}

// A reply described in JSON (see the header); throws on a malformed description.
Reply replyFromJson(const platform::Value& described) {
    std::string kind = described.value("kind", std::string("fixture"));
    Reply reply;
    if (kind == "status")
        reply = Reply::status(described.value("code", platform::Value(-1)), described.value("message", std::string()));
    else if (kind == "body")
        reply = Reply::raw(described.value("body", std::string()),
                           described.value("contentType", std::string("text/plain; charset=utf-8")),
                           described.value("httpStatus", 200));
    else if (kind == "silent")
        reply = Reply::silent();
    else if (kind != "fixture")
        throw std::invalid_argument("unknown kind of reply: " + kind);
    reply.after(described.value("delay", 0.0));
    return reply;
}

// A request to the messaging service's administrative route for accounts, "<restBaseUrl>/admin/users/<path>"
// ("http://host:port/org/app/admin/users/..."), with its credential.
httplib::Result administerMessaging(const std::string& restBaseUrl, const std::string& secret,
                                    const std::string& method, const std::string& path, const platform::Value& body) {
    // The client takes the scheme, host and port, the request the rest.
    const size_t hostEnd = std::min(restBaseUrl.size(), restBaseUrl.find('/', sizeof "http://" - 1));
    httplib::Client client(restBaseUrl.substr(0, hostEnd));
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    const httplib::Headers administrator = {{"Authorization", "Bearer " + secret}};
    const std::string target = restBaseUrl.substr(hostEnd) + "/admin/users/" + path;
    return method == "PUT" ? client.Put(target, administrator, body.dump(), "application/json")
                           : client.Post(target, administrator, body.dump(), "application/json");
}

}  // namespace

Pairs decodeForm(const std::string& text) {
    Pairs pairs;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        if (!piece.empty()) {
            size_t equals = piece.find('=');
            if (equals == std::string::npos)
                pairs.emplace_back(percentDecode(piece), "");
            else
                pairs.emplace_back(percentDecode(piece.substr(0, equals)), percentDecode(piece.substr(equals + 1)));
        }
        start = end + 1;
    }
    return pairs;
}

std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return "";
}

bool RecordedRequest::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& entry) { return equalsIgnoringCase(entry.first, name); });
}

platform::Value RecordedRequest::toJson() const {
    return {{"method", method},
            {"path", path},
            {"query", query},
            {"body", body},
            {"queryParams", pairsToJson(queryParams)},
            {"formParams", pairsToJson(formParams)},
            {"headers", pairsToJson(headers)}};
}

Reply Reply::status(platform::Value code, std::string message) {
    Reply reply;
    reply.kind = Kind::Status;
    reply.code = std::move(code);
    reply.message = std::move(message);
    return reply;
}

Reply Reply::raw(std::string body, std::string contentType, int httpStatus) {
    Reply reply;
    reply.kind = Kind::Body;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    reply.httpStatus = httpStatus;
    return reply;
}

Reply Reply::silent() {
    Reply reply;
    reply.kind = Kind::Silent;
    return reply;
}

std::filesystem::path ApiServer::defaultFixtureFolder() { return BREVANO_APISERVER_FIXTURES; }

ApiServer::ApiServer(const std::filesystem::path& fixtureFolder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fixtureFolder, ec)) {
        const auto& path = entry.path();
        if (path.extension() != ".json") continue;
        // "ask.asklist.json" answers "ask/asklist".
        std::string stem = path.stem().string();
        size_t dot = stem.find('.');
        if (dot == std::string::npos) continue;
        platform::Value reply = platform::Value::parse(readFile(path), nullptr, false);
        if (!reply.is_object()) throw std::runtime_error("fixture is not a JSON object: " + path.string());
        fixtures_[stem.substr(0, dot) + "/" + stem.substr(dot + 1)] = std::move(reply);
    }
    if (ec) throw std::runtime_error("cannot read the fixture folder " + fixtureFolder.string());
    // The application's web pages: "pages/apph5/aboutus.html" answers "apph5/aboutus".
    const auto pageFolder = fixtureFolder / "pages";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(pageFolder, ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".html") continue;
        auto relative = std::filesystem::relative(entry.path(), pageFolder).replace_extension();
        pages_[relative.generic_string()] = readFile(entry.path());
    }
}

void ApiServer::openStore(const std::string& file) {
    try {
        store_ = std::make_unique<Store>(file, fixtures_, StoreOptions{clock_, fixedSmsCode_, sendSms_});
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot open the store " + file + ": " + e.what());
    }
}

const std::string* ApiServer::page(const std::string& path) const {
    auto it = pages_.find(path);
    return it == pages_.end() ? nullptr : &it->second;
}

ApiServer::~ApiServer() { stop(); }

bool ApiServer::start(int port, const std::string& host) {
    if (server_) return false;
    // The members' accounts are there before the first client comes.
    if (store_ && !messagingService_.empty())
        for (const auto& change : store_->messagingAccounts()) applyMessagingChange(change);
    auto server = std::make_unique<DeadlineServer>();
    // Clients keep their connections; a short keep-alive lets the server stop quickly.
    server->set_keep_alive_timeout(1);
    // A reply goes out as head and body: without this the body waits for the client's delayed
    // acknowledgement of the head, tens of milliseconds a request.
    server->set_tcp_nodelay(true);
    server->set_payload_max_length(std::max(kPictureBodyLimit, kControlBodyLimit));
    // Bodies too large, of no length or chunked are refused from the head, before the client sends
    // them (when it waits for "100 Continue") or before they are read.
    server->set_expect_100_continue_handler([this](const httplib::Request& request, httplib::Response& response) {
        auto [status, reason] = bodyRefusal(request);
        if (status == 0) return 100;
        refuseAndClose(response, status, reason);
        return status;
    });
    server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        auto [status, reason] = bodyRefusal(request);
        if (status == 0) return httplib::Server::HandlerResponse::Unhandled;
        refuseAndClose(response, status, reason);
        return httplib::Server::HandlerResponse::Handled;
    });
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    // Bodies are read here rather than by the library, which refuses form bodies over 8 KB (picture
    // uploads are larger).
    auto readingHandler = [this](const httplib::Request& request, httplib::Response& response,
                                 const httplib::ContentReader& reader) {
        httplib::Request whole = request;
        const bool read = reader([&](const char* data, size_t length) {
            whole.body.append(data, length);
            return true;
        });
        // A body cut short (by its deadline, or the client gone) is not acted on.
        if (!read) return refuseAndClose(response, 408, "the request did not arrive in time");
        handle(whole, response);
    };
    server->Get(".*", handler);
    server->Post(".*", readingHandler);
    server->Put(".*", readingHandler);
    server->Delete(".*", handler);

    port_ = server->bindTo(host, port);
    if (port_ <= 0) {
        port_ = 0;
        return false;
    }
    server_ = std::move(server);
    host_ = host;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() before the loop runs would go unnoticed by it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void ApiServer::stop() {
    if (!server_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

std::string ApiServer::baseURL() const { return "http://" + host_ + ":" + std::to_string(port_) + "/"; }

std::vector<std::string> ApiServer::actions() const {
    std::vector<std::string> names;
    for (const auto& [name, reply] : fixtures_) names.push_back(name);
    return names;
}

const platform::Value* ApiServer::fixture(const std::string& action) const {
    auto it = fixtures_.find(action);
    return it == fixtures_.end() ? nullptr : &it->second;
}

void ApiServer::setReply(const std::string& action, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[action] = std::move(reply);
    released_.erase(action);
}

void ApiServer::release(const std::string& action) {
    {
        std::lock_guard lock(mutex_);
        released_.insert(action);
    }
    changed_.notify_all();
}

void ApiServer::resetReplies() {
    std::lock_guard lock(mutex_);
    replies_.clear();
    released_.clear();
}

std::vector<RecordedRequest> ApiServer::requests() const {
    std::lock_guard lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

std::vector<RecordedRequest> ApiServer::requestsFor(const std::string& action) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> found;
    for (const auto& request : requests_)
        if (request.action() == action) found.push_back(request);
    return found;
}

void ApiServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    recordedBytes_ = 0;
    requestCount_ = 0;
    peak_ = inFlight_;
}

bool ApiServer::waitForRequests(size_t count, double seconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return requestCount_ >= count; });
}

// The newest request is kept whatever its size; the oldest go first.
void ApiServer::record(RecordedRequest request) {
    ++requestCount_;
    if (!recording_) return;
    recordedBytes_ += request.body.size();
    requests_.push_back(std::move(request));
    while (requests_.size() > 1 && (requests_.size() > kRecordedRequests || recordedBytes_ > kRecordedBytes)) {
        recordedBytes_ -= requests_.front().body.size();
        requests_.pop_front();
    }
}

int ApiServer::peakConcurrent() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

std::string ApiServer::withOwnAddress(std::string text) const {
    const std::string from = kFixtureBase, to = baseURL();
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void ApiServer::handle(const httplib::Request& request, httplib::Response& response) {
    if (!controlSecret_.empty() && request.path.rfind(kControlPrefix, 0) == 0) return handleControl(request, response);
    // Pictures are not actions: they stay out of the record.
    if (request.method == "GET") {
        if (auto uploaded =
                store_ ? store_->uploadedPicture(request.path, request.get_param_value("SID")) : std::nullopt) {
            if (uploaded->allowed)
                response.set_content(uploaded->bytes, "image/jpeg");
            else
                response.status = 404;
            return;
        }
        if (auto picture = pictureForPath(request.path)) {
            // Sent from the kept bytes themselves.
            response.set_content_provider(picture->body.size(), picture->contentType,
                                          [picture](size_t offset, size_t length, httplib::DataSink& sink) {
                                              return sink.write(picture->body.data() + offset, length);
                                          });
            return;
        }
    }

    RecordedRequest record;
    record.method = request.method;
    record.path = request.path;
    size_t question = request.target.find('?');
    if (question != std::string::npos) record.query = request.target.substr(question + 1);
    record.body = request.body;
    record.queryParams = decodeForm(record.query);
    if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
        record.formParams = decodeForm(request.body);
    for (const auto& [name, value] : request.headers)
        if (!isConnectionDetail(name)) record.headers.emplace_back(name, value);

    std::string action = record.action();
    Pairs params = record.queryParams;
    params.insert(params.end(), record.formParams.begin(), record.formParams.end());
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        this->record(std::move(record));
        peak_ = std::max(peak_, ++inFlight_);
        auto it = replies_.find(action);
        if (it != replies_.end()) reply = it->second;
    }
    changed_.notify_all();

    if (reply.heldUntilRelease) waitForRelease(action);
    if (reply.delaySeconds > 0) hold(reply.delaySeconds);
    if (reply.kind == Reply::Kind::Silent) hold(-1);
    answer(action, reply, params, request.remote_addr, response);

    std::lock_guard lock(mutex_);
    --inFlight_;
}

void ApiServer::answer(const std::string& action, const Reply& reply, const Pairs& params, const std::string& client,
                       httplib::Response& response) {
    std::optional<MessagingChange> messaging;
    switch (reply.kind) {
        case Reply::Kind::Fixture:
            if (auto none = emptySeniorSearch(action, params)) {
                response.set_content(withOwnAddress(none->dump()), kJsonType);
            } else if (auto stored =
                           store_ ? store_->answer(action, Params(params, client), &messaging) : std::nullopt) {
                // Before the reply: the application logs in to messaging as soon as it has it.
                if (messaging) applyMessagingChange(*messaging);
                response.set_content(withOwnAddress(stored->dump()), kJsonType);
            } else if (const platform::Value* fixtureReply = fixture(action)) {
                response.set_content(withOwnAddress(fixtureReply->dump()), kJsonType);
            } else if (const std::string* html = page(action)) {
                response.set_content(withOwnAddress(*html), "text/html; charset=utf-8");
            } else {
                response.status = 404;
                response.set_content(statusReply(-1, "接口不存在").dump(), kJsonType);
            }
            break;
        case Reply::Kind::Status:
            response.set_content(statusReply(reply.code, reply.message).dump(), kJsonType);
            break;
        case Reply::Kind::Body:
            response.status = reply.httpStatus;
            response.set_content(reply.body, reply.contentType.c_str());
            break;
        case Reply::Kind::Silent:
            // Only reached when the server stops: the client is gone or about to be.
            response.status = 503;
            break;
    }
}

std::optional<platform::Value> ApiServer::emptySeniorSearch(const std::string& action, const Pairs& params) const {
    const platform::Value* search = fixture("member/senior");
    if (action != "member/senior" || emptySeniorProvince_.empty() || !search) return std::nullopt;
    auto province = std::find_if(params.begin(), params.end(), [](const auto& p) { return p.first == "ProvinceID"; });
    if (province == params.end() || province->second != emptySeniorProvince_) return std::nullopt;
    platform::Value reply = *search;
    reply["info"]["arrSenior"] = platform::Value::array();
    reply["info"]["PaginationID"] = "";
    return reply;
}

void ApiServer::waitForRelease(const std::string& action) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || released_.count(action) > 0; });
}

void ApiServer::hold(double seconds) {
    std::unique_lock lock(mutex_);
    if (seconds < 0)
        changed_.wait(lock, [&] { return stopping_; });
    else
        changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_; });
}

std::pair<int, std::string> ApiServer::controlRefusal(const httplib::Request& request) const {
    if (!isLoopbackHost(request.get_header_value("Host")))
        return {403, "the control interface answers the loopback only"};
    const std::string bearer = "Bearer ", authorization = request.get_header_value("Authorization");
    if (authorization.rfind(bearer, 0) != 0 || !sameSecret(authorization.substr(bearer.size()), controlSecret_))
        return {401, "the control interface needs its secret"};
    if (request.method != "GET" && mediaType(request.get_header_value("Content-Type")) != "application/json")
        return {415, "the control interface takes application/json only"};
    return {0, ""};
}

std::pair<int, std::string> ApiServer::bodyRefusal(const httplib::Request& request) const {
    if (lowerCase(request.get_header_value("Transfer-Encoding")).find("chunked") != std::string::npos)
        return {411, "a body needs its length"};
    const std::string length = request.get_header_value("Content-Length");
    const bool hasBody =
        request.method == "POST" || request.method == "PUT" || request.method == "PATCH" || request.method == "DELETE";
    if (length.empty()) return {hasBody ? 411 : 0, "a body needs its length"};
    if (length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos)
        return {400, "the body's length is no number"};
    const size_t bytes = std::stoull(length);
    if (!hasBody) return {bytes == 0 ? 0 : 400, "this request carries no body"};
    const size_t limit = request.path.rfind(kControlPrefix, 0) == 0 && !controlSecret_.empty() ? kControlBodyLimit
                         : carriesPicture(request.path)                                        ? kPictureBodyLimit
                                                                                               : kBodyLimit;
    return {bytes > limit ? 413 : 0, "the body is larger than this action takes"};
}

void ApiServer::applyMessagingChange(const MessagingChange& change) {
    if (messagingService_.empty()) return;
    std::lock_guard lock(messagingMutex_);
    uint64_t& last = messagingOrders_[change.memberId];
    if (change.order < last) return;
    last = change.order;
    const bool rename = !change.renameTo.empty();
    const std::string account = rename ? change.renameTo : change.name;
    if (messagingAdminSecret_.empty()) {
        std::cerr << "apiserver: the messaging account " << account
                  << " is not set: the service's administrative credential is missing" << std::endl;
        return;
    }
    auto setPassword = [&](const std::string& name, bool fresh) {
        return administerMessaging(messagingService_, messagingAdminSecret_, "PUT", name + "/password",
                                   {{"password", change.password}, {"fresh", fresh}});
    };
    auto reply = rename ? administerMessaging(messagingService_, messagingAdminSecret_, "POST", change.name + "/rename",
                                              {{"to", change.renameTo}})
                        : setPassword(change.name, change.fresh);
    // No account to move (the service started afresh): one with the member's own password is made.
    if (rename && reply && reply->status == 404 && !change.password.empty()) reply = setPassword(account, false);
    if (!reply || reply->status != 200) {
        std::cerr << "apiserver: cannot "
                  << (rename ? "move the messaging account " + change.name + " to " : "set the messaging account ")
                  << account << ": "
                  << (reply ? std::to_string(reply->status) + " " + reply->body : httplib::to_string(reply.error()))
                  << std::endl;
        return;
    }
    const platform::Value outcome = platform::Value::parse(reply->body, nullptr, false);
    if (outcome.is_object() && outcome.contains("taken_back") && outcome["taken_back"] == true)
        std::cerr << "apiserver: the messaging account " << account
                  << " was someone else's: taken back for the member, emptied" << std::endl;
}

void ApiServer::handleControl(const httplib::Request& request, httplib::Response& response) {
    if (auto [status, reason] = controlRefusal(request); status != 0) {
        response.status = status;
        response.set_content(platform::Value{{"ok", false}, {"error", reason}}.dump(), kJsonType);
        return;
    }
    std::string command = request.path.substr(std::string(kControlPrefix).size());
    platform::Value result = {{"ok", true}};
    if (command == "requests") {
        platform::Value list = platform::Value::array();
        for (const auto& recorded : requests()) list.push_back(recorded.toJson());
        result = std::move(list);
    } else if (command == "reset") {
        resetReplies();
        clearRequests();
    } else if (command == "reply") {
        try {
            platform::Value described = platform::Value::parse(request.body);
            setReply(described.at("action").get<std::string>(), replyFromJson(described));
        } catch (const std::exception& e) {
            response.status = 400;
            result = {{"ok", false}, {"error", e.what()}};
        }
    } else {
        response.status = 404;
        result = {{"ok", false}, {"error", "unknown control command"}};
    }
    response.set_content(result.dump(), kJsonType);
}

}  // namespace apiserver
