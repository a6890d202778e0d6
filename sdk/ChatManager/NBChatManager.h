#pragma once
// The chat manager: the SDK's service singleton behind the facade's chatManager. It logs the user
// in and off, keeps the per-user switches, the logged-in user's conversations in one table, the
// offline batches and the send buffer, fans its events out to the application's delegates and
// owns the queues its work runs on.
//
// It is composed of services over one context (NBChatContext, built by sharedInstance, the one
// place that names the session's and the store's singletons; NBChatService holds it), each with
// its own state and locks:
//  - the conversation table, NBConversationTable (NBConversationTable.cpp, +Receive.cpp): the
//    conversations, receiving and the offline batches;
//  - the group service, NBGroupService (NBGroupService.cpp, +List.cpp, +Events.cpp);
//  - the sender, NBChatSender (NBChatSender.cpp, +Receipt.cpp, +Attachments.cpp, +Util.cpp):
//    sending with the send buffer, acknowledgements, automatic and on-demand downloads, the
//    cryptor.
// Each answers the questions the others ask of it (NBChatService); the chat manager answers the
// rest. The other topics are still the chat manager's own, in files of their own:
// NBChatManager+Login.cpp, +SettingOptions.cpp, +PushNotification.cpp, +Buddy.cpp; +Payload.cpp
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
#include "sdk/ChatManager/NBDeviceManagerDelegate.h"
#include "sdk/ChatManager/NBChatSender.h"
#include "sdk/ChatManager/NBConversationTable.h"
#include "sdk/ChatManager/NBGroupService.h"
#include "sdk/ChatManager/NBPushManagerDelegate.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPDelegate.h"

class INBCommandProcessor;
class NBBuddy;
class NBGroup;
class NBGroupInternal;
class NBSemaphoreInfo;
class NBSemaphoreTracker;
class XMPPBuddyData;

// The conversation table comes before the other services among the bases: the names it answers
// that an interface declares too (conversationForChatter, removeConversationByChatter) are then
// found in it without ambiguity by g++, whose lookup does not let a later base settle them.
class NBChatManager : public IChatManager,
                      public XMPPDelegate,
                      public NBDeviceManagerDelegate,
                      public NBPushManagerDelegate,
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

    // Made once, on first use, even under concurrent first use. Every conversation reports to it.
    static std::shared_ptr<NBChatManager> sharedInstance();
    ~NBChatManager() override;
    NBChatManager(const NBChatManager&) = delete;
    NBChatManager& operator=(const NBChatManager&) = delete;

    // Error texts of the login and the registration.
    static constexpr const char* kMaxRetryText = "max retry count exceeded.";
    // Limits of the blocking waits, in seconds of the platform clock.
    static constexpr double kLoginTimeout = 180;
    static constexpr double kLogoffTimeout = 20;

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
    // After a logoff: the memory state, then the store closed and the stored login cleared.
    void _clearForLogoff() override;

    // ---- Login, automatic login, logoff, registration (NBChatManager+Login.cpp)

    Info loginInfo() const override;
    platform::Value loadLastLoginInfo() const override;
    bool isLoggedIn() const override { return isLoginSucceed_.load(); }
    bool isLoggingIn() const override { return isLoggingIn_.load(); }
    bool isConnected() const override;
    Info loginWithUsername(const std::string& username, const std::string& password,
                           std::optional<NBError>* error) override;
    void asyncLoginWithUsername(const std::string& username, const std::string& password) override;
    void asyncLoginWithUsername(const std::string& username, const std::string& password, InfoCompletion completion,
                                std::shared_ptr<Queue> queue) override;
    void asyncAutoLoginWithUsername(const std::string& username, const std::string& password) override;
    Info logoffWithUnbindDeviceToken(bool unbind, std::optional<NBError>* error) override;
    void asyncLogoffWithUnbindDeviceToken(bool unbind) override;
    void asyncLogoffWithUnbindDeviceToken(bool unbind, InfoCompletion completion,
                                          std::shared_ptr<Queue> queue) override;
    Info logoffWithError(std::optional<NBError>* error) override { return logoffWithUnbindDeviceToken(true, error); }
    void asyncLogoff() override { asyncLogoffWithUnbindDeviceToken(true); }
    void asyncLogoffWithCompletion(InfoCompletion completion, std::shared_ptr<Queue> queue) override {
        asyncLogoffWithUnbindDeviceToken(true, std::move(completion), std::move(queue));
    }
    bool registerNewAccount(const std::string& username, const std::string& password,
                            std::optional<NBError>* error) override;
    void asyncRegisterNewAccount(const std::string& username, const std::string& password) override;
    void asyncRegisterNewAccount(const std::string& username, const std::string& password,
                                 RegisterCompletion completion, std::shared_ptr<Queue> queue) override;
    std::optional<NBError> importDataToNewDatabase() override;
    std::optional<NBError> loadDataFromDatabase() override;
    std::optional<NBError> upgradeDBFromSDKVersion(const std::string& from, const std::string& to) override;
    // Automatic retries made for the current login (0 to 3).
    int32_t retryLoginCount() const { return retryLoginCount_.load(); }
    bool isNeedRetryAutoLogin() const { return isNeedRetryAutoLogin_.load(); }
    bool isLoggingOff() const { return isLoggingOff_.load(); }

    // Session and device-manager events (on chat_queue).
    void xmppDidLoginWithInfoError(XMPPManager&, const platform::Value& info,
                                   const std::optional<NBError>& error) override;
    void xmppDidLogoff(XMPPManager&) override;
    void xmppDidLoginFromOtherDevice(XMPPManager&) override;
    void xmppDidRemovedFromServer(XMPPManager&) override;
    void didConnectionChanged(int64_t newType, int64_t previousType) override;

    // ---- Options (NBChatManager+SettingOptions.cpp)

    void enableDeliveryNotification() override { shouldSendDeliveryNotification_ = true; }
    void disableDeliveryNotification() override { shouldSendDeliveryNotification_ = false; }
    bool shouldSendDeliveryNotification() const override { return shouldSendDeliveryNotification_.load(); }
    std::optional<std::string> apnsNickname() const override;
    void setApnsNickname(const std::optional<std::string>& nickname) override;
    bool isAutoLoginEnabled() const override { return isAutoLoginEnabled_.load(); }
    void setIsAutoLoginEnabled(bool enabled) override;
    bool isAutoFetchBuddyList() const override { return isAutoFetchBuddyList_.load(); }
    void setIsAutoFetchBuddyList(bool enabled) override;
    bool isUseIp() const override;
    void setIsUseIp(bool on) override;
    bool isAutoDeleteConversationWhenLeaveGroup() const override { return isAutoDeleteConversationWhenLeaveGroup_; }
    void setIsAutoDeleteConversationWhenLeaveGroup(bool enabled) override {
        isAutoDeleteConversationWhenLeaveGroup_ = enabled;
    }
    bool isAutoAcceptGroupInvitation() const override { return isAutoAcceptGroupInvitation_.load(); }
    void setIsAutoAcceptGroupInvitation(bool enabled);
    void loadSDKOptionsFromDatabase();
    bool saveSDKOptionsToDB();
    void saveAutoLoginEnabledToDB(bool enabled);

    // ---- Queues

    // Serial: every session, device-manager and push event is handled here.
    const std::shared_ptr<Queue>& chatQueue() const { return context().chatQueue(); }

    // ---- Friends and block list (NBChatManager+Buddy.cpp)
    static constexpr double kBuddyWaitTimeout = 40;
    static constexpr const char* kFetchBuddyListKey = "fetch_buddyList_action";
    static constexpr const char* kFetchBlockedListKey = "fetch_blockedList_action";
    std::optional<Buddies> fetchBuddyListWithError(std::optional<NBError>* error) override;
    void asyncFetchBuddyList() override;
    void asyncFetchBuddyList(BuddyListCompletion completion, BuddyQueue queue) override;
    using IChatManagerBuddy::addBuddy;
    bool addBuddy(const std::string& username, const std::optional<std::string>& message,
                  std::optional<NBError>* error) override;
    bool addBuddy(const std::string& username, const std::optional<std::string>& message,
                  const std::vector<std::string>& groups, std::optional<NBError>* error) override;
    bool removeBuddy(const std::string& username, bool removeFromRemote, std::optional<NBError>* error) override;
    bool acceptBuddyRequest(const std::string& username, std::optional<NBError>* error) override;
    bool rejectBuddyRequest(const std::string& username, const std::optional<std::string>& reason,
                            std::optional<NBError>* error) override;
    std::optional<Usernames> fetchBlockedList(std::optional<NBError>* error) override;
    void asyncFetchBlockedList() override;
    void asyncFetchBlockedList(BlockedListCompletion completion, BuddyQueue queue) override;
    std::optional<NBError> blockBuddy(const std::string& username, int64_t relationship) override;
    void asyncBlockBuddy(const std::string& username, int64_t relationship) override;
    void asyncBlockBuddy(const std::string& username, int64_t relationship, BlockCompletion completion,
                         BuddyQueue queue) override;
    std::optional<NBError> unblockBuddy(const std::string& username) override;
    void asyncUnblockBuddy(const std::string& username) override;
    void asyncUnblockBuddy(const std::string& username, BlockCompletion completion, BuddyQueue queue) override;
    Buddies buddyList() override;
    std::optional<Usernames> blockedList() override;
    // Session friend and block-list events (on chat_queue).
    void xmppDidReceiveBuddyRequest(XMPPManager&, const std::string& from,
                                    const std::optional<std::string>& message) override;
    void xmppDidAcceptedByBuddy(XMPPManager&, const std::string& jid) override;
    void xmppDidAcceptBuddySucceed(XMPPManager&, const std::string& jid) override;
    void xmppDidRejectedByBuddy(XMPPManager&, const std::string& jid) override;
    void xmppDidRemovedByBuddy(XMPPManager&, const std::string& jid) override;
    void xmppDidUpdateBuddy(XMPPManager&, const std::shared_ptr<XMPPBuddyData>& buddy) override;
    void xmppDidFetchedBuddyList(XMPPManager&, const XMPPDelegateBuddy::BuddyList&) override;
    void xmppDidUpdateBuddyList(XMPPManager&, const XMPPDelegateBuddy::BuddyList& list,
                                const std::optional<XMPPDelegateBuddy::BuddyList>& changed, bool isAdd) override;
    void xmppDidFetchBlockedListSucceed(XMPPManager&, const std::vector<std::string>& jids) override;
    void xmppDidFetchBlockedListFailure(XMPPManager&, const std::optional<NBError>& error) override;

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
    // One login: its own semaphore; `active` until its outcome is settled, after which session
    // answers and retry timers of this login do nothing.
    struct LoginAttempt {
        uint64_t id = 0;
        std::shared_ptr<platform::dispatch::Semaphore> semaphore;
        bool active = false;
    };
    // Friends and block list helpers (NBChatManager+Buddy.cpp).
    std::shared_ptr<NBBuddy> buddyFromSessionRecord(const XMPPBuddyData& record) const;
    // Sets the state (and clears the pending flag unless it is 1) of the first held entry of the user.
    void setHeldBuddyState(const std::string& username, int64_t state);
    // One block-list operation at a time (1 fetch, 2 block, 3 unblock): claims it, enters the wait,
    // sends the request and waits for the list unless the request failed.
    std::optional<NBError> runBlockListOperation(int64_t operation,
                                                 const std::function<std::optional<NBError>()>& request);
    bool isBlocked(const std::string& username);
    // Waits on the reserved block-list key: 1010, the signal's error, or 1004 "server timeout.".
    std::optional<NBError> waitForBlockedList();
    // Ends a block-list wait; the event goes out when nothing waited or the operation was not a fetch.
    void deliverBlockedList(const std::optional<NBSemaphoreInfo>& info);
    bool friendOperation(const std::string& username, std::optional<NBError>* error,
                         const std::function<bool(XMPPManager&, const std::string& jid)>& call);

    explicit NBChatManager(std::shared_ptr<NBChatContext> context);
    // The steps of creation that hand the object out (it listens from then on).
    void finishCreation();

    // Login steps (NBChatManager+Login.cpp).
    bool _validateLoginInput(const std::string& username, const std::string& password, std::optional<NBError>* error);
    bool _validateAppkey(std::optional<NBError>* error);
    bool _loginUsergrid(const std::string& username, const std::string& password, std::optional<NBError>* error);
    bool _loginXMPP(const std::string& username, const std::string& password, std::optional<NBError>* error);
    Info _loginFinished(bool succeeded);
    void _bindDevice();
    void retryLogin(uint64_t attemptId);
    // Settles the login attempt with the error (none: success) and wakes it; false when that
    // attempt is no longer the active one.
    bool settleLogin(uint64_t attemptId, const std::optional<NBError>& error);
    // The active attempt's id, or 0.
    uint64_t activeLoginId();
    // Logs the session off after a failed login and waits for it (20 s at most).
    void logoffSessionAfterFailedLogin();
    bool waitForSessionLogoff();
    Info runLogin(const std::string& username, const std::string& password, std::optional<NBError>* error);

    std::vector<std::shared_ptr<INBCommandProcessor>> commandProcessors_;
    std::atomic<bool> shouldSendDeliveryNotification_{false};

    // Login and logoff.
    std::mutex loginOrOffLock_;  // held for a whole login or logoff
    std::mutex isLoggingInLock_;
    std::atomic<bool> isLoggingIn_{false};
    std::atomic<bool> isLoginSucceed_{false};
    std::atomic<bool> isNeedRetryAutoLogin_{false};
    std::atomic<int32_t> retryLoginCount_{0};
    std::mutex loginAttemptLock_;  // loginAttempt_, errorLogin_
    LoginAttempt loginAttempt_;
    uint64_t lastLoginId_ = 0;
    std::optional<NBError> errorLogin_;
    std::mutex isLoggingOffLock_;
    std::atomic<bool> isLoggingOff_{false};
    std::mutex semLogoffLock_;
    std::shared_ptr<platform::dispatch::Semaphore> semLogoff_;

    // Buddies and the block list.
    std::mutex buddyListLock_;
    std::vector<std::shared_ptr<NBBuddy>> buddyList_;
    std::optional<std::vector<std::string>> blockedList_;
    // The block-list operation running: 0 none, 1 fetch, 2 block, 3 unblock.
    std::atomic<int64_t> blockListOperation_{0};

    // Options.
    mutable std::mutex optionsLock_;  // apnsNickname_
    std::optional<std::string> apnsNickname_;
    std::atomic<bool> isAutoLoginEnabled_{false};
    std::atomic<bool> isAutoAcceptGroupInvitation_{true};
    std::atomic<bool> isAutoFetchBuddyList_{false};
    std::atomic<bool> isAutoDeleteConversationWhenLeaveGroup_{true};
};
