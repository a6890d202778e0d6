#pragma once
// Base64 (RFC 4648), AES-256 (ECB, PKCS#7 padding, no IV) and MD5 on texts and bytes.
//
// Each operation exists for a text receiver (UTF-8 `std::string`) and, where it makes sense, for a
// byte receiver (`platform::Bytes`); the overload is chosen by the receiver. Mind that the text
// form of NBMD5HexDigest takes Base64 text and digests the bytes it decodes to, while the byte
// form digests the bytes themselves.
//
// Keys: only the first 32 bytes are used; a key shorter than 32 bytes is refused (the operation
// fails as it would for a wrong key).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// --- Text receiver

// The text whose UTF-8 bytes `base64` decodes to; none when it decodes to no bytes or to bytes
// that are not UTF-8.
std::optional<std::string> nb_stringWithBase64EncodedString(const std::string& base64);
// Base64 of the text's UTF-8 bytes, wrapped like the byte form.
std::string nb_base64EncodedStringWithWrapWidth(const std::string& text, unsigned wrapWidth);
std::string nb_base64EncodedString(const std::string& text);
std::optional<std::string> nb_base64DecodedString(const std::string& base64);
std::optional<platform::Bytes> nb_base64DecodedData(const std::string& base64);

// UTF-8 bytes enciphered with `key`, as unwrapped Base64; "" when enciphering fails.
std::string NBAES256Base64EncryptWithKey(const std::string& text, const platform::Bytes& key);
// Base64-decoded, deciphered with `key`, trailing zero bytes removed, read as UTF-8. "" when the
// Base64 decodes to nothing or deciphering fails; none when the bytes are not UTF-8.
std::optional<std::string> NBAES256Base64DecryptWithKey(const std::string& base64, const platform::Bytes& key);
std::string NBAES256Base64Encrypt(const std::string& text);  // with the built-in key
std::optional<std::string> NBAES256Base64Decrypt(const std::string& base64);

// MD5 text (32 upper-case hexadecimal digits) of the bytes that `base64` decodes to (of no bytes
// when it decodes to nothing).
std::string NBMD5HexDigest(const std::string& base64);

// --- Byte receiver

// Decoding skips every character outside the Base64 alphabet ("=", blanks, line breaks, any
// non-ASCII character); none when no byte results.
std::optional<platform::Bytes> nb_dataWithBase64EncodedString(const std::string& base64);
// The width is rounded down to a multiple of 4 (0: one line); every full line ends with "\r\n".
std::string nb_base64EncodedStringWithWrapWidth(const platform::Bytes& data, unsigned wrapWidth);
std::string nb_base64EncodedString(const platform::Bytes& data);

// None on failure (short key; for deciphering also a wrong key, broken padding, a length that is
// not a multiple of 16).
std::optional<platform::Bytes> NBAES256EncryptWithKey(const platform::Bytes& data, const platform::Bytes& key);
std::optional<platform::Bytes> NBAES256DecryptWithKey(const platform::Bytes& data, const platform::Bytes& key);
// Deciphers the file at `sourcePath` into the file at `targetPath` (made or emptied) block by
// block, so that memory does not grow with the file; false on the failures above or of a file.
bool NBAES256DecryptFileWithKey(const std::string& sourcePath, const std::string& targetPath,
                                const platform::Bytes& key);
std::optional<platform::Bytes> NBAES256Encrypt(const platform::Bytes& data);  // with the built-in key
std::optional<platform::Bytes> NBAES256Decrypt(const platform::Bytes& data);

platform::Bytes NBMD5Digest(const platform::Bytes& data);  // the 16 digest bytes
std::string NBMD5HexDigest(const platform::Bytes& data);   // 32 upper-case hexadecimal digits
