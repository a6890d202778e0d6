#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

class Base64 {
public:
    Base64() = delete;

    static std::string encode(const platform::Bytes& data);
    static std::string encode(const uint8_t* bytes, size_t length);  // length 0 gives ""
};
