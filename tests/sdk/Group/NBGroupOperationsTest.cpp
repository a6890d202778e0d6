// A group's operations against the scripted server, the clock a hundred times faster: the exact
// requests, the waits and their time-outs, refusals, the lists the answers leave, and the group's
// end while an operation waits.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "FakeXmppServer.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Group/GroupCommandProcessor.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPMUC.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoom.h"
#include "tests/sdk/Utility/IMCommon/XMPPManager/SessionTestSupport.h"

using platform::dispatch::Queue;
using platform::xmpp::Element;
using platform::xmpp::ElementPtr;
using platform::xmpp::Stream;
using platform::xmpp::testing::FakeXmppServer;

namespace {

constexpr const char* kAppkey = "org#app";
constexpr const char* kGroupId = "1001";
const std::string kRoom = std::string(kAppkey) + "_" + kGroupId + "@conference.example.com";
const std::string kMucUser = "http://jabber.org/protocol/muc#user";

std::string address(const std::string& user) { return std::string(kAppkey) + "_" + user + "@example.com"; }

// Collects the reasons reported to the group delegate under a mutex, because the report arrives on
// another thread while the test polls. Reasons are stored as integers, so the tests compare them
// with plain numbers such as 1 and 3.
class LeaveRecorder : public NBGroupDelegate {
public:
    void groupDidLeaveWithReason(const std::shared_ptr<NBGroup>&, NBGroupLeaveReason reason) override {
        std::lock_guard lock(mutex);
        reasons.push_back(reason);
    }
    // Returns a copy taken under the lock, so a caller polling with eventually never reads the
    // vector while a report is being appended.
    std::vector<int64_t> all() {
        std::lock_guard lock(mutex);
        return reasons;
    }
    std::mutex mutex;
    std::vector<int64_t> reasons;
};

// Each test logs "alice" in against a fresh FakeXmppServer and gets the group "1001" with its
// internal record. Leave reports go to `leaves`. Stanzas matched by `answer` rules accumulate in
// `seen`.
class GroupOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The TLS handshake of the login needs real time; the rest runs a hundred times faster.
        platform::Clock::useScaled(10);
        network = sessiontest::installNetwork();
        // The fake server's authority is trusted before the server starts and before the login, so
        // the stream's certificate check accepts it.
        Stream::addTrustedCertificateAuthorities(FakeXmppServer::caFile());
        server = std::make_unique<FakeXmppServer>();
        sessiontest::applyConfig(sessiontest::sessionConfig("example.com", "127.0.0.1", server->port()));
        NBConfigManager::shareManager()->setAppkey(kAppkey);
        // The listener is added before the login so the "login" event awaited next cannot be
        // missed.
        session->addDelegate(sessionListener, Queue::serial("chat_queue"));
        ASSERT_TRUE(session->loginWithJid("alice@example.com", "secret", "127.0.0.1", -1));
        auto login = sessionListener->waitFor("login");
        ASSERT_TRUE(login && !login->error);
        // The login name "alice" is what joins with an empty nickname use and what owner checks
        // compare against, as in setOwner("alice").
        NBConfigManager::shareManager()->changeLoginInfo([](platform::Value& info) { info["username"] = "alice"; });
        platform::Clock::useScaled(100);
        // The group is made only after the login and the clock change. `part` is its internal
        // record, on which the tests act directly.
        group = NBGroup::groupWithId(kGroupId);
        part = group->internal();
        part->setDelegate(leaves);
    }
    // Both holders of the group are released before the logoff. The wait for the login state None
    // lets the next test's login start from nothing.
    void TearDown() override {
        part.reset();
        group.reset();
        session->logoff();
        sessiontest::eventually([&] { return session->loginState() == XMPPLoginStateNone; }, 5);
    }

    // Every stanza to the room that `match` accepts, answered with `reply` (may be empty); all of
    // them are kept in order.
    void answer(FakeXmppServer::Match match, std::function<std::vector<std::string>(const Element&)> reply = {}) {
        // The element is copied under the fixture's mutex because the rule runs on the server's
        // thread and the stanza is only lent for the call.
        server->answer(std::move(match), [this, reply](const Element& e) {
            {
                std::lock_guard lock(mutex);
                seen.push_back(e.copy());
            }
            // An empty reply sends nothing back, which is how the tests leave a request unanswered
            // to reach a time-out.
            return reply ? reply(e) : std::vector<std::string>{};
        });
    }
    // A snapshot of the pointers: later stanzas do not change a vector already returned.
    std::vector<ElementPtr> seenStanzas() {
        std::lock_guard lock(mutex);
        return seen;
    }
    // The bare room address a request goes to ("" when it goes to no room).
    static std::string roomOf(const Element& e) {
        auto to = platform::xmpp::JID::parse(e.attributeString("to"));
        return to && to->domain() == "conference.example.com" ? to->bare() : std::string();
    }
    // Narrower than roomOf: only the fixture's own group, so rooms of other ids such as "2000" do
    // not match.
    static bool toRoom(const Element& e) { return roomOf(e) == kRoom; }
    // An IQ to any room whose query child has the given namespace, for example the admin namespace
    // for affiliation changes.
    static bool isIQ(const Element& e, const char* xmlns) {
        return e.isIQ() && !roomOf(e).empty() && e.element("query", xmlns);
    }
    // Echoing the request's id is what lets the client pair the answer with its waiting request.
    static std::string result(const Element& request, const std::string& inner = "") {
        return "<iq type='result' from='" + roomOf(request) + "' id='" + request.id() + "'>" + inner + "</iq>";
    }
    // Every refusal carries the text "refused". Some operations report it as the serialized text
    // element, which is the `markup` the refusal test expects.
    static std::string error(const Element& request, int code) {
        return "<iq type='error' from='" + roomOf(request) + "' id='" + request.id() + "'><error code='" +
               std::to_string(code) +
               "' type='cancel'><text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>refused</text></error></iq>";
    }
    // Our own presence in the room the request went to, with these children of "x".
    static std::string ownPresence(const Element& request, const std::string& type, const std::string& x) {
        // The occupant nickname "alice" plus status 110 make this the client's own presence. An
        // empty type gives an available presence.
        return "<presence from='" + roomOf(request) + "/alice'" + (type.empty() ? "" : " type='" + type + "'") +
               "><x xmlns='" + kMucUser + "'>" + x + "</x></presence>";
    }
    // In the multi-user chat protocol, 110 marks one's own presence, 201 a newly created room, and
    // 307 a kick.
    static std::string status(int code) { return "<status code='" + std::to_string(code) + "'/>"; }
    // The server's list of `affiliation` holders.
    static std::string items(const std::string& affiliation, const std::vector<std::string>& users) {
        std::string query = "<query xmlns='http://jabber.org/protocol/muc#admin'>";
        // Each nickname is the user name with "-nick" appended, so tests can tell a nickname taken
        // from a list, such as "eve-nick".
        for (const auto& user : users)
            query += "<item affiliation='" + affiliation + "' jid='" + address(user) + "' nick='" + user + "-nick'/>";
        return query + "</query>";
    }
    // Answers every affiliation list fetch with the users given per affiliation.
    void answerLists(std::map<std::string, std::vector<std::string>> lists) {
        // Only gets of the admin namespace match; sets are left to answerAdminSets.
        answer([](const Element& e) { return isIQ(e, kXMPPMUCAdminNamespace) && e.type() == "get"; },
               [lists](const Element& e) {
                   // The affiliation asked for is read from the request's first item. An
                   // affiliation not in `lists` gets an empty query, so answerLists({{"owner",
                   // {"olga"}}}) answers an "admin" fetch with nobody.
                   const auto affiliation = e.element("query")->element("item")->attributeString("affiliation");
                   auto found = lists.find(affiliation);
                   return std::vector{result(
                       e, items(affiliation, found == lists.end() ? std::vector<std::string>{} : found->second))};
               });
    }
    // Affiliation changes (sets of the admin namespace) answered "result", or `code` for `refusedUser`.
    void answerAdminSets(const std::string& refusedUser = "", int code = 0) {
        answer([](const Element& e) { return isIQ(e, kXMPPMUCAdminNamespace) && e.type() == "set"; },
               [refusedUser, code](const Element& e) {
                   // Only the first item's address is compared. A request whose first user is
                   // `refusedUser` is refused as a whole with `code`, for example 403 for "carol".
                   const auto first = e.element("query")->element("item")->attributeString("jid");
                   if (!refusedUser.empty() && first == address(refusedUser)) return std::vector{error(e, code)};
                   return std::vector{result(e)};
               });
    }
    // The owner's list answered with `owner`.
    void knowOwner(const std::string& owner) {
        // The assertions only end this helper, not the calling test. The fetch adds one recorded
        // get to `seen`.
        answerLists({{"owner", {owner}}});
        ASSERT_EQ(part->fetchGroupOwner(), std::nullopt);
        ASSERT_EQ(part->owner(), owner);
    }
    // Joins (and creations) answered with our own presence, with 201 for a creation while
    // `announceNewRoom` is set; owner forms answered.
    void answerJoinsAndForms() {
        // Matches available presences to any room, both joins and creations, whose type is empty.
        answer([](const Element& e) { return e.isPresence() && !roomOf(e).empty() && e.type().empty(); },
               [this](const Element& e) {
                   // 201 is added only for a stanza with a "create" child while announceNewRoom
                   // holds. Clearing the flag makes a creation look like joining a room that
                   // already existed.
                   const bool created = e.element("create") && announceNewRoom;
                   return std::vector{ownPresence(e, "", status(110) + (created ? status(201) : ""))};
               });
        answer([](const Element& e) { return isIQ(e, kXMPPMUCOwnerNamespace) && e.type() == "get"; },
               [](const Element& e) { return std::vector{result(e, ownerForm())}; });
    }
    // The empty nickname makes the join use the login name. Exactly one presence is recorded.
    void joined() {
        answerJoinsAndForms();
        ASSERT_EQ(part->joinWithNick(""), std::nullopt);
    }
    // An owner form with every field creation fills, except "public_list", each holding "x".
    static std::string ownerForm() {
        // Every field holds "x", so any value a test reads other than "x" was written by the
        // client.
        std::string form = "<query xmlns='http://jabber.org/protocol/muc#owner'><x xmlns='jabber:x:data' type='form'>";
        for (const char* var :
             {"muc#roomconfig_roomname", "muc#roomconfig_roomdesc", "muc#roomconfig_persistentroom",
              "muc#roomconfig_publicroom", "muc#roomconfig_passwordprotectedroom", "muc#roomconfig_roomsecret",
              "muc#roomconfig_maxusers", "muc#roomconfig_whois", "muc#roomconfig_membersonly",
              "muc#roomconfig_moderatedroom", "members_by_default", "muc#roomconfig_changesubject",
              "allow_private_messages", "allow_private_messages_from_visitors", "allow_query_users",
              "muc#roomconfig_allowinvites", "muc#roomconfig_allowvisitorstatus",
              "muc#roomconfig_allowvisitornickchange"})
            form += std::string("<field var='") + var + "'><value>x</value></field>";
        return form + "</x></query>";
    }

    // Read by the server's thread, which may outlive a test body: kept by the fixture.
    std::atomic<bool> announceNewRoom = true;
    std::atomic<int> refusal = 0;
    std::shared_ptr<XMPPManager> session = XMPPManager::sharedInstance();
    std::shared_ptr<platform::net::ManualReachabilitySource> network;
    std::shared_ptr<sessiontest::Listener> sessionListener = std::make_shared<sessiontest::Listener>();
    std::shared_ptr<LeaveRecorder> leaves = std::make_shared<LeaveRecorder>();
    std::mutex mutex;
    std::vector<ElementPtr> seen;
    // Members are destroyed in reverse order of declaration, so the server goes before the mutex,
    // `seen` and the flags its rules use.
    std::unique_ptr<FakeXmppServer> server;  // ends (with its thread) before what its rules touch
    std::shared_ptr<NBGroup> group;
    std::shared_ptr<NBGroupInternal> part;
};

// "(absent)" distinguishes a missing field from one submitted empty, as the room secret is.
std::string fieldValue(const Element& form, const std::string& var) {
    for (const auto& field : form.elements("field"))
        if (field->attributeString("var") == var) return field->childText("value");
    return "(absent)";
}

// --- creation

TEST_F(GroupOperationsTest, CreationConfiguresTheRoomThenInvites) {
    // Owner-form submissions get a plain result. Messages to the room, which are the invitations,
    // are only recorded.
    answerJoinsAndForms();
    answer([](const Element& e) { return isIQ(e, kXMPPMUCOwnerNamespace) && e.type() == "set"; },
           [](const Element& e) { return std::vector{result(e)}; });
    answerAdminSets();
    answer([](const Element& e) { return e.isMessage() && toRoom(e); });

    NBGroupStyleSetting setting;
    setting.setGroupStyle(NBGroupStylePrivateMemberCanInvite);
    setting.setGroupMaxUsersCount(50);
    // Creation returns only after the whole sequence, so `seen` is complete when read next.
    ASSERT_EQ(part->createGroupWithSubject("Maths", "Calculus", {"bob", "carol"}, "welcome", setting), std::nullopt);

    const auto stanzas = seenStanzas();
    ASSERT_EQ(stanzas.size(), 7u);  // create, form, submission, then per invitee: invitation, affiliation
    EXPECT_TRUE(stanzas[0]->element("create"));
    // The creating presence goes to the room under the login name as nickname.
    EXPECT_EQ(platform::xmpp::JID::parse(stanzas[0]->attributeString("to"))->resource(), "alice");
    auto form = stanzas[2]->element("query")->element("x", kXMPPDataFormsNamespace);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->attributeString("type"), "submit");
    // These values replace the form's "x", so they come from the subject, description and setting
    // given to the call.
    EXPECT_EQ(fieldValue(*form, "muc#roomconfig_roomname"), "Maths");
    EXPECT_EQ(fieldValue(*form, "muc#roomconfig_roomdesc"), "Calculus");
    EXPECT_EQ(fieldValue(*form, "muc#roomconfig_maxusers"), "50");
    EXPECT_EQ(fieldValue(*form, "muc#roomconfig_persistentroom"), "1");
    EXPECT_EQ(fieldValue(*form, "muc#roomconfig_whois"), "moderators");
    EXPECT_EQ(fieldValue(*form, "muc#roomconfig_roomsecret"), "");
    EXPECT_EQ(fieldValue(*form, "public_list"), "(absent)");  // a field the form lacks is not added
    // Indices 3 and 5 are the invitations and 4 and 6 the member affiliations, so each invitee
    // gets the invitation before the affiliation.
    for (size_t i : {3u, 5u}) {
        const auto invitee = i == 3 ? "bob" : "carol";
        auto invite = stanzas[i]->element("x", kMucUser)->element("invite");
        ASSERT_TRUE(invite);
        EXPECT_EQ(invite->attributeString("to"), address(invitee));
        EXPECT_EQ(invite->childText("reason"), "welcome");
        auto item = stanzas[i + 1]->element("query")->element("item");
        EXPECT_EQ(item->attributeString("affiliation"), "member");
        EXPECT_EQ(item->attributeString("jid"), address(invitee));
    }
    // Both invitees end in the member list because each affiliation was answered with a result.
    EXPECT_EQ(part->members(), (NBGroupInternal::UsernameList{"bob", "carol"}));
    EXPECT_EQ(group->groupSubject(), "Maths");
    EXPECT_EQ(group->groupSetting(), setting);
}

TEST_F(GroupOperationsTest, EachStyleFillsItsOwnFormRows) {
    answerJoinsAndForms();
    // Only form submissions are answered here; creations and form fetches use answerJoinsAndForms.
    answer([](const Element& e) { return isIQ(e, kXMPPMUCOwnerNamespace) && e.type() == "set"; },
           [](const Element& e) { return std::vector{result(e)}; });
    struct Row {
        std::optional<int64_t> style;  // none: no setting given
        const char* publicRoom;
        const char* membersOnly;
        const char* invites;
        const char* privateMessages;
    };
    // Columns: public room, members-only (also checked as moderated), invites allowed, private
    // messages. For example, style 3 gives a public, open room without invites or private
    // messages.
    const std::vector<Row> rows = {
        {std::nullopt, "0", "1", "0", "0"},
        {0, "0", "1", "0", "0"},
        {1, "0", "1", "1", "0"},
        {2, "1", "1", "0", "0"},
        {3, "1", "0", "0", "0"},
        {4, "1", "0", "0", "1"},
    };
    int index = 0;
    for (const auto& row : rows) {
        // The id increments here, so each row gets a fresh room from "200" to "205". By the
        // nickname check below, the index is already one ahead, and equals rows.size() only for
        // the sixth row.
        auto other = NBGroup::groupWithId("20" + std::to_string(index++));
        std::optional<NBGroupStyleSetting> setting;
        if (row.style) {
            setting.emplace();
            setting->setGroupStyle(*row.style);
        }
        const auto label = row.style ? std::to_string(*row.style) : std::string("none");
        // The last one without a nickname: known by the login name.
        const std::string nickname = index == int(rows.size()) ? "" : "anna";
        ASSERT_EQ(other->internal()->createAnonymousGroupWithSubject("s", "d", nickname, "", setting), std::nullopt)
            << label;
        // The last recorded stanza is expected to be the form submission, which the type check
        // asserts.
        const auto submitted = seenStanzas().back();
        ASSERT_EQ(submitted->type(), "set") << label;
        const auto& form = *submitted->element("query")->element("x", kXMPPDataFormsNamespace);
        EXPECT_EQ(fieldValue(form, "muc#roomconfig_publicroom"), row.publicRoom) << label;
        EXPECT_EQ(fieldValue(form, "muc#roomconfig_membersonly"), row.membersOnly) << label;
        EXPECT_EQ(fieldValue(form, "muc#roomconfig_moderatedroom"), row.membersOnly) << label;
        EXPECT_EQ(fieldValue(form, "muc#roomconfig_allowinvites"), row.invites) << label;
        EXPECT_EQ(fieldValue(form, "allow_private_messages"), row.privateMessages) << label;
        EXPECT_EQ(fieldValue(form, "members_by_default"), "1") << label;
        EXPECT_EQ(fieldValue(form, "muc#roomconfig_maxusers"), "200") << label;
        // Without a setting, the group reports style 0.
        EXPECT_EQ(other->groupSetting().groupStyle(), row.style.value_or(0)) << label;
        // The anonymous group's room nickname is the one given.
        std::vector<std::string> nicknames;
        // `seen` holds the stanzas of every earlier row, so only creations to this row's room are
        // kept.
        for (const auto& stanza : seenStanzas())
            if (stanza->element("create") && roomOf(*stanza) == other->internal()->xmppRoom()->roomJID().bare())
                nicknames.push_back(platform::xmpp::JID::parse(stanza->attributeString("to"))->resource());
        EXPECT_EQ(nicknames, std::vector<std::string>{nickname.empty() ? "alice" : "anna"}) << label;
    }
}

// The first creation reuses the fixture's group; the second uses group "3001", so its room is new.
TEST_F(GroupOperationsTest, CreationFailures) {
    // No new room announced: the room was somebody else's. No form is fetched, nobody invited, the
    // room left at once, and the create fails as one whose id is taken.
    announceNewRoom = false;
    answerJoinsAndForms();
    // Records the leave, which may be sent after the create has returned. That is why the count
    // below is awaited.
    answer([](const Element& e) { return e.isPresence() && e.type() == "unavailable"; });
    EXPECT_EQ(part->createGroupWithSubject("s", "d", {"bob"}, "hi", std::nullopt),
              NBError::make(NBErrorTexts::GroupIdTaken));
    ASSERT_TRUE(sessiontest::eventually([&] { return seenStanzas().size() == 2; }));
    EXPECT_TRUE(seenStanzas()[0]->element("create"));
    EXPECT_EQ(seenStanzas()[1]->type(), "unavailable");

    // A refused configuration: the server's error, nobody invited.
    auto other = NBGroup::groupWithId("3001");
    announceNewRoom = true;
    // This refusing submission rule is added after answerJoinsAndForms, whose form fetches and
    // creations still get answered.
    answer([](const Element& e) { return isIQ(e, kXMPPMUCOwnerNamespace) && e.type() == "set"; },
           [](const Element& e) { return std::vector{error(e, 403)}; });
    answer([](const Element& e) { return e.isMessage(); });
    {
        // Clearing `seen` leaves only the stanzas of the second creation for the check below.
        std::lock_guard lock(mutex);
        seen.clear();
    }
    auto refused = other->internal()->createGroupWithSubject("s", "d", {"bob"}, "hi", std::nullopt);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCode(), 403);
    // The short pause gives any invitation sent late a chance to be recorded before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& stanza : seenStanzas()) EXPECT_FALSE(stanza->isMessage());
}

// --- joining

TEST_F(GroupOperationsTest, JoinRefusalsKeepTheirCodeAnd407Becomes1020) {
    // Registered directly on the server, so nothing goes to `seen`. The code is read from
    // `refusal` each time a join is answered.
    server->answer([](const Element& e) { return e.isPresence() && toRoom(e); },
                   [this](const Element&) {
                       return std::vector{"<presence from='" + kRoom +
                                          "/alice' type='error'><join xmlns='http://jabber.org/protocol/muc'/>"
                                          "<error code='" +
                                          std::to_string(refusal) +
                                          "' type='auth'><text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>no</text>"
                                          "</error></presence>"};
                   });
    // 407 becomes 1020, while any other code such as 404 is kept. The message is the error's text,
    // "no".
    for (int code : {407, 404}) {
        refusal = code;
        EXPECT_EQ(part->joinWithNick(""), NBError(code == 407 ? 1020 : 404, "no"));
        EXPECT_TRUE(part->xmppRoom()->isNeedJoin());  // a later join is tried again
    }
}

// A second join, even under another nickname, sends nothing while the room is joined.
TEST_F(GroupOperationsTest, JoinUnderTheLoginNameOnceThenNothingMore) {
    joined();
    ASSERT_EQ(seenStanzas().size(), 1u);
    EXPECT_EQ(platform::xmpp::JID::parse(seenStanzas()[0]->attributeString("to"))->resource(), "alice");
    // The nickname of one's own occupant comes from the self-presence "alice".
    EXPECT_EQ(part->occupantWithUsername("alice")->nickname(), "alice");
    EXPECT_EQ(part->joinWithNick("other"), std::nullopt);
    EXPECT_EQ(seenStanzas().size(), 1u);
}

// --- exit and destroy

TEST_F(GroupOperationsTest, ExitAndDestroyNeedTheRightSide) {
    // The owner "olga" is learned from the server, so "alice" is only a member here.
    knowOwner("olga");
    // A member may not destroy; nothing is sent and the mark is cleared for the next try.
    const auto before = seenStanzas().size();
    // Repeating the refusal shows the first attempt left no in-progress mark; otherwise the second
    // attempt would be the "already in progress" error.
    EXPECT_EQ(part->destroyGroup(), NBError(1008, "Non-owner permissions"));
    EXPECT_EQ(part->destroyGroup(), NBError(1008, "Non-owner permissions"));
    part->setOwner("alice");
    // The opposite side: an owner may not exit, and is refused with the same code.
    EXPECT_EQ(part->exitGroup(), NBError(1008, "Non-owner permissions"));
    EXPECT_EQ(seenStanzas().size(), before);
    EXPECT_FALSE(part->isDestroyingOrLeavingGroup());
}

TEST_F(GroupOperationsTest, ABlockedMemberExitsAsMemberThenNoneThenLeaves) {
    // Join first, then learn the owner. After that, "alice" is made an admin locally, so the exit
    // must step down through the affiliations.
    joined();
    knowOwner("olga");
    part->setAdmins({"alice"});
    answerAdminSets();
    answer([](const Element& e) { return e.isPresence() && toRoom(e) && e.type() == "unavailable"; });
    EXPECT_EQ(part->exitGroup(), std::nullopt);
    // The leave presence may follow the call's return, so the test waits for it.
    ASSERT_TRUE(sessiontest::eventually([&] { return seenStanzas().back()->isPresence(); }, 5));
    std::vector<std::string> sent;
    // Affiliation sets are reduced to their affiliation and presences to their type. The owner
    // fetch is a get and drops out. The leading "" is the join.
    for (const auto& s : seenStanzas())
        if (s->isIQ() && s->type() == "set")
            sent.push_back(s->element("query")->element("item")->attributeString("affiliation"));
        else if (s->isPresence())
            sent.push_back(s->type());
    EXPECT_EQ(sent, (std::vector<std::string>{"", "member", "none", "unavailable"}));
}

TEST_F(GroupOperationsTest, ARefusedExitLeavesTheUserInTheRoom) {
    joined();
    knowOwner("olga");
    // Only changes whose first user is "alice" are refused. The exit's first step down is such a
    // change.
    answerAdminSets("alice", 403);
    answer([](const Element& e) { return e.isPresence() && e.type() == "unavailable"; });
    auto refused = part->exitGroup();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCode(), 403);
    // The pause lets a leave that was wrongly sent arrive before the test checks that none was.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& stanza : seenStanzas()) EXPECT_NE(stanza->type(), "unavailable");
    EXPECT_FALSE(part->xmppRoom()->isLeavingRoom());
    EXPECT_FALSE(part->isDestroyingOrLeavingGroup());
    EXPECT_TRUE(part->xmppRoom()->isJoined());
}

TEST_F(GroupOperationsTest, DestroyByTheOwner) {
    // The owner is set locally, so no list is fetched and the destroy request is the first
    // recorded stanza.
    part->setOwner("alice");
    refusal = 403;  // then 0: unanswered
    // Matches both gets and sets of the owner namespace. `refusal` is read at answer time, so
    // setting it to 0 makes later requests go unanswered.
    answer([](const Element& e) { return isIQ(e, kXMPPMUCOwnerNamespace); },
           [this](const Element& e) { return refusal ? std::vector{error(e, refusal)} : std::vector<std::string>{}; });
    // Refused: the server's error at once, and the mark is clear for another try.
    auto refused = part->destroyGroup();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCode(), 403);
    EXPECT_FALSE(part->isDestroyingOrLeavingGroup());

    // Unanswered: a second exit or destroy meanwhile is refused at once.
    refusal = 0;
    // The destroy runs on another thread because it blocks until its time-out. The count of 2
    // means its request, after the refused one, has reached the server.
    auto first = std::async(std::launch::async, [&] { return part->destroyGroup(); });
    ASSERT_TRUE(sessiontest::eventually([&] { return seenStanzas().size() == 2; }, 5));
    EXPECT_EQ(part->destroyGroup(), NBError(1010, "Operation is already in progress"));
    EXPECT_EQ(part->exitGroup(), NBError(1010, "Operation is already in progress"));
    // The unanswered destroy ends with 1004 "server timeout".
    EXPECT_EQ(first.get(), NBError(1004, "server timeout"));
    // A timed-out destroy keeps the mark, even once the room's own limit has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(part->destroyGroup(), NBError(1010, "Operation is already in progress"));
    // None of the calls refused while the mark was held sent anything.
    EXPECT_EQ(seenStanzas().size(), 2u);
}

TEST_F(GroupOperationsTest, TheDestroyNoticeEndsTheDestroyWithoutALeaveReport) {
    joined();
    part->setOwner("alice");
    // The submission's result and the destroy notice arrive together, just as a server ends a room
    // it destroys.
    answer([](const Element& e) { return isIQ(e, kXMPPMUCOwnerNamespace) && e.type() == "set"; },
           [](const Element& e) {
               return std::vector{
                   result(e),
                   ownPresence(e, "unavailable", status(110) + "<item affiliation='none' role='none'/><destroy/>")};
           });
    EXPECT_EQ(part->destroyGroup(), std::nullopt);
    EXPECT_FALSE(part->isDestroyingOrLeavingGroup());
    // The pause gives a wrong leave report time to reach the delegate before the test checks that
    // none came.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(leaves->all().empty());
}

TEST_F(GroupOperationsTest, LeaveReportsReachTheDelegate) {
    answerJoinsAndForms();
    // Parsed only so ownPresence can read the room from its address; it is never sent.
    const auto join = Element::parse("<presence to='" + kRoom + "/alice'/>");
    // Status 307, a kick, is reported as reason 1, and a destroy notice as reason 3.
    const std::vector<std::pair<std::string, int64_t>> cases = {
        {status(110) + status(307) + "<item affiliation='none' role='none'/>", 1},
        {status(110) + "<item affiliation='none' role='none'/><destroy/>", 3},
    };
    std::vector<int64_t> expected;
    for (const auto& [x, reason] : cases) {
        // Each case joins again because the previous one left the room.
        ASSERT_EQ(part->joinWithNick(""), std::nullopt);
        // Sent by the server without any request, as an unsolicited presence.
        server->send(ownPresence(*join, "unavailable", x));
        expected.push_back(reason);
        ASSERT_TRUE(sessiontest::eventually([&] { return leaves->all().size() == expected.size(); }, 5));
    }
    EXPECT_EQ(leaves->all(), expected);
}

// --- administration

TEST_F(GroupOperationsTest, RefusalsKeepOrRewriteTheServersError) {
    // Double quotes show the client's serialization of the text element, not the server's markup
    // with single quotes.
    const std::string markup = "<text xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\">refused</text>";
    // Registered directly on the server, so `seen` stays empty. Every IQ to the room is refused
    // with the current `refusal`, except form fetches.
    server->answer([](const Element& e) { return e.isIQ() && toRoom(e); },
                   [this](const Element& e) {
                       // A form fetch (rename, description) is answered, its submission refused.
                       if (e.type() == "get" && e.element("query", kXMPPMUCOwnerNamespace))
                           return std::vector{result(e, ownerForm())};
                       return std::vector{error(e, refusal)};
                   });
    struct Case {
        const char* name;
        int code;
        std::function<NBGroupInternal::Result()> operation;
        NBError expected;
    };
    // Some codes are rewritten per operation, such as 405 for bans and 400 for the subject, which
    // become 1008, and 407, which becomes 1020. The rest keep the server's code and markup.
    const std::vector<Case> cases = {
        {"ban", 405, [&] { return part->blockOccupants({"bob"}); },
         NBError(1008, "Non-owner permissions, you can not operate the group blacklist")},
        {"unban", 405, [&] { return part->unblockOccupant("bob"); },
         NBError(1008, "Non-owner permissions, you can not operate the group blacklist")},
        {"ban 403", 403, [&] { return part->blockOccupant("bob"); }, NBError(403, markup)},
        {"subject", 400, [&] { return part->changeSubject("new"); },
         NBError(1008, "Non-owner permissions, you can not operate the group subject")},
        {"description", 400, [&] { return part->changeDescription("new"); }, NBError(400, markup)},
        {"information", 407, [&] { return part->fetchGroupInfo(); }, NBError(1020, markup)},
        {"owner list", 404, [&] { return part->fetchGroupOwner(); }, NBError(404, markup)},
        {"search", 404, [&] { return part->searchGroup(); }, NBError(404, markup)},
    };
    for (const auto& c : cases) {
        refusal = c.code;
        EXPECT_EQ(c.operation(), c.expected) << c.name;
    }
    // No list or subject changed after any refusal.
    EXPECT_EQ(group->groupSubject(), "");  // the subject stays as it was after the refusal
    EXPECT_TRUE(part->bans().empty());
}

TEST_F(GroupOperationsTest, ListsAfterBansUnbansAndRemovals) {
    answerAdminSets();
    // The lists are seeded locally; only the affiliation sets go to the server.
    part->setMembers({"bob", "carol"});
    part->setAdmins({"dave"});
    // The duplicate "bob" appears once in the bans. Banning removes a user from the members and
    // the admins.
    ASSERT_EQ(part->blockOccupants({"bob", "dave", "bob"}), std::nullopt);
    EXPECT_EQ(part->bans(), (NBGroupInternal::UsernameList{"bob", "dave"}));
    EXPECT_EQ(part->members(), (NBGroupInternal::UsernameList{"carol"}));
    EXPECT_TRUE(part->admins().empty());
    // Unbanning does not restore "bob" as a member.
    ASSERT_EQ(part->unblockOccupant("bob"), std::nullopt);
    EXPECT_EQ(part->bans(), (NBGroupInternal::UsernameList{"dave"}));
    EXPECT_EQ(part->members(), (NBGroupInternal::UsernameList{"carol"}));

    // Names without an address: refused before anything is sent.
    const auto before = seenStanzas().size();
    // Both an all-empty list and an empty list are refused with 1026.
    EXPECT_EQ(part->blockOccupants({"", ""}), NBError(1026, "Username can not be empty"));
    EXPECT_EQ(part->unblockOccupants({}), NBError(1026, "Username can not be empty"));
    EXPECT_EQ(seenStanzas().size(), before);

    // Changing the subject to the current one sends nothing.
    EXPECT_EQ(part->changeSubject(group->groupSubject()), std::nullopt);
    EXPECT_EQ(seenStanzas().size(), before);
}

TEST_F(GroupOperationsTest, RemovalByNameForStyle3And406CountsAsSuccess) {
    NBGroupStyleSetting open;
    open.setGroupStyle(NBGroupStylePublicOpenJoin);
    // Style 3 is the open style whose list removal sends the name form tested here.
    part->setGroupSetting(open);
    part->setMembers({"bob", "carol"});
    part->setBans({"bob"});
    // Every admin request is refused with 406, including the role request by nickname.
    answer([](const Element& e) { return isIQ(e, kXMPPMUCAdminNamespace); },
           [](const Element& e) { return std::vector{error(e, 406)}; });
    // In the list form, 406 counts as success, so "bob" leaves both the members and the bans.
    ASSERT_EQ(part->removeOccupants({"bob"}), std::nullopt);
    EXPECT_EQ(part->members(), (NBGroupInternal::UsernameList{"carol"}));
    EXPECT_TRUE(part->bans().empty());
    // The name form: one request of affiliations by address, one of roles by nickname.
    ASSERT_TRUE(sessiontest::eventually([&] { return seenStanzas().size() == 2; }, 5));
    // The second request targets the role by nickname, using the user name "bob" itself.
    auto byRole = seenStanzas()[1]->element("query")->element("item");
    EXPECT_EQ(byRole->attributeString("nick"), "bob");
    EXPECT_EQ(byRole->attributeString("role"), "none");

    // The one-user form keeps 406 as an error.
    auto single = part->removeOccupant("carol");
    ASSERT_TRUE(single);
    EXPECT_EQ(single->errorCode(), 406);
    EXPECT_EQ(part->members(), (NBGroupInternal::UsernameList{"carol"}));
}

TEST_F(GroupOperationsTest, InvitingThreeOfWhomOneIsRefused) {
    // Only the affiliation for "carol" is refused, so "bob" and "dave" still become members.
    answerAdminSets("carol", 403);
    answer([](const Element& e) { return e.isMessage() && toRoom(e); });
    // A single refusal fails the whole call with 1024, though the other users are kept.
    EXPECT_EQ(part->invite({"bob", "carol", "dave"}, "come"), NBError(1024, "Added to group failed"));
    EXPECT_EQ(part->members(), (NBGroupInternal::UsernameList{"bob", "dave"}));
    // An empty invitation list succeeds without sending anything.
    EXPECT_EQ(part->invite({}, "come"), std::nullopt);
}

TEST_F(GroupOperationsTest, ASecondWaitOnTheSameActionIsCancelledAtOnce) {
    answer([](const Element& e) { return isIQ(e, kXMPPMUCAdminNamespace); });  // never answered
    // The first change waits on another thread until its time-out.
    auto first =
        std::async(std::launch::async, [&] { return part->changeAffiliation(NBGroupOccupantRoleAdmin, "bob"); });
    ASSERT_TRUE(sessiontest::eventually([&] { return seenStanzas().size() == 1; }, 5));
    // While that wait lasts, an invitation fails with 1024 and a second affiliation change is
    // cancelled at once with 1010.
    EXPECT_EQ(part->invite({"carol"}, ""), NBError(1024, "Added to group failed"));
    EXPECT_EQ(part->changeAffiliation(NBGroupOccupantRoleMember, NBGroupInternal::UsernameList{"carol", "dave"}),
              NBError(1010, "cancelled"));
    EXPECT_EQ(first.get(), NBError(1004, "server timeout"));
}

// --- information

TEST_F(GroupOperationsTest, InformationFillsTheListsAndTheOccupantMap) {
    // The room information gives the subject "Maths", the description "about" and the owner's
    // address.
    answer([](const Element& e) { return isIQ(e, "http://jabber.org/protocol/disco#info"); },
           [](const Element& e) {
               return std::vector{
                   result(e,
                          "<query xmlns='http://jabber.org/protocol/disco#info'><identity category='conference' "
                          "name='Maths' type='text'/><feature var='muc_membersonly'/><x xmlns='jabber:x:data' "
                          "type='result'><field var='muc#roominfo_description'><value>about</value></field>"
                          "<field var='muc#roominfo_owner'><value>" +
                              address("olga") + "</value></field></x></query>")};
           });
    // Each list answer gives every user the nickname "<user>-nick", which is checked for "eve"
    // below.
    answerLists({{"admin", {"dave"}}, {"member", {"bob", "carol"}}, {"outcast", {"eve"}}});
    ASSERT_EQ(part->fetchGroupInfo(), std::nullopt);
    EXPECT_EQ(part->owner(), "olga");
    EXPECT_EQ(part->admins(), (NBGroupInternal::UsernameList{"dave"}));
    EXPECT_EQ(part->members(), (NBGroupInternal::UsernameList{"bob", "carol"}));
    EXPECT_EQ(part->bans(), (NBGroupInternal::UsernameList{"eve"}));
    // Five occupants: "olga" from the room information plus "dave", "bob", "carol" and "eve" from
    // the lists.
    EXPECT_EQ(part->occupantMap().occupantMap().size(), 5u);
    // The owner came from the room information, which carries no nickname.
    EXPECT_EQ(part->occupantWithUsername("olga")->nickname(), std::nullopt);
    EXPECT_EQ(part->occupantWithUsername("eve")->nickname(), "eve-nick");
    EXPECT_EQ(group->groupDescription(), "about");

    // Without the member lists: the lists stay, the occupant map holds the owner only.
    ASSERT_EQ(part->fetchGroupInfoWithOccupants(false), std::nullopt);
    EXPECT_EQ(part->members(), (NBGroupInternal::UsernameList{"bob", "carol"}));
    EXPECT_EQ(part->occupantMap().occupantMap().size(), 1u);
}

TEST_F(GroupOperationsTest, ListsFetchedAlone) {
    // Empty answers replace what was set locally: the bans become empty and the owner "".
    answerLists({{"owner", {}}, {"outcast", {}}});
    part->setOwner("olga");
    part->setBans({"eve"});
    ASSERT_EQ(part->fetchGroupBans(), std::nullopt);
    EXPECT_TRUE(part->bans().empty());
    ASSERT_EQ(part->fetchGroupOwner(), std::nullopt);
    EXPECT_EQ(part->owner(), "");
}

TEST_F(GroupOperationsTest, ApplyingNeedsAnOwnerOtherThanOneself) {
    // With nobody in the owner list, the application fails before any message is sent.
    answerLists({{"owner", {}}});
    EXPECT_EQ(part->applyJoinGroupWithGroupSubject("Maths", "please"), NBError(1022, "fetch owner fail"));
    part->setOwner("alice");
    EXPECT_EQ(part->applyJoinGroupWithGroupSubject("Maths", "please"),
              NBError(1022, "Invalid application group, does not apply to yourself"));
    part->setOwner("olga");
    // The once_flag stops a second message from setting the promise twice, which would throw. Both
    // are shared because the rule lives on in the server after the test body.
    auto sentTo = std::make_shared<std::promise<std::string>>();
    server->answer([](const Element& e) { return e.isMessage(); },
                   [sentTo, once = std::make_shared<std::once_flag>()](const Element& e) {
                       std::call_once(*once, [&] { sentTo->set_value(e.attributeString("to")); });
                       return std::vector<std::string>{};
                   });
    EXPECT_EQ(part->applyJoinGroupWithGroupSubject("Maths", "please"), std::nullopt);
    auto to = sentTo->get_future();
    // The message may leave after the call returns, so the test waits up to five seconds for it.
    ASSERT_EQ(to.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(to.get(), address("olga"));
}

// --- the group's end

TEST_F(GroupOperationsTest, TheGroupsEndCancelsItsWaitsAndDeactivatesItsRoom) {
    // Bans are fetched with the admin namespace, and no answer comes, so the fetch waits.
    answer([](const Element& e) { return isIQ(e, kXMPPMUCAdminNamespace); });  // never answered
    auto room = part->xmppRoom();
    // Active from the start: in the session's table and on its stream.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(session->chatrooms().count(room->roomJID().full()));
    EXPECT_TRUE(room->platform::xmpp::Module::xmppStream());
    // The lambda holds its own copy of `part`, so the internal record stays alive while the
    // group's end cancels its wait.
    auto waiting = std::async(std::launch::async, [part = part] { return part->fetchGroupBans(); });
    ASSERT_TRUE(sessiontest::eventually([&] { return seenStanzas().size() == 1; }, 5));
    group.reset();  // the last holder of the record lets go
    EXPECT_EQ(waiting.get(), NBError(1010, "cancelled"));
    EXPECT_FALSE(session->chatrooms().count(room->roomJID().full()));
    // The room leaves the stream asynchronously, so the test polls for it.
    ASSERT_TRUE(sessiontest::eventually([&] { return !room->platform::xmpp::Module::xmppStream(); }, 5));
    // A new record of the id has a room of its own, active on the session.
    auto again = NBGroup::groupWithId(kGroupId);
    EXPECT_NE(again->internal(), part);
    EXPECT_TRUE(session->chatrooms().count(room->roomJID().full()));
}

// The record's last holder lets go inside one of the room's own events: the end runs on the room's
// queue and must not wait for it.
class ReleasingListener : public XMPPRoomDelegate {
public:
    std::shared_ptr<NBGroup> held;
    std::atomic<bool> released{false};
    void xmppRoomDidSucceedToJoinWithElement(XMPPRoom&, const ElementPtr&) override {
        held.reset();
        released = true;
    }
};

// The group's end must complete without waiting on the queue it is running on. The join's prompt
// return shows it did not block.
TEST_F(GroupOperationsTest, TheGroupMayEndOnItsRoomsQueue) {
    auto room = part->xmppRoom();
    auto releaser = std::make_shared<ReleasingListener>();
    // After the move, the fixture holds no group, so the listener's release is the last one.
    releaser->held = std::move(group);
    room->addDelegate(releaser, room->moduleQueue());
    answerJoinsAndForms();
    // The lambda's copy becomes the only holder of the internal record once the fixture's `part`
    // is reset.
    auto join = std::async(std::launch::async, [part = part] { return part->joinWithNick(""); });
    part.reset();
    ASSERT_TRUE(sessiontest::eventually([&] { return releaser->released.load(); }, 5));
    ASSERT_EQ(join.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(session->chatrooms().count(room->roomJID().full()));
}

// --- room answers as errors

TEST(GroupErrors, RoomAnswersBecomeErrors) {
    auto iq = Element::parse(
        "<iq type='error'><error code='407' type='auth'><text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>"
        "members only</text></error></iq>");
    // From an IQ, 407 becomes 1020 and the message is the serialized text element. With no text
    // the message is "", and a null IQ gives code 0.
    EXPECT_EQ(NBGroupInternal::_errorWithIQ(iq),
              NBError(1020, "<text xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\">members only</text>"));
    EXPECT_EQ(NBGroupInternal::_errorWithIQ(Element::parse("<iq type='error'><error code='404'/></iq>")),
              NBError(404, ""));
    EXPECT_EQ(NBGroupInternal::_errorWithIQ(nullptr), NBError(0, ""));
    // A null element is no error at all. From an element, the message is the text's content, not
    // its markup.
    EXPECT_EQ(NBGroupInternal::_errorWithElement(nullptr), std::nullopt);
    EXPECT_EQ(NBGroupInternal::_errorWithElement(Element::parse("<error code='407'><text>no</text></error>")),
              NBError(1020, "no"));
    // Role 2 maps to "owner" and 1 to "admin", while 7 falls through to "member".
    EXPECT_EQ(NBGroupInternal::_affiliationForRole(2), "owner");
    EXPECT_EQ(NBGroupInternal::_affiliationForRole(1), "admin");
    EXPECT_EQ(NBGroupInternal::_affiliationForRole(7), "member");
}

TEST(GroupCommandProcessor, TakesNoCommand) {
    // The processor recognizes no command: it neither claims nor processes "any".
    GroupCommandProcessor processor;
    EXPECT_FALSE(processor.canProcess(std::string("any")));
    EXPECT_FALSE(processor.process(std::string("any")));
}

}  // namespace
