/*
 * Picks one group style from the room's flags, testing public, then private messages, then
 * members-only or invite.
 */
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoomRoughInfo.h"

#include "sdk/Group/NBGroupStyleSetting.h"

int64_t XMPPRoomRoughInfo::groupStyle() const {
    if (!isPublic) return isAllowInvite ? NBGroupStylePrivateMemberCanInvite : NBGroupStylePrivateOnlyOwnerInvite;
    // A public room that allows private messages is anonymous, whatever its members-only flag
    // says.
    if (isAllowPrivateMessage) return NBGroupStylePublicAnonymous;
    return isMembersOnly ? NBGroupStylePublicJoinNeedApproval : NBGroupStylePublicOpenJoin;
}
