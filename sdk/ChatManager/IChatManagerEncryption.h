#pragma once
// The cryptor of chat payloads and attachment files: the default one, or one the application sets.
#include <memory>

#include "sdk/ChatManager/IChatManagerBase.h"
#include "sdk/ChatManager/INBChatCryptor.h"

class IChatManagerEncryption : public virtual IChatManagerBase {
public:
    virtual std::shared_ptr<INBChatCryptor> chatCryptor() const = 0;
    // Every later payload and file operation uses the new cryptor.
    virtual void setChatCryptor(std::shared_ptr<INBChatCryptor> cryptor) = 0;
};
