#pragma once
// The chat manager as the application reaches it through the facade: one interface per service.
// The services without operations here are filled in with their own parts of the SDK.
#include <memory>

#include "sdk/ChatManager/IChatManagerBase.h"
#include "sdk/ChatManager/IChatManagerBuddy.h"
#include "sdk/ChatManager/IChatManagerConversation.h"
#include "sdk/ChatManager/IChatManagerLogin.h"
#include "sdk/ChatManager/IChatManagerSettingOptions.h"
#include "sdk/ChatManager/NBChatManager+Media.h"
#include "sdk/ChatManager/INBChatCryptor.h"

class IChatManagerEncryption : public virtual IChatManagerBase {
public:
    virtual std::shared_ptr<INBChatCryptor> chatCryptor() const = 0;
    virtual void setChatCryptor(std::shared_ptr<INBChatCryptor> cryptor) = 0;
};

class IChatManagerChat : public virtual IChatManagerBase {};
class IChatManagerUtil : public virtual IChatManagerBase {};
class IChatManagerPushNotification : public virtual IChatManagerBase {};
class IChatManagerGroup : public virtual IChatManagerBase {};

class IChatManager : public IChatManagerLogin,
                     public IChatManagerSettingOptions,
                     public IChatManagerEncryption,
                     public IChatManagerConversation,
                     public IChatManagerChat,
                     public IChatManagerMedia,
                     public IChatManagerUtil,
                     public IChatManagerBuddy,
                     public IChatManagerPushNotification,
                     public IChatManagerGroup {};
