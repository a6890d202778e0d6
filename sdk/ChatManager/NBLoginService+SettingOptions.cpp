// The login service's per-user switches: defaults, the settings file, and when each is written.
#include "sdk/ChatManager/NBLoginService.h"
#include "sdk/ChatManager/NBPushNotificationOptions.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Utility/database/DXDBManager.h"

using platform::Value;

namespace {

// Reads one switch from the settings object. A boolean is used as it is, and a number counts as
// true when nonzero (0.5 gives true, 0 gives false). A missing key or any other type gives the
// fallback.
bool boolOr(const Value& settings, const char* key, bool fallback) {
    auto it = settings.find(key);
    if (it == settings.end()) return fallback;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    return fallback;
}

}  // namespace

// Fills the switches from the stored settings. A key absent from the file leaves auto-login off,
// buddy-list fetching off and group invitations accepted.
void NBLoginService::loadSDKOptionsFromDatabase() {
    const Value settings = context().store().loadSDKSettingInfo();
    isAutoLoginEnabled_ = boolOr(settings, "AutoLogin", false);
    isAutoAcceptGroupInvitation_ = boolOr(settings, "AutoAcceptGroupInvitation", true);
    isAutoFetchBuddyList_ = boolOr(settings, "AutoFetchBuddyList", false);
    {
        // The nickname is set under optionsLock_ because apnsNickname() and the push callback in
        // setApnsNickname touch it from other threads. An empty stored string counts as no
        // nickname.
        std::lock_guard lock(optionsLock_);
        auto nickname = settings.find("PushNickname");
        if (nickname != settings.end() && nickname->is_string() && !nickname->get<std::string>().empty())
            apnsNickname_ = nickname->get<std::string>();
        else
            apnsNickname_.reset();
    }
    // This switch is not read from the settings: each load sets it back to true.
    isAutoDeleteConversationWhenLeaveGroup_ = true;
}

bool NBLoginService::saveSDKOptionsToDB() {
    // Writes group-invitation acceptance, auto-login and, when one is set, the push nickname.
    // Without a nickname the key is left out rather than written empty.
    Value settings = {{"AutoAcceptGroupInvitation", isAutoAcceptGroupInvitation()},
                      {"AutoLogin", isAutoLoginEnabled()}};
    if (auto nickname = apnsNickname()) settings["PushNickname"] = *nickname;
    context().store().updateSettingInfo(settings);
    return true;
}

void NBLoginService::saveAutoLoginEnabledToDB(bool enabled) {
    // Memory changes before the store does, so readers see the new value while the write is still
    // running.
    isAutoLoginEnabled_ = enabled;
    context().store().updateAotoLogin(enabled);
}

void NBLoginService::clearLoginState() {
    isLoggingIn_ = false;
    isLoggingOff_ = false;
    std::lock_guard lock(optionsLock_);
    apnsNickname_.reset();
}

void NBLoginService::setIsAutoLoginEnabled(bool enabled) {
    // Only a logged-in user can change auto-login. Otherwise the call is dropped and neither
    // memory nor the store changes.
    if (enabled == isAutoLoginEnabled() || !isLoggedIn()) return;
    saveAutoLoginEnabledToDB(enabled);
}

void NBLoginService::setIsAutoFetchBuddyList(bool enabled) {
    if (enabled == isAutoFetchBuddyList()) return;
    // Unlike the group-invitation setter, this writes to the store whether or not a user is logged
    // in.
    context().store().updateAutoFetchBuddyList(enabled);
    isAutoFetchBuddyList_ = enabled;
}

void NBLoginService::setIsAutoAcceptGroupInvitation(bool enabled) {
    if (enabled == isAutoAcceptGroupInvitation()) return;
    // While logged off only memory changes; saveSDKOptionsToDB stores the value once the next
    // login succeeds.
    if (isLoggedIn()) context().store().updateAutoAcceptGroupInvitation(enabled);
    isAutoAcceptGroupInvitation_ = enabled;
}

bool NBLoginService::isUseIp() const { return NBConfigManager::shareManager()->sdkConfig()->enableIPAccess(); }

void NBLoginService::setIsUseIp(bool on) { NBConfigManager::shareManager()->setIsUseIp(on); }

std::optional<std::string> NBLoginService::apnsNickname() const {
    std::lock_guard lock(optionsLock_);
    return apnsNickname_;
}

void NBLoginService::setApnsNickname(const std::optional<std::string>& nickname) {
    // Whole optionals are compared, so setting none when none is set, or the same text again, does
    // nothing.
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
    asyncUpdatePushOptions(
        options,
        [service = weak(this), nickname](const std::shared_ptr<NBPushNotificationOptions>&,
                                         const std::optional<NBError>& error) {
            // The weak reference lets the service go away before the push update answers. In that
            // case, and on any error, the nickname stays as it was.
            auto self = service.lock();
            if (error || !self) return;
            std::lock_guard lock(self->optionsLock_);
            self->apnsNickname_ = nickname;
        },
        context().chatQueue());
}
