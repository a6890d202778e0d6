/*
 * End-to-end tests of Stream against FakeXmppServer on a local port. Each Client points a Stream
 * at the server with the test CA trusted and a Recorder delegate on its own serial queue, and
 * tests block on named Recorder events such as connect, authenticate or disconnect. Server options
 * shape each scenario, from TLS and compression offers to silence at a chosen step or a raw
 * hostile reply. Tests that call Clock::useScaled(100) run platform time a hundred times faster,
 * so time-outs of tens of platform seconds end within a fraction of a real second.
 */
#include <gtest/gtest.h>

#include "FakeXmppServer.h"
#include "StreamTestSupport.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"

using namespace platform;
using namespace platform::xmpp;
using namespace platform::xmpp::testing;

namespace {

// Pairs a stream with the recorder that receives its delegate callbacks; every test reaches the
// server through this.
struct Client {
    std::shared_ptr<Stream> stream = Stream::create();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();

    explicit Client(uint16_t port, const std::string& jid = "alice@example.com/phone") {
        // Trusts the fake server's CA. The host name is the loopback address while the JID domain
        // is example.com, and certificate checks go by the JID domain, as
        // CertificateForAnotherNameIsRefused shows.
        Stream::addTrustedCertificateAuthorities(FakeXmppServer::caFile());
        stream->setHostName("127.0.0.1");
        stream->setHostPort(port);
        stream->setMyJID(*JID::parse(jid));
        stream->setStartTLSPolicy(Stream::StartTLSPolicy::Preferred);
        // Delegate calls run on a serial queue of their own while the test thread blocks in
        // waitFor.
        stream->addDelegate(recorder, dispatch::Queue::serial("test.listener"));
    }

    // Connects (no time-out: some tests run the clock a hundred times faster) and authenticates;
    // true when the stream is bound.
    bool login(const std::string& password = "secret") {
        // connectWithTimeout only starts the attempt; success is the later connect event, and
        // authentication works the same way.
        if (!stream->connectWithTimeout(-1) || !recorder->waitFor("connect")) return false;
        if (!stream->authenticateWithPassword(password)) return false;
        return recorder->waitFor("authenticate").has_value();
    }
};

// True for an IQ of the given type and id, the way tests pick a server's answer out of the stanzas
// it received.
bool isIQ(const Element& e, const std::string& type, const std::string& id) {
    return e.isIQ() && e.type() == type && e.id() == id;
}

}  // namespace

TEST(Stream, NegotiatesTlsScramAndBindsThenExchangesStanzas) {
    FakeXmppServer server;
    // The server echoes each message body back from bob, escaping it again, so the round trip
    // checks escaping in both directions.
    server.answer([](const Element& e) { return e.isMessage(); },
                  [](const Element& e) {
                      return std::vector<std::string>{"<message from='bob@example.com/x' id='echo'><body>" +
                                                      escapeXml(e.childText("body")) + "</body></message>"};
                  });
    Client client(server.port());
    ASSERT_TRUE(client.login());
    EXPECT_TRUE(client.stream->isSecure());
    EXPECT_TRUE(client.stream->isAuthenticated());
    // The default server offers TLS and SCRAM-SHA-1, so the Preferred policy ends secured and
    // SCRAM is chosen.
    EXPECT_EQ(server.mechanismUsed(), "SCRAM-SHA-1");
    EXPECT_EQ(client.stream->myJID().full(), "alice@example.com/phone");
    EXPECT_TRUE(client.recorder->waitFor("secure"));

    auto message = Element::make("message");
    message->setAttribute("to", "bob@example.com");
    // A body full of characters that XML must escape; it has to come back unchanged.
    message->addChild(Element::makeWithText("body", "{\"a\":\"<&>\"}"));
    client.stream->sendElement(message);
    auto echoed = client.recorder->waitFor("message");
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->element->childText("body"), "{\"a\":\"<&>\"}");
    // sentMessage is reported for the outgoing message as well as the echo being received.
    EXPECT_TRUE(client.recorder->waitFor("sentMessage"));
    EXPECT_GT(client.stream->numberOfBytesSent(), 0u);
    EXPECT_GT(client.stream->numberOfBytesReceived(), 0u);
}

TEST(Stream, WrongPasswordGivesTheFailureElement) {
    FakeXmppServer server;
    Client client(server.port());
    ASSERT_TRUE(client.stream->connectWithTimeout(10));
    ASSERT_TRUE(client.recorder->waitFor("connect"));
    ASSERT_TRUE(client.stream->authenticateWithPassword("wrong"));
    // A wrong password gives notAuthenticate with the server's failure element itself.
    auto refused = client.recorder->waitFor("notAuthenticate");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->element->localName(), "failure");
    EXPECT_TRUE(refused->element->element("not-authorized"));
    // The stream stays connected and a new attempt may follow.
    EXPECT_TRUE(client.stream->isConnected());
    EXPECT_TRUE(client.stream->authenticateWithPassword("secret"));
    EXPECT_TRUE(client.recorder->waitFor("authenticate"));
}

TEST(Stream, ScramSuccessWithoutTheServersProofIsRefused) {
    FakeXmppServer::Options options;
    // The server sends success without the server's proof. The client must treat that as
    // not-authorized and drop the stream, never reporting authenticate.
    options.omitScramProof = true;
    FakeXmppServer server(options);
    Client client(server.port());
    ASSERT_TRUE(client.stream->connectWithTimeout(10));
    ASSERT_TRUE(client.recorder->waitFor("connect"));
    ASSERT_TRUE(client.stream->authenticateWithPassword("secret"));
    auto refused = client.recorder->waitFor("notAuthenticate");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->element->element("not-authorized"));
    EXPECT_TRUE(client.recorder->waitFor("disconnect"));
    EXPECT_EQ(client.recorder->count("authenticate"), 0u);
}

TEST(Stream, PlainOnlyOverTls) {
    FakeXmppServer::Options plainOnly;
    plainOnly.offerTls = false;
    plainOnly.mechanisms = {"PLAIN"};
    FakeXmppServer clear(plainOnly);
    Client first(clear.port());
    ASSERT_TRUE(first.stream->connectWithTimeout(10));
    ASSERT_TRUE(first.recorder->waitFor("connect"));
    Error error;
    // With only PLAIN offered and no TLS, the call fails at once with kUnsupported instead of
    // sending the password in the clear.
    EXPECT_FALSE(first.stream->authenticateWithPassword("secret", &error));
    EXPECT_EQ(error.code, errc::kUnsupported);

    plainOnly.offerTls = true;
    FakeXmppServer tls(plainOnly);
    Client second(tls.port());
    // The same options with TLS offered let PLAIN go through once the stream is secured.
    ASSERT_TRUE(second.login());
    EXPECT_EQ(tls.mechanismUsed(), "PLAIN");
}

TEST(Stream, TlsPolicies) {
    FakeXmppServer::Options noTls;
    noTls.offerTls = false;
    FakeXmppServer server(noTls);
    Client required(server.port());
    required.stream->setStartTLSPolicy(Stream::StartTLSPolicy::Required);
    ASSERT_TRUE(required.stream->connectWithTimeout(10));
    // The Required policy against a server without TLS ends in a disconnect with an error and no
    // connect event at all.
    auto lost = required.recorder->waitFor("disconnect");
    ASSERT_TRUE(lost && lost->error);
    EXPECT_EQ(required.recorder->count("connect"), 0u);

    // Allowed: TLS only when the server requires it.
    FakeXmppServer offered;
    Client allowed(offered.port());
    allowed.stream->setStartTLSPolicy(Stream::StartTLSPolicy::Allowed);
    ASSERT_TRUE(allowed.login());
    // Allowed skips the default server's optional TLS offer, so the stream stays unencrypted.
    EXPECT_FALSE(allowed.stream->isSecure());

    FakeXmppServer::Options mustTls;
    mustTls.requireTls = true;
    FakeXmppServer requiring(mustTls);
    Client allowed2(requiring.port());
    allowed2.stream->setStartTLSPolicy(Stream::StartTLSPolicy::Allowed);
    ASSERT_TRUE(allowed2.login());
    // When the server marks TLS as required, Allowed goes along and secures the stream.
    EXPECT_TRUE(allowed2.stream->isSecure());
}

TEST(Stream, CertificateForAnotherNameIsRefused) {
    FakeXmppServer server;
    // The JID domain other.example does not match the fake server's certificate, so the stream
    // refuses it as not trusted before connecting.
    Client client(server.port(), "alice@other.example/phone");
    ASSERT_TRUE(client.stream->connectWithTimeout(10));
    auto lost = client.recorder->waitFor("disconnect");
    ASSERT_TRUE(lost && lost->error);
    EXPECT_NE(lost->error->localizedDescription().find("not trusted"), std::string::npos);
    EXPECT_EQ(client.recorder->count("connect"), 0u);
}

TEST(Stream, TrustHookDecides) {
    FakeXmppServer server;
    Client accepting(server.port());
    // trustAnswer is what the recorder's trust hook returns. True lets the login through with the
    // hook asked exactly once; false ends the attempt without a connect event.
    accepting.recorder->trustAnswer = true;
    ASSERT_TRUE(accepting.login());
    EXPECT_EQ(accepting.recorder->count("trust"), 1u);

    FakeXmppServer other;
    Client refusing(other.port());
    refusing.recorder->trustAnswer = false;
    ASSERT_TRUE(refusing.stream->connectWithTimeout(10));
    auto lost = refusing.recorder->waitFor("disconnect");
    ASSERT_TRUE(lost && lost->error);
    EXPECT_EQ(refusing.recorder->count("connect"), 0u);
}

TEST(Stream, CompressionWhenSwitchedOnAndOffered) {
    struct Case {
        bool offered, enabled, expected;
    };
    // Compression is used only when it is both offered and enabled; enabled without an offer, or
    // offered without enabling, gives none.
    for (auto c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        FakeXmppServer::Options options;
        options.offerCompression = c.offered;
        options.offerSession = true;
        FakeXmppServer server(options);
        server.answer([](const Element& e) { return e.isIQ() && e.type() == "get"; },
                      [](const Element& e) {
                          // A 2000-byte run of one letter compresses well. With compression on,
                          // the whole session's received byte count stays below the size of this
                          // one reply, so the counter measures bytes on the wire.
                          return std::vector<std::string>{"<iq type='result' id='" + e.id() +
                                                          "'><query xmlns='urn:test'>" + std::string(2000, 'z') +
                                                          "</query></iq>"};
                      });
        Client client(server.port());
        client.stream->setEnableCompression(c.enabled);
        ASSERT_TRUE(client.login());
        EXPECT_EQ(client.stream->isCompressed(), c.expected);
        EXPECT_EQ(server.clientUsedCompression(), c.expected);
        auto iq = Element::make("iq");
        iq->setAttribute("type", "get");
        iq->setAttribute("id", "q1");
        iq->addChild("query", "urn:test");
        client.stream->sendElement(iq);
        auto answer = client.recorder->waitForElement("iq", [](const Element& e) { return e.id() == "q1"; });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->element->childText("query").size(), 2000u);
        if (c.expected) {
            EXPECT_LT(client.stream->numberOfBytesReceived(), 2000u) << "the reply came compressed";
        }
    }
}

TEST(Stream, KeepAliveSpaceAfterTheIntervalWithNothingSent) {
    Clock::useScaled(100);
    FakeXmppServer server;
    Client client(server.port());
    ASSERT_TRUE(client.login());
    client.stream->sendElement(Element::make("presence"));
    client.stream->setKeepAliveInterval(50);  // 0.5 s of real time
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After 0.1 s of real time no keep-alive is due yet; after 1.3 s in total at least one space
    // has gone out.
    EXPECT_EQ(server.keepAlivesReceived(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_GE(server.keepAlivesReceived(), 1u);

    // Traffic postpones it.
    client.stream->setKeepAliveInterval(0);
    // Interval 0 stops keep-alives; the count is taken after a settling pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    size_t before = server.keepAlivesReceived();
    client.stream->setKeepAliveInterval(100);  // 1 s
    // A presence every 0.1 s of real time against a 1 s interval keeps the stream busy, so no
    // keep-alive is added.
    for (int i = 0; i < 8; ++i) {
        client.stream->sendElement(Element::make("presence"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(server.keepAlivesReceived(), before);
}

TEST(Stream, AnswersPingsAndUnhandledRequests) {
    FakeXmppServer server;
    Client client(server.port());
    client.recorder->handledIqNamespace = "urn:handled";
    ASSERT_TRUE(client.login());

    // The stream itself answers a ping with a result addressed to the sender.
    server.send("<iq type='get' id='ping1' from='example.com'><ping xmlns='urn:xmpp:ping'/></iq>");
    auto pong = server.waitForStanza([](const Element& e) { return isIQ(e, "result", "ping1"); });
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->attributeString("to"), "example.com");

    // A get in a namespace that no delegate handles receives a service-unavailable error addressed
    // back to the sender.
    server.send("<iq type='get' id='u1' from='bob@example.com/x'><query xmlns='urn:unknown'/></iq>");
    auto error = server.waitForStanza([](const Element& e) { return isIQ(e, "error", "u1"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->attributeString("to"), "bob@example.com/x");
    ASSERT_TRUE(error->element("error"));
    EXPECT_TRUE(error->element("error")->element("service-unavailable", "urn:ietf:params:xml:ns:xmpp-stanzas"));

    // With the recorder set to handle this namespace, the IQ reaches the delegate and the stream
    // sends no automatic answer.
    server.send("<iq type='set' id='h1' from='bob@example.com/x'><query xmlns='urn:handled'/></iq>");
    ASSERT_TRUE(client.recorder->waitForElement("iq", [](const Element& e) { return e.id() == "h1"; }));
    EXPECT_FALSE(server.waitForStanza([](const Element& e) { return e.id() == "h1"; }, 0.5));
    // Results are never answered.
    server.send("<iq type='result' id='r1' from='bob@example.com/x'/>");
    EXPECT_FALSE(server.waitForStanza([](const Element& e) { return e.id() == "r1"; }, 0.5));
}

TEST(Stream, ConnectionFailures) {
    // A refused port.
    int closedPort;
    {
        FakeXmppServer gone;
        // The server is destroyed at the end of this block, leaving a port that refuses
        // connections.
        closedPort = gone.port();
    }
    Client refused(static_cast<uint16_t>(closedPort));
    // connectWithTimeout returns true because it only starts the attempt; the refusal arrives as a
    // disconnect with an error.
    ASSERT_TRUE(refused.stream->connectWithTimeout(10));
    auto lost = refused.recorder->waitFor("disconnect");
    ASSERT_TRUE(lost && lost->error);
    EXPECT_EQ(lost->error->localizedDescription(), "Connection refused");

    // A host name that does not resolve.
    Client unknown(5222);
    // Names under .invalid never resolve, which surfaces as kSocketFailure; the wait is longer to
    // leave room for the resolver.
    unknown.stream->setHostName("no-such-host.invalid");
    ASSERT_TRUE(unknown.stream->connectWithTimeout(10));
    lost = unknown.recorder->waitFor("disconnect", 30);
    ASSERT_TRUE(lost && lost->error);
    EXPECT_EQ(lost->error->code, errc::kSocketFailure);

    // A second connect while connecting.
    FakeXmppServer server;
    Client twice(server.port());
    ASSERT_TRUE(twice.stream->connectWithTimeout(10));
    Error error;
    // A second connect while the first is under way is refused synchronously with code 1 and this
    // message.
    EXPECT_FALSE(twice.stream->connectWithTimeout(10, &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.localizedDescription(), "Attempting to connect while already connected or connecting.");

    // No address set.
    auto bare = Stream::create();
    // Without a host, connect fails with kInvalidState.
    EXPECT_FALSE(bare->connectWithTimeout(10, &error));
    EXPECT_EQ(error.code, errc::kInvalidState);
}

TEST(Stream, ConnectTimeOutOnThePlatformClock) {
    Clock::useScaled(100);
    // A server that accepts and never speaks.
    FakeXmppServer::Options silent;
    silent.silent = true;
    FakeXmppServer server(silent);
    Client client(server.port());
    const double start = Clock::now();
    ASSERT_TRUE(client.stream->connectWithTimeout(40));  // 0.4 s of real time
    // A time-out read in real seconds would not come within the wait.
    auto lost = client.recorder->waitFor("disconnect", 30);
    ASSERT_TRUE(lost && lost->error);
    EXPECT_EQ(lost->error->code, errc::kConnectTimeout);
    // Elapsed time is read on the platform clock. At least 35 of the 40 platform seconds must
    // pass, so a time-out that comes too early fails as well.
    EXPECT_GE(Clock::now() - start, 35);
}

TEST(Stream, AServerSilentAtANegotiationStepEndsTheAttemptAfterTheTimeOut) {
    Clock::useScaled(100);
    struct Case {
        std::string step;
        bool compression = false;
        bool session = false;
        bool registration = false;
    };
    // In each case the server falls silent at one step: SASL, compression (offered and enabled),
    // bind, session (offered), or registration (with a new account's JID).
    for (const auto& c : {Case{"sasl"}, Case{"compression", true}, Case{"bind"}, Case{"session", false, true},
                          Case{"registration", false, false, true}}) {
        SCOPED_TRACE(c.step);
        FakeXmppServer::Options options;
        options.silentAt = c.step;
        options.offerCompression = c.compression;
        options.offerSession = c.session;
        FakeXmppServer server(options);
        Client client(server.port(), c.registration ? "newbie@example.com/phone" : "alice@example.com/phone");
        client.stream->setEnableCompression(c.compression);
        ASSERT_TRUE(client.stream->connectWithTimeout(40));  // 0.4 s of real time for each step
        ASSERT_TRUE(client.recorder->waitFor("connect"));
        const double start = Clock::now();
        if (c.registration)
            ASSERT_TRUE(client.stream->registerWithPassword("pw"));
        else
            ASSERT_TRUE(client.stream->authenticateWithPassword("secret"));
        // A time-out read in real seconds would not come within the wait.
        auto lost = client.recorder->waitFor("disconnect", 30);
        ASSERT_TRUE(lost && lost->error);
        EXPECT_EQ(lost->error->code, errc::kConnectTimeout);
        EXPECT_GE(Clock::now() - start, 35);
        // A further 300 ms confirms the attempt ends only once and no success is reported
        // afterwards.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(client.recorder->count("disconnect"), 1u);
        EXPECT_EQ(client.recorder->count("authenticate") + client.recorder->count("register"), 0u);

        // The stream connects again.
        auto again = std::make_shared<Recorder>();
        // A fresh recorder sees only the new attempt's events, showing the stream can connect
        // again after a timed-out negotiation.
        client.stream->addDelegate(again, dispatch::Queue::serial("test.again"));
        ASSERT_TRUE(client.stream->connectWithTimeout(40));
        EXPECT_TRUE(again->waitFor("connect"));
        EXPECT_TRUE(client.stream->isConnected());
    }
}

TEST(Stream, StreamErrorIsDeliveredAsAnElement) {
    FakeXmppServer server;
    Client client(server.port());
    ASSERT_TRUE(client.login());
    // The stream error and close arrive after login. The delegate gets the error element
    // unchanged, and then the stream disconnects.
    server.send(
        "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
        "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>Replaced by new connection</text></stream:error>"
        "</stream:stream>");
    auto error = client.recorder->waitFor("streamError");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->element->name(), "stream:error");
    EXPECT_TRUE(error->element->element("conflict", "urn:ietf:params:xml:ns:xmpp-streams"));
    EXPECT_EQ(error->element->element("text", "urn:ietf:params:xml:ns:xmpp-streams")->stringValue(),
              "Replaced by new connection");
    EXPECT_TRUE(client.recorder->waitFor("disconnect"));
    EXPECT_TRUE(client.stream->isDisconnected());
}

TEST(Stream, DisconnectAfterSendingDeliversWhatWasQueued) {
    FakeXmppServer server;
    Client client(server.port());
    ASSERT_TRUE(client.login());
    // Twenty 1000-byte messages are queued before disconnectAfterSending, so the last one reaching
    // the server shows the queue drained before the close.
    for (int i = 0; i < 20; ++i) {
        auto m = Element::make("message");
        m->setAttribute("id", "m" + std::to_string(i));
        m->addChild(Element::makeWithText("body", std::string(1000, 'x')));
        client.stream->sendElement(m);
    }
    client.stream->disconnectAfterSending();
    EXPECT_TRUE(server.waitForStanza([](const Element& e) { return e.id() == "m19"; }));
    auto lost = client.recorder->waitFor("disconnect");
    ASSERT_TRUE(lost);
    // A disconnect the client asked for carries no error.
    EXPECT_FALSE(lost->error);

    // Sending on a closed stream fails and says so.
    client.stream->sendElement(Element::make("message"));
    EXPECT_TRUE(client.recorder->waitFor("failedMessage"));
}

TEST(Stream, InBandRegistration) {
    FakeXmppServer server;
    Client client(server.port(), "newbie@example.com");
    ASSERT_TRUE(client.stream->connectWithTimeout(10));
    ASSERT_TRUE(client.recorder->waitFor("connect"));
    // The first registration succeeds, and repeating it for the same account is refused with an
    // error IQ. The registered password then authenticates.
    ASSERT_TRUE(client.stream->registerWithPassword("pw"));
    ASSERT_TRUE(client.recorder->waitFor("register"));
    ASSERT_TRUE(client.stream->registerWithPassword("pw"));
    auto refused = client.recorder->waitFor("notRegister");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->element->type(), "error");
    ASSERT_TRUE(client.stream->authenticateWithPassword("pw"));
    EXPECT_TRUE(client.recorder->waitFor("authenticate"));
}

TEST(Stream, HostileServerEndsTheStreamCleanly) {
    const std::string header =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
        "from='example.com' id='x' version='1.0'>";
    std::string deep = header;
    for (int i = 0; i < 10000; ++i) deep += "<a>";
    // Each reply is sent raw by the server: a 100 MiB unterminated body, 10000 nested elements,
    // nested entity expansion, and invalid bytes. Each must end in a disconnect with an error and
    // no connect event.
    const std::string cases[] = {
        header + "<message><body>" + std::string(100u * 1024 * 1024, 'x'),
        deep,
        "<?xml version='1.0'?><!DOCTYPE s [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;'>]>" + header +
            "<message>&b;</message>",
        header + "<message><body>\xFF\xFE</body></message>",
    };
    for (const auto& reply : cases) {
        FakeXmppServer::Options options;
        options.rawReply = reply;
        FakeXmppServer server(options);
        Client client(server.port());
        ASSERT_TRUE(client.stream->connectWithTimeout(10));
        auto lost = client.recorder->waitFor("disconnect", 30);
        ASSERT_TRUE(lost && lost->error) << reply.substr(0, 200);
        EXPECT_EQ(client.recorder->count("connect"), 0u);
    }
}

TEST(Stream, StreamCutAtEveryByteEndsInADisconnect) {
    const std::string transcript =
        "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
        "from='example.com' id='x' version='1.0'><stream:features><mechanisms "
        "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>SCRAM-SHA-1</mechanism></mechanisms></stream:features>"
        "<message from='b@example.com'><body>hi</body></message>";
    // Every prefix of a transcript is replayed as the whole server reply; whatever the cut, the
    // client must report a disconnect rather than hang.
    for (size_t cut = 0; cut <= transcript.size(); ++cut) {
        FakeXmppServer::Options options;
        options.rawReply = transcript.substr(0, cut);
        FakeXmppServer server(options);
        Client client(server.port());
        ASSERT_TRUE(client.stream->connectWithTimeout(10));
        ASSERT_TRUE(client.recorder->waitFor("disconnect")) << cut;
    }
}
