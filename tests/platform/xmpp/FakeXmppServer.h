#pragma once
// A scripted XMPP server on loopback for tests: one client at a time, StartTLS with a test CA,
// SASL SCRAM-SHA-1 and PLAIN, optional zlib compression, bind and session, then a script of
// rules that answer stanza by stanza. Tests can also send, wait for stanzas, or speak raw bytes.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/xmpp/Element.h"

namespace platform::xmpp::testing {

class FakeXmppServer {
public:
    struct Options {
        std::string domain = "example.com";
        // The loopback port to listen on; 0 for one the system picks. When the port is taken the
        // server listens on another (port() tells).
        uint16_t port = 0;
        bool offerTls = true;
        bool requireTls = false;
        std::vector<std::string> mechanisms{"SCRAM-SHA-1", "PLAIN"};
        bool offerCompression = false;
        bool offerSession = false;
        // Sends the SCRAM success without the server's proof (a server that does not know the password).
        bool omitScramProof = false;
        std::map<std::string, std::string> users{{"alice", "secret"}};
        // When set, the server skips XMPP entirely: once the client has sent something, it
        // writes these bytes and closes the connection.
        std::optional<std::string> rawReply;
        // When set, the server accepts connections and never says anything.
        bool silent = false;
        // The negotiation step at which the server stops answering: "sasl", "compression", "bind",
        // "session" or "registration" (the element that starts the step is read and left unanswered).
        std::string silentAt;
    };

    using Match = std::function<bool(const Element&)>;
    using Reply = std::function<std::vector<std::string>(const Element&)>;

    FakeXmppServer();
    explicit FakeXmppServer(Options options);
    ~FakeXmppServer();

    uint16_t port() const { return port_; }
    const Options& options() const { return options_; }
    // The PEM file of the test CA that signed the server's certificate (made once per process).
    static std::string caFile();

    // Script: every stanza received after binding that `match` accepts is answered with the
    // stanzas `reply` returns (XML texts). Rules are tried in the order they were added.
    void answer(Match match, Reply reply);

    // Sends a stanza (or any text) to the connected client.
    void send(const std::string& xml);
    // Ends the connection without a closing tag.
    void dropConnection();

    // Waits (real time) for a stanza received after binding that `match` accepts; null on time-out.
    ElementPtr waitForStanza(const Match& match, double seconds = 5);
    // Waits until the client has authenticated and bound.
    bool waitForBound(double seconds = 5);
    // Waits until the connection has ended.
    bool waitForDisconnect(double seconds = 5);

    size_t keepAlivesReceived() const;  // whitespace-only reads after binding
    bool clientUsedTls() const;
    bool clientUsedCompression() const;
    std::string mechanismUsed() const;
    size_t connectionsAccepted() const;

    struct Session;

private:
    void run();
    void serve(int fd);

    Options options_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
    bool stop_ = false;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::pair<Match, Reply>> rules_;
    std::deque<std::string> outbox_;
    bool dropRequested_ = false;
    std::vector<ElementPtr> received_;
    bool bound_ = false;
    bool connected_ = false;
    size_t keepAlives_ = 0;
    bool usedTls_ = false;
    bool usedCompression_ = false;
    std::string mechanism_;
    size_t accepted_ = 0;
};

}  // namespace platform::xmpp::testing
