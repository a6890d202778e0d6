#pragma once
// Typed reads of values out of parsed replies, each with a default for a value of the wrong kind.
// A value is absent (nullopt), the null value, a number (JSON true and false count as the numbers
// 1 and 0), a text, a list or an object. None of these reads fails on any value.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class DaoUtils {
public:
    DaoUtils() = delete;

    // A number truncated to a 32-bit integer (clamped to its range), or a text's leading 32-bit
    // integer; the default for anything else.
    static int64_t intValueFromNumberObj(const std::optional<platform::Value>& obj, int64_t defaultValue);
    // A number, or a text's leading decimal number; the default for anything else.
    static float floatValueFromNumberObj(const std::optional<platform::Value>& obj, float defaultValue);
    // A number truncated to a 64-bit integer, or a text's leading integer; the default otherwise.
    static int64_t longValueFromNumberObj(const std::optional<platform::Value>& obj, int64_t defaultValue);
    static int64_t longLongValueFromNumberObj(const std::optional<platform::Value>& obj, int64_t defaultValue);
    // True for a number other than 0; the default for anything else, texts included.
    static bool boolValueFromNumberObj(const std::optional<platform::Value>& obj, bool defaultValue);
    // A text itself; the default for anything else, numbers included.
    static std::string stringValueFromObj(const std::optional<platform::Value>& obj, const std::string& defaultValue);

    // A text's leading integer: white space skipped, then an optional sign and digits, clamped to
    // [minimum, maximum]. A text that does not begin with a number gives 0.
    static int64_t leadingInteger(const std::string& text, int64_t minimum = INT64_MIN, int64_t maximum = INT64_MAX);
    // A text's leading decimal number (sign, digits, decimal point, fraction); otherwise 0.
    static double leadingDecimal(const std::string& text);
};
