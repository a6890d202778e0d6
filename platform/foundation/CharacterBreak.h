#pragma once
// Whole user-perceived characters (ICU's character breaks): a flag, a skin-toned or joined emoji,
// a letter with its combining marks are one character each.
#include <string>
#include <string_view>

namespace platform {

// The text without its last whole character; "" stays "".
std::string withoutLastCharacter(std::string_view utf8);

}  // namespace platform
