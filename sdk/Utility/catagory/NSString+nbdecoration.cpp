/*
 * Text helpers on UTF-8 strings. Trimming either removes a regex match compiled once by ICU, or
 * walks code points inward from both ends. Splitting, searching and percent-decoding work on
 * bytes, while nb_substringFrom counts UTF-16 units through the platform helpers. No helper
 * changes its input, and none keeps state apart from the two compiled patterns.
 */
#include "sdk/Utility/catagory/NSString+nbdecoration.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/foundation/Utf16.h"

namespace {

// A compiled pattern; ICU patterns may be shared between threads.
std::shared_ptr<icu::RegexPattern> compile(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    std::shared_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, status));
    // Null when the pattern fails to compile, and removeFirstMatch then hands the text back
    // unchanged.
    return U_SUCCESS(status) ? compiled : nullptr;
}

// The text with the first match of the pattern removed.
std::string removeFirstMatch(const std::string& text, const std::shared_ptr<icu::RegexPattern>& pattern) {
    if (!pattern) return text;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    // No match, or any ICU failure, returns the original text untouched.
    if (!matcher || U_FAILURE(status) || !matcher->find()) return text;
    int32_t start = matcher->start(status), end = matcher->end(status);
    if (U_FAILURE(status)) return text;
    // start and end are UTF-16 offsets into subject, so the removal is done on the UnicodeString
    // before converting back.
    subject.remove(start, end - start);
    std::string result;
    subject.toUTF8String(result);
    return result;
}

// Blanks and line breaks: tab to carriage return, NEL and the separator categories.
bool isWhitespaceOrNewline(UChar32 c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string nb_trimLeft(const std::string& text) {
    // Compiled once, on first use, and shared by every later call; the match may be empty, which
    // removes nothing.
    static const auto pattern = compile("^\\s*");
    return removeFirstMatch(text, pattern);
}

std::string nb_trimRight(const std::string& text) {
    // The first position where the rest is white space up to the end is where the trailing run
    // starts, so "ab  " loses its last two characters.
    static const auto pattern = compile("\\s*$");
    return removeFirstMatch(text, pattern);
}

std::string nb_trim(const std::string& text) { return nb_trimRight(nb_trimLeft(text)); }

std::string nb_stringByStrippingWhitespace(const std::string& text) {
    // ASCII text: its white space and line breaks are the same few characters.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // Fast path: in ASCII only space and tab to carriage return count as white space.
        auto isSpace = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
        size_t start = 0, end = text.size();
        while (start < end && isSpace(text[start])) ++start;
        while (end > start && isSpace(text[end - 1])) --end;
        return text.substr(start, end - start);
    }
    icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    int32_t start = 0, end = subject.length();
    while (start < end && isWhitespaceOrNewline(subject.char32At(start))) start = subject.moveIndex32(start, 1);
    while (end > start) {
        int32_t previous = subject.moveIndex32(end, -1);
        if (!isWhitespaceOrNewline(subject.char32At(previous))) break;
        end = previous;
    }
    std::string result;
    subject.tempSubStringBetween(start, end).toUTF8String(result);
    return result;
}

bool nb_isBlank(const std::string& text) { return nb_stringByStrippingWhitespace(text).empty(); }

bool nb_contains(const std::string& text, const std::string& other) {
    return !other.empty() && text.find(other) != std::string::npos;
}

std::vector<std::string> nb_splitOnChar(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    // An empty text gives no pieces, whereas nb_splitByDelimeter gives one empty piece.
    if (text.empty()) return pieces;
    // UTF-8 never uses a byte below 128 inside a longer character, so bytes stand for characters.
    bool matches = static_cast<unsigned char>(separator) < 128;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        bool isSeparator = matches && text[i] == separator;
        if (isSeparator) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        } else if (i + 1 == text.size()) {
            pieces.push_back(text.substr(start));
        }
    }
    // The loop never adds a piece after a final separator, so "a,b," becomes "a", "b", "", and ","
    // becomes "" and "".
    if (matches && text.back() == separator) pieces.emplace_back();
    return pieces;
}

std::vector<std::string> nb_splitByDelimeter(const std::string& text, const std::string& delimiter) {
    // "a::b" split on "::" gives "a" and "b"; a text without the delimiter, or an empty text,
    // gives itself as the only piece.
    if (delimiter.empty()) return {text};
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t found; (found = text.find(delimiter, start)) != std::string::npos; start = found + delimiter.size())
        pieces.push_back(text.substr(start, found - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string nb_substringFrom(const std::string& text, int64_t from, int64_t to) {
    // Length and indexes are in UTF-16 units. For "abc", from -2 and to 10 clamp to 0 and 3,
    // giving "abc".
    int64_t length = static_cast<int64_t>(platform::utf16Length(text));
    from = std::clamp<int64_t>(from, 0, length);
    to = std::clamp<int64_t>(to, 0, length);
    if (to <= from) return {};
    return platform::utf16Substring(text, static_cast<size_t>(from), static_cast<size_t>(to - from));
}

std::string nb_percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two hex digits after the '%', so "%41b" gives "Ab" while "%4" and "%zz" stay as
        // they are. Decoded bytes go in raw, so "%C3%A9" yields the two UTF-8 bytes of é.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}
