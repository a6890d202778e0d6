/*
 * Runs an XMPP client stream: the Stream holds settings, listeners, modules and outgoing
 * decorators under a mutex, and each connect creates a Connection that drives the transport and
 * the negotiation on the transport's I/O context. Public calls check state under the lock and hand
 * their work to the connection by posting it to that context. Transport events feed the
 * negotiation; once authenticated, or while registering, client-namespace stanzas go to the
 * listeners. Gate objects let the code act once every listener has seen an event, as for TLS
 * settings and unanswered IQ requests.
 */
#include "platform/xmpp/Stream.h"

#include <openssl/rand.h>

#include "platform/foundation/Logging.h"
#include "platform/xmpp/Module.h"
#include "platform/xmpp/StreamNegotiation.h"
#include "platform/xmpp/StreamTransport.h"

namespace platform::xmpp {

namespace {

constexpr const char* kStanzasNs = "urn:ietf:params:xml:ns:xmpp-stanzas";
constexpr const char* kStreamErrorNs = "urn:ietf:params:xml:ns:xmpp-streams";
constexpr const char* kPingNs = "urn:xmpp:ping";

using State = StreamNegotiation::State;

// Runs `done` when the last copy of the gate goes, that is once every listener has seen the event.
struct Gate {
    std::function<void()> done;
    // The callback runs on whichever thread drops the last reference, which is why each use of
    // Gate posts its work back to the I/O context.
    ~Gate() {
        if (done) done();
    }
};

// Always returns false so callers can write return refuse(...); the error is filled only when a
// pointer was passed.
bool refuse(Error* error, int64_t code, const std::string& text) {
    if (error) *error = makeError(errc::kStreamDomain, code, text);
    return false;
}

Error notConnected() { return makeError(errc::kStreamDomain, errc::kInvalidState, "The stream is not connected."); }

// The states before the stream is usable; Closed counts as neither connecting nor connected.
bool connecting(State s) {
    return s == State::Connecting || s == State::Opening || s == State::StartingTLS || s == State::Securing;
}

// Stanzas flow both ways once negotiated, and while registering.
bool carriesStanzas(State s) { return s == State::Authenticated || s == State::Ready || s == State::Registering; }

}  // namespace

// The description is stored in userInfo under the localized description key.
Error makeError(const std::string& domain, int64_t code, const std::string& description) {
    Error e;
    e.domain = domain;
    e.code = code;
    e.userInfo[Error::kLocalizedDescriptionKey] = description;
    return e;
}

// --- the connection: its transport, its negotiation, and the stanzas that arrive once negotiated ---

struct Stream::Connection : StreamTransportListener,
                            StreamNegotiation::Host,
                            std::enable_shared_from_this<Stream::Connection> {
    // Weak, so a Connection kept alive by posted work never keeps its Stream alive.
    std::weak_ptr<Stream> owner;
    std::string host;
    // Overwritten on connect by the stream's port, or by 5222 when that is zero.
    uint16_t port = 5222;
    std::string domain;
    double connectTimeout = -1;  // also each negotiation step's; negative: none
    std::shared_ptr<StreamTransport> transport;
    StreamNegotiation negotiation;

    explicit Connection(StreamNegotiation::Settings settings) : negotiation(*this, std::move(settings)) {}

    std::shared_ptr<Stream> stream() const { return owner.lock(); }

    void notify(std::function<void(StreamDelegate&, Stream&)> event) {
        // Does nothing once the Stream is gone; otherwise the captured pointer keeps it alive
        // while the listeners run.
        if (auto s = stream()) s->delegates_.invoke([s, event](StreamDelegate& d) { event(d, *s); });
    }

    template <class F>
    void post(F&& f) {
        // Each task holds a strong reference, so the connection lives until every posted task has
        // run.
        asio::post(StreamTransport::ioContext(),
                   [self = shared_from_this(), f = std::forward<F>(f)]() mutable { f(*self); });
    }

    void start() {
        // The deadline for the Connecting step is armed before connecting, so a host that never
        // answers is closed after the time-out.
        negotiationAwaits(State::Connecting);
        transport->connect(host, port);
    }

    void close(std::optional<Error> error) { transport->close(std::move(error)); }

    void sendStanza(const ElementPtr& element) {
        std::string out;
        element->write(out, ns::kClient);
        transport->write(std::move(out));
    }

    void sendStreamError(const std::string& condition) {
        // The error and the closing tag go out together; the caller then closes the transport.
        transport->write("<stream:error><" + condition + " xmlns='" + kStreamErrorNs +
                         "'/></stream:error></stream:stream>");
    }

    // --- the transport ---

    void transportDidConnect() override { negotiation.opened(); }

    void transportDidReceive(const StreamParser::Event& e) override {
        switch (e.kind) {
            case StreamParser::Event::Kind::StreamOpen:
                break;
            case StreamParser::Event::Kind::Stanza:
                handleElement(e.element);
                break;
            case StreamParser::Event::Kind::StreamClose:
                // The server's closing tag is answered with our own before the transport is
                // closed.
                transport->write("</stream:stream>");
                close(makeError(errc::kStreamDomain, errc::kClosed, "Stream closed by the server"));
                break;
            case StreamParser::Event::Kind::Error:
                // For malformed input a stream error with the parser's condition is sent before
                // closing.
                sendStreamError(e.condition);
                close(makeError(errc::kStreamDomain, errc::kProtocol, "Invalid XML from the server: " + e.text));
                break;
        }
    }

    void transportDidSecure() override {
        // Listeners hear of TLS before the negotiation carries on over the secured transport.
        notify([](StreamDelegate& d, Stream& s) { d.xmppStreamDidSecure(s); });
        negotiation.secured();
    }

    void transportDidClose(const std::optional<Error>& error) override {
        // The negotiation learns of the close before the listeners are told.
        negotiation.closed();
        notify([error](StreamDelegate& d, Stream& s) { d.xmppStreamDidDisconnect(s, error); });
    }

    void transportDidTransfer(size_t sent, size_t received) override {
        if (auto s = stream()) {
            // Adds to the stream's running totals; connectWithTimeout does not reset them.
            s->bytesSent_ += sent;
            s->bytesReceived_ += received;
        }
    }

    // --- the negotiation ---

    void negotiationSend(const ElementPtr& element) override { sendStanza(element); }

    void negotiationOpenStream() override {
        std::string header = "<?xml version='1.0'?><stream:stream to='";
        // The domain is escaped before it goes into the to attribute of the header.
        appendEscaped(header, domain, true);
        header +=
            "' version='1.0' xml:lang='en' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
        transport->openDocument(std::move(header));
    }

    void negotiationStartTls(const std::string& peerName) override {
        // Reading stays paused while listeners adjust the settings, so nothing more is read before
        // the handshake.
        transport->pauseReading();
        // Every listener may change the settings before the handshake starts.
        auto settings = std::make_shared<TLSSettings>();
        settings->peerName = peerName;
        // The gate is captured in each listener's call; when the last copy drops, every listener
        // has finished with settings and the handshake starts with whatever they set.
        auto gate = std::make_shared<Gate>();
        gate->done = [self = shared_from_this(), settings] {
            // Posted because the last listener may release the gate off the I/O thread.
            self->post([settings](Connection& c) {
                // The trust callback holds the connection weakly; each listener gets the trust
                // data and the decide function.
                c.transport->secure(*settings, [weak = c.weak_from_this()](auto trust, auto decide) {
                    if (auto self = weak.lock())
                        self->notify([trust, decide](StreamDelegate& d, Stream& s) {
                            d.xmppStreamDidReceiveTrust(s, trust, decide);
                        });
                });
            });
        };
        notify([gate, settings](StreamDelegate& d, Stream& s) { d.xmppStreamWillSecureWithSettings(s, *settings); });
    }

    bool negotiationStartCompression() override { return transport->compress(); }

    void negotiationFail(const Error& error, const std::string& streamErrorCondition) override {
        // An empty condition closes without sending a stream error.
        if (!streamErrorCondition.empty()) sendStreamError(streamErrorCondition);
        close(error);
    }

    // A server silent at any step ends the attempt after the caller's time-out.
    void negotiationAwaits(std::optional<State> step) override {
        // No step means nothing is awaited, so any deadline is cancelled; a negative time-out
        // disables deadlines.
        if (!step || connectTimeout < 0) {
            transport->cancelDeadline();
            return;
        }
        transport->setDeadline(connectTimeout, [weak = weak_from_this(), step = *step, timeout = connectTimeout] {
            auto self = weak.lock();
            // The deadline acts only if the negotiation is still at the step it was armed for.
            if (!self || self->negotiation.state() != step) return;
            logFormat(LogLevel::Warning, "XMPP stream: no answer from the server during %s within %g s",
                      StreamNegotiation::stepName(step), timeout);
            self->close(makeError(errc::kSocketDomain, errc::kConnectTimeout, "Attempt to connect to host timed out"));
        });
    }

    void negotiationDidConnect() override {
        notify([](StreamDelegate& d, Stream& s) { d.xmppStreamDidConnect(s); });
        // Keep-alive starts with the interval the stream holds at connect time; later changes
        // arrive through setKeepAliveInterval.
        if (auto s = stream()) transport->setKeepAlive(s->keepAliveInterval());
    }

    void negotiationDidBind(const JID& full) override {
        // The bound full address replaces the stream's address, so myJID gains the resource the
        // server assigned.
        if (auto s = stream()) s->setMyJID(full);
    }

    void negotiationDidAuthenticate() override {
        notify([](StreamDelegate& d, Stream& s) { d.xmppStreamDidAuthenticate(s); });
    }

    void negotiationDidNotAuthenticate(const ElementPtr& failure) override {
        notify([failure](StreamDelegate& d, Stream& s) { d.xmppStreamDidNotAuthenticate(s, failure); });
    }

    void negotiationDidRegister(const ElementPtr& iq, bool registered) override {
        if (registered)
            notify([](StreamDelegate& d, Stream& s) { d.xmppStreamDidRegister(s); });
        else
            notify([iq](StreamDelegate& d, Stream& s) { d.xmppStreamDidNotRegister(s, iq); });
    }

    // --- stanzas ---

    void handleElement(const ElementPtr& e) {
        // Stream errors are checked first so they end the stream in any state.
        if (e->xmlns() == ns::kStreams && e->localName() == "error") return handleStreamError(e);
        // The negotiation takes its own elements first; anything else is a stanza only in a state
        // that carries stanzas, and is dropped otherwise.
        if (negotiation.handle(e)) return;
        if (e->xmlns() == ns::kClient && carriesStanzas(negotiation.state())) handleStanza(e);
    }

    void handleStreamError(const ElementPtr& e) {
        notify([e](StreamDelegate& d, Stream& s) { d.xmppStreamDidReceiveError(s, e); });
        std::string condition = "stream error";
        // The condition is the last child in the stream-error namespace other than text: a
        // conflict element followed by text gives conflict, and no such child leaves stream error.
        for (auto& child : e->children())
            if (child->xmlns() == kStreamErrorNs && child->localName() != "text")
                condition = std::string(child->localName());
        transport->write("</stream:stream>");
        close(makeError(errc::kStreamDomain, errc::kClosed, "Stream error from the server: " + condition));
    }

    void handleStanza(const ElementPtr& e) {
        if (e->isIQ()) {
            bool request = e->type() == "get" || e->type() == "set";
            // Pings get an empty result here and never reach listeners.
            if (request && e->type() == "get" && e->element("ping", kPingNs)) {
                sendStanza(reply(e, "result"));
                return;
            }
            // For get and set, once every listener has seen the IQ and none returned true, the
            // gate answers service-unavailable; results and errors get no automatic reply.
            auto gate = std::make_shared<Gate>();
            // Atomic because listeners may run on different queues.
            auto handled = std::make_shared<std::atomic<bool>>(false);
            if (request)
                gate->done = [weak = weak_from_this(), handled, e] {
                    if (handled->load()) return;
                    // Posted because the last listener may finish off the I/O thread.
                    if (auto self = weak.lock()) self->post([e](Connection& c) { c.answerUnhandled(e); });
                };
            notify([gate, handled, e](StreamDelegate& d, Stream& s) {
                if (d.xmppStreamDidReceiveIQ(s, e)) handled->store(true);
            });
        } else if (e->isMessage()) {
            notify([e](StreamDelegate& d, Stream& s) { d.xmppStreamDidReceiveMessage(s, e); });
        } else if (e->isPresence()) {
            notify([e](StreamDelegate& d, Stream& s) { d.xmppStreamDidReceivePresence(s, e); });
        }
    }

    static ElementPtr reply(const ElementPtr& request, const std::string& type) {
        auto iq = Element::make("iq");
        iq->setAttribute("type", type);
        // The request's from becomes the reply's to and the id is kept; a request with no from
        // gets a reply with no to.
        if (request->hasAttribute("from")) iq->setAttribute("to", request->attributeString("from"));
        iq->setAttribute("id", request->id());
        return iq;
    }

    void answerUnhandled(const ElementPtr& request) {
        // Nothing is sent once the transport has closed.
        if (transport->isClosed()) return;
        auto iq = reply(request, "error");
        // The request's children are echoed into the error reply ahead of the error element.
        for (auto& child : request->children()) iq->addChild(child->copy());
        auto error = iq->addChild("error");
        error->setAttribute("type", "cancel");
        error->addChild("service-unavailable", kStanzasNs);
        sendStanza(iq);
    }
};

// --- the stream ---

std::shared_ptr<Stream> Stream::create() { return std::shared_ptr<Stream>(new Stream()); }

Stream::~Stream() {
    // The close is posted, so the connection outlives the Stream until it has run; it carries no
    // error.
    if (auto c = connection_) c->post([](Connection& conn) { conn.close(std::nullopt); });
}

void Stream::addTrustedCertificateAuthorities(const std::string& pemFile) {
    // The call is static on the transport, so it is not tied to this stream.
    StreamTransport::addTrustedAuthorities(pemFile);
}

void Stream::setHostName(const std::string& name) {
    std::lock_guard lock(mutex_);
    hostName_ = name;
}
std::string Stream::hostName() const {
    std::lock_guard lock(mutex_);
    return hostName_;
}
void Stream::setHostPort(uint16_t port) {
    std::lock_guard lock(mutex_);
    hostPort_ = port;
}
uint16_t Stream::hostPort() const {
    std::lock_guard lock(mutex_);
    return hostPort_;
}
void Stream::setStartTLSPolicy(StartTLSPolicy policy) {
    std::lock_guard lock(mutex_);
    tlsPolicy_ = policy;
}
void Stream::setMyJID(const JID& jid) {
    std::lock_guard lock(mutex_);
    myJID_ = jid;
}
JID Stream::myJID() const {
    std::lock_guard lock(mutex_);
    return myJID_;
}
void Stream::setEnableCompression(bool on) {
    std::lock_guard lock(mutex_);
    compression_ = on;
}
void Stream::setParserLimits(StreamParser::Limits limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
}
void Stream::setKeepAliveInterval(double seconds) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(mutex_);
        keepAlive_ = seconds;
        c = connection_;
    }
    // A live connection gets the new interval through the I/O context; without one it is read at
    // the next connect.
    if (c) c->post([seconds](Connection& conn) { conn.transport->setKeepAlive(seconds); });
}
double Stream::keepAliveInterval() const {
    std::lock_guard lock(mutex_);
    return keepAlive_;
}

bool Stream::connectWithTimeout(double timeoutSeconds, Error* error) {
    std::lock_guard lock(mutex_);
    // A connection not yet Closed refuses a second connect; a closed one is replaced.
    if (connection_ && connection_->negotiation.state() != State::Closed)
        return refuse(error, errc::kInvalidState, errc::kAlreadyConnecting);
    if (!myJID_.isValid()) return refuse(error, errc::kInvalidState, "You must set myJID before calling connect.");
    // The address, TLS policy and compression are copied into the negotiation now, so later
    // changes affect only the next connect.
    auto c = std::make_shared<Connection>(StreamNegotiation::Settings{myJID_, tlsPolicy_, compression_});
    c->transport = StreamTransport::make(limits_, c);
    // make returns null while the process exits, and nothing is stored then.
    if (!c->transport) return refuse(error, errc::kExiting, "The process is exiting.");
    c->owner = weak_from_this();
    // With no host name the address's domain is dialled: an address whose domain is d, with no
    // host name and port 0, connects to d on 5222.
    c->host = hostName_.empty() ? myJID_.domain() : hostName_;
    c->port = hostPort_ ? hostPort_ : 5222;
    c->domain = myJID_.domain();
    c->connectTimeout = timeoutSeconds;
    connection_ = c;
    c->post([](Connection& conn) { conn.start(); });
    return true;
}

bool Stream::authenticateWithPassword(const std::string& password, Error* error) {
    std::lock_guard lock(mutex_);
    auto c = connection_;
    // Authentication starts only from the Ready state.
    if (!c || c->negotiation.state() != State::Ready)
        return refuse(error, errc::kInvalidState, "Please wait until the stream is connected.");
    if (myJID_.user().empty()) return refuse(error, errc::kInvalidState, "The stream's address has no user.");
    std::string mechanism = c->negotiation.preferredMechanism();
    if (mechanism.empty()) return refuse(error, errc::kUnsupported, "No suitable authentication method found");
    if (!c->negotiation.claim(State::Authenticating))
        return refuse(error, errc::kInvalidState, "Please wait until the stream is connected.");
    c->post([password, mechanism, jid = myJID_](Connection& conn) {
        conn.negotiation.authenticate(password, mechanism, jid);
    });
    return true;
}

bool Stream::registerWithPassword(const std::string& password, Error* error) {
    std::lock_guard lock(mutex_);
    auto c = connection_;
    if (myJID_.user().empty()) return refuse(error, errc::kInvalidState, "The stream's address has no user.");
    // Registration has no Ready check; whether claim succeeds alone decides.
    if (!c || !c->negotiation.claim(State::Registering))
        return refuse(error, errc::kInvalidState, "Please wait until the stream is connected.");
    c->post([password, jid = myJID_](Connection& conn) { conn.negotiation.registerAccount(password, jid); });
    return true;
}

void Stream::disconnect() {
    std::lock_guard lock(mutex_);
    if (auto c = connection_) c->post([](Connection& conn) { conn.close(std::nullopt); });
}

void Stream::disconnectAfterSending() {
    std::lock_guard lock(mutex_);
    if (auto c = connection_)
        c->post([](Connection& conn) {
            // closeAfterWriting is used so queued output, including the closing tag, is written
            // before the transport closes.
            conn.transport->write("</stream:stream>");
            conn.transport->closeAfterWriting();
        });
}

void Stream::sendElement(const ElementPtr& element) {
    if (!element) return;
    std::shared_ptr<Connection> c;
    std::vector<std::function<void(Element&)>> decorators;
    {
        std::lock_guard lock(mutex_);
        c = connection_;
        // Decorators are copied under the lock and applied on the I/O thread in their stored
        // order, each changing the element in place before it is written.
        for (auto& d : decorators_) decorators.push_back(d.second);
    }
    // With no connection the failure is reported to the listeners at once.
    if (!c) return reportSend(shared_from_this(), element, notConnected());
    c->post([element, decorators](Connection& conn) {
        auto stream = conn.stream();
        // The state is checked when the stanza is about to go, so a stanza sent during negotiation
        // fails as not connected.
        if (!carriesStanzas(conn.negotiation.state())) {
            if (stream) reportSend(stream, element, notConnected());
            return;
        }
        for (auto& decorate : decorators) decorate(*element);
        conn.sendStanza(element);
        if (stream) reportSend(stream, element, std::nullopt);
    });
}

// Tells the listeners that the stanza went out, or why it did not.
void Stream::reportSend(const std::shared_ptr<Stream>& self, const ElementPtr& element,
                        const std::optional<Error>& error) {
    // Only IQ, message and presence elements produce an event; any other element gets none.
    self->delegates_.invoke([self, element, error](StreamDelegate& d) {
        Stream& s = *self;
        if (element->isIQ())
            error ? d.xmppStreamDidFailToSendIQ(s, element, *error) : d.xmppStreamDidSendIQ(s, element);
        else if (element->isMessage())
            error ? d.xmppStreamDidFailToSendMessage(s, element, *error) : d.xmppStreamDidSendMessage(s, element);
        else if (element->isPresence())
            error ? d.xmppStreamDidFailToSendPresence(s, element, *error) : d.xmppStreamDidSendPresence(s, element);
    });
}

std::string Stream::uuid() {
    unsigned char b[16];
    RAND_bytes(b, sizeof b);
    // Sets the version nibble to 4 and the top variant bits to 10, as a random UUID requires.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping in upper-case hex.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0x0F];
    }
    return out;
}

std::string Stream::generateUUID() const { return uuid(); }

bool Stream::isDisconnected() const {
    std::lock_guard lock(mutex_);
    return !connection_ || connection_->negotiation.state() == State::Closed;
}
bool Stream::isConnecting() const {
    std::lock_guard lock(mutex_);
    return connection_ && connecting(connection_->negotiation.state());
}
bool Stream::isConnected() const {
    std::lock_guard lock(mutex_);
    if (!connection_) return false;
    auto s = connection_->negotiation.state();
    // Every state past connecting counts as connected except Closed.
    return !connecting(s) && s != State::Closed;
}
bool Stream::isAuthenticated() const {
    std::lock_guard lock(mutex_);
    // Only the Authenticated state counts; Ready and Registering are connected but not
    // authenticated.
    return connection_ && connection_->negotiation.state() == State::Authenticated;
}
bool Stream::isSecure() const {
    std::lock_guard lock(mutex_);
    return connection_ && connection_->negotiation.isSecure();
}
bool Stream::isCompressed() const {
    std::lock_guard lock(mutex_);
    return connection_ && connection_->transport->isCompressed();
}

void Stream::addDelegate(const std::shared_ptr<StreamDelegate>& delegate, std::shared_ptr<dispatch::Queue> queue) {
    delegates_.add(delegate, std::move(queue));
}
void Stream::removeDelegate(const StreamDelegate* delegate) { delegates_.remove(delegate); }

void Stream::registerModule(const std::shared_ptr<Module>& module) {
    {
        std::lock_guard lock(mutex_);
        // Modules are held weakly, and expired entries are pruned on each registration.
        std::erase_if(modules_, [](const std::weak_ptr<Module>& m) { return m.expired(); });
        modules_.push_back(module);
    }
    delegates_.invoke(
        [self = shared_from_this(), module](StreamDelegate& d) { d.xmppStreamDidRegisterModule(*self, module); });
}

void Stream::unregisterModule(const Module* module) {
    std::shared_ptr<Module> found;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(modules_, [&](const std::weak_ptr<Module>& m) {
            auto strong = m.lock();
            // Other modules stay unless expired; the match is removed and kept alive to be passed
            // to the listeners.
            if (strong.get() != module) return !strong;
            found = strong;
            return true;
        });
    }
    if (found)
        delegates_.invoke(
            [self = shared_from_this(), found](StreamDelegate& d) { d.xmppStreamWillUnregisterModule(*self, found); });
}

std::vector<std::shared_ptr<Module>> Stream::modules() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Module>> out;
    for (auto& m : modules_)
        if (auto strong = m.lock()) out.push_back(strong);
    return out;
}

void Stream::setOutgoingDecorator(const void* owner, std::function<void(Element&)> decorator) {
    std::lock_guard lock(mutex_);
    for (auto& d : decorators_)
        if (d.first == owner) {
            d.second = std::move(decorator);
            return;
        }
    decorators_.emplace_back(owner, std::move(decorator));
}

void Stream::removeOutgoingDecorator(const void* owner) {
    std::lock_guard lock(mutex_);
    std::erase_if(decorators_, [&](const auto& d) { return d.first == owner; });
}

}  // namespace platform::xmpp
