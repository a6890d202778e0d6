/*
 * Owns one client connection on the shared I/O thread. connect() resolves and connects, then a
 * read loop passes the bytes (through zlib once compress() has succeeded) to the StreamParser and
 * hands each event to the listener. write() queues strings and sends them one at a time. secure()
 * halts reading and writing until the TLS handshake and the trust decision are done. The closed_,
 * securing_ and readPaused_ flags are checked after every asynchronous completion and every
 * listener call, because the listener may close or pause the transport from inside any callback.
 * close() runs once, stops everything and reports to the listener.
 */
#include "platform/xmpp/StreamTransport.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "platform/dispatch/Clock.h"

namespace platform::xmpp {

namespace {

// The streams' share of the process: the one I/O thread, and the end of their TLS work at exit.
//
// OpenSSL frees its global state in an exit handler of its own, while a session may still be
// reconnecting: the I/O thread in a handshake, a delayed reconnect on a queue making a new
// transport. Our exit handler is registered once OpenSSL is initialised, so it runs before
// OpenSSL's: it waits for any transport being made or freed on another thread, lets no new one
// start, and stops and joins the I/O thread. Nothing here is ever destroyed, so a late post or
// transport from a static object's destructor is harmless.
class TlsRuntime {
public:
    // Made on first use and never deleted, so the exit handler and any caller after exit always
    // find a live object.
    static TlsRuntime& shared() {
        static auto* runtime = new TlsRuntime;
        return *runtime;
    }

    asio::io_context& context() { return context_; }

    // Holds off the exit handler while the caller uses OpenSSL off the I/O thread. Owns no lock
    // once the process is exiting: the caller must then leave OpenSSL alone.
    std::shared_lock<std::shared_mutex> enter() {
        // Any number of callers may hold the shared lock at once. stop() takes the unique lock, so
        // it waits until every holder releases. Once exiting_ is set, the returned lock owns
        // nothing, and callers test it as false.
        std::shared_lock lock(mutex_);
        if (exiting_) lock.unlock();
        return lock;
    }

    // Keeps what may no longer be freed once the process exits; held, so no leak is reported.
    void leave(const void* object) {
        // Pointers kept here are never freed.
        std::lock_guard lock(leftMutex_);
        left_.push_back(object);
    }

private:
    TlsRuntime() {
        // Exit handlers run in reverse order of registration. Initialising OpenSSL before calling
        // std::atexit below therefore makes stop() run before OpenSSL's own clean-up.
        OPENSSL_init_ssl(0, nullptr);  // registers OpenSSL's clean-up before ours below
        thread_ = std::thread([this] {
            // Without the work guard, run() would return as soon as no work was queued, and the
            // thread would end before the first connect.
            auto guard = asio::make_work_guard(context_);
            context_.run();
        });
        std::atexit([] { shared().stop(); });
    }

    void stop() {
        {
            // Taking the unique lock waits for every enter() holder to finish, and every enter()
            // after this point gets an empty lock.
            std::unique_lock lock(mutex_);
            exiting_ = true;
        }
        // Not under the lock: a handler may be freeing a transport, which enters first.
        context_.stop();
        // When exit() is reached from a handler, stop() runs on the I/O thread itself, which
        // cannot join itself, so it detaches instead.
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();  // exit() called from a handler
        else
            thread_.join();
    }

    asio::io_context context_;
    std::thread thread_;
    std::shared_mutex mutex_;
    bool exiting_ = false;
    std::mutex leftMutex_;
    std::vector<const void*> left_;
};

// Never destroyed: the I/O thread reads it while evaluating a server, up to its join at exit.
struct Authorities {
    std::mutex mutex;
    std::vector<std::string> files;
    static Authorities& shared() {
        static auto* authorities = new Authorities;
        return *authorities;
    }
};

}  // namespace

asio::io_context& StreamTransport::ioContext() { return TlsRuntime::shared().context(); }

void StreamTransport::addTrustedAuthorities(const std::string& pemFile) {
    auto& a = Authorities::shared();
    std::lock_guard lock(a.mutex);
    a.files.push_back(pemFile);
}

std::vector<std::string> StreamTransport::trustedAuthorities() {
    auto& a = Authorities::shared();
    std::lock_guard lock(a.mutex);
    return a.files;
}

// --- server trust ---

ServerTrust::ServerTrust(std::vector<std::string> chainDer, std::string peerName)
    : chainDer_(std::move(chainDer)), peerName_(std::move(peerName)) {}

// Every readable DER certificate is parsed, and unreadable ones are skipped. The first readable
// one is the leaf, and the rest are offered as untrusted intermediates. Anchors are the system
// defaults plus every added PEM file. The outcomes are: Invalid for an empty or wholly unreadable
// chain, FatalFailure when the process is exiting or the context cannot start, RecoverableFailure
// with OpenSSL's reason when verification fails, and Proceed otherwise. For example, with three
// DER entries where the second is unreadable, certs holds two, so the leaf has one intermediate.
ServerTrust::Result ServerTrust::evaluate(std::string* reason) const {
    auto fail = [&](Result r, const std::string& why) {
        if (reason) *reason = why;
        return r;
    };
    if (chainDer_.empty()) return fail(Result::Invalid, "no certificate");
    // The lock lives until the function returns, so exit waits for all the OpenSSL work below.
    auto tls = TlsRuntime::shared().enter();
    if (!tls) return fail(Result::FatalFailure, "the process is exiting");
    std::vector<X509*> certs;
    for (const auto& der : chainDer_) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        if (X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()))) certs.push_back(x);
    }
    X509_STORE* store = X509_STORE_new();
    X509_STORE_set_default_paths(store);
    for (const auto& file : StreamTransport::trustedAuthorities()) X509_STORE_load_file(store, file.c_str());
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
        // With an empty peer name, the chain is checked without any host name match.
        if (!peerName_.empty()) X509_VERIFY_PARAM_set1_host(param, peerName_.c_str(), peerName_.size());
        if (X509_verify_cert(ctx) == 1) {
            result = Result::Proceed;
        } else {
            why = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
        }
    }
    X509_STORE_CTX_free(ctx);
    // sk_X509_free frees only the stack, not the certificates it points to, so each certificate is
    // freed once, through certs.
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    for (X509* x : certs) X509_free(x);
    if (result != Result::Proceed) return fail(result, why);
    return result;
}

// --- connecting ---

std::shared_ptr<StreamTransport> StreamTransport::make(StreamParser::Limits limits,
                                                       std::weak_ptr<StreamTransportListener> listener) {
    // Returns null once the process is exiting. Otherwise the lock is held while the constructor
    // creates OpenSSL and libxml2 objects.
    auto tls = TlsRuntime::shared().enter();
    if (!tls) return nullptr;
    return std::shared_ptr<StreamTransport>(new StreamTransport(limits, std::move(listener)));
}

StreamTransport::StreamTransport(StreamParser::Limits limits, std::weak_ptr<StreamTransportListener> listener)
    : listener_(std::move(listener)),
      native_(std::make_unique<Native>(ioContext(), limits)),
      socket_(native_->socket),
      resolver_(ioContext()),
      deadline_(ioContext()),
      keepAliveTimer_(ioContext()),
      parser_(native_->parser) {
    native_->context.set_default_verify_paths();
}

StreamTransport::~StreamTransport() {
    // The zlib streams exist only after compress() has succeeded, so they are ended only in that
    // case.
    if (compressed_) {
        deflateEnd(&deflater_);
        inflateEnd(&inflater_);
    }
    // Once the process exits, OpenSSL and libxml2 may be cleaning up what these objects point into.
    if (auto tls = TlsRuntime::shared().enter())
        native_.reset();
    else
        TlsRuntime::shared().leave(native_.release());
}

void StreamTransport::connect(const std::string& host, uint16_t port) {
    // The captured shared pointer keeps the transport alive while the operation is pending.
    // close() cancels the resolver, and closed_ is checked first, so a late completion does
    // nothing.
    resolver_.async_resolve(
        host, std::to_string(port),
        [self = shared_from_this()](const asio::error_code& ec, asio::ip::tcp::resolver::results_type results) {
            if (self->closed_) return;
            if (ec || results.empty()) {
                self->close(makeError(errc::kSocketDomain, errc::kSocketFailure,
                                      ec ? ec.message() : std::string("Host not found")));
                return;
            }
            asio::async_connect(
                self->socket_.next_layer(), results,
                [self](const asio::error_code& ec, const asio::ip::tcp::endpoint&) { self->onConnected(ec); });
        });
}

void StreamTransport::onConnected(const asio::error_code& ec) {
    if (closed_) return;
    if (ec) {
        close(socketError(ec));
        return;
    }
    asio::error_code ignored;
    // Turns off Nagle's delay so that short stanzas go out at once. A failure here is ignored.
    socket_.next_layer().set_option(asio::ip::tcp::no_delay(true), ignored);
    if (auto l = listener()) l->transportDidConnect();
    // The listener may close the transport from transportDidConnect, so reading starts only if it
    // is still open.
    if (!closed_) readSome();
}

Error StreamTransport::socketError(const asio::error_code& ec) {
    // Connection refused keeps its POSIX code. End of file and connection reset both count as
    // closed by the peer, and anything else is a socket failure carrying the asio message.
    if (ec == asio::error::connection_refused) return makeError(errc::kPosixDomain, ec.value(), "Connection refused");
    if (ec == asio::error::eof || ec == asio::error::connection_reset)
        return makeError(errc::kSocketDomain, errc::kClosed, "Socket closed by remote peer");
    return makeError(errc::kSocketDomain, errc::kSocketFailure, ec.message());
}

void StreamTransport::openDocument(std::string header) {
    // The parser starts a new document. If this runs inside deliver(), the events still queued
    // from the old document are dropped. The header goes through write(), so it is compressed when
    // compression is on.
    parser_.reset();
    if (delivering_) dropRest_ = true;
    write(std::move(header));
}

// --- reading ---

void StreamTransport::readSome() {
    auto handler = [self = shared_from_this()](const asio::error_code& ec, size_t n) { self->onRead(ec, n); };
    // Reads go through the TLS layer only after the trust decision has set secure_; before that
    // they read the TCP socket directly.
    if (secure_)
        socket_.async_read_some(asio::buffer(readBuffer_), handler);
    else
        socket_.next_layer().async_read_some(asio::buffer(readBuffer_), handler);
}

void StreamTransport::onRead(const asio::error_code& ec, size_t n) {
    if (closed_) return;
    if (ec) {
        close(socketError(ec));
        return;
    }
    if (auto l = listener()) l->transportDidTransfer(0, n);
    if (compressed_) {
        if (!inflateInto(readBuffer_.data(), n)) return;
    } else {
        deliver(parser_.feed(readBuffer_.data(), n));
    }
    // secure() sets readPaused_ so that no read competes with the handshake. onTrustDecided()
    // starts reading again.
    if (!closed_ && !readPaused_) readSome();
}

bool StreamTransport::inflateInto(const char* data, size_t n) {
    // All n input bytes are inflated in 16 KiB pieces, and each piece goes to the parser at once.
    // The loop repeats while input remains or the output buffer came back full, since zlib may
    // hold more output. Z_BUF_ERROR means no progress is possible. Returning false tells onRead()
    // not to read again.
    inflater_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    inflater_.avail_in = static_cast<uInt>(n);
    std::array<char, 16 * 1024> out;
    do {
        inflater_.next_out = reinterpret_cast<Bytef*>(out.data());
        inflater_.avail_out = static_cast<uInt>(out.size());
        int rc = inflate(&inflater_, Z_SYNC_FLUSH);
        if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END) {
            close(makeError(errc::kStreamDomain, errc::kProtocol, "Invalid compressed data"));
            return false;
        }
        size_t produced = out.size() - inflater_.avail_out;
        if (produced) deliver(parser_.feed(out.data(), produced));
        if (closed_ || readPaused_) return false;
        if (rc == Z_BUF_ERROR) break;
    } while (inflater_.avail_in > 0 || inflater_.avail_out == 0);
    return true;
}

void StreamTransport::deliver(std::vector<StreamParser::Event> events) {
    auto l = listener();
    if (!l) return;
    // delivering_ lets openDocument() know it was called from a listener callback.
    delivering_ = true;
    for (auto& e : events) {
        // Stops at a close or a pause. For example, after a stanza that leads the listener to call
        // secure(), the following events in the batch are not passed on.
        if (closed_ || readPaused_) break;
        l->transportDidReceive(e);
        // A new document (after TLS, authentication, compression) discards what the old one held.
        if (std::exchange(dropRest_, false)) break;
    }
    delivering_ = false;
}

// --- writing ---

void StreamTransport::write(std::string data) {
    if (closed_) return;
    // Sending is what postpones the keep-alive, so the time is recorded on every write, including
    // the keep-alive itself.
    lastSend_ = Clock::now();
    // Data is deflated in call order as it is queued, and the deflate stream carries state from
    // one call to the next, so the bytes on the wire stay in that order.
    if (compressed_) data = deflated(data);
    writeQueue_.push_back(std::move(data));
    // Only one async_write is in flight at a time; onWritten() starts the next.
    if (!writing_) writeNext();
}

std::string StreamTransport::deflated(const std::string& in) {
    std::string out;
    deflater_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    deflater_.avail_in = static_cast<uInt>(in.size());
    std::array<char, 16 * 1024> buffer;
    do {
        deflater_.next_out = reinterpret_cast<Bytef*>(buffer.data());
        deflater_.avail_out = static_cast<uInt>(buffer.size());
        // Z_SYNC_FLUSH ends each write on a byte boundary, so the server can inflate it at once.
        // The loop repeats while the 16 KiB buffer fills up completely.
        deflate(&deflater_, Z_SYNC_FLUSH);
        out.append(buffer.data(), buffer.size() - deflater_.avail_out);
    } while (deflater_.avail_out == 0);
    return out;
}

void StreamTransport::writeNext() {
    // Writes are held while securing_ is set and sent after the trust decision. When the queue
    // empties after closeAfterWriting(), the connection closes without an error.
    if (writeQueue_.empty() || closed_ || securing_) {
        writing_ = false;
        if (writeQueue_.empty() && closeWhenWritten_) close(std::nullopt);
        return;
    }
    writing_ = true;
    auto handler = [self = shared_from_this()](const asio::error_code& ec, size_t n) { self->onWritten(ec, n); };
    if (secure_)
        asio::async_write(socket_, asio::buffer(writeQueue_.front()), handler);
    else
        asio::async_write(socket_.next_layer(), asio::buffer(writeQueue_.front()), handler);
}

void StreamTransport::onWritten(const asio::error_code& ec, size_t n) {
    if (closed_) return;
    if (ec) {
        close(socketError(ec));
        return;
    }
    if (auto l = listener()) l->transportDidTransfer(n, 0);
    // The front string is removed only now, because the asio buffer pointed into it until the
    // write completed.
    writeQueue_.pop_front();
    writeNext();
}

void StreamTransport::closeAfterWriting() {
    if (closed_) return;
    closeWhenWritten_ = true;
    if (!writing_) writeNext();
}

// --- compression ---

bool StreamTransport::compress() {
    if (compressed_) return true;
    // Calling this again after success does nothing. If inflateInit fails, the deflater is ended
    // here, because the destructor ends the streams only when compressed_ is set.
    if (deflateInit(&deflater_, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    if (inflateInit(&inflater_) != Z_OK) {
        deflateEnd(&deflater_);
        return false;
    }
    compressed_ = true;
    return true;
}

// --- timers ---

void StreamTransport::setKeepAlive(double interval) {
    keepAliveInterval_ = interval;
    // Bumping the generation makes a callback from an earlier schedule ignore itself.
    ++keepAliveGeneration_;
    scheduleKeepAlive();
}

void StreamTransport::scheduleKeepAlive() {
    keepAliveTimer_.cancel();
    if (closed_ || keepAliveInterval_ <= 0) return;
    // For example, with an interval of 60 s and the last send 45 s ago, the timer fires in 15 s. A
    // send in the meantime means the callback sends nothing and waits again.
    double due = std::max(0.0, lastSend_ + keepAliveInterval_ - Clock::now());
    keepAliveTimer_.expires_after(Clock::realDuration(due));
    keepAliveTimer_.async_wait(
        [self = shared_from_this(), generation = keepAliveGeneration_](const asio::error_code& ec) {
            if (ec || self->closed_ || generation != self->keepAliveGeneration_) return;  // rescheduled meanwhile
            // The 0.999 factor lets a timer that fires a little early still send. The single space
            // is whitespace between stanzas.
            if (Clock::now() - self->lastSend_ >= self->keepAliveInterval_ * 0.999) self->write(" ");
            self->scheduleKeepAlive();
        });
}

void StreamTransport::setDeadline(double seconds, std::function<void()> expired) {
    deadline_.expires_after(Clock::realDuration(seconds));  // cancels the one before
    deadline_.async_wait([self = shared_from_this(), expired = std::move(expired)](const asio::error_code& ec) {
        // The callback runs only when the wait was neither cancelled nor ended by close().
        if (!ec && !self->closed_) expired();
    });
}

void StreamTransport::cancelDeadline() { deadline_.cancel(); }

// --- TLS ---

void StreamTransport::secure(const TLSSettings& settings, TrustQuestion ask) {
    if (closed_) return;
    // Setting both flags stops reading and writing until onTrustDecided().
    securing_ = true;
    readPaused_ = true;
    SSL* ssl = socket_.native_handle();
    // Sends the peer name as SNI when one is given.
    if (!settings.peerName.empty()) SSL_set_tlsext_host_name(ssl, settings.peerName.c_str());
    socket_.set_verify_mode(asio::ssl::verify_none);  // the chain is evaluated after the handshake
    socket_.async_handshake(asio::ssl::stream_base::client,
                            [self = shared_from_this(), settings, ask = std::move(ask)](const asio::error_code& ec) {
                                self->onHandshake(ec, settings, ask);
                            });
}

void StreamTransport::onHandshake(const asio::error_code& ec, const TLSSettings& settings, TrustQuestion ask) {
    if (closed_) return;
    if (ec) {
        close(makeError(errc::kStreamDomain, errc::kProtocol, "TLS handshake failed: " + ec.message()));
        return;
    }
    std::vector<std::string> chain;
    // On the client side, the peer chain includes the server's own certificate first, which
    // evaluate() takes as the leaf.
    if (STACK_OF(X509)* certs = SSL_get_peer_cert_chain(socket_.native_handle())) {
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
        // Unspecified is accepted as well as Proceed.
        onTrustDecided(result == ServerTrust::Result::Proceed || result == ServerTrust::Result::Unspecified, reason);
        return;
    }
    // The first answer counts; when every holder of `decide` is gone unanswered, the server is refused.
    struct Decision {
        // The atomic exchange lets only the first answer through, from whatever thread it comes.
        // The destructor sends a refusal when the decision is released with no answer given.
        std::atomic<bool> decided{false};
        std::function<void(bool)> deliver;
        ~Decision() {
            if (!decided.exchange(true)) deliver(false);
        }
    };
    auto decision = std::make_shared<Decision>();
    // Holds only a weak pointer, so an answer that comes after the transport is gone does nothing.
    // The answer goes through post() rather than calling onTrustDecided directly.
    decision->deliver = [weak = weak_from_this()](bool ok) {
        if (auto self = weak.lock())
            self->post([ok](StreamTransport& t) { t.onTrustDecided(ok, "rejected by the application"); });
    };
    ask(trust, [decision](bool ok) {
        if (!decision->decided.exchange(true)) decision->deliver(ok);
    });
}

void StreamTransport::onTrustDecided(bool ok, const std::string& reason) {
    // Ignores answers that come after a close or after the decision has already been applied.
    if (!securing_ || closed_) return;
    if (!ok) {
        close(makeError(errc::kStreamDomain, errc::kProtocol, "The server's certificate is not trusted: " + reason));
        return;
    }
    // secure_ is set before reads and writes start again, so both go through the TLS layer.
    secure_ = true;
    securing_ = false;
    readPaused_ = false;
    if (auto l = listener()) l->transportDidSecure();
    // The listener may have closed the transport from transportDidSecure.
    if (closed_) return;
    if (!writing_) writeNext();
    readSome();
}

// --- closing ---

void StreamTransport::close(std::optional<Error> error) {
    // The exchange makes only the first call act, and every pending callback then sees closed_ and
    // returns. The TCP socket is shut down directly, with no TLS close. Queued writes are
    // discarded, and the listener receives the error, or nullopt for an orderly end.
    if (closed_.exchange(true)) return;
    asio::error_code ignored;
    deadline_.cancel();
    keepAliveTimer_.cancel();
    resolver_.cancel();
    socket_.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.next_layer().close(ignored);
    writeQueue_.clear();
    if (auto l = listener()) l->transportDidClose(error);
}

}  // namespace platform::xmpp
