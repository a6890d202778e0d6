#include "platform/foundation/LinkDetector.h"

#include <cctype>
#include <cstring>

#include "platform/foundation/Utf16.h"

namespace platform {

namespace {

bool startsWithNoCase(std::string_view text, size_t at, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() - at < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
    return true;
}

// Printable ASCII that an address may hold; anything else (spaces, CJK, quotes, angle brackets)
// ends it.
bool addressCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && !std::strchr("<>\"`{}|\\^", c);
}

// A link may not begin inside a word, an address or an e-mail address.
bool mayStartAfter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return !(std::isalnum(u) || std::strchr("@./-_:", c));
}

bool trailingPunctuation(char c) { return std::strchr(".,;:!?'\")]", c) != nullptr; }

// Length of the scheme or prefix that starts a link at `at`; 0 when none does.
size_t linkStart(std::string_view text, size_t at) {
    if (at > 0 && !mayStartAfter(text[at - 1])) return 0;
    for (const char* prefix : {"https://", "http://", "www."})
        if (startsWithNoCase(text, at, prefix)) return std::strlen(prefix);
    return 0;
}

}  // namespace

std::vector<LinkMatch> detectLinks(std::string_view text) {
    std::vector<LinkMatch> links;
    size_t at = 0;
    while (at < text.size()) {
        const size_t prefix = linkStart(text, at);
        if (prefix == 0) {
            ++at;
            continue;
        }
        size_t end = at + prefix;
        while (end < text.size() && addressCharacter(text[end])) ++end;
        while (end > at + prefix && trailingPunctuation(text[end - 1])) --end;
        // The address needs a host after its prefix: one letter or digit at least.
        bool hasHost = false;
        for (size_t i = at + prefix; i < end && !hasHost; ++i)
            hasHost = std::isalnum(static_cast<unsigned char>(text[i]));
        if (!hasHost) {
            at += prefix;
            continue;
        }
        std::string url(text.substr(at, end - at));
        if (prefix == 4) url = "http://" + url;  // "www."
        const size_t location = byteOffsetToUtf16Index(text, at);
        links.push_back({location, byteOffsetToUtf16Index(text, end) - location, std::move(url)});
        at = end;
    }
    return links;
}

}  // namespace platform
