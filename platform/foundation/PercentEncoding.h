#pragma once
// Percent-encoding for URLs and form bodies.
#include <string>
#include <string_view>

namespace platform {

// Every byte escaped as %XX (upper-case hex) but ASCII letters, digits and the characters of `kept`.
std::string percentEncoded(std::string_view bytes, std::string_view kept = "-._~");

}  // namespace platform
