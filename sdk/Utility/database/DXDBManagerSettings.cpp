// The settings file of the message store (see DXDBManager.h).
#include "sdk/Utility/database/DXDBManager.h"

#include <functional>
#include <mutex>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/PropertyList.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/NBDataFolder.h"
#include "sdk/Utility/catagory/NBEncryption.h"

using platform::Value;

namespace {

// The file lives in the SDK data folder under this name (see sdkSettingPlistPath).
constexpr const char* kSettingsFileName = "nimbrelConfig.plist";
constexpr const char* kUsername = "username";
constexpr const char* kPassword = "password";
constexpr const char* kToken = "token";
constexpr const char* kAutoLogin = "AutoLogin";
constexpr const char* kAutoAcceptGroupInvitation = "AutoAcceptGroupInvitation";
constexpr const char* kAutoFetchBuddyList = "AutoFetchBuddyList";
constexpr const char* kPushNickname = "PushNickname";

// A function-local static, built on first use. It is the one lock over every read and write of the
// settings file, so read-change-write steps on different threads cannot drop each other's keys.
std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Numbers, booleans and empty strings do not count as text here.
bool isNonEmptyText(const Value& value) { return value.is_string() && !value.get_ref<const std::string&>().empty(); }

// Null when the value is not a dictionary or lacks the key. The pointer stays valid only while the
// dictionary lives unchanged.
const Value* member(const Value& dictionary, const char* key) {
    if (!dictionary.is_object()) return nullptr;
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &*it;
}

// The file's dictionary; none when the file is missing, empty, unreadable or holds something else.
std::optional<Value> readSettings(const std::string& path) {
    auto content = platform::readPropertyListFile(path);
    if (!content || !content->is_object()) return std::nullopt;
    return content;
}

// One read-change-write step under the settings lock. `change` answers false to write nothing.
bool update(const std::function<bool(Value&)>& change, bool needsExistingDictionary = false) {
    std::lock_guard lock(settingsMutex());
    auto path = DXDBManager::sdkSettingPlistPath();
    if (!path) return false;
    auto settings = readSettings(*path);
    if (!settings && needsExistingDictionary) return false;
    Value dictionary = settings ? std::move(*settings) : Value::object();
    if (!change(dictionary)) return false;
    return platform::writePropertyListFile(dictionary, *path);
}

// Gives an empty dictionary when there is no path or no readable file. The pick copies only the
// keys it wants into the answer.
Value load(const std::function<void(const Value& stored, Value& answer)>& pick) {
    Value answer = Value::object();
    std::lock_guard lock(settingsMutex());
    auto path = DXDBManager::sdkSettingPlistPath();
    if (!path) return answer;
    if (auto stored = readSettings(*path)) pick(*stored, answer);
    return answer;
}

// Stores a plain boolean under the key; the answer is update's.
bool setSwitch(const char* key, bool on) {
    return update([&](Value& dictionary) {
        dictionary[key] = on;
        return true;
    });
}

}  // namespace

// None when the data folder is unknown or empty, or when ensurePrivateFile fails. It is called
// under the settings lock by update and load.
std::optional<std::string> DXDBManager::sdkSettingPlistPath() {
    auto folder = NBDataFolderPath();
    if (!folder || folder->empty()) return std::nullopt;
    std::string path = *folder + "/" + kSettingsFileName;
    if (!platform::ensurePrivateFile(path)) return std::nullopt;
    return path;
}

// The username is stored as given; the password and token are stored encrypted. A key that is
// absent or empty in the info leaves the stored value as it was.
void DXDBManager::updateLoginInfo(const Value& info) {
    update([&](Value& dictionary) {
        if (auto* username = member(info, kUsername); username && isNonEmptyText(*username))
            dictionary[kUsername] = *username;
        for (const char* key : {kPassword, kToken}) {
            auto* value = member(info, key);
            if (value && isNonEmptyText(*value))
                dictionary[key] = NBAES256Base64Encrypt(value->get_ref<const std::string&>());
        }
        return true;
    });
}

// Blanks the three keys rather than removing them, and writes nothing when no file exists yet.
// loadSDKLoginInfo skips empty text, so the blanks read back as absent.
void DXDBManager::deleteLoginInfo() {
    update(
        [](Value& dictionary) {
            for (const char* key : {kUsername, kPassword, kToken}) dictionary[key] = "";
            return true;
        },
        /*needsExistingDictionary=*/true);
}

// AutoFetchBuddyList is not taken from the settings here; only updateAutoFetchBuddyList writes it.
void DXDBManager::updateSettingInfo(const Value& settings) {
    update([&](Value& dictionary) {
        // Taken as given, as long as a property list can hold the value.
        for (const char* key : {kAutoLogin, kAutoAcceptGroupInvitation}) {
            auto* value = member(settings, key);
            if (value && platform::isPropertyListValue(*value)) dictionary[key] = *value;
        }
        if (auto* nickname = member(settings, kPushNickname); nickname && isNonEmptyText(*nickname))
            dictionary[kPushNickname] = *nickname;
        return true;
    });
}

void DXDBManager::updateAotoLogin(bool on) {
    bool written = setSwitch(kAutoLogin, on);
    // Logs 1 when the switch was written and 0 when it was not.
    platform::logInfo("%d", written ? 1 : 0);
}

void DXDBManager::keepLoginUpToDateWithNewTokens() {
    // On each token save, the settings are read anew, and the login info is stored only while
    // auto-login is on.
    NBConfigManager::shareManager()->setTokenSavedHandler([](const Value& loginInfo) {
        const Value settings = loadSDKSettingInfo();
        const Value* autoLogin = member(settings, kAutoLogin);
        // A boolean true counts as on, and so does any nonzero number (1 or 2.5). A string,
        // including "1", or a missing key counts as off.
        bool on = autoLogin && (autoLogin->is_boolean() ? autoLogin->get<bool>()
                                                        : autoLogin->is_number() && autoLogin->get<double>() != 0);
        if (on) updateLoginInfo(loginInfo);
    });
}

void DXDBManager::updateAutoAcceptGroupInvitation(bool on) { setSwitch(kAutoAcceptGroupInvitation, on); }

void DXDBManager::updateAutoFetchBuddyList(bool on) { setSwitch(kAutoFetchBuddyList, on); }

void DXDBManager::updateNick(const std::string& nickname) {
    // An empty nickname is ignored, so a stored nickname cannot be cleared through this method.
    if (nickname.empty()) return;
    update([&](Value& dictionary) {
        dictionary[kPushNickname] = nickname;
        return true;
    });
}

Value DXDBManager::loadSDKLoginInfo() {
    return load([](const Value& stored, Value& answer) {
        if (auto* username = member(stored, kUsername); username && isNonEmptyText(*username))
            answer[kUsername] = *username;
        for (const char* key : {kPassword, kToken}) {
            auto* value = member(stored, key);
            if (!value || !isNonEmptyText(*value)) continue;
            // A password or token that fails to decrypt is left out of the answer rather than
            // given as stored.
            if (auto plain = NBAES256Base64Decrypt(value->get_ref<const std::string&>())) answer[key] = *plain;
        }
    });
}

Value DXDBManager::loadSDKSettingInfo() {
    return load([](const Value& stored, Value& answer) {
        for (const char* key : {kAutoLogin, kAutoAcceptGroupInvitation, kAutoFetchBuddyList})
            if (auto* value = member(stored, key)) answer[key] = *value;
        if (auto* nickname = member(stored, kPushNickname); nickname && isNonEmptyText(*nickname))
            answer[kPushNickname] = *nickname;
    });
}
