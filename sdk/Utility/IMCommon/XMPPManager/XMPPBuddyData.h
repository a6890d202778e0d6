#pragma once
// One friend as the session sees it: a roster user with its subscription, pending flag and primary
// resource. Two records are the same friend when their addresses are equal.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/xmpp/RosterMemoryStorage.h"

class XMPPBuddyData {
public:
    // The roster item's "name"; none when it has none.
    const std::optional<std::string>& nickname() const { return nickname_; }
    void setNickname(std::optional<std::string> nickname) { nickname_ = std::move(nickname); }
    // The peer's bare address.
    const std::string& jid() const { return jid_; }
    void setJid(std::string jid) { jid_ = std::move(jid); }
    // Resource of the peer's primary online resource; none while offline.
    const std::optional<std::string>& resource() const { return resource_; }
    void setResource(std::optional<std::string> resource) { resource_ = std::move(resource); }
    bool isOnline() const { return isOnline_; }
    void setIsOnline(bool online) { isOnline_ = online; }
    // My subscription request to the peer awaits the peer's answer.
    bool isPendingApproval() const { return isPendingApproval_; }
    void setIsPendingApproval(bool pending) { isPendingApproval_ = pending; }
    // 0 none, 1 "to", 2 "from", 3 "both".
    int64_t subscriptionState() const { return subscriptionState_; }
    void setSubscriptionState(int64_t state) { subscriptionState_ = state; }
    // Milliseconds since 1970 of the primary resource's last presence; 0 while offline.
    int64_t lastResourceUpdateTime() const { return lastResourceUpdateTime_; }
    void setLastResourceUpdateTime(int64_t milliseconds) { lastResourceUpdateTime_ = milliseconds; }
    const std::vector<std::string>& groups() const { return groups_; }
    void setGroups(std::vector<std::string> groups) { groups_ = std::move(groups); }

    bool isEqual(const XMPPBuddyData& other) const { return jid_ == other.jid_; }

    // The record of a roster user; none for the service account "admin", which is never a buddy.
    static std::shared_ptr<XMPPBuddyData> createBuddyFromRosterUser(const platform::xmpp::RosterUser& user);

private:
    std::optional<std::string> nickname_;
    std::string jid_;
    std::optional<std::string> resource_;
    bool isOnline_ = false;
    bool isPendingApproval_ = false;
    int64_t subscriptionState_ = 0;
    int64_t lastResourceUpdateTime_ = 0;
    std::vector<std::string> groups_;
};

using XMPPBuddyList = std::vector<std::shared_ptr<XMPPBuddyData>>;
