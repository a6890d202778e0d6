// One-to-one chat on the local messaging service: acknowledgements with the server's id,
// forwarding under that id, idempotent resends, delivery without presence, offline storage,
// receipts that are never bounced, legacy error codes and the consumed login reports.
#include "ServiceClient.h"

#include <thread>

using namespace testservice;

namespace {

class ChatConventions : public TestServiceTest {
protected:
    // Registers an account from `prefix`, copies it into `user` when one is given so the test can
    // address it by jid, and logs in. A failed login is only a non-fatal expectation, and the
    // client is returned anyway, so the test's later waits report the failure.
    std::shared_ptr<Client> loginNew(const std::string& prefix, User* user = nullptr) {
        auto u = registerUser(service(), prefix);
        if (user) *user = u;
        auto client = Client::login(service(), u);
        EXPECT_TRUE(client->loggedIn()) << u.jid;
        return client;
    }

    // Builds a chat with the client's id `id`. `extra` is spliced in raw after the body, for
    // example "<encrypt/>", and nothing is escaped, so `body` and `extra` must already be valid
    // XML text.
    static std::string chat(const std::string& to, const std::string& id, const std::string& body,
                            const std::string& extra = "") {
        return "<message type='chat' to='" + to + "' id='" + id + "'><body>" + body + "</body>" + extra + "</message>";
    }
};

// The server acknowledges a chat with its own id and forwards the chat to the recipient under that
// id, not the client's.
TEST_F(ChatConventions, ChatIsAcknowledgedWithServerIdAndForwardedUnderIt) {
    User bob;
    auto alice = loginNew("alice", nullptr);
    auto bobClient = loginNew("bob", &bob);

    alice->send(chat(bob.jid, "cid-1", "{\"bodies\":[]}", "<encrypt/>"));
    auto ack = alice->waitFor(acknowledgementOf("cid-1"));
    ASSERT_TRUE(ack);
    // No type (a typed acknowledgement would be answered with a receipt), a body, from the domain.
    EXPECT_FALSE(ack->hasAttribute("type"));
    EXPECT_FALSE(ack->childText("body").empty());
    EXPECT_EQ(ack->attributeString("from"), service().chatDomain);
    // The server's id travels in the mid attribute of the receipts child of the acknowledgement.
    // It must be non-empty and differ from "cid-1", because Bob's copy below is matched against
    // it.
    const auto serverId = ack->element("received", kReceipts)->attributeString("mid");
    EXPECT_FALSE(serverId.empty());
    EXPECT_NE(serverId, "cid-1");

    // The match is on the body, so Bob's copy is found whatever id it carries; the id is compared
    // separately.
    auto forwarded = bobClient->waitFor(messageWithBody("{\"bodies\":[]}"));
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(forwarded->id(), serverId);
    EXPECT_EQ(forwarded->type(), "chat");
    // The sender appears with its full address, including the resource, not the bare jid.
    EXPECT_EQ(forwarded->attributeString("from"), alice->fullJid());
    // Extra children such as <encrypt/> are forwarded unchanged with the chat.
    EXPECT_TRUE(forwarded->element("encrypt"));
}

TEST_F(ChatConventions, ResendOfTheSameClientIdIsAcknowledgedAgainAndDeliveredOnce) {
    User bob;
    auto alice = loginNew("alice");
    auto bobClient = loginNew("bob", &bob);

    alice->send(chat(bob.jid, "resent", "once"));
    auto first = alice->waitFor(acknowledgementOf("resent"));
    ASSERT_TRUE(first);
    ASSERT_TRUE(bobClient->waitFor(messageWithBody("once")));

    // The same client id and body again from the same sender must be acknowledged again, with the
    // same mid, but must not reach Bob a second time.
    alice->send(chat(bob.jid, "resent", "once"));
    alice->send(chat(bob.jid, "other", "second"));  // ordering marker: handled after the resend
    // Counting is only meaningful once "other" is acknowledged and delivered. At that point
    // "resent" must have exactly two acknowledgements with equal mids, and Bob exactly one copy.
    ASSERT_TRUE(alice->waitFor(acknowledgementOf("other")));
    ASSERT_TRUE(bobClient->waitFor(messageWithBody("second")));
    auto acks = alice->received(acknowledgementOf("resent"));
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(acks[1]->element("received", kReceipts)->attributeString("mid"),
              acks[0]->element("received", kReceipts)->attributeString("mid"));
    EXPECT_EQ(bobClient->received(messageWithBody("once")).size(), 1u);
    // Another sender may use the same client id: it is a different message.
    User carol;
    auto carolClient = loginNew("carol", &carol);
    // Carol reuses the client id "resent". Duplicates are recognised per sender, so this is a new
    // message and Bob must receive it.
    carolClient->send(chat(bob.jid, "resent", "from carol"));
    EXPECT_TRUE(bobClient->waitFor(messageWithBody("from carol")));
}

TEST_F(ChatConventions, MessageToAnOfflineUserArrivesWithADelayMarkRightAfterLogin) {
    auto bob = registerUser(service(), "bob");
    auto alice = loginNew("alice");
    // Alice's chat is acknowledged even though Bob has never logged in.
    alice->send(chat(bob.jid, "offline-1", "while you were away"));
    auto ack = alice->waitFor(acknowledgementOf("offline-1"));
    ASSERT_TRUE(ack);

    auto bobClient = Client::login(service(), bob);  // binds and sends no presence
    ASSERT_TRUE(bobClient->loggedIn());
    // The stored chat is flushed right after bind, without Bob sending presence.
    auto stored = bobClient->waitFor(messageWithBody("while you were away"));
    ASSERT_TRUE(stored);
    // The stored copy keeps the server id given in the acknowledgement, not the client's
    // "offline-1".
    EXPECT_EQ(stored->id(), ack->element("received", kReceipts)->attributeString("mid"));
    auto delay = stored->element("delay", "urn:xmpp:delay");
    ASSERT_TRUE(delay);
    EXPECT_FALSE(delay->attributeString("stamp").empty());
    // Flushed once: a second login finds nothing more.
    bobClient.reset();
    // A second login must not see the chat again within the shorter wait, which shows the store is
    // emptied once it has been delivered.
    auto again = Client::login(service(), bob);
    EXPECT_FALSE(again->waitFor(messageWithBody("while you were away"), 1.5));
}

TEST_F(ChatConventions, FriendRequestsReachSessionsThatSentNoPresence) {
    auto bob = registerUser(service(), "bob");
    User alice;
    auto aliceClient = loginNew("alice", &alice);
    // Alice puts Bob in her roster under "friends" before subscribing, as a client would. The
    // reply is not checked.
    aliceClient->request("<iq type='set'><query xmlns='jabber:iq:roster'><item jid='" + bob.jid +
                         "'><group>friends</group></item></query></iq>");
    // Sent while Bob is offline, so the server has to keep the request until his login.
    aliceClient->send("<presence type='subscribe' to='" + bob.jid + "'><status>hello bob</status></presence>");

    // Offline: the request waits and comes right after the next login.
    auto bobClient = Client::login(service(), bob);
    ASSERT_TRUE(bobClient->loggedIn());
    auto request = bobClient->waitFor([&](const Element& e) {
        return e.isPresence() && e.type() == "subscribe" && e.attributeString("from") == alice.jid;
    });
    ASSERT_TRUE(request);
    // The status text survives storage unchanged.
    EXPECT_EQ(request->childText("status"), "hello bob");

    // Online (the roster fetched, no presence): the acceptance and the request back arrive live.
    auto roster = aliceClient->request("<iq type='get'><query xmlns='jabber:iq:roster'/></iq>");
    ASSERT_TRUE(roster);
    // Bob fetches his roster too, and neither side ever sends available presence.
    bobClient->request("<iq type='get'><query xmlns='jabber:iq:roster'/></iq>");
    bobClient->send("<presence type='subscribed' to='" + alice.jid + "'/>");
    // The request back is marked with the status "[resp:true]", and Alice must receive it live
    // with that text intact.
    bobClient->send("<presence type='subscribe' to='" + alice.jid + "'><status>[resp:true]</status></presence>");
    auto back = aliceClient->waitFor([&](const Element& e) {
        return e.isPresence() && e.type() == "subscribe" && e.attributeString("from") == bob.jid;
    });
    ASSERT_TRUE(back);
    EXPECT_EQ(back->childText("status"), "[resp:true]");
}

TEST_F(ChatConventions, ReceiptsAreAcceptedNeverBouncedAndNotAcknowledged) {
    User bob;
    auto alice = loginNew("alice");
    auto bobClient = loginNew("bob", &bob);
    // An address of the form appKey_digits@groupDomain, used as a room for receipts r2 (bare) and
    // r3 (occupant).
    const auto room = service().appKey + "_1234567890@" + service().groupDomain;
    const auto group = service().appKey + "_1234567890@" + service().chatDomain;  // no such account
    // Five receipt forms: r1, a plain received to Bob; r2 and r3, received to the room and to an
    // occupant; r4, acked with a body to a missing account; r5, delivery with a body to Bob.
    alice->send("<message to='" + bob.jid + "' id='r1'><received xmlns='urn:xmpp:receipts' id='r1'/></message>");
    alice->send("<message to='" + room + "' id='r2'><received xmlns='urn:xmpp:receipts' id='r2'/></message>");
    alice->send("<message to='" + room + "/nick' id='r3'><received xmlns='urn:xmpp:receipts' id='r3'/></message>");
    alice->send("<message to='" + group +
                "' id='r4'><body>r4</body><acked xmlns='urn:xmpp:receipts' id='r4'/></message>");
    alice->send("<message to='" + bob.jid +
                "' id='r5'><body>r5</body><delivery xmlns='urn:xmpp:receipts' id='r5'/></message>");

    // Bob must get r5 with its body, and the plain receipt r1, forwarded.
    auto delivered = bobClient->waitFor([](const Element& e) { return e.element("delivery", kReceipts) != nullptr; });
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->childText("body"), "r5");
    EXPECT_TRUE(
        bobClient->waitFor([](const Element& e) { return e.element("received", kReceipts) && e.id() == "r1"; }));
    // A half-second grace for late bounces. Then Alice must hold no error and no acknowledgement,
    // since acknowledgements are the messages carrying a received child in the receipts namespace.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(alice->received([](const Element& e) { return e.type() == "error"; }).empty());
    EXPECT_TRUE(alice->received([](const Element& e) { return e.element("received", kReceipts) != nullptr; }).empty());
}

TEST_F(ChatConventions, LoginReportsAreConsumedSilently) {
    auto alice = loginNew("alice");
    // A version report (an iq of type result) and a time_statistics presence. Neither may be
    // answered.
    alice->send(
        "<iq type='result' to='" + service().chatDomain +
        "'><query xmlns='jabber:iq:version'><name>nimbrel</name><version>2.10</version><os>ios</os></query></iq>");
    alice->send(
        "<presence type='time_statistics' id='ts-1'><im_login_time>1234</im_login_time>"
        "<chat_login_time>5678</chat_login_time></presence>");
    // The ping is used as a barrier: once its result arrives, the two reports have been handled,
    // and the checks below look for any error or presence they caused.
    auto pong = alice->request("<iq type='get' to='" + service().chatDomain + "'><ping xmlns='urn:xmpp:ping'/></iq>");
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->type(), "result");
    EXPECT_TRUE(alice->received([](const Element& e) { return e.type() == "error"; }).empty());
    // No presence at all may come back, not even an echo of the time_statistics presence.
    EXPECT_TRUE(alice->received([](const Element& e) { return e.isPresence(); }).empty());
}

TEST_F(ChatConventions, ErrorsCarryTheLegacyCode) {
    auto alice = loginNew("alice");
    // A missing privacy list.
    auto missing =
        alice->request("<iq type='get'><query xmlns='jabber:iq:privacy'><list name='special'/></query></iq>");
    ASSERT_TRUE(missing);
    ASSERT_EQ(missing->type(), "error");
    EXPECT_EQ(missing->element("error")->attributeString("code"), "404");
    // A group chat to a room that does not exist is refused before any acknowledgement.
    const auto room = service().appKey + "_" + uniqueName("9") + "@" + service().groupDomain;
    alice->send("<message type='groupchat' to='" + room + "' id='g1'><body>hello</body></message>");
    auto bounce = alice->waitFor([](const Element& e) { return e.isMessage() && e.type() == "error"; });
    ASSERT_TRUE(bounce);
    EXPECT_EQ(bounce->id(), "g1");
    EXPECT_EQ(bounce->element("error")->attributeString("code"), "404");
    EXPECT_TRUE(alice->received(acknowledgementOf("g1")).empty());
    // A chat to an account that does not exist, likewise.
    alice->send(chat(service().appKey + "_" + uniqueName("nobody") + "@" + service().chatDomain, "c1", "hello"));
    auto unknown =
        alice->waitFor([](const Element& e) { return e.isMessage() && e.type() == "error" && e.id() == "c1"; });
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->element("error")->attributeString("code"), "503");
    EXPECT_TRUE(alice->received(acknowledgementOf("c1")).empty());
}

TEST_F(ChatConventions, DeletingAnAccountClosesItsStreamsWithUserRemoved) {
    User bob;
    auto bobClient = loginNew("bob", &bob);
    // The account is deleted over REST with its own bearer token while its stream is open.
    const auto token = fetchToken(service(), bob);
    auto reply =
        rest(platform::net::Method::Delete, service().restBaseUrl + "/users/" + bob.name, nullptr, bearer(token));
    EXPECT_EQ(reply.status, 200);
    // The open stream is closed with a conflict stream error whose text is "User removed".
    ASSERT_TRUE(bobClient->waitForEvent("streamError"));
    auto error = bobClient->streamError();
    EXPECT_TRUE(error->element("conflict", "urn:ietf:params:xml:ns:xmpp-streams"));
    auto text = error->element("text", "urn:ietf:params:xml:ns:xmpp-streams");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->stringValue(), "User removed");
    // The account is gone for REST too.
    auto token2 = rest(platform::net::Method::Post, service().restBaseUrl + "/token",
                       {{"grant_type", "password"}, {"username", bob.name}, {"password", bob.password}});
    EXPECT_EQ(token2.status, 401);
}

}  // namespace
