#pragma once
// The XMPP client stream: TCP with a connect time-out, StartTLS, SASL (SCRAM-SHA-1, PLAIN over TLS),
// optional zlib stream compression, resource binding and session establishment, in-band
// registration, whitespace keep-alive, answers to pings and to IQ requests nobody handled.
//
// All network work runs on one background I/O thread; listeners hear of everything on their own
// queues. Every time-out runs on the platform clock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/PlatformError.h"
#include "platform/xmpp/Element.h"
#include "platform/xmpp/JID.h"
#include "platform/xmpp/StreamParser.h"

namespace platform::xmpp {

// A failure of the stream or of its socket; its text is localizedDescription().
using Error = platform::PlatformError;
Error makeError(const std::string& domain, int64_t code, const std::string& description);

namespace errc {
inline constexpr const char* kStreamDomain = "xmpp.stream";
inline constexpr const char* kSocketDomain = "xmpp.socket";
inline constexpr const char* kPosixDomain = "posix";

inline constexpr int64_t kInvalidState = 1;  // connect while connected or connecting; missing set-up
inline constexpr int64_t kInvalidParameter = 2;
inline constexpr int64_t kConnectTimeout = 3;
inline constexpr int64_t kClosed = 7;         // the server ended the stream or closed the connection
inline constexpr int64_t kSocketFailure = 8;  // other socket failures, and host names that do not resolve
inline constexpr int64_t kProtocol = 9;       // malformed or oversized XML, failed negotiation or TLS
inline constexpr int64_t kUnsupported = 10;   // no usable authentication mechanism
inline constexpr int64_t kExiting = 11;       // connect once the process has begun to exit

inline constexpr const char* kAlreadyConnecting = "Attempting to connect while already connected or connecting.";
}  // namespace errc

// What the stream uses to secure itself; listeners may change it before TLS starts.
struct TLSSettings {
    std::string peerName;                // expected name on the server's certificate
    bool manualTrustEvaluation = false;  // the listeners decide through xmppStreamDidReceiveTrust
};

// The server's certificate chain, evaluated against the system's roots plus the added authorities.
class ServerTrust {
public:
    enum class Result { Invalid, Proceed, Unspecified, Deny, RecoverableFailure, FatalFailure };

    ServerTrust(std::vector<std::string> chainDer, std::string peerName);
    Result evaluate(std::string* reason = nullptr) const;
    const std::string& peerName() const { return peerName_; }

private:
    std::vector<std::string> chainDer_;  // leaf first
    std::string peerName_;
};

class Stream;
class Module;

// Listener of a stream; every callback is optional.
class StreamDelegate {
public:
    virtual ~StreamDelegate() = default;
    virtual void xmppStreamDidConnect(Stream&) {}
    virtual void xmppStreamDidDisconnect(Stream&, const std::optional<Error>&) {}
    virtual void xmppStreamWillSecureWithSettings(Stream&, TLSSettings&) {}
    // Call `completion` with true to accept the server. Not calling it rejects the server.
    virtual void xmppStreamDidReceiveTrust(Stream&, const std::shared_ptr<ServerTrust>&,
                                           std::function<void(bool)> /*completion*/) {}
    virtual void xmppStreamDidSecure(Stream&) {}
    virtual void xmppStreamDidAuthenticate(Stream&) {}
    virtual void xmppStreamDidNotAuthenticate(Stream&, const ElementPtr& /*failure*/) {}
    virtual void xmppStreamDidRegister(Stream&) {}
    virtual void xmppStreamDidNotRegister(Stream&, const ElementPtr& /*error*/) {}
    virtual void xmppStreamDidReceiveError(Stream&, const ElementPtr& /*streamError*/) {}
    // Returns true when the listener handled the IQ. A get or set that no listener handled is
    // answered with service-unavailable.
    virtual bool xmppStreamDidReceiveIQ(Stream&, const ElementPtr&) { return false; }
    virtual void xmppStreamDidReceiveMessage(Stream&, const ElementPtr&) {}
    virtual void xmppStreamDidReceivePresence(Stream&, const ElementPtr&) {}
    virtual void xmppStreamDidSendIQ(Stream&, const ElementPtr&) {}
    virtual void xmppStreamDidSendMessage(Stream&, const ElementPtr&) {}
    virtual void xmppStreamDidSendPresence(Stream&, const ElementPtr&) {}
    virtual void xmppStreamDidFailToSendIQ(Stream&, const ElementPtr&, const Error&) {}
    virtual void xmppStreamDidFailToSendMessage(Stream&, const ElementPtr&, const Error&) {}
    virtual void xmppStreamDidFailToSendPresence(Stream&, const ElementPtr&, const Error&) {}
    virtual void xmppStreamDidRegisterModule(Stream&, const std::shared_ptr<Module>&) {}
    virtual void xmppStreamWillUnregisterModule(Stream&, const std::shared_ptr<Module>&) {}
};

class Stream : public std::enable_shared_from_this<Stream> {
public:
    enum class StartTLSPolicy { Allowed = 0, Preferred = 1, Required = 2 };

    static std::shared_ptr<Stream> create();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Authorities trusted besides the system's (PEM file), for every stream of the process.
    static void addTrustedCertificateAuthorities(const std::string& pemFile);

    // Set-up, read when a connection starts.
    void setHostName(const std::string& name);  // empty: the domain of myJID
    std::string hostName() const;
    void setHostPort(uint16_t port);  // 0: 5222
    uint16_t hostPort() const;
    void setStartTLSPolicy(StartTLSPolicy policy);
    void setMyJID(const JID& jid);
    JID myJID() const;
    void setEnableCompression(bool on);  // XEP-0138 zlib, used when the server offers it
    void setParserLimits(StreamParser::Limits limits);
    // Whitespace keep-alive: a space once `seconds` passed with nothing sent; 0 or less: off.
    void setKeepAliveInterval(double seconds);
    double keepAliveInterval() const;

    // Starts connecting; a negative time-out means none. False (with the reason) when it cannot start.
    bool connectWithTimeout(double timeoutSeconds, Error* error = nullptr);
    bool authenticateWithPassword(const std::string& password, Error* error = nullptr);
    bool registerWithPassword(const std::string& password, Error* error = nullptr);
    void disconnect();
    void disconnectAfterSending();
    void sendElement(const ElementPtr& element);

    std::string generateUUID() const;
    static std::string uuid();  // a new random UUID text

    bool isDisconnected() const;
    bool isConnecting() const;
    bool isConnected() const;  // negotiated and ready to authenticate, or authenticated
    bool isAuthenticated() const;
    bool isSecure() const;
    bool isCompressed() const;
    uint64_t numberOfBytesSent() const { return bytesSent_; }
    uint64_t numberOfBytesReceived() const { return bytesReceived_; }

    // Listeners, each called on its queue.
    void addDelegate(const std::shared_ptr<StreamDelegate>& delegate, std::shared_ptr<dispatch::Queue> queue);
    void removeDelegate(const StreamDelegate* delegate);

    // Modules attached to the stream.
    void registerModule(const std::shared_ptr<Module>& module);
    void unregisterModule(const Module* module);
    std::vector<std::shared_ptr<Module>> modules() const;

    // Changes every outgoing stanza of the kind just before it is written (on the I/O thread; the
    // function must be thread-safe). One decorator per owner.
    void setOutgoingDecorator(const void* owner, std::function<void(Element&)> decorator);
    void removeOutgoingDecorator(const void* owner);

    struct Connection;  // one TCP connection and its negotiation

private:
    Stream() = default;
    friend struct Connection;
    static void reportSend(const std::shared_ptr<Stream>& self, const ElementPtr& element,
                           const std::optional<Error>& error);

    mutable std::mutex mutex_;
    std::string hostName_;
    uint16_t hostPort_ = 0;
    StartTLSPolicy tlsPolicy_ = StartTLSPolicy::Allowed;
    JID myJID_;
    bool compression_ = false;
    StreamParser::Limits limits_;
    double keepAlive_ = 0;
    std::shared_ptr<Connection> connection_;
    std::vector<std::weak_ptr<Module>> modules_;
    std::vector<std::pair<const void*, std::function<void(Element&)>>> decorators_;

    std::atomic<uint64_t> bytesSent_{0};
    std::atomic<uint64_t> bytesReceived_{0};
    MulticastDelegate<StreamDelegate> delegates_;
};

}  // namespace platform::xmpp
