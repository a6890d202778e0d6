#pragma once
// The application's chat-manager delegate. Every event is optional: a delegate overrides what it
// wants. Events arrive asynchronously on the queue the delegate registered with (the main queue
// when it gave none); the chat manager never waits for them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Value.h"
#include "sdk/ChatManager/NBChatManagerChatDelegate.h"
#include "sdk/ChatManager/NBChatManagerDelegateBase.h"
#include "sdk/ChatManager/NBChatManagerGroupDelegate.h"
#include "sdk/ChatManager/NBChatManagerUtilDelegate.h"
#include "sdk/Core/NBError.h"

class NBBuddy;
class NBChatVoice;
class NBConversation;
class NBMessage;
class NBPushNotificationOptions;

// Login information: a copy of the configuration's login dictionary ("username", "password",
// "token", "jid", "resource", "LastLoginTime"), none after a failure.
class NBChatManagerLoginDelegate : public virtual NBChatManagerDelegateBase {
public:
    // At launch, before an automatic login: the stored login information and the error of opening
    // the account's store; or none and 1025 when no user name or password is stored.
    virtual void willAutoLoginWithInfo(const std::optional<platform::Value>& /*info*/,
                                       const std::optional<NBError>& /*error*/) {}
    virtual void didAutoLoginWithInfo(const std::optional<platform::Value>& /*info*/,
                                      const std::optional<NBError>& /*error*/) {}
    virtual void didLoginWithInfo(const std::optional<platform::Value>& /*info*/,
                                  const std::optional<NBError>& /*error*/) {}
    virtual void didLogoffWithError(const std::optional<NBError>& /*error*/) {}
    // The account logged in elsewhere with the same resource; this session has ended.
    virtual void didLoginFromOtherDevice() {}
    // The account was removed on the server.
    virtual void didRemovedFromServer() {}
    // Declared for the application; never sent.
    virtual void didReconnect() {}
    // The name and password as they were passed in.
    virtual void didRegisterNewAccount(const std::string& /*username*/, const std::string& /*password*/,
                                       const std::optional<NBError>& /*error*/) {}
    virtual void willAutoReconnect() {}
    virtual void didAutoReconnectFinishedWithError(const std::optional<NBError>& /*error*/) {}
};
class NBChatManagerEncryptionDelegate : public virtual NBChatManagerDelegateBase {};
// Voice messages, sounds and vibration. Recording and playback errors are the device layer's own,
// passed on unchanged.
class NBChatManagerMediaDelegate : public virtual NBChatManagerDelegateBase {
public:
    virtual void didPlaySystemSound(uint32_t /*soundId*/) {}
    virtual void didPlayAudio(const std::shared_ptr<NBChatVoice>& /*voice*/,
                              const std::optional<platform::PlatformError>& /*error*/) {}
    // The recorded voice, or none with the error.
    virtual void didRecordAudio(const std::shared_ptr<NBChatVoice>& /*voice*/,
                                const std::optional<platform::PlatformError>& /*error*/) {}
    virtual void didCancelRecordAudio(const std::shared_ptr<NBChatVoice>& /*voice*/,
                                      const std::optional<NBError>& /*error*/) {}
    // Declared only: interruptions reach the device manager's listeners.
    virtual void didInterruptionRecordAudio() {}
};
// Friends and the block list; user names throughout.
class NBChatManagerBuddyDelegate : public virtual NBChatManagerDelegateBase {
public:
    using BuddyList = std::vector<std::shared_ptr<NBBuddy>>;
    virtual void didReceiveBuddyRequest(const std::string& /*username*/,
                                        const std::optional<std::string>& /*message*/) {}
    virtual void didAcceptedByBuddy(const std::string& /*username*/) {}
    virtual void didRejectedByBuddy(const std::string& /*username*/) {}
    virtual void didAcceptBuddySucceed(const std::string& /*username*/) {}
    virtual void didRemovedByBuddy(const std::string& /*username*/) {}
    // The valid buddies, the changed ones and whether they were added.
    virtual void didUpdateBuddyList(const BuddyList& /*buddies*/, const BuddyList& /*changed*/, bool /*isAdd*/) {}
    virtual void didUpdateBuddyGroupList(const BuddyList& /*groups*/) {}  // never sent
    virtual void didFetchedBuddyList(const std::optional<BuddyList>& /*buddies*/,
                                     const std::optional<NBError>& /*error*/) {}
    virtual void didChangedOnlineStatus(bool /*online*/, const std::shared_ptr<NBBuddy>& /*buddy*/) {}  // never sent
    virtual void didUpdateBlockedList(const std::optional<std::vector<std::string>>& /*usernames*/) {}
    virtual void didBlockBuddy(const std::string& /*username*/, const std::optional<NBError>& /*error*/) {}
    virtual void didUnblockBuddy(const std::string& /*username*/, const std::optional<NBError>& /*error*/) {}
};
// Push options and silenced groups: the answers of the chat manager's delegate forms only.
class NBChatManagerPushNotificationDelegate : public virtual NBChatManagerDelegateBase {
public:
    // The held options, or none with the error.
    virtual void didUpdatePushOptions(const std::shared_ptr<NBPushNotificationOptions>& /*options*/,
                                      const std::optional<NBError>& /*error*/) {}
    // The new list of silenced groups, or none with the error.
    virtual void didIgnoreGroupPushNotification(const std::optional<std::vector<std::string>>& /*groupIds*/,
                                                const std::optional<NBError>& /*error*/) {}
};

class NBChatManagerDelegate : public NBChatManagerChatDelegate,
                              public NBChatManagerLoginDelegate,
                              public NBChatManagerEncryptionDelegate,
                              public NBChatManagerMediaDelegate,
                              public NBChatManagerBuddyDelegate,
                              public NBChatManagerUtilDelegate,
                              public NBChatManagerGroupDelegate,
                              public NBChatManagerPushNotificationDelegate {};

using IChatManagerDelegate = NBChatManagerDelegate;
