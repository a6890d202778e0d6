/*
 * Reads typed fields out of JSON objects without ever failing. member finds a key only in an
 * object, and the nb_json readers turn a missing or mistyped member into none, 0 or a 0 by 0 size.
 * Numeric text is accepted where a number is expected: leadingNumber parses it for doubles, and
 * safeIntegerValueForKey handles it for integers. The path helpers cut the last component off a
 * path text.
 */
#include "sdk/Model/NBMessageJsonReads.h"

#include <charconv>
#include <cmath>

#include "sdk/Utility/catagory/NSDictionary+SafeValue.h"

using platform::Value;

namespace {

// Null for a non-object as well as for a missing key, so callers need only one check.
const Value* member(const Value& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The leading number of a text after blanks, with an optional sign; 0 without one.
double leadingNumber(const std::string& text) {
    // std::from_chars skips no blanks and rejects a leading '+', so both are stepped over first: "
    // +12.5px" parses as 12.5. On a parse error, or a value out of range, from_chars leaves number
    // at 0.
    size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos) return 0;
    if (text[i] == '+') ++i;
    double number = 0;
    std::from_chars(text.data() + i, text.data() + text.size(), number, std::chars_format::general);
    return number;
}

}  // namespace

std::optional<std::string> nb_jsonString(const Value& object, std::string_view key) {
    const Value* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::string> nb_takeJsonString(Value& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return std::move(it->get_ref<std::string&>());
}

int64_t nb_jsonInteger(const Value& object, std::string_view key) {
    const Value* value = member(object, key);
    // Booleans, null, arrays and objects give 0 here, before safeIntegerValueForKey sees the key.
    if (!value || !(value->is_number() || value->is_string())) return 0;
    return safeIntegerValueForKey(object, key);
}

double nb_jsonDouble(const Value& object, std::string_view key) {
    const Value* value = member(object, key);
    double number = 0;
    if (value && value->is_number())
        number = value->get<double>();
    else if (value && value->is_string())
        number = leadingNumber(value->get_ref<const std::string&>());
    // Text such as "inf" or "nan" parses to a non-finite value, which this turns to 0.
    return std::isfinite(number) ? number : 0;
}

platform::media::Size nb_jsonSize(const Value& object, std::string_view key, std::string_view widthKey,
                                  std::string_view heightKey) {
    const Value* size = member(object, key);
    if (!size || !size->is_object()) return {};
    return {nb_jsonDouble(*size, widthKey), nb_jsonDouble(*size, heightKey)};
}

NBAttachmentDownloadStatus nb_jsonDownloadStatus(const Value& object, std::string_view key) {
    int64_t status = nb_jsonInteger(object, key);
    // Anything outside 0 to 3 falls back to downloading: 7 and -1 both give 0, as does a missing
    // member.
    if (status < 0 || status > int64_t(NBAttachmentDownloadStatusNotStarted))
        return NBAttachmentDownloadStatusDownloading;
    return NBAttachmentDownloadStatus(status);
}

std::string nb_lastPathComponent(const std::string& path) {
    // For "a/b/", end is 2 and start is 2, so the result is "b". A text made only of slashes has
    // no other character and takes the npos branch.
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? "" : "/";
    size_t start = path.rfind('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

std::optional<std::string> nb_lastPathComponentOf(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    return nb_lastPathComponent(*path);
}
