/*
 * Registers the push token with the REST service, binds it to the logged-in user, edits the user's
 * push options and silenced groups, and passes system push callbacks to delegates. Each remote
 * call has a blocking form that reports through an optional error pointer. It also has two async
 * forms on the global queue: one notifies all delegates, and the other calls a completion on a
 * given queue. fieldsMutex_ guards the token, options and group ids. A successful registration
 * starts a bind when push is ready, the user is logged in and no bind has succeeded.
 */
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

// Method codes passed to httpWithApiAfterAppkey.
constexpr int64_t kPut = 1;
constexpr int64_t kPost = 3;
constexpr double kDefaultTimeout = -1;  // the REST client's 60 s

std::string operatingSystemVersion() {
    utsname name{};
    // Gives an empty string when uname fails, so the registration body can still be built.
    return ::uname(&name) == 0 ? std::string(name.release) : std::string();
}

// Every request carries the config manager's current REST token, sent as it is.
XDHttpManager::Headers authorization() { return {{"Authorization", NBConfigManager::shareManager()->restToken()}}; }

// An unset login account becomes an empty string here.
std::string pushLoginAccount() { return NBConfigManager::shareManager()->loginAccount().value_or(""); }

// The last element of a reply's "entities": the user's record.
const Value* lastEntity(const Value& reply) {
    // Returns null unless the reply is an object whose "entities" is a non-empty array ending in
    // an object. The pointer points into `reply`, so it is valid only while `reply` lives.
    if (!reply.is_object()) return nullptr;
    auto entities = reply.find("entities");
    if (entities == reply.end() || !entities->is_array() || entities->empty() || !entities->back().is_object())
        return nullptr;
    return &entities->back();
}

}  // namespace

NBPushManager::NBPushManager(DXDBManager& store) : store_(store) {}

void NBPushManager::addDelegate(const std::shared_ptr<NBPushManagerDelegate>& delegate, std::shared_ptr<Queue> queue) {
    std::lock_guard lock(delegatesLock_);
    delegates_.add(delegate, std::move(queue));
}

void NBPushManager::removeDelegate(const NBPushManagerDelegate* delegate) {
    // A null delegate is ignored.
    if (!delegate) return;
    std::lock_guard lock(delegatesLock_);
    delegates_.remove(delegate);
}

std::string NBPushManager::tokenText(const platform::Bytes& token) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    text.reserve(token.size() * 2);
    for (uint8_t byte : token) {
        // The high nibble comes first: the byte 0x1f gives "1f", so a 32-byte token yields 64
        // lowercase hex characters.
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
    // A missing key or an empty stored string counts as not registered.
    return !platform::UserDefaults::standardUserDefaults().stringForKey(kDeviceTokenKey).value_or("").empty();
}

// --- registering the token

bool NBPushManager::registerDeviceToken(const platform::Bytes& token, std::optional<NBError>* error) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const std::string text = tokenText(token);
    const std::string saved = defaults.stringForKey(kDeviceTokenKey).value_or("");
    // The saved token is loaded into memory first, so deviceToken() holds it even when the new
    // token matches.
    setDeviceToken(saved);
    bool registered = false;
    std::optional<NBError> failure;
    // Example: a saved "ab12" and a new token that renders as "ab12" skip the request and report
    // success. A first or different token goes to the service.
    if (!saved.empty() && saved == text) {
        registered = true;
    } else {
        // The new token becomes the in-memory one before the request, so a later bind uses it even
        // if registration fails.
        setDeviceToken(text);
        auto manager = NBConfigManager::shareManager();
        // With no REST token this returns NotLoggedIn at once and also skips the bind check at the
        // end.
        if (manager->restToken().empty()) {
            if (error) *error = NBError::make(NBErrorCode::NotLoggedIn);
            return false;
        }
        // An empty token sends nothing and ends with no error and a false result.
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
                // Only a token the service accepted is saved, so the next call with the same token
                // skips the request.
                defaults.setString(text, kDeviceTokenKey);
                defaults.synchronize();
                registered = true;
            } else {
                // Keeps the service's error code but replaces its text.
                failure = NBError(requestError->errorCode(), kUnableToRegisterText);
            }
        }
    }
    if (error) *error = failure;
    // Reached from both the cached and the fresh path, so an already registered token can still
    // trigger the session's first bind.
    if (isPushReady_ && NBChatManager::sharedInstance()->isLoggedIn() && !isBindDevice_) asyncBindDevice();
    return registered;
}

void NBPushManager::asyncRegisterDeviceToken(const platform::Bytes& token) {
    auto self = shared_from_this();
    // The token is copied into the block, so the caller's bytes may go away before the block runs.
    Queue::global()->async([self, token] {
        std::optional<NBError> error;
        self->registerDeviceToken(token, &error);
        // Delegates hear the outcome even when the cached token skipped the request.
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
    // Set at the start, so a registration finishing meanwhile does not start a second bind. The
    // value is corrected from the outcome at the end.
    isBindDevice_ = true;
    const std::string token = deviceToken();
    auto manager = NBConfigManager::shareManager();
    std::optional<NBError> failure;
    // A missing token is checked before a missing certificate name; either one fails without a
    // request.
    if (token.empty()) {
        failure = NBError::make(NBErrorCode::DeviceTokenUnavailable);
    } else if (manager->apnsCertName().empty()) {
        failure = NBError::make(NBErrorTexts::PushCertificateNameEmpty);
    } else {
        Value body = {{"device_token", token}, {"notifier_name", manager->apnsCertName()}};
        const std::string nickname = pushNotificationOptions()->nickname().value_or("");
        // An empty or missing nickname is left out of the body.
        if (!nickname.empty()) body["nickname"] = nickname;
        Value reply = XDHttpManager::shareManager().httpWithApiAfterAppkey(
            "users/" + pushLoginAccount(), kPut, authorization(), body, kDefaultTimeout, 3, &failure);
        // The reply's user record carries the user's options and silenced groups.
        if (!failure) {
            // The reply's record replaces the local options and silenced groups, and the groups
            // are also written to the store.
            takeUserRecordOfReply(reply);
            hasFetchedPushConfigFromServer_ = true;
        }
    }
    // A bind that failed leaves the device unbound, so that a later login or token tries again.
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
    // Cleared first, so a later token registration may bind again whatever this request returns.
    isBindDevice_ = false;
    std::optional<NBError> failure;
    XDHttpManager::shareManager().httpWithApiAfterAppkey("users/" + pushLoginAccount(), kPut, authorization(),
                                                         {{"device_token", ""}, {"notifier_name", ""}}, kDefaultTimeout,
                                                         3, &failure);
    // The service answering required_property_not_found is treated as success.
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
        // A launch carrying a push payload hands it to the delegates like any received
        // notification. A missing or null payload does nothing.
        if (payload != options.end() && !payload->is_null()) handleRemoteNotification(*payload);
    }
    // The result is true whatever the options hold.
    return true;
}

void NBPushManager::applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&,
                                                                                const platform::Bytes& token) {
    // Push is marked available before registering, so a successful registration can bind right
    // away.
    isPushReady_ = true;
    asyncRegisterDeviceToken(token);
}

void NBPushManager::applicationDidFailToRegisterForRemoteNotificationsWithError(Application&,
                                                                                const platform::PlatformError& error) {
    // With push marked unavailable, registrations that finish later no longer start a bind.
    isPushReady_ = false;
    const NBError wrapped = NBError::errorWithNSError(error);
    // Delegates get a null token together with the wrapped platform error.
    delegates_.invoke([wrapped](NBPushManagerDelegate& d) { d.didRegisterDeviceWithToken(std::nullopt, wrapped); });
}

void NBPushManager::applicationDidReceiveRemoteNotification(Application&, const Value& payload) {
    handleRemoteNotification(payload);
}

void NBPushManager::applicationDidReceiveRemoteNotification(Application&, const Value& payload,
                                                            Application::FetchCompletionHandler) {
    // Handled the same way as the form without a fetch handler.
    handleRemoteNotification(payload);
}

void NBPushManager::handleRemoteNotification(const Value& payload) {
    delegates_.invoke([payload](NBPushManagerDelegate& d) { d.didReceiveRemoteNotification(payload); });
}

// --- push options and silenced groups

NBPushManager::OptionsPtr NBPushManager::pushNotificationOptions() const {
    std::lock_guard lock(fieldsMutex_);
    // Returns the shared object itself, so holders see in-place updates until clearPushManager
    // swaps in a new one.
    return pushOptions_;
}

NBPushManager::OptionsPtr NBPushManager::setPushNotificationOptionsWithDict(const Value& record) {
    std::lock_guard lock(fieldsMutex_);
    // The existing object is updated in place while the lock is held.
    pushOptions_->updateFromUserRecord(record);
    return pushOptions_;
}

bool NBPushManager::takeUserRecordOfReply(const Value& reply) {
    const Value* record = lastEntity(reply);
    // A reply without a usable record changes nothing and returns false.
    if (!record) return false;
    setPushNotificationOptionsWithDict(*record);
    updateIgnoredGroupIds(*record);
    return true;
}

NBPushManager::OptionsPtr NBPushManager::updateServerPushNotification(const OptionsPtr& options,
                                                                      std::optional<NBError>* error) {
    // The error is reset first, so an old value cannot outlive a successful call.
    if (error) error->reset();
    if (!options) {
        if (error) *error = NBError::make(NBErrorCode::InvalidPushOptions);
        return pushNotificationOptions();
    }
    // Rejects only when both the REST token and the login account are empty; with either one
    // present, the request is sent.
    if (NBConfigManager::shareManager()->restToken().empty() && pushLoginAccount().empty()) {
        if (error) *error = NBError::make(NBErrorTexts::NotLoggedInForPushOptions);
        return pushNotificationOptions();
    }
    std::optional<NBError> failure;
    Value reply = XDHttpManager::shareManager().httpWithApiAfterAppkey(
        "users/" + pushLoginAccount(), kPut, authorization(), options->serverBody(), kDefaultTimeout, 3, &failure);
    if (failure) {
        if (error) *error = failure;
        // A failed request returns null, whereas the two checks above return the current options.
        return nullptr;
    }
    // A successful reply without a record leaves the options as they are. This path never updates
    // the silenced groups.
    if (const Value* record = lastEntity(reply)) return setPushNotificationOptionsWithDict(*record);
    return pushNotificationOptions();
}

std::vector<std::string> NBPushManager::ignoredGroupIds() const {
    std::lock_guard lock(fieldsMutex_);
    return ignoredGroupIds_;
}

void NBPushManager::setIgnoredGroupIds(std::vector<std::string> groupIds) {
    std::lock_guard lock(fieldsMutex_);
    ignoredGroupIds_ = std::move(groupIds);
}

void NBPushManager::updateIgnoredGroupIds(const Value& record) {
    if (!record.is_object()) return;
    auto groupIds = NBPushNotificationOptions::ignoredGroupIdsFromUserRecord(record);
    setIgnoredGroupIds(groupIds);
    // The list is stored in memory and written to the store under the current login account.
    store_.updateIgnoredGroupIds(groupIds, pushLoginAccount());
}

std::optional<NBPushManager::GroupIds> NBPushManager::ignoreGroupPushNotification(const std::string& groupId,
                                                                                  bool isIgnore,
                                                                                  std::optional<NBError>* error) {
    if (error) error->reset();
    Value body = Value::object();
    // The body holds one key, the ignore prefix followed by the group id, with isIgnore as its
    // value.
    body[std::string(NBPushNotificationOptions::kIgnoreKeyPrefix).append(groupId)] = isIgnore;
    std::optional<NBError> failure;
    Value reply = XDHttpManager::shareManager().httpWithApiAfterAppkey(
        "users/" + pushLoginAccount(), kPut, authorization(), body, kDefaultTimeout, 3, &failure);
    // A null reply or an empty object counts as failure even without a request error.
    const bool empty = reply.is_null() || (reply.is_object() && reply.empty());
    if (failure || empty || !takeUserRecordOfReply(reply)) {
        // The code is 0 when the request succeeded but the reply was unusable.
        if (error) *error = NBError(failure ? failure->errorCode() : 0, kIgnoreFailedText);
        return std::nullopt;
    }
    hasFetchedPushConfigFromServer_ = true;
    // Returns the whole silenced list as parsed from the reply, not only the changed group.
    return ignoredGroupIds();
}

void NBPushManager::asyncIgnoreGroupPushNotification(const std::string& groupId, bool isIgnore) {
    auto self = shared_from_this();
    Queue::global()->async([self, groupId, isIgnore] {
        std::optional<NBError> error;
        auto groupIds = self->ignoreGroupPushNotification(groupId, isIgnore, &error);
        self->delegates_.invoke(
            [groupIds, error](NBPushManagerDelegate& d) { d.didIgnoreGroupPushNotification(groupIds, error); });
    });
}

void NBPushManager::asyncIgnoreGroupPushNotification(const std::string& groupId, bool isIgnore,
                                                     GroupIdsCompletion completion, std::shared_ptr<Queue> queue) {
    auto self = shared_from_this();
    Queue::global()->async([self, groupId, isIgnore, completion, queue] {
        std::optional<NBError> error;
        auto groupIds = self->ignoreGroupPushNotification(groupId, isIgnore, &error);
        nb_complete(queue, completion, groupIds, error);
    });
}

void NBPushManager::clearPushManager() {
    {
        std::lock_guard lock(fieldsMutex_);
        ignoredGroupIds_.clear();
        // A new options object replaces the old one, so holders of the old pointer keep their
        // values.
        pushOptions_ = std::make_shared<NBPushNotificationOptions>();
    }
    isBindDevice_ = false;
    // Both flags are reset, so the next session binds and fetches the configuration again.
    hasFetchedPushConfigFromServer_ = false;
}

std::vector<std::string> NBPushManager::loadIgnoredGroupIdsFromDatabase() {
    auto ids = store_.fetchIgnoredGroupIdsForAccount(pushLoginAccount());
    // A missing entry in the store leaves an empty list.
    setIgnoredGroupIds(ids.value_or(std::vector<std::string>{}));
    return ignoredGroupIds();
}
