// Friends on the session against the scripted server: the exact friend stanzas, the meaning of the
// peers' subscription presences, roster fetches, pushes and populations, and the buddy list and
// groups kept from them. The clock runs a hundred times faster.
#include <gtest/gtest.h>

#include "BuddyTestSupport.h"
#include "FakeXmppServer.h"
#include "SessionTestSupport.h"

using namespace buddytest;
using platform::xmpp::Element;
using platform::xmpp::ElementPtr;
using platform::xmpp::Stream;
using platform::xmpp::testing::FakeXmppServer;

namespace {

// A stanza's text without its generated id.
std::string withoutId(const Element& e) {
    // Works on a copy so the received stanza stays as it was; ids are generated by the session, so
    // they are removed before comparing, and writing relative to jabber:client drops the default
    // xmlns.
    auto copy = e.copy();
    copy->removeAttribute("id");
    return copy->toString("jabber:client");
}

constexpr const char* kBob = "bob@example.com";

// The block-list tests' setup without privacy lists and with a hundredfold clock; TearDown ends
// the shared session so no test's login outlives it.
class BuddyTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useScaled(100);
        sessiontest::installNetwork();
        Stream::addTrustedCertificateAuthorities(FakeXmppServer::caFile());
        server = std::make_unique<FakeXmppServer>();
        sessiontest::applyConfig(sessiontest::sessionConfig("example.com", "127.0.0.1", server->port()));
        recorder = std::make_shared<BuddyRecorder>();
        session->addDelegate(recorder, platform::dispatch::Queue::serial("chat_queue"));
    }

    // Ends the session before the server goes, so that no reconnect runs while the process exits.
    void TearDown() override { endSession(*session); }

    void loginAndWait() {
        // The TLS handshake of the login needs real time (a loaded machine's scheduling included);
        // the rest runs a hundred times faster.
        platform::Clock::useReal();
        ASSERT_TRUE(session->loginWithJid("alice@example.com", "secret", "127.0.0.1", -1));
        auto answer = recorder->waitFor("login");
        // Back to a hundred times faster only after the login answer, so the whole handshake ran
        // on real time.
        platform::Clock::useScaled(100);
        ASSERT_TRUE(answer && !answer->error);
    }

    // Answers every roster get with these items.
    void serveRoster(const std::string& items) {
        // Registers a lasting responder: items are captured by value because the reply lambda runs
        // after serveRoster returns, and each result echoes the get's id so the session can match
        // it.
        server->answer([](const Element& e) { return isRosterGet(e); },
                       [items](const Element& e) {
                           return std::vector<std::string>{"<iq type='result' id='" + e.id() +
                                                           "'><query xmlns='jabber:iq:roster'>" + items +
                                                           "</query></iq>"};
                       });
    }

    void push(const std::string& item, const std::string& from = "") {
        // Ids push1, push2 and so on come from the counter, so no two pushes share one; with an
        // empty `from` the push carries no from attribute.
        server->send("<iq type='set' id='push" + std::to_string(++pushes) + "'" +
                     (from.empty() ? "" : " from='" + from + "'") + "><query xmlns='jabber:iq:roster'>" + item +
                     "</query></iq>");
    }

    // Fetches and waits for the population's end.
    XMPPBuddyList populate() {
        // Counting first makes the wait need a new "fetched" event, so a later populate is not
        // satisfied by an earlier one.
        const size_t before = recorder->named("fetched").size();
        EXPECT_FALSE(session->fetchBuddyList());
        auto fetched = recorder->waitFor("fetched", before + 1);
        EXPECT_TRUE(fetched);
        // An empty list on time-out lets the failed EXPECT report while the test goes on.
        return fetched ? fetched->list : XMPPBuddyList{};
    }

    // Static, so it can be passed to waitForStanza directly and called from capture-free lambdas.
    static bool isRosterGet(const Element& e) {
        return e.isIQ() && e.type() == "get" && e.element("query", "jabber:iq:roster");
    }
    static FakeXmppServer::Match presence(const std::string& type) {
        return [type](const Element& e) { return e.isPresence() && e.type() == type; };
    }
    static FakeXmppServer::Match rosterSet() {
        return [](const Element& e) { return e.isIQ() && e.type() == "set" && e.element("query", "jabber:iq:roster"); };
    }

    std::shared_ptr<XMPPManager> session = XMPPManager::sharedInstance();
    std::unique_ptr<FakeXmppServer> server;
    std::shared_ptr<BuddyRecorder> recorder;
    int pushes = 0;
};

// --- the friend stanzas

TEST_F(BuddyTest, FriendRequestsGoOutAsRosterSetsAndPresencesWithTheirExactStanzas) {
    // Before login addBuddy returns false: there is no stream to send on.
    EXPECT_FALSE(session->addBuddy(kBob, "hi"));  // no stream yet
    loginAndWait();

    // The item's address is lower-cased and stripped of its resource, and the groups are written
    // in the order given.
    ASSERT_TRUE(session->addBuddy("Bob@example.com/phone", "hi", {"classmates", "tutors"}));
    auto set = server->waitForStanza(rosterSet());
    ASSERT_TRUE(set);
    EXPECT_FALSE(set->id().empty());
    EXPECT_EQ(withoutId(*set),
              "<iq type=\"set\"><query xmlns=\"jabber:iq:roster\"><item jid=\"bob@example.com\">"
              "<group>classmates</group><group>tutors</group></item></query></iq>");
    auto subscribe = server->waitForStanza(presence("subscribe"));
    ASSERT_TRUE(subscribe);
    EXPECT_EQ(subscribe->toString("jabber:client"),
              "<presence type=\"subscribe\" to=\"bob@example.com\"><status>hi</status></presence>");

    // Each case pairs a call with every stanza it must send, matched by text without the id.
    struct Case {
        std::function<bool()> call;
        std::vector<std::string> sent;
    };
    // The cases show: an empty message gives an empty status; accepting sends "subscribed", adds
    // the roster item and subscribes back with the mark "[resp:true]"; rejecting sends only
    // "unsubscribed", without its message; removing with true deletes the roster item, with false
    // only unsubscribes.
    const std::vector<Case> cases = {
        {[&] { return session->addBuddy("carol@example.com", ""); },
         {"<iq type=\"set\"><query xmlns=\"jabber:iq:roster\"><item jid=\"carol@example.com\"/></query></iq>",
          "<presence type=\"subscribe\" to=\"carol@example.com\"><status/></presence>"}},
        {[&] { return session->acceptBuddyRequest("dave@example.com", true); },
         {"<presence type=\"subscribed\" to=\"dave@example.com\"/>",
          "<iq type=\"set\"><query xmlns=\"jabber:iq:roster\"><item jid=\"dave@example.com\"/></query></iq>",
          "<presence type=\"subscribe\" to=\"dave@example.com\"><status>[resp:true]</status></presence>"}},
        {[&] { return session->rejectBuddyRequest("erin@example.com", "no thanks"); },
         {"<presence type=\"unsubscribed\" to=\"erin@example.com\"/>"}},
        {[&] { return session->removeBuddy("frank@example.com", true); },
         {"<iq type=\"set\"><query xmlns=\"jabber:iq:roster\"><item jid=\"frank@example.com\" "
          "subscription=\"remove\"/></query></iq>"}},
        {[&] { return session->removeBuddy("gina@example.com", false); },
         {"<presence type=\"unsubscribe\" to=\"gina@example.com\"/>"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.call());
        for (const auto& expected : c.sent) {
            auto sent = server->waitForStanza([&](const Element& e) { return withoutId(e) == expected; });
            EXPECT_TRUE(sent) << expected;
        }
    }

    // Requests about my own address send nothing, but still count as handed over.
    EXPECT_TRUE(session->addBuddy("alice@example.com", "me"));
    // The own address is compared without its resource, so "/other" counts as own too.
    EXPECT_TRUE(session->removeBuddy("alice@example.com/other", true));
    EXPECT_FALSE(server->waitForStanza(
        [](const Element& e) { return e.toString().find("alice@example.com") != std::string::npos; }, 0.3));
}

// --- subscription presences

TEST_F(BuddyTest, OnlyTheExactAcceptMarkIsAnAcceptanceAndAnyOtherSubscribeIsARequest) {
    loginAndWait();
    // status holds the raw children after the presence tag; message is what the request event must
    // carry.
    struct Case {
        std::string status;  // the presence's children
        std::optional<std::string> message;
    };
    // Near misses of the mark (a leading space, capitals) are plain requests whose message keeps
    // the text unchanged; no status or an empty one gives no message.
    const std::vector<Case> requests = {
        {"<status>hi</status>", "hi"},
        {"", std::nullopt},
        {"<status/>", std::nullopt},
        {"<status> [resp:true]</status>", " [resp:true]"},
        {"<status>[RESP:TRUE]</status>", "[RESP:TRUE]"},
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        server->send("<presence type='subscribe' from='peer" + std::to_string(i) + "@example.com/phone'>" +
                     requests[i].status + "</presence>");
        // The count waits for the (i+1)-th request, so each case is checked against its own event;
        // the requester's resource is kept.
        auto request = recorder->waitFor("request", i + 1);
        ASSERT_TRUE(request) << requests[i].status;
        EXPECT_EQ(request->jid, "peer" + std::to_string(i) + "@example.com/phone");
        EXPECT_EQ(request->message, requests[i].message) << requests[i].status;
    }
    // None of the near misses was answered with "subscribed".
    EXPECT_FALSE(server->waitForStanza(presence("subscribed"), 0.2));

    // The exact mark is an acceptance: the event and the "subscribed" answer both use the bare
    // address, and no request event is added.
    server->send("<presence type='subscribe' from='bob@example.com/phone'><status>[resp:true]</status></presence>");
    auto accepted = recorder->waitFor("acceptedBy");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->jid, kBob);
    auto answer = server->waitForStanza(presence("subscribed"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->attributeString("to"), kBob);
    EXPECT_EQ(recorder->named("request").size(), requests.size());

    // An "unsubscribed" from an address the roster does not hold is still a removal.
    server->send("<presence type='unsubscribed' from='stranger@example.com/x'/>");
    // The removal event carries the bare address.
    auto removed = recorder->waitFor("removedBy");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->jid, "stranger@example.com");
}

TEST_F(BuddyTest, WithAutomaticAcceptanceOffTheAcceptMarkIsARequest) {
    loginAndWait();
    // Switched off, the exact mark is treated like any other status text.
    session->xmppRoster()->setAutoAcceptKnownPresenceSubscriptionRequests(false);
    EXPECT_FALSE(session->xmppRoster()->autoAcceptKnownPresenceSubscriptionRequests());
    server->send("<presence type='subscribe' from='bob@example.com'><status>[resp:true]</status></presence>");
    auto request = recorder->waitFor("request");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->message, "[resp:true]");
    EXPECT_FALSE(server->waitForStanza(presence("subscribed"), 0.2));
}

// --- fetching and populating

TEST_F(BuddyTest, PopulationBuildsTheBuddyListAndGroupsWithoutAdmin) {
    loginAndWait();
    serveRoster(
        "<item jid='bob@example.com' subscription='both' name='Bob'><group>classmates</group></item>"
        "<item jid='carol@example.com' subscription='none' ask='subscribe'/>"
        "<item jid='dave@example.com' subscription='from'><group>default</group></item>"
        "<item jid='admin@example.com' subscription='both'><group>classmates</group></item>");
    auto list = populate();
    ASSERT_EQ(list.size(), 3u);
    auto bob = buddyWithJid(list, kBob);
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->nickname(), "Bob");
    // Subscription states seen in these tests: "none" is 0, "to" is 1, "both" is 3; a roster item
    // alone leaves the buddy offline, with no resource and a zero update time.
    EXPECT_EQ(bob->subscriptionState(), 3);
    EXPECT_FALSE(bob->isOnline());
    EXPECT_FALSE(bob->resource());
    EXPECT_EQ(bob->lastResourceUpdateTime(), 0);
    auto carol = buddyWithJid(list, "carol@example.com");
    // ask="subscribe" makes the buddy pending approval; with no name attribute there is no
    // nickname.
    EXPECT_TRUE(carol->isPendingApproval());
    EXPECT_EQ(carol->subscriptionState(), 0);
    EXPECT_FALSE(carol->nickname());
    EXPECT_FALSE(buddyWithJid(list, "admin@example.com"));

    // Population order: the list, the groups, then the fetch's end.
    auto names = recorder->names();
    std::erase(names, "login");
    EXPECT_EQ(names, (std::vector<std::string>{"list", "groups", "fetched"}));
    // The population's list event has its flag set and names all three buddies as changed.
    auto update = recorder->named("list").front();
    EXPECT_TRUE(update.flag);
    ASSERT_TRUE(update.changed);
    EXPECT_EQ(update.changed->size(), 3u);

    // "default" holds the buddies without groups; a group named "default" is replaced by it.
    auto groups = session->buddyGroupList();
    EXPECT_EQ(groups.size(), 2u);
    EXPECT_EQ(membersOf(groups, "classmates"), std::vector<std::string>{kBob});
    EXPECT_EQ(membersOf(groups, "default"), std::vector<std::string>{"carol@example.com"});
    // The buddy whose only group was named "default" is still in the buddy list, though no group
    // holds him.
    EXPECT_EQ(session->buddyList().size(), 3u);
}

TEST_F(BuddyTest, AnEmptyRosterGivesAnEmptyListAndTheDefaultGroupAlone) {
    loginAndWait();
    serveRoster("");
    EXPECT_TRUE(populate().empty());
    // Even with no buddies the groups event carries the built "default" group, empty.
    auto groups = recorder->waitFor("groups");
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->groups.size(), 1u);
    EXPECT_EQ(groups->groups[0]->groupName(), "default");
    EXPECT_TRUE(groups->groups[0]->members().empty());
}

TEST_F(BuddyTest, TwoFetchesSendOneGetAndTheNextFetchPopulatesAgain) {
    loginAndWait();
    // answerGet waits for the count-th roster get of the test and answers it with an empty roster.
    auto answerGet = [&](size_t count) {
        size_t n = 0;
        auto get = server->waitForStanza([&](const Element& e) { return isRosterGet(e) && ++n == count; });
        ASSERT_TRUE(get);
        server->send("<iq type='result' id='" + get->id() + "'><query xmlns='jabber:iq:roster'/></iq>");
    };
    EXPECT_FALSE(session->fetchBuddyList());
    EXPECT_TRUE(session->xmppRoster()->hasRequestedRoster());
    // While the first get is outstanding a second fetch is refused with 1034, so only one get is
    // answered before "fetched".
    auto second = session->fetchBuddyList();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->errorCode(), 1034);
    answerGet(1);
    ASSERT_TRUE(recorder->waitFor("fetched"));
    // Once answered, the request flag clears and the roster is held, so the next fetch sends a
    // second get and populates again with a second list event.
    EXPECT_FALSE(session->xmppRoster()->hasRequestedRoster());
    EXPECT_TRUE(session->xmppRoster()->hasRoster());

    EXPECT_FALSE(session->fetchBuddyList());
    answerGet(2);
    ASSERT_TRUE(recorder->waitFor("fetched", 2));
    EXPECT_EQ(recorder->named("list").size(), 2u);
}

TEST_F(BuddyTest, AnOutstandingGetRefusesASecondFetchAndAnErrorAnswerEndsByTheTimeOut) {
    loginAndWait();
    // Every get is answered with an error, which does not end the fetch; only the time-out does.
    server->answer([](const Element& e) { return isRosterGet(e); },
                   [](const Element& e) {
                       return std::vector<std::string>{"<iq type='error' id='" + e.id() +
                                                       "'><error type='wait'><internal-server-error "
                                                       "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"};
                   });
    // Pushed and reported before the fetch, so the emptiness checked below shows the failed
    // population replaced it.
    push("<item jid='bob@example.com' subscription='both'/>");  // held before the fetch
    ASSERT_TRUE(recorder->waitFor("list"));
    const double start = platform::Clock::now();
    EXPECT_FALSE(session->fetchBuddyList());
    ASSERT_TRUE(server->waitForStanza(isRosterGet));
    auto second = session->fetchBuddyList();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->errorCode(), 1034);
    EXPECT_EQ(second->description(), "Has acquired the buddy list");

    auto fetched = recorder->waitFor("fetched", 1, 10);
    ASSERT_TRUE(fetched);
    // The end came no sooner than 59 s of scaled clock, under a second of real time at a
    // hundredfold; the wait allows 10 s.
    EXPECT_GE(platform::Clock::now() - start, 59.0);
    EXPECT_TRUE(fetched->list.empty());
    // The population after the failed get emptied both the buddy list and the "default" group.
    EXPECT_TRUE(session->buddyList().empty());
    EXPECT_EQ(membersOf(session->buddyGroupList(), "default"), std::vector<std::string>{});
}

// --- pushes

TEST_F(BuddyTest, APushOfAnItemWithoutSubscriptionReachesTheStorageOnlyWithARosterHeld) {
    loginAndWait();
    // Without a roster held, a push with subscription "none" and no ask is not stored and makes no
    // event, while the pending item is reported.
    push("<item jid='carol@example.com' subscription='none'/>");
    push("<item jid='bob@example.com' subscription='none' ask='subscribe'/>");
    auto added = recorder->waitFor("list");
    ASSERT_TRUE(added);
    ASSERT_TRUE(added->changed);
    EXPECT_EQ(added->changed->at(0)->jid(), kBob);
    EXPECT_TRUE(added->changed->at(0)->isPendingApproval());
    EXPECT_FALSE(session->xmppRosterStorage()->userExistsWithJID(*platform::xmpp::JID::parse("carol@example.com")));

    serveRoster("");
    populate();
    // After the population the same push is stored; it is the third list event, after the pending
    // item's push and the population.
    push("<item jid='carol@example.com' subscription='none'/>");
    auto later = recorder->waitFor("list", 3);
    ASSERT_TRUE(later && later->changed);
    EXPECT_EQ(later->changed->at(0)->jid(), "carol@example.com");
}

TEST_F(BuddyTest, APushFromAnyoneButMyServerOrMyselfIsIgnored) {
    loginAndWait();
    // Two pushes that must be ignored: one from another user, answered with an error to its
    // sender, and one from another resource of the own account.
    push("<item jid='mallory@example.com' subscription='both'/>", "mallory@example.com/x");
    push("<item jid='mallory@example.com' subscription='both'/>", "alice@example.com/tablet");
    auto refused = server->waitForStanza([](const Element& e) { return e.isIQ() && e.type() == "error"; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->attributeString("to"), "mallory@example.com/x");
    // From the bare own address the push is applied; a single list event and a single buddy show
    // the two earlier ones were not.
    push("<item jid='bob@example.com' subscription='both'/>", "alice@example.com");
    auto added = recorder->waitFor("list");
    ASSERT_TRUE(added && added->changed);
    EXPECT_EQ(added->changed->at(0)->jid(), kBob);
    EXPECT_EQ(recorder->named("list").size(), 1u);
    EXPECT_EQ(session->buddyList().size(), 1u);
}

TEST_F(BuddyTest, RosterUpdatesOfAHeldBuddyBecomeRefusalAcceptanceOrUpdate) {
    loginAndWait();
    serveRoster(
        "<item jid='bob@example.com' subscription='none' ask='subscribe'><group>g</group></item>"
        "<item jid='carol@example.com' subscription='to'/>");
    populate();
    // Pending, then none without ask: refused.
    push("<item jid='bob@example.com' subscription='none'><group>g</group></item>");
    auto rejected = recorder->waitFor("rejectedBy");
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->jid, kBob);
    // To "both": accepted, again at every change while in "from" or "both".
    push("<item jid='bob@example.com' subscription='both' name='B'><group>g</group></item>");
    push("<item jid='bob@example.com' subscription='both' name='Bobby'><group>g</group></item>");
    // The count 2 asks for both acceptances, one per push in "both".
    ASSERT_TRUE(recorder->waitFor("acceptSucceed", 2));
    // Any other change: a plain update, whose groups stay as they were.
    push("<item jid='carol@example.com' subscription='to' name='C'/>");
    auto update = recorder->waitFor("update");
    ASSERT_TRUE(update);
    // The buddy subscribed "to" gets a plain update with the new name and state 1.
    EXPECT_EQ(update->buddy->nickname(), "C");
    EXPECT_EQ(update->buddy->subscriptionState(), 1);
    auto bob = buddyWithJid(session->buddyList(), kBob);
    EXPECT_EQ(bob->nickname(), "Bobby");
    // The accepted buddy kept the last name pushed and his group.
    EXPECT_EQ(bob->groups(), std::vector<std::string>{"g"});

    // Removing the last member leaves the group, emptied; the list event carries the removal.
    push("<item jid='bob@example.com' subscription='remove'/>");
    auto removal = recorder->waitFor("list", 2);
    ASSERT_TRUE(removal);
    // The removal's list event has its flag clear and lists the one buddy left.
    EXPECT_FALSE(removal->flag);
    EXPECT_EQ(removal->list.size(), 1u);
    // Polled, since the group list can change after the event is recorded.
    ASSERT_TRUE(sessiontest::eventually(
        [&] { return membersOf(session->buddyGroupList(), "g") == std::vector<std::string>{}; }));
}

TEST_F(BuddyTest, AdditionsMakeNewGroupsAndAdminChangesCarryNoRecord) {
    loginAndWait();
    serveRoster("");
    populate();
    const size_t groupEvents = recorder->named("groups").size();
    // A push naming a new group adds a groups event holding that group with its member.
    push("<item jid='bob@example.com' subscription='to'><group>tutors</group></item>");
    auto groups = recorder->waitFor("groups", groupEvents + 1);
    ASSERT_TRUE(groups);
    EXPECT_EQ(membersOf(groups->groups, "tutors"), std::vector<std::string>{kBob});
    push("<item jid='admin@example.com' subscription='both'/>");
    // The third list event (after the population and the first push) is admin's: no changed
    // buddies, flag set, and the list still just the one buddy.
    auto admin = recorder->waitFor("list", 3);
    ASSERT_TRUE(admin);
    EXPECT_FALSE(admin->changed);
    EXPECT_TRUE(admin->flag);
    EXPECT_EQ(admin->list.size(), 1u);
}

TEST_F(BuddyTest, PeersComingAndGoingChangeTheirOnlineFlagButMyOwnResourcesChangeNothing) {
    loginAndWait();
    serveRoster("<item jid='bob@example.com' subscription='both'/>");
    populate();
    // The own resource's presence comes first and makes no event, so the first "online" event is
    // the peer's.
    server->send("<presence from='alice@example.com/tablet'/>");
    server->send("<presence from='bob@example.com/phone'/>");
    auto online = recorder->waitFor("online");
    ASSERT_TRUE(online);
    EXPECT_TRUE(online->flag);
    EXPECT_EQ(online->jid, kBob);
    EXPECT_TRUE(online->buddy->isOnline());
    server->send("<presence type='unavailable' from='bob@example.com/phone'/>");
    // The unavailable presence makes the second online event with its flag clear; exactly two
    // events show the own presence added none.
    auto offline = recorder->waitFor("online", 2);
    ASSERT_TRUE(offline);
    EXPECT_FALSE(offline->flag);
    EXPECT_EQ(recorder->named("online").size(), 2u);
}

}  // namespace
