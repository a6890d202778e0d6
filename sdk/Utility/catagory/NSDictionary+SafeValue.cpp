/*
 * Reads dictionary members as text or as 64-bit integers, so that bad input gives "" or 0 instead
 * of an error. Both readers look the key up through member and then convert it. Text goes through
 * nb_stringFromValue and decimalText. Integers go through integerOf, which parses texts with
 * leadingInteger and clamps numbers to the signed 64-bit range.
 */
#include "sdk/Utility/catagory/NSDictionary+SafeValue.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

using platform::Value;

namespace {

// Null when the receiver is not an object or the key is missing. A key holding null still yields a
// pointer, and the converters turn that into "" or 0.
const Value* member(const Value& dictionary, std::string_view key) {
    if (!dictionary.is_object()) return nullptr;
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &*it;
}

// The shortest decimal text that reads back as the same double; whole numbers without a fraction.
std::string decimalText(double number) {
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
    // Whole values below 1e15 print as integers, so 3.0 gives "3" and -0.0 gives "0". Larger
    // values go through the loop, where %g may use exponent form.
    if (number == std::trunc(number) && std::fabs(number) < 1e15) return std::to_string(static_cast<int64_t>(number));
    char text[32];
    // Tries 15, 16, then 17 significant digits and keeps the first that reads back exactly; for
    // 0.1 that is "0.1" at 15. Seventeen digits always round-trip a double.
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, number);
        if (std::strtod(text, nullptr) == number) break;
    }
    return text;
}

// The leading decimal integer of a text after blanks, with its sign; saturated on overflow.
int64_t leadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t magnitude = 0;
    const uint64_t limit =
        negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        uint64_t digit = uint64_t(text[i] - '0');
        // Stops before overflowing, because magnitude * 10 + digit exceeds limit exactly when
        // magnitude > (limit - digit) / 10. For "-9223372036854775808" the last step has
        // 922337203685477580, which equals (2^63 - 8) / 10, so the value fits and lands on limit.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // The magnitude 2^63 cannot be negated as an int64_t, so it maps straight to the minimum.
    if (negative) return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
    return int64_t(magnitude);
}

int64_t integerOf(const Value& value) {
    if (value.is_string()) return leadingInteger(value.get_ref<const std::string&>());
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        uint64_t number = value.get<uint64_t>();
        return number > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                      : int64_t(number);
    }
    if (value.is_number_float()) {
        double number = value.get<double>();
        if (std::isnan(number)) return 0;
        // 9223372036854775807.0 rounds to 2^63 as a double, so values from there upward clamp.
        // In-range values truncate toward zero: 2.9 gives 2 and -2.9 gives -2.
        if (number >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
        if (number <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(number);
    }
    return 0;
}

}  // namespace

std::string nb_stringFromValue(const Value& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    // Unsigned is tested first, so values above the signed range keep their full digits.
    if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    if (value.is_number_float()) return decimalText(value.get<double>());
    return {};
}

std::string safeStringValueForKey(const Value& dictionary, std::string_view key) {
    const Value* value = member(dictionary, key);
    return value ? nb_stringFromValue(*value) : std::string();
}

int64_t safeIntegerValueForKey(const Value& dictionary, std::string_view key) {
    const Value* value = member(dictionary, key);
    return value ? integerOf(*value) : 0;
}
