#pragma once
// The stream's negotiation as a state machine of its own: features, StartTLS, SASL (SCRAM-SHA-1,
// PLAIN), zlib compression, resource binding, session establishment and in-band registration. It is
// fed the top-level elements the server sends and answers through its host; it makes no socket
// call, so it can be driven by elements alone.
//
// Every member runs on one thread (the stream's I/O thread), except state(), claim(), isSecure()
// and preferredMechanism(), which any thread may call.
#include <gsasl.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/xmpp/Element.h"
#include "platform/xmpp/JID.h"
#include "platform/xmpp/Stream.h"

namespace platform::xmpp {

namespace ns {
inline constexpr const char* kClient = "jabber:client";
inline constexpr const char* kStreams = "http://etherx.jabber.org/streams";
inline constexpr const char* kTls = "urn:ietf:params:xml:ns:xmpp-tls";
inline constexpr const char* kSasl = "urn:ietf:params:xml:ns:xmpp-sasl";
inline constexpr const char* kBind = "urn:ietf:params:xml:ns:xmpp-bind";
inline constexpr const char* kSession = "urn:ietf:params:xml:ns:xmpp-session";
inline constexpr const char* kCompressFeature = "http://jabber.org/features/compress";
inline constexpr const char* kCompress = "http://jabber.org/protocol/compress";
inline constexpr const char* kRegister = "jabber:iq:register";
}  // namespace ns

class StreamNegotiation {
public:
    enum class State {
        Connecting,       // TCP
        Opening,          // stream header sent, waiting for the features
        StartingTLS,      // starttls sent, waiting for proceed
        Securing,         // TLS handshake and trust decision
        Ready,            // negotiated: the caller may authenticate or register
        Authenticating,   // SASL
        Registering,      // in-band registration
        Compressing,      // compress sent, waiting for compressed
        Binding,          // new stream after authentication, then resource binding
        StartingSession,  // session set-up
        Authenticated,
        Closed
    };

    // What the negotiation asks of the connection around it.
    class Host {
    public:
        virtual ~Host() = default;
        virtual void negotiationSend(const ElementPtr& element) = 0;
        // Opens a new stream (a new header); what the old one still held is dropped.
        virtual void negotiationOpenStream() = 0;
        // The server agreed to StartTLS: secure the connection, then call secured().
        virtual void negotiationStartTls(const std::string& peerName) = 0;
        // The server agreed to compression: zlib from the next byte on; false when it cannot start.
        virtual bool negotiationStartCompression() = 0;
        // Ends the connection; a non-empty `streamErrorCondition` is sent to the server first.
        virtual void negotiationFail(const Error& error, const std::string& streamErrorCondition) = 0;
        // The step now waiting for the server, or none: each step has its own deadline.
        virtual void negotiationAwaits(std::optional<State> step) = 0;
        virtual void negotiationDidConnect() = 0;
        virtual void negotiationDidBind(const JID& full) = 0;
        virtual void negotiationDidAuthenticate() = 0;
        virtual void negotiationDidNotAuthenticate(const ElementPtr& failure) = 0;
        virtual void negotiationDidRegister(const ElementPtr& iq, bool registered) = 0;
    };

    struct Settings {
        JID jid;
        Stream::StartTLSPolicy policy = Stream::StartTLSPolicy::Allowed;
        bool compression = false;
    };

    StreamNegotiation(Host& host, Settings settings);
    ~StreamNegotiation();
    StreamNegotiation(const StreamNegotiation&) = delete;
    StreamNegotiation& operator=(const StreamNegotiation&) = delete;

    State state() const { return state_; }
    static const char* stepName(State state);
    bool isSecure() const { return secure_; }
    // The mechanism an authentication would use: SCRAM-SHA-1, else PLAIN over TLS; empty when none fits.
    std::string preferredMechanism() const;
    // Any thread: Ready becomes `to` (Authenticating or Registering); false when not Ready.
    bool claim(State to);

    // The TCP connection is up: the first stream opens.
    void opened();
    // A top-level element from the server; false when it is no part of the negotiation.
    bool handle(const ElementPtr& element);
    // TLS is up and the server trusted.
    void secured();
    // After claim(Authenticating) / claim(Registering).
    void authenticate(const std::string& password, const std::string& mechanism, const JID& jid);
    void registerAccount(const std::string& password, const JID& jid);
    // The connection ended.
    void closed();

private:
    void enter(State state);
    void handleFeatures(const ElementPtr& features);
    void handleTls(const ElementPtr& e);
    void handleSasl(const ElementPtr& e);
    void handleCompression(const ElementPtr& e);
    bool saslStep(const std::string& in, std::string& out);
    void failAuthentication(const std::string& condition, const std::string& text);
    void authenticationRefused(const ElementPtr& failure);
    void bind();
    void onBound(const ElementPtr& iq);
    void onSession(const ElementPtr& iq);
    void authenticated();
    void onRegistered(const ElementPtr& iq);
    ElementPtr setIQ(std::string& id);

    Host& host_;
    Settings settings_;
    std::atomic<State> state_{State::Connecting};
    std::atomic<bool> secure_{false};
    bool compressed_ = false;
    bool afterAuth_ = false;
    ElementPtr features_;
    mutable std::mutex mechanismsMutex_;
    std::vector<std::string> mechanisms_;  // offered by the server
    Gsasl_session* sasl_ = nullptr;
    std::string password_;
    bool saslComplete_ = false;  // the mechanism finished on our side (server proof checked)
    bool sessionNeeded_ = false;
    std::string bindId_, sessionId_, registerId_;
};

}  // namespace platform::xmpp
