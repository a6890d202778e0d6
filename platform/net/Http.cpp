#include "platform/net/Http.h"

#include "platform/dispatch/Queue.h"
#include "platform/net/Transfer.h"

#include <algorithm>
#include <mutex>
#include <strings.h>

namespace platform::net {

namespace {

std::mutex trustMutex;
std::string trustedCAFile;

}  // namespace

const char* methodName(Method method) {
    switch (method) {
        case Method::Get:
            return "GET";
        case Method::Post:
            return "POST";
        case Method::Put:
            return "PUT";
        case Method::Delete:
            return "DELETE";
    }
    return "GET";
}

std::string Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (detail::equalsIgnoringCase(key, name)) return value;
    return {};
}

void setTrustedCAFile(const std::string& path) {
    std::lock_guard lock(trustMutex);
    trustedCAFile = path;
}

Response sendSynchronous(const Request& request) {
    // One driver per thread: its connection cache keeps connections for the thread's next calls.
    thread_local detail::MultiDriver driver;
    auto main = dispatch::Queue::main();
    detail::Transfer transfer(request, [main](std::function<void()> block) { main->async(std::move(block)); });
    driver.add(&transfer);
    for (;;) {
        const auto& finished = driver.step(std::chrono::milliseconds(1000));
        if (std::find(finished.begin(), finished.end(), &transfer) != finished.end()) break;
    }
    return std::move(transfer.response());
}

namespace detail {

std::string processTrustedCAFile() {
    std::lock_guard lock(trustMutex);
    return trustedCAFile;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace detail

}  // namespace platform::net
