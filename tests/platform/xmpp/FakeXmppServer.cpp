/*
 * Runs a fake XMPP server for tests on the loopback interface, served by one background thread
 * that accepts and serves one client at a time. Each connection gets a Session, which walks
 * STARTTLS with a per-process throwaway CA, SASL through gsasl against options_.users, optional
 * zlib compression, resource binding and session. After that it records stanzas and answers them
 * through the test's rules. The test thread and the server thread share state under mutex_: cv_
 * wakes the test's waits, and any byte written to wakePipe_ wakes the server's poll loops after
 * the test queues output, asks for a drop or stops the server.
 */
#include "FakeXmppServer.h"

#include <arpa/inet.h>
#include <gsasl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "platform/xmpp/StreamParser.h"

namespace platform::xmpp::testing {

namespace {

// The first %s is the server domain and the second the stream id.
constexpr const char* kHeaderFormat =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "from='%s' id='%s' version='1.0' xml:lang='en'>";

// This process's own folder: a forked child that exits computes its own and leaves its parent's alone.
std::filesystem::path certPath() {
    // Named by process id, so concurrent test processes do not share or delete each other's
    // certificates.
    return std::filesystem::temp_directory_path() / ("fake-xmpp-ca-" + std::to_string(getpid()));
}

std::string certDir() {
    // A function-local static, so the certificates are made once per process, on the first call,
    // even from several threads; if that attempt fails, the empty result stays and is never
    // retried.
    static std::string dir = [] {
        auto path = certPath();
        std::filesystem::create_directories(path);
        std::string d = path.string();
        // Makes a self-signed EC P-256 CA, then a server key and request for example.com, signed
        // by the CA with a DNS subjectAltName. A client that trusts ca.pem can then verify the
        // host name example.com. All output is discarded.
        std::string cmd =
            "cd '" + d +
            "' && "
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
            "-days 2 -subj '/CN=Test CA' >/dev/null 2>&1 && "
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
            "-subj '/CN=example.com' >/dev/null 2>&1 && "
            "printf 'subjectAltName=DNS:example.com\\n' > ext.cnf && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
            "-extfile ext.cnf >/dev/null 2>&1";
        // Registered before `dir` is complete, so the handler runs after its destruction: it must not
        // read `dir`.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(certPath(), ignored);
        });
        // The cleanup above is registered even when the commands fail, so a partly made folder is
        // still removed.
        if (std::system(cmd.c_str()) != 0) return std::string();
        return d;
    }();
    return dir;
}

// Supplies only passwords: the session hook holds the users map set in handle, and an unknown or
// missing authentication id yields GSASL_NO_CALLBACK, which lets the SASL step fail.
int saslCallback(Gsasl*, Gsasl_session* session, Gsasl_property prop) {
    auto* users = static_cast<const std::map<std::string, std::string>*>(gsasl_session_hook_get(session));
    if (prop != GSASL_PASSWORD || !users) return GSASL_NO_CALLBACK;
    const char* user = gsasl_property_fast(session, GSASL_AUTHID);
    if (!user) return GSASL_NO_CALLBACK;
    auto it = users->find(user);
    if (it == users->end()) return GSASL_NO_CALLBACK;
    gsasl_property_set(session, GSASL_PASSWORD, it->second.c_str());
    return GSASL_OK;
}

Gsasl* serverSasl() {
    // One gsasl context shared by every session, created on first use and kept for the life of the
    // process.
    static Gsasl* ctx = [] {
        Gsasl* c = nullptr;
        gsasl_init(&c);
        gsasl_callback_set(c, saslCallback);
        return c;
    }();
    return ctx;
}

}  // namespace

// Calling this makes sure the certificates exist.
std::string FakeXmppServer::caFile() { return certDir() + "/ca.pem"; }

// One client connection: its transport (plain, TLS, compressed) and its negotiation.
struct FakeXmppServer::Session {
    FakeXmppServer& server;
    int fd;
    SSL_CTX* sslCtx = nullptr;
    SSL* ssl = nullptr;
    bool compressed = false;
    // Only set up once compression starts; the destructor ends them only when compressed is true.
    z_stream deflater{}, inflater{};
    StreamParser parser;
    bool authenticated = false;
    bool bound = false;
    Gsasl_session* sasl = nullptr;
    std::string user;
    bool closed = false;
    // Set whenever the parser was reset for a new stream, telling serve to drop the events still
    // queued from the old document.
    bool restarted = false;

    Session(FakeXmppServer& s, int f) : server(s), fd(f) {}
    ~Session() {
        if (sasl) gsasl_finish(sasl);
        if (ssl) SSL_free(ssl);
        if (sslCtx) SSL_CTX_free(sslCtx);
        if (compressed) {
            deflateEnd(&deflater);
            inflateEnd(&inflater);
        }
    }

    // With compression, input is deflated with a sync flush so the client can decode each write at
    // once. The loop repeats while the output buffer came back full, since more may be waiting.
    // Sending then loops over partial writes; any failed write marks the session closed.
    void writeRaw(const std::string& data) {
        std::string out = data;
        if (compressed) {
            out.clear();
            deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            deflater.avail_in = static_cast<uInt>(data.size());
            char buffer[16384];
            do {
                deflater.next_out = reinterpret_cast<Bytef*>(buffer);
                deflater.avail_out = sizeof buffer;
                deflate(&deflater, Z_SYNC_FLUSH);
                out.append(buffer, sizeof buffer - deflater.avail_out);
            } while (deflater.avail_out == 0);
        }
        size_t done = 0;
        while (done < out.size() && !closed) {
            ssize_t n = ssl ? SSL_write(ssl, out.data() + done, static_cast<int>(out.size() - done))
                            : ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                closed = true;
                return;
            }
            done += static_cast<size_t>(n);
        }
    }

    // Reads what is there; "" with `closed` set at the end of the connection.
    std::string readSome() {
        char buffer[16384];
        // A single read; zero bytes or an error both mean the connection is over.
        ssize_t n = ssl ? SSL_read(ssl, buffer, sizeof buffer) : ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed = true;
            return {};
        }
        std::string data(buffer, static_cast<size_t>(n));
        if (!compressed) return data;
        std::string out;
        inflater.next_in = reinterpret_cast<Bytef*>(data.data());
        inflater.avail_in = static_cast<uInt>(data.size());
        char plain[16384];
        // Inflates until the output buffer is no longer full; Z_BUF_ERROR only means no further
        // progress, so it is not treated as a failure.
        do {
            inflater.next_out = reinterpret_cast<Bytef*>(plain);
            inflater.avail_out = sizeof plain;
            int rc = inflate(&inflater, Z_SYNC_FLUSH);
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                closed = true;
                return {};
            }
            out.append(plain, sizeof plain - inflater.avail_out);
        } while (inflater.avail_out == 0);
        return out;
    }

    // TLS can hold already decrypted bytes that poll on the socket does not report, so serve reads
    // them without polling first.
    bool pending() const { return ssl && SSL_pending(ssl) > 0; }

    // Features depend on the stage. Before authentication, starttls is offered only while TLS is
    // not active, and the mechanisms and registration are hidden while TLS is required but not yet
    // running. After authentication, compression is offered once, along with bind and, optionally,
    // session.
    void sendHeaderAndFeatures() {
        char header[512];
        std::snprintf(header, sizeof header, kHeaderFormat, server.options_.domain.c_str(), "fake-stream");
        std::string out = header;
        out += "<stream:features>";
        const auto& o = server.options_;
        if (!authenticated) {
            if (o.offerTls && !ssl) {
                out += "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'>";
                if (o.requireTls) out += "<required/>";
                out += "</starttls>";
            }
            if (ssl || !o.requireTls) {
                out += "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>";
                for (auto& m : o.mechanisms) out += "<mechanism>" + m + "</mechanism>";
                out += "</mechanisms><register xmlns='http://jabber.org/features/iq-register'/>";
            }
        } else {
            if (o.offerCompression && !compressed)
                out += "<compression xmlns='http://jabber.org/features/compress'><method>zlib</method></compression>";
            out += "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>";
            if (o.offerSession) out += "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/>";
        }
        out += "</stream:features>";
        writeRaw(out);
    }

    bool startTls() {
        // proceed goes out in plain text before the handshake; on a certificate load failure the
        // function returns with ssl still null.
        writeRaw("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
        sslCtx = SSL_CTX_new(TLS_server_method());
        std::string dir = certDir();
        if (SSL_CTX_use_certificate_chain_file(sslCtx, (dir + "/server.pem").c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(sslCtx, (dir + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1)
            return false;
        ssl = SSL_new(sslCtx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) return false;
        std::lock_guard lock(server.mutex_);
        server.usedTls_ = true;
        return true;
    }

    void saslStep(const std::string& input) {
        char* output = nullptr;
        // gsasl_step64 reads and writes base64; a lone "=" is how an XMPP client sends an empty
        // response, so it is passed on as "".
        int rc = gsasl_step64(sasl, input == "=" ? "" : input.c_str(), &output);
        std::string out = output ? output : "";
        if (output) gsasl_free(output);
        if (rc == GSASL_NEEDS_MORE) {
            writeRaw("<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + out + "</challenge>");
        } else if (rc == GSASL_OK) {
            const char* id = gsasl_property_fast(sasl, GSASL_AUTHID);
            user = id ? id : "";
            authenticated = true;
            // This drops the final server data, such as a SCRAM server signature, from <success/>.
            if (server.options_.omitScramProof) out.clear();
            writeRaw("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + out + "</success>");
            // After success the client opens a new stream, so the parser starts over.
            parser.reset();
            restarted = true;
        } else {
            writeRaw(
                "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><not-authorized/>"
                "<text>Invalid username or password</text></failure>");
        }
    }

    void handle(const ElementPtr& e) {
        auto name = e->localName();
        const auto& ns = e->xmlns();
        // A stanza that starts the step named in silentAt gets no reply and has no effect at all.
        if (!server.options_.silentAt.empty() && server.options_.silentAt == stepStartedBy(*e)) return;
        if (ns == "urn:ietf:params:xml:ns:xmpp-tls" && name == "starttls") {
            if (!startTls()) closed = true;
            // The parser restarts even when the handshake failed; closed then ends serve before
            // any further event is handled.
            parser.reset();
            restarted = true;
        } else if (ns == "urn:ietf:params:xml:ns:xmpp-sasl" && name == "auth") {
            std::string mech = e->attributeString("mechanism");
            // A new auth replaces any earlier SASL session.
            if (sasl) gsasl_finish(sasl);
            sasl = nullptr;
            if (gsasl_server_start(serverSasl(), mech.c_str(), &sasl) != GSASL_OK) {
                writeRaw("<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><invalid-mechanism/></failure>");
                return;
            }
            gsasl_session_hook_set(sasl, const_cast<std::map<std::string, std::string>*>(&server.options_.users));
            gsasl_property_set(sasl, GSASL_SERVICE, "xmpp");
            gsasl_property_set(sasl, GSASL_HOSTNAME, server.options_.domain.c_str());
            {
                std::lock_guard lock(server.mutex_);
                server.mechanism_ = mech;
            }
            // The text of the auth element is the client's initial response.
            saslStep(e->stringValue());
        } else if (ns == "urn:ietf:params:xml:ns:xmpp-sasl" && name == "response") {
            if (sasl) saslStep(e->stringValue());
        } else if (ns == "http://jabber.org/protocol/compress" && name == "compress") {
            // The <compressed/> reply is written before compression is switched on, so it goes out
            // uncompressed.
            writeRaw("<compressed xmlns='http://jabber.org/protocol/compress'/>");
            deflateInit(&deflater, Z_DEFAULT_COMPRESSION);
            inflateInit(&inflater);
            compressed = true;
            parser.reset();
            restarted = true;
            std::lock_guard lock(server.mutex_);
            server.usedCompression_ = true;
        } else if (e->isIQ() && e->element("bind", "urn:ietf:params:xml:ns:xmpp-bind")) {
            std::string resource = e->element("bind")->childText("resource");
            // A bind with an empty or missing resource gets "generated"; the returned address
            // joins the authenticated user, the domain and the resource.
            if (resource.empty()) resource = "generated";
            writeRaw("<iq type='result' id='" + e->id() + "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" +
                     user + "@" + server.options_.domain + "/" + resource + "</jid></bind></iq>");
            // When session is not offered, binding alone completes setup; otherwise the session
            // request does.
            if (!server.options_.offerSession) markBound();
        } else if (e->isIQ() && e->element("session", "urn:ietf:params:xml:ns:xmpp-session")) {
            writeRaw("<iq type='result' id='" + e->id() + "'/>");
            markBound();
        } else if (e->isIQ() && !authenticated && e->element("query", "jabber:iq:register")) {
            auto q = e->element("query");
            std::string u = q->childText("username");
            std::lock_guard lock(server.mutex_);
            if (server.options_.users.count(u)) {
                writeRaw("<iq type='error' id='" + e->id() +
                         "'><error type='cancel'><conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
            } else {
                server.options_.users[u] = q->childText("password");
                writeRaw("<iq type='result' id='" + e->id() + "'/>");
            }
        } else if (bound) {
            std::vector<std::string> replies;
            {
                std::lock_guard lock(server.mutex_);
                server.received_.push_back(e);
                for (auto& [match, reply] : server.rules_)
                    if (match(*e)) {
                        replies = reply(*e);
                        break;
                    }
            }
            server.cv_.notify_all();
            for (auto& r : replies) writeRaw(r);
        }
    }

    // Maps a stanza to the step names that silentAt uses, or "" for any other; starttls has no
    // name here, so it is never silenced.
    static std::string stepStartedBy(const Element& e) {
        if (e.xmlns() == "urn:ietf:params:xml:ns:xmpp-sasl" && e.localName() == "auth") return "sasl";
        if (e.xmlns() == "http://jabber.org/protocol/compress") return "compression";
        if (!e.isIQ()) return "";
        if (e.element("bind", "urn:ietf:params:xml:ns:xmpp-bind")) return "bind";
        if (e.element("session", "urn:ietf:params:xml:ns:xmpp-session")) return "session";
        if (e.element("query", "jabber:iq:register")) return "registration";
        return "";
    }

    // Sets bound_ under the lock and then wakes waitForBound.
    void markBound() {
        bound = true;
        {
            std::lock_guard lock(server.mutex_);
            server.bound_ = true;
        }
        server.cv_.notify_all();
    }

    // Each pass flushes the queued output, applies a drop or stop, then waits up to 100 ms on the
    // socket and the wake pipe. The timeout lets a stop or queued output be seen even when the
    // client is quiet. Returning from here lets run close the socket.
    void serve() {
        while (!closed) {
            // Flush what the test queued.
            std::deque<std::string> out;
            bool drop = false;
            {
                std::lock_guard lock(server.mutex_);
                out.swap(server.outbox_);
                // Clearing the flag makes each drop request apply once.
                drop = std::exchange(server.dropRequested_, false);
                if (server.stop_) return;
            }
            for (auto& o : out) writeRaw(o);
            if (drop) return;
            if (!pending()) {
                pollfd fds[2] = {{fd, POLLIN, 0}, {server.wakePipe_[0], POLLIN, 0}};
                // On a timeout or a poll error, loop round to check the outbox and stop again.
                if (poll(fds, 2, 100) <= 0) continue;
                if (fds[1].revents & POLLIN) {
                    char c[64];
                    // Drains the wake bytes so the next poll blocks again.
                    [[maybe_unused]] auto ignored = ::read(server.wakePipe_[0], c, sizeof c);
                }
                if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            }
            std::string data = readSome();
            if (closed) return;
            // After setup, a read made up only of whitespace is counted as a keepalive.
            if (bound && data.find_first_not_of(" \t\r\n") == std::string::npos) {
                std::lock_guard lock(server.mutex_);
                ++server.keepAlives_;
            }
            for (auto& event : parser.feed(data)) {
                if (closed) return;
                switch (event.kind) {
                    case StreamParser::Event::Kind::StreamOpen:
                        sendHeaderAndFeatures();
                        break;
                    case StreamParser::Event::Kind::Stanza:
                        handle(event.element);
                        break;
                    case StreamParser::Event::Kind::StreamClose:
                        writeRaw("</stream:stream>");
                        return;
                    case StreamParser::Event::Kind::Error:
                        return;
                }
                // After a restart the rest of the old document is dropped.
                if (std::exchange(restarted, false)) break;
            }
        }
    }
};

// Delegates to the main constructor with default options.
FakeXmppServer::FakeXmppServer() : FakeXmppServer(Options{}) {}

FakeXmppServer::FakeXmppServer(Options options) : options_(std::move(options)) {
    // TLS writes to a client that went away must fail, not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // Certificates are made before the server thread starts.
    certDir();
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets a fixed port be bound again straight after an earlier test closed it.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(options_.port);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listenFd_, 16);
    socklen_t len = sizeof addr;
    // Reads back the port that was actually bound, which is the one the kernel picked when
    // options_.port is 0.
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Any byte written to this pipe wakes the poll in run or in a session.
    [[maybe_unused]] int rc = pipe(wakePipe_);
    thread_ = std::thread([this] { run(); });
}

// stop_ is set before the wake byte is written, so the woken thread sees it; the join comes before
// closing the descriptors the thread still uses.
FakeXmppServer::~FakeXmppServer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    [[maybe_unused]] auto ignored = ::write(wakePipe_[1], "x", 1);
    thread_.join();
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

// The next connection is accepted only after the current one is fully served, so later clients
// wait in the listen backlog. bound_ is reset for each connection, and connected_ drops back to
// false once the socket is closed.
void FakeXmppServer::run() {
    while (true) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        poll(fds, 2, 100);
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
        }
        if (fds[1].revents & POLLIN) {
            char c[64];
            [[maybe_unused]] auto ignored = ::read(wakePipe_[0], c, sizeof c);
        }
        if (!(fds[0].revents & POLLIN)) continue;
        int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        {
            std::lock_guard lock(mutex_);
            ++accepted_;
            connected_ = true;
            bound_ = false;
        }
        serve(fd);
        ::close(fd);
        {
            std::lock_guard lock(mutex_);
            connected_ = false;
        }
        cv_.notify_all();
    }
}

void FakeXmppServer::serve(int fd) {
    // rawReply waits up to 5 seconds for the client's first bytes, then sends the canned bytes as
    // they are. silent holds the connection open without answering until the server stops; with
    // both set, the reply comes first and then the silence.
    if (options_.rawReply || options_.silent) {
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        if (options_.rawReply && poll(&p, 1, 5000) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0)
            ::send(fd, options_.rawReply->data(), options_.rawReply->size(), MSG_NOSIGNAL);
        while (options_.silent) {
            pollfd w{wakePipe_[0], POLLIN, 0};
            poll(&w, 1, 100);
            std::lock_guard lock(mutex_);
            if (stop_) break;
        }
        return;
    }
    Session session(*this, fd);
    session.serve();
}

// Rules are tried in the order they were added, and the first match wins.
void FakeXmppServer::answer(Match match, Reply reply) {
    std::lock_guard lock(mutex_);
    rules_.emplace_back(std::move(match), std::move(reply));
}

// The text goes out on the session loop's next pass; with no client connected it stays queued for
// the next session.
void FakeXmppServer::send(const std::string& xml) {
    {
        std::lock_guard lock(mutex_);
        outbox_.push_back(xml);
    }
    [[maybe_unused]] auto ignored = ::write(wakePipe_[1], "x", 1);
}

// The flag stays set until a session loop takes it, so it applies to the current connection or, if
// there is none, the next one.
void FakeXmppServer::dropConnection() {
    {
        std::lock_guard lock(mutex_);
        dropRequested_ = true;
    }
    [[maybe_unused]] auto ignored = ::write(wakePipe_[1], "x", 1);
}

// checked keeps its place across wakeups, so each stanza is tested once. received_ keeps stanzas
// from every earlier connection too. A null pointer means no match arrived before the timeout.
ElementPtr FakeXmppServer::waitForStanza(const Match& match, double seconds) {
    std::unique_lock lock(mutex_);
    ElementPtr found;
    size_t checked = 0;
    cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        for (; checked < received_.size(); ++checked)
            if (match(*received_[checked])) {
                found = received_[checked];
                return true;
            }
        return false;
    });
    return found;
}

bool FakeXmppServer::waitForBound(double seconds) {
    std::unique_lock lock(mutex_);
    // True as soon as the current connection completes setup; bound_ is reset whenever a new
    // connection is accepted.
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return bound_; });
}

bool FakeXmppServer::waitForDisconnect(double seconds) {
    std::unique_lock lock(mutex_);
    // Requiring at least one accepted connection keeps this from succeeding before any client has
    // connected.
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !connected_ && accepted_ > 0; });
}

// Each reader takes the lock because the server thread writes these fields.
size_t FakeXmppServer::keepAlivesReceived() const {
    std::lock_guard lock(mutex_);
    return keepAlives_;
}
bool FakeXmppServer::clientUsedTls() const {
    std::lock_guard lock(mutex_);
    return usedTls_;
}
bool FakeXmppServer::clientUsedCompression() const {
    std::lock_guard lock(mutex_);
    return usedCompression_;
}
std::string FakeXmppServer::mechanismUsed() const {
    std::lock_guard lock(mutex_);
    return mechanism_;
}
size_t FakeXmppServer::connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

}  // namespace platform::xmpp::testing
