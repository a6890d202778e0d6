// The session's group side: the room table, the group notices it sends, the room lists, and the
// events it makes of the multi-user-chat module's callbacks.
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoom.h"

using platform::xmpp::Element;
using platform::xmpp::ElementPtr;
using platform::xmpp::JID;

namespace {

// Turns the session's group activity into stanzas and delegate events: a table of chat rooms keyed
// by full address, outgoing multi-user-chat notices (invitation declines, answers to join
// applications, kick notices), requests for room lists and existence checks, and handlers for the
// multi-user-chat module's callbacks. Every outgoing notice goes through sendGroupNotice, which
// drops it when no stream exists. Incoming callbacks read the muc#user child of the message,
// reduce some addresses to bare form and pass the results to the delegates through notify. The
// module and stream are read through accessors that take streamMutex_, because stream set-up and
// tear-down replace them.
std::string bareText(const std::string& text) {
    auto jid = JID::parse(text);
    // Text that JID::parse rejects gives an empty string rather than a failure, so callers always
    // get a string.
    return jid ? jid->bare() : "";
}

// The muc#user child holding `name`, or null.
ElementPtr mucUserChild(const Element& message, const char* name) {
    auto x = message.element("x", kXMPPMUCUserNamespace);
    return x ? x->element(name) : nullptr;
}

// Tells an absent reason (nullopt) apart from an empty one; a null element also gives nullopt.
std::optional<std::string> reasonOf(const ElementPtr& element) {
    auto reason = element ? element->element("reason") : nullptr;
    if (!reason) return std::nullopt;
    return reason->stringValue();
}

// Each room keeps its bare address, or an empty string when it has none, and its subject; the
// description is copied only when withDescription is set, which is true for the user's own rooms
// and false for the public list.
std::vector<XMPPGroupRoughInfo> groupsOf(const std::vector<XMPPRoomRoughInfo>& rooms, bool withDescription) {
    std::vector<XMPPGroupRoughInfo> groups;
    for (const auto& room : rooms) {
        XMPPGroupRoughInfo group;
        group.groupJid = room.roomJid ? room.roomJid->bare() : "";
        group.groupSubject = room.roomSubject;
        if (withDescription) group.groupDescription = room.roomDescription;
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace

// --- the room table

std::shared_ptr<XMPPMUC> XMPPManager::xmppMuc() const {
    // Copied under streamMutex_ because setupStreamWithHostName and teardownStream swap xmppMuc_
    // under the same lock.
    std::lock_guard lock(streamMutex_);
    return xmppMuc_;
}

void XMPPManager::activateRoom(const std::shared_ptr<XMPPRoom>& room) {
    if (!room) return;
    // With no stream the room is not attached, but it is still entered in the table, where a later
    // setupStreamWithHostName with needActivityRooms attaches it.
    if (auto stream = xmppStream()) room->activate(stream);
    // Keyed by the full room address, so a new room with the same address replaces the old entry.
    setChatroom(room->roomJID().full(), room);
}

void XMPPManager::deactivateRoom(const std::shared_ptr<XMPPRoom>& room) {
    if (!room) return;
    // Only this room's entry: a newer room of the same address may have taken its place.
    std::shared_ptr<platform::xmpp::Module> removed;
    {
        std::lock_guard lock(chatroomDictLock_);
        auto entry = chatroomDict_.find(room->roomJID().full());
        // Compares pointers, not addresses: a table entry holding a different room object is left
        // alone.
        if (entry != chatroomDict_.end() && entry->second == room) {
            removed = std::move(entry->second);
            chatroomDict_.erase(entry);
        }
    }
    // Detaching runs on the room's queue; never wait for it from elsewhere, since a group may end
    // on a thread the room's queue is itself waiting for.
    const auto queue = room->moduleQueue();
    // On the room's own queue the detach runs at once; from anywhere else it is queued and this
    // call returns without waiting.
    if (queue->isCurrent())
        room->deactivate();
    else
        queue->async([room] { room->deactivate(); });
}

// Compares bare forms only: "a@x/r1" against a stream address of "a@x/r2" gives true. An empty or
// unparseable string, or no stream, gives false.
bool XMPPManager::roomJidIsEqualToUserJidStr(const std::string& jid) const {
    if (jid.empty()) return false;
    auto address = JID::parse(jid);
    auto stream = xmppStream();
    return address && stream && address->isEqual(stream->myJID(), JID::Bare);
}

// --- room lists and existence

void XMPPManager::fetchMyGroupsList() {
    if (auto muc = xmppMuc()) muc->fetchMyRoomsList();
}

void XMPPManager::fetchAllPublicGroups() {
    if (auto muc = xmppMuc()) muc->fetchAllPublicRoomList();
}

void XMPPManager::checkIfGroupExists(const std::string& room) {
    auto muc = xmppMuc();
    auto jid = JID::parse(room);
    // With no module nothing is sent and no delegate hears of the check.
    if (!muc) return;
    if (!jid) {
        // An unparseable room is answered at once as not existing, with no room address.
        notify([](XMPPDelegate& d) { d.xmppDidCheckIfGroupExistsIsExists(*sharedInstance(), std::nullopt, false); });
        return;
    }
    // The answer comes back through xmppMUCRoomJIDDidCheckRoomExistency or
    // xmppMUCRoomJIDDidNotCheckRoomExistency.
    muc->checkRoomExistency(*jid);
}

// --- notices sent

void XMPPManager::sendGroupNotice(const ElementPtr& message) {
    if (auto stream = xmppStream()) stream->sendElement(message);
}

void XMPPManager::rejectInvitationForGroup(const std::string& room, const std::string& inviter,
                                           const std::string& reason) {
    auto message = Element::make("message");
    message->setAttribute("to", room);
    // The decline goes to the room, and its inner "to" names the inviter who should hear of it.
    auto decline = message->addChild("x", kXMPPMUCUserNamespace)->addChild("decline");
    decline->setAttribute("to", inviter);
    decline->addChild(Element::makeWithText("reason", reason));
    sendGroupNotice(message);
}

// An answer to an application: "decline" of type "apply", or "accept".
static ElementPtr applicationAnswer(const std::shared_ptr<platform::xmpp::Stream>& stream, const char* name,
                                    const std::string& room, const std::string& groupname, const std::string& applicant,
                                    const std::string& reason) {
    auto message = Element::make("message");
    // The outer message goes to the applicant, while the inner element's "to" names the room.
    message->setAttribute("to", applicant);
    // The sender addresses are set only when a stream exists; without one the message is built
    // anyway and sendGroupNotice then drops it.
    if (stream) message->setAttribute("from", stream->myJID().full());
    message->setAttribute("id", platform::xmpp::Stream::uuid());
    auto answer = message->addChild("x", kXMPPMUCUserNamespace)->addChild(name);
    answer->setAttribute("to", room);
    if (stream) answer->setAttribute("from", stream->myJID().bare());
    answer->setAttribute("fromNick", groupname);
    // A "decline" gets type "apply"; an "accept" gets no type.
    if (std::string(name) == "decline") answer->setAttribute("type", "apply");
    answer->addChild(Element::makeWithText("reason", reason));
    return message;
}

void XMPPManager::rejectApplyJoinGroup(const std::string& room, const std::string& groupname,
                                       const std::string& applicant, const std::string& reason) {
    sendGroupNotice(applicationAnswer(xmppStream(), "decline", room, groupname, applicant, reason));
}

void XMPPManager::acceptApplyJoinGroup(const std::string& room, const std::string& groupname,
                                       const std::string& applicant, const std::string& reason) {
    sendGroupNotice(applicationAnswer(xmppStream(), "accept", room, groupname, applicant, reason));
}

void XMPPManager::sendMessageForKickOccupant(const std::string& occupant, const std::string& room,
                                             const std::string& groupname) {
    auto stream = xmppStream();
    auto message = Element::make("message");
    message->setAttribute("to", occupant);
    if (stream) message->setAttribute("from", stream->myJID().full());
    message->setAttribute("id", platform::xmpp::Stream::uuid());
    auto decline = message->addChild("x", kXMPPMUCUserNamespace)->addChild("decline");
    decline->setAttribute("to", occupant);
    // The room goes in "from" and type "beKick" marks this decline as a removal.
    decline->setAttribute("from", room);
    decline->setAttribute("fromNick", groupname);
    decline->setAttribute("type", "beKick");
    sendGroupNotice(message);
}

// --- notices received (on xmpp_queue)

void XMPPManager::xmppMUCRoomJIDDidReceiveInvitation(XMPPMUC&, const JID& sender, const ElementPtr& message) {
    auto error = errorWithXMPPMessage(*message);
    std::optional<std::string> inviter, reason;
    // A message with no invite child is still reported, with both inviter and reason empty.
    if (auto invite = mucUserChild(*message, "invite")) {
        inviter = bareText(invite->attributeString("from"));
        reason = reasonOf(invite);
    }
    // The room is the sender's bare address: "g1@groups/ann" becomes "g1@groups".
    notify([room = sender.bare(), inviter, reason, error](XMPPDelegate& d) {
        d.xmppDidReceiveGroupInvitationFromInviterMessageError(*sharedInstance(), room, inviter, reason, error);
    });
}

void XMPPManager::xmppMUCRoomJIDDidReceiveInvitationDecline(XMPPMUC&, const JID& sender, const ElementPtr& message) {
    auto error = errorWithXMPPMessage(*message);
    auto decline = mucUserChild(*message, "decline");
    auto invitee = bareText(decline->attributeString("from"));
    auto reason = reasonOf(decline);
    notify([room = sender.bare(), invitee, reason, error](XMPPDelegate& d) {
        d.xmppDidReceiveGroupRejectFromInviteeReasonError(*sharedInstance(), room, invitee, reason, error);
    });
}

void XMPPManager::xmppMUCDidReceiveApplyJoinGroup(XMPPMUC&, const ElementPtr& message) {
    auto apply = mucUserChild(*message, "apply");
    if (!apply) return;
    auto error = errorWithXMPPMessage(*message);
    // The applicant is the message's bare sender, empty if its "from" does not parse.
    auto applicant = bareText(message->attributeString("from"));
    notify([room = apply->attributeString("to"), applicant, groupname = apply->attributeString("toNick"),
            reason = reasonOf(apply).value_or(""), error](XMPPDelegate& d) {
        d.xmppDidReceiveApplyJoinGroupFromJIDToGroupnameReasonError(*sharedInstance(), room, applicant, groupname,
                                                                    reason, error);
    });
}

void XMPPManager::xmppMUCDidReceiveRejectApplyJoinGroup(XMPPMUC&, const ElementPtr& message) {
    auto decline = mucUserChild(*message, "decline");
    if (!decline) return;
    auto error = errorWithXMPPMessage(*message);
    // The owner is passed as the raw "from" attribute, not reduced to bare form.
    notify([owner = decline->attributeString("from"), groupname = decline->attributeString("fromNick"),
            reason = reasonOf(decline).value_or(""), error](XMPPDelegate& d) {
        d.xmppDidReceiveRejectApplyJoinGroupFromToGroupnameReasonError(*sharedInstance(), owner, groupname, reason,
                                                                       error);
    });
}

void XMPPManager::xmppMUCDidReceiveAcceptApplyJoinGroup(XMPPMUC&, const ElementPtr& message) {
    auto accept = mucUserChild(*message, "accept");
    if (!accept) return;
    auto error = errorWithXMPPMessage(*message);
    notify([room = accept->attributeString("to"), owner = accept->attributeString("from"),
            groupname = accept->attributeString("fromNick"), error](XMPPDelegate& d) {
        d.xmppDidReceiveAcceptApplyJoinGroupFromJIDToGroupnameError(*sharedInstance(), room, owner, groupname, error);
    });
}

void XMPPManager::xmppMUCDidReceiveBeKickFromGroup(XMPPMUC&, const ElementPtr& message) {
    auto decline = mucUserChild(*message, "decline");
    if (!decline) return;
    // Only the room itself may tell us we were removed: a removal notice makes the group go, and
    // possibly its conversation with it.
    auto sender = JID::parse(message->attributeString("from"));
    auto room = JID::parse(decline->attributeString("from"));
    const std::string groupDomain = NBConfigManager::shareManager()->sdkConfig()->groupDomain();
    // Example: a message from "g1@groups/x" with a decline from "g1@groups" passes when the
    // configured group domain is "groups"; an empty user part, another domain or another room
    // drops it.
    if (!sender || !room || sender->user().empty() || sender->domain() != groupDomain ||
        !sender->isEqual(*room, JID::Bare))
        return;
    auto error = errorWithXMPPMessage(*message);
    notify([room = decline->attributeString("from"), from = sender->bare(),
            groupname = decline->attributeString("fromNick"), error](XMPPDelegate& d) {
        d.xmppDidReceiveBeKickFromGroupFromJIDGroupnameError(*sharedInstance(), room, from, groupname, error);
    });
}

// --- queries answered (on xmpp_queue)

void XMPPManager::xmppMUCRoomJIDDidCheckRoomExistency(XMPPMUC&, const JID& room, const ElementPtr&) {
    notify(
        [room = room.bare()](XMPPDelegate& d) { d.xmppDidCheckIfGroupExistsIsExists(*sharedInstance(), room, true); });
}

void XMPPManager::xmppMUCRoomJIDDidNotCheckRoomExistency(XMPPMUC&, const std::optional<JID>& room, const ElementPtr&) {
    std::optional<std::string> bare;
    // A failed check may name no room; that case is passed to the delegates as nullopt.
    if (room) bare = room->bare();
    notify([bare](XMPPDelegate& d) { d.xmppDidCheckIfGroupExistsIsExists(*sharedInstance(), bare, false); });
}

void XMPPManager::xmppMUCDidFetchMyRoomsList(XMPPMUC&, const std::vector<XMPPRoomRoughInfo>& rooms) {
    // The room list is turned into groups here, on the module's queue, and the delegates get that
    // copy.
    notify(
        [groups = groupsOf(rooms, true)](XMPPDelegate& d) { d.xmppDidFetchMyGroupsList(*sharedInstance(), groups); });
}

void XMPPManager::xmppMUCDidFetchAllPublicRoomList(XMPPMUC&, const std::vector<XMPPRoomRoughInfo>& rooms) {
    notify([groups = groupsOf(rooms, false)](XMPPDelegate& d) {
        d.xmppDidFetchAllPublicGroups(*sharedInstance(), groups);
    });
}
