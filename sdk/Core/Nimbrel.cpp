/*
 * Implements the SDK entry point. Registration writes the app key, the certificate name and the
 * switches into the configuration record, starts the log server and copies login and settings from
 * an old database once. The life-cycle hooks forward to the push manager first. Launch then
 * reloads the chat options and, with automatic login on, restores the stored login info, opens the
 * account's database, and either starts the login or turns automatic login off. The background
 * task identifier is shared through an atomic, and the expiry handler clears it only while it
 * still names that handler's own task.
 */
#include "sdk/Core/Nimbrel.h"

#include <sys/utsname.h>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/xmpp/Stream.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/ChatManager/NBPushManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/NBLogServer.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/catagory/NSString+NBValid.h"
#include "sdk/Utility/database/DXDBManager.h"
#include "sdk/Utility/database/NBOldDBManager.h"

using platform::Value;
using platform::dispatch::Queue;

namespace {

// A switch given as a boolean, a number or a text ("YES", "true", a number).
bool truthOf(const Value& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    // Text is true when it starts with Y, y, T or t, as in "YES" or "true". Otherwise it must
    // parse as a number, so "1" is true while "0" and "no" are false, because stod throws on "no".
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.empty()) return false;
        const char first = text[0];
        if (first == 'Y' || first == 'y' || first == 'T' || first == 't') return true;
        try {
            return std::stod(text) != 0;
        } catch (...) {
            return false;
        }
    }
    // Null, arrays and objects count as off.
    return false;
}

// A parameter as text: texts as they are, numbers by their text form; none otherwise.
std::optional<std::string> textParameter(const Value& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // Integers are written without a fraction, so 5222 becomes "5222".
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    if (it->is_number()) {
        const double number = it->get<double>();
        // A double with no fractional part is also written as an integer, so 5222.0 gives "5222".
        // Other doubles keep std::to_string's six decimals, so 1.5 gives "1.500000".
        return number == static_cast<double>(static_cast<int64_t>(number))
                   ? std::to_string(static_cast<int64_t>(number))
                   : std::to_string(number);
    }
    return std::nullopt;
}

std::shared_ptr<NBChatManager> chat() { return NBChatManager::sharedInstance(); }

}  // namespace

std::shared_ptr<Nimbrel> Nimbrel::sharedInstance() {
    // The function-local static is built once, even under concurrent first calls. The constructor
    // is private, so new is used instead of make_shared.
    static const std::shared_ptr<Nimbrel> instance(new Nimbrel());
    return instance;
}

// Each manager is fetched from its own singleton, so the accessors return the same objects the
// rest of the SDK uses.
Nimbrel::Nimbrel() {
    deviceManager_ = NBDeviceManager::sharedInstance();
    pushManager_ = NBPushManager::sharedInstance();
    chatManager_ = NBChatManager::sharedInstance();
}

std::shared_ptr<IChatManager> Nimbrel::chatManager() const { return chatManager_; }
std::shared_ptr<NBDeviceManager> Nimbrel::deviceManager() const { return deviceManager_; }
std::shared_ptr<IPushManager> Nimbrel::pushManager() const { return pushManager_; }
std::string Nimbrel::sdkVersion() const { return NBConfigManager::shareManager()->sdkConfig()->sdkVersion(); }

void Nimbrel::enableUncaughtExceptionHandler() { NBLogServer::sharedInstance().enableUncaughtExceptionHandler(); }

void Nimbrel::asyncUploadLogToServerWithCompletion(std::function<void()> completion) {
    NBLogServer::sharedInstance().asyncUploadLogToServerWithCompletion(std::move(completion));
}

// ---- Registration

std::optional<NBError> Nimbrel::registerSDKWithAppKey(const std::string& appKey, const std::string& apnsCertName,
                                                      const Value& otherConfig) {
    // A malformed key returns before any state changes, so the earlier configuration stays in
    // place.
    if (!nb_isAppkey(appKey)) return NBError::make(NBErrorCode::InvalidAppkey);
    auto manager = NBConfigManager::shareManager();
    auto record = manager->sdkConfig();
    // The record's addresses are derived from the key before the options are applied.
    record->refreshAddressWithAppkey(appKey);
    // Options are read only from a non-empty object. Absent keys leave the record's current
    // switches unchanged.
    if (otherConfig.is_object() && !otherConfig.empty()) {
        if (otherConfig.contains(kEnableConsoleLogger))
            record->setEnableConsoleLogger(truthOf(otherConfig[kEnableConsoleLogger]));
        if (otherConfig.contains(kUseHttps)) record->setUsingHttps(truthOf(otherConfig[kUseHttps]));
    }
    // The logger starts after the console switch is set, so its header check sees the new value.
    _startConsoleLogger();
    manager->setAppkey(appKey);
    manager->setApnsCertName(apnsCertName);
    // Copies from an old database only once, as recorded in the user defaults.
    _importConfigInfoToSqlite();
    // Stored host lists are loaded only with IP access on.
    if (record->enableIPAccess()) manager->loadHostsFromLocal();
    return std::nullopt;
}

std::optional<NBError> Nimbrel::registerPrivateServerWithParams(const Value& params) {
    // A missing or empty parameter object is not an error: nothing is changed and none is
    // returned.
    if (!params.is_object() || params.empty()) return std::nullopt;
    // A missing key becomes empty text, which fails the app-key check.
    const std::string appKey = textParameter(params, kAppkey).value_or("");
    if (!nb_isAppkey(appKey)) return NBError::make(NBErrorCode::InvalidAppkey);
    auto manager = NBConfigManager::shareManager();
    auto record = manager->sdkConfig();
    // Unlike registerSDKWithAppKey, the addresses are not refreshed from the key. Only the
    // parameters given below replace them.
    manager->setAppkey(appKey);
    manager->setApnsCertName(textParameter(params, kApnsCertName).value_or(""));
    // take applies a setter only for a present, non-empty value, so an empty address keeps the
    // configured one.
    auto take = [&](const char* key, const std::function<void(const std::string&)>& set) {
        if (auto value = textParameter(params, key); value && !value->empty()) set(*value);
    };
    take(kApiAddress, [&](const std::string& v) { record->setApiAddress(v); });
    take(kImAddress, [&](const std::string& v) { record->setImAddress(v); });
    take(kGroupDomain, [&](const std::string& v) { record->setGroupDomain(v); });
    take(kChatDomain, [&](const std::string& v) { record->setChatDomain(v); });
    // A port that is not a number, such as "abc", or that is out of long long range sets 0 instead
    // of failing the registration.
    take(kImPort, [&](const std::string& v) {
        try {
            record->setImPort(std::stoll(v));
        } catch (...) {
            record->setImPort(0);
        }
    });
    if (params.contains(kEnableConsoleLogger)) record->setEnableConsoleLogger(truthOf(params[kEnableConsoleLogger]));
    if (params.contains(kUseHttps)) record->setUsingHttps(truthOf(params[kUseHttps]));
    // IP access is set on every call. It is on only when the key is present and true, so leaving
    // the key out turns IP access off.
    record->setEnableIPAccess(params.contains(kEnableIPAccess) && truthOf(params[kEnableIPAccess]));
    _startConsoleLogger();
    _importConfigInfoToSqlite();
    return std::nullopt;
}

void Nimbrel::trustCertificateAuthorities(const std::string& pemFile) {
    platform::xmpp::Stream::addTrustedCertificateAuthorities(pemFile);
}

void Nimbrel::_startConsoleLogger() {
    NBLogServer::sharedInstance().start();
    if (NBConfigManager::shareManager()->sdkConfig()->enableConsoleLogger()) _logHeader();
}

// Reads what a log header would show; nothing is written.
void Nimbrel::_logHeader() {
    [[maybe_unused]] const std::string version = sdkVersion();
    utsname system{};
    ::uname(&system);
}

void Nimbrel::_importConfigInfoToSqlite() {
    // Without an old database there is nothing to import, and no mark is written.
    if (!NBOldDBManager::existsOldDB()) return;
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // The marks live in the user defaults under the old database's key. Anything stored there that
    // is not an object is replaced by an empty one.
    Value marks = defaults.objectForKey(NBOldDBManager::kImportDefaultsKey).value_or(Value::object());
    if (!marks.is_object()) marks = Value::object();
    // Once isInfoImport is true the copy is skipped, so it happens only once.
    if (!marks.empty() && truthOf(marks.value("isInfoImport", Value(false)))) return;
    auto& old = NBOldDBManager::sharedInstance();
    // Missing or empty login and settings are skipped, but the mark is still set afterwards, so
    // the import is not tried again.
    if (auto login = old.loadLoginInfo(); login && !login->empty()) DXDBManager::updateLoginInfo(*login);
    if (auto settings = old.loadConfigInfo(); settings && !settings->empty()) DXDBManager::updateSettingInfo(*settings);
    marks["isInfoImport"] = true;
    defaults.setObject(marks, NBOldDBManager::kImportDefaultsKey);
    defaults.synchronize();
}

// ---- Life cycle

void Nimbrel::applicationDidFinishLaunching(Application& application) {
    pushManager_->applicationDidFinishLaunching(application);
}

bool Nimbrel::applicationWillFinishLaunchingWithOptions(Application& application, const Value& options) {
    pushManager_->applicationWillFinishLaunchingWithOptions(application, options);
    // Always answers yes, whatever the push manager did.
    return true;
}

bool Nimbrel::applicationDidFinishLaunchingWithOptions(Application& application, const Value& options) {
    pushManager_->applicationDidFinishLaunchingWithOptions(application, options);
    auto manager = chat();
    // With current connection type 0, the delegates are told of connection state 1 before the
    // stored options load.
    if (deviceManager_->networkMonitor()->currentConnectionType() == 0)
        manager->delegates().invoke([](IChatManagerDelegate& d) { d.didConnectionStateChanged(1); });
    manager->loadSDKOptionsFromDatabase();
    // Without automatic login the launch ends here, answering yes.
    if (!manager->isAutoLoginEnabled()) return true;

    auto config = NBConfigManager::shareManager();
    // The login info is emptied first, so a failed restore leaves nothing from an earlier session.
    config->setLoginInfo(Value::object());
    const Value stored = manager->loadLastLoginInfo();
    const std::string username = stored.value("username", "");
    const std::string password = stored.value("password", "");
    // Both username and password must be non-empty. If either is missing, automatic login is
    // turned off and the delegates get StoredCredentialsMissing with no info.
    if (!username.empty() && !password.empty()) {
        config->changeLoginInfo([&](Value& info) {
            // Every stored field is copied, not only the two credentials.
            for (auto& [key, value] : stored.items()) info[key] = value;
        });
        // The account's database is opened before the delegates are told. They receive the merged
        // info together with the error saying whether the database opened.
        const auto error = DXDBManager::openNimbrelDatabaseWithAccount(username);
        const Value info = config->loginInfo();
        manager->delegates().invoke([info, error](IChatManagerDelegate& d) { d.willAutoLoginWithInfo(info, error); });
        // A database failure disables automatic login instead of attempting it.
        if (error)
            manager->setIsAutoLoginEnabled(false);
        else
            manager->asyncAutoLoginWithUsername(username, password);
    } else {
        const NBError error = NBError::make(NBErrorTexts::StoredCredentialsMissing);
        manager->setIsAutoLoginEnabled(false);
        manager->delegates().invoke([error](IChatManagerDelegate& d) { d.willAutoLoginWithInfo(std::nullopt, error); });
    }
    return true;
}

void Nimbrel::applicationDidEnterBackground(Application& application) {
    pushManager_->applicationDidEnterBackground(application);
    // The identifier lives in a shared pointer so the expiry handler, which can run after this
    // method returns, reads the value stored once beginBackgroundTask answers.
    auto taskId =
        std::make_shared<std::atomic<Application::BackgroundTaskIdentifier>>(Application::kInvalidBackgroundTask);
    const auto identifier = application.beginBackgroundTaskWithExpirationHandler([this, &application, taskId] {
        application.endBackgroundTask(*taskId);
        auto expected = taskId->load();
        // The shared identifier is cleared only if it still holds this task, so a task stored by a
        // later entry to the background is kept.
        backgroundTaskId_.compare_exchange_strong(expected, Application::kInvalidBackgroundTask);
        XMPPManager::sharedInstance()->scheduleReconnect();
    });
    *taskId = identifier;
    // Stored in the member so that applicationWillEnterForeground can end the task early.
    backgroundTaskId_ = identifier;
}

void Nimbrel::applicationWillEnterForeground(Application& application) {
    pushManager_->applicationWillEnterForeground(application);
    // exchange reads and clears the identifier in one step, so this hook ends a given task at most
    // once.
    const auto open = backgroundTaskId_.exchange(Application::kInvalidBackgroundTask);
    if (open != Application::kInvalidBackgroundTask) application.endBackgroundTask(open);
    // Only a logged-in session reconnects, and it does so on the global queue 1 s later instead of
    // inside the hook.
    if (chat()->isLoggedIn()) Queue::global()->after(1.0, [] { XMPPManager::sharedInstance()->tryReconnect(); });
}

// Termination only clears the chat manager's memory; no background task is ended here.
void Nimbrel::applicationWillTerminate(Application&) { chat()->_clearMemoryInfo(); }

void Nimbrel::applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application& application,
                                                                          const platform::Bytes& token) {
    pushManager_->applicationDidRegisterForRemoteNotificationsWithDeviceToken(application, token);
}

void Nimbrel::applicationDidFailToRegisterForRemoteNotificationsWithError(Application& application,
                                                                          const platform::PlatformError& error) {
    pushManager_->applicationDidFailToRegisterForRemoteNotificationsWithError(application, error);
}

void Nimbrel::applicationDidReceiveRemoteNotification(Application& application, const Value& payload) {
    pushManager_->applicationDidReceiveRemoteNotification(application, payload);
}

void Nimbrel::applicationDidReceiveRemoteNotification(Application& application, const Value& payload,
                                                      Application::FetchCompletionHandler handler) {
    pushManager_->applicationDidReceiveRemoteNotification(application, payload, std::move(handler));
}
