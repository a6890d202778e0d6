/*
 * Builds a ClientVersion from the version-check reply, reading the force flag and version number
 * through member(), which gives nothing for a missing key or a reply that is not an object.
 */
#include "app/Common/ClientVersion.h"

#include <cstdint>

#include "app/Common/DaoUtils.h"
#include "app/Common/Utility.h"
#include "platform/foundation/ValueHelpers.h"

namespace {

// Copies the key's value, so the reply is not held; returns nothing when there is no such key or
// the reply is not a dictionary.
std::optional<platform::Value> member(const platform::Value& dictionary, const char* key) {
    if (!dictionary.is_object()) return std::nullopt;
    auto found = dictionary.find(key);
    return found == dictionary.end() ? std::nullopt : std::optional<platform::Value>(*found);
}

}  // namespace

ClientVersion::ClientVersion(const platform::Value& dictionary) {
    // The flag is read through its text form, so true, 1 and "1" all force the update.
    updateType_ = static_cast<int32_t>(
        DaoUtils::leadingInteger(Utility::convertToString(member(dictionary, "bForceUpdate")), INT32_MIN, INT32_MAX));
    message_ = platform::stringOr(dictionary, "sDescription", "");
    remoteUrl_ = platform::stringOr(dictionary, "sDownloadurl", "");
    // Unlike the description and address, the version is read through the same text conversion as
    // the flag.
    version_ = Utility::convertToString(member(dictionary, "sVersionNum"));
}
