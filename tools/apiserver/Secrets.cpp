/*
 * Makes the server's secrets with OpenSSL: random bytes come from RAND_bytes and are written as
 * hex or turned into decimal digits. A password is hashed with PBKDF2-HMAC-SHA256 under a fresh
 * salt into "scheme$iterations$salt$key". parse splits that text back, so passwordMatches can
 * derive the key again with the stored salt and count and compare it through sameSecret.
 */
#include "tools/apiserver/Secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace apiserver {

namespace {

constexpr const char* kHashScheme = "pbkdf2-sha256";
// About a tenth of a second on this project's machines: slow for a guesser, quick for a login.
constexpr unsigned kIterations = 210000;
// 16 salt bytes become 32 hex characters; 32 key bytes become the 64 that parse demands.
constexpr size_t kSaltBytes = 16, kKeyBytes = 32;

// Two lowercase digits per byte, high half first: 0xA7 gives "a7".
std::string hex(const unsigned char* bytes, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::vector<unsigned char> randomBytes(size_t count) {
    std::vector<unsigned char> bytes(count);
    // Anything but 1 from RAND_bytes throws, so no caller gets bytes that were not filled.
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) throw std::runtime_error("no random bytes");
    return bytes;
}

// The salt is used as its hexadecimal text, as it is stored.
std::string derivedKey(const std::string& password, const std::string& salt, unsigned iterations) {
    unsigned char key[kKeyBytes];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), sizeof key, key) != 1)
        throw std::runtime_error("cannot hash a password");
    return hex(key, sizeof key);
}

struct ParsedHash {
    unsigned iterations = 0;
    std::string salt, key;
};

std::optional<ParsedHash> parse(const std::string& stored) {
    const std::string prefix = std::string(kHashScheme) + "$";
    if (stored.rfind(prefix, 0) != 0) return std::nullopt;
    const size_t saltAt = stored.find('$', prefix.size());
    // Without a salt separator keyAt stays npos, so the one check below refuses both cases.
    const size_t keyAt = saltAt == std::string::npos ? saltAt : stored.find('$', saltAt + 1);
    if (keyAt == std::string::npos) return std::nullopt;
    ParsedHash parsed;
    const std::string count = stored.substr(prefix.size(), saltAt - prefix.size());
    // At most 8 digits, so stoul's result (at most 99999999) fits in unsigned; signs and spaces
    // are refused.
    if (count.empty() || count.size() > 8 || count.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    parsed.iterations = static_cast<unsigned>(std::stoul(count));
    parsed.salt = stored.substr(saltAt + 1, keyAt - saltAt - 1);
    parsed.key = stored.substr(keyAt + 1);
    // Only the key's length is checked; a key that is not hex can never equal derived hex.
    if (parsed.iterations == 0 || parsed.salt.empty() || parsed.key.size() != 2 * kKeyBytes) return std::nullopt;
    return parsed;
}

}  // namespace

std::string randomHex(size_t bytes) {
    auto random = randomBytes(bytes);
    return hex(random.data(), random.size());
}

std::string randomDigits(size_t count) {
    std::string digits;
    // Bytes from 250 up are dropped, so one round may fall short and another is drawn.
    while (digits.size() < count) {
        // 250 = 25 * 10: values from 250 up would make the low digits likelier.
        for (unsigned char b : randomBytes(count))
            if (b < 250 && digits.size() < count) digits += static_cast<char>('0' + b % 10);
    }
    return digits;
}

bool sameSecret(const std::string& a, const std::string& b) {
    unsigned char digestA[EVP_MAX_MD_SIZE], digestB[EVP_MAX_MD_SIZE];
    unsigned lengthA = 0, lengthB = 0;
    // Both sides are hashed first, so CRYPTO_memcmp always compares equal-length digests whatever
    // the inputs' lengths.
    EVP_Digest(a.data(), a.size(), digestA, &lengthA, EVP_sha256(), nullptr);
    EVP_Digest(b.data(), b.size(), digestB, &lengthB, EVP_sha256(), nullptr);
    return lengthA == lengthB && CRYPTO_memcmp(digestA, digestB, lengthA) == 0;
}

std::string hashPassword(const std::string& password) {
    auto saltBytes = randomBytes(kSaltBytes);
    // The hex text of the salt is both what is stored and what is fed to PBKDF2.
    const std::string salt = hex(saltBytes.data(), saltBytes.size());
    return std::string(kHashScheme) + "$" + std::to_string(kIterations) + "$" + salt + "$" +
           derivedKey(password, salt, kIterations);
}

bool isPasswordHash(const std::string& stored) { return parse(stored).has_value(); }

bool passwordMatches(const std::string& hash, const std::string& password) {
    auto parsed = parse(hash);
    // The stored iteration count is used, so a hash made with another count still verifies.
    return parsed && sameSecret(derivedKey(password, parsed->salt, parsed->iterations), parsed->key);
}

}  // namespace apiserver
