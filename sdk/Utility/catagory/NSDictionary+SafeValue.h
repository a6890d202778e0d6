#pragma once
// Typed reads from dictionaries (JSON objects, property lists) that never fail.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// Missing or null: "". A text as it is; a number as decimal text (a flag as "1" or "0"). Lists,
// dictionaries and a receiver that is no dictionary also give "".
std::string safeStringValueForKey(const platform::Value& dictionary, std::string_view key);
// Missing or null: 0. A number truncated toward zero (clamped to the 64-bit range; a flag is 1 or
// 0); a text by its leading decimal integer (0 without one). Anything else gives 0.
int64_t safeIntegerValueForKey(const platform::Value& dictionary, std::string_view key);

// The text of a single value as the reads above give it ("" for null, lists and dictionaries).
std::string nb_stringFromValue(const platform::Value& value);
