#pragma once
// A request written on a bare socket, for what an HTTP client library would not send: a head alone,
// or a body the server has refused.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace rawhttp {

struct Reply {
    std::string statusLine;  // "" when nothing came
    bool closed = false;     // the server ended the connection after its reply
    std::string text;        // all that came: the head and the body
};

// Sends `head`, then up to `bodyBytes` of body for as long as the server takes them, and reads the
// reply until the server closes the connection. `from`: the IPv4 address (in host order) the
// connection comes from; any loopback address is one of this machine's.
inline Reply send(int port, const std::string& head, size_t bodyBytes = 0, uint32_t from = INADDR_LOOPBACK) {
    Reply result;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(from);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{60, 0};  // only a hang reaches it (a password's hash may take seconds under load)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
        const std::string block(64 * 1024, 'a');
        for (size_t sent = 0; sent < bodyBytes;) {
            const ssize_t n = ::send(fd, block.data(), std::min(block.size(), bodyBytes - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        std::string received;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) received.append(buffer, n);
        result.closed = n == 0 || (n < 0 && errno == ECONNRESET);
        result.statusLine = received.substr(0, received.find("\r\n"));
        result.text = std::move(received);
    }
    ::close(fd);
    return result;
}

}  // namespace rawhttp
