/*
 * Records room and group callbacks for the room tests. Recorder sits on the EventRecorder base: it
 * stamps each event with platform::Clock::now() before queueing it, and it offers waits for a
 * named event or for any event. RoomListener maps every XMPPRoomDelegate callback to a short name,
 * with a "not" prefix for the failure counterpart, and keeps the answer, presence or message
 * element. GroupListener maps the session's group callbacks to the names "1" to "9". It spreads
 * their string arguments over texts and the optional fields, so each test must know the layout its
 * callback uses.
 */
#pragma once
// What the room tests share: a room listener and a group listener of the session that record
// every callback with the clock time it arrived at.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "EventRecorder.h"
#include "platform/dispatch/Clock.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoom.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoomRoughInfo.h"

namespace roomtest {

using platform::xmpp::ElementPtr;
using platform::xmpp::JID;

// Both defaults allow Event{"leave"} for a bare name and Event{name, element} for callbacks that
// carry an element.
struct Event {
    Event(std::string eventName = {}, ElementPtr eventElement = nullptr)
        : name(std::move(eventName)), element(std::move(eventElement)) {}
    std::string name;
    ElementPtr element;              // answer, presence, message or error element
    int64_t number = 0;              // leave reason
    bool flag = false;               // includesOccupants, exists
    std::vector<std::string> texts;  // addresses, or the event's text arguments in order
    std::optional<std::string> optional1, optional2;
    std::optional<NBError> error;
    std::vector<XMPPGroupRoughInfo> groups;
    // Set only in Recorder::add, never by the callbacks, so every recorded event carries the
    // platform clock time at which it was queued.
    double clock = 0;
};

class Recorder : public testsupport::EventRecorder<Event> {
public:
    // Asks the base for one event with this name, waiting up to the given seconds.
    std::optional<Event> waitFor(const std::string& name, double seconds = testsupport::kEventWaitSeconds) {
        return EventRecorder::waitFor(name, 1, seconds);
    }
    // Waits for any event; the first one.
    std::optional<Event> waitForAny(double seconds = testsupport::kEventWaitSeconds) {
        // The predicate accepts every event, so the first one recorded satisfies the wait whatever
        // its name.
        return EventRecorder::waitFor([](const Event&) { return true; }, 1, seconds);
    }

protected:
    // This hides the base's add, so every event a listener records passes through here and gets
    // its time. It is protected so that only the listeners add events.
    void add(Event e) {
        e.clock = platform::Clock::now();
        EventRecorder::add(std::move(e));
    }
    // Shorthand for the many callbacks that carry nothing but an element; the element is null when
    // omitted.
    void add(const std::string& name, const ElementPtr& element = nullptr) { add(Event{name, element}); }
};

class RoomListener : public XMPPRoomDelegate, public Recorder {
public:
    void xmppRoomDidCreate(XMPPRoom&) override { add("create"); }
    void xmppRoomDidFetchConfigurationForm(XMPPRoom&, const ElementPtr& form) override { add("form", form); }
    void xmppRoomDidConfigure(XMPPRoom&, const ElementPtr& a) override { add("configure", a); }
    void xmppRoomDidNotConfigure(XMPPRoom&, const ElementPtr& a) override { add("notConfigure", a); }
    void xmppRoomDidFailToJoinWithElement(XMPPRoom&, const ElementPtr& e) override { add("failToJoin", e); }
    void xmppRoomDidFailToCreate(XMPPRoom&, const ElementPtr& e) override { add("failToCreate", e); }
    void xmppRoomDidSucceedToJoinWithElement(XMPPRoom&, const ElementPtr& e) override { add("join", e); }
    // The reason goes into number, because a leave carries no element.
    void xmppRoomDidLeaveReason(XMPPRoom&, int64_t reason) override {
        Event e{"leave"};
        e.number = reason;
        add(e);
    }
    void xmppRoomDidChangeSubject(XMPPRoom&, const ElementPtr& m) override { add("subject", m); }
    void xmppRoomDidNotChangeSubject(XMPPRoom&, const ElementPtr& m) override { add("notSubject", m); }
    void xmppRoomDidChangeDescription(XMPPRoom&, const ElementPtr& a) override { add("description", a); }
    void xmppRoomDidNotChangeDescription(XMPPRoom&, const ElementPtr& a) override { add("notDescription", a); }
    void xmppRoomDidChangeRoomName(XMPPRoom&, const ElementPtr& a) override { add("rename", a); }
    void xmppRoomDidNotChangeRoomName(XMPPRoom&, const ElementPtr& a) override { add("notRename", a); }
    void xmppRoomDidKickOccupants(XMPPRoom&, const ElementPtr& a) override { add("kick", a); }
    void xmppRoomDidNotKickOccupants(XMPPRoom&, const ElementPtr& a) override { add("notKick", a); }
    void xmppRoomDidBlockOccupants(XMPPRoom&, const ElementPtr& a) override { add("block", a); }
    void xmppRoomDidNotBlockOccupants(XMPPRoom&, const ElementPtr& a) override { add("notBlock", a); }
    void xmppRoomDidUnblockOccupants(XMPPRoom&, const ElementPtr& a) override { add("unblock", a); }
    void xmppRoomDidNotUnblockOccupants(XMPPRoom&, const ElementPtr& a) override { add("notUnblock", a); }
    void xmppRoomDidChangeAffiliations(XMPPRoom&, const ElementPtr& a) override { add("affiliation", a); }
    void xmppRoomDidNotChangeAffiliations(XMPPRoom&, const ElementPtr& a) override { add("notAffiliation", a); }
    void xmppRoomDidChangeRole(XMPPRoom&, const ElementPtr& p) override { add("role", p); }
    // Occupants are stored as bare JIDs, without the resource, in texts, and the affiliation that
    // was asked for goes in optional1.
    void xmppRoomDidFetchOccupantsForType(XMPPRoom&, const std::vector<JID>& jids,
                                          const std::string& affiliation) override {
        Event e{"occupants"};
        for (auto& j : jids) e.texts.push_back(j.bare());
        e.optional1 = affiliation;
        add(e);
    }
    // On failure the requested affiliation is kept as well, so a test can tell which fetch failed.
    void xmppRoomDidNotFetchOccupantsForType(XMPPRoom&, const ElementPtr& a, const std::string& affiliation) override {
        Event e{"notOccupants", a};
        e.optional1 = affiliation;
        add(e);
    }
    void xmppRoomDidSearchRoomInfo(XMPPRoom&, const ElementPtr& a) override { add("search", a); }
    void xmppRoomDidNotSearchRoomInfo(XMPPRoom&, const ElementPtr& a) override { add("notSearch", a); }
    // flag holds whether the update includes the occupants.
    void xmppRoomDidUpdateRoomInfoIncludesOccupants(XMPPRoom&, const ElementPtr& a, bool occupants) override {
        Event e{"info", a};
        e.flag = occupants;
        add(e);
    }
    void xmppRoomDidNotUpdateRoomInfo(XMPPRoom&, const ElementPtr& a) override { add("notInfo", a); }
    void xmppRoomDidDestroy(XMPPRoom&, const ElementPtr& a) override { add("destroy", a); }
    void xmppRoomDidNotDestroy(XMPPRoom&, const ElementPtr& a) override { add("notDestroy", a); }
    // Unlike the bare JIDs of "occupants", the occupant's full JID (with its resource) goes in
    // texts[0]. The leave and message callbacks below do the same.
    void xmppRoomOccupantDidJoinWithPresence(XMPPRoom&, const JID& o, const ElementPtr& p) override {
        Event e{"occupantJoin", p};
        e.texts = {o.full()};
        add(e);
    }
    void xmppRoomOccupantDidLeaveWithPresence(XMPPRoom&, const JID& o, const ElementPtr& p) override {
        Event e{"occupantLeave", p};
        e.texts = {o.full()};
        add(e);
    }
    void xmppRoomDidReceiveMessageFromOccupant(XMPPRoom&, const ElementPtr& m, const JID& o) override {
        Event e{"message", m};
        e.texts = {o.full()};
        add(e);
    }
    void xmppRoomDidEditPrivileges(XMPPRoom&, const ElementPtr& a) override { add("editPrivileges", a); }
};

class GroupListener : public XMPPDelegate, public Recorder {
public:
    void xmppDidReceiveGroupInvitationFromInviterMessageError(XMPPManager&, const std::string& room,
                                                              const std::optional<std::string>& inviter,
                                                              const std::optional<std::string>& message,
                                                              const std::optional<NBError>& error) override {
        // Invitation: texts is {room}, optional1 holds the inviter, optional2 holds the message,
        // and error is kept as given.
        Event e{"1"};
        e.texts = {room};
        e.optional1 = inviter;
        e.optional2 = message;
        e.error = error;
        add(e);
    }
    void xmppDidReceiveGroupRejectFromInviteeReasonError(XMPPManager&, const std::string& room,
                                                         const std::string& invitee,
                                                         const std::optional<std::string>& reason,
                                                         const std::optional<NBError>& error) override {
        // Rejection: texts is {room, invitee}, and the optional reason goes in optional1.
        Event e{"2"};
        e.texts = {room, invitee};
        e.optional1 = reason;
        e.error = error;
        add(e);
    }
    void xmppDidReceiveApplyJoinGroupFromJIDToGroupnameReasonError(XMPPManager&, const std::string& room,
                                                                   const std::string& applicant,
                                                                   const std::string& groupname,
                                                                   const std::string& reason,
                                                                   const std::optional<NBError>& error) override {
        // All four strings are required here, so the reason lands in texts[3] rather than in
        // optional1.
        Event e{"3"};
        e.texts = {room, applicant, groupname, reason};
        e.error = error;
        add(e);
    }
    void xmppDidReceiveRejectApplyJoinGroupFromToGroupnameReasonError(XMPPManager&, const std::string& owner,
                                                                      const std::string& groupname,
                                                                      const std::string& reason,
                                                                      const std::optional<NBError>& error) override {
        // This callback has no room argument, so texts[0] is the owner rather than the room.
        Event e{"4"};
        e.texts = {owner, groupname, reason};
        e.error = error;
        add(e);
    }
    void xmppDidReceiveAcceptApplyJoinGroupFromJIDToGroupnameError(XMPPManager&, const std::string& room,
                                                                   const std::string& owner,
                                                                   const std::string& groupname,
                                                                   const std::optional<NBError>& error) override {
        Event e{"5"};
        e.texts = {room, owner, groupname};
        e.error = error;
        add(e);
    }
    void xmppDidReceiveBeKickFromGroupFromJIDGroupnameError(XMPPManager&, const std::string& room,
                                                            const std::string& sender, const std::string& groupname,
                                                            const std::optional<NBError>& error) override {
        Event e{"6"};
        e.texts = {room, sender, groupname};
        e.error = error;
        add(e);
    }
    void xmppDidCheckIfGroupExistsIsExists(XMPPManager&, const std::optional<std::string>& room, bool exists) override {
        // The room may be absent; flag holds whether the group exists.
        Event e{"7"};
        e.optional1 = room;
        e.flag = exists;
        add(e);
    }
    void xmppDidFetchMyGroupsList(XMPPManager&, const std::vector<XMPPGroupRoughInfo>& groups) override {
        // "8" and "9" share one layout, with the group list in groups. Only the name tells your
        // own groups apart from the public ones.
        Event e{"8"};
        e.groups = groups;
        add(e);
    }
    void xmppDidFetchAllPublicGroups(XMPPManager&, const std::vector<XMPPGroupRoughInfo>& groups) override {
        Event e{"9"};
        e.groups = groups;
        add(e);
    }
};

}  // namespace roomtest
