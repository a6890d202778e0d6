/*
 * Holds one process-wide map from address to response body. Every member takes the same mutex, so
 * threads may store, read, count and clear it concurrently.
 */
#include "platform/net/URLCache.h"

namespace platform::net {

URLCache& URLCache::shared() {
    static URLCache cache;
    return cache;
}

void URLCache::storeCachedResponse(const std::string& url, std::string body) {
    std::lock_guard lock(mutex_);
    responses_[url] = std::move(body);
}

std::optional<std::string> URLCache::cachedResponse(const std::string& url) const {
    std::lock_guard lock(mutex_);
    auto it = responses_.find(url);
    if (it == responses_.end()) return std::nullopt;
    // Copied out, so the result outlives a later store or clear.
    return it->second;
}

void URLCache::removeAllCachedResponses() {
    std::lock_guard lock(mutex_);
    responses_.clear();
}

size_t URLCache::count() const {
    std::lock_guard lock(mutex_);
    return responses_.size();
}

}  // namespace platform::net
