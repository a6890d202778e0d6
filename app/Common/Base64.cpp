#include "app/Common/Base64.h"

#include <openssl/evp.h>

#include <algorithm>

std::string Base64::encode(const platform::Bytes& data) { return encode(data.data(), data.size()); }

std::string Base64::encode(const uint8_t* bytes, size_t length) {
    // The library codes at most an int's worth per call: go in whole three-byte groups. Each call
    // ends its output with a zero byte, which the next call overwrites (or the string's own end).
    constexpr size_t kChunk = 3 * 1024 * 1024;
    std::string text((length + 2) / 3 * 4, '\0');
    size_t out = 0;
    for (size_t offset = 0; offset < length; offset += kChunk) {
        const size_t n = std::min(kChunk, length - offset);
        out += static_cast<size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + out), bytes + offset, static_cast<int>(n)));
    }
    return text;
}
