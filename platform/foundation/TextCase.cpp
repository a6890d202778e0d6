/*
 * Case-maps UTF-8 text by converting it to an ICU UnicodeString, applying the root-locale lower or
 * upper mapping, and converting back to UTF-8. Lower-casing takes a byte-by-byte shortcut when
 * every byte is ASCII.
 */
#include "platform/foundation/TextCase.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace platform {

namespace {

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString fromUtf8(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
}

}  // namespace

std::string lowercaseString(std::string_view utf8) {
    // ASCII text (ids, user names) lower-cases letter by letter exactly as the full mapping does.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lower(utf8);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return lower;
    }
    return toUtf8(fromUtf8(utf8).toLower(icu::Locale::getRoot()));
}

// Upper-casing has no ASCII shortcut, so every text goes through ICU.
std::string uppercaseString(std::string_view utf8) { return toUtf8(fromUtf8(utf8).toUpper(icu::Locale::getRoot())); }

}  // namespace platform
