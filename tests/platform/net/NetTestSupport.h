#pragma once
// Loopback servers and helpers for the HTTP client tests.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Guarded.h"
#include "LoopbackHttpServer.h"
#include "LoopbackTestSupport.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Value.h"
#include "platform/net/Http.h"

namespace nettest {

// Handlers that must hold their reply wait on a gate; the server opens it before it stops.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// An HTTP (or HTTPS) server on 127.0.0.1 and a free port. Register the routes, then start().
class TestServer {
public:
    TestServer() : server_(std::make_unique<httplib::Server>()), scheme_("http") { setUp(); }
    TestServer(const std::string& certFile, const std::string& keyFile)
        : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), scheme_("https") {
        setUp();
    }
    ~TestServer() { stop(); }

    // Stops serving once the running handlers have ended; a fixture whose members the handlers use
    // stops its server before they go.
    void stop() {
        gate.open();
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    httplib::Server& http() { return *server_; }

    void start() { port_ = testsupport::serveOnLoopback(*server_, thread_); }

    int port() const { return port_; }
    std::string url(const std::string& path) const { return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path; }

    Gate gate;

private:
    void setUp() {
        // Enough threads for every request a test holds open at once.
        server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
        // The client keeps connections open; a short keep-alive lets the server stop quickly.
        server_->set_keep_alive_timeout(1);
    }

    std::unique_ptr<httplib::Server> server_;
    std::string scheme_;
    int port_ = 0;
    std::thread thread_;
};

using testsupport::closedPort;
using testsupport::Guarded;
using testsupport::runMainUntil;

// Scaled clock for one test (tests may share a process when the binary runs them all).
struct ScaledClock {
    explicit ScaledClock(double factor) { platform::Clock::useScaled(factor); }
    ~ScaledClock() { platform::Clock::useReal(); }
};

inline std::filesystem::path tempDir() {
    const char* home = std::getenv("BREVANO_HOME");
    return home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
}

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline platform::net::Request requestFor(const std::string& url,
                                         platform::net::Method method = platform::net::Method::Get) {
    platform::net::Request request;
    request.url = url;
    request.method = method;
    request.timeoutSeconds = 20;
    return request;
}

inline std::string text(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Bytes of every value, line breaks and multipart boundary look-alikes included.
inline std::string binaryContent(size_t size) {
    std::string content;
    for (size_t i = 0; i < size; ++i) content.push_back(static_cast<char>((i * 7 + i / 251) & 0xff));
    content.replace(size / 2, 8, "\r\n--\r\n--");
    return content;
}

}  // namespace nettest
