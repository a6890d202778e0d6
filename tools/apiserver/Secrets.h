#pragma once
// The server's secrets: random keys and codes, password hashes, and comparisons that take the same
// time wherever two secrets differ. All of it from OpenSSL.
#include <cstddef>
#include <string>

namespace apiserver {

// `bytes` random bytes, written in hexadecimal.
std::string randomHex(size_t bytes);
// `count` random decimal digits.
std::string randomDigits(size_t count);
// Whether two secrets are equal, in a time that tells nothing of where they differ (nor of their
// lengths).
bool sameSecret(const std::string& a, const std::string& b);

// A salted slow hash of a password: "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>"
// (PBKDF2-HMAC-SHA256, a random 16-byte salt).
std::string hashPassword(const std::string& password);
bool isPasswordHash(const std::string& stored);
// Whether `password` is the one `hash` was made from; false for anything that is no such hash.
bool passwordMatches(const std::string& hash, const std::string& password);

}  // namespace apiserver
