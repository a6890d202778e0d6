#pragma once
// The default cryptor: AES-256 (ECB, PKCS#7 padding, no IV) under the SDK's built-in key. The
// arguments are ignored.
#include <optional>
#include <string>

#include "sdk/ChatManager/INBChatCryptor.h"

class NBChatCryptor : public INBChatCryptor {
public:
    // The 32 key bytes.
    static platform::Bytes defaultKey();

    std::optional<platform::Bytes> encryptData(const platform::Bytes& data, const NBChatCryptorArgs& args) override;
    std::optional<platform::Bytes> decryptData(const platform::Bytes& data, const NBChatCryptorArgs& args) override;
    // Block by block, in fixed memory.
    bool decryptFile(const std::string& from, const std::string& to, const NBChatCryptorArgs& args) override;

    // Text forms through the text cipher helpers: the text's UTF-8 bytes enciphered as unwrapped
    // Base64 ("" on failure), and back ("" when the Base64 or the cipher text is broken, none when
    // the result is not UTF-8).
    std::string encryptString(const std::string& text, const NBChatCryptorArgs& args);
    std::optional<std::string> decryptString(const std::string& base64, const NBChatCryptorArgs& args);
};
