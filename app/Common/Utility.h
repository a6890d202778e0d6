#pragma once
// The application's stateless helpers (class operations only).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

class Utility {
public:
    Utility() = delete;

    // --- Texts and reply values
    // An argument that may be "any value" takes an optional Value: nullopt is an absent value,
    // a Value null is the null value of a JSON reply; texts and numbers convert implicitly.

    // True for an absent value, the null value and the empty text.
    static bool stringIsNull(const std::optional<platform::Value>& value);
    // "" for an absent or null value; a text unchanged; a number in decimal; a boolean as 1 or 0;
    // a list or dictionary as its JSON text.
    static std::string convertToString(const std::optional<platform::Value>& value);
    // None for an absent or null value, else the value unchanged.
    static std::optional<platform::Value> convertToNumber(const std::optional<platform::Value>& value);
    // Display width: the non-zero bytes of the text's UTF-16 code units (ASCII counts 1, most CJK
    // characters 2).
    static int32_t convertToInt(const std::string& text);
    // Form/query encoding: only ASCII letters, digits, "-", "_" and "~" stay; every other byte of
    // the text in `encoding` (an ICU converter name) becomes "%XX". A text that the encoding cannot
    // represent gives "".
    static std::string URLencode(const std::string& text, std::string_view encoding = "UTF-8");
    // True when the whole text is "1" and ten more decimal digits.
    static bool validateMobile(const std::optional<std::string>& text);

    // --- Digest and cipher

    // 32 upper-case hexadecimal digits of the MD5 of the text (up to its first zero byte); an
    // absent or empty text is returned unchanged.
    static std::optional<std::string> md5(const std::optional<std::string>& text);
    // The profile file's cipher: 3DES (ECB, PKCS#7) under the application's cipher key.
    // Operation 1 deciphers Base64 cipher text: "" when it cannot be deciphered, none when the
    // result is not UTF-8. Any other operation enciphers the text into Base64.
    static constexpr uint32_t kEncrypt = 0;
    static constexpr uint32_t kDecrypt = 1;
    static std::optional<std::string> TripleDES(const std::string& text, uint32_t operation);
};
