/*
 * Declares one getter and setter per switch for implementations to provide, plus non-virtual
 * aliases that forward to them.
 */
#pragma once
// The SDK's per-user switches (see NBLoginService+SettingOptions.cpp for when each is stored).
#include <optional>
#include <string>

#include "sdk/ChatManager/IChatManagerBase.h"

class IChatManagerSettingOptions : public virtual IChatManagerBase {
public:
    virtual void enableDeliveryNotification() = 0;
    virtual void disableDeliveryNotification() = 0;
    virtual std::optional<std::string> apnsNickname() const = 0;
    virtual void setApnsNickname(const std::optional<std::string>& nickname) = 0;
    virtual bool isAutoLoginEnabled() const = 0;
    virtual void setIsAutoLoginEnabled(bool enabled) = 0;
    virtual bool isAutoFetchBuddyList() const = 0;
    virtual void setIsAutoFetchBuddyList(bool enabled) = 0;
    virtual bool isUseIp() const = 0;
    virtual void setIsUseIp(bool on) = 0;
    virtual bool isAutoDeleteConversationWhenLeaveGroup() const = 0;
    virtual void setIsAutoDeleteConversationWhenLeaveGroup(bool enabled) = 0;
    // The aliases are not virtual and just forward, so overriding the virtual member also changes
    // what its alias returns or does.
    std::optional<std::string> nickname() const { return apnsNickname(); }
    void setNickname(const std::optional<std::string>& nickname) { setApnsNickname(nickname); }
    // Gives the buddy-list switch a name without the "is" prefix; it behaves exactly like
    // isAutoFetchBuddyList.
    bool autoFetchBuddyList() const { return isAutoFetchBuddyList(); }
    void setAutoFetchBuddyList(bool enabled) { setIsAutoFetchBuddyList(enabled); }
};
