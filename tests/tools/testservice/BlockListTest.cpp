// Block lists on the local messaging service, as the SDK keeps them (one privacy list "special",
// default and active) for clients that never send presence: a denied peer's chats reach the
// blocker neither online nor later, its subscription requests only when the list blocks messages
// alone, and receipts between the two never come back as errors.
#include "ServiceClient.h"

#include <set>
#include <thread>

using namespace testservice;

namespace {

constexpr const char* kPrivacy = "jabber:iq:privacy";

class BlockList : public TestServiceTest {
protected:
    std::shared_ptr<Client> login(const User& user) {
        auto client = Client::login(service(), user);
        EXPECT_TRUE(client->loggedIn()) << user.jid;
        return client;
    }

    // Sends the list "special" denying `peer` (messages only, or everything) and makes it the
    // default and the active list, as the SDK does on the server's push.
    static void block(Client& blocker, const std::string& peer, bool messagesOnly) {
        auto set =
            blocker.request("<iq type='set'><query xmlns='" + std::string(kPrivacy) +
                            "'><list name='special'><item type='jid' value='" + peer + "' action='deny' order='2'>" +
                            (messagesOnly ? "<message/>" : "") + "</item></list></query></iq>");
        ASSERT_TRUE(set && set->type() == "result") << (set ? set->toString() : "no answer");
        for (const auto* which : {"default", "active"}) {
            auto reply = blocker.request("<iq type='set'><query xmlns='" + std::string(kPrivacy) + "'><" + which +
                                         " name='special'/></query></iq>");
            ASSERT_TRUE(reply && reply->type() == "result") << which;
        }
    }

    // Unblocking the last entry as the SDK does: decline the default list, then remove the list.
    static void unblockAll(Client& blocker) {
        auto decline =
            blocker.request("<iq type='set'><query xmlns='" + std::string(kPrivacy) + "'><default/></query></iq>");
        ASSERT_TRUE(decline && decline->type() == "result");
        auto removed = blocker.request("<iq type='set'><query xmlns='" + std::string(kPrivacy) +
                                       "'><list name='special'/></query></iq>");
        ASSERT_TRUE(removed && removed->type() == "result") << (removed ? removed->toString() : "no answer");
    }

    static std::string chat(const std::string& to, const std::string& id, const std::string& body) {
        return "<message type='chat' to='" + to + "' id='" + id + "'><body>" + body + "</body></message>";
    }
    static std::string receipt(const std::string& to, const std::string& id) {
        return "<message to='" + to + "' id='" + id + "'><received xmlns='urn:xmpp:receipts' id='" + id +
               "'/></message>";
    }
    static std::function<bool(const Element&)> subscribeFrom(const std::string& jid) {
        return [jid](const Element& e) {
            return e.isPresence() && e.type() == "subscribe" && e.attributeString("from") == jid;
        };
    }
    static bool isError(const Element& e) { return e.type() == "error"; }
};

TEST_F(BlockList, DeniedChatsReachTheBlockerNeitherOnlineNorLaterAndReceiptsNeverBounce) {
    auto alice = registerUser(service(), "alice");
    auto bob = registerUser(service(), "bob");
    auto aliceClient = login(alice);
    auto bobClient = login(bob);

    aliceClient->send(chat(bob.jid, "before", "before the block"));
    auto before = bobClient->waitFor(messageWithBody("before the block"));
    ASSERT_TRUE(before);
    block(*bobClient, alice.jid, true);

    // Online, to the bare and to the full address: refused before any acknowledgement.
    aliceClient->send(chat(bob.jid, "to-bare", "blocked to bare"));
    aliceClient->send(chat(bobClient->fullJid(), "to-full", "blocked to full"));
    for (const auto* id : {"to-bare", "to-full"}) {
        auto bounce = aliceClient->waitFor([id](const Element& e) { return isError(e) && e.id() == id; });
        ASSERT_TRUE(bounce) << id;
        EXPECT_EQ(bounce->element("error")->attributeString("code"), "503");
        EXPECT_TRUE(aliceClient->received(acknowledgementOf(id)).empty()) << id;
    }
    // The receipt Bob's client sends for Alice's earlier chat, and one of Alice's to Bob.
    bobClient->send(receipt(before->attributeString("from"), before->id()));
    aliceClient->send(receipt(bob.jid, "alice-receipt"));
    // A message-only block lets subscription requests through.
    aliceClient->send("<presence type='subscribe' to='" + bob.jid + "'/>");
    EXPECT_TRUE(bobClient->waitFor(subscribeFrom(alice.jid)));

    // Offline: nothing is stored for the next login.
    bobClient.reset();
    aliceClient->send(chat(bob.jid, "off-bare", "blocked while offline"));
    aliceClient->send(chat(bob.jid + "/phone", "off-full", "blocked to full while offline"));
    ASSERT_TRUE(aliceClient->waitFor([](const Element& e) { return isError(e) && e.id() == "off-full"; }));
    bobClient = login(bob);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(bobClient->received([](const Element& e) { return e.isMessage() && e.element("body"); }).empty());

    // Unblocked: chats flow again.
    unblockAll(*bobClient);
    aliceClient->send(chat(bob.jid, "after", "after the block"));
    EXPECT_TRUE(aliceClient->waitFor(acknowledgementOf("after")));
    EXPECT_TRUE(bobClient->waitFor(messageWithBody("after the block")));

    // The only errors anywhere are the bounces of the four refused chats.
    EXPECT_TRUE(bobClient->received(isError).empty());
    std::set<std::string> bounced;
    for (const auto& e : aliceClient->received(isError)) bounced.insert(e->id());
    EXPECT_EQ(bounced, (std::set<std::string>{"to-bare", "to-full", "off-bare", "off-full"}));
}

TEST_F(BlockList, BlockWithoutChildDeniesSubscriptionRequestsToo) {
    auto alice = registerUser(service(), "alice");
    auto bob = registerUser(service(), "bob");
    auto aliceClient = login(alice);
    auto bobClient = login(bob);
    block(*bobClient, alice.jid, false);

    aliceClient->request("<iq type='set'><query xmlns='jabber:iq:roster'><item jid='" + bob.jid +
                         "'><group>friends</group></item></query></iq>");
    aliceClient->send("<presence type='subscribe' to='" + bob.jid + "'><status>hello</status></presence>");
    aliceClient->send(chat(bob.jid, "blocked", "blocked chat"));
    ASSERT_TRUE(aliceClient->waitFor([](const Element& e) { return isError(e) && e.id() == "blocked"; }));
    EXPECT_FALSE(bobClient->waitFor(subscribeFrom(alice.jid), 1));
    EXPECT_FALSE(bobClient->received(messageWithBody("blocked chat")).size());

    // Not kept for the next login either.
    bobClient.reset();
    bobClient = login(bob);
    EXPECT_FALSE(bobClient->waitFor(subscribeFrom(alice.jid), 1.5));
}

}  // namespace
