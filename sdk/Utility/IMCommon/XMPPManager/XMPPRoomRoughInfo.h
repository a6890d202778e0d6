#pragma once
// What the client learns about a room without being in it: the room summary read from a
// service-discovery information answer or a room list, and the group summary the session hands to
// the group service with the room lists.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/xmpp/JID.h"

class XMPPRoomRoughInfo {
public:
    std::optional<platform::xmpp::JID> roomJid;
    // Texts are empty while unknown.
    std::string roomOwner;    // the owner's address text
    std::string roomSubject;  // the room's name, which is the group subject
    std::string roomDescription;
    int64_t maxUsers = 0;
    int64_t occupantsCount = 0;        // members (affiliations)
    int64_t onlineOccupantsCount = 0;  // occupants present
    bool isPublic = false;
    bool isMemberByDefault = false;
    bool isMembersOnly = false;          // joining needs the owner's approval
    bool isAllowInvite = false;          // members may invite
    bool isAllowPrivateMessage = false;  // the anonymous style

    // The group style (NBGroupStyle) these flags describe.
    int64_t groupStyle() const;
};

class XMPPGroupRoughInfo {
public:
    std::string groupJid;  // the room's bare address
    std::string groupSubject;
    std::string groupDescription;
    bool isPublic = false;
    bool isMemberByDefault = false;
    bool isMembersOnly = false;
    bool isAllowInvite = false;
};
