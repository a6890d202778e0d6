#pragma once
// An error reported by a platform service (network, files, media): the service's domain, its own
// code and a dictionary of further information.
#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

namespace platform {

struct PlatformError {
    // userInfo key of the human-readable text of the error.
    static constexpr const char* kLocalizedDescriptionKey = "localizedDescription";
    // userInfo key of what the user can do about it.
    static constexpr const char* kLocalizedRecoverySuggestionKey = "localizedRecoverySuggestion";

    std::string domain;
    int64_t code = 0;
    Value userInfo = Value::object();

    // The human-readable text: userInfo's localized description, or a generic text naming
    // the domain and code.
    std::string localizedDescription() const {
        auto it = userInfo.find(kLocalizedDescriptionKey);
        if (it != userInfo.end() && it->is_string()) return it->get<std::string>();
        return "The operation couldn't be completed. (" + domain + " error " + std::to_string(code) + ".)";
    }

    // userInfo's recovery suggestion; empty when there is none.
    std::string localizedRecoverySuggestion() const {
        auto it = userInfo.find(kLocalizedRecoverySuggestionKey);
        return it != userInfo.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    // Everything the error carries, as printed in logs:
    // Error Domain=<domain> Code=<code> "<localized description>" UserInfo=<JSON of userInfo>
    std::string fullDescription() const {
        return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription() +
               "\" UserInfo=" + userInfo.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
};

}  // namespace platform
