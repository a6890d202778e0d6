#pragma once
// The chat manager as the application reaches it through the facade: one interface per service.
// The services without operations here are filled in with their own parts of the SDK. The
// interfaces are virtual bases, so that the chat manager's services (NBChatService) can each
// implement their own and the chat manager, which derives from them all, needs no forwarding.
#include <memory>

#include "sdk/ChatManager/IChatManagerBase.h"
#include "sdk/ChatManager/IChatManagerBuddy.h"
#include "sdk/ChatManager/IChatManagerChat.h"
#include "sdk/ChatManager/IChatManagerConversation.h"
#include "sdk/ChatManager/IChatManagerEncryption.h"
#include "sdk/ChatManager/IChatManagerGroup.h"
#include "sdk/ChatManager/IChatManagerLogin.h"
#include "sdk/ChatManager/IChatManagerPushNotification.h"
#include "sdk/ChatManager/IChatManagerSettingOptions.h"
#include "sdk/ChatManager/IChatManagerUtil.h"
#include "sdk/ChatManager/NBChatManager+Media.h"

class IChatManager : public virtual IChatManagerLogin,
                     public virtual IChatManagerSettingOptions,
                     public virtual IChatManagerEncryption,
                     public virtual IChatManagerConversation,
                     public virtual IChatManagerChat,
                     public virtual IChatManagerMedia,
                     public virtual IChatManagerUtil,
                     public virtual IChatManagerBuddy,
                     public virtual IChatManagerPushNotification,
                     public virtual IChatManagerGroup {};
