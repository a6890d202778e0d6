/*
 * Measures and slices UTF-8 text in UTF-16 code units by walking it one character at a time with
 * ICU's U8_NEXT. forEachChar hands each character's byte range, code point and UTF-16 width to a
 * callback that can stop the walk. Each measuring and slicing function is built on that walk,
 * adding up units until it reaches a target index or range. Ill-formed sequences count as one
 * U+FFFD unit and are written as U+FFFD wherever text is built.
 */
#include "platform/foundation/Utf16.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>

namespace platform {

namespace {

constexpr UChar32 kReplacement = 0xFFFD;

// One character of a UTF-8 text: where it starts and ends, and how many UTF-16 units it takes.
struct Char {
    // The character's byte range [begin, end) within the text.
    size_t begin, end;
    UChar32 codePoint;  // U+FFFD for an ill-formed sequence
    bool wellFormed;
    // UTF-16 width: 1 for a BMP character, 2 for a supplementary one; U+FFFD takes 1.
    size_t units;
};

// Calls visit(Char) for each character until it returns false.
template <typename Visit>
void forEachChar(std::string_view utf8, Visit visit) {
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const size_t length = utf8.size();
    size_t i = 0;
    while (i < length) {
        size_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);  // ill-formed: the maximal subpart is consumed and c < 0
        bool wellFormed = c >= 0;
        if (!wellFormed) c = kReplacement;
        if (!visit(Char{start, i, c, wellFormed, size_t(U16_LENGTH(c))})) return;
    }
}

void appendUtf8(std::string& out, UChar32 c) {
    char buf[U8_MAX_LENGTH];
    int32_t n = 0;
    // Callers pass only non-surrogate code points, which encode in 1 to 4 bytes.
    U8_APPEND_UNSAFE(buf, n, c);
    out.append(buf, size_t(n));
}

// Copies a character: the original bytes of a well-formed one, U+FFFD for an ill-formed one.
void appendChar(std::string& out, std::string_view utf8, const Char& ch) {
    // Copying the original bytes keeps well-formed text byte-for-byte unchanged.
    if (ch.wellFormed)
        out.append(utf8.substr(ch.begin, ch.end - ch.begin));
    else
        appendUtf8(out, kReplacement);
}

}  // namespace

size_t utf16Length(std::string_view utf8) {
    size_t units = 0;
    forEachChar(utf8, [&](const Char& ch) {
        units += ch.units;
        return true;
    });
    return units;
}

// Example with "a😀b" (the emoji is 4 bytes and 2 units): index 0 gives 0, indexes 1 and 2 give 1,
// index 3 gives 5, and index 4 or more passes every character and keeps utf8.size(), which is 6.
size_t utf16IndexToByteOffset(std::string_view utf8, size_t utf16Index) {
    size_t units = 0, offset = utf8.size();
    forEachChar(utf8, [&](const Char& ch) {
        if (units + ch.units > utf16Index) {
            offset = ch.begin;
            return false;
        }
        units += ch.units;
        return true;
    });
    return offset;
}

size_t byteOffsetToUtf16Index(std::string_view utf8, size_t byteOffset) {
    size_t units = 0;
    forEachChar(utf8, [&](const Char& ch) {
        // The walk stops at the first character that ends past the offset, so that character's
        // units are not counted. With "a😀b", offset 3 falls inside the emoji and gives 1.
        if (ch.end > byteOffset) return false;
        units += ch.units;
        return true;
    });
    return units;
}

std::string utf16Substring(std::string_view utf8, size_t location, size_t length) {
    // location + length saturates at SIZE_MAX, so a huge length means up to the end of the text.
    const size_t end =
        length > std::numeric_limits<size_t>::max() - location ? std::numeric_limits<size_t>::max() : location + length;
    std::string out;
    size_t units = 0;
    forEachChar(utf8, [&](const Char& ch) {
        size_t first = units;
        units += ch.units;
        // A character whose last unit lies beyond end stops the walk, so a surrogate pair cut by
        // end is dropped.
        if (units > end) return false;
        // A character that starts before location is skipped, including a pair cut by location:
        // "😀b" with range (1, 2) gives "b".
        if (first >= location) appendChar(out, utf8, ch);
        return true;
    });
    return out;
}

std::string utf16Replaced(std::string_view utf8, size_t location, size_t length, std::string_view replacement) {
    const size_t total = utf16Length(utf8);
    // from and to are clamped to the total, so total - to cannot go below zero.
    const size_t from = std::min(location, total);
    const size_t to = std::min(from + length, total);
    std::string changed = utf16Substring(utf8, 0, from);
    changed.append(replacement).append(utf16Substring(utf8, to, total - to));
    return changed;
}

std::string utf16Truncate(std::string_view utf8, size_t maxUnits) { return utf16Substring(utf8, 0, maxUnits); }

bool isValidUtf8(std::string_view bytes) {
    // ICU takes int32_t lengths, so longer input is answered as invalid and not converted.
    if (bytes.size() > size_t(std::numeric_limits<int32_t>::max())) return false;
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    // Preflight only: reports ill-formed input without converting it.
    u_strFromUTF8(nullptr, 0, &needed, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // With a zero-size buffer, buffer overflow and not-terminated are the expected results when
    // the bytes convert cleanly. Any other error status, such as an invalid character, means
    // ill-formed input.
    return status == U_ZERO_ERROR || status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING;
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    // One unit per byte is an upper bound: no character takes more UTF-16 units than it takes
    // UTF-8 bytes.
    out.reserve(utf8.size());
    forEachChar(utf8, [&](const Char& ch) {
        if (ch.units == 1) {
            out.push_back(char16_t(ch.codePoint));
        } else {
            out.push_back(char16_t(U16_LEAD(ch.codePoint)));
            out.push_back(char16_t(U16_TRAIL(ch.codePoint)));
        }
        return true;
    });
    return out;
}

std::string fromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        UChar32 c = utf16[i];
        // A lead unit followed by a trail unit combines into one supplementary code point, and
        // both units are consumed.
        if (U16_IS_LEAD(c) && i + 1 < utf16.size() && U16_IS_TRAIL(utf16[i + 1])) {
            c = U16_GET_SUPPLEMENTARY(c, utf16[i + 1]);
            ++i;
        } else if (U16_IS_SURROGATE(c)) {
            // A lone lead or trail unit becomes U+FFFD.
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

}  // namespace platform
