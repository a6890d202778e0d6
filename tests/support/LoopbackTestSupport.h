// Helpers for tests that talk to servers on loopback: waiting on the main run loop (also while the
// virtual clock moves on), and a port nobody listens on.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"

namespace testsupport {

// Runs the main queue until `done()` or `realSeconds` have passed. The run loop only wakes for
// posted work, so it runs in short slices to also notice conditions that other threads change.
inline bool runMainUntil(const std::function<bool()>& done, double realSeconds = 10) {
    double clockPerRealSecond = 1.0 / std::chrono::duration<double>(platform::Clock::realDuration(1)).count();
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (std::chrono::steady_clock::now() < end)
        if (platform::RunLoop::main().runUntil(done, 0.01 * clockPerRealSecond)) return true;
    return done();
}

// Waits for work that another thread does on the virtual clock (a wait, a retry's delay), which
// counts the clock only from when that thread gets to it: runs the main queue for `sliceSeconds` of
// real time, then moves the clock on with `step`, again and again until `done()`. As many steps as
// the work needs, however slow the machine; only `hangSeconds` of real time end it (a catch for a
// hang, not a bound).
inline bool advanceUntil(const std::function<bool()>& done, const std::function<void()>& step,
                         double sliceSeconds = 0.05, double hangSeconds = 120) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(hangSeconds);
    while (!runMainUntil(done, sliceSeconds)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        step();
    }
    return true;
}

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

}  // namespace testsupport
