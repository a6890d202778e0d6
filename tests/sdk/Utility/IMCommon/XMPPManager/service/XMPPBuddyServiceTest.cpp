// Friends and the block list of the session against the local messaging service, with bare
// streams as the peers: the roster, subscriptions and privacy lists are the service's own.
#include <gtest/gtest.h>

#include "../BuddyTestSupport.h"
#include "../SessionTestSupport.h"
#include "TestService.h"
#include "tests/tools/testservice/ServiceClient.h"

using namespace buddytest;
using platform::xmpp::Element;

namespace {

class BuddyService : public TestServiceTest {
protected:
    void SetUp() override {
        TestServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sessiontest::installNetwork();
        sessiontest::applyConfig(sessiontest::sessionConfig(service().chatDomain, service().host, service().c2sPort));
        platform::xmpp::Stream::addTrustedCertificateAuthorities(service().caFile);
        recorder = std::make_shared<BuddyRecorder>();
        session->addDelegate(recorder, platform::dispatch::Queue::serial("chat_queue"));
        user = testservice::registerUser(service(), "sdk");
        peerUser = testservice::registerUser(service(), "peer");
    }

    void TearDown() override { endSession(*session); }

    void login() {
        ASSERT_TRUE(session->loginWithJid(user.jid, user.password));
        auto answer = recorder->waitFor("login", 1, 30);
        ASSERT_TRUE(answer && !answer->error);
    }

    // Logs in and fetches the roster, as the chat manager does: the service pushes roster changes
    // to the resources that asked for the roster.
    void loginAndFetch() {
        login();
        ASSERT_FALSE(session->fetchBuddyList());
        ASSERT_TRUE(recorder->waitFor("fetched", 1, 20));
    }

    // A peer that has asked for its roster, and so hears its pushes.
    std::shared_ptr<testservice::Client> loginPeer() {
        auto peer = testservice::Client::login(service(), peerUser);
        EXPECT_TRUE(peer->loggedIn());
        EXPECT_TRUE(peer->request("<iq type='get'><query xmlns='jabber:iq:roster'/></iq>"));
        return peer;
    }

    // Fetches until the buddy with this address is in the follow state (the server's pushes move it).
    bool eventuallyInState(const std::string& jid, int64_t state) {
        return sessiontest::eventually(
            [&] {
                auto buddy = buddyWithJid(session->buddyList(), jid);
                return buddy && buddy->subscriptionState() == state;
            },
            15);
    }

    std::shared_ptr<XMPPManager> session = XMPPManager::sharedInstance();
    std::shared_ptr<BuddyRecorder> recorder;
    testservice::User user, peerUser;
};

TEST_F(BuddyService, ARequestAcceptedByThePeerEndsInBothWays) {
    loginAndFetch();
    auto peer = loginPeer();
    ASSERT_TRUE(session->addBuddy(peerUser.jid, "hi"));
    auto request = peer->waitFor([](const Element& e) { return e.isPresence() && e.type() == "subscribe"; });
    ASSERT_TRUE(request);
    EXPECT_EQ(request->childText("status"), "hi");

    // The peer accepts the SDK's way: subscribed, its own roster set, subscribe with the mark.
    peer->send("<presence type='subscribed' to='" + user.jid + "'/>");
    peer->request("<iq type='set'><query xmlns='jabber:iq:roster'><item jid='" + user.jid + "'/></query></iq>");
    peer->send("<presence type='subscribe' to='" + user.jid + "'><status>[resp:true]</status></presence>");
    auto accepted = recorder->waitFor("acceptedBy", 1, 20);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->jid, peerUser.jid);
    // The automatic answer reached the peer, and the pushes brought both entries to "both".
    EXPECT_TRUE(peer->waitFor([&](const Element& e) {
        auto query = e.element("query", "jabber:iq:roster");
        auto item = query ? query->element("item") : nullptr;
        return item && item->attributeString("subscription") == "both";
    }));
    ASSERT_TRUE(eventuallyInState(peerUser.jid, 3));
    EXPECT_TRUE(recorder->waitFor("acceptSucceed"));

    // A fresh population holds the peer in "both" too, and nobody called "admin".
    ASSERT_FALSE(session->fetchBuddyList());
    auto fetched = recorder->waitFor("fetched", 2, 20);
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->list.size(), 1u);
    EXPECT_EQ(fetched->list[0]->subscriptionState(), 3);
    EXPECT_FALSE(fetched->list[0]->isPendingApproval());

    // Removal on the server: the peer hears "unsubscribed" and loses me.
    ASSERT_TRUE(session->removeBuddy(peerUser.jid, true));
    EXPECT_TRUE(peer->waitFor([](const Element& e) { return e.isPresence() && e.type() == "unsubscribed"; }));
    ASSERT_TRUE(sessiontest::eventually([&] { return session->buddyList().empty(); }));
}

TEST_F(BuddyService, ARefusalIsARemovalThenARejection) {
    loginAndFetch();
    auto peer = loginPeer();
    ASSERT_TRUE(session->addBuddy(peerUser.jid, ""));
    ASSERT_TRUE(peer->waitFor([](const Element& e) { return e.isPresence() && e.type() == "subscribe"; }));
    // Adding pushes the entry twice: first without the request, then asking; the peer can hear the
    // request before the session has the second push.
    ASSERT_TRUE(sessiontest::eventually(
        [&] {
            auto buddy = buddyWithJid(session->buddyList(), peerUser.jid);
            return buddy && buddy->subscriptionState() == 0 && buddy->isPendingApproval();
        },
        15));
    peer->send("<presence type='unsubscribed' to='" + user.jid + "'/>");
    auto removed = recorder->waitFor("removedBy", 1, 20);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->jid, peerUser.jid);
    auto rejected = recorder->waitFor("rejectedBy", 1, 20);
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->jid, peerUser.jid);
}

TEST_F(BuddyService, ABlockIsConfirmedByTheListAndUnblockingTheLastRemovesIt) {
    login();
    ASSERT_FALSE(session->blockBuddy(peerUser.jid, "both"));
    auto blocked = recorder->waitFor("blocked", 1, 20);
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->jids, std::vector<std::string>{peerUser.jid});
    ASSERT_TRUE(sessiontest::eventually([&] {
        auto privacy = session->xmppPrivacy();
        return privacy->activeListName() == "special" && privacy->defaultListName() == "special";
    }));

    ASSERT_FALSE(session->unblockBuddy(peerUser.jid));
    auto gone = recorder->waitFor("blockFailure", 1, 20);
    ASSERT_TRUE(gone && gone->error);
    EXPECT_EQ(gone->error->errorCode(), 404);
    EXPECT_TRUE(session->blockedBuddyJIDs().empty());
}

TEST_F(BuddyService, ABlockedPeersChatsNoLongerArrive) {
    login();
    ASSERT_FALSE(session->blockBuddy(peerUser.jid, "from"));
    ASSERT_TRUE(recorder->waitFor("blocked", 1, 20));
    auto peer = testservice::Client::login(service(), peerUser);
    ASSERT_TRUE(peer->loggedIn());
    auto sessionListener = std::make_shared<sessiontest::Listener>();
    session->addDelegate(sessionListener, platform::dispatch::Queue::serial("chat_queue.2"));
    peer->send("<message type='chat' to='" + user.jid + "' id='blocked-1'><body>{}</body></message>");
    EXPECT_FALSE(sessionListener->waitFor("message", 1, 2));

    ASSERT_FALSE(session->unblockBuddy(peerUser.jid));
    ASSERT_TRUE(recorder->waitFor("blockFailure", 1, 20));
    peer->send("<message type='chat' to='" + user.jid + "' id='open-1'><body>{}</body></message>");
    ASSERT_TRUE(sessionListener->waitFor("message", 1, 10));  // forwarded under the server's id
    EXPECT_EQ(sessionListener->named("message").size(), 1u);
}

TEST_F(BuddyService, ABlockRightAfterLoginKeepsTheListKeptOnTheServer) {
    // Another device of the account made the list earlier.
    auto other = testservice::Client::login(service(), {user.name, user.password, user.jid}, "tablet");
    ASSERT_TRUE(other->loggedIn());
    const std::string earlier = service().appKey + "_earlier@" + service().chatDomain;
    auto set = other->request(
        "<iq type='set'><query xmlns='jabber:iq:privacy'><list name='special'><item type='jid' "
        "value='" +
        earlier + "' action='deny' order='2'/></list></query></iq>");
    ASSERT_TRUE(set && set->type() == "result") << (set ? set->toString() : "no answer");

    login();
    ASSERT_FALSE(session->blockBuddy(peerUser.jid, "from"));
    ASSERT_TRUE(sessiontest::eventually([&] { return session->blockedBuddyJIDs().size() == 2; }, 20));
    EXPECT_EQ(session->blockedBuddyJIDs(), (std::vector<std::string>{earlier, peerUser.jid}));
}

}  // namespace
