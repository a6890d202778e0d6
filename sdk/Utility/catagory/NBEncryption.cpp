/*
 * Provides Base64 coding, AES-256 in ECB mode through OpenSSL's EVP interface, and MD5, each for
 * byte and text receivers. Text forms turn a string into its raw bytes with bytesOf and check
 * results back into UTF-8 with utf8Text, then call the byte forms. The shared aes256 helper serves
 * both the keyed functions and the built-in-key functions. File deciphering builds its own cipher
 * context, so it can stream fixed chunks instead of holding the whole file in memory.
 */
#include "sdk/Utility/catagory/NBEncryption.h"

#include <openssl/evp.h>

#include <climits>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Utf16.h"
#include "sdk/Utility/catagory/NBBuiltinKey.h"

namespace {

constexpr size_t kAESKeyLength = 32;
constexpr size_t kAESBlockLength = 16;
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

platform::Bytes bytesOf(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

// Copies the bytes into a string before checking them, so a length that stops short of the buffer,
// as the trimmed plaintext does, is honoured.
std::optional<std::string> utf8Text(const uint8_t* bytes, size_t length) {
    std::string text(reinterpret_cast<const char*>(bytes), length);
    if (!platform::isValidUtf8(text)) return std::nullopt;
    return text;
}

// Value of a Base64 alphabet character, -1 for anything else (non-ASCII bytes included).
int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// AES-256 reads exactly 32 bytes from key.data(), so longer keys are cut to their first 32 bytes.
// The size limit keeps data.size() + 16 within int, the length type EVP uses.
std::optional<platform::Bytes> aes256(const platform::Bytes& data, const platform::Bytes& key, bool encrypt) {
    if (key.size() < kAESKeyLength || data.size() > static_cast<size_t>(INT_MAX) - kAESBlockLength) return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding is PKCS#7, OpenSSL's default.
    platform::Bytes out(data.size() + kAESBlockLength);
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + written, &finalWritten) != 1)
        return std::nullopt;
    // Cuts the buffer to the bytes actually produced. After deciphering, this is shorter than the
    // input by the padding length.
    out.resize(static_cast<size_t>(written) + static_cast<size_t>(finalWritten));
    return out;
}

}  // namespace

// --- Byte receiver

std::optional<platform::Bytes> nb_dataWithBase64EncodedString(const std::string& base64) {
    platform::Bytes out;
    // Every 4 alphabet characters give 3 bytes; the extra 3 leave room for a last short group.
    out.reserve(base64.size() / 4 * 3 + 3);
    uint32_t group = 0;
    int count = 0;
    for (unsigned char c : base64) {
        int value = base64Value(c);
        if (value < 0) continue;
        // Each character adds 6 bits. After 4 characters, group holds 24 bits, which are split
        // into 3 bytes, high byte first.
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++count == 4) {
            out.push_back(static_cast<uint8_t>(group >> 16));
            out.push_back(static_cast<uint8_t>(group >> 8));
            out.push_back(static_cast<uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    // A last group of two characters holds one byte, of three characters two; one alone holds none.
    if (count == 2) {
        out.push_back(static_cast<uint8_t>(group >> 4));
    } else if (count == 3) {
        // Three characters hold 18 bits, 16 of data followed by 2 filler bits. Shifting by 10
        // gives the first byte and shifting by 2 gives the second. With two characters, 12 bits
        // hold 8 data bits, so a shift by 4 gives the one byte.
        out.push_back(static_cast<uint8_t>(group >> 10));
        out.push_back(static_cast<uint8_t>(group >> 2));
    }
    // An input with no alphabet characters, an empty one included, gives none rather than empty
    // bytes.
    if (out.empty()) return std::nullopt;
    return out;
}

std::string nb_base64EncodedStringWithWrapWidth(const platform::Bytes& data, unsigned wrapWidth) {
    // For example, a width of 10 becomes 8, and any width under 4 becomes 0, which means no
    // wrapping.
    const size_t width = wrapWidth / 4 * 4;
    std::string out;
    size_t full = data.size() / 3 * 3;
    // This count of line breaks only sizes the reservation; the loop below decides where the
    // breaks go.
    size_t lines = width ? data.size() / 3 * 4 / width : 0;
    out.reserve((data.size() + 2) / 3 * 4 + lines * 2);
    for (size_t i = 0; i < full; i += 3) {
        uint32_t group = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        out += kBase64Alphabet[group >> 18];
        out += kBase64Alphabet[(group >> 12) & 0x3F];
        out += kBase64Alphabet[(group >> 6) & 0x3F];
        out += kBase64Alphabet[group & 0x3F];
        // Counting the line breaks already written, a line is full when length + 2 is a multiple
        // of width + 2.
        if (width && (out.size() + 2) % (width + 2) == 0) out += "\r\n";
    }
    // One leftover byte encodes to 2 characters plus "==", two leftover bytes to 3 characters plus
    // "=". Missing low bits are taken as zero.
    size_t left = data.size() - full;
    if (left) {
        uint32_t group = uint32_t(data[full]) << 16 | (left == 2 ? uint32_t(data[full + 1]) << 8 : 0);
        out += kBase64Alphabet[group >> 18];
        out += kBase64Alphabet[(group >> 12) & 0x3F];
        out += left == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::string nb_base64EncodedString(const platform::Bytes& data) { return nb_base64EncodedStringWithWrapWidth(data, 0); }

std::optional<platform::Bytes> NBAES256EncryptWithKey(const platform::Bytes& data, const platform::Bytes& key) {
    return aes256(data, key, true);
}

std::optional<platform::Bytes> NBAES256DecryptWithKey(const platform::Bytes& data, const platform::Bytes& key) {
    return aes256(data, key, false);
}

bool NBAES256DecryptFileWithKey(const std::string& sourcePath, const std::string& targetPath,
                                const platform::Bytes& key) {
    constexpr size_t kChunk = 64 * 1024;
    if (key.size() < kAESKeyLength) return false;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, 0) != 1) return false;
    std::ifstream in(sourcePath, std::ios::binary);
    std::unique_ptr<std::FILE, decltype(&std::fclose)> out(platform::openPrivateFile(targetPath, "wb"), std::fclose);
    if (!in || !out) return false;
    // In one update call EVP can give out up to one block more than it reads, so the output buffer
    // is a chunk plus 16.
    std::vector<unsigned char> input(kChunk), output(kChunk + kAESBlockLength);
    int written = 0;
    auto put = [&] { return std::fwrite(output.data(), 1, size_t(written), out.get()) == size_t(written); };
    for (;;) {
        in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()));
        // gcount is what the last read delivered, below the chunk size at the end of the file. A 0
        // ends the loop.
        const auto read = static_cast<int>(in.gcount());
        if (read == 0) break;
        if (EVP_CipherUpdate(ctx.get(), output.data(), &written, input.data(), read) != 1 || !put()) return false;
    }
    // bad() separates a read error from the normal end of file. The final call checks the padding
    // of the last block and writes the remaining plaintext.
    if (in.bad() || EVP_CipherFinal_ex(ctx.get(), output.data(), &written) != 1 || !put()) return false;
    // Closing through release reports a failed flush as false. On any earlier return, the
    // unique_ptr closes the partly written target, which stays on disk.
    return std::fclose(out.release()) == 0;
}

std::optional<platform::Bytes> NBAES256Encrypt(const platform::Bytes& data) {
    return aes256(data, nb_builtinKey(), true);
}

std::optional<platform::Bytes> NBAES256Decrypt(const platform::Bytes& data) {
    return aes256(data, nb_builtinKey(), false);
}

platform::Bytes NBMD5Digest(const platform::Bytes& data) {
    platform::Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // If digesting fails, the length is reset to 0 and the result is empty bytes; otherwise MD5
    // gives 16 bytes.
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr) != 1) length = 0;
    digest.resize(length);
    return digest;
}

std::string NBMD5HexDigest(const platform::Bytes& data) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    // Two hexadecimal digits per byte, high nibble first. An empty digest gives "".
    for (uint8_t byte : NBMD5Digest(data)) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

// --- Text receiver

std::optional<std::string> nb_stringWithBase64EncodedString(const std::string& base64) {
    auto bytes = nb_dataWithBase64EncodedString(base64);
    if (!bytes) return std::nullopt;
    return utf8Text(bytes->data(), bytes->size());
}

std::string nb_base64EncodedStringWithWrapWidth(const std::string& text, unsigned wrapWidth) {
    return nb_base64EncodedStringWithWrapWidth(bytesOf(text), wrapWidth);
}

std::string nb_base64EncodedString(const std::string& text) {
    return nb_base64EncodedStringWithWrapWidth(bytesOf(text), 0);
}

std::optional<std::string> nb_base64DecodedString(const std::string& base64) {
    return nb_stringWithBase64EncodedString(base64);
}

std::optional<platform::Bytes> nb_base64DecodedData(const std::string& base64) {
    return nb_dataWithBase64EncodedString(base64);
}

std::string NBAES256Base64EncryptWithKey(const std::string& text, const platform::Bytes& key) {
    // A failed encryption, such as one with a short key, is returned as "" rather than as none.
    auto cipher = aes256(bytesOf(text), key, true);
    return cipher ? nb_base64EncodedString(*cipher) : std::string();
}

std::optional<std::string> NBAES256Base64DecryptWithKey(const std::string& base64, const platform::Bytes& key) {
    auto cipher = nb_dataWithBase64EncodedString(base64);
    if (!cipher) return std::string();
    auto plain = aes256(*cipher, key, false);
    if (!plain) return std::string();
    // Trailing zero bytes are never part of the text.
    size_t length = plain->size();
    while (length > 0 && (*plain)[length - 1] == 0) --length;
    return utf8Text(plain->data(), length);
}

std::string NBAES256Base64Encrypt(const std::string& text) {
    return NBAES256Base64EncryptWithKey(text, nb_builtinKey());
}

std::optional<std::string> NBAES256Base64Decrypt(const std::string& base64) {
    return NBAES256Base64DecryptWithKey(base64, nb_builtinKey());
}

// Digests the decoded bytes, not the text itself, unlike the byte overload.
std::string NBMD5HexDigest(const std::string& base64) {
    return NBMD5HexDigest(nb_dataWithBase64EncodedString(base64).value_or(platform::Bytes()));
}
