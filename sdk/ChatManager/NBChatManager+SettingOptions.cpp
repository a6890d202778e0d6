// The per-user switches: defaults, the settings file, and when each is written.
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/ChatManager/NBPushManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Utility/database/DXDBManager.h"

using platform::Value;

namespace {

// Reads a switch that may be stored as a boolean or as a number: a missing key or any other type
// gives the fallback, and a number counts as true when nonzero, e.g. 0 gives false, 2 gives true,
// a string gives the fallback.
bool boolOr(const Value& settings, const char* key, bool fallback) {
    auto it = settings.find(key);
    if (it == settings.end()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    return fallback;
}

}  // namespace

void NBChatManager::loadSDKOptionsFromDatabase() {
    const Value settings = DXDBManager::loadSDKSettingInfo();
    // Defaults for keys that are absent: auto login off, auto accept on, auto fetch off.
    isAutoLoginEnabled_ = boolOr(settings, "AutoLogin", false);
    isAutoAcceptGroupInvitation_ = boolOr(settings, "AutoAcceptGroupInvitation", true);
    isAutoFetchBuddyList_ = boolOr(settings, "AutoFetchBuddyList", false);
    {
        // Only the nickname is guarded by optionsLock_; the switches around it are written without
        // the lock.
        std::lock_guard lock(optionsLock_);
        auto nickname = settings.find("PushNickname");
        // An empty or non-string nickname clears it, so an empty string is never held as a
        // nickname.
        if (nickname != settings.end() && nickname->is_string() && !nickname->get<std::string>().empty())
            apnsNickname_ = nickname->get<std::string>();
        else
            apnsNickname_.reset();
    }
    // Not read from the settings: set to true on every load.
    isAutoDeleteConversationWhenLeaveGroup_ = true;
}

bool NBChatManager::saveSDKOptionsToDB() {
    // Only auto accept, auto login and the nickname are written here; auto fetch reaches the store
    // through setIsAutoFetchBuddyList alone. The result is always true.
    Value settings = {{"AutoAcceptGroupInvitation", isAutoAcceptGroupInvitation()},
                      {"AutoLogin", isAutoLoginEnabled()}};
    // With no nickname the key is left out rather than written empty.
    if (auto nickname = apnsNickname()) settings["PushNickname"] = *nickname;
    DXDBManager::updateSettingInfo(settings);
    return true;
}

void NBChatManager::saveAutoLoginEnabledToDB(bool enabled) {
    // Memory is set before the store, with no check of the login state; setIsAutoLoginEnabled is
    // the checked form.
    isAutoLoginEnabled_ = enabled;
    DXDBManager::updateAotoLogin(enabled);
}

void NBChatManager::setIsAutoLoginEnabled(bool enabled) {
    // An unchanged value, or any change while logged out, alters neither memory nor the store.
    if (enabled == isAutoLoginEnabled() || !isLoggedIn()) return;
    saveAutoLoginEnabledToDB(enabled);
}

void NBChatManager::setIsAutoFetchBuddyList(bool enabled) {
    // Unlike auto login, this works while logged out; the store is written before memory.
    if (enabled == isAutoFetchBuddyList()) return;
    DXDBManager::updateAutoFetchBuddyList(enabled);
    isAutoFetchBuddyList_ = enabled;
}

void NBChatManager::setIsAutoAcceptGroupInvitation(bool enabled) {
    if (enabled == isAutoAcceptGroupInvitation()) return;
    // While logged out, only the memory flag changes.
    if (isLoggedIn()) DXDBManager::updateAutoAcceptGroupInvitation(enabled);
    isAutoAcceptGroupInvitation_ = enabled;
}

// Kept in the config manager's SDK config, not in the settings file.
bool NBChatManager::isUseIp() const { return NBConfigManager::shareManager()->sdkConfig()->enableIPAccess(); }

void NBChatManager::setIsUseIp(bool on) { NBConfigManager::shareManager()->setIsUseIp(on); }

std::optional<std::string> NBChatManager::apnsNickname() const {
    std::lock_guard lock(optionsLock_);
    return apnsNickname_;
}

void NBChatManager::setApnsNickname(const std::optional<std::string>& nickname) {
    // Equal values, including two absent nicknames, return at once with no update.
    if (nickname == apnsNickname()) return;
    if (!isLoggedIn()) {
        // Reaches the settings file at the next login and the push options at the next binding.
        std::lock_guard lock(optionsLock_);
        apnsNickname_ = nickname;
        return;
    }
    // Logged in: the nickname changes once the push service took it. The update blocks the caller.
    auto options = std::make_shared<NBPushNotificationOptions>();
    options->setNickname(nickname);
    // The completion runs on chatQueue and stores the nickname only when there is no error and the
    // manager still exists; on failure the old nickname stays.
    asyncUpdatePushOptions(
        options,
        [service = weak(this), nickname](const PushOptions&, const std::optional<NBError>& error) {
            auto self = service.lock();
            if (error || !self) return;
            std::lock_guard lock(self->optionsLock_);
            self->apnsNickname_ = nickname;
        },
        context().chatQueue());
}
