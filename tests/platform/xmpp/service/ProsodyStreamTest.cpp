// The stream and its privacy module against the local messaging service (a stock Prosody).
#include <gtest/gtest.h>

#include "../StreamTestSupport.h"
#include "TestService.h"
#include "platform/dispatch/Queue.h"
#include "platform/xmpp/Privacy.h"

using namespace platform;
using namespace platform::xmpp;
using namespace platform::xmpp::testing;

namespace {

// Tests a real Stream against the fixture's service, whose service() supplies host, client port,
// CA file, chat domain and accounts.
class ProsodyStream : public TestServiceTest {
protected:
    // The default member initialisers run per Client, so each one gets a fresh stream and its own
    // recorder.
    struct Client {
        std::shared_ptr<Stream> stream = Stream::create();
        std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    };

    Client client(const std::string& user, const std::string& resource = "phone") {
        // The service's CA is registered before connecting so the StartTLS upgrade can check the
        // service's certificate; it is repeated for every client built.
        Stream::addTrustedCertificateAuthorities(service().caFile);
        Client c;
        c.stream->setHostName(service().host);
        c.stream->setHostPort(service().c2sPort);
        // The full JID is the account's bare JID plus "/" and the resource, for example alice's
        // JID followed by "/phone"; the parse result is dereferenced, so the account JID must
        // parse.
        c.stream->setMyJID(*JID::parse(service().account(user).jid + "/" + resource));
        c.stream->setStartTLSPolicy(Stream::StartTLSPolicy::Preferred);
        // The recorder is called on a serial queue named after the user, off the test thread,
        // which is why tests wait rather than read events directly.
        c.stream->addDelegate(c.recorder, dispatch::Queue::serial("test.listener." + user));
        return c;
    }

    bool login(Client& c, const std::string& password) {
        // The chain stops at the first false: a 40-second connect, the "connect" event, starting
        // authentication, then the "authenticate" event.
        return c.stream->connectWithTimeout(40) && c.recorder->waitFor("connect") &&
               c.stream->authenticateWithPassword(password) && c.recorder->waitFor("authenticate");
    }
};

// Turns each privacy callback into an exact string, such as "list:special:1" for a one-item list,
// so tests can wait for that string.
class PrivacyEvents : public PrivacyDelegate {
public:
    EventLog log;
    std::vector<ElementPtr> lastItems;
    // Guards lastItems, which the callback writes on the listener queue while the test thread
    // reads it.
    std::mutex mutex;

    void xmppPrivacyDidReceivePushWithListName(Privacy&, const std::string& name) override { mark("push:" + name); }
    void xmppPrivacyDidReceiveListWithName(Privacy&, const std::string& name,
                                           const std::vector<ElementPtr>& items) override {
        {
            std::lock_guard lock(mutex);
            lastItems = items;
        }
        // The items are stored before the event is logged, so a test that has seen "list:…" finds
        // these items in lastItems.
        mark("list:" + name + ":" + std::to_string(items.size()));
    }
    void xmppPrivacyDidNotReceiveListWithName(Privacy&, const std::string& name, const PrivacyFailure&) override {
        mark("listFailed:" + name);
    }
    void xmppPrivacyDidSetListWithName(Privacy&, const std::string& name) override { mark("set:" + name); }
    void xmppPrivacyDidSetDefaultListName(Privacy&, const std::optional<std::string>& n) override {
        // A cleared name is logged as "-", so "default:-" means the default list was declined.
        mark("default:" + n.value_or("-"));
    }
    void xmppPrivacyDidSetActiveListName(Privacy&, const std::optional<std::string>& n) override {
        mark("active:" + n.value_or("-"));
    }

private:
    void mark(const std::string& name) { log.add(name); }
};

}  // namespace

TEST_F(ProsodyStream, ConnectsWithStartTlsScramAndBinds) {
    auto alice = client("alice");
    ASSERT_TRUE(login(alice, service().account("alice").password));
    EXPECT_TRUE(alice.stream->isSecure());
    EXPECT_TRUE(alice.stream->isAuthenticated());
    EXPECT_EQ(alice.stream->myJID().full(), service().account("alice").jid + "/phone");
    // The server answers a request addressed to it.
    auto ping = Element::parse("<iq type='get' id='p1'><ping xmlns='urn:xmpp:ping'/></iq>");
    // Addressed to the chat domain so the server itself answers the ping.
    ping->setAttribute("to", service().chatDomain);
    alice.stream->sendElement(ping);
    // Every received IQ is logged as "iq", so the reply is picked out by its id "p1".
    auto pong = alice.recorder->waitForElement("iq", [](const Element& e) { return e.id() == "p1"; });
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->element->type(), "result");
}

TEST_F(ProsodyStream, WrongPasswordGivesNotAuthenticatedWithTheFailure) {
    auto alice = client("alice");
    ASSERT_TRUE(alice.stream->connectWithTimeout(40));
    ASSERT_TRUE(alice.recorder->waitFor("connect"));
    // Starting authentication succeeds even with a bad password; the refusal arrives later as an
    // event.
    ASSERT_TRUE(alice.stream->authenticateWithPassword("not-the-password"));
    auto refused = alice.recorder->waitFor("notAuthenticate");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->element->localName(), "failure");
    EXPECT_EQ(refused->element->xmlns(), "urn:ietf:params:xml:ns:xmpp-sasl");
    EXPECT_TRUE(refused->element->element("not-authorized"));
}

TEST_F(ProsodyStream, PrivacyListSpecialIsSetPushedAndFetchedAgain) {
    auto alice = client("alice");
    auto privacy = Privacy::create();
    auto events = std::make_shared<PrivacyEvents>();
    privacy->addDelegate(events, dispatch::Queue::serial("privacy.listener"));
    // The module is attached to the stream before login, so it sees the session from the start.
    ASSERT_TRUE(privacy->activate(alice.stream));
    ASSERT_TRUE(login(alice, service().account("alice").password));

    auto item = Privacy::privacyItemWithType("jid", service().account("bob").jid, "deny", 2);
    // Makes the deny item apply to messages, which is why the fetched item must carry a "message"
    // child.
    Privacy::blockMessages(item);
    privacy->setListWithName("special", {item});
    EXPECT_TRUE(events->log.waitFor("set:special"));
    // The server pushes the changed name; the module answers it and fetches the list again.
    ASSERT_TRUE(events->log.waitFor("push:special"));
    // The count in the name shows that the refetched list holds exactly one item.
    ASSERT_TRUE(events->log.waitFor("list:special:1"));
    {
        std::lock_guard lock(events->mutex);
        ASSERT_EQ(events->lastItems.size(), 1u);
        EXPECT_EQ(events->lastItems[0]->attributeString("value"), service().account("bob").jid);
        EXPECT_TRUE(events->lastItems[0]->element("message"));
    }

    privacy->setDefaultListName(std::string("special"));
    privacy->setActiveListName(std::string("special"));
    // Only the active confirmation is awaited; the default name is then read back from the module.
    ASSERT_TRUE(events->log.waitFor("active:special"));
    EXPECT_EQ(privacy->defaultListName(), "special");

    // Clean up: decline the default, deactivate, remove the list; a later fetch finds nothing.
    privacy->setDefaultListName(std::nullopt);
    privacy->setActiveListName(std::nullopt);
    privacy->setListWithName("special", {});
    // Waiting for the cleared active list here means the fetch below runs only after that change
    // has been confirmed.
    ASSERT_TRUE(events->log.waitFor("active:-"));
    privacy->retrieveListWithName("special");
    // Setting an empty item list removed the list, so fetching it now fails.
    EXPECT_TRUE(events->log.waitFor("listFailed:special"));
}

TEST_F(ProsodyStream, SecondLoginWithTheSameResourceReplacesTheFirst) {
    auto first = client("bob");
    ASSERT_TRUE(login(first, service().account("bob").password));
    // Both clients use the default resource "phone", so the second login binds the same full JID
    // as the first.
    auto second = client("bob");
    ASSERT_TRUE(login(second, service().account("bob").password));

    // The server replaces the first session, which learns of it through a stream error and not
    // through a stanza.
    auto error = first.recorder->waitFor("streamError");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->element->name(), "stream:error");
    EXPECT_TRUE(error->element->element("conflict", "urn:ietf:params:xml:ns:xmpp-streams"));
    auto text = error->element->element("text", "urn:ietf:params:xml:ns:xmpp-streams");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->stringValue(), "Replaced by new connection");
    // After the stream error the first stream disconnects, while the second stays authenticated.
    EXPECT_TRUE(first.recorder->waitFor("disconnect"));
    EXPECT_TRUE(second.stream->isAuthenticated());
}
