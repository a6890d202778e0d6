/*
 * Encrypts and decrypts chat data, files and Base64 text with the AES-256 helpers of NBEncryption.
 * Every method uses the built-in key that defaultKey returns and hands back whatever the helper
 * returns.
 */
#include "sdk/ChatManager/NBChatCryptor.h"

#include "sdk/Utility/catagory/NBBuiltinKey.h"
#include "sdk/Utility/catagory/NBEncryption.h"

platform::Bytes NBChatCryptor::defaultKey() { return nb_builtinKey(); }

std::optional<platform::Bytes> NBChatCryptor::encryptData(const platform::Bytes& data, const NBChatCryptorArgs&) {
    return NBAES256EncryptWithKey(data, defaultKey());
}

std::optional<platform::Bytes> NBChatCryptor::decryptData(const platform::Bytes& data, const NBChatCryptorArgs&) {
    return NBAES256DecryptWithKey(data, defaultKey());
}

// Reads the encrypted file at from and writes the decrypted result to to.
bool NBChatCryptor::decryptFile(const std::string& from, const std::string& to, const NBChatCryptorArgs&) {
    return NBAES256DecryptFileWithKey(from, to, defaultKey());
}

std::string NBChatCryptor::encryptString(const std::string& text, const NBChatCryptorArgs&) {
    return NBAES256Base64EncryptWithKey(text, defaultKey());
}

std::optional<std::string> NBChatCryptor::decryptString(const std::string& base64, const NBChatCryptorArgs&) {
    return NBAES256Base64DecryptWithKey(base64, defaultKey());
}
