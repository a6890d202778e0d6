/*
 * Percent-encodes a byte string, keeping ASCII letters, digits and the kept characters as they
 * are.
 */
#include "platform/foundation/PercentEncoding.h"

namespace platform {

std::string percentEncoded(std::string_view bytes, std::string_view kept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // Non-ASCII bytes are escaped even when kept contains them: UTF-8 é, bytes C3 A9, gives
        // %C3%A9.
        if (alphanumeric || (c < 0x80 && kept.find(char(c)) != std::string_view::npos)) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace platform
