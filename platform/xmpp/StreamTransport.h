#pragma once
// The stream's transport: one TCP connection on the process's I/O thread, its TLS layer and the
// decision to trust the server, zlib compression both ways, the write queue, the whitespace
// keep-alive, one deadline, and the parser that turns what arrives into stream events. It knows
// nothing of XMPP beyond the parser; its listener decides what the events mean.
//
// Every member runs on the I/O thread (post() gets there), except isSecure() and isCompressed().
#include <asio.hpp>
#include <asio/ssl.hpp>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/xmpp/Stream.h"
#include "platform/xmpp/StreamParser.h"

namespace platform::xmpp {

// Hears the transport, on the I/O thread.
class StreamTransportListener {
public:
    virtual ~StreamTransportListener() = default;
    virtual void transportDidConnect() = 0;  // the TCP connection is up
    virtual void transportDidReceive(const StreamParser::Event& event) = 0;
    virtual void transportDidSecure() = 0;                                  // TLS is up and the server trusted
    virtual void transportDidClose(const std::optional<Error>& error) = 0;  // once, whatever the reason
    virtual void transportDidTransfer(size_t sent, size_t received) = 0;
};

class StreamTransport : public std::enable_shared_from_this<StreamTransport> {
public:
    // Asks the application whether to trust the server; `decide` may be called from any thread,
    // and not calling it refuses the server.
    using TrustQuestion = std::function<void(std::shared_ptr<ServerTrust>, std::function<void(bool)> decide)>;

    // The one I/O thread of every stream of the process.
    static asio::io_context& ioContext();
    // Authorities trusted besides the system's, for every connection of the process.
    static void addTrustedAuthorities(const std::string& pemFile);
    static std::vector<std::string> trustedAuthorities();

    // A new transport; null once the process has begun to exit, when no connection may start.
    static std::shared_ptr<StreamTransport> make(StreamParser::Limits limits,
                                                 std::weak_ptr<StreamTransportListener> listener);
    ~StreamTransport();
    StreamTransport(const StreamTransport&) = delete;
    StreamTransport& operator=(const StreamTransport&) = delete;

    template <class F>
    void post(F&& f) {
        asio::post(ioContext(), [self = shared_from_this(), f = std::forward<F>(f)]() mutable { f(*self); });
    }

    void connect(const std::string& host, uint16_t port);
    void write(std::string data);
    // Starts a new XML document: the parser starts over, `header` is written, and whatever the old
    // document still held in what was read is dropped.
    void openDocument(std::string header);
    // Reading stops until secure() has finished.
    void pauseReading() { readPaused_ = true; }
    // TLS handshake, then the server's chain is evaluated (or handed to `ask` when the settings
    // call for manual evaluation). Writes wait until it is done.
    void secure(const TLSSettings& settings, TrustQuestion ask);
    // zlib both ways from the next byte on; false when it cannot start.
    bool compress();
    // A space once `interval` seconds (clock time) passed with nothing written; 0 or less: off.
    void setKeepAlive(double interval);
    // Runs `expired` after `seconds` of clock time unless re-armed or cancelled first.
    void setDeadline(double seconds, std::function<void()> expired);
    void cancelDeadline();
    void closeAfterWriting();
    // Closes the socket and reports `error` to the listener; later calls do nothing.
    void close(std::optional<Error> error);

    bool isClosed() const { return closed_; }
    bool isSecure() const { return secure_; }
    bool isCompressed() const { return compressed_; }

private:
    StreamTransport(StreamParser::Limits limits, std::weak_ptr<StreamTransportListener> listener);
    static Error socketError(const asio::error_code& ec);
    std::shared_ptr<StreamTransportListener> listener() const { return listener_.lock(); }
    void onConnected(const asio::error_code& ec);
    void readSome();
    void onRead(const asio::error_code& ec, size_t n);
    bool inflateInto(const char* data, size_t n);
    void deliver(std::vector<StreamParser::Event> events);
    std::string deflated(const std::string& in);
    void writeNext();
    void onWritten(const asio::error_code& ec, size_t n);
    void scheduleKeepAlive();
    void onHandshake(const asio::error_code& ec, const TLSSettings& settings, TrustQuestion ask);
    void onTrustDecided(bool ok, const std::string& reason);

    std::weak_ptr<StreamTransportListener> listener_;
    // What reaches into the global state of OpenSSL and libxml2, apart so that it can be left as it
    // is once the process exits (see the destructor).
    struct Native {
        asio::ssl::context context{asio::ssl::context::tls_client};
        asio::ssl::stream<asio::ip::tcp::socket> socket;
        StreamParser parser;
        Native(asio::io_context& io, StreamParser::Limits limits) : socket(io, context), parser(limits) {}
    };
    std::unique_ptr<Native> native_;
    asio::ssl::stream<asio::ip::tcp::socket>& socket_;  // native_->socket
    asio::ip::tcp::resolver resolver_;
    asio::steady_timer deadline_;
    asio::steady_timer keepAliveTimer_;
    std::array<char, 16 * 1024> readBuffer_{};
    StreamParser& parser_;  // native_->parser
    bool readPaused_ = false;
    bool delivering_ = false;  // inside deliver()
    bool dropRest_ = false;    // a new document started while delivering
    bool securing_ = false;    // between secure() and the trust decision
    std::atomic<bool> closed_{false};
    std::atomic<bool> secure_{false};
    std::atomic<bool> compressed_{false};
    z_stream deflater_{};
    z_stream inflater_{};

    std::deque<std::string> writeQueue_;
    bool writing_ = false;
    bool closeWhenWritten_ = false;
    double lastSend_ = 0;
    double keepAliveInterval_ = 0;
    uint64_t keepAliveGeneration_ = 0;
};

}  // namespace platform::xmpp
