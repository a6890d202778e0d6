/*
 * Tests the modules built on Stream: the IQ tracker, entity capabilities, privacy lists, the
 * in-memory roster storage and the room storage. Network tests build a Stream aimed at a
 * FakeXmppServer with connectedStream, log in with login, script the server's answers with answer
 * rules, and check what reached the server with waitForStanza. Delegate callbacks go to recorders
 * on their own serial queues, so tests wait for them rather than reading them at once. Tests with
 * time-outs scale the clock by 100, so a 30 s limit takes 0.3 s of real time. Storage tests feed
 * parsed elements straight to the storage, and its parent records the events synchronously.
 */
#include <gtest/gtest.h>

#include <thread>

#include "FakeXmppServer.h"
#include "StreamTestSupport.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Semaphore.h"
#include "platform/xmpp/Capabilities.h"
#include "platform/xmpp/IDTracker.h"
#include "platform/xmpp/Privacy.h"
#include "platform/xmpp/RoomStorage.h"
#include "platform/xmpp/RosterMemoryStorage.h"

using namespace platform;
using namespace platform::xmpp;
using namespace platform::xmpp::testing;

namespace {

// Sets up a stream aimed at the fake server's loopback port and trusts the server's test CA so
// StartTLS can verify the certificate. TLS is preferred but not required. The recorder gets
// delegate events on its own serial queue. The stream is not connected yet; login does that.
std::shared_ptr<Stream> connectedStream(FakeXmppServer& server, const std::shared_ptr<Recorder>& recorder) {
    Stream::addTrustedCertificateAuthorities(FakeXmppServer::caFile());
    auto stream = Stream::create();
    stream->setHostName("127.0.0.1");
    stream->setHostPort(server.port());
    // alice must match the fake server's default user, whose password login sends.
    stream->setMyJID(*JID::parse("alice@example.com/phone"));
    stream->setStartTLSPolicy(Stream::StartTLSPolicy::Preferred);
    stream->addDelegate(recorder, dispatch::Queue::serial("test.listener"));
    return stream;
}

// The steps are chained with && so the first failure stops the rest. Each event is awaited before
// the next step, so authentication only starts once the recorder has seen "connect". "secret" is
// the password of alice in the server's default users.
bool login(const std::shared_ptr<Stream>& stream, const std::shared_ptr<Recorder>& recorder) {
    return stream->connectWithTimeout(-1) && recorder->waitFor("connect") &&
           stream->authenticateWithPassword("secret") && recorder->waitFor("authenticate");
}

// Records privacy events as text, with what they carried.
class PrivacyRecorder : public PrivacyDelegate {
public:
    // One delegate call. name tells which callback ran. list holds the list name, or for "names"
    // the joined names. items is filled only for "list" and failure only for "listFailed".
    struct Event {
        std::string name, list;
        std::vector<ElementPtr> items;
        PrivacyFailure failure;
    };
    // Waits up to seconds for an event whose name and list both match. Tests assert on the
    // optional it returns.
    std::optional<Event> waitFor(const std::string& name, const std::string& list,
                                 double seconds = testsupport::kEventWaitSeconds) {
        return events_.waitFor([&](const Event& e) { return e.name == name && e.list == list; }, 1, seconds);
    }
    void xmppPrivacyDidReceiveListNames(Privacy&, const std::vector<std::string>& names) override {
        // Each name is followed by a comma, so {"a","b"} is recorded as "a,b,". A wait on "names"
        // must use that form.
        std::string joined;
        for (auto& n : names) joined += n + ",";
        add({"names", joined, {}, {}});
    }
    void xmppPrivacyDidReceiveListWithName(Privacy&, const std::string& name,
                                           const std::vector<ElementPtr>& items) override {
        add({"list", name, items, {}});
    }
    void xmppPrivacyDidNotReceiveListWithName(Privacy&, const std::string& name, const PrivacyFailure& f) override {
        add({"listFailed", name, {}, f});
    }
    void xmppPrivacyDidReceivePushWithListName(Privacy&, const std::string& name) override {
        add({"push", name, {}, {}});
    }
    void xmppPrivacyDidSetListWithName(Privacy&, const std::string& name) override { add({"set", name, {}, {}}); }
    void xmppPrivacyDidSetDefaultListName(Privacy&, const std::optional<std::string>& name) override {
        // An unset name is recorded as "(none)", so tests can wait for a decline with
        // waitFor("default", "(none)").
        add({"default", name.value_or("(none)"), {}, {}});
    }
    void xmppPrivacyDidSetActiveListName(Privacy&, const std::optional<std::string>& name) override {
        add({"active", name.value_or("(none)"), {}, {}});
    }

private:
    void add(Event e) { events_.add(std::move(e)); }

    testsupport::EventRecorder<Event> events_;
};

const char* kPrivacyNs = "jabber:iq:privacy";

// Returns the name of the list inside a privacy query, or an empty string when there is no query
// or no list. A request for the list names has a query but no list, so it gives "", which the
// first server rule uses to tell it apart from a fetch of one list.
std::string listName(const Element& iq) {
    auto q = iq.element("query", kPrivacyNs);
    auto l = q ? q->element("list") : nullptr;
    return l ? l->attributeString("name") : std::string();
}

}  // namespace

// --- IQ tracker ---

TEST(IDTracker, RunsTheHandlerWithTheAnswerOrAfterItsTimeOutKeepingTheId) {
    // With the clock scaled by 100, the 30 s limit used below elapses after about 0.3 s of real
    // time.
    Clock::useScaled(100);
    auto queue = dispatch::Queue::serial("tracker");
    auto tracker = IDTracker::create(queue);
    std::mutex m;
    // The handler runs on the tracker's queue, not on the test thread, so the mutex guards calls.
    std::vector<std::pair<std::string, bool>> calls;  // id, answered
    dispatch::Semaphore done;
    auto handler = [&](const ElementPtr& answer, const TrackingInfo& info) {
        std::lock_guard lock(m);
        calls.emplace_back(info.elementID, answer != nullptr);
        done.signal();
    };
    // Both ids get the same handler and a 30 s limit. Only "answered" ever gets a reply.
    tracker->addID("answered", handler, 30);
    tracker->addID("late", handler, 30);  // 0.3 s of real time
    auto answer = Element::parse("<iq type='result' id='answered'/>");
    // The answer is delivered on the tracker's own queue. It matches the id "answered", so
    // invokeForElement reports that it handled it.
    queue->sync([&] { EXPECT_TRUE(tracker->invokeForElement(answer)); });
    // The first signal comes from the answered handler. The second comes only when the time-out
    // for "late" fires with a null answer.
    ASSERT_TRUE(done.wait(5));
    ASSERT_TRUE(done.wait(600));  // the 30 s time-out takes 0.3 s of real time
    {
        std::lock_guard lock(m);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], std::make_pair(std::string("answered"), true));
        EXPECT_EQ(calls[1], std::make_pair(std::string("late"), false));
    }
    // A late answer finds nothing; neither runs twice.
    queue->sync([&] { EXPECT_FALSE(tracker->invokeForID("late", answer)); });
    // Once its time-out has fired, "late" is no longer tracked. The late reply matches nothing and
    // the count drops to 0, so each handler ran once.
    EXPECT_EQ(tracker->count(), 0u);
}

// The request goes to the room, so a reply with the same id from another address is refused. The
// id stays tracked, so the real reply from the room still matches.
TEST(IDTracker, AnswerMustComeFromTheAddressee) {
    auto queue = dispatch::Queue::serial("tracker");
    auto tracker = IDTracker::create(queue);
    int answered = 0;
    auto request = Element::parse("<iq type='get' id='q' to='room@conf.example.com'/>");
    tracker->addElement(
        request, [&](const ElementPtr& a, const TrackingInfo&) { answered += a ? 1 : 0; }, 0);
    queue->sync([&] {
        EXPECT_FALSE(tracker->invokeForElement(Element::parse("<iq type='result' id='q' from='evil@example.com'/>")));
        EXPECT_TRUE(
            tracker->invokeForElement(Element::parse("<iq type='result' id='q' from='room@conf.example.com'/>")));
    });
    // The handler counts only non-null answers, so the single accepted reply gives 1.
    EXPECT_EQ(answered, 1);
}

// --- capabilities ---

TEST(Capabilities, TagsAvailablePresencesAndAnswersForItsNode) {
    // Default options: TLS is offered and alice/secret can log in.
    FakeXmppServer server;
    auto recorder = std::make_shared<Recorder>();
    auto stream = connectedStream(server, recorder);
    auto caps = Capabilities::create();
    // The module is attached before login so it sees the outgoing presences. A second activate on
    // the same stream is refused.
    ASSERT_TRUE(caps->activate(stream));
    EXPECT_FALSE(caps->activate(stream)) << "already attached";
    ASSERT_TRUE(login(stream, recorder));

    // Only the available presence should carry the caps tag. The presence of type unavailable is
    // sent without it.
    stream->sendElement(Element::parse("<presence id='p1'/>"));
    stream->sendElement(Element::parse("<presence id='p2' type='unavailable'/>"));
    auto available = server.waitForStanza([](const Element& e) { return e.id() == "p1"; });
    ASSERT_TRUE(available);
    // The tag has to carry the module's own node and ver, with sha-1 as the hash name.
    auto c = available->element("c", "http://jabber.org/protocol/caps");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->attributeString("hash"), "sha-1");
    EXPECT_EQ(c->attributeString("node"), caps->node());
    EXPECT_EQ(c->attributeString("ver"), caps->ver());
    auto unavailable = server.waitForStanza([](const Element& e) { return e.id() == "p2"; });
    ASSERT_TRUE(unavailable);
    EXPECT_FALSE(unavailable->element("c"));

    // A disco#info query is answered only for the node the module advertises, which is node + "#"
    // + ver. The client's reply travels back to the server, where waitForStanza picks it up by id.
    std::string node = caps->node() + "#" + caps->ver();
    server.send(
        "<iq type='get' id='d1' from='bob@example.com/x'><query xmlns='http://jabber.org/protocol/disco#info' node='" +
        node + "'/></iq>");
    auto info = server.waitForStanza([](const Element& e) { return e.id() == "d1"; });
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type(), "result");
    auto query = info->element("query", "http://jabber.org/protocol/disco#info");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->attributeString("node"), node);
    EXPECT_TRUE(query->element("identity"));
    // The reply lists one feature element for each feature the module holds.
    EXPECT_EQ(query->elements("feature").size(), caps->features().size());

    server.send(
        "<iq type='get' id='d2' from='bob@example.com/x'><query xmlns='http://jabber.org/protocol/disco#info' "
        "node='other#node'/></iq>");
    auto other = server.waitForStanza([](const Element& e) { return e.id() == "d2"; });
    ASSERT_TRUE(other);
    // A query for a node the module does not advertise gets an error reply.
    EXPECT_EQ(other->type(), "error");

    // After deactivate, presences go out with no caps tag.
    caps->deactivate();
    stream->sendElement(Element::parse("<presence id='p3'/>"));
    auto plain = server.waitForStanza([](const Element& e) { return e.id() == "p3"; });
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->element("c"));
}

// ver is a hash over the identity and the features, so the same inputs always give this fixed
// string. Adding one feature has to change it.
TEST(Capabilities, VerificationStringOfTheProtocolsExample) {
    auto caps = Capabilities::create();
    caps->setIdentity({"client", "pc", "Exodus 0.9.1"});
    caps->setFeatures({"http://jabber.org/protocol/muc", "http://jabber.org/protocol/disco#info",
                       "http://jabber.org/protocol/disco#items", "http://jabber.org/protocol/caps"});
    EXPECT_EQ(caps->ver(), "QgayPKawpkPSDYmwT/WM94uAlu0=");
    caps->addFeature("urn:xmpp:ping");
    EXPECT_NE(caps->ver(), "QgayPKawpkPSDYmwT/WM94uAlu0=");
}

// --- privacy lists ---

TEST(Privacy, FetchesListsAfterLoginSetsListsAndFollowsPushes) {
    // The rules, tried in order: the list-names request (a query with no list) gets a reply naming
    // "special" as active and default; a fetch of "special" returns two items; a fetch of
    // "missing" gets a 404 error; and any privacy set is acknowledged.
    FakeXmppServer server;
    server.answer(
        [](const Element& e) {
            return e.isIQ() && e.type() == "get" && e.element("query", kPrivacyNs) && listName(e).empty();
        },
        [](const Element& e) {
            // The reply repeats the request's id so the client's tracker can match it.
            return std::vector<std::string>{"<iq type='result' id='" + e.id() +
                                            "'><query xmlns='jabber:iq:privacy'>"
                                            "<active name='special'/><default name='special'/><list name='special'/>"
                                            "</query></iq>"};
        });
    server.answer([](const Element& e) { return e.isIQ() && e.type() == "get" && listName(e) == "special"; },
                  [](const Element& e) {
                      // The items arrive with order 3 before order 2. The second one carries a
                      // message child, so the test can check sorting and that children are kept.
                      return std::vector<std::string>{
                          "<iq type='result' id='" + e.id() +
                          "'><query xmlns='jabber:iq:privacy'><list name='special'>"
                          "<item type='jid' value='c@example.com' action='deny' order='3'/>"
                          "<item type='jid' value='b@example.com' action='deny' order='2'><message/></item>"
                          "</list></query></iq>"};
                  });
    server.answer([](const Element& e) { return e.isIQ() && e.type() == "get" && listName(e) == "missing"; },
                  [](const Element& e) {
                      return std::vector<std::string>{"<iq type='error' id='" + e.id() +
                                                      "'><error type='cancel' code='404'><item-not-found "
                                                      "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"};
                  });
    // Acknowledges every privacy set from the client: list sets, plus default and active changes.
    server.answer([](const Element& e) { return e.isIQ() && e.type() == "set" && e.element("query", kPrivacyNs); },
                  [](const Element& e) { return std::vector<std::string>{"<iq type='result' id='" + e.id() + "'/>"}; });

    auto recorder = std::make_shared<Recorder>();
    auto stream = connectedStream(server, recorder);
    auto privacy = Privacy::create();
    auto events = std::make_shared<PrivacyRecorder>();
    privacy->addDelegate(events, dispatch::Queue::serial("privacy.listener"));
    // Activated before login, so the automatic list-names request goes out after binding. Its
    // reply makes the module fetch "special", which yields the "list" event below.
    ASSERT_TRUE(privacy->activate(stream));
    ASSERT_TRUE(login(stream, recorder));

    auto list = events->waitFor("list", "special");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items.size(), 2u);
    // Order 2 was sent second but is held first.
    EXPECT_EQ(list->items[0]->attributeString("order"), "2") << "held in ascending order";
    EXPECT_TRUE(list->items[0]->element("message"));
    EXPECT_EQ(privacy->defaultListName(), "special");
    EXPECT_EQ(privacy->activeListName(), "special");
    EXPECT_EQ(privacy->listWithName("special")->size(), 2u);
    EXPECT_FALSE(privacy->listWithName("other"));

    // Set a list, then the server pushes its name: answered and fetched again.
    auto item = Privacy::privacyItemWithType("jid", "d@example.com", "deny", 4);
    // blockMessages adds a message child to the item. The check on what the server received looks
    // for that child.
    Privacy::blockMessages(item);
    // The "set" event comes after the server's acknowledgement, and the local copy then holds the
    // new item.
    privacy->setListWithName("extra", {item});
    ASSERT_TRUE(events->waitFor("set", "extra"));
    EXPECT_EQ(privacy->listWithName("extra")->at(0)->attributeString("value"), "d@example.com");
    auto sent = server.waitForStanza([](const Element& e) { return listName(e) == "extra"; });
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->element("query")->element("list")->element("item")->element("message"));

    // A push with no from address comes from the user's own server. The client answers it with a
    // result and fetches the named list again.
    server.send("<iq type='set' id='push1'><query xmlns='jabber:iq:privacy'><list name='special'/></query></iq>");
    ASSERT_TRUE(events->waitFor("push", "special"));
    EXPECT_TRUE(server.waitForStanza([](const Element& e) { return e.id() == "push1" && e.type() == "result"; }));
    EXPECT_TRUE(server.waitForStanza([](const Element& e) { return e.type() == "get" && listName(e) == "special"; }));

    // A push from someone else is not ours to follow.
    server.send(
        "<iq type='set' id='push2' from='mallory@example.com/x'><query xmlns='jabber:iq:privacy'><list "
        "name='special'/></query></iq>");
    auto refused = server.waitForStanza([](const Element& e) { return e.id() == "push2"; });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->type(), "error");

    // Default and active: named and declined.
    privacy->setDefaultListName(std::nullopt);
    // Declining the default with nullopt is recorded as "(none)", and the local default name is
    // cleared.
    ASSERT_TRUE(events->waitFor("default", "(none)"));
    EXPECT_FALSE(privacy->defaultListName());
    privacy->setActiveListName(std::string("extra"));
    ASSERT_TRUE(events->waitFor("active", "extra"));

    // An empty list set removes the list.
    privacy->setListWithName("extra", {});
    // Setting an empty list sends a list with no children, which removes it. The server's ack
    // still produces a "set" event.
    ASSERT_TRUE(events->waitFor("set", "extra"));
    EXPECT_TRUE(server.waitForStanza([](const Element& e) {
        auto q = e.element("query", kPrivacyNs);
        return e.type() == "set" && q && q->element("list") && q->element("list")->childCount() == 0;
    }));

    // A missing list: the error reply itself.
    privacy->retrieveListWithName("missing");
    auto missing = events->waitFor("listFailed", "missing");
    ASSERT_TRUE(missing);
    ASSERT_TRUE(missing->failure.reply);
    EXPECT_EQ(missing->failure.reply->element("error")->attributeInt("code"), 404);
}

// No answer rules are set, so every request goes unanswered. The failures that result come from
// the time-out or from the dropped stream.
TEST(Privacy, UnansweredRequestsTimeOutOrFailWithTheStream) {
    Clock::useScaled(100);  // the 30 s limit takes 0.3 s
    FakeXmppServer server;
    auto recorder = std::make_shared<Recorder>();
    auto stream = connectedStream(server, recorder);
    auto privacy = Privacy::create();
    // Automatic retrieval of list names is off, so only the requests this test makes are pending.
    privacy->setAutoRetrievePrivacyListNames(false);
    auto events = std::make_shared<PrivacyRecorder>();
    privacy->addDelegate(events, dispatch::Queue::serial("privacy.listener"));
    ASSERT_TRUE(privacy->activate(stream));
    ASSERT_TRUE(login(stream, recorder));

    // "silent" is never answered. After the scaled 30 s limit, the failure carries kTimeout.
    privacy->retrieveListWithName("silent");
    auto timedOut = events->waitFor("listFailed", "silent");
    ASSERT_TRUE(timedOut);
    ASSERT_TRUE(timedOut->failure.error);
    EXPECT_EQ(timedOut->failure.error->code, Privacy::kTimeout);

    // The clock runs at real speed again, so "dropped" cannot time out before the connection is
    // dropped.
    Clock::useScaled(1);
    privacy->retrieveListWithName("dropped");
    // The test waits until the request has reached the server, so the drop happens while it is
    // still pending. The failure then carries kDisconnected.
    ASSERT_TRUE(server.waitForStanza([](const Element& e) { return listName(e) == "dropped"; }));
    server.dropConnection();
    auto dropped = events->waitFor("listFailed", "dropped");
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->failure.error);
    EXPECT_EQ(dropped->failure.error->code, Privacy::kDisconnected);
}

// --- roster storage ---

namespace {

// Acts as both the storage's parent and its delegate. notifyRosterStorageEvent runs each event at
// once on the calling thread, so events fills synchronously and tests can read it without waiting.
// rosterless is the answer allowRosterlessOperation gives.
class RosterParent : public RosterStorageParent, public RosterStorageDelegate {
public:
    bool rosterless = true;
    std::vector<std::string> events;
    void notifyRosterStorageEvent(std::function<void(RosterStorageDelegate&)> event) override { event(*this); }
    bool allowRosterlessOperation() const override { return rosterless; }

    void xmppRosterDidPopulate(RosterMemoryStorage&) override { events.push_back("populate"); }
    void xmppRosterDidAddUser(RosterMemoryStorage&, const RosterUserPtr& u) override {
        events.push_back("add " + u->jid.bare());
    }
    void xmppRosterDidUpdateUser(RosterMemoryStorage&, const RosterUserPtr& u) override {
        events.push_back("update " + u->jid.bare());
    }
    void xmppRosterDidRemoveUser(RosterMemoryStorage&, const RosterUserPtr& u) override {
        events.push_back("remove " + u->jid.bare());
    }
    void xmppRosterDidAddResource(RosterMemoryStorage&, const RosterResource& r, const RosterUserPtr&) override {
        events.push_back("+res " + r.jid.full());
    }
    void xmppRosterDidRemoveResource(RosterMemoryStorage&, const RosterResource& r, const RosterUserPtr&) override {
        events.push_back("-res " + r.jid.full());
    }
};

}  // namespace

TEST(RosterMemoryStorage, ItemsSubscriptionStatesAndPopulation) {
    auto stream = Stream::create();
    stream->setMyJID(*JID::parse("me@example.com/phone"));
    auto parent = std::make_shared<RosterParent>();
    auto storage = RosterMemoryStorage::create();
    ASSERT_TRUE(storage->configureWithParent(parent));
    // A storage accepts only one parent. Configuring it again with another parent fails.
    EXPECT_FALSE(storage->configureWithParent(std::make_shared<RosterParent>())) << "one roster per storage";

    struct Case {
        const char* item;
        int state;
        bool pending;
    };
    // Expected state for each subscription value: none 0, to 1, from 2, both 3. An unknown value
    // such as "weird" falls to 0. ask='subscribe' marks the user as pending approval.
    const Case cases[] = {
        {"<item jid='a@example.com' subscription='none'/>", 0, false},
        {"<item jid='b@example.com' subscription='none' ask='subscribe'/>", 0, true},
        {"<item jid='c@example.com' subscription='to'/>", 1, false},
        {"<item jid='d@example.com' subscription='from' ask='subscribe'/>", 2, true},
        {"<item jid='e@example.com' subscription='both' name='Eve'><group>g1</group><group>g2</group></item>", 3,
         false},
        {"<item jid='f@example.com' subscription='weird'/>", 0, false},
    };
    // Between begin and end of population, items are stored quietly. Only the single "populate"
    // event is sent when population ends.
    storage->beginRosterPopulation(*stream);
    for (const auto& c : cases) storage->handleRosterItem(Element::parse(c.item), *stream);
    storage->endRosterPopulation(*stream);
    EXPECT_EQ(parent->events, std::vector<std::string>{"populate"}) << "no per-user events while populating";
    for (const auto& c : cases) {
        auto jid = JID::parse(Element::parse(c.item)->attributeString("jid"));
        auto user = storage->userForJID(*jid);
        ASSERT_TRUE(user) << c.item;
        EXPECT_EQ(user->subscriptionState, c.state) << c.item;
        EXPECT_EQ(user->isPendingApproval, c.pending) << c.item;
    }
    auto eve = storage->userForJID(*JID::parse("e@example.com"));
    EXPECT_EQ(eve->nickname, "Eve");
    EXPECT_EQ(eve->groups, (std::vector<std::string>{"g1", "g2"}));
    EXPECT_EQ(storage->unsortedUsers().size(), 6u);

    parent->events.clear();
    // After population each item sends an event: a known JID gives update, a new one gives add,
    // and remove gives remove. Removing an unknown JID sends nothing.
    storage->handleRosterItem(Element::parse("<item jid='a@example.com' subscription='both'/>"), *stream);
    storage->handleRosterItem(Element::parse("<item jid='new@example.com' subscription='none'/>"), *stream);
    storage->handleRosterItem(Element::parse("<item jid='b@example.com' subscription='remove'/>"), *stream);
    storage->handleRosterItem(Element::parse("<item jid='nobody@example.com' subscription='remove'/>"), *stream);
    EXPECT_EQ(parent->events,
              (std::vector<std::string>{"update a@example.com", "add new@example.com", "remove b@example.com"}));
    EXPECT_FALSE(storage->userExistsWithJID(*JID::parse("b@example.com")));
}

TEST(RosterMemoryStorage, PresencesMakeResourcesAndRosterlessUsers) {
    auto stream = Stream::create();
    stream->setMyJID(*JID::parse("me@example.com/phone"));
    auto parent = std::make_shared<RosterParent>();
    auto storage = RosterMemoryStorage::create();
    storage->configureWithParent(parent);
    storage->handleRosterItem(Element::parse("<item jid='a@example.com' subscription='both'/>"), *stream);
    parent->events.clear();

    // Of two resources, the one with the higher priority (5, "two") is primary. When it leaves,
    // "one" takes over, and when both have left the user is offline.
    storage->handlePresence(Element::parse("<presence from='a@example.com/one'><priority>1</priority></presence>"),
                            *stream);
    storage->handlePresence(Element::parse("<presence from='a@example.com/two'><priority>5</priority></presence>"),
                            *stream);
    auto a = storage->userForJID(*JID::parse("a@example.com"));
    EXPECT_TRUE(a->isOnline);
    ASSERT_TRUE(a->primaryResource);
    EXPECT_EQ(a->primaryResource->jid.resource(), "two");
    storage->handlePresence(Element::parse("<presence from='a@example.com/two' type='unavailable'/>"), *stream);
    EXPECT_EQ(storage->userForJID(*JID::parse("a@example.com"))->primaryResource->jid.resource(), "one");
    storage->handlePresence(Element::parse("<presence from='a@example.com/one' type='unavailable'/>"), *stream);
    EXPECT_FALSE(storage->userForJID(*JID::parse("a@example.com"))->isOnline);

    // Subscription presences, my own presences and errors are not the storage's.
    storage->handlePresence(Element::parse("<presence from='x@example.com' type='subscribe'/>"), *stream);
    storage->handlePresence(Element::parse("<presence from='me@example.com/tablet'/>"), *stream);
    storage->handlePresence(Element::parse("<presence from='y@example.com/r' type='error'/>"), *stream);
    // Rosterless: a stranger's presence adds the stranger.
    storage->handlePresence(Element::parse("<presence from='z@example.com/r'/>"), *stream);
    EXPECT_EQ(parent->events,
              (std::vector<std::string>{"+res a@example.com/one", "+res a@example.com/two", "-res a@example.com/two",
                                        "-res a@example.com/one", "add z@example.com", "+res z@example.com/r"}));
    // Once rosterless operation is refused, a stranger's presence is ignored.
    parent->rosterless = false;
    storage->handlePresence(Element::parse("<presence from='w@example.com/r'/>"), *stream);
    EXPECT_FALSE(storage->userExistsWithJID(*JID::parse("w@example.com")));

    // clearAllResources keeps users but takes them offline. clearAllUsersAndResources leaves no
    // users.
    storage->clearAllResources(*stream);
    EXPECT_FALSE(storage->userForJID(*JID::parse("z@example.com"))->isOnline);
    storage->clearAllUsersAndResources(*stream);
    EXPECT_TRUE(storage->unsortedUsers().empty());
}

// Room is an empty Module subclass used as the parent. Configuring again with the same parent
// succeeds, but another parent is refused. This storage does not handle joins.
TEST(RoomMemoryStorage, ServesOneRoom) {
    class Room : public Module {};
    auto room = std::make_shared<Room>();
    RoomMemoryStorage storage;
    EXPECT_TRUE(storage.configureWithParent(room, room->moduleQueue()));
    EXPECT_TRUE(storage.configureWithParent(room, room->moduleQueue()));
    EXPECT_FALSE(storage.configureWithParent(std::make_shared<Room>(), nullptr));
    EXPECT_FALSE(storage.handlesJoin());
}
