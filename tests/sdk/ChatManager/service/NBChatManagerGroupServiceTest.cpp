// Groups through the chat manager: SDK clients in processes of their own, against the local
// messaging service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "SdkClient.h"
#include "TestService.h"
#include "sdk/Group/NBGroupStyleSetting.h"
#include "tests/tools/testservice/ServiceClient.h"

namespace {

using testsupport::SdkClient;
using Json = SdkClient::Json;

// Test fixture whose tests each register fresh users, start one SDK client per user, and drive
// them through text requests. The static helpers wrap the requests the tests repeat. `held` checks
// the client's in-memory group list and `stored` checks its persisted store, so each test can
// check both sides of every change. `before`, `eventually` and `settle` handle events that arrive
// asynchronously.
class GroupClients : public TestServiceTest {
protected:
    // A client of `user` in the home folder named `home`, logged in; `info` takes its login
    // information.
    std::unique_ptr<SdkClient> logIn(const testservice::User& user, const std::string& home, Json* info = nullptr) {
        // The client's home is a folder under BREVANO_HOME named by the caller. Distinct names
        // keep distinct stores, and starting again with the same name reopens the same store, as
        // the reconciliation test does when it reopens "mu1".
        auto client = SdkClient::start(std::string(std::getenv("BREVANO_HOME")) + "/" + home);
        // The client must be pointed at this fixture's service before logging in. Any error there
        // or at login yields null, so callers can ASSERT_TRUE on the pointer.
        if (!client || !client->useService(service())["error"].is_null()) return nullptr;
        auto reply = client->request("login " + user.name + " " + user.password);
        if (!reply["error"].is_null()) return nullptr;
        // `info` is filled only after a successful login; on failure it is left untouched.
        if (info) *info = reply["info"];
        return client;
    }
    // A logged-in client of a new user.
    std::unique_ptr<SdkClient> loggedIn(const std::string& prefix, testservice::User* user, Json* info = nullptr) {
        *user = testservice::registerUser(service(), prefix);
        // The registration prefix also names the home folder, so every test gives each user a
        // prefix of its own.
        return logIn(*user, prefix, info);
    }

    // Returns the whole reply, so tests of refused creations can look at both its "error" and its
    // "group".
    static Json create(SdkClient& owner, Json params) { return owner.request("createGroup", params); }
    // The id of a group the owner created, "" when the creation failed.
    static std::string created(SdkClient& owner, Json params) {
        // A failed creation is recorded as a nonfatal failure and also returns "". Callers that go
        // on using the id must check for empty themselves.
        auto reply = create(owner, params);
        EXPECT_TRUE(reply["error"].is_null()) << reply.dump();
        // `value("id", "")` gives "" when the reply's group has no id, so a malformed success also
        // reads as empty.
        return reply["error"].is_null() ? reply["group"].value("id", "") : "";
    }

    // Linear search by id. It returns a null Json when the list is not an array, for example when
    // the reply carried an error, or when no group has that id. Callers test presence with
    // is_null.
    static Json find(const Json& groups, const std::string& id) {
        if (groups.is_array())
            for (const auto& group : groups)
                if (group["id"] == id) return group;
        return nullptr;
    }
    // The group as the client holds it in memory, via "groupList"; null when the client does not
    // hold it.
    static Json held(SdkClient& client, const std::string& id) {
        return find(client.request("groupList")["groups"], id);
    }
    // The group as written to the client's store, via "storedGroups". This can differ from `held`,
    // as with public groups read but not stored.
    static Json stored(SdkClient& client, const std::string& id) {
        return find(client.request("storedGroups")["groups"], id);
    }
    // True when the id appears among the client's conversation partners. It is used to check that
    // a conversation goes away with its group.
    static bool hasChatter(SdkClient& client, const std::string& chatter) {
        const Json chatters = client.request("chatters")["chatters"];
        return std::find(chatters.begin(), chatters.end(), chatter) != chatters.end();
    }
    // Counts exact matches of a name in a member array. Tests use it to see a member move out of
    // "members" (0) and back (1).
    static long count(const Json& names, const std::string& name) {
        return std::count(names.begin(), names.end(), name);
    }
    // Builds an error object in the shape of a reply's "error" field, so a whole error can be
    // compared with a single EXPECT_EQ.
    static Json error(int code, const std::string& text) { return {{"code", code}, {"description", text}}; }
    // The events of a client in the order they arrived, by their "now" stamps.
    static bool before(const Json& first, const Json& second) {
        // False when either event is null, for example when a wait timed out, so an assertion on
        // `before` also proves both events arrived. Equal stamps count as in order.
        return !first.is_null() && !second.is_null() && first["now"] <= second["now"];
    }

    // Polls every 50 ms, seconds × 20 times. The default of 20 seconds gives 400 tries; 0.1
    // seconds gives 2 tries.
    static bool eventually(const std::function<bool()>& condition, double seconds = 20) {
        for (int i = 0; i < int(seconds * 20); ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // One last check after the final sleep, so a condition that turns true during that sleep
        // still counts.
        return condition();
    }
    // A fixed 1.5 s pause, so that late events would already have arrived before a test asserts an
    // absence or an exact count.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }
};

// Creation as seen by the owner and by two invitees, then refused and allowed member limits, the
// anonymous group, and reading back each style 0 to 4.
TEST_F(GroupClients, CreationReachesBothInviteesAndEveryStyleReadsBack) {
    testservice::User owner, u1, u2;
    auto o = loggedIn("gowner", &owner);
    auto a = loggedIn("gu1", &u1);
    auto b = loggedIn("gu2", &u2);
    ASSERT_TRUE(o && a && b);

    // Style 1 with two invitees. The invitees join through automatic acceptance, which is left at
    // its setting here; the invitation test turns it off first.
    const std::string id =
        created(*o, {{"subject", "Study"}, {"description", "d"}, {"invitees", {u1.name, u2.name}}, {"style", 1}});
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(held(*o, id).is_null());
    // The subject is checked in the store, while the owner is checked in memory.
    EXPECT_EQ(stored(*o, id).value("subject", ""), "Study");
    EXPECT_EQ(held(*o, id)["owner"], owner.name);
    for (auto* invitee : {a.get(), b.get()}) {
        // Each invitee's acceptance arrives on its own schedule, so the test waits for the event
        // rather than checking at once.
        auto accepted = invitee->waitForEvent("didAcceptInvitationFromGroup");
        ASSERT_FALSE(accepted.is_null());
        EXPECT_TRUE(accepted["error"].is_null()) << accepted.dump();
        EXPECT_EQ(accepted["group"]["id"], id);
        EXPECT_FALSE(held(*invitee, id).is_null());
        EXPECT_FALSE(stored(*invitee, id).is_null());
        // Automatic acceptance reports no invitation.
        EXPECT_TRUE(invitee->events("didReceiveGroupInvitation").empty());
        EXPECT_TRUE(invitee->events("didReceiveGroupInvitationWithError").empty());
    }

    // The maximum counts the owner and the invitees; the own name is no invitee.
    const size_t count = o->request("groupList")["groups"].size();
    // With max 1, the owner plus one invitee make 2 members. The create is refused with code 500,
    // no group comes back, and the owner's list stays at the size counted before.
    auto full = create(*o, {{"subject", "Full"}, {"invitees", {u1.name}}, {"max", 1}});
    EXPECT_EQ(full["error"], error(500, "Reached the maximum number of group members"));
    EXPECT_TRUE(full["group"].is_null());
    EXPECT_EQ(o->request("groupList")["groups"].size(), count);
    // An invitee list naming only the owner passes with max 1, because the owner's own name is not
    // counted as an invitee.
    EXPECT_FALSE(created(*o, {{"subject", "Alone"}, {"invitees", {owner.name}}, {"max", 1}}).empty());

    // Asks for an anonymous group with a description. The checks below show the reply reports
    // setting style 4 and the stored description is "true", not "ignored".
    auto anonymous =
        create(*o, {{"subject", "Masks"}, {"description", "ignored"}, {"anonymous", true}, {"nickname", "mask"}});
    ASSERT_TRUE(anonymous["error"].is_null()) << anonymous.dump();
    EXPECT_EQ(anonymous["settingStyle"], 4);
    EXPECT_EQ(stored(*o, anonymous["group"]["id"])["description"], "true");

    // Every style the owner creates must read back through "groupInfo" with the same style and
    // owner.
    for (int style = 0; style <= 4; ++style) {
        // Style 4 is the anonymous group, known by its description "true".
        const std::string styled = created(
            *o,
            {{"subject", "S" + std::to_string(style)}, {"style", style}, {"anonymous", style == 4}, {"nickname", "n"}});
        // The style read back comes from "groupInfo", not from the creation reply.
        auto info = o->request("groupInfo " + styled);
        EXPECT_TRUE(info["error"].is_null()) << info.dump();
        EXPECT_EQ(info["group"]["style"], style) << info.dump();
        EXPECT_EQ(info["group"]["owner"], owner.name);
        // Styles 0 and 1 are not read by an outsider. From style 2 upward, the non-member reads
        // the group with a second argument "false".
        if (style < 2) continue;
        // Anybody may read a public group's information; it is not stored for them.
        auto seen = a->request("groupInfo " + styled + " false");
        // The outsider's read succeeds, yet the group must not appear in the outsider's store.
        EXPECT_TRUE(seen["error"].is_null()) << seen.dump();
        EXPECT_EQ(seen["group"]["style"], style);
        EXPECT_TRUE(stored(*a, styled).is_null());
    }
}

// A group's id is its creation's millisecond. A create that meets a room somebody made in the same
// millisecond, open (the create goes in as a join) or members only (refused), leaves it alone and
// takes the next millisecond.
TEST_F(GroupClients, ACreateInTheMillisecondOfAnotherGroupTakesTheNext) {
    testservice::User first, second;
    auto a = loggedIn("gfirst", &first);
    auto b = loggedIn("gsecond", &second);
    ASSERT_TRUE(a && b);
    // An hour from now: no other test's group was made in these milliseconds.
    double date =
        std::floor(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count()) + 3600;
    // Each style gets its own second, 10 s after the last, so the rounds cannot meet each other's
    // groups.
    for (const int64_t style : {NBGroupStylePublicOpenJoin, NBGroupStylePublicJoinNeedApproval}) {
        date += 10;
        const std::string label = "style " + std::to_string(style);
        // Both clients are held to the same whole second, so the two creates fall in one
        // millisecond. With a held second of 5000, the first id is "5000000" and the second
        // "5000001".
        for (auto* client : {a.get(), b.get()}) client->request("holdDate " + std::to_string(int64_t(date)));
        const std::string taken = created(*a, {{"subject", "First"}, {"style", style}});
        EXPECT_EQ(taken, std::to_string(int64_t(date) * 1000)) << label;
        const std::string next = created(*b, {{"subject", "Second"}, {"style", style}});
        EXPECT_EQ(next, std::to_string(int64_t(date) * 1000 + 1)) << label;
        // The second creator owns the group at the next millisecond.
        EXPECT_EQ(b->request("groupInfo " + next)["group"]["owner"], second.name) << label;
        // The first group is untouched and the second creator is not in it.
        auto info = a->request("groupInfo " + taken);
        EXPECT_EQ(info["group"]["owner"], first.name) << label;
        // An empty member list shows the second creator did not join the first room, whichever
        // style it had.
        EXPECT_EQ(info["group"]["members"], Json::array()) << info.dump();
        EXPECT_TRUE(held(*b, taken).is_null()) << label;
        EXPECT_TRUE(stored(*b, taken).is_null()) << label;
        // Polled, since the room's online count can take a moment to read 1.
        EXPECT_TRUE(eventually([&] { return a->request("groupInfo " + taken)["group"]["online"] == 1; })) << label;
    }
}

// An application accepted with its events in order, the owner's refused inputs, a rejection, and a
// banned applicant whose apply never reaches the owner.
TEST_F(GroupClients, ApplicationsAreAcceptedRejectedAndRefusedToTheBanned) {
    testservice::User owner, u3;
    auto o = loggedIn("aowner", &owner);
    auto c = loggedIn("au3", &u3);
    ASSERT_TRUE(o && c);
    const std::string id = created(*o, {{"subject", "Open"}, {"style", 2}});
    ASSERT_FALSE(id.empty());

    auto applied = c->request("apply", {{"id", id}, {"groupname", "Open"}, {"message", "please"}});
    EXPECT_TRUE(applied["error"].is_null()) << applied.dump();
    // The owner gets the application twice, as a plain event and as its error form. `before`
    // requires the plain one first.
    auto apply = o->waitForEvent("didReceiveApply");
    auto applyWithError = o->waitForEvent("didReceiveApplyWithError");
    ASSERT_TRUE(before(apply, applyWithError));
    EXPECT_EQ(apply["id"], id);
    EXPECT_EQ(apply["groupname"], "Open");
    EXPECT_EQ(apply["applicant"], u3.name);
    EXPECT_EQ(apply["reason"], "please");
    EXPECT_TRUE(applyWithError["error"].is_null());

    // The owner's own checks come before any request.
    EXPECT_EQ(o->request("acceptApply", {{"id", id}, {"groupname", "Open"}, {"applicant", owner.name}})["error"],
              error(1022, "Invalid application group"));
    // An empty applicant is refused with its own code, 1026, distinct from the owner-as-applicant
    // code 1022.
    EXPECT_EQ(o->request("acceptApply", {{"id", id}, {"groupname", "Open"}, {"applicant", ""}})["error"],
              error(1026, "Username can not be empty"));
    auto accepted = o->request("acceptApply", {{"id", id}, {"groupname", "Open"}, {"applicant", u3.name}});
    EXPECT_TRUE(accepted["error"].is_null()) << accepted.dump();

    // On the applicant's side, the group list update comes first, then the acceptance, then its
    // error form. Each comparison also fails if that event never came.
    auto list = c->waitForEvent("didUpdateGroupList");
    auto acceptance = c->waitForEvent("didReceiveAcceptApply");
    auto acceptanceWithError = c->waitForEvent("didReceiveAcceptApplyWithError");
    EXPECT_TRUE(before(list, acceptance) && before(acceptance, acceptanceWithError));
    EXPECT_FALSE(find(list["groups"], id).is_null());
    EXPECT_EQ(acceptance["id"], id);
    EXPECT_EQ(acceptance["groupname"], "Open");
    EXPECT_TRUE(acceptanceWithError["error"].is_null());
    EXPECT_FALSE(held(*c, id).is_null());
    EXPECT_FALSE(stored(*c, id).is_null());
    // Applying to a group already joined is refused with 1019, and the reply still carries the
    // group.
    auto again = c->request("apply", {{"id", id}, {"groupname", "Open"}, {"message", "again"}});
    EXPECT_EQ(again["error"], error(1019, "Group has already joined."));
    EXPECT_EQ(again["group"]["id"], id);

    // A rejection names the owner, not the group.
    const std::string other = created(*o, {{"subject", "Strict"}, {"style", 2}});
    // The second application by the same user, to a different group.
    c->request("apply", {{"id", other}, {"groupname", "Strict"}, {"message", "me"}});
    // The count argument 2 waits for the owner's second didReceiveApply, since the first was
    // already received above.
    ASSERT_FALSE(o->waitForEvent("didReceiveApply", 2).is_null());
    o->request("rejectApply", {{"id", other}, {"groupname", "Strict"}, {"applicant", u3.name}, {"reason", "no"}});
    auto rejection = c->waitForEvent("didReceiveRejectApply");
    auto rejectionWithError = c->waitForEvent("didReceiveRejectApplyWithError");
    ASSERT_TRUE(before(rejection, rejectionWithError));
    EXPECT_EQ(rejection["owner"], owner.name);
    EXPECT_EQ(rejection["groupname"], "Strict");
    EXPECT_EQ(rejection["reason"], "no");

    // A banned applicant sends nothing.
    EXPECT_TRUE(o->request("blockOccupants", {{"id", other}, {"names", {u3.name}}})["error"].is_null());
    // The ban set just above makes the apply fail on the applicant's side with 1008.
    auto banned = c->request("apply", {{"id", other}, {"groupname", "Strict"}, {"message", "still me"}});
    EXPECT_EQ(banned["error"], error(1008, "Not allowed to join the group."));
    settle();
    // Still exactly two applications after settling: the banned apply reached the owner neither at
    // once nor late.
    EXPECT_EQ(o->events("didReceiveApply").size(), 2u);
}

// Removal of a member, blocking and unblocking by a member, the owner-only and member-only
// operations, and a silent voluntary leave.
TEST_F(GroupClients, RemovalBlockingAndPermissions) {
    testservice::User owner, u1, u2;
    auto o = loggedIn("rowner", &owner);
    auto a = loggedIn("ru1", &u1);
    auto b = loggedIn("ru2", &u2);
    ASSERT_TRUE(o && a && b);
    const std::string id = created(*o, {{"subject", "Room"}, {"invitees", {u1.name, u2.name}}, {"style", 1}});
    // Both invitees must hold the group before anything is sent or removed.
    ASSERT_TRUE(eventually([&] { return !held(*a, id).is_null() && !held(*b, id).is_null(); }));

    // U1 talks in the group, then is removed: the group and its conversation go, reported once.
    auto sent = a->request("send", {{"to", id}, {"text", "hello"}, {"isGroup", true}});
    // Sending creates the conversation whose removal is checked after the member is removed.
    EXPECT_TRUE(sent["error"].is_null()) << sent.dump();
    EXPECT_TRUE(hasChatter(*a, id));
    EXPECT_TRUE(o->request("removeOccupants", {{"id", id}, {"names", {u1.name}}})["error"].is_null());
    auto left = a->waitForEvent("groupDidLeave");
    ASSERT_FALSE(left.is_null());
    // Removal by the owner is reported with reason 1; destruction, in a later test, gives 3.
    EXPECT_EQ(left["reason"], 1);
    EXPECT_TRUE(left["error"].is_null());
    EXPECT_TRUE(held(*a, id).is_null());
    EXPECT_TRUE(stored(*a, id).is_null());
    EXPECT_FALSE(hasChatter(*a, id));
    settle();
    // Exactly one leave event after settling, so the removal was not reported twice.
    EXPECT_EQ(a->events("groupDidLeave").size(), 1u);

    // Blocking the group's messages: the member becomes an admin, the owner cannot block.
    auto blocked = b->request("blockGroup " + id);
    // Blocking moves the member from "members" to "admins", and unblocking moves it back; the
    // counts of 0 and then 1 check both moves.
    EXPECT_TRUE(blocked["error"].is_null()) << blocked.dump();
    EXPECT_EQ(blocked["group"]["isBlocked"], true);
    EXPECT_EQ(blocked["group"]["admins"], Json::array({u2.name}));
    EXPECT_EQ(count(blocked["group"]["members"], u2.name), 0);
    EXPECT_EQ(o->request("blockGroup " + id)["error"], error(1025, "Groups create their own, can not shield"));
    auto unblocked = b->request("unblockGroup " + id);
    EXPECT_TRUE(unblocked["error"].is_null()) << unblocked.dump();
    EXPECT_EQ(unblocked["group"]["isBlocked"], false);
    EXPECT_EQ(unblocked["group"]["admins"], Json::array());
    EXPECT_EQ(count(unblocked["group"]["members"], u2.name), 1);

    // Only members leave and only the owner destroys.
    EXPECT_EQ(o->request("leaveGroup " + id)["error"], error(1008, "Non-owner permissions"));
    // The owner cannot leave and a member cannot destroy. Both are refused with 1008, and both
    // still hold the group afterwards.
    EXPECT_EQ(b->request("destroyGroup " + id)["error"], error(1008, "Non-owner permissions"));
    EXPECT_FALSE(held(*o, id).is_null());
    EXPECT_FALSE(held(*b, id).is_null());

    // A blocked member leaves; the blocking form reports nothing more.
    EXPECT_TRUE(b->request("blockGroup " + id)["error"].is_null());
    // The member blocks again before leaving, so the leave is made while blocked.
    auto leave = b->request("leaveGroup " + id);
    EXPECT_TRUE(leave["error"].is_null()) << leave.dump();
    EXPECT_TRUE(held(*b, id).is_null());
    // A second leave finds no group and gets 404.
    EXPECT_EQ(b->request("leaveGroup " + id)["error"], error(404, "Group does not exist"));
    settle();
    // A leave the member asked for itself produces no groupDidLeave event, unlike a removal.
    EXPECT_TRUE(b->events("groupDidLeave").empty());
    auto occupants = o->request("occupants " + id);
    // Only the owner remains as an occupant after both members have gone.
    EXPECT_EQ(occupants["usernames"], Json::array({owner.name})) << occupants.dump();
}

// A style 3 group joined directly by id, then its member removed by name, with a repeated removal
// that still succeeds.
TEST_F(GroupClients, AnOpenGroupIsJoinedAndItsMemberRemovedByName) {
    testservice::User owner, u1;
    auto o = loggedIn("jowner", &owner);
    auto a = loggedIn("ju1", &u1);
    ASSERT_TRUE(o && a);
    const std::string id = created(*o, {{"subject", "Open door"}, {"style", 3}});

    auto joined = a->request("joinPublic " + id);
    // The join reply carries the group, which is then both held and stored by the joiner.
    EXPECT_TRUE(joined["error"].is_null()) << joined.dump();
    EXPECT_EQ(joined["group"]["subject"], "Open door");
    EXPECT_FALSE(held(*a, id).is_null());
    EXPECT_FALSE(stored(*a, id).is_null());
    EXPECT_FALSE(find(a->waitForEvent("didUpdateGroupList")["groups"], id).is_null());
    auto again = a->request("joinPublic " + id);
    // A repeated join is refused with 1019 like a repeated apply, but here the reply carries no
    // group.
    EXPECT_EQ(again["error"], error(1019, "Group has already joined."));
    EXPECT_TRUE(again["group"].is_null());

    EXPECT_TRUE(o->request("groupInfo " + id)["error"].is_null());
    auto removed = o->request("removeOccupants", {{"id", id}, {"names", {u1.name}}});
    EXPECT_TRUE(removed["error"].is_null()) << removed.dump();
    auto left = a->waitForEvent("groupDidLeave");
    ASSERT_FALSE(left.is_null());
    EXPECT_EQ(left["reason"], 1);
    EXPECT_TRUE(held(*a, id).is_null());
    // Removing somebody no longer there still counts as done.
    EXPECT_TRUE(o->request("removeOccupants", {{"id", id}, {"names", {u1.name}}})["error"].is_null());
    // The repeated removal, made after the member was gone, must not produce a second leave event.
    settle();
    EXPECT_EQ(a->events("groupDidLeave").size(), 1u);
}

// Destruction by the owner removes the group from the owner and from each member, and each member
// gets a leave with reason 3.
TEST_F(GroupClients, DestroyReachesEveryMember) {
    testservice::User owner, u1, u2;
    auto o = loggedIn("downer", &owner);
    auto a = loggedIn("du1", &u1);
    auto b = loggedIn("du2", &u2);
    ASSERT_TRUE(o && a && b);
    const std::string id = created(*o, {{"subject", "Short"}, {"invitees", {u1.name, u2.name}}});
    ASSERT_TRUE(eventually([&] { return !held(*a, id).is_null() && !held(*b, id).is_null(); }));

    auto destroyed = o->request("destroyGroup " + id);
    EXPECT_TRUE(destroyed["error"].is_null()) << destroyed.dump();
    EXPECT_TRUE(held(*o, id).is_null());
    for (auto* member : {a.get(), b.get()}) {
        auto left = member->waitForEvent("groupDidLeave");
        ASSERT_FALSE(left.is_null());
        EXPECT_EQ(left["reason"], 3);
        EXPECT_EQ(left["group"]["id"], id);
        EXPECT_TRUE(held(*member, id).is_null());
        EXPECT_TRUE(stored(*member, id).is_null());
    }
    settle();
    // The owner gets no leave event for its own destruction, and each member gets exactly one.
    EXPECT_TRUE(o->events("groupDidLeave").empty());
    EXPECT_EQ(a->events("groupDidLeave").size(), 1u);
}

// With automatic acceptance off, an invitation is reported and can be declined. Notices about a
// group the client does not hold then change nothing.
TEST_F(GroupClients, InvitationsWithoutAutomaticAcceptanceAndNoticesForGroupsNotHeld) {
    testservice::User owner, u1;
    auto o = loggedIn("iowner", &owner);
    auto a = loggedIn("iu1", &u1);
    ASSERT_TRUE(o && a);
    // Turned off before the invitation is sent, so the invitee receives an invitation rather than
    // joining.
    a->request("set autoAcceptGroupInvitation false");
    const std::string id = created(*o, {{"subject", "Invite"}});
    // The owner's own name is also passed; the events below check only the invitee.
    auto added = o->request("addOccupants", {{"id", id}, {"names", {u1.name, owner.name}}, {"welcome", "come"}});
    EXPECT_TRUE(added["error"].is_null()) << added.dump();

    auto invitation = a->waitForEvent("didReceiveGroupInvitation");
    auto invitationWithError = a->waitForEvent("didReceiveGroupInvitationWithError");
    ASSERT_TRUE(before(invitation, invitationWithError));
    EXPECT_EQ(invitation["id"], id);
    EXPECT_EQ(invitation["inviter"], owner.name);
    EXPECT_EQ(invitation["message"], "come");
    EXPECT_TRUE(invitationWithError["error"].is_null());
    // The invitee does not hold the group until it accepts.
    EXPECT_TRUE(held(*a, id).is_null());

    // Declining reaches the owner as didReceiveGroupReject, followed by its error form.
    a->request("rejectInvitation", {{"id", id}, {"inviter", owner.name}, {"reason", "busy"}});
    auto decline = o->waitForEvent("didReceiveGroupReject");
    auto declineWithError = o->waitForEvent("didReceiveGroupRejectWithError");
    ASSERT_TRUE(before(decline, declineWithError));
    EXPECT_EQ(decline["id"], id);
    EXPECT_EQ(decline["invitee"], u1.name);
    EXPECT_EQ(decline["reason"], "busy");

    // The server made U1 a member, but U1 does not hold the group: its removal changes nothing.
    const size_t lists = a->events("didUpdateGroupList").size();
    // The list-update count was taken just before, so any update caused by this removal would show
    // as a difference.
    EXPECT_TRUE(o->request("removeOccupants", {{"id", id}, {"names", {u1.name}}})["error"].is_null());
    settle();
    EXPECT_TRUE(a->events("groupDidLeave").empty());
    EXPECT_EQ(a->events("didUpdateGroupList").size(), lists);
}

// A hand-made acceptance of type error must raise only the error callback, with no join.
TEST_F(GroupClients, AnAcceptanceThatCameWithAnErrorGivesOnlyItsErrorCallback) {
    testservice::User owner, u3;
    auto o = loggedIn("eowner", &owner);
    Json login;
    auto c = loggedIn("eu3", &u3, &login);
    ASSERT_TRUE(o && c);
    const std::string id = created(*o, {{"subject", "Err"}, {"style", 2}});
    // The full address is the login's jid and resource, so the hand-made message reaches that
    // exact session.
    const std::string u3Full = login.value("jid", "") + "/" + login.value("resource", "");

    // The owner's account, from a plain stream, bounces an acceptance back to U3's session.
    auto raw = testservice::Client::login(service(), owner, "raw");
    // A second session of the owner's account on a plain stream, with resource "raw", alongside
    // the SDK clients.
    ASSERT_TRUE(raw && raw->loggedIn());
    // The room address is built as appKey, an underscore, the group id, then the service's group
    // domain.
    const std::string room = service().appKey + "_" + id + "@" + service().groupDomain;
    // A stanza of type error that carries an accept element for the group; the test expects the
    // client to report its error code, 403.
    raw->send("<message type='error' to='" + u3Full +
              "'><x xmlns='http://jabber.org/protocol/muc#user'>"
              "<accept to='" +
              room + "' from='" + owner.jid +
              "' fromNick='Err'><reason/></accept></x>"
              "<error code='403' type='auth'><forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
              "<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>refused</text></error></message>");
    auto withError = c->waitForEvent("didReceiveAcceptApplyWithError");
    ASSERT_FALSE(withError.is_null());
    EXPECT_EQ(withError["id"], id);
    EXPECT_EQ(withError["error"]["code"], 403);
    settle();
    // After settling, there is still no plain acceptance event and the group is not held.
    EXPECT_TRUE(c->events("didReceiveAcceptApply").empty());
    EXPECT_TRUE(held(*c, id).is_null());
}

// Groups held at login are reconciled with the server's list: a group destroyed while the user was
// away is dropped, while its messages stay. The public list is fetched without storing anything.
TEST_F(GroupClients, MyGroupsAreReconciledWithTheServersListAndPublicGroupsListed) {
    testservice::User owner, u1;
    auto o = loggedIn("mowner", &owner);
    auto a = loggedIn("mu1", &u1);
    ASSERT_TRUE(o && a);
    // U1 holds a group of its own (style 3) and one it was invited to, where it talks.
    const std::string own = created(*a, {{"subject", "Mine"}, {"style", 3}});
    // A group the owner created with U1 invited; U1 then talks in it, so it leaves a conversation
    // and a stored message.
    const std::string gone = created(*o, {{"subject", "Gone"}, {"invitees", {u1.name}}});
    ASSERT_TRUE(eventually([&] { return !held(*a, gone).is_null(); }));
    auto sent = a->request("send", {{"to", gone}, {"text", "kept"}, {"isGroup", true}});
    ASSERT_TRUE(sent["error"].is_null()) << sent.dump();
    const std::string messageId = sent["message"]["id"];
    a->request("set autoAcceptGroupInvitation false");
    // Drops U1's client, so the owner's next steps happen while U1 is away.
    a.reset();

    // While U1 is away the owner destroys one group and invites U1 into another.
    EXPECT_TRUE(o->request("destroyGroup " + gone)["error"].is_null());
    // Invited while U1 is away. It is checked below to be listed by the server but not stored on
    // U1's side.
    const std::string fresh = created(*o, {{"subject", "Fresh"}, {"invitees", {u1.name}}, {"style", 2}});

    // Reopens the same home, so U1's stored groups and conversations are those from before.
    a = logIn(u1, "mu1");
    ASSERT_TRUE(a);
    settle();  // offline notices first: they find no group held
    // The stored data still lists the destroyed group and its conversation, because nothing has
    // been reconciled yet.
    EXPECT_TRUE(a->request("loadData")["error"].is_null());
    auto loaded = a->waitForEvent("didUpdateGroupList");
    ASSERT_FALSE(loaded.is_null());
    EXPECT_FALSE(find(loaded["groups"], own).is_null());
    EXPECT_FALSE(find(loaded["groups"], gone).is_null());
    EXPECT_TRUE(hasChatter(*a, gone));
    // The background join of U1's own room.
    EXPECT_TRUE(eventually([&] { return o->request("groupInfo " + own + " false")["group"].value("online", 0) == 1; }));

    // Reconciliation with the server: only the user's own group and the fresh group are listed.
    // The destroyed group leaves the store and the conversations, but its message stays stored.
    auto fetched = a->request("fetchMyGroups");
    ASSERT_TRUE(fetched["error"].is_null()) << fetched.dump();
    EXPECT_EQ(fetched["groups"].size(), 2u) << fetched.dump();
    EXPECT_EQ(find(fetched["groups"], own)["style"], 3);    // held object, its setting kept
    EXPECT_EQ(find(fetched["groups"], fresh)["style"], 0);  // new: no setting yet
    EXPECT_EQ(find(fetched["groups"], fresh)["subject"], "Fresh");
    EXPECT_TRUE(stored(*a, fresh).is_null());
    EXPECT_TRUE(stored(*a, gone).is_null());
    EXPECT_FALSE(hasChatter(*a, gone));
    EXPECT_EQ(a->request("stored " + messageId)["message"]["id"], messageId);  // messages stay

    // Public groups: the app's rooms, nothing stored.
    auto publicGroups = a->request("fetchPublicGroups");
    // Public groups come back with non-empty ids; afterwards only U1's own group remains in the
    // store.
    ASSERT_TRUE(publicGroups["error"].is_null()) << publicGroups.dump();
    EXPECT_FALSE(find(publicGroups["groups"], fresh).is_null());
    EXPECT_FALSE(find(publicGroups["groups"], own).is_null());
    for (const auto& group : publicGroups["groups"]) EXPECT_FALSE(group["id"].get<std::string>().empty());
    EXPECT_EQ(a->request("storedGroups")["groups"].size(), 1u);

    // Logged off: my groups need a login, the public list a connection.
    a->request("logoff");
    // After logoff, fetching the user's groups needs a login (1002). The public list needs a
    // connection (1003), but still returns an array.
    EXPECT_EQ(a->request("fetchMyGroups")["error"], error(1002, "Not logged"));
    auto offline = a->request("fetchPublicGroups");
    EXPECT_EQ(offline["error"], error(1003, "server not reachable."));
    EXPECT_TRUE(offline["groups"].is_array());
}

}  // namespace
