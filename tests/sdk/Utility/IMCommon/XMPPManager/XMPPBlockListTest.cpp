// The block list on the session against the scripted server, which keeps privacy lists as a server
// does: the items each change sends, keeping "special" default and active, the list's arrival and
// its failures. The clock runs ten times faster: the list requests' 30 s time-outs and the login's
// TLS handshake then fit a loaded machine's scheduling.
#include <gtest/gtest.h>

#include "BuddyTestSupport.h"
#include "FakeXmppServer.h"
#include "PrivacyListsTestSupport.h"
#include "SessionTestSupport.h"

using namespace buddytest;
using platform::xmpp::Element;
using platform::xmpp::ElementPtr;
using platform::xmpp::Stream;
using platform::xmpp::testing::FakeXmppServer;
using privacytest::kPrivacy;
using privacytest::PrivacyLists;

namespace {

// Each test builds a new scripted server with the privacy lists installed, points the config at
// its port and registers a recorder; the session is the shared instance, so TearDown must end it
// or its state reaches the next test.
class BlockListTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useScaled(10);
        sessiontest::installNetwork();
        // The session's TLS check needs the scripted server's authority; without it the login ends
        // as a loss and no test here gets past login.
        Stream::addTrustedCertificateAuthorities(FakeXmppServer::caFile());
        server = std::make_unique<FakeXmppServer>();
        // Installed before any login, because the session fetches "special" by itself once logged
        // in; the server answers from privacy.lists, which tests fill beforehand or change under
        // privacy.mutex.
        privacy.install(*server);
        sessiontest::applyConfig(sessiontest::sessionConfig("example.com", "127.0.0.1", server->port()));
        recorder = std::make_shared<BuddyRecorder>();
        session->addDelegate(recorder, platform::dispatch::Queue::serial("chat_queue"));
    }

    // Ends the session before the server goes, so that no reconnect runs while the process exits.
    void TearDown() override { endSession(*session); }

    // The login's TLS handshake on real time (a loaded machine's scheduling included), the rest ten
    // times faster.
    void loginAndWait() {
        platform::Clock::useReal();
        ASSERT_TRUE(session->loginWithJid("alice@example.com", "secret", "127.0.0.1", -1));
        auto answer = recorder->waitFor("login");
        // The clock goes back to tenfold only after the login answer, so the whole handshake ran
        // on real time, and it does so even when the check below then fails.
        platform::Clock::useScaled(10);
        ASSERT_TRUE(answer && !answer->error);
    }

    // The `count`-th list set of "special" the client sent: its items as XML.
    std::optional<std::string> listSet(size_t count, double seconds = 5) {
        // n is reset on each call and counts only list sets, so count 2 names the second list set
        // of the test: after two blocks, the set carrying both items.
        size_t n = 0;
        auto set = server->waitForStanza(
            [&](const Element& e) {
                auto query = e.element("query", kPrivacy);
                // ++n comes last in the &&, so sets of the default or the active list, which carry
                // no list child, are never counted.
                return e.type() == "set" && query && query->element("list") && ++n == count;
            },
            seconds);
        if (!set) return std::nullopt;
        std::string items;
        // Items are written relative to the privacy namespace, so the expected strings carry no
        // xmlns, and they are joined in the order the set holds them.
        for (auto& item : set->element("query")->element("list")->elements("item")) items += item->toString(kPrivacy);
        return items;
    }

    // Blocks and waits for the list that confirms it.
    void blockAndWait(const std::string& jid, const std::string& relationship) {
        // Counting first makes the wait need one more "blocked" event than is already recorded, so
        // an earlier block's event or the login fetch's cannot satisfy it.
        const size_t before = recorder->named("blocked").size();
        ASSERT_FALSE(session->blockBuddy(jid, relationship));
        ASSERT_TRUE(recorder->waitFor("blocked", before + 1));
    }

    std::shared_ptr<XMPPManager> session = XMPPManager::sharedInstance();
    std::unique_ptr<FakeXmppServer> server;
    PrivacyLists privacy;
    std::shared_ptr<BuddyRecorder> recorder;
};

TEST_F(BlockListTest, BlocksNumberItemsFromTwoAndOnlyTheMessageChildFollowsARepeatedBlock) {
    loginAndWait();
    // An empty list starts numbering at order 2; "both" gives an item with no children.
    blockAndWait("bob@example.com", "both");
    EXPECT_EQ(listSet(1), "<item type=\"jid\" value=\"bob@example.com\" action=\"deny\" order=\"2\"/>");
    // "from" gives the item a message child; its order 3 follows the first item's 2.
    blockAndWait("carol@example.com", "from");
    EXPECT_EQ(listSet(2),
              "<item type=\"jid\" value=\"bob@example.com\" action=\"deny\" order=\"2\"/>"
              "<item type=\"jid\" value=\"carol@example.com\" action=\"deny\" order=\"3\"><message/></item>");
    // Blocking again with another relationship keeps each JID's order and only swaps the children.
    // Four blocks sent four list sets, hence listSet(4).
    blockAndWait("bob@example.com", "from");
    blockAndWait("carol@example.com", "to");
    EXPECT_EQ(listSet(4),
              "<item type=\"jid\" value=\"bob@example.com\" action=\"deny\" order=\"2\"><message/></item>"
              "<item type=\"jid\" value=\"carol@example.com\" action=\"deny\" order=\"3\"/>");
    auto blocked = recorder->named("blocked");
    ASSERT_FALSE(blocked.empty());
    auto last = blocked.back();
    // The last event lists the JIDs in the list's order, and the session's getter agrees with it.
    EXPECT_EQ(last.jids, (std::vector<std::string>{"bob@example.com", "carol@example.com"}));
    EXPECT_EQ(session->blockedBuddyJIDs(), last.jids);

    // The push made "special" the default and the active list.
    auto isSet = [](const char* child) {
        return [child](const Element& e) {
            auto query = e.element("query", kPrivacy);
            auto named = query ? query->element(child) : nullptr;
            return e.type() == "set" && named && named->attributeString("name") == "special";
        };
    };
    EXPECT_TRUE(server->waitForStanza(isSet("default")));
    EXPECT_TRUE(server->waitForStanza(isSet("active")));
}

TEST_F(BlockListTest, UnblockingTheLastDeclinesTheDefaultThenRemovesTheList) {
    // Held on the server before login, so the session's own fetch after login brings this entry
    // without any block.
    privacy.lists["special"] = "<item type='jid' value='bob@example.com' action='deny' order='2'/>";
    loginAndWait();
    auto arrived = recorder->waitFor("blocked");  // fetched by itself after login
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->jids, std::vector<std::string>{"bob@example.com"});
    // Waiting until the session knows "special" as the default means the unblock below has a
    // default to decline.
    ASSERT_TRUE(sessiontest::eventually([&] { return session->xmppPrivacy()->defaultListName() == "special"; }));

    ASSERT_FALSE(session->unblockBuddy("bob@example.com"));
    std::vector<std::string> order;
    // Records each privacy set in arrival order, a named default as "default" and an unnamed one
    // as "decline", and stops at the first list set with no items, within 2 s.
    server->waitForStanza(
        [&](const Element& e) {
            auto query = e.element("query", kPrivacy);
            if (e.type() != "set" || !query) return false;
            if (auto d = query->element("default")) order.push_back(d->hasAttribute("name") ? "default" : "decline");
            if (auto l = query->element("list")) order.push_back(l->childCount() ? "list" : "empty list");
            return !order.empty() && order.back() == "empty list";
        },
        2);
    ASSERT_GE(order.size(), 2u);
    // Only the last two entries are compared: the default is declined first, so "special" is no
    // longer the default when the empty list removes it.
    EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()),
              (std::vector<std::string>{"decline", "empty list"}));
    // The server no longer has the list: the fetch after its push fails with 404.
    auto failure = recorder->waitFor("blockFailure");
    ASSERT_TRUE(failure && failure->error);
    EXPECT_EQ(failure->error->errorCode(), 404);
    EXPECT_EQ(failure->error->description(), "does not exist");
    EXPECT_TRUE(session->blockedBuddyJIDs().empty());
}

TEST_F(BlockListTest, ABlockRightAfterLoginKeepsTheServersEarlierEntries) {
    // "work" is a second list on the server; the sent set holds only the entries of "special".
    privacy.lists["special"] = "<item type='jid' value='zed@example.com' action='deny' order='7'/>";
    privacy.lists["work"] = "<item action='allow' order='1'/>";
    loginAndWait();
    blockAndWait("bob@example.com", "both");
    // The server's entry stays first with its own order 7, and the new item takes 7 + 1 = 8.
    EXPECT_EQ(listSet(1),
              "<item type=\"jid\" value=\"zed@example.com\" action=\"deny\" order=\"7\"/>"
              "<item type=\"jid\" value=\"bob@example.com\" action=\"deny\" order=\"8\"/>");
    ASSERT_TRUE(sessiontest::eventually(
        [&] { return session->blockedBuddyJIDs().size() == 2 && recorder->named("blocked").back().jids.size() == 2; }));
}

TEST_F(BlockListTest, HeldItemsWithoutTypeOrValueAreDroppedFromTheNextListSent) {
    // Of the four held items, the first lacks a type and the second a value; the third is a JID
    // item with two children and the fourth a group item.
    privacy.lists["special"] =
        "<item action='deny' order='2' value='notype@example.com'/>"
        "<item type='jid' action='deny' order='3'/>"
        "<item type='jid' value='kept@example.com' action='deny' order='4'><presence-in/><iq/></item>"
        "<item type='group' value='enemies' action='deny' order='5'/>";
    loginAndWait();
    auto arrived = recorder->waitFor("blocked");
    ASSERT_TRUE(arrived);
    // Only the complete JID item counts as blocked; the group item is not among the blocked JIDs.
    EXPECT_EQ(arrived->jids, std::vector<std::string>{"kept@example.com"});
    blockAndWait("bob@example.com", "from");
    // The two incomplete items are gone, the others keep their orders (children written as iq
    // before presence-in), and the new item takes 5 + 1 = 6.
    EXPECT_EQ(listSet(1),
              "<item type=\"jid\" value=\"kept@example.com\" action=\"deny\" order=\"4\"><iq/><presence-in/></item>"
              "<item type=\"group\" value=\"enemies\" action=\"deny\" order=\"5\"/>"
              "<item type=\"jid\" value=\"bob@example.com\" action=\"deny\" order=\"6\"><message/></item>");
}

TEST_F(BlockListTest, FailuresOfTheListBecomeTheirErrors) {
    // Before login these calls return their errors directly; the empty JID gives 1026 even without
    // a stream, so the address is checked before the stream.
    EXPECT_EQ(session->fetchBlockedJids()->errorCode(), 1002);  // no stream yet
    EXPECT_EQ(session->blockBuddy("", "both")->errorCode(), 1026);
    EXPECT_EQ(session->blockBuddy("bob@example.com", "both")->errorCode(), 1003);
    EXPECT_EQ(session->unblockBuddy("bob@example.com")->errorCode(), 1003);
    loginAndWait();

    // No list: 404. Another refusal: no error record.
    ASSERT_FALSE(session->fetchBlockedJids());
    auto missing = recorder->waitFor("blockFailure");
    ASSERT_TRUE(missing && missing->error);
    EXPECT_EQ(missing->error->errorCode(), 404);
    {
        // The server reads these fields from its own thread, so changes go under the list's mutex.
        std::lock_guard lock(privacy.mutex);
        privacy.getError =
            "<error type='wait'><internal-server-error xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>";
    }
    ASSERT_FALSE(session->fetchBlockedJids());
    // The count asks for the second "blockFailure" event; this refusal carries no error record,
    // unlike the 404.
    auto refused = recorder->waitFor("blockFailure", 2);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->error);
    // A block that cannot learn the list kept on the server changes nothing.
    auto blocked = session->blockBuddy("bob@example.com", "both");
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->errorCode(), 1040);
    EXPECT_FALSE(listSet(1, 0.3));

    // No answer within 30 s: 1004.
    {
        std::lock_guard lock(privacy.mutex);
        // With gets unanswered the fetch ends by the 30 s time-out, about 3 s of real time on the
        // tenfold clock; it is the third failure event.
        privacy.answerGets = false;
    }
    const double start = platform::Clock::now();
    ASSERT_FALSE(session->fetchBlockedJids());
    auto silent = recorder->waitFor("blockFailure", 3);
    ASSERT_TRUE(silent && silent->error);
    EXPECT_EQ(silent->error->errorCode(), 1004);
    EXPECT_EQ(silent->error->description(), "server timeout");
    EXPECT_GE(platform::Clock::now() - start, 30.0);

    // The stream going down: 1039.
    ASSERT_FALSE(session->fetchBlockedJids());
    // Waiting for the get to reach the server first means the drop hits a request in flight, which
    // fails with 1039 as the fourth failure event.
    ASSERT_TRUE(
        server->waitForStanza([](const Element& e) { return e.type() == "get" && e.element("query", kPrivacy); }));
    server->dropConnection();
    auto dropped = recorder->waitFor("blockFailure", 4);
    ASSERT_TRUE(dropped && dropped->error);
    EXPECT_EQ(dropped->error->errorCode(), 1039);
    EXPECT_EQ(dropped->error->description(), "server disconnect");
}

TEST_F(BlockListTest, APushOfAnotherListChangesNothing) {
    privacy.lists["work"] = "<item type='jid' value='boss@example.com' action='deny' order='1'/>";
    loginAndWait();
    server->send("<iq type='set' id='w1'><query xmlns='jabber:iq:privacy'><list name='work'/></query></iq>");
    ASSERT_TRUE(server->waitForStanza([](const Element& e) { return e.type() == "result" && e.id() == "w1"; }));
    // For 0.3 s neither a "blocked" event nor a default or active set follows the push of "work".
    EXPECT_FALSE(recorder->waitFor("blocked", 1, 0.3));
    EXPECT_FALSE(server->waitForStanza(
        [](const Element& e) {
            auto query = e.element("query", kPrivacy);
            return e.type() == "set" && query && (query->element("default") || query->element("active"));
        },
        0.2));
}

}  // namespace
