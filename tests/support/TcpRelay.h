#pragma once
// A loopback TCP relay for tests: every connection to its port is passed on, byte for byte, to
// the target port; cut() ends the connections open now (both sides see the connection end) while
// new ones are still accepted; hold() keeps every byte back until it is lifted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

class TcpRelay {
public:
    explicit TcpRelay(uint16_t targetPort) : target_(targetPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = loopback(0);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listen_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~TcpRelay() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
        cut();
    }

    uint16_t port() const { return port_; }

    // While held, connections are still accepted but nothing passes either way.
    void hold(bool held) { held_ = held; }

    // Ends every open connection.
    void cut() {
        std::lock_guard lock(mutex_);
        for (auto& [a, b] : pairs_) {
            ::shutdown(a, SHUT_RDWR);
            ::shutdown(b, SHUT_RDWR);
        }
    }

private:
    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    void run() {
        while (!stop_) {
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            if (!held_) {
                std::lock_guard lock(mutex_);
                for (auto& [a, b] : pairs_) {
                    fds.push_back({a, POLLIN, 0});
                    fds.push_back({b, POLLIN, 0});
                }
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            if (fds[0].revents) accept();
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents) pass(fds[i].fd);
        }
    }

    void accept() {
        const int client = ::accept(listen_, nullptr, nullptr);
        if (client < 0) return;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(target_);
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        std::lock_guard lock(mutex_);
        pairs_.emplace_back(client, server);
    }

    // Moves what `fd` has to its partner; a closed side closes the pair.
    void pass(int fd) {
        std::lock_guard lock(mutex_);
        for (auto it = pairs_.begin(); it != pairs_.end(); ++it) {
            if (it->first != fd && it->second != fd) continue;
            const int other = it->first == fd ? it->second : it->first;
            char buffer[65536];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            bool ok = n > 0;
            for (ssize_t sent = 0; ok && sent < n;) {
                // A side that closed meanwhile fails the send; it must not end the test by SIGPIPE.
                const ssize_t w = ::send(other, buffer + sent, size_t(n - sent), MSG_NOSIGNAL);
                ok = w > 0;
                sent += w > 0 ? w : 0;
            }
            if (!ok) {
                ::close(it->first);
                ::close(it->second);
                pairs_.erase(it);
            }
            return;
        }
    }

    uint16_t target_;
    uint16_t port_ = 0;
    int listen_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> held_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::pair<int, int>> pairs_;
};

}  // namespace testsupport
