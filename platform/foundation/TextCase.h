#pragma once
// Unicode case mapping with the locale-independent (root) rules, full mappings included
// ("ß" upper-cases to "SS"). Ill-formed UTF-8 comes back with U+FFFD in its place.
#include <string>
#include <string_view>

namespace platform {

std::string lowercaseString(std::string_view utf8);
std::string uppercaseString(std::string_view utf8);

}  // namespace platform
