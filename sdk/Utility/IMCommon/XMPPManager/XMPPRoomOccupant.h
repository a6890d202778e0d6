#pragma once
// Entries of a room's affiliation lists (owner, admin, member, outcast).
#include <optional>
#include <string>

#include "platform/xmpp/JID.h"

class XMPPRoomOccupantNimbrel {
public:
    XMPPRoomOccupantNimbrel() = default;
    XMPPRoomOccupantNimbrel(std::optional<platform::xmpp::JID> jid, std::string affiliation,
                            std::optional<std::string> groupNick = std::nullopt)
        : jid_(std::move(jid)), affiliation_(std::move(affiliation)), groupNick_(std::move(groupNick)) {}

    // The occupant's address (none when the item's "jid" did not parse).
    const std::optional<platform::xmpp::JID>& jid() const { return jid_; }
    void setJid(std::optional<platform::xmpp::JID> jid) { jid_ = std::move(jid); }
    const std::string& affiliation() const { return affiliation_; }
    void setAffiliation(std::string affiliation) { affiliation_ = std::move(affiliation); }
    // The nickname in the room; none for the owner learned from room information.
    const std::optional<std::string>& groupNick() const { return groupNick_; }
    void setGroupNick(std::optional<std::string> nick) { groupNick_ = std::move(nick); }

    // The same occupant: both addresses equal by user and domain (the resource is ignored).
    bool isEqual(const XMPPRoomOccupantNimbrel& other) const;
    bool operator==(const XMPPRoomOccupantNimbrel& other) const { return isEqual(other); }

private:
    std::optional<platform::xmpp::JID> jid_;
    std::string affiliation_;
    std::optional<std::string> groupNick_;
};

// A lighter record of the same kind; the room's lists do not use it.
class XMPPRoomOccupantData {
public:
    const std::string& jid() const { return jid_; }
    void setJid(std::string jid) { jid_ = std::move(jid); }
    const std::string& affiliation() const { return affiliation_; }
    void setAffiliation(std::string affiliation) { affiliation_ = std::move(affiliation); }

private:
    std::string jid_;
    std::string affiliation_;
};
