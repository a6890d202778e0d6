/*
 * Two occupants match when both lack an address, or their addresses share user and domain.
 */
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoomOccupant.h"

bool XMPPRoomOccupantNimbrel::isEqual(const XMPPRoomOccupantNimbrel& other) const {
    if (!jid_ || !other.jid_) return !jid_ && !other.jid_;
    return jid_->isEqual(*other.jid_, platform::xmpp::JID::Bare);
}
