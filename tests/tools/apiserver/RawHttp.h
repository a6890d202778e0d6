#pragma once
// Requests written on bare sockets, for what an HTTP client library would not send: a head alone,
// a body the server has refused, or nothing at all on a connection from a loopback address of the
// test's choosing.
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

// A connection to the server from the IPv4 address `from` (in host order; any loopback address is
// one of this machine's), or -1. Its reads and writes wait 60 seconds at most: only a hang reaches
// that (a password's hash may take seconds under load).
inline int connectFrom(int port, uint32_t from = INADDR_LOOPBACK) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(from);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval wait{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
    return -1;
}

// What the server sends on the connection until it closes it.
inline Reply receive(int fd) {
    Reply result;
    std::string received;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) received.append(buffer, n);
    result.closed = n == 0 || (n < 0 && errno == ECONNRESET);
    result.statusLine = received.substr(0, received.find("\r\n"));
    result.text = std::move(received);
    return result;
}

// Sends `head`, then up to `bodyBytes` of body for as long as the server takes them, and reads the
// reply until the server closes the connection.
inline Reply send(int port, const std::string& head, size_t bodyBytes = 0, uint32_t from = INADDR_LOOPBACK) {
    Reply result;
    const int fd = connectFrom(port, from);
    if (fd < 0) return result;
    if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
        const std::string block(64 * 1024, 'a');
        for (size_t sent = 0; sent < bodyBytes;) {
            const ssize_t n = ::send(fd, block.data(), std::min(block.size(), bodyBytes - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        result = receive(fd);
    }
    ::close(fd);
    return result;
}

}  // namespace rawhttp
