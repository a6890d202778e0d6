/*
 * Holds the helpers of the HTTP records, origin parsing with libcurl's URL API, synchronous
 * sending and the process-wide CA file. sendSynchronous gives a Transfer to a per-thread
 * MultiDriver and steps it until that transfer finishes. setTrustedCAFile stores a path under a
 * mutex, and detail::processTrustedCAFile returns a copy of it under the same mutex.
 */
#include "platform/net/Http.h"

#include "platform/dispatch/Queue.h"
#include "platform/net/Transfer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <strings.h>

namespace platform::net {

namespace {

// Guards trustedCAFile, which any thread may set or read.
std::mutex trustMutex;
std::string trustedCAFile;

// Names up to this many bytes keep their ".part" form; longer ones are replaced by a hash.
constexpr size_t kMaxFileNameBytes = 255;

std::string lowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Only the part after the last slash counts. A 250-byte name plus ".part" makes 255 and is kept.
// At 251 bytes the whole path is hashed to 16 hex digits, giving a 21-byte name in the same
// folder.
std::string Request::partialDownloadPath() const {
    const size_t slash = downloadPath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    constexpr std::string_view suffix = ".part";
    if (downloadPath.size() - nameStart + suffix.size() <= kMaxFileNameBytes) return downloadPath + ".part";
    // FNV-1a: the same short name for the same path in every process.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : downloadPath) hash = (hash ^ c) * 0x100000001b3ull;
    char name[24];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return downloadPath.substr(0, nameStart) + name + std::string(suffix);
}

std::optional<Origin> originOf(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
        std::string copy = text;
        curl_free(text);
        return copy;
    };
    auto scheme = part(CURLUPART_SCHEME, 0);
    auto host = part(CURLUPART_HOST, 0);
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port || host->empty()) return std::nullopt;
    Origin origin{lowercased(*scheme), lowercased(*host), std::strtol(port->c_str(), nullptr, 10)};
    if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
    return origin;
}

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
    // Reached only for a value outside the enum.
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

// Each step waits at most 1000 ms. The loop ends only when this transfer is among the finished
// ones, and its response is moved out because the transfer dies with the function.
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

// The sizes are compared first, so strncasecmp reads no byte past either view.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace detail

}  // namespace platform::net
