#pragma once
// Finds the web links of a text: "http://" and "https://" addresses and addresses that begin with
// "www.", each with its range in UTF-16 code units. No other scheme is recognised.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct LinkMatch {
    size_t location = 0, length = 0;  // UTF-16 code units of the text
    std::string url;                  // a "www." link gets "http://" in front
    bool operator==(const LinkMatch&) const = default;
};

// The links in text order. A link starts at the text's start or after a character that cannot
// belong to an address, runs over the characters an address may hold, and leaves out trailing
// punctuation (".", ",", ")", …) that ends the sentence rather than the address.
std::vector<LinkMatch> detectLinks(std::string_view utf8);

}  // namespace platform
