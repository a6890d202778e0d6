/*
 * Builds member avatar addresses, decides which picture hosts may be fetched, and reads typed
 * values from a message's extension. Every extension reader goes through extValue, which returns
 * nothing when the extension is missing, is not an object, or lacks the key.
 */
#include "app/Chat/ChatConventions.h"

#include <cmath>

#include "app/Common/CommonHttp.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/net/Http.h"
#include "sdk/Core/XDHttpManager.h"
#include "sdk/Model/NBMessage.h"

namespace chatconventions {

namespace {

// A copy of the field: the message hands out a copy of its extension.
std::optional<platform::Value> extValue(const NBMessage& message, const char* key) {
    // Taking a local copy is what lets the found value be moved out below.
    auto ext = message.ext();
    if (!ext || !ext->is_object()) return std::nullopt;
    auto found = ext->find(key);
    if (found == ext->end()) return std::nullopt;
    return std::move(*found);
}

}  // namespace

std::string avatarURL(const std::string& memberId) {
    // An id of "." or ".." would act as a path step, so it is replaced by nothing and the address
    // becomes "avatar//180x180.jpg".
    const bool dotSegment = memberId == "." || memberId == "..";
    return CommonHttp::serverBaseURL() + "avatar/" + (dotSegment ? "" : platform::percentEncoded(memberId)) +
           "/180x180.jpg";
}

bool isOwnPictureHost(const std::string& url) {
    // An address with no readable origin is refused.
    const auto origin = platform::net::originOf(url);
    if (!origin) return false;
    // The address passes when its origin equals the API server's origin, or when the SDK's manager
    // recognises it as a service host.
    return origin == platform::net::originOf(CommonHttp::serverBaseURL()) ||
           XDHttpManager::shareManager().isServiceHostUrl(url);
}

bool isPersonaMessage(const NBMessage& message) { return message.from() == kPersonaAccount; }

bool isServiceMessage(const NBMessage& message) { return extText(message, "msg_type") == "system_message"; }

std::optional<std::string> extText(const NBMessage& message, const char* key) {
    auto value = extValue(message, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::string> avatarId(const NBMessage& message) {
    auto value = extValue(message, "head_id");
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    // An integer keeps its text form: 42 becomes "42".
    if (value->is_number_integer()) return value->dump();
    if (value->is_number_float()) {
        // A whole number sent as a float reads as its integer text.
        const double number = value->get<double>();
        // The bound keeps the cast exact and inside int64, since it is below 2^53 (about
        // 9.007e15). So 42.0 gives "42", while 42.5 keeps its float text.
        if (std::abs(number) < 9e15 && number == double(int64_t(number))) return std::to_string(int64_t(number));
        return value->dump();
    }
    // Booleans, objects, arrays and null give no id.
    return std::nullopt;
}

}  // namespace chatconventions
