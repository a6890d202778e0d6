// The login service: logging in (REST token, store, XMPP session), automatic login and its
// retries, logoff, account registration, and the store's data after a login (the older store's
// import, the loading).
//
// Each login is one attempt with its own semaphore. The attempt is settled exactly once: by the
// session's answer, by its retries running out, or by its 180 s wait ending. Afterwards answers and
// retry timers of that attempt do nothing, and a login that failed once it had reached the session
// logs the session off again, so that no session stays or becomes logged in behind a chat manager
// that reports a failed login.
#include "platform/foundation/TextCase.h"
#include "platform/foundation/UserDefaults.h"
#include "sdk/ChatManager/NBCompletion.h"
#include "sdk/ChatManager/NBLoginService.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/ChatManager/NBPushManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/XDHttpManager.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/catagory/NSString+NBValid.h"
#include "sdk/Utility/database/DXDBManager.h"
#include "sdk/Utility/database/DXStoreText.h"
#include "sdk/Utility/database/NBConversationRow.h"
#include "sdk/Utility/database/NBOldDBManager.h"

using platform::Value;
using platform::dispatch::Queue;
using platform::dispatch::Semaphore;

namespace {

std::shared_ptr<NBConfigManager> config() { return NBConfigManager::shareManager(); }

// Returns the string under the key. It returns empty when the value is not an object, the key is
// missing or its value is not a string, and callers treat empty as absent.
std::string stringIn(const Value& dictionary, const char* key) {
    if (!dictionary.is_object()) return "";
    auto it = dictionary.find(key);
    return it != dictionary.end() && it->is_string() ? it->get<std::string>() : "";
}

// Opens the account's store, once more when the first attempt fails.
std::optional<NBError> openStoreTwice(DXDBManager& store, const std::string& account) {
    auto error = store.openNimbrelDatabaseWithAccount(account);
    // The second attempt's result is the one returned, so a success on the retry drops the first
    // error.
    if (error) error = store.openNimbrelDatabaseWithAccount(account);
    return error;
}

}  // namespace

NBLoginService::NBLoginService(std::shared_ptr<NBChatContext> context) : NBChatService(std::move(context)) {}

// ---- Login information

NBLoginService::Info NBLoginService::loginInfo() const {
    // The result holds exactly username, password and token. If the config is not an object or
    // lacks any of the three, no info is returned rather than a partial one.
    const Value info = config()->loginInfo();
    Value result = Value::object();
    for (const char* key : {"username", "password", "token"}) {
        if (!info.is_object() || !info.contains(key)) return std::nullopt;
        result[key] = info[key];
    }
    return result;
}

Value NBLoginService::loadLastLoginInfo() const { return context().store().loadSDKLoginInfo(); }

bool NBLoginService::isConnected() const { return context().session().isConnected(); }

// ---- Login

NBLoginService::Info NBLoginService::loginWithUsername(const std::string& username, const std::string& password,
                                                       std::optional<NBError>* error) {
    {
        // The checks and the setting of isLoggingIn_ share one lock, so of two concurrent calls
        // only one starts. The other gets LoggingIn, and a logged-in service gets AlreadyLoggedIn.
        std::lock_guard lock(isLoggingInLock_);
        if (isLoginSucceed_) {
            if (error) *error = NBError::make(NBErrorTexts::AlreadyLoggedIn);
            return std::nullopt;
        }
        if (isLoggingIn_) {
            if (error) *error = NBError::make(NBErrorTexts::LoggingIn);
            return std::nullopt;
        }
        isLoggingIn_ = true;
    }
    Info result;
    {
        // loginOrOffLock_ makes the login wait for a running logoff to finish and keeps any logoff
        // out until the login ends.
        std::lock_guard lock(loginOrOffLock_);
        result = runLogin(username, password, error);
    }
    // Cleared after the lock is released, whatever the outcome, so a failed login can be tried
    // again.
    isLoggingIn_ = false;
    return result;
}

NBLoginService::Info NBLoginService::runLogin(const std::string& username, const std::string& password,
                                              std::optional<NBError>* error) {
    context().session().setChatLoginBeginDate(platform::Date::now());
    {
        std::lock_guard lock(loginAttemptLock_);
        // The previous login's error is dropped, and isLoginSucceed_ stays false for the whole
        // attempt, so isLoggedIn() is false while it runs.
        errorLogin_.reset();
    }
    isLoginSucceed_ = false;
    setHasFetchedMyGroupsFromServer(false);

    std::optional<NBError> failure;
    // Input is checked before the app key, and the first failure skips the rest and fills failure.
    bool succeeded = _validateLoginInput(username, password, &failure) && _validateAppkey(&failure);
    if (succeeded) {
        // The account's store opens before its token is asked for and stays open when the token is
        // refused or the service cannot be reached: what the user sends meanwhile is kept there, to
        // be sent again later. A token's failure is still reported before the store's.
        auto storeError = openAccountStore(platform::lowercaseString(username));
        succeeded = _loginUsergrid(username, password, &failure);
        // Suppose the token is granted but the store failed: the store's error is reported. If the
        // token is refused, its error wins whatever the store did.
        if (succeeded && storeError) {
            failure = storeError;
            succeeded = false;
        }
    }
    if (succeeded) {
        succeeded = _loginXMPP(username, password, &failure);
        // A session that answered with a failure or never answered may be partly logged in.
        // Logging it off here, waiting up to 20 s, keeps it from staying on behind a failed
        // result.
        if (!succeeded) logoffSessionAndWait();
    }
    if (error) *error = failure;
    // Success and every failure both end in _loginFinished, which records the outcome.
    return _loginFinished(succeeded);
}

std::optional<NBError> NBLoginService::openAccountStore(const std::string& account) {
    // What memory holds of another account (whose login failed, so that no logoff forgot it) is
    // not this one's.
    if (auto open = context().store().loginAccount(); open && *open != account) forgetAccountMemory();
    // The caller lowercases the account, so "Bob" and "bob" open the same store.
    return context().store().openNimbrelDatabaseWithAccount(account);
}

bool NBLoginService::_validateLoginInput(const std::string& username, const std::string& password,
                                         std::optional<NBError>* error) {
    // An empty username or password is reported as an authentication failure before any request is
    // made.
    if (username.empty() || password.empty()) {
        *error = NBError::make(NBErrorCode::AuthenticationFailed);
        return false;
    }
    if (nb_isChinese(username)) {
        *error = NBError::make(NBErrorCode::ChineseUsername);
        return false;
    }
    return true;
}

bool NBLoginService::_validateAppkey(std::optional<NBError>* error) {
    // Only the key's form is checked here; no server is asked.
    if (nb_isAppkey(config()->appkey())) return true;
    *error = NBError::make(NBErrorCode::InvalidAppkey);
    return false;
}

bool NBLoginService::_loginUsergrid(const std::string& username, const std::string& password,
                                    std::optional<NBError>* error) {
    const std::string name = platform::lowercaseString(username);
    const Value stored = context().store().loadSDKLoginInfo();
    const std::string storedToken = stringIn(stored, "token");
    // A stored login matches only when the lowercased name and the exact password equal the stored
    // ones and a token is stored. Then no request is made and that token is reused.
    if (name == stringIn(stored, "username") && password == stringIn(stored, "password") && !storedToken.empty()) {
        config()->changeLoginInfo([&](Value& info) {
            info["username"] = name;
            info["password"] = password;
            info["token"] = storedToken;
        });
        return true;
    }
    config()->changeLoginInfo([&](Value& info) {
        if (!name.empty()) info["username"] = name;
        if (!password.empty()) info["password"] = password;
    });
    std::optional<NBError> requestError;
    auto reply = config()->fetchTokenFromServerWithError(&requestError);
    if (requestError) {
        // OperationFailed or code -1 is reported as ServerNotReachable; every other request error
        // is reported as a refused password.
        const bool unreachable = requestError->hasCode(NBErrorCode::OperationFailed) || requestError->errorCode() == -1;
        *error =
            unreachable ? NBError::make(NBErrorCode::ServerNotReachable) : NBError::make(NBErrorTexts::PasswordRefused);
        return false;
    }
    // A reply without access_token keeps the token the config already held, and the login info is
    // stored either way.
    if (reply && reply->is_object() && reply->contains("access_token"))
        config()->changeLoginInfo([&](Value& info) { info["token"] = (*reply)["access_token"]; });
    context().store().updateLoginInfo(config()->loginInfo());
    return true;
}

bool NBLoginService::_loginXMPP(const std::string& username, const std::string& password,
                                std::optional<NBError>* error) {
    const std::string jid = context().usernameConverter().username2Key(platform::lowercaseString(username), nullptr);
    auto semaphore = std::make_shared<Semaphore>(0);
    uint64_t attemptId = 0;
    {
        std::lock_guard lock(loginAttemptLock_);
        // Each XMPP attempt gets a new id, and settleLogin compares it, so answers and timers of
        // an earlier attempt no longer match.
        attemptId = ++lastLoginId_;
        loginAttempt_ = {attemptId, semaphore, true};
        errorLogin_.reset();
        retryLoginCount_ = 0;
    }
    std::optional<NBError> sessionError;
    // True means the request went out, and the answer arrives through xmppDidLoginWithInfoError,
    // which settles the attempt and signals the semaphore. False settles it here at once with the
    // session's error.
    if (context().session().loginWithJid(jid, password, &sessionError)) {
        // Waits up to kLoginTimeout (180 s). On timeout the attempt is settled with
        // ServerTimeoutWithPeriod, unless an answer has already settled it.
        if (!semaphore->wait(kLoginTimeout))
            settleLogin(attemptId, NBError::make(NBErrorTexts::ServerTimeoutWithPeriod));
    } else {
        settleLogin(attemptId, sessionError);
    }
    std::lock_guard lock(loginAttemptLock_);
    // A wait that timed out just as an answer settled it keeps that answer.
    *error = errorLogin_;
    return !errorLogin_;
}

bool NBLoginService::settleLogin(uint64_t attemptId, const std::optional<NBError>& error) {
    std::lock_guard lock(loginAttemptLock_);
    // Only the first call for the active attempt wins. A repeated call for that id, or a call with
    // another id, returns false and changes nothing.
    if (!loginAttempt_.active || loginAttempt_.id != attemptId) return false;
    loginAttempt_.active = false;
    errorLogin_ = error;
    // The signal comes under the lock after errorLogin_ is set, so the woken thread reads the
    // final error.
    loginAttempt_.semaphore->signal();
    return true;
}

uint64_t NBLoginService::activeLoginId() {
    std::lock_guard lock(loginAttemptLock_);
    // lastLoginId_ is incremented before use, starting from 0, so no attempt has id 0 and 0 can
    // mean no active attempt.
    return loginAttempt_.active ? loginAttempt_.id : 0;
}

bool NBLoginService::logoffSessionAndWait() {
    // Each logoff gets a fresh semaphore, and xmppDidLogoff signals whichever one is current.
    auto semaphore = std::make_shared<Semaphore>(0);
    {
        std::lock_guard lock(semLogoffLock_);
        semLogoff_ = semaphore;
    }
    context().session().logoff();
    return semaphore->wait(kLogoffTimeout);
}

NBLoginService::Info NBLoginService::_loginFinished(bool succeeded) {
    isLoginSucceed_ = succeeded;
    if (!succeeded) {
        saveAutoLoginEnabledToDB(false);
        context().store().deleteLoginInfo();
        return std::nullopt;
    }
    saveSDKOptionsToDB();
    _bindDevice();
    if (isAutoFetchBuddyList()) asyncFetchBuddyList();
    return config()->loginInfo();
}

void NBLoginService::_bindDevice() {
    auto push = NBPushManager::sharedInstance();
    if (auto nickname = apnsNickname(); nickname && !nickname->empty())
        push->pushNotificationOptions()->setNickname(nickname);
    if (push->isPushReady() && !push->isBindDevice()) push->asyncBindDevice();
}

void NBLoginService::xmppDidLoginWithInfoError(XMPPManager& session, const Value& info,
                                               const std::optional<NBError>& error) {
    // A login answer belongs to the current login only while an attempt is active.
    const uint64_t attemptId = activeLoginId();
    if (!attemptId) {
        // Not a login of ours: a re-authentication of the logged-in session was refused.
        if (error && error->hasCode(NBErrorCode::AuthenticationFailed) && isLoggedIn())
            events().invoke([](IChatManagerDelegate& d) { d.didRemovedFromServer(); });
        return;
    }
    if (!error) {
        // On success the config takes the username, converted back from the jid, and the password
        // that the session reported.
        config()->changeLoginInfo([&](Value& login) {
            if (info.contains("jid"))
                login["username"] = context().usernameConverter().key2Username(stringIn(info, "jid"), nullptr);
            if (info.contains("password")) login["password"] = info["password"];
        });
        retryLoginCount_ = 0;
        settleLogin(attemptId, std::nullopt);
        return;
    }
    {
        std::lock_guard lock(loginAttemptLock_);
        // Holds the latest session error while another host or a retry is still pending; the final
        // settleLogin replaces it.
        errorLogin_ = error;
    }
    // With IP access on, a refused connection marks the current host lost and logs in again at the
    // default host. The attempt stays open, and a failure there comes back through this method.
    if (config()->sdkConfig()->enableIPAccess() && error->hasCode(NBErrorCode::ConnectionRefused)) {
        // Next host: the login keeps waiting for that one's answer.
        auto hosts = config()->imServerModel();
        hosts->setActivityHostLose();
        auto host = hosts->getDefaultHost();
        int32_t port = 0;
        try {
            // A port that does not parse as a number stays 0.
            port = std::stoi(host->port());
        } catch (...) {
        }
        const Value login = config()->loginInfo();
        session.loginWithJid(context().usernameConverter().username2Key(stringIn(login, "username"), nullptr),
                             stringIn(login, "password"), host->hostName(), port);
        return;
    }
    // Only errors other than an authentication failure are retried, and only with auto-login on.
    // Delays are n*10+5 seconds: 5, 15 and 25 for n = 0, 1, 2. The fourth failure settles the
    // attempt with LimitReached.
    if (!error->hasCode(NBErrorCode::AuthenticationFailed) && isAutoLoginEnabled()) {
        const int32_t n = retryLoginCount_;
        if (n < 3) {
            retryLoginCount_ = n + 1;
            const double delay = std::min(double(n) * 10 + 5, 600.0);
            auto self = shared(this);
            // The timer keeps the service alive and carries the attempt id, so retryLogin can tell
            // whether that attempt was settled meanwhile, for example by the 180 s timeout.
            Queue::global()->after(delay, [self, attemptId] { self->retryLogin(attemptId); });
            return;
        }
        retryLoginCount_ = 0;
        settleLogin(attemptId, NBError::make(NBErrorCode::LimitReached));
        return;
    }
    if (isLoggedIn() && error->hasCode(NBErrorCode::AuthenticationFailed))
        events().invoke([](IChatManagerDelegate& d) { d.didRemovedFromServer(); });
    // Every other error, an authentication failure among them, settles the attempt with the
    // session's own error.
    settleLogin(attemptId, error);
}

void NBLoginService::retryLogin(uint64_t attemptId) {
    // A retry whose attempt was settled or replaced does nothing.
    if (activeLoginId() != attemptId) return;
    const Value login = config()->loginInfo();
    std::optional<NBError> error;
    // A failure to send settles the attempt at once. Otherwise the answer comes back through
    // xmppDidLoginWithInfoError, which may schedule the next retry.
    if (!context().session().loginWithJid(
            context().usernameConverter().username2Key(stringIn(login, "username"), nullptr),
            stringIn(login, "password"), &error))
        settleLogin(attemptId, error);
}

void NBLoginService::asyncLoginWithUsername(const std::string& username, const std::string& password) {
    auto self = shared(this);
    // Runs the blocking login on the global queue, then reports info and error to the delegates.
    Queue::global()->async([self, username, password] {
        std::optional<NBError> error;
        auto info = self->loginWithUsername(username, password, &error);
        self->events().invoke([info, error](IChatManagerDelegate& d) { d.didLoginWithInfo(info, error); });
    });
}

void NBLoginService::asyncLoginWithUsername(const std::string& username, const std::string& password,
                                            InfoCompletion completion, std::shared_ptr<Queue> queue) {
    auto self = shared(this);
    Queue::global()->async([self, username, password, completion, queue] {
        std::optional<NBError> error;
        auto info = self->loginWithUsername(username, password, &error);
        // The completion runs on the given queue with the login's info and error.
        nb_complete(queue, completion, info, error);
    });
}

void NBLoginService::asyncAutoLoginWithUsername(const std::string& username, const std::string& password) {
    auto self = shared(this);
    Queue::global()->async([self, username, password] {
        // With no connection (type 0) no login is tried. isNeedRetryAutoLogin_ marks the
        // auto-login for didConnectionChanged, which starts it once a connection appears.
        if (NBDeviceManager::sharedInstance()->networkMonitor()->currentConnectionType() == 0) {
            self->isNeedRetryAutoLogin_ = true;
            return;
        }
        std::optional<NBError> error;
        auto info = self->loginWithUsername(username, password, &error);
        self->events().invoke([info, error](IChatManagerDelegate& d) { d.didAutoLoginWithInfo(info, error); });
    });
}

void NBLoginService::didConnectionChanged(int64_t newType, int64_t) {
    // The retry takes the credentials from the config, not the ones first passed. The flag is
    // cleared first, so one mark starts at most one retry.
    if (newType != 0 && isNeedRetryAutoLogin_ && !isLoggedIn()) {
        isNeedRetryAutoLogin_ = false;
        const Value login = config()->loginInfo();
        asyncAutoLoginWithUsername(stringIn(login, "username"), stringIn(login, "password"));
    }
    // Delegates get 1 when the new type is 0 (no connection) and 0 otherwise.
    const uint64_t state = newType == 0 ? 1 : 0;
    events().invoke([state](IChatManagerDelegate& d) { d.didConnectionStateChanged(state); });
}

void NBLoginService::xmppDidLoginFromOtherDevice(XMPPManager&) {
    events().invoke([](IChatManagerDelegate& d) { d.didLoginFromOtherDevice(); });
}

void NBLoginService::xmppDidRemovedFromServer(XMPPManager&) {
    events().invoke([](IChatManagerDelegate& d) { d.didRemovedFromServer(); });
}

// ---- Logoff

NBLoginService::Info NBLoginService::logoffWithUnbindDeviceToken(bool unbind, std::optional<NBError>* error) {
    {
        std::lock_guard lock(isLoggingOffLock_);
        // Both checks and the setting of isLoggingOff_ share one lock, so only one logoff of a
        // logged-in service starts.
        if (!isLoggedIn()) {
            if (error) *error = NBError::make(NBErrorCode::NotLoggedIn);
            return std::nullopt;
        }
        if (isLoggingOff_) {
            if (error) *error = NBError::make(NBErrorTexts::LoggingOff);
            return std::nullopt;
        }
        isLoggingOff_ = true;
    }
    std::optional<NBError> failure;
    Info result;
    {
        std::lock_guard lock(loginOrOffLock_);
        // Returns the login info as it was before the logoff, even when the logoff fails.
        result = config()->loginInfo();
        // If unbinding fails with an error, the session stays logged in and that error is returned
        // with its description replaced. A failure reported without an error lets the logoff go
        // on.
        if (unbind && !NBPushManager::sharedInstance()->unbindDeviceWithError(&failure) && failure) {
            failure->setDescription("解除device token失败");
        } else {
            failure.reset();
            // A logoff that times out leaves isLoginSucceed_ true and returns
            // ServerTimeoutWithPeriod.
            if (!logoffSessionAndWait()) {
                failure = NBError::make(NBErrorTexts::ServerTimeoutWithPeriod);
            } else {
                // Local state is cleared only after the session confirmed the logoff.
                isLoginSucceed_ = false;
                saveAutoLoginEnabledToDB(false);
                NBPushManager::sharedInstance()->clearPushManager();
                _clearForLogoff();
            }
        }
    }
    isLoggingOff_ = false;
    if (error) *error = failure;
    return result;
}

void NBLoginService::xmppDidLogoff(XMPPManager&) {
    // Every logoff report, even one no logoff waits for, resets the retry count and wakes the
    // latest waiting logoff, if any.
    retryLoginCount_ = 0;
    std::lock_guard lock(semLogoffLock_);
    if (semLogoff_) semLogoff_->signal();
}

void NBLoginService::asyncLogoffWithUnbindDeviceToken(bool unbind) {
    auto self = shared(this);
    Queue::global()->async([self, unbind] {
        std::optional<NBError> error;
        self->logoffWithUnbindDeviceToken(unbind, &error);
        self->events().invoke([error](IChatManagerDelegate& d) { d.didLogoffWithError(error); });
    });
}

void NBLoginService::asyncLogoffWithUnbindDeviceToken(bool unbind, InfoCompletion completion,
                                                      std::shared_ptr<Queue> queue) {
    auto self = shared(this);
    Queue::global()->async([self, unbind, completion, queue] {
        std::optional<NBError> error;
        self->logoffWithUnbindDeviceToken(unbind, &error);
        // The completion always gets an empty Info, so only the error tells the outcome.
        nb_complete(queue, completion, Info(), error);
    });
}

// ---- Registration

bool NBLoginService::registerNewAccount(const std::string& username, const std::string& password,
                                        std::optional<NBError>* error) {
    std::optional<NBError> failure;
    // The checks run in this order, and the first failure wins. The app key is checked only for
    // being empty, not for its form as at login.
    if (username.empty())
        failure = NBError::make(NBErrorCode::EmptyUsername);
    else if (nb_isChinese(username))
        failure = NBError::make(NBErrorCode::ChineseUsername);
    else if (password.empty())
        failure = NBError::make(NBErrorTexts::EmptyPassword);
    else if (nb_isChinese(password))
        failure = NBError::make(NBErrorTexts::ChinesePassword);
    else if (config()->appkey().empty())
        failure = NBError::make(NBErrorTexts::InvalidAppkeyOfRegistration);
    if (!failure) {
        std::optional<NBError> requestError;
        // Sends the lowercased username and the password to the users API, and the request error's
        // description picks the error reported.
        XDHttpManager::shareManager().httpWithApiAfterAppkey(
            "users", 3, {}, {{"username", platform::lowercaseString(username)}, {"password", password}}, 20, 1,
            &requestError);
        if (requestError) {
            const std::string& reason = requestError->description();
            if (reason == "duplicate_unique_property_exists")
                failure = NBError::make(NBErrorCode::UsernameTaken);
            else if (reason == "illegal_argument")
                failure = NBError::make(NBErrorCode::InvalidUsername);
            else
                failure = NBError::make(NBErrorTexts::RegistrationFailed);
        }
    }
    // Without a request error, failure stays empty, which means the account was created.
    if (error) *error = failure;
    // The outcome is the error alone.
    return false;
}

void NBLoginService::asyncRegisterNewAccount(const std::string& username, const std::string& password) {
    auto self = shared(this);
    Queue::global()->async([self, username, password] {
        std::optional<NBError> error;
        // Reports the same username, password and error to the delegates as the completion variant
        // passes on.
        self->registerNewAccount(username, password, &error);
        self->events().invoke([username, password, error](IChatManagerDelegate& d) {
            d.didRegisterNewAccount(username, password, error);
        });
    });
}

void NBLoginService::asyncRegisterNewAccount(const std::string& username, const std::string& password,
                                             RegisterCompletion completion, std::shared_ptr<Queue> queue) {
    auto self = shared(this);
    Queue::global()->async([self, username, password, completion, queue] {
        std::optional<NBError> error;
        self->registerNewAccount(username, password, &error);
        nb_complete(queue, completion, username, password, error);
    });
}

// ---- The store's data after a login

std::optional<NBError> NBLoginService::importDataToNewDatabase() {
    const std::string account = config()->loginAccount().value_or("");
    // Importing needs a logged-in account, and without an older store there is nothing to import
    // and no error.
    if (account.empty()) return NBError::make(NBErrorCode::NotLoggedIn);
    if (!NBOldDBManager::existsOldDB()) return std::nullopt;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // A non-object value in the defaults is treated as empty. "accounts" lists already-imported
    // accounts, comma-separated: with "alice,bob" and account bob the import returns at once.
    Value marks = defaults.objectForKey(NBOldDBManager::kImportDefaultsKey).value_or(Value::object());
    if (!marks.is_object()) marks = Value::object();
    const std::string imported = stringIn(marks, "accounts");
    auto accounts = imported.empty() ? std::vector<std::string>{} : dx_splitAtComma(imported);
    if (std::find(accounts.begin(), accounts.end(), account) != accounts.end()) return std::nullopt;
    if (auto error = openStoreTwice(context().store(), account)) return error;

    // Each kind of record leaves the older store only once the new store committed it.
    auto& old = NBOldDBManager::sharedInstance();
    auto& store = context().store();
    bool allMoved = true;
    // An old kind is deleted only after the new store committed it. A kind that failed stays in
    // the older store, and allMoved turns false.
    auto moved = [&](bool committed, const std::function<void()>& deleteOld) {
        if (committed)
            deleteOld();
        else
            allMoved = false;
    };
    if (NBPushManager::sharedInstance()->hasFetchedPushConfigFromServer()) {
        // Once the push config came from the server, the older store's ignored group ids are
        // deleted without being imported.
        old.deleteIgnoredGroupIdsWithAccount(account);
    } else if (auto ids = old.loadIgnoredGroupIdsWithAccount(account)) {
        store.updateIgnoredGroupIds(*ids, account);
        // The commit is judged by reading the ids back, and an empty list counts as moved.
        moved(store.fetchIgnoredGroupIdsForAccount(account).has_value() || ids->empty(),
              [&] { old.deleteIgnoredGroupIdsWithAccount(account); });
    }
    if (hasFetchedMyGroupsFromServer()) {
        // Groups already fetched from the server replace the older store's, which are deleted
        // without being imported.
        old.deleteAllGroupsWithAccount(account);
    } else {
        auto groups = old.loadAllGroupsWithAccount(account);
        // An empty kind counts as moved, so its old records are still deleted.
        moved(groups.empty() || store.insertGroups(groups), [&] { old.deleteAllGroupsWithAccount(account); });
    }
    auto conversations = old.loadAllConversationsWithAccount(account);
    std::vector<NBConversationRow> rows;
    for (const auto& conversation : conversations) rows.push_back(conversation->row());
    moved(rows.empty() || store.insertConversations(rows, account),
          [&] { old.deleteAllConversationsWithAccount(account); });
    auto requests = old.loadAllReceiptReqsWithAccount(account);
    moved(requests.empty() || store.insertReceipts(requests), [&] { old.deleteAllReceiptReqsWithAccount(account); });
    auto responses = old.loadAllReceiptRespsWithAccount(account);
    moved(responses.empty() || store.insertReceipts(responses), [&] { old.deleteAllReceiptRespsWithAccount(account); });
    auto messages = old.loadAllMessagesWithAccount(account);
    moved(messages.empty() || store.insertMessages(messages, account),
          [&] { old.deleteAllMessagesWithAccount(account); });

    if (!allMoved) return std::nullopt;  // what is left is imported at a later login
    // The account is added to the list: "alice" and account bob give "alice,bob".
    accounts.push_back(account);
    std::string joined;
    for (const auto& name : accounts) joined += (joined.empty() ? "" : ",") + name;
    if (!joined.empty()) {
        marks["accounts"] = joined;
        defaults.setObject(marks, NBOldDBManager::kImportDefaultsKey);
        defaults.synchronize();
    }
    // The older store is deleted only after every kind moved and the account was recorded.
    old.deleteOldDB();
    return std::nullopt;
}

std::optional<NBError> NBLoginService::loadDataFromDatabase() {
    // The account comes from the config's login info, not from loginAccount() as in the import.
    const std::string account = stringIn(config()->loginInfo(), "username");
    if (account.empty()) return NBError::make(NBErrorCode::NotLoggedIn);
    if (auto error = openStoreTwice(context().store(), account)) return error;
    // After the store opens, ignored group ids, conversations and groups load in that order.
    NBPushManager::sharedInstance()->loadIgnoredGroupIdsFromDatabase();
    loadAllConversationsFromDatabaseWithAppend2Chat(true);
    loadMyGroupsFromStore();
    return std::nullopt;
}

std::optional<NBError> NBLoginService::upgradeDBFromSDKVersion(const std::string& from, const std::string& to) {
    // Any two nonempty version strings return no error, and an empty one returns
    // InvalidSdkVersion.
    if (from.empty() || to.empty()) return NBError::make(NBErrorTexts::InvalidSdkVersion);
    return std::nullopt;
}
