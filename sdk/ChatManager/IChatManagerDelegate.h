#pragma once
// The application's chat-manager delegate. Every event is optional: a delegate overrides what it
// wants. Events arrive asynchronously on the queue the delegate registered with (the main queue
// when it gave none); the chat manager never waits for them.
#include <memory>
#include <vector>

class NBConversation;

class NBChatManagerDelegateBase {
public:
    virtual ~NBChatManagerDelegateBase() = default;
};

class NBChatManagerChatDelegate : public virtual NBChatManagerDelegateBase {
public:
    // The set of conversations in memory changed; the list is a snapshot of them.
    virtual void didUpdateConversationList(const std::vector<std::shared_ptr<NBConversation>>& /*conversations*/) {}
    // Some unread count changed: recompute what is shown.
    virtual void didUnreadMessagesCountChanged() {}
};

class NBChatManagerLoginDelegate : public virtual NBChatManagerDelegateBase {};
class NBChatManagerEncryptionDelegate : public virtual NBChatManagerDelegateBase {};
class NBChatManagerMediaDelegate : public virtual NBChatManagerDelegateBase {};
class NBChatManagerBuddyDelegate : public virtual NBChatManagerDelegateBase {};
class NBChatManagerUtilDelegate : public virtual NBChatManagerDelegateBase {};
class NBChatManagerGroupDelegate : public virtual NBChatManagerDelegateBase {};
class NBChatManagerPushNotificationDelegate : public virtual NBChatManagerDelegateBase {};

class NBChatManagerDelegate : public NBChatManagerChatDelegate,
                              public NBChatManagerLoginDelegate,
                              public NBChatManagerEncryptionDelegate,
                              public NBChatManagerMediaDelegate,
                              public NBChatManagerBuddyDelegate,
                              public NBChatManagerUtilDelegate,
                              public NBChatManagerGroupDelegate,
                              public NBChatManagerPushNotificationDelegate {};

using IChatManagerDelegate = NBChatManagerDelegate;
