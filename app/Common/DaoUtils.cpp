/*
 * Reads integers, floats, booleans and texts out of optional parsed values, falling back to the
 * caller's default for anything of the wrong kind. Numbers (booleans included) and numeric texts
 * are accepted for the numeric reads. The integer reads share integerOf, which sends numbers to
 * truncatedNumber and texts to leadingInteger; both clamp to the caller's range, so no conversion
 * overflows.
 */
#include "app/Common/DaoUtils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// JSON true and false count as numbers for every numeric read.
bool isNumber(const platform::Value& value) { return value.is_number() || value.is_boolean(); }

// A number truncated toward zero and clamped to [minimum, maximum].
int64_t truncatedNumber(const platform::Value& value, int64_t minimum, int64_t maximum) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    // Unsigned values are never negative, so only the upper bound matters: 2^63 with INT64_MAX as
    // maximum gives INT64_MAX.
    if (value.is_number_unsigned()) {
        uint64_t number = value.get<uint64_t>();
        return number > static_cast<uint64_t>(maximum) ? maximum : static_cast<int64_t>(number);
    }
    // With the 32-bit range, 3000000000 becomes 2147483647.
    if (value.is_number_integer()) return std::clamp(value.get<int64_t>(), minimum, maximum);
    // Truncation is toward zero: -2.7 gives -2, 2.7 gives 2.
    double number = std::trunc(value.get<double>());
    // NaN has no integer reading and gives 0.
    if (std::isnan(number)) return 0;
    if (number <= static_cast<double>(minimum)) return minimum;
    // INT64_MAX as a double rounds up to 2^63, so ">=" catches every value whose cast would
    // overflow.
    if (number >= static_cast<double>(maximum)) return maximum;
    return static_cast<int64_t>(number);
}

double numberAsDouble(const platform::Value& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    return value.get<double>();
}

// Skips leading white space as isspace defines it; an all-space text gives its own length.
size_t skipSpace(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

// Out-of-range values become infinities rather than undefined conversions.
float toFloat(double value) {
    // A NaN fails both comparisons and passes through the cast unchanged.
    if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

int64_t integerOf(const std::optional<platform::Value>& obj, int64_t defaultValue, int64_t minimum, int64_t maximum) {
    // A JSON null, list or object gives the default; only absence is caught here.
    if (!obj) return defaultValue;
    if (isNumber(*obj)) return truncatedNumber(*obj, minimum, maximum);
    if (obj->is_string()) return DaoUtils::leadingInteger(obj->get_ref<const std::string&>(), minimum, maximum);
    return defaultValue;
}

}  // namespace

int64_t DaoUtils::leadingInteger(const std::string& text, int64_t minimum, int64_t maximum) {
    size_t i = skipSpace(text);
    bool negative = false;
    // A sign with no digits after it, such as "-", leaves value at 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate toward the sign's side so that INT64_MIN itself is readable.
    int64_t value = 0;
    bool overflow = false;
    // For "-12x", value goes 0, -1, -12 and stops at "x".
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        int digit = text[i] - '0';
        // After an overflow the remaining digits are consumed but ignored.
        if (overflow) continue;
        if (negative ? __builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, digit, &value)
                     : __builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, digit, &value))
            overflow = true;
    }
    if (overflow) return negative ? minimum : maximum;
    // "99999999999" fits in 64 bits, so with the 32-bit range it is clamped to 2147483647 rather
    // than flagged as overflow.
    return std::clamp(value, minimum, maximum);
}

double DaoUtils::leadingDecimal(const std::string& text) {
    size_t start = skipSpace(text);
    size_t i = start;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // The sign is left out of `number` and applied at the end; there is no exponent form.
    size_t digitsStart = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    }
    std::string number = text.substr(digitsStart, i - digitsStart);
    // "", "-" or "." alone give 0.
    if (number.empty() || number == ".") return 0;
    // ".5" becomes "0.5" before parsing.
    if (number.front() == '.') number.insert(number.begin(), '0');
    double value = 0;
    // A result out of range for from_chars becomes infinity, then takes the text's sign.
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc::result_out_of_range)
        value = std::numeric_limits<double>::infinity();
    // Safe to index: an all-space text returned 0 above, so start lies inside the text.
    return text[start] == '-' ? -value : value;
}

int64_t DaoUtils::intValueFromNumberObj(const std::optional<platform::Value>& obj, int64_t defaultValue) {
    // A value such as 1e12 is clamped to 2147483647.
    return integerOf(obj, defaultValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

float DaoUtils::floatValueFromNumberObj(const std::optional<platform::Value>& obj, float defaultValue) {
    if (!obj) return defaultValue;
    if (isNumber(*obj)) return toFloat(numberAsDouble(*obj));
    if (obj->is_string()) return toFloat(leadingDecimal(obj->get_ref<const std::string&>()));
    return defaultValue;
}

int64_t DaoUtils::longValueFromNumberObj(const std::optional<platform::Value>& obj, int64_t defaultValue) {
    return integerOf(obj, defaultValue, INT64_MIN, INT64_MAX);
}

int64_t DaoUtils::longLongValueFromNumberObj(const std::optional<platform::Value>& obj, int64_t defaultValue) {
    return integerOf(obj, defaultValue, INT64_MIN, INT64_MAX);
}

bool DaoUtils::boolValueFromNumberObj(const std::optional<platform::Value>& obj, bool defaultValue) {
    // Texts are not read: "1" gives the default, unlike the numeric reads.
    if (!obj || !isNumber(*obj)) return defaultValue;
    return numberAsDouble(*obj) != 0;
}

std::string DaoUtils::stringValueFromObj(const std::optional<platform::Value>& obj, const std::string& defaultValue) {
    // Numbers are not turned into text: 5 gives the default.
    if (!obj || !obj->is_string()) return defaultValue;
    return obj->get<std::string>();
}
