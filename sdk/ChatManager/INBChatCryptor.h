#pragma once
// The cryptor of chat payloads and attachment files. Every caller passes a list holding the one
// message concerned: the message being sent, the message whose file is deciphered, or for a
// received payload a provisional message carrying sender, receiver and id.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Value.h"

class NBMessage;

using NBChatCryptorArgs = std::vector<std::shared_ptr<NBMessage>>;

class INBChatCryptor {
public:
    virtual ~INBChatCryptor() = default;
    // None on failure.
    virtual std::optional<platform::Bytes> encryptData(const platform::Bytes& data, const NBChatCryptorArgs& args) = 0;
    virtual std::optional<platform::Bytes> decryptData(const platform::Bytes& data, const NBChatCryptorArgs& args) = 0;
    // Deciphers the file at `from` into the file `to`; false on failure. This form reads the file
    // whole through decryptData; a cryptor that can work block by block does so, so that memory
    // does not grow with the file.
    virtual bool decryptFile(const std::string& from, const std::string& to, const NBChatCryptorArgs& args) {
        auto cipher = platform::readFileBytes(from);
        auto plain = cipher ? decryptData(*cipher, args) : std::nullopt;
        return plain && platform::writeFileAtomically(to, *plain);
    }
};
