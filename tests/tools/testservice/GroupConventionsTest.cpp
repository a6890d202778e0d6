// Groups on the local messaging service: the owner form and room information of the conventions,
// fan-out to every member with offline storage, administration requests with several items,
// affiliation rules, room lists by service discovery, removal notices and destroy.
#include "ServiceClient.h"

#include <chrono>
#include <map>
#include <set>
#include <thread>

using namespace testservice;

namespace {

// The variables the owner form must offer, each with a value. The first test checks every one
// against the form captured during room creation.
const std::vector<std::string> kConventionFields = {"muc#roomconfig_roomname",
                                                    "muc#roomconfig_roomdesc",
                                                    "muc#roomconfig_persistentroom",
                                                    "muc#roomconfig_publicroom",
                                                    "muc#roomconfig_passwordprotectedroom",
                                                    "muc#roomconfig_roomsecret",
                                                    "muc#roomconfig_maxusers",
                                                    "muc#roomconfig_whois",
                                                    "muc#roomconfig_membersonly",
                                                    "muc#roomconfig_moderatedroom",
                                                    "muc#roomconfig_changesubject",
                                                    "muc#roomconfig_allowinvites",
                                                    "muc#roomconfig_allowvisitorstatus",
                                                    "muc#roomconfig_allowvisitornickchange",
                                                    "public_list",
                                                    "members_by_default",
                                                    "allow_private_messages",
                                                    "allow_private_messages_from_visitors",
                                                    "allow_query_users"};

// `gid` is the part unique to the test, `jid` is appKey_gid@groupDomain, and `subject` is
// submitted as both the room name and, prefixed with "about ", the description.
struct Room {
    std::string gid;
    std::string jid;
    std::string subject;
};

// Returns the code attribute of the error child. It gives "" for a null stanza or a stanza with no
// error child, which is why tests compare against "" for success.
std::string errorCode(const ElementPtr& stanza) {
    auto error = stanza ? stanza->element("error") : nullptr;
    return error ? error->attributeString("code") : "";
}

// The value of a field of an x-data form, or "" when absent.
std::string formValue(const ElementPtr& form, const std::string& var) {
    // Returns the first field whose var matches; further fields with the same var are ignored.
    for (const auto& field : form->elements("field"))
        if (field->attributeString("var") == var) return field->childText("value");
    return "";
}

// Looks for a status code inside the muc#user x child, for example 110 for one's own presence or
// 201 for a newly created room. It returns false when there is no such x child.
bool hasStatus(const Element& presence, const std::string& code) {
    auto x = presence.element("x", kMucUser);
    if (!x) return false;
    for (const auto& status : x->elements("status"))
        if (status->attributeString("code") == code) return true;
    return false;
}

class GroupConventions : public TestServiceTest {
protected:
    // Registers an account from `prefix` and logs it in. A failed login is only a non-fatal
    // expectation.
    std::shared_ptr<Client> loginNew(const std::string& prefix) {
        auto client = Client::login(service(), registerUser(service(), prefix));
        EXPECT_TRUE(client->loggedIn());
        return client;
    }

    // Creates a room as the SDK does (create presence, owner form, submission) with a style of
    // the conventions: 0 private, 1 private with member invitations, 2 public members-only,
    // 3 public open.
    Room createRoom(Client& owner, int style, const std::string& subject, int maxUsers = 200) {
        using namespace std::chrono;
        Room room;
        // A name no other test gives a room: the tests of every program share the service at once.
        room.gid =
            uniqueName(std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()));
        // For example, with gid "G" the jid is appKey + "_G@" + groupDomain, with the owner's
        // nickname appended as the resource when entering.
        room.jid = service().appKey + "_" + room.gid + "@" + service().groupDomain;
        room.subject = subject;
        // The create presence goes to room/owner-name with an empty MUC x child and a create
        // child.
        owner.send("<presence to='" + room.jid + "/" + owner.user().name + "'><x xmlns='" + kMuc +
                   "'/><create xmlns='" + kMuc + "'/></presence>");
        // The owner's own presence from the room must carry both 201 (room created) and 110
        // (self).
        auto created = owner.waitFor([&](const Element& e) {
            return e.isPresence() && e.attributeString("from") == room.jid + "/" + owner.user().name;
        });
        EXPECT_TRUE(created && hasStatus(*created, "201") && hasStatus(*created, "110"));

        // The owner form is fetched before submitting, and its x-data form is kept in lastForm_
        // for inspection by the first test.
        auto form = owner.request("<iq type='get' to='" + room.jid + "'><query xmlns='" + kMucOwner + "'/></iq>");
        EXPECT_TRUE(form && form->type() == "result");
        lastForm_ = form ? form->element("query", kMucOwner)->element("x", kDataForms) : nullptr;

        // Style mapping: 0, 1 and 2 are members-only, and 2 and 3 are public. Only style 1 allows
        // invitations, and moderation follows members-only. For example, style 3 submits
        // publicroom 1, membersonly 0 and moderatedroom 0.
        const bool membersOnly = style <= 2, isPublic = style >= 2;
        // std::map keeps the variables sorted, so the fields are submitted after FORM_TYPE in
        // alphabetical order, not in the order written here.
        const std::map<std::string, std::string> values = {{"muc#roomconfig_roomname", subject},
                                                           {"muc#roomconfig_roomdesc", "about " + subject},
                                                           {"muc#roomconfig_persistentroom", "1"},
                                                           {"muc#roomconfig_publicroom", isPublic ? "1" : "0"},
                                                           {"muc#roomconfig_maxusers", std::to_string(maxUsers)},
                                                           {"muc#roomconfig_whois", "moderators"},
                                                           {"muc#roomconfig_membersonly", membersOnly ? "1" : "0"},
                                                           {"muc#roomconfig_moderatedroom", membersOnly ? "1" : "0"},
                                                           {"members_by_default", "1"},
                                                           {"muc#roomconfig_allowinvites", style == 1 ? "1" : "0"},
                                                           {"allow_private_messages", "0"}};
        std::string submit = "<iq type='set' to='" + room.jid + "'><query xmlns='" + kMucOwner + "'><x xmlns='" +
                             kDataForms + "' type='submit'><field var='FORM_TYPE'><value>" +
                             "http://jabber.org/protocol/muc#roomconfig</value></field>";
        for (const auto& [var, value] : values)
            submit += "<field var='" + var + "'><value>" + value + "</value></field>";
        submit += "</x></query></iq>";
        // The submission must be answered with result; otherwise the reply is printed with the
        // failure.
        auto configured = owner.request(submit);
        EXPECT_TRUE(configured && configured->type() == "result") << (configured ? configured->toString() : "");
        return room;
    }

    // Puts all `items` into one admin query, so several changes travel in a single request. The
    // reply may be null; callers read its type or its errorCode.
    ElementPtr adminSet(Client& actor, const Room& room, const std::string& items) {
        return actor.request("<iq type='set' to='" + room.jid + "'><query xmlns='" + kMucAdmin + "'>" + items +
                             "</query></iq>");
    }
    static std::string item(const std::string& jid, const std::string& affiliation) {
        return "<item jid='" + jid + "' affiliation='" + affiliation + "'/>";
    }

    // Collects the jid of each item in the answer, in order. With no answer it returns empty and
    // leaves `errorCodeOut` untouched. Otherwise it sets `errorCodeOut` to the error code, or to
    // "" when there was no error.
    std::vector<std::string> affiliationList(Client& asker, const Room& room, const std::string& affiliation,
                                             std::string* errorCodeOut = nullptr) {
        auto reply = asker.request("<iq type='get' to='" + room.jid + "'><query xmlns='" + kMucAdmin +
                                   "'><item affiliation='" + affiliation + "'/></query></iq>");
        std::vector<std::string> jids;
        if (!reply) return jids;
        if (errorCodeOut) *errorCodeOut = errorCode(reply);
        if (auto query = reply->element("query", kMucAdmin))
            for (const auto& i : query->elements("item")) jids.push_back(i->attributeString("jid"));
        return jids;
    }

    // Matches the removal notice: a message from the room whose muc#user decline has type "beKick"
    // and is itself from the room jid.
    static std::function<bool(const Element&)> removalNotice(const Room& room) {
        return [room](const Element& e) {
            auto x = e.isMessage() ? e.element("x", kMucUser) : nullptr;
            auto decline = x ? x->element("decline") : nullptr;
            return decline && decline->attributeString("type") == "beKick" &&
                   decline->attributeString("from") == room.jid && e.attributeString("from") == room.jid;
        };
    }

    // Each createRoom overwrites this, so after two rooms it holds the second room's form.
    ElementPtr lastForm_;
};

TEST_F(GroupConventions, RoomIsCreatedWithTheConventionsFormAndInformation) {
    auto owner = loginNew("owner");
    // Style 2 (public, members-only) with at most 50 users, so the room information below can be
    // compared with those values.
    auto room = createRoom(*owner, 2, "Maths 2027", 50);
    ASSERT_TRUE(lastForm_);
    for (const auto& var : kConventionFields) {
        bool found = false;
        // If a variable appears in several fields, the last one decides whether it counts as
        // having a value.
        for (const auto& field : lastForm_->elements("field"))
            if (field->attributeString("var") == var) found = field->element("value") != nullptr;
        EXPECT_TRUE(found) << var << " missing or without a value";
    }

    // Answered to someone who is not a member.
    auto stranger = loginNew("stranger");
    auto info = stranger->request("<iq type='get' to='" + room.jid + "'><query xmlns='" + kDiscoInfo + "'/></iq>");
    ASSERT_TRUE(info);
    ASSERT_EQ(info->type(), "result") << info->toString();
    auto query = info->element("query", kDiscoInfo);
    auto identity = query->element("identity");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->attributeString("category"), "conference");
    EXPECT_EQ(identity->attributeString("name"), "Maths 2027");
    std::set<std::string> features;
    for (const auto& f : query->elements("feature")) features.insert(f->attributeString("var"));
    // Style 2 announces muc_public and muc_membersonly but not muc_allowinvites.
    EXPECT_TRUE(features.count("muc_public"));
    EXPECT_TRUE(features.count("muc_membersonly"));
    EXPECT_FALSE(features.count("muc_allowinvites"));
    auto form = query->element("x", kDataForms);
    ASSERT_TRUE(form);
    EXPECT_EQ(formValue(form, "muc#roominfo_description"), "about Maths 2027");
    EXPECT_EQ(formValue(form, "muc#roominfo_maxusers"), "50");
    // Right after creation the owner is the only affiliated user and the only occupant, so both
    // counts are "1".
    EXPECT_EQ(formValue(form, "muc#roominfo_affiliations"), "1");
    EXPECT_EQ(formValue(form, "muc#roominfo_occupants"), "1");
    EXPECT_EQ(formValue(form, "muc#roominfo_owner"), owner->user().jid);

    // The form keeps what was submitted; style 1 announces member invitations.
    auto again = owner->request("<iq type='get' to='" + room.jid + "'><query xmlns='" + kMucOwner + "'/></iq>");
    EXPECT_EQ(formValue(again->element("query", kMucOwner)->element("x", kDataForms), "muc#roomconfig_maxusers"), "50");
    // A style 1 room is private and allows invitations, so its information must mention
    // muc_allowinvites and muc_hidden. They are found by searching the reply's whole text.
    auto invites = createRoom(*owner, 1, "Invites");
    auto info1 = stranger->request("<iq type='get' to='" + invites.jid + "'><query xmlns='" + kDiscoInfo + "'/></iq>");
    ASSERT_TRUE(info1);
    EXPECT_NE(info1->toString().find("muc_allowinvites"), std::string::npos);
    EXPECT_NE(info1->toString().find("muc_hidden"), std::string::npos);
}

TEST_F(GroupConventions, GroupChatReachesAnOfflineMemberLaterAndSkipsBlockedMembers) {
    auto owner = loginNew("owner");
    auto bob = registerUser(service(), "bob");  // stays offline
    auto carol = loginNew("carol");
    auto room = createRoom(*owner, 0, "Study group");
    // Both members are added in one request. Bob is offline, and Carol is logged in but never
    // joins.
    ASSERT_EQ(adminSet(*owner, room, item(bob.jid, "member") + item(carol->user().jid, "member"))->type(), "result");
    // Carol blocks the group's messages: her own affiliation becomes admin.
    ASSERT_EQ(adminSet(*carol, room, item(carol->user().jid, "admin"))->type(), "result");

    owner->send("<message type='groupchat' to='" + room.jid + "' id='g-1'><body>see you at 8</body></message>");
    auto ack = owner->waitFor(acknowledgementOf("g-1"));
    ASSERT_TRUE(ack);
    const auto serverId = ack->element("received", kReceipts)->attributeString("mid");
    // The owner's own copy comes from room/owner-name and carries the server id from the
    // acknowledgement.
    auto echo = owner->waitFor(messageWithBody("see you at 8"));
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->attributeString("from"), room.jid + "/" + owner->user().name);  // sender's account name
    EXPECT_EQ(echo->id(), serverId);

    // Bob's first login must bring the stored group chat with the same id and sender, plus a delay
    // mark.
    auto bobClient = Client::login(service(), bob);
    auto stored = bobClient->waitFor(messageWithBody("see you at 8"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type(), "groupchat");
    EXPECT_EQ(stored->id(), serverId);
    EXPECT_EQ(stored->attributeString("from"), room.jid + "/" + owner->user().name);
    EXPECT_TRUE(stored->element("delay", "urn:xmpp:delay"));
    // Carol, whose affiliation is now admin, must receive nothing within the wait.
    EXPECT_FALSE(carol->waitFor(messageWithBody("see you at 8"), 1));

    // Bob, a member who never joined, may post too; a stranger may not (406, no acknowledgement).
    bobClient->send("<message type='groupchat' to='" + room.jid + "' id='g-2'><body>ok</body></message>");
    // Bob never sent a join presence, yet his post is acknowledged and forwarded to the owner.
    EXPECT_TRUE(bobClient->waitFor(acknowledgementOf("g-2")));
    EXPECT_TRUE(owner->waitFor(messageWithBody("ok")));
    auto stranger = loginNew("stranger");
    stranger->send("<message type='groupchat' to='" + room.jid + "' id='g-3'><body>hi</body></message>");
    // A stranger's post is refused with 406 under its own id, and no acknowledgement follows.
    auto bounce = stranger->waitFor([](const Element& e) { return e.type() == "error"; });
    ASSERT_TRUE(bounce);
    EXPECT_EQ(bounce->id(), "g-3");
    EXPECT_EQ(errorCode(bounce), "406");
    EXPECT_TRUE(stranger->received(acknowledgementOf("g-3")).empty());
}

TEST_F(GroupConventions, AdminRequestWithSeveralItemsIsAppliedInOrderAndNotifiesTheRemoved) {
    auto owner = loginNew("owner");
    auto bob = loginNew("bob");
    auto carol = loginNew("carol");
    auto room = createRoom(*owner, 0, "Physics");
    // The items are applied in order: Bob becomes a member, then Carol, then Bob is set to none.
    // So only Carol remains in the member list.
    auto reply =
        adminSet(*owner, room,
                 item(bob->user().jid, "member") + item(carol->user().jid, "member") + item(bob->user().jid, "none"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->type(), "result") << reply->toString();
    EXPECT_EQ(affiliationList(*owner, room, "member"), std::vector<std::string>{carol->user().jid});

    // Bob, removed by the last item, gets a notice whose decline names him in `to` and the room's
    // name "Physics" in fromNick.
    auto notice = bob->waitFor(removalNotice(room));
    ASSERT_TRUE(notice);
    auto decline = notice->element("x", kMucUser)->element("decline");
    EXPECT_EQ(decline->attributeString("to"), bob->user().jid);
    EXPECT_EQ(decline->attributeString("fromNick"), "Physics");
    // Carol, still a member, must get no notice within half a second.
    EXPECT_FALSE(carol->waitFor(removalNotice(room), 0.5));

    // A kick as the SDK sends it: affiliation none, then role none of a member who is not present.
    auto kick =
        adminSet(*owner, room, item(carol->user().jid, "none") + "<item role='none' jid='" + carol->user().jid + "'/>");
    ASSERT_TRUE(kick);
    EXPECT_EQ(kick->type(), "result");
    // Carol is removed by the kick and must get the removal notice.
    EXPECT_TRUE(carol->waitFor(removalNotice(room)));
    // Removing someone already gone: 406, which the SDK counts as success.
    auto again = adminSet(*owner, room, item(carol->user().jid, "none"));
    // A repeated removal returns the error code 406 rather than result.
    EXPECT_EQ(errorCode(again), "406");
}

TEST_F(GroupConventions, AffiliationRulesOfTheConventions) {
    auto owner = loginNew("owner");
    auto member = loginNew("member");
    auto other = registerUser(service(), "other");
    auto stranger = loginNew("stranger");
    // A style 0 room, where members may not invite, and a style 1 room, where they may.
    auto closed = createRoom(*owner, 0, "Closed");
    auto inviting = createRoom(*owner, 1, "Inviting");
    for (const auto& room : {closed, inviting})
        ASSERT_EQ(adminSet(*owner, room, item(member->user().jid, "member"))->type(), "result");

    // A row of the table: the actor, the room it targets, the raw admin items, and the expected
    // error code.
    struct Case {
        std::string what;
        std::shared_ptr<Client> actor;
        const Room* room;
        std::string items;
        std::string expectedCode;  // "" = success
    };
    // The rows run in order and build on each other. Unblocking follows the block; "owner bans"
    // turns the invited account into an outcast; and because "member unbans" is refused, it stays
    // an outcast, which the check after the loop relies on.
    const std::vector<Case> cases = {
        {"member blocks the group", member, &closed, item(member->user().jid, "admin"), ""},
        {"blocked member unblocks", member, &closed, item(member->user().jid, "member"), ""},
        {"member invites in a closed group", member, &closed, item(other.jid, "member"), "405"},
        {"member invites when members may", member, &inviting, item(other.jid, "member"), ""},
        {"member bans", member, &inviting, item(other.jid, "outcast"), "405"},
        {"owner bans", owner, &inviting, item(other.jid, "outcast"), ""},
        {"member unbans", member, &inviting, item(other.jid, "none"), "405"},
        {"member makes itself owner", member, &closed, item(member->user().jid, "owner"), "405"},
        {"stranger adds itself", stranger, &closed, item(stranger->user().jid, "member"), "405"},
    };
    for (const auto& c : cases) {
        auto reply = adminSet(*c.actor, *c.room, c.items);
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(errorCode(reply), c.expectedCode) << c.what << ": " << reply->toString();
    }
    // Only the account banned by the owner is an outcast in the inviting room.
    EXPECT_EQ(affiliationList(*owner, inviting, "outcast"), std::vector<std::string>{other.jid});

    // Lists: all of them to members; the owner and outcast lists to anyone, not the others.
    EXPECT_EQ(affiliationList(*member, inviting, "member").size(), 1u);
    EXPECT_EQ(affiliationList(*stranger, inviting, "owner"), std::vector<std::string>{owner->user().jid});
    EXPECT_EQ(affiliationList(*stranger, inviting, "outcast"), std::vector<std::string>{other.jid});
    std::string code;
    affiliationList(*stranger, inviting, "member", &code);
    // A stranger asking for the member list gets 403, which is seen only through `errorCodeOut`
    // because the list comes back empty.
    EXPECT_EQ(code, "403");

    // Renaming: a member may read the owner form, but its submission is refused with 400.
    auto form = member->request("<iq type='get' to='" + closed.jid + "'><query xmlns='" + kMucOwner + "'/></iq>");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->type(), "result");
    // A member's submission, here only a new room name, is refused with 400.
    auto rename = member->request(
        "<iq type='set' to='" + closed.jid + "'><query xmlns='" + kMucOwner + "'><x xmlns='" + kDataForms +
        "' type='submit'><field var='muc#roomconfig_roomname'><value>Mine</value>" + "</field></x></query></iq>");
    EXPECT_EQ(errorCode(rename), "400");
    // A stranger may not even read the owner form and gets 403.
    EXPECT_EQ(
        errorCode(stranger->request("<iq type='get' to='" + closed.jid + "'><query xmlns='" + kMucOwner + "'/></iq>")),
        "403");

    // A member leaves by setting its own affiliation to none.
    EXPECT_EQ(adminSet(*member, closed, item(member->user().jid, "none"))->type(), "result");
    // `member` was made a member again by the "blocked member unblocks" row. After leaving, the
    // closed room has no members left.
    EXPECT_TRUE(affiliationList(*owner, closed, "member").empty());
}

TEST_F(GroupConventions, MyRoomsAndPublicRoomsAreListedByServiceDiscovery) {
    auto owner = loginNew("owner");
    auto member = loginNew("member");
    auto privateRoom = createRoom(*owner, 0, "Private");
    auto publicRoom = createRoom(*owner, 3, "Open to all");
    ASSERT_EQ(adminSet(*owner, privateRoom, item(member->user().jid, "member"))->type(), "result");

    // A disco items query to the group domain, returned as jid to name. With no node it lists the
    // asker's own rooms; with the app key as node it lists the public rooms.
    auto list = [&](Client& asker, const std::string& node) {
        auto reply = asker.request("<iq type='get' to='" + service().groupDomain + "'><query xmlns='" + kDiscoItems +
                                   "'" + (node.empty() ? "" : " node='" + node + "'") + "/></iq>");
        std::map<std::string, std::string> items;
        if (reply)
            if (auto query = reply->element("query", kDiscoItems))
                for (const auto& i : query->elements("item"))
                    items[i->attributeString("jid")] = i->attributeString("name");
        return items;
    };
    // The member sees the private room it belongs to, under its name, but not the public room it
    // has no affiliation with.
    auto mine = list(*member, "");
    EXPECT_EQ(mine.count(privateRoom.jid), 1u);
    EXPECT_EQ(mine[privateRoom.jid], "Private");
    EXPECT_EQ(mine.count(publicRoom.jid), 0u);
    auto ownerRooms = list(*owner, "");
    // The owner's list holds both rooms it created.
    EXPECT_EQ(ownerRooms.count(privateRoom.jid) + ownerRooms.count(publicRoom.jid), 2u);

    // The public list holds the style 3 room and not the private one.
    auto publicRooms = list(*member, service().appKey);
    EXPECT_EQ(publicRooms.count(publicRoom.jid), 1u);
    EXPECT_EQ(publicRooms[publicRoom.jid], "Open to all");
    EXPECT_EQ(publicRooms.count(privateRoom.jid), 0u);
}

TEST_F(GroupConventions, JoinFailureEchoesTheJoinAndCarriesItsCode) {
    auto owner = loginNew("owner");
    auto member = loginNew("member");
    auto stranger = loginNew("stranger");
    auto room = createRoom(*owner, 0, "Members only");
    ASSERT_EQ(adminSet(*owner, room, item(member->user().jid, "member"))->type(), "result");

    // Sends a join presence with an empty MUC x and a join child, then waits for the first
    // presence from room/own-name, error or not.
    const auto join = [&](Client& c) {
        c.send("<presence to='" + room.jid + "/" + c.user().name + "'><x xmlns='" + kMuc + "'/><join xmlns='" + kMuc +
               "'/></presence>");
        return c.waitFor([&](const Element& e) {
            return e.isPresence() && e.attributeString("from") == room.jid + "/" + c.user().name;
        });
    };
    // The stranger gets an error presence that echoes the join child and carries 407.
    auto refused = join(*stranger);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->type(), "error");
    EXPECT_TRUE(refused->element("join"));
    EXPECT_EQ(errorCode(refused), "407");
    // The member's join succeeds, and its own presence carries 110.
    auto joined = join(*member);
    ASSERT_TRUE(joined);
    EXPECT_NE(joined->type(), "error");
    EXPECT_TRUE(hasStatus(*joined, "110"));
}

TEST_F(GroupConventions, InvitationNamesTheInviterAndItsDeclineTheInvitee) {
    auto owner = loginNew("owner");
    auto invitee = loginNew("invitee");
    auto room = createRoom(*owner, 1, "Reading club");  // members cannot see real addresses
    // The invitation is sent through the room. The invitee receives it from the room, with `from`
    // naming the owner's real jid.
    owner->send("<message to='" + room.jid + "'><x xmlns='" + kMucUser + "'><invite to='" + invitee->user().jid +
                "'><reason>welcome</reason></invite></x></message>");
    auto invitation = invitee->waitFor([&](const Element& e) {
        auto x = e.isMessage() ? e.element("x", kMucUser) : nullptr;
        return x && x->element("invite") && e.attributeString("from") == room.jid;
    });
    ASSERT_TRUE(invitation);
    auto invite = invitation->element("x", kMucUser)->element("invite");
    EXPECT_EQ(invite->attributeString("from"), owner->user().jid);
    EXPECT_EQ(invite->childText("reason"), "welcome");

    // The decline also goes through the room. The owner receives it from the room, with `from`
    // naming the invitee's real jid.
    invitee->send("<message to='" + room.jid + "'><x xmlns='" + kMucUser + "'><decline to='" + owner->user().jid +
                  "'><reason>busy</reason></decline></x></message>");
    auto declined = owner->waitFor([&](const Element& e) {
        auto x = e.isMessage() ? e.element("x", kMucUser) : nullptr;
        return x && x->element("decline") && e.attributeString("from") == room.jid;
    });
    ASSERT_TRUE(declined);
    auto decline = declined->element("x", kMucUser)->element("decline");
    EXPECT_EQ(decline->attributeString("from"), invitee->user().jid);
    EXPECT_EQ(decline->childText("reason"), "busy");
    // Relaying neither the invitation nor the decline may produce an error for the owner.
    EXPECT_TRUE(owner->received([](const Element& e) { return e.type() == "error"; }).empty());
}

TEST_F(GroupConventions, ReceiptsToTheRoomAndToAnOccupantAreNeverBounced) {
    auto owner = loginNew("owner");
    auto member = loginNew("member");
    auto room = createRoom(*owner, 0, "Receipts");
    ASSERT_EQ(adminSet(*owner, room, item(member->user().jid, "member"))->type(), "result");
    // The member joins so that the group chat reaches it live from an occupant address.
    member->send("<presence to='" + room.jid + "/" + member->user().name + "'><x xmlns='" + kMuc + "'/><join xmlns='" +
                 kMuc + "'/></presence>");
    ASSERT_TRUE(member->waitFor([](const Element& e) { return e.isPresence() && hasStatus(e, "110"); }));

    owner->send("<message type='groupchat' to='" + room.jid + "' id='g-r'><body>please confirm</body></message>");
    auto received = member->waitFor(messageWithBody("please confirm"));
    ASSERT_TRUE(received);
    // As the SDK answers: to the sender of the group chat (an occupant), and to the room itself.
    for (const auto& to : {received->attributeString("from"), room.jid})
        member->send("<message to='" + to + "' id='" + received->id() + "'><received xmlns='" + kReceipts + "' id='" +
                     received->id() + "'/></message>");
    // A ping used as a barrier before the half-second grace, after which neither side may hold any
    // error.
    auto ping = member->request("<iq type='get' to='" + service().chatDomain + "'><ping xmlns='urn:xmpp:ping'/></iq>");
    ASSERT_TRUE(ping);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(member->received([](const Element& e) { return e.type() == "error"; }).empty());
    EXPECT_TRUE(owner->received([](const Element& e) { return e.type() == "error"; }).empty());
}

TEST_F(GroupConventions, DestroyNotifiesPresentAndAbsentMembers) {
    auto owner = loginNew("owner");
    auto present = loginNew("present");
    auto absent = loginNew("absent");
    auto room = createRoom(*owner, 0, "Short-lived");
    // Both accounts become members, but only `present` enters the room below.
    ASSERT_EQ(adminSet(*owner, room, item(present->user().jid, "member") + item(absent->user().jid, "member"))->type(),
              "result");
    // It enters with a plain MUC x and no join child, and must still get its 110 self-presence.
    present->send("<presence to='" + room.jid + "/" + present->user().name + "'><x xmlns='" + kMuc + "'/></presence>");
    ASSERT_TRUE(present->waitFor([&](const Element& e) { return e.isPresence() && hasStatus(e, "110"); }));

    // Only the owner may destroy the room, and it is answered with result.
    auto destroyed =
        owner->request("<iq type='set' to='" + room.jid + "'><query xmlns='" + kMucOwner + "'><destroy/></query></iq>");
    ASSERT_TRUE(destroyed);
    EXPECT_EQ(destroyed->type(), "result");
    // Every occupant, the owner included, is told it is no longer affiliated.
    for (auto* occupant : {present.get(), owner.get()}) {
        // Matches an unavailable presence from room/name with a destroy child in its muc#user x.
        auto gone = occupant->waitFor([&](const Element& e) {
            auto x = e.element("x", kMucUser);
            return e.isPresence() && e.type() == "unavailable" && x && x->element("destroy") &&
                   e.attributeString("from") == room.jid + "/" + occupant->user().name;
        });
        ASSERT_TRUE(gone) << occupant->user().name;
        // That presence's item must show affiliation none and role none.
        auto item = gone->element("x", kMucUser)->element("item");
        ASSERT_TRUE(item) << gone->toString();
        EXPECT_EQ(item->attributeString("affiliation"), "none") << occupant->user().name;
        EXPECT_EQ(item->attributeString("role"), "none") << occupant->user().name;
    }
    // The absent member, who is logged in but never entered, gets the same removal notice a kick
    // sends.
    EXPECT_TRUE(absent->waitFor(removalNotice(room)));

    // After destroy a group chat to the room bounces with 404, like a room that never existed.
    owner->send("<message type='groupchat' to='" + room.jid + "' id='late'><body>anyone?</body></message>");
    auto bounce = owner->waitFor([](const Element& e) { return e.isMessage() && e.type() == "error"; });
    ASSERT_TRUE(bounce);
    EXPECT_EQ(errorCode(bounce), "404");
}

}  // namespace
