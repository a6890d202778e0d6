#pragma once
// Reads of dynamic values that never throw: JSON parsing that reports failure as nullopt, and
// typed member reads that give a default when the member is missing or of another type.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace platform {

// The parsed value; nullopt for malformed or empty JSON.
std::optional<Value> parseJson(std::string_view text);
// The parsed contents of a JSON file; nullopt when it cannot be read or parsed.
std::optional<Value> readJsonFile(const std::filesystem::path& path);

// Member reads of an object. A value that is not an object, a missing member or a member of
// another type gives the fallback.
// A text member only.
std::string stringOr(const Value& object, std::string_view key, std::string fallback = {});
// A number member; a fraction is truncated toward zero and values beyond the range are clamped.
int64_t int64Or(const Value& object, std::string_view key, int64_t fallback = 0);
// A number member.
double doubleOr(const Value& object, std::string_view key, double fallback = 0);
// A boolean member.
bool boolOr(const Value& object, std::string_view key, bool fallback = false);

// A text read as a flag: after leading blanks, an optional sign and zeros, true when it begins
// with "Y", "y", "T", "t" or a digit 1 to 9 ("YES", "true", "1", "007"); false otherwise.
bool textBoolValue(std::string_view text);

}  // namespace platform
