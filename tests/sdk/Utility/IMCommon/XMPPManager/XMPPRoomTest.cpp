// Group rooms against the scripted server, the clock a hundred times faster: tracked requests and
// their time-outs, the exact requests, the room's presences and messages, and the session's group
// notices and room lists.
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoom.h"

#include <gtest/gtest.h>

#include <atomic>

#include "FakeXmppServer.h"
#include "RoomTestSupport.h"
#include "SessionTestSupport.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPMUC.h"

using namespace roomtest;
using platform::dispatch::Queue;
using platform::xmpp::Element;
using platform::xmpp::Stream;
using platform::xmpp::testing::FakeXmppServer;

namespace {

constexpr const char* kRoom = "app_1001@conference.example.com";

// Each test starts with a logged-in session and an active room for kRoom whose events reach
// `listener`. TearDown deactivates the room and logs off, so the next test starts from a
// logged-out shared session.
class RoomTest : public ::testing::Test {
protected:
    // Order matters here: the clock stays real until the login has finished. A failing ASSERT
    // returns from SetUp early and leaves `room` null, which TearDown checks before deactivating.
    void SetUp() override {
        // The TLS handshake of the login needs real time (slow under sanitizers); the rest runs
        // a hundred times faster.
        platform::Clock::useReal();
        network = sessiontest::installNetwork();
        // The stream must trust the server's certificate authority before the login starts, or the
        // TLS handshake with the server cannot succeed.
        Stream::addTrustedCertificateAuthorities(FakeXmppServer::caFile());
        server = std::make_unique<FakeXmppServer>();
        sessiontest::applyConfig(sessiontest::sessionConfig("example.com", "127.0.0.1", server->port()));
        // Session events such as "login" and "didReconnect" go to sessionListener. Group notices
        // and room lists go to `groups`. Each listener has its own serial queue, so each one sees
        // its events in the order they were delivered.
        session->addDelegate(sessionListener, Queue::serial("chat_queue"));
        session->addDelegate(groups, Queue::serial("group_queue"));
        // loginWithJid only starts the login. Its outcome arrives later as the "login" event, and
        // an error on that event fails the setup.
        ASSERT_TRUE(session->loginWithJid("alice@example.com", "secret", "127.0.0.1", -1));
        auto login = sessionListener->waitFor("login");
        ASSERT_TRUE(login && !login->error);
        // From here on, every time in the tests is clock time: a 5 s wait covers 500 clock
        // seconds, and a 300 ms sleep covers 30.
        platform::Clock::useScaled(100);
        // The group layer gives its rooms the shared concurrent queue.
        room = XMPPRoom::initWithRoomStorage(std::make_shared<platform::xmpp::RoomMemoryStorage>(), *JID::parse(kRoom),
                                             Queue::global());
        ASSERT_TRUE(room);
        room->addDelegate(listener, Queue::global());
        // Activation hands the room to the session. Stanzas for kRoom then reach the room, and the
        // room uses the session's stream, as the reconnect test checks.
        session->activateRoom(room);
    }
    void TearDown() override {
        // Deactivation comes before logoff, so the room's outstanding requests are dropped without
        // events, as DeactivationDropsOutstandingRequestsSilently shows. Tests that reset `room`
        // have already deactivated it themselves.
        if (room) session->deactivateRoom(room);
        // No reconnect may outlive the test's server.
        session->logoff();
        // The wait ends once the shared session is back in XMPPLoginStateNone, so the next test's
        // login starts from that state.
        sessiontest::eventually([&] { return session->loginState() == XMPPLoginStateNone; }, 5);
    }

    // Every stanza the server receives that `match` accepts, answered with `reply` (may be empty).
    void answer(FakeXmppServer::Match match, std::function<std::vector<std::string>(const Element&)> reply = {}) {
        // The handler runs on the server's side, so the record is taken under `mutex`, and a copy
        // of the element is kept. `reply` is captured by value so that it outlives this call. With
        // no reply function, the stanza is only recorded and never answered, which leaves the
        // request outstanding.
        server->answer(std::move(match), [this, reply](const Element& e) {
            {
                std::lock_guard lock(mutex);
                seen.push_back(e.copy());
            }
            return reply ? reply(e) : std::vector<std::string>{};
        });
    }
    // Returns a copy of the list taken under the lock, so callers can iterate it while the server
    // keeps appending.
    std::vector<ElementPtr> seenStanzas() {
        std::lock_guard lock(mutex);
        return seen;
    }
    // Matches only IQs addressed to the bare room JID that carry a query of the given namespace.
    // An IQ to kRoom/nick, or one without a query, is not matched.
    static bool isIQTo(const Element& e, const char* xmlns) {
        return e.isIQ() && e.attributeString("to") == kRoom && e.element("query", xmlns);
    }
    // Echoes the request's id, which is how the room matches the answer to the request it is
    // tracking. `inner` becomes the IQ's payload.
    static std::string result(const Element& request, const std::string& inner = "") {
        return "<iq type='result' from='" + std::string(kRoom) + "' id='" + request.id() + "'>" + inner + "</iq>";
    }
    // An error answer with the given code, type cancel and the text "refused", also carrying the
    // request's id.
    static std::string error(const Element& request, int code) {
        return "<iq type='error' from='" + std::string(kRoom) + "' id='" + request.id() + "'><error code='" +
               std::to_string(code) + "' type='cancel'><text>refused</text></error></iq>";
    }
    // A presence of the room's occupant `nick`.
    void presence(const std::string& nick, const std::string& attributes, const std::string& x) {
        // `attributes` is inserted as written, for example "type='unavailable'", and `x` becomes
        // the presence's whole content.
        server->send("<presence from='" + std::string(kRoom) + "/" + nick + "' " + attributes + ">" + x +
                     "</presence>");
    }
    // Simulates a successful join. It waits for the join presence, then answers with the
    // self-presence status 110 from kRoom/nick. It waits for the listener's "join" and clears the
    // listener, so the caller sees only the events that follow.
    void joined(const std::string& nick = "alice") {
        room->joinRoomUsingNickname(nick);
        ASSERT_TRUE(server->waitForStanza([](const Element& e) { return e.isPresence() && e.element("join"); }));
        presence(nick, "", "<x xmlns='http://jabber.org/protocol/muc#user'><status code='110'/></x>");
        ASSERT_TRUE(listener->waitFor("join"));
        listener->clear();
    }

    // The process-wide instance, shared by every test, which is why TearDown must log off and
    // deactivate.
    std::shared_ptr<XMPPManager> session = XMPPManager::sharedInstance();
    std::shared_ptr<platform::net::ManualReachabilitySource> network;
    std::shared_ptr<sessiontest::Listener> sessionListener = std::make_shared<sessiontest::Listener>();
    std::shared_ptr<GroupListener> groups = std::make_shared<GroupListener>();
    std::shared_ptr<RoomListener> listener = std::make_shared<RoomListener>();
    std::unique_ptr<FakeXmppServer> server;
    std::shared_ptr<XMPPRoom> room;
    std::mutex mutex;
    std::vector<ElementPtr> seen;
};

// --- tracked requests

TEST_F(RoomTest, AnUnansweredRequestFailsAfter60SecondsRoutedByItsOwnTag) {
    // Each tracked request goes unanswered, because no answer() is registered. It must then fail
    // exactly once, through its own failure event, without an answer element, between 60 and 120
    // clock seconds after it was sent. fetchRoomInfoWithOccupants and fetchAllMembersList share
    // "notInfo". The ban list's failure also names the affiliation "outcast".
    const JID bob = *JID::parse("bob@example.com");
    struct Case {
        std::function<void()> request;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {[&] { room->changeAffiliation("member", {bob}); }, "notAffiliation"},
        {[&] { room->blockOccupants({bob}); }, "notBlock"},
        {[&] { room->unblockOccupants({bob}); }, "notUnblock"},
        {[&] { room->kickOccupants({bob}); }, "notKick"},
        {[&] { room->editRoomPrivileges({XMPPRoom::itemWithAffiliation("member", bob)}); }, "editPrivileges"},
        {[&] { room->configureRoomUsingOptions(nullptr); }, "notConfigure"},
        {[&] { room->destroyRoom(); }, "notDestroy"},
        {[&] { room->fetchRoomInfoWithOccupants(false); }, "notInfo"},
        {[&] { room->fetchAllMembersList(); }, "notInfo"},
        {[&] { room->fetchBanListOnly(); }, "notOccupants"},
        {[&] { room->searchRoom(); }, "notSearch"},
    };
    for (const auto& c : cases) {
        listener->clear();
        // The start is read on the scaled clock, so `failed->clock - start` is in clock seconds:
        // 60 of them take about 0.6 s of wall time, well inside the 5 s wait.
        const double start = platform::Clock::now();
        c.request();
        auto failed = listener->waitFor(c.failure, 5);
        ASSERT_TRUE(failed) << c.failure;
        EXPECT_FALSE(failed->element) << c.failure;
        EXPECT_GE(failed->clock - start, 60) << c.failure;
        EXPECT_LT(failed->clock - start, 120) << c.failure;  // one wait, not two
        // Exactly one event per request means no success event and no second failure.
        EXPECT_EQ(listener->names().size(), 1u) << c.failure;
        if (c.failure == "notOccupants") {
            EXPECT_EQ(failed->optional1, "outcast");
        }
    }
}

TEST_F(RoomTest, EachItemListIsAnsweredThroughItsOwnTag) {
    const JID bob = *JID::parse("bob@example.com");
    // Atomic because the reply runs on the server's side while the loop flips it.
    std::atomic<bool> refuse = false;
    // Only admin-namespace sets are answered, with either a plain result or a 403 error, depending
    // on `refuse`.
    answer([](const Element& e) { return isIQTo(e, kXMPPMUCAdminNamespace) && e.type() == "set"; },
           [&refuse](const Element& e) { return std::vector{refuse ? error(e, 403) : result(e)}; });
    struct Case {
        std::function<void()> request;
        const char* tag;  // "" for an untagged list
        std::string success, failure;
    };
    const std::vector<Case> cases = {
        {[&] { room->kickOccupants({bob}); }, "_nimbrel_occupants_kick", "kick", "notKick"},
        {[&] { room->changeAffiliation("admin", {bob}); }, "_nimbrel_occupants_change_affiliation", "affiliation",
         "notAffiliation"},
        {[&] { room->blockOccupants({bob}); }, "_nimbrel_occupants_block", "block", "notBlock"},
        {[&] { room->unblockOccupants({bob}); }, "_nimbrel_occupants_unblock", "unblock", "notUnblock"},
        // An untagged list reports its answer, an error included.
        {[&] { room->editRoomPrivileges({}); }, "", "editPrivileges", "editPrivileges"},
    };
    // Each request runs twice, first answered and then refused. Whichever event arrives first must
    // carry the answer element and be routed by the tag on its id.
    for (const auto& c : cases)
        for (bool refused : {false, true}) {
            refuse = refused;
            listener->clear();
            c.request();
            auto event = listener->waitForAny(5);
            ASSERT_TRUE(event) << c.tag;
            ASSERT_TRUE(event->element) << c.tag;
            EXPECT_EQ(event->element->type(), refused ? "error" : "result");
            // A request id is a 36-character base followed by its tag, so substr(36) is the tag.
            // For an untagged list the id is exactly 36 characters, and substr(36) gives "".
            EXPECT_EQ(event->element->id().substr(36), c.tag);
            EXPECT_EQ(event->name, refused ? c.failure : c.success) << c.tag;
        }
}

TEST_F(RoomTest, RequestsHaveTheirExactShapes) {
    // Every IQ to the room is recorded and none is answered, so each request stays outstanding
    // while its shape is checked.
    answer([](const Element& e) { return e.isIQ() && e.attributeString("to") == kRoom; });
    const JID bob = *JID::parse("bob@example.com"), carol = *JID::parse("carol@example.com");
    // Waits until `count` IQs have arrived and returns the count-th. This relies on the server
    // receiving the stanzas in the order the room sent them.
    auto waitIQ = [&](size_t count) {
        EXPECT_TRUE(sessiontest::eventually([&] { return seenStanzas().size() >= count; }, 5));
        return seenStanzas().at(count - 1);
    };
    // The IQ's first child, printed with jabber:client as the namespace it is printed against.
    auto inner = [](const ElementPtr& iq) { return iq->children().at(0)->toString("jabber:client"); };

    // For two JIDs, each JID gets an affiliation item and then a role item, both "none", in the
    // order the JIDs were given.
    room->kickOccupants({bob, carol});
    auto kick = waitIQ(1);
    EXPECT_EQ(kick->type(), "set");
    EXPECT_EQ(
        inner(kick),
        "<query xmlns=\"http://jabber.org/protocol/muc#admin\"><item affiliation=\"none\" jid=\"bob@example.com\"/>"
        "<item role=\"none\" jid=\"bob@example.com\"/><item affiliation=\"none\" jid=\"carol@example.com\"/>"
        "<item role=\"none\" jid=\"carol@example.com\"/></query>");

    // A null form still submits a data form of type submit, with no fields.
    room->configureRoomUsingOptions(nullptr);
    EXPECT_EQ(inner(waitIQ(2)),
              "<query xmlns=\"http://jabber.org/protocol/muc#owner\"><x xmlns=\"jabber:x:data\" type=\"submit\"/>"
              "</query>");
    room->destroyRoom();
    EXPECT_EQ(inner(waitIQ(3)), "<query xmlns=\"http://jabber.org/protocol/muc#owner\"><destroy/></query>");
    room->fetchBanListOnly();
    auto list = waitIQ(4);
    EXPECT_EQ(list->id().substr(36), "_fetch_list_by_affiliation_outcast_end");
    EXPECT_EQ(inner(list),
              "<query xmlns=\"http://jabber.org/protocol/muc#admin\"><item affiliation=\"outcast\"/></query>");
    // With occupants, the info request's id ends in ".1".
    room->fetchRoomInfoWithOccupants(true);
    auto info = waitIQ(5);
    EXPECT_EQ(info->id().substr(36), ".1");
    EXPECT_EQ(inner(info), "<query xmlns=\"http://jabber.org/protocol/disco#info\"/>");

    // Affiliations are exact texts: nothing is sent for any other.
    room->changeAffiliation("Member", {bob});
    room->changeAffiliation("moderator", {bob});
    // Removal by user name only in a room of style 3.
    room->kickOccupantsWithUsername({{"bob", bob}});
    // 300 ms is 30 clock seconds: enough time for a stray stanza to arrive, and still short of any
    // 60 s time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(seenStanzas().size(), 5u);

    // Once the room's style is NBGroupStylePublicOpenJoin, removal by user name sends two IQs. The
    // first is untagged and clears the affiliation by JID. The second reuses the first one's base
    // id plus the kick tag and clears the role by nickname.
    NBGroupStyleSetting style3;
    style3.setGroupStyle(NBGroupStylePublicOpenJoin);
    room->setRoomSetting(style3);
    room->kickOccupantsWithUsername({{"bob", bob}});
    auto affiliations = waitIQ(6), roles = waitIQ(7);
    EXPECT_EQ(affiliations->id().size(), 36u);
    EXPECT_EQ(roles->id(), affiliations->id() + "_nimbrel_occupants_kick");
    EXPECT_EQ(
        inner(affiliations),
        "<query xmlns=\"http://jabber.org/protocol/muc#admin\"><item affiliation=\"none\" jid=\"bob@example.com\"/>"
        "</query>");
    EXPECT_EQ(inner(roles),
              "<query xmlns=\"http://jabber.org/protocol/muc#admin\"><item role=\"none\" nick=\"bob\"/></query>");

    // Invitation and application without a text carry no reason.
    room->inviteUser(bob, "");
    // Messages to the room are matched here. The invitation names the invitee in an invite element
    // inside the muc#user x.
    auto invitation =
        server->waitForStanza([](const Element& e) { return e.isMessage() && e.attributeString("to") == kRoom; });
    ASSERT_TRUE(invitation);
    EXPECT_EQ(inner(invitation),
              "<x xmlns=\"http://jabber.org/protocol/muc#user\"><invite to=\"bob@example.com\"/></x>");
    // The application goes to carol, the second argument, from the given full JID. The apply
    // element names the room, the bare sender and the nickname. With std::nullopt, no reason
    // element is added.
    room->sendApplyJoinFrom(*JID::parse("alice@example.com/mobile"), carol, "Maths", std::nullopt);
    auto application = server->waitForStanza([](const Element& e) {
        return e.element("x", kXMPPMUCUserNamespace) && e.attributeString("to") == "carol@example.com";
    });
    ASSERT_TRUE(application);
    EXPECT_EQ(application->attributeString("from"), "alice@example.com/mobile");
    EXPECT_EQ(inner(application), "<x xmlns=\"http://jabber.org/protocol/muc#user\"><apply to=\"" + std::string(kRoom) +
                                      "\" from=\"alice@example.com\" toNick=\"Maths\"/></x>");
}

TEST_F(RoomTest, DeactivationDropsOutstandingRequestsSilently) {
    // Two requests are sent. Waiting for the owner IQ shows both have left before the room is
    // deactivated.
    room->fetchRoomInfoWithOccupants(false);
    room->destroyRoom();
    ASSERT_TRUE(server->waitForStanza([](const Element& e) { return isIQTo(e, kXMPPMUCOwnerNamespace); }));
    session->deactivateRoom(room);
    EXPECT_TRUE(session->chatrooms().empty());
    // The sleep runs past both 60 s time-outs, so any surviving tracking would have produced an
    // event by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));  // 90 s of clock time
    EXPECT_TRUE(listener->events().empty());
    // Already deactivated, so TearDown must not deactivate it again.
    room.reset();
}

// --- information and lists

TEST_F(RoomTest, InformationWithMembersFetchesTheListsTheSummaryDidNotName) {
    // The disco#info answer gives name, description, style features, max users and online count,
    // and names the owner only while `namesOwner` holds. It is registered with server->answer
    // rather than answer(), so only the admin-list gets end up in `seen`.
    std::atomic<bool> namesOwner = true;
    server->answer([](const Element& e) { return isIQTo(e, kXMPPDiscoInfoNamespace); },
                   [&namesOwner](const Element& e) {
                       const std::string owner =
                           namesOwner ? "<field var='muc#roominfo_owner'><value>olga@example.com</value></field>" : "";
                       return std::vector{result(
                           e,
                           "<query xmlns='http://jabber.org/protocol/disco#info'><identity category='conference' "
                           "name='Maths'/><feature var='muc_public'/><feature var='muc_membersonly'/>"
                           "<x xmlns='jabber:x:data' type='result'><field var='muc#roominfo_description'>"
                           "<value>about</value></field><field var='muc#roominfo_maxusers'><value>50</value>"
                           "</field><field var='muc#roominfo_occupants'><value>2</value></field>" +
                               owner + "</x></query>")};
                   });
    answer(
        [](const Element& e) { return isIQTo(e, kXMPPMUCAdminNamespace) && e.type() == "get"; },
        [](const Element& e) {
            auto affiliation = e.element("query")->element("item")->attributeString("affiliation");
            std::string items;
            // Only the owner and member lists hold items. The member list also returns an entry of
            // affiliation "none", which must not be stored as a member.
            if (affiliation == "owner") items = "<item jid='olga@example.com' affiliation='owner' nick='olga'/>";
            if (affiliation == "member")
                items =
                    "<item jid='bob@example.com' affiliation='member' nick='bob'/>"
                    "<item jid='gone@example.com' affiliation='none'/>";
            return std::vector{result(e, "<query xmlns='http://jabber.org/protocol/muc#admin'>" + items + "</query>")};
        });
    for (bool withOwner : {true, false}) {
        namesOwner = withOwner;
        listener->clear();
        {
            std::lock_guard lock(mutex);
            seen.clear();
        }
        // The owners are cleared before each pass, so in the second pass they can only come from
        // the owner-list fetch.
        room->setOwners({});
        room->fetchRoomInfoWithOccupants(true);
        auto info = listener->waitFor("info", 5);
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->flag);
        // The info event carries the answer of the chain's last step, which is the outcast list.
        EXPECT_NE(info->element->id().find("outcast"), std::string::npos);
        std::vector<std::string> asked;
        for (auto& e : seenStanzas())
            asked.push_back(e->element("query")->element("item")->attributeString("affiliation"));
        // Lists are fetched in the order owner, admin, member, outcast, and the owner list is
        // skipped when the summary already named the owner.
        const std::vector<std::string> expected = withOwner
                                                      ? std::vector<std::string>{"admin", "member", "outcast"}
                                                      : std::vector<std::string>{"owner", "admin", "member", "outcast"};
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(room->roomSubject(), "Maths");
        EXPECT_EQ(room->roomDescription(), "about");
        // The features muc_public and muc_membersonly together give
        // NBGroupStylePublicJoinNeedApproval.
        EXPECT_EQ(room->roomSetting().groupStyle(), NBGroupStylePublicJoinNeedApproval);
        EXPECT_EQ(room->roomSetting().groupMaxUsersCount(), 50);
        EXPECT_EQ(room->roomOnlineOccupantsCount(), 2);
        // The summary's occupant count of 2 sets the online count, while the total occupant count
        // stays 0.
        EXPECT_EQ(room->roomOccupantsCount(), 0);
        ASSERT_EQ(room->owners().size(), 1u);
        EXPECT_EQ(room->owners()[0].jid()->bare(), "olga@example.com");
        // The member list keeps members only.
        ASSERT_EQ(room->members().size(), 1u);
        EXPECT_EQ(room->members()[0].groupNick(), "bob");
        EXPECT_TRUE(room->bans().empty());
    }
}

TEST_F(RoomTest, InformationWithoutMembersAndAFailedChainStep) {
    // An empty disco#info answer carries no summary fields. Admin IQs are recorded, and any whose
    // id names "member" is refused with 403.
    server->answer([](const Element& e) { return isIQTo(e, kXMPPDiscoInfoNamespace); },
                   [](const Element& e) {
                       return std::vector{result(e, "<query xmlns='http://jabber.org/protocol/disco#info'/>")};
                   });
    answer([](const Element& e) { return isIQTo(e, kXMPPMUCAdminNamespace); },
           [](const Element& e) {
               if (e.id().find("member") != std::string::npos) return std::vector{error(e, 403)};
               return std::vector{
                   result(e,
                          "<query xmlns='http://jabber.org/protocol/muc#admin'><item jid='x@example.com' "
                          "affiliation='" +
                              e.element("query")->element("item")->attributeString("affiliation") + "'/></query>")};
           });
    // Resetting the setting shows which values the empty answer leaves at their defaults: 200 for
    // max users and style 0.
    room->setRoomSetting(NBGroupStyleSetting());
    room->fetchRoomInfoWithOccupants(false);
    auto info = listener->waitFor("info", 5);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->flag);
    // Without occupants, no list is fetched at all.
    EXPECT_TRUE(seenStanzas().empty());
    EXPECT_EQ(room->roomSetting().groupMaxUsersCount(), 200);
    EXPECT_EQ(room->roomSetting().groupStyle(), 0);

    listener->clear();
    room->fetchAllMembersList();
    auto failed = listener->waitFor("notInfo", 5);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->element->type(), "error");
    EXPECT_EQ(seenStanzas().size(), 3u);  // owner, admin, member: no outcast after the failure
    EXPECT_EQ(room->owners().size(), 1u);
    EXPECT_EQ(room->admins().size(), 1u);
}

TEST_F(RoomTest, AListFetchedAloneReportsEveryAddressButStoresMembersOnly) {
    // One outcast and one entry of affiliation "none", answering any admin request.
    server->answer([](const Element& e) { return isIQTo(e, kXMPPMUCAdminNamespace); },
                   [](const Element& e) {
                       return std::vector{result(e,
                                                 "<query xmlns='http://jabber.org/protocol/muc#admin'>"
                                                 "<item jid='eve@example.com' affiliation='outcast'/>"
                                                 "<item jid='gone@example.com' affiliation='none'/></query>")};
                   });
    room->fetchBanListOnly();
    auto fetched = listener->waitFor("occupants", 5);
    ASSERT_TRUE(fetched);
    // The event lists every returned JID in the answer's order, whatever its affiliation.
    EXPECT_EQ(fetched->texts, (std::vector<std::string>{"eve@example.com", "gone@example.com"}));
    EXPECT_EQ(fetched->optional1, "outcast");
    // Only the outcast entry is stored as a ban.
    ASSERT_EQ(room->bans().size(), 1u);
    EXPECT_EQ(room->bans()[0].jid()->bare(), "eve@example.com");
}

// --- owner form, rename, description

TEST_F(RoomTest, RenameSubmitsTheWholeFormAndRestoresTheNameWhenRefused) {
    std::atomic<bool> refuse = false;
    // Owner gets return a form holding the name "Old", the description "d" and max users 50. Owner
    // sets are answered with a result or, while `refuse` holds, with a 400 error.
    answer([](const Element& e) { return isIQTo(e, kXMPPMUCOwnerNamespace); },
           [&refuse](const Element& e) {
               if (e.type() == "set") return std::vector{refuse ? error(e, 400) : result(e)};
               return std::vector{result(e,
                                         "<query xmlns='http://jabber.org/protocol/muc#owner'><x xmlns='jabber:x:data' "
                                         "type='form'><field var='muc#roomconfig_roomname'><value>Old</value></field>"
                                         "<field var='muc#roomconfig_roomdesc'><value>d</value></field>"
                                         "<field var='muc#roomconfig_maxusers'><value>50</value></field></x></query>")};
           });
    room->setRoomSubject("Old");
    // A rename first fetches the form, then submits it. The submission is the second recorded
    // stanza.
    room->changeRoomName("New");
    ASSERT_TRUE(listener->waitFor("rename", 5));
    auto submitted = seenStanzas().at(1);
    EXPECT_NE(submitted->id().find("_nimbrel_change_roomname"), std::string::npos);
    // The submission gets a new base id rather than reusing the fetch's id.
    EXPECT_NE(submitted->id().substr(0, 36), seenStanzas().at(0)->id().substr(0, 36));
    // The whole form is sent back as a submit, with only the name field's value changed.
    EXPECT_EQ(submitted->element("query")->toString("jabber:client"),
              "<query xmlns=\"http://jabber.org/protocol/muc#owner\"><x xmlns=\"jabber:x:data\" type=\"submit\">"
              "<field var=\"muc#roomconfig_roomname\"><value>New</value></field><field var=\"muc#roomconfig_roomdesc\">"
              "<value>d</value></field><field var=\"muc#roomconfig_maxusers\"><value>50</value></field></x></query>");
    EXPECT_EQ(room->roomName(), "New");
    EXPECT_EQ(room->roomSubject(), "New");

    refuse = true;
    listener->clear();
    room->changeRoomName("Newer");
    auto refused = listener->waitFor("notRename", 5);
    ASSERT_TRUE(refused && refused->element);
    // After the refused rename to "Newer", both the name and the subject read "New" again.
    EXPECT_EQ(room->roomName(), "New");
    EXPECT_EQ(room->roomSubject(), "New");

    listener->clear();
    room->setRoomDescription("before");
    // `refuse` still holds, so the description submission is refused, and the locally set
    // description "before" stays in place.
    room->changeDescription("after");
    ASSERT_TRUE(listener->waitFor("notDescription", 5));
    EXPECT_EQ(room->roomDescription(), "before");
    EXPECT_EQ(room->roomSubject(), "New");
    // A plain form fetch reports the form; the submission reports didConfigure or not.
    listener->clear();
    room->fetchConfigurationForm();
    auto form = listener->waitFor("form", 5);
    ASSERT_TRUE(form && form->element);
    EXPECT_EQ(form->element->attributeString("type"), "form");
    // The submission answers with "notConfigure" because sets are still refused. The caller's form
    // is left unchanged, which shows the room submits a changed copy of it.
    room->configureRoomUsingOptions(form->element);
    ASSERT_TRUE(listener->waitFor("notConfigure", 5));
    EXPECT_EQ(form->element->attributeString("type"), "form");  // the caller's form is left alone
}

TEST_F(RoomTest, ARenameWhoseFormLacksTheNameFieldOrFailsSendsNothingMore) {
    std::atomic<bool> fail = false;
    // Owner gets return a form without a name field until `fail` is set; after that, every owner
    // IQ is refused with 403.
    answer([](const Element& e) { return isIQTo(e, kXMPPMUCOwnerNamespace); },
           [&fail](const Element& e) {
               if (fail) return std::vector{error(e, 403)};
               return std::vector{result(e,
                                         "<query xmlns='http://jabber.org/protocol/muc#owner'><x xmlns='jabber:x:data' "
                                         "type='form'><field var='muc#roomconfig_roomdesc'><value>d</value></field>"
                                         "</x></query>")};
           });
    // A form without the name field stops the rename after its fetch: no set is sent and no event
    // is raised.
    room->changeRoomName("New");
    room->fetchConfigurationForm();
    ASSERT_TRUE(listener->waitFor("form", 5));
    fail = true;
    // With the fetch refused, changeDescription stops too, with no set and no event.
    room->changeDescription("x");
    room->fetchConfigurationForm();  // refused: reported to no one
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Four owner IQs were sent, all of them gets: the rename's fetch, two form fetches and the
    // description's fetch.
    EXPECT_EQ(seenStanzas().size(), 4u);
    for (auto& e : seenStanzas()) EXPECT_EQ(e->type(), "get");
    EXPECT_EQ(listener->names(), std::vector<std::string>{"form"});
}

// --- joining, leaving, destroying

TEST_F(RoomTest, ASecondJoinWhileJoiningSendsNothing) {
    // Presences to the room's addresses are recorded and never answered, so the room stays in its
    // joining state.
    answer([](const Element& e) { return e.isPresence() && e.attributeString("to").starts_with(kRoom); });
    room->joinRoomUsingNickname("alice");
    room->createRoomWithNickname("alice");
    // Neither the create nor the second join sends anything while the first join is still open.
    room->joinRoomUsingNickname("alice", nullptr, "pw");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(seenStanzas().size(), 1u);
    // seenStanzas() copies only the pointers, so this removal shows in the next call too.
    seenStanzas()[0]->removeChildren("c");  // the capabilities every presence carries
    EXPECT_EQ(seenStanzas()[0]->toString("jabber:client"),
              "<presence to=\"" + std::string(kRoom) +
                  "/alice\"><x xmlns=\"http://jabber.org/protocol/muc\"/><join "
                  "xmlns=\"http://jabber.org/protocol/muc\"/></presence>");
    // The pending join sets the joining flag and clears the need-to-join flag.
    EXPECT_TRUE(room->isJoining());
    EXPECT_FALSE(room->isNeedJoin());

    // A refusal echoes the join: flags cleared, the error reported.
    presence("alice", "type='error'",
             "<join xmlns='http://jabber.org/protocol/muc'/><error code='407'><text>members only</text></error>");
    auto failed = listener->waitFor("failToJoin", 5);
    ASSERT_TRUE(failed && failed->element);
    EXPECT_EQ(failed->element->attributeString("code"), "407");
    EXPECT_TRUE(room->isNeedJoin());

    // Only the leaving flag set: a join goes out.
    room->leaveRoom();
    room->createRoomWithNickname("alice");
    ASSERT_TRUE(sessiontest::eventually([&] { return seenStanzas().size() == 3; }));
    EXPECT_TRUE(seenStanzas()[2]->element("create", kXMPPMUCNamespace));
}

TEST_F(RoomTest, CreationReportsCreateThenJoin) {
    // A self-presence with status codes 201 and 110 reports "create" and then "join". The room's
    // state then has both bits set, and its own JID is the room plus the nickname.
    room->createRoomWithNickname("alice");
    ASSERT_TRUE(server->waitForStanza([](const Element& e) { return e.isPresence() && e.element("create"); }));
    presence("alice", "",
             "<x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='owner' role='moderator'/>"
             "<status code='201'/><status code='110'/></x>");
    ASSERT_TRUE(listener->waitFor("join", 5));
    EXPECT_EQ(listener->names(), (std::vector<std::string>{"create", "join"}));
    EXPECT_EQ(room->state(), XMPPRoom::kStateCreated | XMPPRoom::kStateJoined);
    EXPECT_EQ(room->myRoomJID().full(), std::string(kRoom) + "/alice");
}

// A create that meets a room somebody else made: refused while that room is locked, or let in
// without 201 once it is open. Either way it is the create's failure; a join's error is not.
TEST_F(RoomTest, ACreateThatMeetsAnExistingRoomFails) {
    // Only create presences are recorded; none is answered.
    answer([](const Element& e) { return e.isPresence() && e.element("create"); });
    room->createRoomWithNickname("alice");
    ASSERT_TRUE(sessiontest::eventually([&] { return seenStanzas().size() == 1; }));
    // An error presence to the create reports "failToCreate" with the error element and makes the
    // room need joining again.
    presence("alice", "type='error'",
             "<error type='cancel'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>");
    auto refused = listener->waitFor("failToCreate", 5);
    ASSERT_TRUE(refused && refused->element);
    EXPECT_TRUE(refused->element->element("item-not-found"));
    EXPECT_TRUE(room->isNeedJoin());

    room->createRoomWithNickname("alice");
    ASSERT_TRUE(sessiontest::eventually([&] { return seenStanzas().size() == 2; }));
    // A success presence without status 201 joins the room, then reports a "failToCreate" without
    // an element, because the room already existed.
    presence("alice", "",
             "<x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='none' role='participant'/>"
             "<status code='110'/></x>");
    ASSERT_TRUE(sessiontest::eventually([&] { return listener->names().size() == 3; }));
    EXPECT_EQ(listener->names(), (std::vector<std::string>{"failToCreate", "join", "failToCreate"}));
    EXPECT_FALSE(listener->events().back().element);

    // An error presence without the join marker after the room is joined: nobody hears of it.
    presence("alice", "type='error'",
             "<error type='cancel'><not-allowed xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener->names().size(), 3u);
    EXPECT_TRUE(room->isJoined());
}

TEST_F(RoomTest, OwnPresencesAreToldApart) {
    // Each case joins afresh, sets the leaving flag as given, and may destroy the room first. It
    // then sends one presence and checks the single event it produced; "leave N" gives the event's
    // reason number.
    const std::string mucUser = "http://jabber.org/protocol/muc#user";
    const std::string leaveItem = "<item affiliation='none' role='none'/>";
    struct Case {
        std::string what;
        bool leavingOnPurpose, destroyedByMe;
        std::string nick, attributes, x;
        std::string expected;  // event name, "leave N", or "" for nothing
    };
    const std::vector<Case> cases = {
        {"removal 307", false, false, "alice", "type='unavailable'",
         "<item affiliation='none' role='none'/><status code='307'/><status code='110'/>", "leave 1"},
        {"removal 321", false, false, "alice", "type='unavailable'", leaveItem + "<status code='321'/>", "leave 1"},
        {"removal while leaving", true, false, "alice", "type='unavailable'", leaveItem + "<status code='307'/>",
         "leave 2"},
        {"own leave, no status 110", true, false, "alice", "type='unavailable'", leaveItem, "leave 2"},
        {"nothing to report", false, false, "alice", "type='unavailable'", leaveItem + "<status code='110'/>", ""},
        {"nickname change", true, false, "alice", "type='unavailable'", leaveItem + "<status code='303'/>", "-"},
        {"destroyed by me", false, true, "alice", "type='unavailable'", leaveItem + "<destroy/>", "leave 3"},
        {"destroyed by another", false, false, "alice", "type='unavailable'",
         leaveItem + "<destroy/><status code='307'/>", "leave 4"},
        {"membership kept", false, false, "alice", "type='unavailable'",
         "<item affiliation='member' role='none'/><status code='110'/>", "role"},
        {"another occupant arrives", false, false, "bob", "", "<item affiliation='member' role='participant'/>",
         "occupantJoin"},
        {"another occupant leaves", false, false, "bob", "type='unavailable'", leaveItem, "occupantLeave"},
    };
    for (const auto& c : cases) {
        joined();
        room->setIsLeavingRoom(c.leavingOnPurpose);
        if (c.destroyedByMe) {
            // The owner IQ of the destroy gets a result, so the room records that it destroyed the
            // room itself before the unavailable presence arrives.
            server->answer([](const Element& e) { return isIQTo(e, kXMPPMUCOwnerNamespace); },
                           [](const Element& e) { return std::vector{result(e)}; });
            room->destroyRoom();
            ASSERT_TRUE(listener->waitFor("destroy", 5));
            listener->clear();
        }
        presence(c.nick, c.attributes, "<x xmlns='" + mucUser + "'>" + c.x + "</x>");
        // A marker presence from another occupant shows when everything before it was handled.
        presence("marker", "", "");
        ASSERT_TRUE(listener->waitFor("occupantJoin", 5));
        auto events = listener->events();
        std::string got;
        // When the only event is the marker's own join, the case produced nothing and `got` stays
        // "".
        if (events.size() > 1 || events[0].texts[0] != std::string(kRoom) + "/marker")
            got = events[0].name == "leave" ? "leave " + std::to_string(events[0].number) : events[0].name;
        EXPECT_EQ(got, c.expected == "-" ? "" : c.expected) << c.what;
        // Every own unavailable presence but a nickname change ends the membership in the room.
        if (c.nick == "alice") {
            EXPECT_EQ(room->isJoined(), c.expected == "-") << c.what;
        }
        // A deliberate leave that ends in "leave 2" also clears the leaving flag.
        if (c.expected == "leave 2") {
            EXPECT_FALSE(room->isLeavingRoom()) << c.what;
        }
        // Both flags are reset, so the next case's joined() starts from the same state.
        room->setIsLeavingRoom(false);
        room->setIsJoined(false);
        listener->clear();
    }
}

TEST_F(RoomTest, ARefusedDestroyIsNotMistakenForALaterDestroyByTheOwner) {
    joined();
    // Every owner IQ is refused, so the destroy fails with "notDestroy".
    server->answer([](const Element& e) { return isIQTo(e, kXMPPMUCOwnerNamespace); },
                   [](const Element& e) { return std::vector{error(e, 403)}; });
    room->destroyRoom();
    ASSERT_TRUE(listener->waitFor("notDestroy", 5));
    presence("alice", "type='unavailable'",
             "<x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='none' role='none'/><destroy/></x>");
    // A later destroy presence is reported with the reason "destroyed by others", because the
    // refused request left no mark of a destroy by this user.
    auto left = listener->waitFor("leave", 5);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->number, XMPPRoomLeaveReasonDestroyedByOthers);
}

TEST_F(RoomTest, AfterAReconnectEveryRoomNeedsJoiningAgainOnTheNewStream) {
    joined();
    EXPECT_FALSE(room->isNeedJoin());
    auto first = session->xmppStream();
    // Dropping the connection makes the session reconnect on a new stream.
    server->dropConnection();
    ASSERT_TRUE(sessionListener->waitFor("didReconnect", 1, 10));
    EXPECT_NE(session->xmppStream(), first);
    // After the reconnect the room needs joining again, and it now uses the session's new stream.
    EXPECT_TRUE(room->isNeedJoin());
    EXPECT_EQ(room->xmppStream(), session->xmppStream());
    // Requests go out on the new stream and are answered there.
    server->answer([](const Element& e) { return isIQTo(e, kXMPPDiscoInfoNamespace); },
                   [](const Element& e) { return std::vector{error(e, 404)}; });
    room->searchRoom();
    ASSERT_TRUE(listener->waitFor("notSearch", 5));
}

// --- messages

TEST_F(RoomTest, SubjectChangesAndRefusals) {
    // After joined(), the local subject is set to "Old", and a change to "Wished" is sent as a
    // groupchat message from alice's full JID. Each case then sends one message and checks the
    // first event and the room's subject.
    joined();
    struct Case {
        std::string what, message, expected, subject;
    };
    room->setRoomSubject("Old");
    room->changeRoomSubject("Wished");
    auto sent = server->waitForStanza([](const Element& e) { return e.isMessage() && e.element("subject"); });
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->type(), "groupchat");
    EXPECT_EQ(sent->attributeString("from"), "alice@example.com/mobile");
    const std::string from = std::string(kRoom);
    const std::vector<Case> cases = {
        {"refused", "<message from='" + from + "' type='error'><subject>Wished</subject><error code='403'/></message>",
         "notSubject", "Old"},
        {"changed", "<message from='" + from + "/bob' type='groupchat'><subject>New</subject></message>", "subject",
         "New"},
        {"empty subject is a plain message",
         "<message from='" + from + "/bob' type='groupchat'><subject/><body>hi</body></message>", "message", "New"},
        {"room message without resource", "<message from='" + from + "'><body>notice</body></message>", "message",
         "New"},
    };
    for (const auto& c : cases) {
        listener->clear();
        server->send(c.message);
        auto event = listener->waitForAny(5);
        ASSERT_TRUE(event) << c.what;
        EXPECT_EQ(event->name, c.expected) << c.what;
        EXPECT_EQ(room->roomSubject(), c.subject) << c.what;
    }
}

// --- the session's group side

TEST_F(RoomTest, NoticesGiveOneEventByPrecedence) {
    // Inside this test, `room` is the room's JID text and hides the fixture's room object. Each
    // case sends one notice, then a marker invitation from another room. Once the marker's event
    // arrives, the case's event, if any, is the first of two.
    const std::string room = "app_1001@conference.example.com";
    auto x = [](const std::string& inner) {
        return "<x xmlns='http://jabber.org/protocol/muc#user'>" + inner + "</x>";
    };
    struct Case {
        std::string what, from, content, type;
        std::string event;               // "" for none
        std::vector<std::string> texts;  // the event's text arguments
        std::optional<std::string> optional1 = std::nullopt, optional2 = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"invite and decline",
         room,
         x("<invite from='bob@example.com/x'/><decline from='carol@example.com/y'/>"),
         "",
         "2",
         {room, "carol@example.com"}},
        {"invitation",
         room + "/bob",
         x("<invite from='bob@example.com/x'><reason>join us</reason></invite>"),
         "",
         "1",
         {room},
         "bob@example.com",
         "join us"},
        {"invitation without reason", room, x("<invite from='bob@example.com'/>"), "", "1", {room}, "bob@example.com"},
        {"conference only", room, "<x xmlns='jabber:x:conference' jid='" + room + "'/>", "", "1", {room}},
        {"apply with accept",
         "bob@example.com/phone",
         x("<apply to='" + room + "' toNick='Maths'/><accept to='" + room + "'/>"),
         "",
         "3",
         {room, "bob@example.com", "Maths", ""}},
        {"decline type apply",
         "olga@example.com/phone",
         x("<decline to='" + room +
           "' from='olga@example.com' fromNick='Maths' type='apply'><reason>no</reason></decline>"),
         "",
         "4",
         {"olga@example.com", "Maths", "no"}},
        {"decline type empty",
         room,
         x("<decline type='' from='carol@example.com'/>"),
         "",
         "2",
         {room, "carol@example.com"}},
        {"decline other type", room, x("<decline type='other' from='carol@example.com'/>"), "", "", {}},
        {"acceptance",
         "olga@example.com/phone",
         x("<accept to='" + room + "' from='olga@example.com' fromNick='Maths'/>"),
         "",
         "5",
         {room, "olga@example.com", "Maths"}},
        {"removal from the room",
         room,
         x("<decline to='alice@example.com' from='" + room + "' fromNick='Maths' type='beKick'/>"),
         "",
         "6",
         {room, room, "Maths"}},
        {"removal forged by a user",
         "mallory@example.com/x",
         x("<decline to='alice@example.com' from='" + room + "' fromNick='Maths' type='beKick'/>"),
         "",
         "",
         {}},
        {"removal naming another room",
         room,
         x("<decline to='alice@example.com' from='app_2@conference.example.com' fromNick='M' type='beKick'/>"),
         "",
         "",
         {}},
    };
    for (const auto& c : cases) {
        groups->clear();
        server->send("<message from='" + c.from + "'" + (c.type.empty() ? "" : " type='" + c.type + "'") + ">" +
                     c.content + "</message>");
        // A plain invitation after each case shows when the case was handled.
        server->send("<message from='marker@conference.example.com'>" + x("<invite/>") + "</message>");
        ASSERT_TRUE(sessiontest::eventually(
            [&] {
                for (auto& e : groups->events())
                    if (e.texts == std::vector<std::string>{"marker@conference.example.com"}) return true;
                return false;
            },
            5))
            << c.what;
        auto events = groups->events();
        // With no event expected, the marker's own event must be the only one.
        if (c.event.empty()) {
            EXPECT_EQ(events.size(), 1u) << c.what;
            continue;
        }
        ASSERT_EQ(events.size(), 2u) << c.what;
        EXPECT_EQ(events[0].name, c.event) << c.what;
        EXPECT_EQ(events[0].texts, c.texts) << c.what;
        EXPECT_EQ(events[0].optional1, c.optional1) << c.what;
        EXPECT_EQ(events[0].optional2, c.optional2) << c.what;
        EXPECT_FALSE(events[0].error) << c.what;
    }
    // A notice that is itself an error message carries its error.
    groups->clear();
    // An error-type notice still gives its event, and that event carries the stanza's error as an
    // NBError.
    server->send("<message from='" + room + "' type='error'>" + x("<invite from='bob@example.com'/>") +
                 "<error code='404'><text>gone</text></error></message>");
    auto errored = groups->waitFor("1", 5);
    ASSERT_TRUE(errored && errored->error);
    EXPECT_EQ(*errored->error, NBError(404, "gone"));
}

TEST_F(RoomTest, RoomListsAndExistence) {
    std::atomic<bool> withQuery = false;
    // Only IQs to the conference service itself are recorded, so the existence checks further down
    // are not. A request with a node gets two items, one request without a node gets an empty
    // list, and no query at all is sent while `withQuery` is false.
    answer([](const Element& e) { return e.isIQ() && e.attributeString("to") == "conference.example.com"; },
           [&withQuery](const Element& e) {
               std::string query = "<query xmlns='http://jabber.org/protocol/disco#items'/>";
               if (e.element("query")->hasAttribute("node"))
                   query =
                       "<query xmlns='http://jabber.org/protocol/disco#items'><item jid='app_1@conference.example.com' "
                       "name='One'/><item jid='app_2@conference.example.com/x' name='Two'/></query>";
               return std::vector{"<iq type='result' from='conference.example.com' id='" + e.id() + "'>" +
                                  (withQuery ? query : "") + "</iq>"};
           });
    // The first fetch gets a result without a query and raises nothing, as the single event
    // counted below shows.
    session->fetchMyGroupsList();  // no query in the answer: no event
    ASSERT_TRUE(sessiontest::eventually([&] { return seenStanzas().size() == 1; }));
    withQuery = true;
    session->fetchMyGroupsList();
    auto mine = groups->waitFor("8", 5);
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->groups.empty());
    EXPECT_EQ(groups->events().size(), 1u);
    EXPECT_FALSE(seenStanzas()[0]->element("query")->hasAttribute("node"));

    // The public list is asked for with the appkey as its node, and it is the third recorded
    // request.
    NBConfigManager::shareManager()->setAppkey("brevano#app");
    session->fetchAllPublicGroups();
    auto publicRooms = groups->waitFor("9", 5);
    ASSERT_TRUE(publicRooms);
    ASSERT_EQ(publicRooms->groups.size(), 2u);
    // The item's JID carries the resource /x, but the reported group JID is bare.
    EXPECT_EQ(publicRooms->groups[1].groupJid, "app_2@conference.example.com");
    EXPECT_EQ(publicRooms->groups[1].groupSubject, "Two");
    EXPECT_EQ(seenStanzas()[2]->element("query")->attributeString("node"), NBConfigManager::shareManager()->appkey());

    // Existence: yes, no (error answer) and no (time-out, no address).
    server->answer([](const Element& e) { return isIQTo(e, kXMPPDiscoInfoNamespace); },
                   [](const Element& e) { return std::vector{result(e)}; });
    // kRoom answers its disco#info with a result, and app_404 answers with an error. app_silent
    // never answers, so its check ends only by time-out, which the 5 s wall wait covers at 500
    // clock seconds.
    server->answer(
        [](const Element& e) { return e.isIQ() && e.attributeString("to") == "app_404@conference.example.com"; },
        [](const Element& e) {
            return std::vector{"<iq type='error' from='app_404@conference.example.com' id='" + e.id() +
                               "'><error code='404'/></iq>"};
        });
    for (auto [jid, exists, answered] : {std::tuple{kRoom, true, true},
                                         {"app_404@conference.example.com", false, true},
                                         {"app_silent@conference.example.com", false, false}}) {
        groups->clear();
        session->checkIfGroupExists(jid);
        auto checked = groups->waitFor("7", 5);
        ASSERT_TRUE(checked) << jid;
        EXPECT_EQ(checked->flag, exists) << jid;
        EXPECT_EQ(checked->optional1, answered ? std::optional<std::string>(jid) : std::nullopt) << jid;
    }
}

TEST_F(RoomTest, RoomPresencesAreRecognisedUntil30SecondsAfterTheRoomLeaves) {
    // Recognition is checked directly on the session's MUC object, with parsed presences from the
    // active room and from another room.
    auto muc = session->xmppMuc();
    ASSERT_TRUE(muc);
    auto fromRoom = Element::parse("<presence from='" + std::string(kRoom) + "/bob'/>");
    auto other = Element::parse("<presence from='app_9@conference.example.com/bob'/>");
    // Activation may take effect on another queue, so the first check waits for it.
    ASSERT_TRUE(sessiontest::eventually([&] { return muc->isMUCRoomPresence(*fromRoom); }));
    EXPECT_FALSE(muc->isMUCRoomPresence(*other));
    EXPECT_TRUE(muc->isMUCRoomMessage(*fromRoom));
    session->deactivateRoom(room);
    const double left = platform::Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // 20 s
    // After 20 clock seconds the room's presences are still recognised, unless a slow run has
    // already passed 30 s.
    EXPECT_TRUE(muc->isMUCRoomPresence(*fromRoom) || platform::Clock::now() - left >= 30);
    ASSERT_TRUE(sessiontest::eventually([&] { return !muc->isMUCRoomPresence(*fromRoom); }));
    // Recognition ends, and not before 30 clock seconds after the room was deactivated.
    EXPECT_GE(platform::Clock::now() - left, 30);
    room.reset();
}

TEST_F(RoomTest, OwnAddressComparison) {
    // Compared with the logged-in JID: the resource is ignored and the local part matches whatever
    // its case, while an empty or unparsable text never matches.
    for (auto [text, equal] : {std::pair{"alice@example.com", true},
                               {"alice@example.com/other", true},
                               {"ALICE@example.com", true},
                               {"bob@example.com", false},
                               {"", false},
                               {"not@an@address", false}})
        EXPECT_EQ(session->roomJidIsEqualToUserJidStr(text), equal) << text;
}

TEST_F(RoomTest, NoticesSentHaveTheirShapes) {
    auto wait = [&](const std::string& to) {
        return server->waitForStanza([&](const Element& e) { return e.isMessage() && e.attributeString("to") == to; });
    };
    // With an empty reason, the decline goes to the room naming the inviter and still carries an
    // empty reason element, unlike inviteUser, which omits it.
    session->rejectInvitationForGroup(kRoom, "bob@example.com", "");
    auto declined = wait(kRoom);
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->toString("jabber:client"),
              "<message to=\"" + std::string(kRoom) +
                  "\"><x xmlns=\"http://jabber.org/protocol/muc#user\"><decline to=\"bob@example.com\"><reason/>"
                  "</decline></x></message>");
    // The acceptance goes to the applicant from alice's full JID with an id. It names the room,
    // alice's bare JID and the nickname, and carries the reason.
    session->acceptApplyJoinGroup(kRoom, "Maths", "carol@example.com", "welcome");
    auto accepted = wait("carol@example.com");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->attributeString("from"), "alice@example.com/mobile");
    EXPECT_FALSE(accepted->id().empty());
    EXPECT_EQ(accepted->element("x", kXMPPMUCUserNamespace)->toString("jabber:client"),
              "<x xmlns=\"http://jabber.org/protocol/muc#user\"><accept to=\"" + std::string(kRoom) +
                  "\" from=\"alice@example.com\" fromNick=\"Maths\"><reason>welcome</reason></accept></x>");
    // A rejected application is a decline of type apply with its reason, sent to the applicant.
    session->rejectApplyJoinGroup(kRoom, "Maths", "dave@example.com", "full");
    auto rejected = wait("dave@example.com");
    ASSERT_TRUE(rejected);
    EXPECT_EQ(
        rejected->element("x", kXMPPMUCUserNamespace)->toString("jabber:client"),
        "<x xmlns=\"http://jabber.org/protocol/muc#user\"><decline to=\"" + std::string(kRoom) +
            "\" from=\"alice@example.com\" fromNick=\"Maths\" type=\"apply\"><reason>full</reason></decline></x>");
    // The removal notice goes to the removed user from the room, with type beKick and no reason:
    // the shape NoticesGiveOneEventByPrecedence accepts only when it comes from the room it names.
    session->sendMessageForKickOccupant("erin@example.com", kRoom, "Maths");
    auto removal = wait("erin@example.com");
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->element("x", kXMPPMUCUserNamespace)->toString("jabber:client"),
              "<x xmlns=\"http://jabber.org/protocol/muc#user\"><decline to=\"erin@example.com\" from=\"" +
                  std::string(kRoom) + "\" fromNick=\"Maths\" type=\"beKick\"/></x>");
}

}  // namespace
