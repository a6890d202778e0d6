#include "sdk/ChatManager/NBCompletion.h"
#include "sdk/ChatManager/NBPushManager.h"

#include <sys/utsname.h>

#include "platform/foundation/UserDefaults.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/XDHttpManager.h"
#include "sdk/Utility/database/DXDBManager.h"

using platform::Value;
using platform::dispatch::Queue;

namespace {

constexpr int64_t kPut = 1;
constexpr int64_t kPost = 3;
constexpr double kDefaultTimeout = -1;  // the REST client's 60 s

std::string operatingSystemVersion() {
    utsname name{};
    return ::uname(&name) == 0 ? std::string(name.release) : std::string();
}

XDHttpManager::Headers authorization() { return {{"Authorization", NBConfigManager::shareManager()->restToken()}}; }

std::string loginAccount() { return NBConfigManager::shareManager()->loginAccount().value_or(""); }

}  // namespace

std::shared_ptr<NBPushManager> NBPushManager::sharedInstance() {
    static const std::shared_ptr<NBPushManager> instance(new NBPushManager());
    return instance;
}

void NBPushManager::addDelegate(const std::shared_ptr<NBPushManagerDelegate>& delegate, std::shared_ptr<Queue> queue) {
    std::lock_guard lock(delegatesLock_);
    delegates_.add(delegate, std::move(queue));
}

void NBPushManager::removeDelegate(const NBPushManagerDelegate* delegate) {
    if (!delegate) return;
    std::lock_guard lock(delegatesLock_);
    delegates_.remove(delegate);
}

std::string NBPushManager::tokenText(const platform::Bytes& token) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    text.reserve(token.size() * 2);
    for (uint8_t byte : token) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

std::string NBPushManager::deviceToken() const {
    std::lock_guard lock(fieldsMutex_);
    return deviceToken_;
}

void NBPushManager::setDeviceToken(std::string token) {
    std::lock_guard lock(fieldsMutex_);
    deviceToken_ = std::move(token);
}

bool NBPushManager::hasRegisteredDevice() const {
    return !platform::UserDefaults::standardUserDefaults().stringForKey(kDeviceTokenKey).value_or("").empty();
}

// --- registering the token

bool NBPushManager::registerDeviceToken(const platform::Bytes& token, std::optional<NBError>* error) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const std::string text = tokenText(token);
    const std::string saved = defaults.stringForKey(kDeviceTokenKey).value_or("");
    setDeviceToken(saved);
    bool registered = false;
    std::optional<NBError> failure;
    if (!saved.empty() && saved == text) {
        registered = true;
    } else {
        setDeviceToken(text);
        auto manager = NBConfigManager::shareManager();
        if (manager->restToken().empty()) {
            if (error) *error = NBError(1002, "Not logged");
            return false;
        }
        if (!text.empty()) {
            Value body = {{"model", "ios"},
                          {"name", text},
                          {"token", text},
                          {"sdk_version", manager->sdkConfig()->sdkVersion()},
                          {"os_version", operatingSystemVersion()}};
            std::optional<NBError> requestError;
            XDHttpManager::shareManager().httpWithApiAfterAppkey("devices", kPost, authorization(), body,
                                                                 kDefaultTimeout, 1, &requestError);
            // A device the service already knows counts as registered.
            if (!requestError || requestError->description() == "duplicate_unique_property_exists") {
                defaults.setString(text, kDeviceTokenKey);
                defaults.synchronize();
                registered = true;
            } else {
                failure = NBError(requestError->errorCode(), kUnableToRegisterText);
            }
        }
    }
    if (error) *error = failure;
    if (isPushReady_ && NBChatManager::sharedInstance()->isLoggedIn() && !isBindDevice_) asyncBindDevice();
    return registered;
}

void NBPushManager::asyncRegisterDeviceToken(const platform::Bytes& token) {
    auto self = shared_from_this();
    Queue::global()->async([self, token] {
        std::optional<NBError> error;
        self->registerDeviceToken(token, &error);
        self->delegates_.invoke(
            [token, error](NBPushManagerDelegate& d) { d.didRegisterDeviceWithToken(token, error); });
    });
}

void NBPushManager::asyncRegisterDeviceToken(const platform::Bytes& token, TokenCompletion completion,
                                             std::shared_ptr<Queue> queue) {
    auto self = shared_from_this();
    Queue::global()->async([self, token, completion, queue] {
        std::optional<NBError> error;
        self->registerDeviceToken(token, &error);
        nb_complete(queue, completion, token, error);
    });
}

// --- binding

bool NBPushManager::bindDeviceWithError(std::optional<NBError>* error) {
    isBindDevice_ = true;
    const std::string token = deviceToken();
    auto manager = NBConfigManager::shareManager();
    std::optional<NBError> failure;
    if (token.empty()) {
        failure = NBError(1006, "can't get device token.");
    } else if (manager->apnsCertName().empty()) {
        failure = NBError(1006, "APNS certificate name is empty");
    } else {
        Value body = {{"device_token", token}, {"notifier_name", manager->apnsCertName()}};
        const std::string nickname = NBChatManager::sharedInstance()->apnsNickname().value_or("");
        if (!nickname.empty()) body["nickname"] = nickname;
        Value reply = XDHttpManager::shareManager().httpWithApiAfterAppkey(
            "users/" + loginAccount(), kPut, authorization(), body, kDefaultTimeout, 3, &failure);
        // The reply's user record carries the push options; reading them belongs to the options.
        if (!failure) hasFetchedPushConfigFromServer_ = true;
    }
    isBindDevice_ = !failure;
    if (error) *error = failure;
    return !failure;
}

void NBPushManager::asyncBindDevice() {
    auto self = shared_from_this();
    Queue::global()->async([self] {
        std::optional<NBError> error;
        self->bindDeviceWithError(&error);
        self->delegates_.invoke([error](NBPushManagerDelegate& d) { d.didBindDeviceWithError(error); });
    });
}

void NBPushManager::asyncBindDeviceWithCompletion(ErrorCompletion completion, std::shared_ptr<Queue> queue) {
    auto self = shared_from_this();
    Queue::global()->async([self, completion, queue] {
        std::optional<NBError> error;
        self->bindDeviceWithError(&error);
        nb_complete(queue, completion, error);
    });
}

bool NBPushManager::unbindDeviceWithError(std::optional<NBError>* error) {
    isBindDevice_ = false;
    std::optional<NBError> failure;
    XDHttpManager::shareManager().httpWithApiAfterAppkey("users/" + loginAccount(), kPut, authorization(),
                                                         {{"device_token", ""}, {"notifier_name", ""}}, kDefaultTimeout,
                                                         3, &failure);
    if (failure && failure->description() == "required_property_not_found") failure.reset();
    if (error) *error = failure;
    return !failure;
}

void NBPushManager::asyncUnbindDevice() {
    auto self = shared_from_this();
    Queue::global()->async([self] {
        std::optional<NBError> error;
        self->unbindDeviceWithError(&error);
        self->delegates_.invoke([error](NBPushManagerDelegate& d) { d.didUnbindDeviceWithError(error); });
    });
}

void NBPushManager::asyncUnbindDeviceWithCompletion(ErrorCompletion completion, std::shared_ptr<Queue> queue) {
    auto self = shared_from_this();
    Queue::global()->async([self, completion, queue] {
        std::optional<NBError> error;
        self->unbindDeviceWithError(&error);
        nb_complete(queue, completion, error);
    });
}

// --- the system's hooks

bool NBPushManager::applicationDidFinishLaunchingWithOptions(Application&, const Value& options) {
    if (options.is_object()) {
        auto payload = options.find(Application::kLaunchOptionsRemoteNotificationKey);
        if (payload != options.end() && !payload->is_null()) handleRemoteNotification(*payload);
    }
    return true;
}

void NBPushManager::applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&,
                                                                                const platform::Bytes& token) {
    isPushReady_ = true;
    asyncRegisterDeviceToken(token);
}

void NBPushManager::applicationDidFailToRegisterForRemoteNotificationsWithError(Application&,
                                                                                const platform::PlatformError& error) {
    isPushReady_ = false;
    const NBError wrapped = NBError::errorWithNSError(error);
    delegates_.invoke([wrapped](NBPushManagerDelegate& d) { d.didRegisterDeviceWithToken(std::nullopt, wrapped); });
}

void NBPushManager::applicationDidReceiveRemoteNotification(Application&, const Value& payload) {
    handleRemoteNotification(payload);
}

void NBPushManager::applicationDidReceiveRemoteNotification(Application&, const Value& payload,
                                                            Application::FetchCompletionHandler) {
    handleRemoteNotification(payload);
}

void NBPushManager::handleRemoteNotification(const Value& payload) {
    delegates_.invoke([payload](NBPushManagerDelegate& d) { d.didReceiveRemoteNotification(payload); });
}

// --- ignored groups and clearing

std::vector<std::string> NBPushManager::ignoredGroupIds() const {
    std::lock_guard lock(fieldsMutex_);
    return ignoredGroupIds_;
}

void NBPushManager::setIgnoredGroupIds(std::vector<std::string> groupIds) {
    std::lock_guard lock(fieldsMutex_);
    ignoredGroupIds_ = std::move(groupIds);
}

void NBPushManager::clearPushManager() {
    setIgnoredGroupIds({});
    isBindDevice_ = false;
    hasFetchedPushConfigFromServer_ = false;
}

std::vector<std::string> NBPushManager::loadIgnoredGroupIdsFromDatabase() {
    auto ids = DXDBManager::sharedInstance().fetchIgnoredGroupIdsForAccount(loginAccount());
    setIgnoredGroupIds(ids.value_or(std::vector<std::string>{}));
    return ignoredGroupIds();
}

void NBPushManager::asyncUpdatePushNickname(const std::string& nickname, ErrorCompletion completion,
                                            std::shared_ptr<Queue> queue) {
    Queue::global()->async([nickname, completion, queue] {
        std::optional<NBError> error;
        XDHttpManager::shareManager().httpWithApiAfterAppkey("users/" + loginAccount(), kPut, authorization(),
                                                             {{"nickname", nickname}}, kDefaultTimeout, 3, &error);
        nb_complete(queue, completion, error);
    });
}
