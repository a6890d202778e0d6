/*
 * Runs the XMPP negotiation of one connection as a state machine. The host feeds it elements
 * through handle() and is driven back through Host callbacks to send, reopen the stream, start TLS
 * or compression, fail, or report. Stream features may lead to StartTLS; secured() then reopens
 * the stream, and the next features yield the SASL mechanisms and the Ready state. authenticate()
 * and registerAccount() act only after the caller has moved Ready to their state with claim().
 * SASL success reopens the stream, then optional zlib compression, resource binding and an
 * optional session lead to Authenticated, while enter() tells the host which step awaits a reply.
 */
#include "platform/xmpp/StreamNegotiation.h"

#include <algorithm>

namespace platform::xmpp {

namespace {

// One GNU SASL library context for the whole process, built on first use by a static initialiser.
// It is nullptr when initialisation fails, which authenticate() reports as a failure to start the
// mechanism.
Gsasl* saslContext() {
    static Gsasl* ctx = [] {
        Gsasl* c = nullptr;
        return gsasl_init(&c) == GSASL_OK ? c : nullptr;
    }();
    return ctx;
}

Error protocolError(const std::string& text) { return makeError(errc::kStreamDomain, errc::kProtocol, text); }

}  // namespace

StreamNegotiation::StreamNegotiation(Host& host, Settings settings) : host_(host), settings_(std::move(settings)) {}

StreamNegotiation::~StreamNegotiation() {
    if (sasl_) gsasl_finish(sasl_);
}

// Readable name of each state; the empty string covers values outside the enum.
const char* StreamNegotiation::stepName(State state) {
    switch (state) {
        case State::Connecting:
            return "connecting";
        case State::Opening:
            return "stream opening";
        case State::StartingTLS:
            return "StartTLS";
        case State::Securing:
            return "TLS handshake";
        case State::Ready:
            return "ready";
        case State::Authenticating:
            return "SASL authentication";
        case State::Registering:
            return "registration";
        case State::Compressing:
            return "compression";
        case State::Binding:
            return "resource binding";
        case State::StartingSession:
            return "session set-up";
        case State::Authenticated:
            return "authenticated";
        case State::Closed:
            return "closed";
    }
    return "";
}

// SCRAM-SHA-1 wins when offered; PLAIN is chosen only once TLS is up. Example: offered {PLAIN,
// SCRAM-SHA-1} gives SCRAM-SHA-1, while {PLAIN} without TLS gives "", meaning no usable mechanism.
// The mutex matches the one handleFeatures fills mechanisms_ under.
std::string StreamNegotiation::preferredMechanism() const {
    std::lock_guard lock(mechanismsMutex_);
    auto offered = [&](const char* m) {
        return std::find(mechanisms_.begin(), mechanisms_.end(), m) != mechanisms_.end();
    };
    if (offered("SCRAM-SHA-1")) return "SCRAM-SHA-1";
    if (offered("PLAIN") && secure_) return "PLAIN";  // never the password in the clear
    return "";
}

// Atomically moves Ready to `to`. If two callers race, only one succeeds, so authentication and
// registration can never run at once, and nothing starts outside Ready.
bool StreamNegotiation::claim(State to) {
    auto expected = State::Ready;
    return state_.compare_exchange_strong(expected, to);
}

// Ready, Authenticated and Closed wait for nothing from the server, so the host gets nullopt;
// every other state is passed on as the step awaiting a reply.
void StreamNegotiation::enter(State state) {
    state_ = state;
    bool waits = state != State::Ready && state != State::Authenticated && state != State::Closed;
    host_.negotiationAwaits(waits ? std::optional(state) : std::nullopt);
}

void StreamNegotiation::opened() {
    enter(State::Opening);
    host_.negotiationOpenStream();
}

// Sets the state directly rather than through enter(), so the host is not told of a wait change;
// the password is dropped with the connection.
void StreamNegotiation::closed() {
    state_ = State::Closed;
    password_.clear();
}

// Returns false for elements that negotiation does not own, so the caller can pass them on.
// Replies are matched against the ids made by setIQ, and those ids are cleared on the first reply,
// so a repeated reply falls through as false.
bool StreamNegotiation::handle(const ElementPtr& e) {
    const auto& xmlns = e->xmlns();
    if (xmlns == ns::kStreams && e->localName() == "features") {
        handleFeatures(e);
    } else if (xmlns == ns::kTls) {
        handleTls(e);
    } else if (xmlns == ns::kSasl) {
        handleSasl(e);
    } else if (xmlns == ns::kCompress) {
        handleCompression(e);
    } else if (e->isIQ() && (e->type() == "result" || e->type() == "error") && !e->id().empty()) {
        const auto id = e->id();
        if (id == bindId_)
            onBound(e);
        else if (id == sessionId_)
            onSession(e);
        else if (id == registerId_)
            onRegistered(e);
        else
            return false;
    } else {
        return false;
    }
    return true;
}

void StreamNegotiation::handleFeatures(const ElementPtr& f) {
    features_ = f;
    // Features that follow the post-SASL stream restart lead to compression or binding instead of
    // TLS and mechanisms.
    if (afterAuth_) {
        bool zlibOffered = false;
        if (auto compression = f->element("compression", ns::kCompressFeature))
            for (auto& m : compression->elements("method")) zlibOffered |= m->stringValue() == "zlib";
        // compressed_ stops a second request after the stream is reopened over compression.
        if (settings_.compression && zlibOffered && !compressed_) {
            auto compress = Element::make("compress", ns::kCompress);
            compress->addChild(Element::makeWithText("method", "zlib"));
            enter(State::Compressing);
            host_.negotiationSend(compress);
            return;
        }
        return bind();
    }
    auto starttls = f->element("starttls", ns::kTls);
    // StartTLS starts when it is offered and the policy is Preferred or Required, or when the
    // server marks it required. With Allowed and an optional offer the stream stays in the clear.
    if (!secure_ && starttls &&
        (settings_.policy != Stream::StartTLSPolicy::Allowed || starttls->element("required"))) {
        enter(State::StartingTLS);
        host_.negotiationSend(Element::make("starttls", ns::kTls));
        return;
    }
    if (!secure_ && settings_.policy == Stream::StartTLSPolicy::Required) {
        // Required policy with no offer ends the connection with the policy-violation condition.
        host_.negotiationFail(protocolError("The server does not offer TLS, which is required"), "policy-violation");
        return;
    }
    {
        std::lock_guard lock(mechanismsMutex_);
        // The list is replaced on every features element, so the one received over TLS supersedes
        // the clear-text one.
        mechanisms_.clear();
        if (auto list = f->element("mechanisms", ns::kSasl))
            for (auto& m : list->elements("mechanism")) mechanisms_.push_back(m->stringValue());
    }
    enter(State::Ready);
    host_.negotiationDidConnect();
}

void StreamNegotiation::handleTls(const ElementPtr& e) {
    // TLS elements outside StartingTLS are ignored.
    if (state_ != State::StartingTLS) return;
    if (e->localName() != "proceed") {
        host_.negotiationFail(protocolError("The server refused to start TLS"), "");
        return;
    }
    enter(State::Securing);
    // The TLS peer name is the domain of the configured JID.
    host_.negotiationStartTls(settings_.jid.domain());
}

// Called by the host after the handshake; the stream must be reopened over TLS, and fresh features
// follow.
void StreamNegotiation::secured() {
    secure_ = true;
    enter(State::Opening);
    host_.negotiationOpenStream();
}

// --- SASL ---

void StreamNegotiation::authenticate(const std::string& password, const std::string& mechanism, const JID& jid) {
    // Does nothing unless the caller already won claim(State::Authenticating).
    if (state_ != State::Authenticating) return;
    enter(State::Authenticating);
    settings_.jid = jid;
    password_ = password;
    saslComplete_ = false;
    if (sasl_) gsasl_finish(sasl_);
    sasl_ = nullptr;
    Gsasl* ctx = saslContext();
    if (!ctx || gsasl_client_start(ctx, mechanism.c_str(), &sasl_) != GSASL_OK) {
        sasl_ = nullptr;
        failAuthentication("temporary-auth-failure", "cannot start " + mechanism);
        return;
    }
    gsasl_property_set(sasl_, GSASL_AUTHID, jid.user().c_str());
    gsasl_property_set(sasl_, GSASL_PASSWORD, password_.c_str());
    gsasl_property_set(sasl_, GSASL_SERVICE, "xmpp");
    gsasl_property_set(sasl_, GSASL_HOSTNAME, jid.domain().c_str());
    std::string initial;
    // A step with empty input yields the initial response; when it fails, saslStep has already
    // reported.
    if (!saslStep("", initial)) return;
    auto auth = Element::make("auth", ns::kSasl);
    auth->setAttribute("mechanism", mechanism);
    // "=" marks an empty initial response, so it cannot be mistaken for no response at all.
    auth->addText(initial.empty() ? "=" : initial);
    host_.negotiationSend(auth);
}

// One SASL step; false (after reporting) when the mechanism fails.
bool StreamNegotiation::saslStep(const std::string& in, std::string& out) {
    char* output = nullptr;
    // gsasl_step64 takes and returns base64; the server's "=" for empty data becomes empty input.
    int rc = gsasl_step64(sasl_, in == "=" ? "" : in.c_str(), &output);
    if (output) {
        out = output;
        gsasl_free(output);
    }
    // GSASL_OK means the mechanism has finished; handleSasl refuses a success that arrives before
    // this.
    if (rc == GSASL_OK) saslComplete_ = true;
    if (rc != GSASL_OK && rc != GSASL_NEEDS_MORE) {
        failAuthentication("not-authorized", gsasl_strerror(rc));
        return false;
    }
    return true;
}

void StreamNegotiation::failAuthentication(const std::string& condition, const std::string& text) {
    auto failure = Element::make("failure", ns::kSasl);
    failure->addChild(condition, ns::kSasl);
    failure->addChild(Element::makeWithText("text", text, ns::kSasl));
    // Builds a failure shaped like the server's own; abort is sent only while the exchange is
    // still in progress.
    if (state_ == State::Authenticating) host_.negotiationSend(Element::make("abort", ns::kSasl));
    authenticationRefused(failure);
}

// Shared exit for a refused authentication, bind or session. Only a refused authentication returns
// to Ready, which allows a new claim; after bind or session the state is left as it was.
void StreamNegotiation::authenticationRefused(const ElementPtr& failure) {
    if (sasl_) {
        gsasl_finish(sasl_);
        sasl_ = nullptr;
    }
    password_.clear();
    if (state_ == State::Authenticating)
        enter(State::Ready);
    else
        host_.negotiationAwaits(std::nullopt);  // a refused bind or session: nothing more is coming
    host_.negotiationDidNotAuthenticate(failure);
}

void StreamNegotiation::handleSasl(const ElementPtr& e) {
    if (state_ != State::Authenticating || !sasl_) return;
    auto name = e->localName();
    if (name == "challenge") {
        std::string response;
        if (!saslStep(e->stringValue(), response)) return;
        auto r = Element::make("response", ns::kSasl);
        r->addText(response.empty() ? "=" : response);
        host_.negotiationSend(r);
    } else if (name == "success") {
        // The server's final proof comes with the success or in a last challenge; without it
        // (or with a wrong one) the server has not shown that it knows the password.
        std::string data = e->stringValue(), ignored;
        // With SCRAM the server's signature can ride on the success, so it gets one more step
        // here.
        if (!data.empty() && !saslStep(data, ignored)) return;
        if (!saslComplete_) {
            auto failure = Element::make("failure", ns::kSasl);
            failure->addChild("not-authorized", ns::kSasl);
            failure->addChild(
                Element::makeWithText("text", "the server did not prove that it knows the password", ns::kSasl));
            authenticationRefused(failure);
            host_.negotiationFail(protocolError("The server's authentication proof is missing or wrong"), "");
            return;
        }
        gsasl_finish(sasl_);
        sasl_ = nullptr;
        password_.clear();
        // Marks the next features element as post-authentication for handleFeatures.
        afterAuth_ = true;
        enter(State::Binding);
        host_.negotiationOpenStream();
    } else if (name == "failure") {
        authenticationRefused(e);
    }
}

// --- compression ---

void StreamNegotiation::handleCompression(const ElementPtr& e) {
    if (state_ != State::Compressing) return;
    if (e->localName() == "compressed") {
        // The host must switch the connection to zlib before the stream is reopened; if it cannot,
        // the connection fails.
        if (!host_.negotiationStartCompression()) {
            host_.negotiationFail(protocolError("Cannot start compression"), "");
            return;
        }
        compressed_ = true;
        enter(State::Binding);
        host_.negotiationOpenStream();
    } else if (e->localName() == "failure") {
        bind();  // compression refused: carry on uncompressed
    }
}

// --- binding and session ---

ElementPtr StreamNegotiation::setIQ(std::string& id) {
    auto iq = Element::make("iq");
    // A fresh UUID is written into the caller's id field (bindId_, sessionId_ or registerId_),
    // which handle() later matches.
    id = Stream::uuid();
    iq->setAttribute("type", "set");
    iq->setAttribute("id", id);
    return iq;
}

void StreamNegotiation::bind() {
    // Binding is required; a features element without it ends the connection.
    if (!features_ || !features_->element("bind", ns::kBind)) {
        host_.negotiationFail(protocolError("The server does not offer resource binding"), "");
        return;
    }
    auto session = features_->element("session", ns::kSession);
    // A session is requested only when offered and not marked optional.
    sessionNeeded_ = session && !session->element("optional");
    auto iq = setIQ(bindId_);
    auto b = iq->addChild("bind", ns::kBind);
    // Without a resource in the JID the server picks one.
    if (!settings_.jid.resource().empty()) b->addChild(Element::makeWithText("resource", settings_.jid.resource()));
    enter(State::Binding);
    host_.negotiationSend(iq);
}

void StreamNegotiation::onBound(const ElementPtr& iq) {
    bindId_.clear();
    if (iq->type() != "result") return authenticationRefused(iq);
    if (auto b = iq->element("bind", ns::kBind))
        if (auto full = JID::parse(b->childText("jid"))) {
            settings_.jid = *full;
            host_.negotiationDidBind(*full);
        }
    if (!sessionNeeded_) return authenticated();
    auto session = setIQ(sessionId_);
    session->addChild("session", ns::kSession);
    enter(State::StartingSession);
    host_.negotiationSend(session);
}

void StreamNegotiation::onSession(const ElementPtr& iq) {
    sessionId_.clear();
    if (iq->type() == "result") return authenticated();
    authenticationRefused(iq);
}

void StreamNegotiation::authenticated() {
    enter(State::Authenticated);
    host_.negotiationDidAuthenticate();
}

// --- registration ---

void StreamNegotiation::registerAccount(const std::string& password, const JID& jid) {
    // Does nothing unless the caller already won claim(State::Registering). The password travels
    // in the query element.
    if (state_ != State::Registering) return;
    settings_.jid = jid;
    auto iq = setIQ(registerId_);
    auto query = iq->addChild("query", ns::kRegister);
    query->addChild(Element::makeWithText("username", jid.user()));
    query->addChild(Element::makeWithText("password", password));
    enter(State::Registering);
    host_.negotiationSend(iq);
}

void StreamNegotiation::onRegistered(const ElementPtr& iq) {
    registerId_.clear();
    // Returns to Ready only if still registering; the outcome is reported either way, with true
    // only for a result.
    if (state_ == State::Registering) enter(State::Ready);
    host_.negotiationDidRegister(iq, iq->type() == "result");
}

}  // namespace platform::xmpp
