// The negotiation driven by elements alone, without a socket: what it sends, asks of its host and
// waits for at each step.
#include <gtest/gtest.h>

#include <gsasl.h>

#include "platform/xmpp/StreamNegotiation.h"

using namespace platform::xmpp;
using State = StreamNegotiation::State;

namespace {

// Fragments of server features. features() wraps any concatenation of them in one features
// element, and the stream prefix is bound in the opening tag so each piece parses on its own.
const std::string kFeaturesOpen = "<stream:features xmlns:stream='http://etherx.jabber.org/streams'>";
const std::string kStartTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const std::string kRequiredTls = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>";
const std::string kPlain =
    "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>";
const std::string kBind = "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>";
const std::string kSession = "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/>";
const std::string kZlib =
    "<compression xmlns='http://jabber.org/features/compress'><method>zlib</method></compression>";

std::string features(const std::string& inside) { return kFeaturesOpen + inside + "</stream:features>"; }

// Records what the negotiation asks of it.
struct RecordingHost : StreamNegotiation::Host {
    std::vector<ElementPtr> sent;
    std::vector<std::string> calls;
    // One entry per negotiationAwaits call, in order; a nullopt entry means the negotiation asked
    // for no deadline at that point.
    std::vector<std::optional<State>> awaited;
    std::optional<Error> failure;
    std::string streamError;
    // Returned from negotiationStartCompression. Setting it to false models a host that cannot
    // switch compression on after the server agreed, which the negotiation turns into a failure.
    bool compressionStarts = true;

    void negotiationSend(const ElementPtr& e) override { sent.push_back(e); }
    void negotiationOpenStream() override { calls.push_back("open"); }
    void negotiationStartTls(const std::string& peer) override { calls.push_back("tls " + peer); }
    bool negotiationStartCompression() override {
        calls.push_back("compress");
        return compressionStarts;
    }
    void negotiationFail(const Error& error, const std::string& condition) override {
        failure = error;
        streamError = condition;
    }
    void negotiationAwaits(std::optional<State> step) override { awaited.push_back(step); }
    void negotiationDidConnect() override { calls.push_back("connected"); }
    void negotiationDidBind(const JID& full) override { calls.push_back("bound " + full.full()); }
    void negotiationDidAuthenticate() override { calls.push_back("authenticated"); }
    void negotiationDidNotAuthenticate(const ElementPtr& failure) override {
        // Records the refusing element's local name, so a SASL refusal reads "refused failure" and
        // a refused bind or session IQ reads "refused iq".
        calls.push_back("refused " + std::string(failure->localName()));
    }
    void negotiationDidRegister(const ElementPtr&, bool ok) override {
        calls.push_back(ok ? "registered" : "not registered");
    }

    // The newest element handed to negotiationSend, or null before any was sent. answer() takes
    // its id, so it must be the request being replied to.
    ElementPtr last() const { return sent.empty() ? nullptr : sent.back(); }
};

// Each start() builds a fresh negotiation over the same host member, so tests that loop clear the
// host with host = {} before starting again.
struct Negotiation : ::testing::Test {
    RecordingHost host;
    std::unique_ptr<StreamNegotiation> negotiation;

    void start(Stream::StartTLSPolicy policy = Stream::StartTLSPolicy::Preferred, bool compression = false) {
        negotiation = std::make_unique<StreamNegotiation>(
            host, StreamNegotiation::Settings{*JID::parse("alice@example.com/phone"), policy, compression});
        negotiation->opened();
    }
    // True when the negotiation took the element as its own; false when it is a stanza left for
    // dispatch.
    bool feed(const std::string& xml) { return negotiation->handle(Element::parse(xml)); }

    // Secured and authenticated with PLAIN; the negotiation then waits for the new stream's features.
    void authenticate(bool compression = false) {
        start(Stream::StartTLSPolicy::Preferred, compression);
        feed(features(kStartTls + kPlain));
        feed("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
        // Reports the TLS handshake as done; the negotiation reopens the stream and waits for the
        // new features.
        negotiation->secured();
        feed(features(kPlain));
        ASSERT_TRUE(negotiation->claim(State::Authenticating));
        // preferredMechanism() yields PLAIN here only because the stream was secured first; in the
        // clear it is empty, as TlsPolicies checks.
        negotiation->authenticate("secret", negotiation->preferredMechanism(), *JID::parse("alice@example.com/phone"));
        feed("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
        ASSERT_EQ(negotiation->state(), State::Binding);
        host.calls.clear();
        host.awaited.clear();
    }
    // Answers the last IQ sent.
    void answer(const std::string& type, const std::string& inside = "") {
        // Copies the last sent IQ's id so the negotiation matches this answer to its outstanding
        // request; inside becomes the IQ's payload.
        feed("<iq type='" + type + "' id='" + host.last()->id() + "'>" + inside + "</iq>");
    }
};

}  // namespace

TEST_F(Negotiation, TlsPlainCompressionBindAndSessionStepByStep) {
    start(Stream::StartTLSPolicy::Preferred, true);
    EXPECT_EQ(host.calls, std::vector<std::string>{"open"});
    EXPECT_EQ(negotiation->state(), State::Opening);

    EXPECT_TRUE(feed(features(kStartTls + kPlain)));
    EXPECT_EQ(host.last()->localName(), "starttls");
    EXPECT_TRUE(feed("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"));
    EXPECT_EQ(host.calls.back(), "tls example.com");
    EXPECT_EQ(negotiation->state(), State::Securing);
    negotiation->secured();
    EXPECT_TRUE(negotiation->isSecure());
    EXPECT_EQ(host.calls.back(), "open");

    EXPECT_TRUE(feed(features(kPlain)));
    // With TLS done and only SASL offered, nothing more is mandatory before authentication. The
    // negotiation therefore reports connected and rests in Ready until the host claims it.
    EXPECT_EQ(host.calls.back(), "connected");
    EXPECT_EQ(negotiation->state(), State::Ready);
    EXPECT_EQ(negotiation->preferredMechanism(), "PLAIN");

    ASSERT_TRUE(negotiation->claim(State::Authenticating));
    EXPECT_FALSE(negotiation->claim(State::Registering));
    negotiation->authenticate("secret", "PLAIN", *JID::parse("alice@example.com/phone"));
    auto auth = host.last();
    EXPECT_EQ(auth->localName(), "auth");
    EXPECT_EQ(auth->attributeString("mechanism"), "PLAIN");
    // gsasl_base64_from allocates the decoded buffer, which gsasl_free releases below. PLAIN
    // carries an empty authorization id, NUL, user, NUL, password: 0+1+5+1+6 = 13 bytes. The
    // expected string is built with an explicit length so its embedded NULs are kept.
    char* decoded = nullptr;
    size_t length = 0;
    ASSERT_EQ(gsasl_base64_from(auth->stringValue().data(), auth->stringValue().size(), &decoded, &length), GSASL_OK);
    EXPECT_EQ(std::string(decoded, length), std::string("\0alice\0secret", 13));
    gsasl_free(decoded);
    EXPECT_TRUE(feed("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>"));
    EXPECT_EQ(host.calls.back(), "open");

    // Compression was switched on in start() and zlib is offered, so compress is sent before
    // binding and the negotiation waits in Compressing.
    EXPECT_TRUE(feed(features(kZlib + kBind + kSession)));
    EXPECT_EQ(host.last()->localName(), "compress");
    EXPECT_EQ(negotiation->state(), State::Compressing);
    EXPECT_TRUE(feed("<compressed xmlns='http://jabber.org/protocol/compress'/>"));
    EXPECT_EQ(host.calls.back(), "open");
    // Compression is started on the host first and the stream is reopened second; the two calls
    // come in this order.
    EXPECT_EQ(host.calls[host.calls.size() - 2], "compress");

    EXPECT_TRUE(feed(features(kBind + kSession)));  // compressed already: straight to binding
    auto bind = host.last();
    ASSERT_TRUE(bind->element("bind", "urn:ietf:params:xml:ns:xmpp-bind"));
    // The bind request asks for the resource of the configured JID. The server's answer names
    // phone2, and the negotiation reports the JID the server returned rather than the one it asked
    // for.
    EXPECT_EQ(bind->element("bind")->childText("resource"), "phone");
    answer("result", "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>alice@example.com/phone2</jid></bind>");
    EXPECT_EQ(host.calls.back(), "bound alice@example.com/phone2");
    EXPECT_EQ(negotiation->state(), State::StartingSession);
    EXPECT_TRUE(host.last()->element("session", "urn:ietf:params:xml:ns:xmpp-session"));
    answer("result");
    EXPECT_EQ(host.calls.back(), "authenticated");
    EXPECT_EQ(negotiation->state(), State::Authenticated);
    EXPECT_FALSE(host.failure);

    // Each step waited for the server on its own deadline; none once negotiated.
    std::vector<std::optional<State>> expected{State::Opening, State::StartingTLS,     State::Securing,
                                               State::Opening, std::nullopt,           State::Authenticating,
                                               State::Binding, State::Compressing,     State::Binding,
                                               State::Binding, State::StartingSession, std::nullopt};
    // Trace: Opening (open), StartingTLS (starttls sent), Securing (proceed), Opening (reopen),
    // nullopt (Ready), Authenticating (auth sent), Binding (features awaited after success),
    // Compressing, Binding (after compressed), Binding (bind IQ out), StartingSession, nullopt
    // (Authenticated).
    EXPECT_EQ(host.awaited, expected);
}

TEST_F(Negotiation, TlsPolicies) {
    using P = Stream::StartTLSPolicy;
    // Each case pairs a policy with the TLS offer in the features. Allowed starts TLS only when
    // the server marks it required, Preferred starts it whenever offered, and Required fails the
    // stream when nothing is offered.
    struct Case {
        P policy;
        std::string offered;
        std::string expected;  // "starttls", "ready" or the stream error sent
    } cases[] = {
        {P::Allowed, kStartTls, "ready"}, {P::Allowed, kRequiredTls, "starttls"}, {P::Preferred, kStartTls, "starttls"},
        {P::Preferred, "", "ready"},      {P::Required, kStartTls, "starttls"},   {P::Required, "", "policy-violation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.policy));
        host = {};
        start(c.policy);
        feed(features(c.offered + kPlain));
        if (c.expected == "starttls") {
            EXPECT_EQ(host.last()->localName(), "starttls");
        } else if (c.expected == "ready") {
            EXPECT_EQ(negotiation->state(), State::Ready);
            EXPECT_EQ(negotiation->preferredMechanism(), "");  // PLAIN never in the clear
        } else {
            ASSERT_TRUE(host.failure);
            // A missing mandatory TLS is a protocol failure, and the condition string is the
            // stream error condition passed along with it.
            EXPECT_EQ(host.failure->code, errc::kProtocol);
            EXPECT_EQ(host.streamError, c.expected);
        }
    }
}

TEST_F(Negotiation, RefusalsAtEachStep) {
    // SASL failure: back to Ready, another attempt may follow.
    start();
    feed(
        features("<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>SCRAM-SHA-1</mechanism>"
                 "</mechanisms>"));
    // Only SCRAM-SHA-1 is offered, so the host names it explicitly; the auth element carries
    // whichever mechanism it is given.
    ASSERT_TRUE(negotiation->claim(State::Authenticating));
    negotiation->authenticate("secret", "SCRAM-SHA-1", *JID::parse("alice@example.com/phone"));
    EXPECT_EQ(host.last()->attributeString("mechanism"), "SCRAM-SHA-1");
    feed("<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/></failure>");
    EXPECT_EQ(host.calls.back(), "refused failure");
    EXPECT_EQ(negotiation->state(), State::Ready);
    EXPECT_EQ(host.awaited.back(), std::nullopt);

    // A refused bind or session: reported, and no deadline left running.
    for (bool withSession : {false, true}) {
        // Without a session offer, the error answers the bind IQ. With one, the bind first gets an
        // empty result, so the error lands on the session IQ.
        host = {};
        authenticate();
        feed(features(kBind + (withSession ? kSession : "")));
        if (withSession) answer("result", "");
        answer("error", "<error type='cancel'><not-allowed xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>");
        EXPECT_EQ(host.calls.back(), "refused iq");
        EXPECT_EQ(host.awaited.back(), std::nullopt);
        EXPECT_NE(negotiation->state(), State::Authenticated);
    }

    // No binding offered.
    host = {};
    authenticate();
    // An authenticated stream whose features offer no binding ends the negotiation with a failure.
    feed(features(""));
    ASSERT_TRUE(host.failure);
    EXPECT_EQ(host.failure->localizedDescription(), "The server does not offer resource binding");

    // Compression refused by the server: carries on uncompressed; compression that cannot start ends it.
    host = {};
    authenticate(true);
    feed(features(kZlib + kBind));
    // A compress failure from the server is not fatal: the next element sent is the bind request.
    feed("<failure xmlns='http://jabber.org/protocol/compress'/>");
    EXPECT_TRUE(host.last()->element("bind"));
    host = {};
    // Here the server agrees, but the host returns false from negotiationStartCompression, which
    // fails the negotiation.
    host.compressionStarts = false;
    authenticate(true);
    feed(features(kZlib + kBind));
    feed("<compressed xmlns='http://jabber.org/protocol/compress'/>");
    ASSERT_TRUE(host.failure);
    EXPECT_EQ(host.failure->localizedDescription(), "Cannot start compression");
}

TEST_F(Negotiation, Registration) {
    for (std::string type : {"result", "error"}) {
        host = {};
        start();
        feed(features(kPlain));
        ASSERT_TRUE(negotiation->claim(State::Registering));
        // The registration JID has no resource; its local part becomes the username in the
        // register query.
        negotiation->registerAccount("pw", *JID::parse("newbie@example.com"));
        auto query = host.last()->element("query", "jabber:iq:register");
        ASSERT_TRUE(query);
        EXPECT_EQ(query->childText("username"), "newbie");
        EXPECT_EQ(query->childText("password"), "pw");
        EXPECT_EQ(host.awaited.back(), State::Registering);
        answer(type);
        EXPECT_EQ(host.calls.back(), type == "result" ? "registered" : "not registered");
        EXPECT_EQ(negotiation->state(), State::Ready);
    }
}

TEST_F(Negotiation, StanzasAndUnaskedAnswersAreNotItsBusiness) {
    start();
    feed(features(kStartTls + kPlain));
    // Not asked for: ignored, the state unchanged.
    feed("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
    feed("<compressed xmlns='http://jabber.org/protocol/compress'/>");
    EXPECT_EQ(negotiation->state(), State::StartingTLS);
    // Stanzas go on to dispatch.
    EXPECT_FALSE(feed("<message from='b@example.com'><body>hi</body></message>"));
    EXPECT_FALSE(feed("<iq type='result' id='other'/>"));
    EXPECT_FALSE(feed("<iq type='result'/>"));
    EXPECT_FALSE(host.failure);
}
