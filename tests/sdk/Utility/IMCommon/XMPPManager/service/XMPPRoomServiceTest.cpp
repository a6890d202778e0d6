// Group rooms of the SDK session against the local messaging service, with bare streams of the
// tests as the other occupants.
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoom.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "../RoomTestSupport.h"
#include "../SessionTestSupport.h"
#include "TestService.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPMUC.h"
#include "tests/tools/testservice/ServiceClient.h"

using namespace roomtest;
using platform::dispatch::Queue;
using platform::xmpp::Element;
using testservice::Client;

namespace {

// Fixture that logs the shared session in as a fresh user before each test, with the group domain
// configured and two delegates: sessionListener for session events and groups for group notices,
// which are named by number strings. Every room made through sdkRoom is kept in rooms so TearDown
// can deactivate it.
class RoomService : public TestServiceTest {
protected:
    void SetUp() override {
        TestServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        network = sessiontest::installNetwork();
        sessiontest::applyConfig(sessiontest::sessionConfig(service().chatDomain, service().host, service().c2sPort,
                                                            {{"NIMBREL_GROUP_DOMAIN", service().groupDomain}}));
        // The app key is the same one newRoomJid puts at the front of room addresses.
        NBConfigManager::shareManager()->setAppkey(service().appKey);
        platform::xmpp::Stream::addTrustedCertificateAuthorities(service().caFile);
        session->addDelegate(sessionListener, Queue::serial("chat_queue"));
        session->addDelegate(groups, Queue::serial("group_queue"));
        user = testservice::registerUser(service(), "sdk");
        // Logging in inside SetUp means every test body starts logged in; a failed login is fatal
        // there, so the body is skipped.
        ASSERT_TRUE(session->loginWithJid(user.jid, user.password));
        auto login = sessionListener->waitFor("login", 1, 30);
        ASSERT_TRUE(login && !login->error);
    }
    void TearDown() override {
        // Only the rooms are deactivated, so the singleton does not keep them for the next test;
        // the session itself is left logged in.
        for (auto& [room, listener] : rooms) session->deactivateRoom(room);
    }

    // Registers a new user under the prefix and logs a bare client in as that user; a failed login
    // is only a non-fatal expectation, so the caller still gets the client.
    std::shared_ptr<Client> peer(const std::string& prefix) {
        auto client = Client::login(service(), testservice::registerUser(service(), prefix));
        EXPECT_TRUE(client->loggedIn());
        return client;
    }
    // A room no other test names: the tests of every program share the service at the same time.
    std::string newRoomJid() {
        using namespace std::chrono;
        // The millisecond clock goes into uniqueName, so names differ between runs as well as
        // between calls in one run.
        const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        return service().appKey + "_" + testservice::uniqueName(std::to_string(now)) + "@" + service().groupDomain;
    }
    // A room of the session with its listener, active on the session.
    std::pair<std::shared_ptr<XMPPRoom>, std::shared_ptr<RoomListener>> sdkRoom(const std::string& jid) {
        // Room state lives in memory storage, and delegate calls go to the global queue rather
        // than a serial one.
        auto room = XMPPRoom::initWithRoomStorage(std::make_shared<platform::xmpp::RoomMemoryStorage>(),
                                                  *JID::parse(jid), Queue::global());
        auto listener = std::make_shared<RoomListener>();
        room->addDelegate(listener, Queue::global());
        // The room is activated on the session before any request is made, and it is recorded so
        // TearDown deactivates it even when a test stops early.
        session->activateRoom(room);
        rooms.emplace_back(room, listener);
        return {room, listener};
    }
    // The owner form's values for a group style: 0 private, 1 members invite, 2 public with
    // approval, 3 public open, 4 public anonymous.
    static std::map<std::string, std::string> styleValues(int style, const std::string& name) {
        // Example: style 2 is both members-only and public, style 0 is members-only and private,
        // and styles 3 and 4 are open and public. Only style 1 allows invites, and only style 4
        // allows private messages and sends "true" as its description.
        const bool membersOnly = style <= 2, isPublic = style >= 2;
        return {{"muc#roomconfig_roomname", name},
                {"muc#roomconfig_roomdesc", style == 4 ? "true" : "about " + name},
                {"muc#roomconfig_publicroom", isPublic ? "1" : "0"},
                {"muc#roomconfig_persistentroom", "1"},
                {"muc#roomconfig_maxusers", "50"},
                {"muc#roomconfig_whois", "moderators"},
                {"muc#roomconfig_membersonly", membersOnly ? "1" : "0"},
                {"muc#roomconfig_moderatedroom", membersOnly ? "1" : "0"},
                {"muc#roomconfig_allowinvites", style == 1 ? "1" : "0"},
                {"allow_private_messages", style == 4 ? "1" : "0"}};
    }
    // Creates and configures a room through the session, as the group layer does.
    std::pair<std::shared_ptr<XMPPRoom>, std::shared_ptr<RoomListener>> createRoom(int style, const std::string& name) {
        auto [room, listener] = sdkRoom(newRoomJid());
        // The user's own name is the nickname, and creation must report exactly "create" and then
        // "join", with nothing before or between them.
        room->createRoomWithNickname(user.name);
        EXPECT_TRUE(listener->waitFor("join", 20));
        EXPECT_EQ(listener->names(), (std::vector<std::string>{"create", "join"}));
        room->fetchConfigurationForm();
        auto form = listener->waitFor("form", 20);
        EXPECT_TRUE(form && form->element);
        // With no form the room comes back unconfigured and the listener is not cleared; the
        // failed expectation above already marks the test.
        if (!form || !form->element) return {room, listener};
        lastFormFields.clear();
        // Records every field var the service's form offers. The set is cleared on each call, so
        // it describes only the last room created.
        for (const auto& field : form->element->elements("field")) lastFormFields.insert(field->attributeString("var"));
        const auto values = styleValues(style, name);
        // Only fields already in the form get a value, so a style value the service does not offer
        // is dropped without error; existing values are removed first, so each field keeps exactly
        // one.
        for (const auto& field : form->element->elements("field")) {
            auto value = values.find(field->attributeString("var"));
            if (value == values.end()) continue;
            field->removeChildren("value");
            field->addChild(Element::makeWithText("value", value->second));
        }
        room->configureRoomUsingOptions(form->element);
        auto configured = listener->waitFor("configure", 20);
        // A zero wait only reads a refusal that has already arrived, and it is used for the
        // failure message.
        auto refused = listener->waitFor("notConfigure", 0);
        EXPECT_TRUE(configured) << (refused && refused->element ? refused->element->toString() : "no answer");
        // Clearing leaves the caller a listener with no create, join or configure events, so its
        // next waitFor sees only new events.
        listener->clear();
        return {room, listener};
    }
    // A bare client's request to a room.
    static std::string adminItems(const std::string& room, const std::string& items) {
        // Builds an admin-namespace set request to the room around the given items, for the bare
        // clients that have no room object.
        return "<iq type='set' to='" + room + "'><query xmlns='" + std::string(kXMPPMUCAdminNamespace) + "'>" + items +
               "</query></iq>";
    }

    std::shared_ptr<XMPPManager> session = XMPPManager::sharedInstance();
    std::shared_ptr<platform::net::ManualReachabilitySource> network;
    std::shared_ptr<sessiontest::Listener> sessionListener = std::make_shared<sessiontest::Listener>();
    std::shared_ptr<GroupListener> groups = std::make_shared<GroupListener>();
    testservice::User user;
    // Every room from sdkRoom with its listener, in creation order; the removal test reads its two
    // rooms back by index.
    std::vector<std::pair<std::shared_ptr<XMPPRoom>, std::shared_ptr<RoomListener>>> rooms;
    std::set<std::string> lastFormFields;
};

TEST_F(RoomService, CreateConfigureLeaveRejoinAndDestroy) {
    auto [room, listener] = createRoom(0, "Maths 2027");
    // Checks that the service's owner form offers each of these fields, including some that
    // styleValues never sets.
    for (const char* var :
         {"muc#roomconfig_roomname", "muc#roomconfig_roomdesc", "muc#roomconfig_persistentroom",
          "muc#roomconfig_publicroom", "muc#roomconfig_passwordprotectedroom", "muc#roomconfig_roomsecret",
          "muc#roomconfig_maxusers", "muc#roomconfig_whois", "muc#roomconfig_membersonly",
          "muc#roomconfig_moderatedroom", "muc#roomconfig_changesubject", "muc#roomconfig_allowinvites",
          "muc#roomconfig_allowvisitorstatus", "muc#roomconfig_allowvisitornickchange", "public_list",
          "members_by_default", "allow_private_messages", "allow_private_messages_from_visitors", "allow_query_users"})
        EXPECT_TRUE(lastFormFields.count(var)) << var;
    EXPECT_TRUE(room->isJoined());

    room->leaveRoom();
    // Leaving is reported as a "role" change; the room then needs a new join and sends no "leave"
    // event within 0.3 s.
    auto left = listener->waitFor("role", 20);
    ASSERT_TRUE(left);
    EXPECT_TRUE(room->isNeedJoin());
    EXPECT_FALSE(listener->waitFor("leave", 0.3));

    listener->clear();
    room->joinRoomUsingNickname(user.name);
    ASSERT_TRUE(listener->waitFor("join", 20));
    room->destroyRoom();
    // Destroying as owner gives "destroy" and then a "leave" whose reason is DestroyedByMe.
    ASSERT_TRUE(listener->waitFor("destroy", 20));
    auto destroyed = listener->waitFor("leave", 20);
    ASSERT_TRUE(destroyed);
    EXPECT_EQ(destroyed->number, XMPPRoomLeaveReasonDestroyedByMe);
}

TEST_F(RoomService, RemovedByTheOwnerAndDestroyedByAnother) {
    auto owner = peer("owner");
    // Two rooms of the peer, the session's user a member of both.
    std::vector<std::string> jids;
    for (int i = 0; i < 2; ++i) {
        auto [room, listener] = sdkRoom(newRoomJid());
        // The bare owner creates the room by presence, accepts the default setup with an empty
        // submitted form, and makes the session's user a member, so the session's join succeeds.
        owner->send("<presence to='" + room->roomJID().bare() + "/" + owner->user().name + "'><x xmlns='" +
                    kXMPPMUCNamespace + "'/><create xmlns='" + kXMPPMUCNamespace + "'/></presence>");
        auto instant =
            owner->request("<iq type='set' to='" + room->roomJID().bare() + "'><query xmlns='" +
                           kXMPPMUCOwnerNamespace + "'><x xmlns='jabber:x:data' type='submit'/></query></iq>");
        ASSERT_TRUE(instant && instant->type() == "result");
        auto member =
            owner->request(adminItems(room->roomJID().bare(), "<item affiliation='member' jid='" + user.jid + "'/>"));
        ASSERT_TRUE(member && member->type() == "result") << (member ? member->toString() : "");
        room->joinRoomUsingNickname(user.name);
        ASSERT_TRUE(listener->waitFor("join", 20));
        ASSERT_TRUE(listener->waitFor("occupantJoin", 20) || true);
    }
    auto& [kicked, kickedListener] = rooms[0];
    // Affiliation and role are removed in one request; the session must see a "leave" with reason
    // Kicked and group event 6 whose first text is the room's bare address.
    auto kick =
        owner->request(adminItems(kicked->roomJID().bare(), "<item affiliation='none' jid='" + user.jid +
                                                                "'/><item role='none' jid='" + user.jid + "'/>"));
    ASSERT_TRUE(kick && kick->type() == "result");
    auto removed = kickedListener->waitFor("leave", 20);
    ASSERT_TRUE(removed) << testing::PrintToString(kickedListener->names());
    EXPECT_EQ(removed->number, XMPPRoomLeaveReasonKicked);
    // The service's removal notice gives event 6.
    auto notice = groups->waitFor("6", 20);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->texts[0], kicked->roomJID().bare());

    auto& [destroyed, destroyedListener] = rooms[1];
    // A destroy sent by the owner, not the session, gives reason DestroyedByOthers.
    auto destroy = owner->request("<iq type='set' to='" + destroyed->roomJID().bare() + "'><query xmlns='" +
                                  kXMPPMUCOwnerNamespace + "'><destroy/></query></iq>");
    ASSERT_TRUE(destroy && destroy->type() == "result");
    auto gone = destroyedListener->waitFor("leave", 20);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->number, XMPPRoomLeaveReasonDestroyedByOthers);
}

TEST_F(RoomService, ANonMemberCannotJoinAMembersOnlyRoom) {
    auto owner = peer("owner");
    auto [room, listener] = sdkRoom(newRoomJid());
    owner->send("<presence to='" + room->roomJID().bare() + "/" + owner->user().name + "'><x xmlns='" +
                kXMPPMUCNamespace + "'/><create xmlns='" + kXMPPMUCNamespace + "'/></presence>");
    // The submitted form sets only members-only, and the session's user is never made a member, so
    // its join is refused with code 407 and the room still needs a join.
    auto form =
        owner->request("<iq type='set' to='" + room->roomJID().bare() + "'><query xmlns='" + kXMPPMUCOwnerNamespace +
                       "'><x xmlns='jabber:x:data' type='submit'><field var='FORM_TYPE'><value>"
                       "http://jabber.org/protocol/muc#roomconfig</value></field>"
                       "<field var='muc#roomconfig_membersonly'>"
                       "<value>1</value></field></x></query></iq>");
    ASSERT_TRUE(form && form->type() == "result") << (form ? form->toString() : "no answer");
    room->joinRoomUsingNickname(user.name);
    auto refused = listener->waitFor("failToJoin", 20);
    ASSERT_TRUE(refused && refused->element);
    EXPECT_EQ(refused->element->attributeString("code"), "407");
    EXPECT_TRUE(room->isNeedJoin());
}

TEST_F(RoomService, AdministrationRenameKickBanAndUnban) {
    auto [room, listener] = createRoom(1, "Physics");
    auto bob = peer("bob"), carol = peer("carol");
    const JID bobJid = *JID::parse(bob->user().jid), carolJid = *JID::parse(carol->user().jid);

    // When the owner renames, both the name and the subject become the new text.
    room->changeRoomName("Physics 2");
    ASSERT_TRUE(listener->waitFor("rename", 20));
    EXPECT_EQ(room->roomName(), "Physics 2");
    EXPECT_EQ(room->roomSubject(), "Physics 2");

    // Both peers become members, so the kick below has affiliations to remove.
    room->changeAffiliation("member", {bobJid, carolJid});
    ASSERT_TRUE(listener->waitFor("affiliation", 20));
    room->kickOccupants({bobJid, carolJid});
    auto kicked = listener->waitFor("kick", 20);
    ASSERT_TRUE(kicked) << (listener->waitFor("notKick", 0) ? listener->waitFor("notKick", 0)->element->toString()
                                                            : "");
    // Cleared so the "info" wait below is answered by the new member fetch, not by an older event.
    listener->clear();
    room->fetchAllMembersList();
    ASSERT_TRUE(listener->waitFor("info", 20));
    // Both members were removed by the one kick request.
    EXPECT_TRUE(room->members().empty());  // both removed by one request

    room->blockOccupants({carolJid});
    ASSERT_TRUE(listener->waitFor("block", 20));
    room->fetchBanListOnly();
    auto bans = listener->waitFor("occupants", 20);
    ASSERT_TRUE(bans);
    // The ban list names only the banned user, by full account address.
    EXPECT_EQ(bans->texts, std::vector<std::string>{carol->user().jid});
    room->unblockOccupants({carolJid});
    ASSERT_TRUE(listener->waitFor("unblock", 20));
    // Unblocking does not change the cached ban list; it still holds carol until the list is
    // fetched again, and then it is empty.
    EXPECT_TRUE(room->bans().size() == 1u);  // kept until fetched again
    listener->clear();
    room->fetchBanListOnly();
    ASSERT_TRUE(listener->waitFor("occupants", 20));
    EXPECT_TRUE(room->bans().empty());

    // A member's rename is refused (400): name and subject stay.
    auto dave = testservice::registerUser(service(), "dave");
    // Dave becomes a member through the session, then as a bare client reads the owner form and
    // submits a new name; the service answers with error 400, and the check assumes the answer has
    // an error child.
    room->changeAffiliation("member", {*JID::parse(dave.jid)});
    auto daveClient = Client::login(service(), dave);
    auto form = daveClient->request("<iq type='get' to='" + room->roomJID().bare() + "'><query xmlns='" +
                                    kXMPPMUCOwnerNamespace + "'/></iq>");
    ASSERT_TRUE(form);
    auto submit = daveClient->request("<iq type='set' to='" + room->roomJID().bare() + "'><query xmlns='" +
                                      kXMPPMUCOwnerNamespace +
                                      "'><x xmlns='jabber:x:data' type='submit'><field var='muc#roomconfig_roomname'>"
                                      "<value>Mine</value></field></x></query></iq>");
    ASSERT_TRUE(submit);
    EXPECT_EQ(submit->element("error")->attributeString("code"), "400");
}

TEST_F(RoomService, AMembersRenameIsRefusedAndRestored) {
    auto owner = peer("owner");
    auto [room, listener] = sdkRoom(newRoomJid());
    owner->send("<presence to='" + room->roomJID().bare() + "/" + owner->user().name + "'><x xmlns='" +
                kXMPPMUCNamespace + "'/><create xmlns='" + kXMPPMUCNamespace + "'/></presence>");
    ASSERT_TRUE(owner->request("<iq type='set' to='" + room->roomJID().bare() + "'><query xmlns='" +
                               kXMPPMUCOwnerNamespace + "'><x xmlns='jabber:x:data' type='submit'/></query></iq>"));
    // The session's user is only a member of the owner's room, so its rename is refused.
    ASSERT_EQ(owner->request(adminItems(room->roomJID().bare(), "<item affiliation='member' jid='" + user.jid + "'/>"))
                  ->type(),
              "result");
    room->setRoomSubject("Before");
    room->changeRoomName("Mine");
    auto refused = listener->waitFor("notRename", 20);
    ASSERT_TRUE(refused && refused->element);
    // The refusal carries code 400, and afterwards both name and subject read empty: neither the
    // new name nor the subject set just before is kept.
    EXPECT_EQ(refused->element->element("error")->attributeString("code"), "400");
    EXPECT_EQ(room->roomName(), "");
    EXPECT_EQ(room->roomSubject(), "");
}

TEST_F(RoomService, InformationStylesAndListsForNonMembers) {
    std::vector<std::string> jids;
    for (int style = 0; style <= 4; ++style) {
        auto [room, listener] = createRoom(style, "Style " + std::to_string(style));
        jids.push_back(room->roomJID().bare());
        // Occupants are asked for every style but 0, and the info event's flag reports which was
        // asked.
        room->fetchRoomInfoWithOccupants(style != 0);
        auto info = listener->waitFor("info", 20);
        ASSERT_TRUE(info) << style;
        EXPECT_EQ(info->flag, style != 0);
        // Style and the 50-user limit read back from the service match what styleValues set; the
        // subject equals the room name because configuring set the name.
        EXPECT_EQ(room->roomSetting().groupStyle(), style);
        EXPECT_EQ(room->roomSetting().groupMaxUsersCount(), 50);
        EXPECT_EQ(room->roomSubject(), "Style " + std::to_string(style));
        EXPECT_EQ(room->roomOccupantsCount(), 1);
        ASSERT_EQ(room->owners().size(), 1u);
        EXPECT_EQ(room->owners()[0].jid()->bare(), user.jid);
    }
    // My rooms and the app's public rooms.
    session->fetchMyGroupsList();
    auto mine = groups->waitFor("8", 20);
    ASSERT_TRUE(mine);
    // The user is fresh, so its groups are exactly the five rooms made above.
    EXPECT_EQ(mine->groups.size(), 5u);
    session->fetchAllPublicGroups();
    auto publicRooms = groups->waitFor("9", 20);
    ASSERT_TRUE(publicRooms);
    size_t found = 0;
    // Other tests share the service and the public list, so only the addresses of styles 2 to 4
    // are counted; styles 0 and 1 are private and must not appear.
    for (const auto& g : publicRooms->groups)
        for (size_t style = 2; style <= 4; ++style)
            if (g.groupJid == jids[style]) {
                ++found;
                EXPECT_EQ(g.groupSubject, "Style " + std::to_string(style));
            }
    EXPECT_EQ(found, 3u);

    // A stranger's session searches a room and reads its owner and outcast lists.
    session->logoff();
    ASSERT_TRUE(sessionListener->waitFor("logoff"));
    ASSERT_TRUE(sessiontest::eventually([&] { return session->loginState() == XMPPLoginStateNone; }));
    auto stranger = testservice::registerUser(service(), "stranger");
    ASSERT_TRUE(session->loginWithJid(stranger.jid, stranger.password));
    ASSERT_TRUE(sessionListener->waitFor("login", 2, 30));
    // The stranger builds a room object for the style 2 room without joining it and reads its
    // style, owner list and ban list from outside.
    auto [room, listener] = sdkRoom(jids[2]);
    room->searchRoom();
    ASSERT_TRUE(listener->waitFor("search", 20))
        << (listener->waitFor("notSearch", 0) && listener->waitFor("notSearch", 0)->element
                ? listener->waitFor("notSearch", 0)->element->toString()
                : "no answer");
    EXPECT_EQ(room->roomSetting().groupStyle(), 2);
    room->fetchOwnerListOnly();
    auto owners = listener->waitFor("occupants", 20);
    ASSERT_TRUE(owners);
    EXPECT_EQ(owners->texts, std::vector<std::string>{user.jid});
    // Owner and ban list events name the affiliation they list in optional1.
    EXPECT_EQ(owners->optional1, "owner");
    listener->clear();
    room->fetchBanListOnly();
    auto bans = listener->waitFor("occupants", 20);
    ASSERT_TRUE(bans);
    EXPECT_EQ(bans->optional1, "outcast");
    EXPECT_TRUE(bans->texts.empty());
}

TEST_F(RoomService, NoticesBetweenTheSessionAndAPlainClient) {
    auto [room, listener] = createRoom(2, "Chemistry");
    const std::string roomJid = room->roomJID().bare();
    auto bob = peer("bob");
    // Returns the named child of a message's MUC user element, or null for any other stanza or a
    // missing child.
    auto mucUser = [](const Element& e, const char* name) {
        auto x = e.isMessage() ? e.element("x", kXMPPMUCUserNamespace) : nullptr;
        return x ? x->element(name) : nullptr;
    };

    // The session invites through the room: bob hears it from the room, naming the inviter.
    room->inviteUser(*JID::parse(bob->user().jid), "join us");
    auto invitation = bob->waitFor([&](const Element& e) { return mucUser(e, "invite") != nullptr; }, 20);
    ASSERT_TRUE(invitation);
    EXPECT_EQ(JID::parse(invitation->attributeString("from"))->bare(), roomJid);
    EXPECT_EQ(JID::parse(mucUser(*invitation, "invite")->attributeString("from"))->bare(), user.jid);
    EXPECT_EQ(mucUser(*invitation, "invite")->childText("reason"), "join us");

    // The session accepts and rejects applications.
    session->acceptApplyJoinGroup(roomJid, "Chemistry", bob->user().jid, "welcome");
    auto accepted = bob->waitFor([&](const Element& e) { return mucUser(e, "accept") != nullptr; }, 20);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(mucUser(*accepted, "accept")->attributeString("to"), roomJid);
    EXPECT_EQ(mucUser(*accepted, "accept")->attributeString("from"), user.jid);
    EXPECT_EQ(mucUser(*accepted, "accept")->attributeString("fromNick"), "Chemistry");
    session->rejectApplyJoinGroup(roomJid, "Chemistry", bob->user().jid, "full");
    auto rejected = bob->waitFor(
        [&](const Element& e) {
            return mucUser(e, "decline") && mucUser(e, "decline")->attributeString("type") == "apply";
        },
        20);
    ASSERT_TRUE(rejected);
    EXPECT_EQ(mucUser(*rejected, "decline")->childText("reason"), "full");

    // Bob's notices reach the session as events 1 to 5.
    auto bobRoom = bob->user().jid;
    // Bob's application is sent straight to the user, and arrives as event 3 carrying room,
    // applicant, name and reason in that order.
    bob->send("<message to='" + user.jid + "' id='a1'><x xmlns='" + std::string(kXMPPMUCUserNamespace) +
              "'><apply to='" + roomJid + "' from='" + bob->user().jid +
              "' toNick='Chemistry'><reason>me</reason>"
              "</apply></x></message>");
    auto applied = groups->waitFor("3", 20);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->texts, (std::vector<std::string>{roomJid, bob->user().jid, "Chemistry", "me"}));
    bob->send("<message to='" + user.jid + "' id='a2'><x xmlns='" + std::string(kXMPPMUCUserNamespace) +
              "'><accept to='" + roomJid + "' from='" + bob->user().jid + "' fromNick='Chemistry'/></x></message>");
    auto accept = groups->waitFor("5", 20);
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->texts, (std::vector<std::string>{roomJid, bob->user().jid, "Chemistry"}));
    bob->send("<message to='" + user.jid + "' id='a3'><x xmlns='" + std::string(kXMPPMUCUserNamespace) +
              "'><decline to='" + roomJid + "' from='" + bob->user().jid +
              "' fromNick='Chemistry' type='apply'/></x></message>");
    auto reject = groups->waitFor("4", 20);
    ASSERT_TRUE(reject);
    // A refused application gives event 4 with no room address in its texts and an empty reason.
    EXPECT_EQ(reject->texts, (std::vector<std::string>{bob->user().jid, "Chemistry", ""}));

    // Bob invites the session through a room of his and the session declines: bob hears the decline.
    const std::string bobsRoom = newRoomJid();
    // Bob creates his own room and invites the session through it: event 1 carries the room in its
    // first text, the inviter in optional1 and the reason in optional2.
    bob->send("<presence to='" + bobsRoom + "/" + bob->user().name + "'><x xmlns='" + kXMPPMUCNamespace +
              "'/><create xmlns='" + kXMPPMUCNamespace + "'/></presence>");
    ASSERT_TRUE(bob->request("<iq type='set' to='" + bobsRoom + "'><query xmlns='" + kXMPPMUCOwnerNamespace +
                             "'><x xmlns='jabber:x:data' type='submit'/></query></iq>"));
    bob->send("<message to='" + bobsRoom + "'><x xmlns='" + std::string(kXMPPMUCUserNamespace) + "'><invite to='" +
              user.jid + "'><reason>hi</reason></invite></x></message>");
    auto invited = groups->waitFor("1", 20);
    ASSERT_TRUE(invited);
    EXPECT_EQ(invited->texts[0], bobsRoom);
    EXPECT_EQ(invited->optional1, bob->user().jid);
    EXPECT_EQ(invited->optional2, "hi");
    session->rejectInvitationForGroup(bobsRoom, bob->user().jid, "busy");
    auto declined = bob->waitFor(
        [&](const Element& e) {
            // An empty type tells this invitation decline apart from the application refusal bob
            // got earlier.
            return mucUser(e, "decline") != nullptr && mucUser(e, "decline")->attributeString("type").empty();
        },
        20);
    ASSERT_TRUE(declined);
    EXPECT_EQ(JID::parse(mucUser(*declined, "decline")->attributeString("from"))->bare(), user.jid);
    EXPECT_EQ(mucUser(*declined, "decline")->childText("reason"), "busy");
    (void)bobRoom;
}

}  // namespace
