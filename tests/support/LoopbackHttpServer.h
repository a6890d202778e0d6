// Serving an HTTP test server on loopback from a thread of its own.
#pragma once

#include <httplib.h>

#include <chrono>
#include <thread>

namespace testsupport {

// Binds `server` to 127.0.0.1 at a free port and serves it on `thread`; returns the port. Returns
// once the server runs: a stop() before its listen loop started would be lost and joining would
// hang.
inline int serveOnLoopback(httplib::Server& server, std::thread& thread) {
    int port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}

}  // namespace testsupport
