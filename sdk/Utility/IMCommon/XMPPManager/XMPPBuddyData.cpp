/*
 * Builds a buddy record from a roster user. It copies the user's bare address, flags, subscription
 * state and groups, plus the primary resource and its presence time when there is one.
 */
#include "sdk/Utility/IMCommon/XMPPManager/XMPPBuddyData.h"

#include "sdk/Utility/catagory/NSDate+NBCategory.h"

std::shared_ptr<XMPPBuddyData> XMPPBuddyData::createBuddyFromRosterUser(const platform::xmpp::RosterUser& user) {
    if (user.jid.user() == "admin") return nullptr;
    auto buddy = std::make_shared<XMPPBuddyData>();
    if (!user.nickname.empty()) buddy->setNickname(user.nickname);
    buddy->setJid(user.jid.bare());
    buddy->setIsOnline(user.isOnline);
    buddy->setIsPendingApproval(user.isPendingApproval);
    buddy->setSubscriptionState(user.subscriptionState);
    if (user.primaryResource) {
        buddy->setResource(user.primaryResource->jid.resource());
        // Adding 0.5 before the cast rounds a non-negative millisecond time to nearest: 1234.6
        // gives 1235.
        buddy->setLastResourceUpdateTime(
            int64_t(nb_timeIntervalSince1970InMilliSecond(user.primaryResource->presenceDate) + 0.5));
    }
    buddy->setGroups(user.groups);
    return buddy;
}
