/*
 * Provides Utility's text, reply-value, digest and cipher helpers, on ICU and OpenSSL. Reply
 * values are tested and converted as JSON values, and URLencode transcodes with encodeText before
 * percent-encoding. md5 gives uppercase hex. TripleDES ciphers with the fixed application key
 * kAppCipherKey and carries the cipher text as Base64: encrypt goes text bytes → tripleDES →
 * Base64, and decrypt goes decodeBase64 → tripleDES → UTF-8 check.
 */
#include "app/Common/Utility.h"

#include <openssl/evp.h>
#include <unicode/regex.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <charconv>
#include <climits>
#include <memory>

#include "app/Common/Base64.h"
#include "app/Common/CipherKey.h"
#include "platform/foundation/PercentEncoding.h"
#include "platform/foundation/Utf16.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kTripleDESKeyLength = 24;

// The text's bytes in `encoding`; none when a character cannot be represented.
std::optional<std::string> encodeText(const std::string& text, std::string_view encoding) {
    // Text is already UTF-8, so these spellings skip the converter.
    if (encoding == "UTF-8" || encoding == "utf-8" || encoding == "utf8") return text;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(std::string(encoding).c_str(), &status),
                                                                 ucnv_close);
    if (U_FAILURE(status)) return std::nullopt;
    // The STOP callback makes any unmappable character a failure, which returns none below,
    // instead of substituting it.
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // Sized for the worst case of the target encoding, then trimmed to the written length.
    std::string out(
        static_cast<size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(unicode.length(), ucnv_getMaxCharSize(converter.get()))),
        '\0');
    int32_t length = ucnv_fromUChars(converter.get(), out.data(), static_cast<int32_t>(out.size()), unicode.getBuffer(),
                                     unicode.length(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
}

// Strict standard Base64; none when the text is not Base64.
std::optional<platform::Bytes> decodeBase64(const std::string& text) {
    // Keeps the size within int for the OpenSSL calls and the buffer arithmetic.
    if (text.size() > INT_MAX / 2) return std::nullopt;
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(), EVP_ENCODE_CTX_free);
    if (!ctx) return std::nullopt;
    EVP_DecodeInit(ctx.get());
    // The slack covers OpenSSL's block-wise output; for example, 8 characters get room for 6 + 64
    // bytes.
    platform::Bytes out(text.size() / 4 * 3 + 64);
    int written = 0;
    int finalWritten = 0;
    if (EVP_DecodeUpdate(ctx.get(), out.data(), &written, reinterpret_cast<const unsigned char*>(text.data()),
                         static_cast<int>(text.size())) < 0 ||
        EVP_DecodeFinal(ctx.get(), out.data() + written, &finalWritten) < 0)
        return std::nullopt;
    out.resize(static_cast<size_t>(written + finalWritten));
    return out;
}

// 3DES-EDE3 in ECB mode with PKCS#7 padding; no bytes when the cipher fails.
platform::Bytes tripleDES(const platform::Bytes& input, bool encrypt) {
    // Ensures that input.size() + 8 still fits in an int.
    if (input.size() > INT_MAX - 8) return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const auto* key = reinterpret_cast<const unsigned char*>(kAppCipherKey.data());
    static_assert(kAppCipherKey.size() >= kTripleDESKeyLength);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1)
        return {};
    // PKCS#7 always adds 1 to 8 bytes: 5 input bytes need 8, and 8 input bytes need 16.
    platform::Bytes out((input.size() + 8) / 8 * 8);
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(), static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &finalWritten) != 1)
        return {};
    out.resize(static_cast<size_t>(written + finalWritten));
    return out;
}

}  // namespace

// --- Texts and reply values

bool Utility::stringIsNull(const std::optional<platform::Value>& value) {
    if (!value || value->is_null()) return true;
    // Absent, null and "" count as null; 0 or " " do not.
    return value->is_string() && value->get_ref<const std::string&>().empty();
}

std::string Utility::convertToString(const std::optional<platform::Value>& value) {
    if (!value || value->is_null()) return "";
    if (value->is_string()) return value->get<std::string>();
    if (value->is_boolean()) return value->get<bool>() ? "1" : "0";
    if (value->is_number_float()) {
        char buffer[64];
        // to_chars gives the shortest text that round-trips: 2.5 gives "2.5", and 1.0 gives "1".
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value->get<double>());
        return std::string(buffer, result.ptr);
    }
    // Integers print in decimal; lists and dictionaries as their JSON text.
    return value->dump(-1, ' ', false, platform::Value::error_handler_t::replace);
}

std::optional<platform::Value> Utility::convertToNumber(const std::optional<platform::Value>& value) {
    if (!value || value->is_null()) return std::nullopt;
    // Any non-null value is returned unchanged, whatever its type.
    return value;
}

int32_t Utility::convertToInt(const std::string& text) {
    int32_t width = 0;
    // Counts the non-zero bytes of each UTF-16 unit: "a" (0x0061) counts 1, and U+4E2D counts 2.
    for (char16_t unit : platform::toUtf16(text)) width += ((unit >> 8) != 0) + ((unit & 0xFF) != 0);
    return width;
}

std::string Utility::URLencode(const std::string& text, std::string_view encoding) {
    auto bytes = encodeText(text, encoding);
    // A character the encoding cannot hold makes the whole result "".
    if (!bytes) return "";
    return platform::percentEncoded(*bytes, "-_~");  // '.' escaped too
}

bool Utility::validateMobile(const std::optional<std::string>& text) {
    if (!text) return false;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    // The pattern must match the whole text, as the platform's regular expressions do.
    const bool matched = icu::RegexPattern::matches(UNICODE_STRING_SIMPLE("^1\\d{10}$"),
                                                    icu::UnicodeString::fromUTF8(*text), parseError, status);
    // Exactly 11 digits starting with 1: "13800000000" passes, while "+8613800000000" or a failed
    // match gives false.
    return U_SUCCESS(status) && matched;
}

// --- Digest and cipher

std::optional<std::string> Utility::md5(const std::optional<std::string>& text) {
    // Absent and empty texts come back unchanged.
    if (!text || text->empty()) return text;
    // The digest covers the text as a C string, up to its first zero byte.
    const size_t length = text->find('\0') == std::string::npos ? text->size() : text->find('\0');
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(text->data(), length, digest, &digestLength, EVP_md5(), nullptr) != 1) return std::nullopt;
    std::string hex;
    for (unsigned int i = 0; i < digestLength; ++i) {
        // Two uppercase hex digits per byte, so MD5's 16 bytes give 32 characters.
        hex += kHexDigits[digest[i] >> 4];
        hex += kHexDigits[digest[i] & 0x0F];
    }
    return hex;
}

std::optional<std::string> Utility::TripleDES(const std::string& text, uint32_t operation) {
    if (operation == kDecrypt) {
        // A text that is not Base64 is deciphered as no bytes, and a failed decipher also yields
        // no bytes, giving "".
        platform::Bytes plain = tripleDES(decodeBase64(text).value_or(platform::Bytes()), false);
        std::string plainText(plain.begin(), plain.end());
        // Deciphered bytes that are not valid UTF-8 give none.
        if (!platform::isValidUtf8(plainText)) return std::nullopt;
        return plainText;
    }
    // The text's UTF-8 bytes are ciphered; a cipher failure encodes no bytes.
    return Base64::encode(tripleDES(platform::Bytes(text.begin(), text.end()), true));
}
