#pragma once
// The listener protocol of a group room. Every callback is optional (an empty default), takes the
// room first and runs on the queue the listener registered with. `answer` is the server's IQ, null
// when the request timed out (60 s). Callbacks marked "never sent" are declared for listeners that
// implement the one-occupant forms; the room never sends them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/xmpp/Element.h"
#include "platform/xmpp/JID.h"

class XMPPRoom;

// Why this client is out of a room (xmppRoomDidLeaveReason).
enum XMPPRoomLeaveReason : int64_t {
    XMPPRoomLeaveReasonKicked = 1,             // removed by the owner
    XMPPRoomLeaveReasonLeft = 2,               // left the group of its own accord
    XMPPRoomLeaveReasonDestroyedByMe = 3,      // this client destroyed the room
    XMPPRoomLeaveReasonDestroyedByOthers = 4,  // someone else destroyed it
};

class XMPPRoomDelegate {
public:
    using ElementPtr = platform::xmpp::ElementPtr;
    using JID = platform::xmpp::JID;

    virtual ~XMPPRoomDelegate() = default;

    // 1. Own presence with status 201: the room was newly made by this client.
    virtual void xmppRoomDidCreate(XMPPRoom&) {}
    // 2. The owner form ("x" of jabber:x:data) of a plain form fetch.
    virtual void xmppRoomDidFetchConfigurationForm(XMPPRoom&, const ElementPtr& /*form*/) {}
    // 3. Never sent.
    virtual void xmppRoomWillSendConfiguration(XMPPRoom&, const ElementPtr& /*iq*/) {}
    // 4, 5. A plain form submission answered "result" / refused or timed out.
    virtual void xmppRoomDidConfigure(XMPPRoom&, const ElementPtr& /*answer*/) {}
    virtual void xmppRoomDidNotConfigure(XMPPRoom&, const ElementPtr& /*answer*/) {}
    // 6. The room refused a join: its "error" element (code and text).
    virtual void xmppRoomDidFailToJoinWithElement(XMPPRoom&, const ElementPtr& /*error*/) {}
    // A create found the room already there: its refusal ("error" element), or none when the
    // create went into the room as a join (no status 201).
    virtual void xmppRoomDidFailToCreate(XMPPRoom&, const ElementPtr& /*error*/) {}
    // 7. The room accepted a join or create (no element).
    virtual void xmppRoomDidSucceedToJoinWithElement(XMPPRoom&, const ElementPtr& /*none*/) {}
    // 8. This client is out of the room, for a reason of XMPPRoomLeaveReason.
    virtual void xmppRoomDidLeaveReason(XMPPRoom&, int64_t /*reason*/) {}
    // 9, 10. The room's subject changed / a subject change was refused (the room's message).
    virtual void xmppRoomDidChangeSubject(XMPPRoom&, const ElementPtr& /*message*/) {}
    virtual void xmppRoomDidNotChangeSubject(XMPPRoom&, const ElementPtr& /*message*/) {}
    // 11-14. Description change and rename through the owner form.
    virtual void xmppRoomDidChangeDescription(XMPPRoom&, const ElementPtr& /*answer*/) {}
    virtual void xmppRoomDidNotChangeDescription(XMPPRoom&, const ElementPtr& /*answer*/) {}
    virtual void xmppRoomDidChangeRoomName(XMPPRoom&, const ElementPtr& /*answer*/) {}
    virtual void xmppRoomDidNotChangeRoomName(XMPPRoom&, const ElementPtr& /*answer*/) {}
    // 15, 16. Never sent.
    virtual void xmppRoomDidChangePassword(XMPPRoom&, const ElementPtr& /*iq*/) {}
    virtual void xmppRoomDidNotChangePassword(XMPPRoom&, const ElementPtr& /*iq*/) {}
    // 17, 18. Never sent.
    virtual void xmppRoomDidKickOccupant(XMPPRoom&, const ElementPtr& /*iq*/) {}
    virtual void xmppRoomDidNotKickOccupant(XMPPRoom&, const ElementPtr& /*iq*/) {}
    // 19, 20. Removal.
    virtual void xmppRoomDidKickOccupants(XMPPRoom&, const ElementPtr& /*answer*/) {}
    virtual void xmppRoomDidNotKickOccupants(XMPPRoom&, const ElementPtr& /*answer*/) {}
    // 21, 22. Never sent.
    virtual void xmppRoomDidBlockOccupant(XMPPRoom&, const ElementPtr& /*iq*/) {}
    virtual void xmppRoomDidNotBlockOccupant(XMPPRoom&, const ElementPtr& /*iq*/) {}
    // 23, 24. Ban.
    virtual void xmppRoomDidBlockOccupants(XMPPRoom&, const ElementPtr& /*answer*/) {}
    virtual void xmppRoomDidNotBlockOccupants(XMPPRoom&, const ElementPtr& /*answer*/) {}
    // 25, 26. Never sent.
    virtual void xmppRoomDidUnblockOccupant(XMPPRoom&, const ElementPtr& /*iq*/) {}
    virtual void xmppRoomDidNotUnblockOccupant(XMPPRoom&, const ElementPtr& /*iq*/) {}
    // 27, 28. Unban.
    virtual void xmppRoomDidUnblockOccupants(XMPPRoom&, const ElementPtr& /*answer*/) {}
    virtual void xmppRoomDidNotUnblockOccupants(XMPPRoom&, const ElementPtr& /*answer*/) {}
    // 29, 30. Never sent.
    virtual void xmppRoomDidChangeAffiliation(XMPPRoom&, const ElementPtr& /*iq*/) {}
    virtual void xmppRoomDidNotChangeAffiliation(XMPPRoom&, const ElementPtr& /*iq*/) {}
    // 31, 32. Affiliation change.
    virtual void xmppRoomDidChangeAffiliations(XMPPRoom&, const ElementPtr& /*answer*/) {}
    virtual void xmppRoomDidNotChangeAffiliations(XMPPRoom&, const ElementPtr& /*answer*/) {}
    // 33. Own leave that keeps the affiliation (the presence).
    virtual void xmppRoomDidChangeRole(XMPPRoom&, const ElementPtr& /*presence*/) {}
    // 34, 35. A list fetched alone: its addresses and affiliation / its failure.
    virtual void xmppRoomDidFetchOccupantsForType(XMPPRoom&, const std::vector<JID>& /*occupants*/,
                                                  const std::string& /*affiliation*/) {}
    virtual void xmppRoomDidNotFetchOccupantsForType(XMPPRoom&, const ElementPtr& /*answer*/,
                                                     const std::string& /*affiliation*/) {}
    // 36, 37. Search of a room not necessarily joined.
    virtual void xmppRoomDidSearchRoomInfo(XMPPRoom&, const ElementPtr& /*answer*/) {}
    virtual void xmppRoomDidNotSearchRoomInfo(XMPPRoom&, const ElementPtr& /*answer*/) {}
    // 38, 39. Room information, with the member lists when `includesOccupants`.
    virtual void xmppRoomDidUpdateRoomInfoIncludesOccupants(XMPPRoom&, const ElementPtr& /*answer*/,
                                                            bool /*includesOccupants*/) {}
    virtual void xmppRoomDidNotUpdateRoomInfo(XMPPRoom&, const ElementPtr& /*answer*/) {}
    // 40, 41. Destroy.
    virtual void xmppRoomDidDestroy(XMPPRoom&, const ElementPtr& /*answer*/) {}
    virtual void xmppRoomDidNotDestroy(XMPPRoom&, const ElementPtr& /*answer*/) {}
    // 42, 43. Another occupant's available / unavailable presence; 44 never sent.
    virtual void xmppRoomOccupantDidJoinWithPresence(XMPPRoom&, const JID& /*occupant*/,
                                                     const ElementPtr& /*presence*/) {}
    virtual void xmppRoomOccupantDidLeaveWithPresence(XMPPRoom&, const JID& /*occupant*/,
                                                      const ElementPtr& /*presence*/) {}
    virtual void xmppRoomOccupantDidUpdateWithPresence(XMPPRoom&, const JID& /*occupant*/,
                                                       const ElementPtr& /*presence*/) {}
    // 45. A chat message from the room.
    virtual void xmppRoomDidReceiveMessageFromOccupant(XMPPRoom&, const ElementPtr& /*message*/,
                                                       const JID& /*occupant*/) {}
    // 46. An untagged item list answered (any type) or timed out; 47 never sent.
    virtual void xmppRoomDidEditPrivileges(XMPPRoom&, const ElementPtr& /*answer*/) {}
    virtual void xmppRoomDidNotEditPrivileges(XMPPRoom&, const ElementPtr& /*iq*/) {}
};
