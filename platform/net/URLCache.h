#pragma once
// The process's shared cache of fetched responses, by address. The web view stores the pages it
// loads here; whoever wants fresh pages empties it.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform::net {

class URLCache {
public:
    static URLCache& shared();

    void storeCachedResponse(const std::string& url, std::string body);
    std::optional<std::string> cachedResponse(const std::string& url) const;
    void removeAllCachedResponses();
    size_t count() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> responses_;
};

}  // namespace platform::net
