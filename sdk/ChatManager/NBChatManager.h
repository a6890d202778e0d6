#pragma once
// The chat manager: the SDK's service singleton behind the facade's chatManager. It keeps the
// logged-in user's conversations in one table, the offline batches and the send buffer, fans its
// events out to the application's delegates and owns the queues its work runs on.
//
// It is composed of services over one context (NBChatContext, built by sharedInstance in
// NBSharedInstances.cpp, the one place that names the session's and the store's singletons;
// NBChatService holds it), each with its own state and locks:
//  - the login service, NBLoginService (NBLoginService.cpp, +SettingOptions.cpp): login, logoff,
//    registration, the per-user switches;
//  - the friends service, NBBuddyService: friends and the block list;
//  - the conversation table, NBConversationTable (NBConversationTable.cpp, +Receive.cpp): the
//    conversations, receiving and the offline batches;
//  - the group service, NBGroupService (NBGroupService.cpp, +List.cpp, +Events.cpp);
//  - the sender, NBChatSender (NBChatSender.cpp, +Receipt.cpp, +Attachments.cpp, +Util.cpp):
//    sending with the send buffer, acknowledgements, automatic and on-demand downloads, the
//    cryptor.
// Each answers the questions the others ask of it (NBChatService); the chat manager answers the
// rest. Its own topics, in files of their own: NBChatManager+PushNotification.cpp; +Payload.cpp
// holds the chat payload (NBChatManagerPayload) and +Media.cpp the voice messages, sounds and
// vibration (IChatManagerMedia).
//
// It listens to the XMPP session and the device manager on "chat_queue" and to the push manager on
// the main queue, from its creation on.
//
// Threads: each service guards its own state (see its header) and reaches the others' only
// through their operations. Events are posted to each delegate on its own queue, never called
// synchronously.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Semaphore.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"
#include "sdk/ChatManager/INBChatProgressDelegate.h"
#include "sdk/ChatManager/IUsernameConverter.h"
#include "sdk/ChatManager/NBBuddyService.h"
#include "sdk/ChatManager/NBDeviceManagerDelegate.h"
#include "sdk/ChatManager/NBChatSender.h"
#include "sdk/ChatManager/NBConversationTable.h"
#include "sdk/ChatManager/NBGroupService.h"
#include "sdk/ChatManager/NBLoginService.h"
#include "sdk/ChatManager/NBPushManagerDelegate.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPDelegate.h"

class INBCommandProcessor;
class NBGroup;
class NBGroupInternal;
class NBPushManager;
class NBSemaphoreTracker;

class NBChatManager : public IChatManager,
                      public XMPPDelegate,
                      public NBDeviceManagerDelegate,
                      public NBPushManagerDelegate,
                      // A service that answers questions another one asks, or names an interface
                      // declares too (conversationForChatter, removeConversationByChatter), comes
                      // before the services that ask: g++ finds the answer where the questions meet
                      // only then (it reads the bases in order).
                      public NBLoginService,
                      public NBBuddyService,
                      public NBConversationTable,
                      public NBGroupService,
                      public NBChatSender {
public:
    using Delegates = platform::MulticastDelegate<IChatManagerDelegate>;
    using Queue = platform::dispatch::Queue;
    using MessagePtr = std::shared_ptr<NBMessage>;
    using Progress = std::shared_ptr<INBChatProgressDelegate>;
    using QueuePtr = std::shared_ptr<Queue>;
    using MessageBlock = IChatManagerChat::MessageBlock;
    using Ext = IChatManagerChat::Ext;
    using FetchCompletion = IChatManagerUtil::FetchCompletion;
    using Usernames = IChatManagerBuddy::Usernames;  // the group service's lists are the same type

    // Names both an interface and the services' questions declare, answered by the table.
    using NBConversationTable::conversationForChatter;
    using NBConversationTable::loadAllConversationsFromDatabaseWithAppend2Chat;
    using NBConversationTable::removeConversationByChatter;

    // Made once, on first use, even under concurrent first use. Every conversation reports to it.
    static std::shared_ptr<NBChatManager> sharedInstance();
    ~NBChatManager() override;
    NBChatManager(const NBChatManager&) = delete;
    NBChatManager& operator=(const NBChatManager&) = delete;

    // ---- Delegates (registered through the context)

    // The registered delegates; every event of the chat manager is sent through it.
    Delegates& delegates() override { return context().delegates(); }
    const std::shared_ptr<Delegates>& delegatesList() const { return context().delegatesList(); }
    const std::shared_ptr<NBSemaphoreTracker>& semaphoreTracker() const { return context().semaphoreTracker(); }
    void setSemaphoreTracker(std::shared_ptr<NBSemaphoreTracker> tracker) {
        context().setSemaphoreTracker(std::move(tracker));
    }

    // The command processors (location, then groups), made at creation; none takes a command.
    const std::vector<std::shared_ptr<INBCommandProcessor>>& commandProcessors() const { return commandProcessors_; }

    // Listens to the session and the device manager (on chat_queue) and to the push manager.
    void registerNotifications();
    void unregisterNotifications();

    // ---- User names

    const std::shared_ptr<IUsernameConverter>& usernameConverter() const {
        return context().usernameConverterPointer();
    }

    // ---- Clean-up

    // Forgets the user's memory state (termination and logoff); the store is left as it is.
    void _clearMemoryInfo();
    // The same without the login's own flags, which a running login keeps.
    void forgetAccountMemory() override;
    // After a logoff: the memory state, then the store closed and the stored login cleared.
    void _clearForLogoff() override;

    // ---- Queues

    // Serial: every session, device-manager and push event is handled here.
    const std::shared_ptr<Queue>& chatQueue() const { return context().chatQueue(); }

    // ---- Push options and silenced groups (NBChatManager+PushNotification.cpp)
    PushOptions updatePushOptions(const PushOptions& options, std::optional<NBError>* error) override;
    void asyncUpdatePushOptions(const PushOptions& options) override;
    void asyncUpdatePushOptions(const PushOptions& options, PushOptionsCompletion completion, PushQueue queue) override;
    std::optional<GroupIds> ignoreGroupPushNotification(const std::string& groupId, bool ignore,
                                                        std::optional<NBError>* error) override;
    void asyncIgnoreGroupPushNotification(const std::string& groupId, bool isIgnore) override;
    void asyncIgnoreGroupPushNotification(const std::string& groupId, bool isIgnore, IgnoredGroupsCompletion completion,
                                          PushQueue queue) override;
    PushOptions pushNotificationOptions() override;
    GroupIds ignoredGroupIds() override;

private:
    explicit NBChatManager(std::shared_ptr<NBChatContext> context);
    // The steps of creation that hand the object out (it listens from then on).
    void finishCreation();

    std::vector<std::shared_ptr<INBCommandProcessor>> commandProcessors_;
    // Held weakly: the last holder of the chat manager may let it go on another thread after the
    // process's exit has already destroyed the push manager.
    std::weak_ptr<NBPushManager> pushManager_;
};
