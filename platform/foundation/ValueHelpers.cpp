/*
 * Parses JSON without exceptions and reads typed members of objects, giving a fallback when the
 * read fails. Each typed reader goes through member, which returns null for a non-object or a
 * missing key, and then checks the member's JSON type before converting it. textBoolValue reads a
 * flag from the first significant character of a text.
 */
#include "platform/foundation/ValueHelpers.h"

#include <fstream>
#include <iterator>

#include "platform/foundation/Date.h"

namespace platform {

std::optional<Value> parseJson(std::string_view text) {
    // With allow_exceptions false, a parse error gives a discarded value instead of throwing.
    Value parsed = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

std::optional<Value> readJsonFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The whole file is read as raw bytes; bad() tells a read error apart from a normal end of
    // file.
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return std::nullopt;
    return parseJson(text);
}

namespace {

const Value* member(const Value& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::string stringOr(const Value& object, std::string_view key, std::string fallback) {
    const Value* v = member(object, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

int64_t int64Or(const Value& object, std::string_view key, int64_t fallback) {
    const Value* v = member(object, key);
    if (!v || !v->is_number()) return fallback;
    if (v->is_number_unsigned()) {
        uint64_t u = v->get<uint64_t>();
        // Unsigned values above INT64_MAX are clamped to it; for example, 2^64-1 gives INT64_MAX.
        return u > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(u);
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    return truncatedInt64(v->get<double>());
}

double doubleOr(const Value& object, std::string_view key, double fallback) {
    const Value* v = member(object, key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

bool boolOr(const Value& object, std::string_view key, bool fallback) {
    const Value* v = member(object, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

bool textBoolValue(std::string_view text) {
    size_t i = text.find_first_not_of(" \t\n\r\f\v");
    if (i == std::string_view::npos) return false;
    // Zeros after the sign are skipped, so "-007" is judged by its 7, and "000" runs out of
    // characters and gives false.
    if (text[i] == '+' || text[i] == '-') ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const char c = text[i];
    // Only this one character is checked: "yes", "Yonder" and "10" are true, while "no" and "0.5"
    // are false.
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace platform
