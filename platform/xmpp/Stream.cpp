#include "platform/xmpp/Stream.h"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <gsasl.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <deque>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/xmpp/Module.h"

namespace platform::xmpp {

namespace {

constexpr const char* kClientNs = "jabber:client";
constexpr const char* kStreamsNs = "http://etherx.jabber.org/streams";
constexpr const char* kTlsNs = "urn:ietf:params:xml:ns:xmpp-tls";
constexpr const char* kSaslNs = "urn:ietf:params:xml:ns:xmpp-sasl";
constexpr const char* kBindNs = "urn:ietf:params:xml:ns:xmpp-bind";
constexpr const char* kSessionNs = "urn:ietf:params:xml:ns:xmpp-session";
constexpr const char* kCompressFeatureNs = "http://jabber.org/features/compress";
constexpr const char* kCompressNs = "http://jabber.org/protocol/compress";
constexpr const char* kStanzasNs = "urn:ietf:params:xml:ns:xmpp-stanzas";
constexpr const char* kStreamErrorNs = "urn:ietf:params:xml:ns:xmpp-streams";
constexpr const char* kRegisterNs = "jabber:iq:register";
constexpr const char* kPingNs = "urn:xmpp:ping";

// One I/O thread for every stream of the process. At exit the thread is stopped and joined before
// the libraries it uses clean up; the context itself is never destroyed, so a late post from a
// static object's destructor is harmless.
class IoThread {
public:
    IoThread() : context_(new asio::io_context) {
        thread_ = std::thread([context = context_] {
            auto guard = asio::make_work_guard(*context);
            context->run();
        });
    }
    ~IoThread() {
        context_->stop();
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else if (thread_.joinable())
            thread_.join();
    }
    asio::io_context& context() { return *context_; }

private:
    asio::io_context* context_;
    std::thread thread_;
};

asio::io_context& ioContext() {
    static IoThread io;
    return io.context();
}

Gsasl* saslContext() {
    static Gsasl* ctx = [] {
        Gsasl* c = nullptr;
        return gsasl_init(&c) == GSASL_OK ? c : nullptr;
    }();
    return ctx;
}

std::mutex& trustMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& addedAuthorities() {
    static std::vector<std::string> files;
    return files;
}

// Runs `done` when the last copy of the gate goes, that is once every listener has seen the event.
struct Gate {
    std::function<void()> done;
    ~Gate() {
        if (done) done();
    }
};

}  // namespace

Error makeError(const std::string& domain, int64_t code, const std::string& description) {
    Error e;
    e.domain = domain;
    e.code = code;
    e.userInfo[Error::kLocalizedDescriptionKey] = description;
    return e;
}

// --- server trust ---

ServerTrust::ServerTrust(std::vector<std::string> chainDer, std::string peerName)
    : chainDer_(std::move(chainDer)), peerName_(std::move(peerName)) {}

ServerTrust::Result ServerTrust::evaluate(std::string* reason) const {
    auto fail = [&](Result r, const std::string& why) {
        if (reason) *reason = why;
        return r;
    };
    if (chainDer_.empty()) return fail(Result::Invalid, "no certificate");
    std::vector<X509*> certs;
    for (const auto& der : chainDer_) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        if (X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()))) certs.push_back(x);
    }
    X509_STORE* store = X509_STORE_new();
    X509_STORE_set_default_paths(store);
    {
        std::lock_guard lock(trustMutex());
        for (const auto& file : addedAuthorities()) X509_STORE_load_file(store, file.c_str());
    }
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (size_t i = 1; i < certs.size(); ++i) sk_X509_push(untrusted, certs[i]);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    Result result = Result::RecoverableFailure;
    std::string why;
    if (certs.empty()) {
        result = Result::Invalid;
        why = "unreadable certificate";
    } else if (X509_STORE_CTX_init(ctx, store, certs[0], untrusted) != 1) {
        result = Result::FatalFailure;
        why = "cannot evaluate the certificate";
    } else {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
        if (!peerName_.empty()) X509_VERIFY_PARAM_set1_host(param, peerName_.c_str(), peerName_.size());
        if (X509_verify_cert(ctx) == 1) {
            result = Result::Proceed;
        } else {
            why = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
        }
    }
    X509_STORE_CTX_free(ctx);
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    for (X509* x : certs) X509_free(x);
    if (result != Result::Proceed) return fail(result, why);
    return result;
}

// --- the connection ---

struct Stream::Connection : std::enable_shared_from_this<Stream::Connection> {
    enum class State {
        Connecting,
        Opening,
        Securing,
        Ready,
        Authenticating,
        Registering,
        Binding,
        Authenticated,
        Closed
    };
    enum class Phase { BeforeAuth, AfterAuth };

    std::weak_ptr<Stream> owner;
    std::atomic<State> state{State::Connecting};
    // Copied from the stream when the connection starts.
    std::string host;
    uint16_t port = 5222;
    StartTLSPolicy policy = StartTLSPolicy::Allowed;
    JID jid;
    bool compressionWanted = false;
    double connectTimeout = -1;

    asio::ssl::context sslContext{asio::ssl::context::tls_client};
    asio::ssl::stream<asio::ip::tcp::socket> socket{ioContext(), sslContext};
    asio::ip::tcp::resolver resolver{ioContext()};
    asio::steady_timer connectTimer{ioContext()};
    asio::steady_timer keepAliveTimer{ioContext()};
    std::array<char, 16 * 1024> readBuffer{};
    bool readPaused = false;

    std::atomic<bool> secure{false};
    std::atomic<bool> compressed{false};
    z_stream deflater{};
    z_stream inflater{};
    bool zlibReady = false;

    StreamParser parser;
    std::deque<std::string> writeQueue;
    bool writing = false;
    bool closeWhenWritten = false;
    double lastSend = 0;

    Phase phase = Phase::BeforeAuth;
    std::mutex featuresMutex;
    std::vector<std::string> mechanisms;  // offered by the server, under featuresMutex
    ElementPtr features;
    Gsasl_session* sasl = nullptr;
    std::string password;
    std::string mechanism;
    bool saslComplete = false;  // the mechanism finished on our side (server proof checked)
    std::string bindId, sessionId, registerId;
    bool sessionNeeded = false;

    explicit Connection(StreamParser::Limits limits) : parser(limits) {}
    ~Connection() {
        if (sasl) gsasl_finish(sasl);
        if (zlibReady) {
            deflateEnd(&deflater);
            inflateEnd(&inflater);
        }
    }

    std::shared_ptr<Stream> stream() const { return owner.lock(); }

    void notify(std::function<void(StreamDelegate&, Stream&)> event) {
        if (auto s = stream()) s->delegates_.invoke([s, event](StreamDelegate& d) { event(d, *s); });
    }

    template <class F>
    void post(F&& f) {
        asio::post(ioContext(), [self = shared_from_this(), f = std::forward<F>(f)]() mutable { f(*self); });
    }

    // --- connecting ---

    void start() {
        if (connectTimeout >= 0) {
            connectTimer.expires_after(Clock::realDuration(connectTimeout));
            connectTimer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
                if (ec || self->state == State::Closed) return;
                State s = self->state;
                if (s == State::Connecting || s == State::Opening || s == State::Securing)
                    self->close(
                        makeError(errc::kSocketDomain, errc::kConnectTimeout, "Attempt to connect to host timed out"));
            });
        }
        resolver.async_resolve(
            host, std::to_string(port),
            [self = shared_from_this()](const asio::error_code& ec, asio::ip::tcp::resolver::results_type results) {
                self->onResolved(ec, std::move(results));
            });
    }

    void onResolved(const asio::error_code& ec, asio::ip::tcp::resolver::results_type results) {
        if (state == State::Closed) return;
        if (ec || results.empty()) {
            close(makeError(errc::kSocketDomain, errc::kSocketFailure,
                            ec ? ec.message() : std::string("Host not found")));
            return;
        }
        asio::async_connect(socket.next_layer(), results,
                            [self = shared_from_this()](const asio::error_code& ec, const asio::ip::tcp::endpoint&) {
                                self->onConnected(ec);
                            });
    }

    void onConnected(const asio::error_code& ec) {
        if (state == State::Closed) return;
        if (ec) {
            close(socketError(ec));
            return;
        }
        asio::error_code ignored;
        socket.next_layer().set_option(asio::ip::tcp::no_delay(true), ignored);
        state = State::Opening;
        openStream();
        readSome();
    }

    static Error socketError(const asio::error_code& ec) {
        if (ec == asio::error::connection_refused)
            return makeError(errc::kPosixDomain, ec.value(), "Connection refused");
        if (ec == asio::error::eof || ec == asio::error::connection_reset)
            return makeError(errc::kSocketDomain, errc::kClosed, "Socket closed by remote peer");
        return makeError(errc::kSocketDomain, errc::kSocketFailure, ec.message());
    }

    void openStream() {
        parser.reset();
        std::string header = "<?xml version='1.0'?><stream:stream to='";
        appendEscaped(header, jid.domain(), true);
        header +=
            "' version='1.0' xml:lang='en' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
        write(std::move(header));
    }

    // --- reading ---

    void readSome() {
        auto handler = [self = shared_from_this()](const asio::error_code& ec, size_t n) { self->onRead(ec, n); };
        if (secure)
            socket.async_read_some(asio::buffer(readBuffer), handler);
        else
            socket.next_layer().async_read_some(asio::buffer(readBuffer), handler);
    }

    void onRead(const asio::error_code& ec, size_t n) {
        if (state == State::Closed) return;
        if (ec) {
            close(socketError(ec));
            return;
        }
        if (auto s = stream()) s->bytesReceived_ += n;
        if (compressed) {
            if (!inflateInto(readBuffer.data(), n)) return;
        } else {
            process(parser.feed(readBuffer.data(), n));
        }
        if (state != State::Closed && !readPaused) readSome();
    }

    bool inflateInto(const char* data, size_t n) {
        inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        inflater.avail_in = static_cast<uInt>(n);
        std::array<char, 16 * 1024> out;
        do {
            inflater.next_out = reinterpret_cast<Bytef*>(out.data());
            inflater.avail_out = static_cast<uInt>(out.size());
            int rc = inflate(&inflater, Z_SYNC_FLUSH);
            if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END) {
                close(makeError(errc::kStreamDomain, errc::kProtocol, "Invalid compressed data"));
                return false;
            }
            size_t produced = out.size() - inflater.avail_out;
            if (produced) process(parser.feed(out.data(), produced));
            if (state == State::Closed || readPaused) return false;
            if (rc == Z_BUF_ERROR) break;
        } while (inflater.avail_in > 0 || inflater.avail_out == 0);
        return true;
    }

    void process(std::vector<StreamParser::Event> events) {
        for (auto& e : events) {
            if (state == State::Closed || readPaused) return;
            switch (e.kind) {
                case StreamParser::Event::Kind::StreamOpen:
                    break;
                case StreamParser::Event::Kind::Stanza:
                    handleElement(e.element);
                    break;
                case StreamParser::Event::Kind::StreamClose:
                    write("</stream:stream>");
                    close(makeError(errc::kStreamDomain, errc::kClosed, "Stream closed by the server"));
                    return;
                case StreamParser::Event::Kind::Error:
                    sendStreamError(e.condition);
                    close(makeError(errc::kStreamDomain, errc::kProtocol, "Invalid XML from the server: " + e.text));
                    return;
            }
            // A restart (TLS, authentication, compression) discards what the old document held.
            if (parserRestarted) {
                parserRestarted = false;
                return;
            }
        }
    }
    bool parserRestarted = false;

    void restartStream() {
        parserRestarted = true;
        openStream();
    }

    void sendStreamError(const std::string& condition) {
        write("<stream:error><" + condition +
              " xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error></stream:stream>");
    }

    // --- writing ---

    void write(std::string data) {
        if (state == State::Closed) return;
        lastSend = Clock::now();
        if (compressed) data = deflateData(data);
        writeQueue.push_back(std::move(data));
        if (!writing) writeNext();
    }

    std::string deflateData(const std::string& in) {
        std::string out;
        deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        deflater.avail_in = static_cast<uInt>(in.size());
        std::array<char, 16 * 1024> buffer;
        do {
            deflater.next_out = reinterpret_cast<Bytef*>(buffer.data());
            deflater.avail_out = static_cast<uInt>(buffer.size());
            deflate(&deflater, Z_SYNC_FLUSH);
            out.append(buffer.data(), buffer.size() - deflater.avail_out);
        } while (deflater.avail_out == 0);
        return out;
    }

    void writeNext() {
        if (writeQueue.empty() || state == State::Closed || state == State::Securing) {
            writing = false;
            if (writeQueue.empty() && closeWhenWritten) close(std::nullopt);
            return;
        }
        writing = true;
        auto handler = [self = shared_from_this()](const asio::error_code& ec, size_t n) { self->onWritten(ec, n); };
        if (secure)
            asio::async_write(socket, asio::buffer(writeQueue.front()), handler);
        else
            asio::async_write(socket.next_layer(), asio::buffer(writeQueue.front()), handler);
    }

    void onWritten(const asio::error_code& ec, size_t n) {
        if (state == State::Closed) return;
        if (ec) {
            close(socketError(ec));
            return;
        }
        if (auto s = stream()) s->bytesSent_ += n;
        writeQueue.pop_front();
        writeNext();
    }

    void sendStanza(const ElementPtr& element) {
        std::string out;
        element->write(out, kClientNs);
        write(std::move(out));
    }

    // --- keep-alive ---

    void scheduleKeepAlive() {
        auto s = stream();
        if (!s || state == State::Closed) return;
        double interval = s->keepAliveInterval();
        keepAliveTimer.cancel();
        if (interval <= 0) return;
        double due = std::max(0.0, lastSend + interval - Clock::now());
        keepAliveTimer.expires_after(Clock::realDuration(due));
        keepAliveTimer.async_wait([self = shared_from_this(), interval](const asio::error_code& ec) {
            if (ec || self->state == State::Closed) return;
            auto st = self->stream();
            if (!st || st->keepAliveInterval() != interval) return;  // rescheduled meanwhile
            if (Clock::now() - self->lastSend >= interval * 0.999) self->write(" ");
            self->scheduleKeepAlive();
        });
    }

    // --- closing ---

    void close(std::optional<Error> error) {
        State previous = state.exchange(State::Closed);
        if (previous == State::Closed) return;
        asio::error_code ignored;
        connectTimer.cancel();
        keepAliveTimer.cancel();
        resolver.cancel();
        socket.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket.next_layer().close(ignored);
        writeQueue.clear();
        notify([error](StreamDelegate& d, Stream& s) { d.xmppStreamDidDisconnect(s, error); });
    }

    // --- negotiation ---

    void handleElement(const ElementPtr& e) {
        const auto& ns = e->xmlns();
        auto name = e->localName();
        if (ns == kStreamsNs && name == "features") return handleFeatures(e);
        if (ns == kStreamsNs && name == "error") return handleStreamError(e);
        if (ns == kTlsNs) return handleTls(e);
        if (ns == kSaslNs) return handleSasl(e);
        if (ns == kCompressNs) return handleCompression(e);
        if (ns == kClientNs) return handleStanza(e);
    }

    void handleFeatures(const ElementPtr& f) {
        features = f;
        if (phase == Phase::AfterAuth) {
            auto compression = f->element("compression", kCompressFeatureNs);
            bool zlibOffered = false;
            if (compression)
                for (auto& m : compression->elements("method")) zlibOffered |= m->stringValue() == "zlib";
            if (compressionWanted && zlibOffered && !compressed) {
                auto compress = Element::make("compress", kCompressNs);
                compress->addChild(Element::makeWithText("method", "zlib"));
                sendStanza(compress);
                return;
            }
            return bind();
        }
        auto starttls = f->element("starttls", kTlsNs);
        if (!secure && starttls && (policy != StartTLSPolicy::Allowed || starttls->element("required"))) {
            sendStanza(Element::make("starttls", kTlsNs));
            return;
        }
        if (!secure && policy == StartTLSPolicy::Required) {
            sendStreamError("policy-violation");
            close(makeError(errc::kStreamDomain, errc::kProtocol, "The server does not offer TLS, which is required"));
            return;
        }
        {
            std::lock_guard lock(featuresMutex);
            mechanisms.clear();
            if (auto list = f->element("mechanisms", kSaslNs))
                for (auto& m : list->elements("mechanism")) mechanisms.push_back(m->stringValue());
        }
        connectTimer.cancel();
        state = State::Ready;
        notify([](StreamDelegate& d, Stream& s) { d.xmppStreamDidConnect(s); });
        scheduleKeepAlive();
    }

    void handleStreamError(const ElementPtr& e) {
        notify([e](StreamDelegate& d, Stream& s) { d.xmppStreamDidReceiveError(s, e); });
        std::string condition = "stream error";
        for (auto& child : e->children())
            if (child->xmlns() == kStreamErrorNs && child->localName() != "text")
                condition = std::string(child->localName());
        write("</stream:stream>");
        close(makeError(errc::kStreamDomain, errc::kClosed, "Stream error from the server: " + condition));
    }

    void handleTls(const ElementPtr& e) {
        if (e->localName() != "proceed") {
            close(makeError(errc::kStreamDomain, errc::kProtocol, "The server refused to start TLS"));
            return;
        }
        state = State::Securing;
        readPaused = true;
        auto settings = std::make_shared<TLSSettings>();
        settings->peerName = jid.domain();
        auto gate = std::make_shared<Gate>();
        gate->done = [self = shared_from_this(), settings] {
            self->post([settings](Connection& c) { c.handshake(*settings); });
        };
        notify([gate, settings](StreamDelegate& d, Stream& s) { d.xmppStreamWillSecureWithSettings(s, *settings); });
    }

    void handshake(const TLSSettings& settings) {
        if (state == State::Closed) return;
        SSL* ssl = socket.native_handle();
        if (!settings.peerName.empty()) SSL_set_tlsext_host_name(ssl, settings.peerName.c_str());
        socket.set_verify_mode(asio::ssl::verify_none);  // the chain is evaluated after the handshake
        socket.async_handshake(
            asio::ssl::stream_base::client,
            [self = shared_from_this(), settings](const asio::error_code& ec) { self->onHandshake(ec, settings); });
    }

    void onHandshake(const asio::error_code& ec, const TLSSettings& settings) {
        if (state == State::Closed) return;
        if (ec) {
            close(makeError(errc::kStreamDomain, errc::kProtocol, "TLS handshake failed: " + ec.message()));
            return;
        }
        std::vector<std::string> chain;
        if (STACK_OF(X509)* certs = SSL_get_peer_cert_chain(socket.native_handle())) {
            for (int i = 0; i < sk_X509_num(certs); ++i) {
                unsigned char* der = nullptr;
                int len = i2d_X509(sk_X509_value(certs, i), &der);
                if (len > 0) chain.emplace_back(reinterpret_cast<char*>(der), static_cast<size_t>(len));
                OPENSSL_free(der);
            }
        }
        auto trust = std::make_shared<ServerTrust>(std::move(chain), settings.peerName);
        if (!settings.manualTrustEvaluation) {
            std::string reason;
            auto result = trust->evaluate(&reason);
            onTrustDecided(result == ServerTrust::Result::Proceed || result == ServerTrust::Result::Unspecified,
                           reason);
            return;
        }
        struct Decision {
            std::atomic<bool> decided{false};
            std::function<void(bool)> deliver;
            ~Decision() {
                if (!decided.exchange(true)) deliver(false);
            }
        };
        auto decision = std::make_shared<Decision>();
        decision->deliver = [weak = weak_from_this()](bool ok) {
            if (auto self = weak.lock())
                self->post([ok](Connection& c) { c.onTrustDecided(ok, "rejected by the application"); });
        };
        std::function<void(bool)> completion = [decision](bool ok) {
            if (!decision->decided.exchange(true)) decision->deliver(ok);
        };
        notify(
            [trust, completion](StreamDelegate& d, Stream& s) { d.xmppStreamDidReceiveTrust(s, trust, completion); });
    }

    void onTrustDecided(bool ok, const std::string& reason) {
        if (state != State::Securing) return;
        if (!ok) {
            close(
                makeError(errc::kStreamDomain, errc::kProtocol, "The server's certificate is not trusted: " + reason));
            return;
        }
        secure = true;
        state = State::Opening;
        readPaused = false;
        notify([](StreamDelegate& d, Stream& s) { d.xmppStreamDidSecure(s); });
        openStream();
        readSome();
    }

    // --- SASL ---

    void startAuthentication() {
        if (state != State::Authenticating) return;
        Gsasl* ctx = saslContext();
        saslComplete = false;
        if (!ctx || gsasl_client_start(ctx, mechanism.c_str(), &sasl) != GSASL_OK) {
            failAuthentication("temporary-auth-failure", "cannot start " + mechanism);
            return;
        }
        gsasl_property_set(sasl, GSASL_AUTHID, jid.user().c_str());
        gsasl_property_set(sasl, GSASL_PASSWORD, password.c_str());
        gsasl_property_set(sasl, GSASL_SERVICE, "xmpp");
        gsasl_property_set(sasl, GSASL_HOSTNAME, jid.domain().c_str());
        std::string initial;
        if (!saslStep("", initial)) return;
        auto auth = Element::make("auth", kSaslNs);
        auth->setAttribute("mechanism", mechanism);
        auth->addText(initial.empty() ? "=" : initial);
        sendStanza(auth);
    }

    // One SASL step; false (after reporting) when the mechanism fails.
    bool saslStep(const std::string& in, std::string& out) {
        char* output = nullptr;
        int rc = gsasl_step64(sasl, in == "=" ? "" : in.c_str(), &output);
        if (output) {
            out = output;
            gsasl_free(output);
        }
        if (rc == GSASL_OK) saslComplete = true;
        if (rc != GSASL_OK && rc != GSASL_NEEDS_MORE) {
            failAuthentication("not-authorized", gsasl_strerror(rc));
            return false;
        }
        return true;
    }

    void failAuthentication(const std::string& condition, const std::string& text) {
        auto failure = Element::make("failure", kSaslNs);
        failure->addChild(condition, kSaslNs);
        failure->addChild(Element::makeWithText("text", text, kSaslNs));
        if (state == State::Authenticating) sendStanza(Element::make("abort", kSaslNs));
        authenticationRefused(failure);
    }

    void authenticationRefused(const ElementPtr& failure) {
        if (sasl) {
            gsasl_finish(sasl);
            sasl = nullptr;
        }
        password.clear();
        if (state == State::Authenticating) state = State::Ready;
        notify([failure](StreamDelegate& d, Stream& s) { d.xmppStreamDidNotAuthenticate(s, failure); });
    }

    void handleSasl(const ElementPtr& e) {
        if (state != State::Authenticating || !sasl) return;
        auto name = e->localName();
        if (name == "challenge") {
            std::string response;
            if (!saslStep(e->stringValue(), response)) return;
            auto r = Element::make("response", kSaslNs);
            r->addText(response.empty() ? "=" : response);
            sendStanza(r);
        } else if (name == "success") {
            // The server's final proof comes with the success or in a last challenge; without it
            // (or with a wrong one) the server has not shown that it knows the password.
            std::string data = e->stringValue(), ignored;
            if (!data.empty() && !saslStep(data, ignored)) return;
            if (!saslComplete) {
                auto failure = Element::make("failure", kSaslNs);
                failure->addChild("not-authorized", kSaslNs);
                failure->addChild(
                    Element::makeWithText("text", "the server did not prove that it knows the password", kSaslNs));
                authenticationRefused(failure);
                close(makeError(errc::kStreamDomain, errc::kProtocol,
                                "The server's authentication proof is missing or wrong"));
                return;
            }
            gsasl_finish(sasl);
            sasl = nullptr;
            password.clear();
            state = State::Binding;
            phase = Phase::AfterAuth;
            restartStream();
        } else if (name == "failure") {
            authenticationRefused(e);
        }
    }

    // --- compression ---

    void handleCompression(const ElementPtr& e) {
        if (e->localName() == "compressed") {
            if (deflateInit(&deflater, Z_DEFAULT_COMPRESSION) != Z_OK || inflateInit(&inflater) != Z_OK) {
                close(makeError(errc::kStreamDomain, errc::kProtocol, "Cannot start compression"));
                return;
            }
            zlibReady = true;
            compressed = true;
            restartStream();
        } else if (e->localName() == "failure") {
            bind();  // compression refused: carry on uncompressed
        }
    }

    // --- binding and session ---

    void bind() {
        if (!features || !features->element("bind", kBindNs)) {
            close(makeError(errc::kStreamDomain, errc::kProtocol, "The server does not offer resource binding"));
            return;
        }
        auto session = features->element("session", kSessionNs);
        sessionNeeded = session && !session->element("optional");
        auto iq = Element::make("iq");
        bindId = Stream::uuid();
        iq->setAttribute("type", "set");
        iq->setAttribute("id", bindId);
        auto b = iq->addChild("bind", kBindNs);
        if (!jid.resource().empty()) b->addChild(Element::makeWithText("resource", jid.resource()));
        sendStanza(iq);
    }

    void onBound(const ElementPtr& iq) {
        bindId.clear();
        if (iq->type() != "result") return authenticationRefused(iq);
        if (auto b = iq->element("bind", kBindNs))
            if (auto full = JID::parse(b->childText("jid"))) {
                jid = *full;
                if (auto s = stream()) s->setMyJID(*full);
            }
        if (sessionNeeded) {
            auto session = Element::make("iq");
            sessionId = Stream::uuid();
            session->setAttribute("type", "set");
            session->setAttribute("id", sessionId);
            session->addChild("session", kSessionNs);
            sendStanza(session);
            return;
        }
        authenticated();
    }

    void authenticated() {
        sessionId.clear();
        state = State::Authenticated;
        notify([](StreamDelegate& d, Stream& s) { d.xmppStreamDidAuthenticate(s); });
    }

    // --- stanzas ---

    void handleStanza(const ElementPtr& e) {
        auto id = e->id();
        if (e->isIQ() && (e->type() == "result" || e->type() == "error")) {
            if (!bindId.empty() && id == bindId) return onBound(e);
            if (!sessionId.empty() && id == sessionId) {
                if (e->type() == "result") return authenticated();
                sessionId.clear();
                return authenticationRefused(e);
            }
            if (!registerId.empty() && id == registerId) return onRegistered(e);
        }
        if (state != State::Authenticated && state != State::Ready && state != State::Registering) return;
        if (e->isIQ()) {
            bool request = e->type() == "get" || e->type() == "set";
            if (request && e->type() == "get" && e->element("ping", kPingNs)) {
                sendStanza(reply(e, "result"));
                return;
            }
            auto gate = std::make_shared<Gate>();
            auto handled = std::make_shared<std::atomic<bool>>(false);
            if (request)
                gate->done = [weak = weak_from_this(), handled, e] {
                    if (handled->load()) return;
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
        if (request->hasAttribute("from")) iq->setAttribute("to", request->attributeString("from"));
        iq->setAttribute("id", request->id());
        return iq;
    }

    void answerUnhandled(const ElementPtr& request) {
        if (state == State::Closed) return;
        auto iq = reply(request, "error");
        for (auto& child : request->children()) iq->addChild(child->copy());
        auto error = iq->addChild("error");
        error->setAttribute("type", "cancel");
        error->addChild("service-unavailable", kStanzasNs);
        sendStanza(iq);
    }

    // --- registration ---

    void startRegistration() {
        auto iq = Element::make("iq");
        registerId = Stream::uuid();
        iq->setAttribute("type", "set");
        iq->setAttribute("id", registerId);
        auto query = iq->addChild("query", kRegisterNs);
        query->addChild(Element::makeWithText("username", jid.user()));
        query->addChild(Element::makeWithText("password", password));
        password.clear();
        sendStanza(iq);
    }

    void onRegistered(const ElementPtr& iq) {
        registerId.clear();
        if (state == State::Registering) state = State::Ready;
        if (iq->type() == "result")
            notify([](StreamDelegate& d, Stream& s) { d.xmppStreamDidRegister(s); });
        else
            notify([iq](StreamDelegate& d, Stream& s) { d.xmppStreamDidNotRegister(s, iq); });
    }
};

// --- the stream ---

std::shared_ptr<Stream> Stream::create() { return std::shared_ptr<Stream>(new Stream()); }

Stream::~Stream() {
    if (auto c = connection_) asio::post(ioContext(), [c] { c->close(std::nullopt); });
}

void Stream::addTrustedCertificateAuthorities(const std::string& pemFile) {
    std::lock_guard lock(trustMutex());
    addedAuthorities().push_back(pemFile);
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
    if (c) c->post([](Connection& conn) { conn.scheduleKeepAlive(); });
}
double Stream::keepAliveInterval() const {
    std::lock_guard lock(mutex_);
    return keepAlive_;
}

bool Stream::connectWithTimeout(double timeoutSeconds, Error* error) {
    auto fail = [&](int64_t code, const std::string& text) {
        if (error) *error = makeError(errc::kStreamDomain, code, text);
        return false;
    };
    std::lock_guard lock(mutex_);
    if (connection_ && connection_->state != Connection::State::Closed)
        return fail(errc::kInvalidState, errc::kAlreadyConnecting);
    if (!myJID_.isValid()) return fail(errc::kInvalidState, "You must set myJID before calling connect.");
    auto c = std::make_shared<Connection>(limits_);
    c->owner = weak_from_this();
    c->host = hostName_.empty() ? myJID_.domain() : hostName_;
    c->port = hostPort_ ? hostPort_ : 5222;
    c->policy = tlsPolicy_;
    c->jid = myJID_;
    c->compressionWanted = compression_;
    c->connectTimeout = timeoutSeconds;
    c->sslContext.set_default_verify_paths();
    connection_ = c;
    c->post([](Connection& conn) { conn.start(); });
    return true;
}

bool Stream::authenticateWithPassword(const std::string& password, Error* error) {
    std::lock_guard lock(mutex_);
    auto c = connection_;
    auto fail = [&](int64_t code, const std::string& text) {
        if (error) *error = makeError(errc::kStreamDomain, code, text);
        return false;
    };
    if (!c || c->state != Connection::State::Ready)
        return fail(errc::kInvalidState, "Please wait until the stream is connected.");
    if (myJID_.user().empty()) return fail(errc::kInvalidState, "The stream's address has no user.");
    std::string mechanism;
    {
        std::lock_guard features(c->featuresMutex);
        auto offered = [&](const char* m) {
            return std::find(c->mechanisms.begin(), c->mechanisms.end(), m) != c->mechanisms.end();
        };
        if (offered("SCRAM-SHA-1"))
            mechanism = "SCRAM-SHA-1";
        else if (offered("PLAIN") && c->secure)
            mechanism = "PLAIN";  // never the password in the clear
    }
    if (mechanism.empty()) return fail(errc::kUnsupported, "No suitable authentication method found");
    auto expected = Connection::State::Ready;
    if (!c->state.compare_exchange_strong(expected, Connection::State::Authenticating))
        return fail(errc::kInvalidState, "Please wait until the stream is connected.");
    c->post([password, mechanism, jid = myJID_](Connection& conn) {
        conn.password = password;
        conn.mechanism = mechanism;
        conn.jid = jid;
        conn.startAuthentication();
    });
    return true;
}

bool Stream::registerWithPassword(const std::string& password, Error* error) {
    std::lock_guard lock(mutex_);
    auto c = connection_;
    auto fail = [&](int64_t code, const std::string& text) {
        if (error) *error = makeError(errc::kStreamDomain, code, text);
        return false;
    };
    if (myJID_.user().empty()) return fail(errc::kInvalidState, "The stream's address has no user.");
    auto expected = Connection::State::Ready;
    if (!c || !c->state.compare_exchange_strong(expected, Connection::State::Registering))
        return fail(errc::kInvalidState, "Please wait until the stream is connected.");
    c->post([password, jid = myJID_](Connection& conn) {
        conn.password = password;
        conn.jid = jid;
        conn.startRegistration();
    });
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
            if (conn.state == Connection::State::Closed) return;
            conn.write("</stream:stream>");
            conn.closeWhenWritten = true;
            if (!conn.writing) conn.writeNext();
        });
}

void Stream::sendElement(const ElementPtr& element) {
    if (!element) return;
    std::shared_ptr<Connection> c;
    std::vector<std::function<void(Element&)>> decorators;
    {
        std::lock_guard lock(mutex_);
        c = connection_;
        for (auto& d : decorators_) decorators.push_back(d.second);
    }
    auto done = [element](Connection& conn, const std::optional<Error>& error) {
        conn.notify([element, error](StreamDelegate& d, Stream& s) {
            if (error) {
                if (element->isIQ())
                    d.xmppStreamDidFailToSendIQ(s, element, *error);
                else if (element->isMessage())
                    d.xmppStreamDidFailToSendMessage(s, element, *error);
                else if (element->isPresence())
                    d.xmppStreamDidFailToSendPresence(s, element, *error);
            } else {
                if (element->isIQ())
                    d.xmppStreamDidSendIQ(s, element);
                else if (element->isMessage())
                    d.xmppStreamDidSendMessage(s, element);
                else if (element->isPresence())
                    d.xmppStreamDidSendPresence(s, element);
            }
        });
    };
    if (!c) {
        auto error = makeError(errc::kStreamDomain, errc::kInvalidState, "The stream is not connected.");
        delegates_.invoke([self = shared_from_this(), element, error](StreamDelegate& d) {
            if (element->isIQ())
                d.xmppStreamDidFailToSendIQ(*self, element, error);
            else if (element->isMessage())
                d.xmppStreamDidFailToSendMessage(*self, element, error);
            else if (element->isPresence())
                d.xmppStreamDidFailToSendPresence(*self, element, error);
        });
        return;
    }
    c->post([element, decorators, done](Connection& conn) {
        auto state = conn.state.load();
        if (state != Connection::State::Authenticated && state != Connection::State::Ready &&
            state != Connection::State::Registering) {
            done(conn, makeError(errc::kStreamDomain, errc::kInvalidState, "The stream is not connected."));
            return;
        }
        for (auto& decorate : decorators) decorate(*element);
        conn.sendStanza(element);
        done(conn, std::nullopt);
    });
}

std::string Stream::uuid() {
    unsigned char b[16];
    RAND_bytes(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0x0F];
    }
    return out;
}

std::string Stream::generateUUID() const { return uuid(); }

bool Stream::isDisconnected() const {
    std::lock_guard lock(mutex_);
    return !connection_ || connection_->state == Connection::State::Closed;
}
bool Stream::isConnecting() const {
    std::lock_guard lock(mutex_);
    if (!connection_) return false;
    auto s = connection_->state.load();
    return s == Connection::State::Connecting || s == Connection::State::Opening || s == Connection::State::Securing;
}
bool Stream::isConnected() const {
    std::lock_guard lock(mutex_);
    if (!connection_) return false;
    auto s = connection_->state.load();
    return s != Connection::State::Connecting && s != Connection::State::Opening && s != Connection::State::Securing &&
           s != Connection::State::Closed;
}
bool Stream::isAuthenticated() const {
    std::lock_guard lock(mutex_);
    return connection_ && connection_->state == Connection::State::Authenticated;
}
bool Stream::isSecure() const {
    std::lock_guard lock(mutex_);
    return connection_ && connection_->secure;
}
bool Stream::isCompressed() const {
    std::lock_guard lock(mutex_);
    return connection_ && connection_->compressed;
}

void Stream::addDelegate(const std::shared_ptr<StreamDelegate>& delegate, std::shared_ptr<dispatch::Queue> queue) {
    delegates_.add(delegate, std::move(queue));
}
void Stream::removeDelegate(const StreamDelegate* delegate) { delegates_.remove(delegate); }

void Stream::registerModule(const std::shared_ptr<Module>& module) {
    {
        std::lock_guard lock(mutex_);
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
