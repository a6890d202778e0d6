#pragma once
// Loopback servers and helpers for the HTTP client tests.
#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Value.h"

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
    ~TestServer() {
        gate.open();
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    httplib::Server& http() { return *server_; }

    void start() {
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // stop() before the listen loop runs would be lost and the destructor would hang.
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
    }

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

// A loopback port with nobody listening on it.
inline int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Scaled clock for one test (tests may share a process when the binary runs them all).
struct ScaledClock {
    explicit ScaledClock(double factor) { platform::Clock::useScaled(factor); }
    ~ScaledClock() { platform::Clock::useReal(); }
};

// Runs the main queue until `done()` or `realSeconds` have passed. The run loop only wakes for
// posted work, so it runs in short slices to also notice conditions that other threads change.
inline bool runMainUntil(const std::function<bool()>& done, double realSeconds = 10) {
    double clockPerRealSecond = 1.0 / std::chrono::duration<double>(platform::Clock::realDuration(1)).count();
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (std::chrono::steady_clock::now() < end)
        if (platform::RunLoop::main().runUntil(done, 0.01 * clockPerRealSecond)) return true;
    return done();
}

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

inline std::string text(const platform::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Bytes of every value, line breaks and multipart boundary look-alikes included.
inline std::string binaryContent(size_t size) {
    std::string content;
    for (size_t i = 0; i < size; ++i) content.push_back(static_cast<char>((i * 7 + i / 251) & 0xff));
    content.replace(size / 2, 8, "\r\n--\r\n--");
    return content;
}

}  // namespace nettest
