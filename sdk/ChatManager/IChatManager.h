#pragma once
// The chat manager as the application reaches it through the facade: one interface per service.
// The services without operations here are filled in with their own parts of the SDK.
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
