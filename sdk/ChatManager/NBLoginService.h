#pragma once
// The login service of the chat manager (IChatManagerLogin, IChatManagerSettingOptions): logging
// in (REST token, store, XMPP session), automatic login and its retries, logoff, account
// registration, the store's data after a login, and the per-user switches with their settings
// file. It takes the session's login reports (on chat_queue) and the device manager's network
// changes. Its files: NBLoginService.cpp (login, logoff, registration, the store's data) and
// NBLoginService+SettingOptions.cpp (the switches).
//
// Each login is one attempt with its own semaphore, settled exactly once: by the session's answer,
// by its retries running out, or by its 180 s wait ending.
//
// Threads: loginOrOffLock_ is held for a whole login or logoff, so the two never overlap;
// isLoggingInLock_ and isLoggingOffLock_ guard the checks that start one; loginAttemptLock_ the
// current attempt and its error; semLogoffLock_ the semaphore a logoff waits on; optionsLock_ the
// push nickname. The flags and switches are atomic. None of the locks is held while an event is
// sent (events are posted to each delegate on its own queue).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/Semaphore.h"
#include "sdk/ChatManager/IChatManagerLogin.h"
#include "sdk/ChatManager/IChatManagerSettingOptions.h"
#include "sdk/ChatManager/NBChatService.h"
#include "sdk/ChatManager/NBDeviceManagerDelegate.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPDelegate.h"

class NBLoginService : public virtual NBChatService,
                       public virtual IChatManagerLogin,
                       public virtual IChatManagerSettingOptions,
                       public virtual XMPPDelegateLogin,
                       public virtual NBDeviceManagerNetworkDelegate {
public:
    using Queue = IChatManagerLogin::Queue;
    explicit NBLoginService(std::shared_ptr<NBChatContext> context);

    // Limits of the blocking waits, in seconds of the platform clock.
    static constexpr double kLoginTimeout = 180;
    static constexpr double kLogoffTimeout = 20;

    // ---- Login, automatic login, logoff, registration (NBLoginService.cpp)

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

    // ---- Options (NBLoginService+SettingOptions.cpp)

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

    // Forgets the login's memory state (termination and logoff): the running flags and the
    // nickname not yet stored.
    void clearLoginState();

private:
    // One login: its own semaphore; `active` until its outcome is settled, after which session
    // answers and retry timers of this login do nothing.
    struct LoginAttempt {
        uint64_t id = 0;
        std::shared_ptr<platform::dispatch::Semaphore> semaphore;
        bool active = false;
    };

    bool _validateLoginInput(const std::string& username, const std::string& password, std::optional<NBError>* error);
    bool _validateAppkey(std::optional<NBError>* error);
    bool _loginUsergrid(const std::string& username, const std::string& password, std::optional<NBError>* error);
    // Opens the store of the account logging in, first forgetting another account's memory state.
    std::optional<NBError> openAccountStore(const std::string& account);
    bool _loginXMPP(const std::string& username, const std::string& password, std::optional<NBError>* error);
    Info _loginFinished(bool succeeded);
    void _bindDevice();
    void retryLogin(uint64_t attemptId);
    // Settles the login attempt with the error (none: success) and wakes it; false when that
    // attempt is no longer the active one.
    bool settleLogin(uint64_t attemptId, const std::optional<NBError>& error);
    // The active attempt's id, or 0.
    uint64_t activeLoginId();
    // Logs the session off and waits for it (20 s at most); false when the wait ran out.
    bool logoffSessionAndWait();
    Info runLogin(const std::string& username, const std::string& password, std::optional<NBError>* error);

    // Login and logoff.
    std::mutex loginOrOffLock_;  // held for a whole login or logoff
    std::mutex isLoggingInLock_;
    std::atomic<bool> isLoggingIn_{false};
    std::atomic<bool> isLoginSucceed_{false};
    std::atomic<bool> isNeedRetryAutoLogin_{false};
    std::atomic<int32_t> retryLoginCount_{0};
    std::mutex loginAttemptLock_;  // loginAttempt_, lastLoginId_, errorLogin_
    LoginAttempt loginAttempt_;
    uint64_t lastLoginId_ = 0;
    std::optional<NBError> errorLogin_;
    std::mutex isLoggingOffLock_;
    std::atomic<bool> isLoggingOff_{false};
    std::mutex semLogoffLock_;
    std::shared_ptr<platform::dispatch::Semaphore> semLogoff_;

    // Options.
    mutable std::mutex optionsLock_;  // apnsNickname_
    std::optional<std::string> apnsNickname_;
    std::atomic<bool> shouldSendDeliveryNotification_{false};
    std::atomic<bool> isAutoLoginEnabled_{false};
    std::atomic<bool> isAutoAcceptGroupInvitation_{true};
    std::atomic<bool> isAutoFetchBuddyList_{false};
    std::atomic<bool> isAutoDeleteConversationWhenLeaveGroup_{true};
};
