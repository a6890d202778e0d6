#pragma once
// The cryptor of chat payloads and attachment files. Every caller passes a list holding the one
// message concerned: the message being sent, the message whose file is deciphered, or for a
// received payload a provisional message carrying sender, receiver and id.
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Value.h"

class NBMessage;

using NBChatCryptorArgs = std::vector<std::shared_ptr<NBMessage>>;

class INBChatCryptor {
public:
    virtual ~INBChatCryptor() = default;
    // None on failure.
    virtual std::optional<platform::Bytes> encryptData(const platform::Bytes& data, const NBChatCryptorArgs& args) = 0;
    virtual std::optional<platform::Bytes> decryptData(const platform::Bytes& data, const NBChatCryptorArgs& args) = 0;
};
