// The local API server: its fixtures, what it records, the replies it can be told to give, the
// locks on its control interface and on the bodies it reads, and the deadline of every request.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/Picture.h"
#include "tests/tools/apiserver/RawHttp.h"
#include "tools/apiserver/ApiServer.h"

using apiserver::ApiServer;
using apiserver::Pairs;
using apiserver::Reply;
using platform::Value;

namespace {

// A client of the server that waits for its answers as long as only a hang would take: the
// library's five seconds bound how fast the build answers (a body of megabytes takes that long
// under the thread checker on a loaded machine).
httplib::Client clientOf(const ApiServer& server) {
    // The client always connects to the loopback address on the port the started server reports,
    // so the server must have been started before any request is sent.
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(60, 0);
    return client;
}

// Makes `count` of the server's connection threads before a test needs them at once, through idle
// connections of other addresses (127.0.3.x), which it closes unanswered: under the thread checker
// making a hundred threads takes seconds, which would count against the deadlines a test watches.
void makeThreads(const ApiServer& server, uint32_t count) {
    std::vector<int> idle;
    // Each connection gets a source address of its own: i = 1 gives 0x7f000301, i = count gives
    // 0x7f000300 + count. The count can therefore go past kConnectionsPerAddress without any of
    // them being refused.
    for (uint32_t i = 1; i <= count; ++i) idle.push_back(rawhttp::connectFrom(server.port(), 0x7f000300u + i));
    // All connections are open before the first is waited on, so the server holds `count` of them
    // at the same moment and must have that many threads.
    for (int fd : idle) {
        // Nothing is ever sent, so this returns only once the server closes the idle connection
        // itself. makeThreads therefore takes about one first-byte deadline.
        rawhttp::receive(fd);
        ::close(fd);
    }
}

TEST(ApiServerTest, EveryActionHasASuccessfulFixture) {
    ApiServer server;
    // The list is the set of actions the server knows. The exact count pins it, so adding or
    // removing an action means changing this number.
    auto actions = server.actions();
    EXPECT_EQ(actions.size(), 45u);
    for (const auto& action : actions) {
        SCOPED_TRACE(action);
        // The fixture is dereferenced without a check, so every listed action must have one.
        const Value& reply = *server.fixture(action);
        // Code 1 is what every fixture's status carries as success. Replies told to fail carry
        // other codes, as the later tests show.
        EXPECT_EQ(reply["status"]["code"], 1);
        EXPECT_TRUE(reply["status"]["message"].is_string());
        EXPECT_TRUE(reply.contains("timestamp"));
        EXPECT_TRUE(reply["info"].is_object());
    }
    // The paging lists carry the next page's cursor.
    for (const char* paged : {"app/page", "ask/asklist", "ask/myask", "ask/myanswer", "ask/answerlist",
                              "mydynamic/dynamic", "mydynamic/replylist", "systemmessage/message"})
        EXPECT_TRUE((*server.fixture(paged))["info"]["PaginationID"].is_string()) << paged;
}

TEST(ApiServerTest, RecordsRequestsAndAnswersAsItIsTold) {
    ApiServer server;
    ASSERT_TRUE(server.start());
    auto client = clientOf(server);

    // The query holds an empty value and an escaped ampersand. Both are checked in their decoded
    // form when the record is read below.
    auto fixture = client.Get("/ask/asklist?debug=true&SpecialityID=&lType=1&SID=a%26b");
    ASSERT_TRUE(fixture);
    // The fixture's text is passed through withOwnAddress before comparing, because replies carry
    // the running server's address rather than the one written in the fixture.
    EXPECT_EQ(fixture->body, server.withOwnAddress(server.fixture("ask/asklist")->dump()));

    // setReply replaces the reply of one action only. Other actions keep their fixtures.
    server.setReply("member/login", Reply::status(-1004, "session失效"));
    // The query ends in a bare '&', the header name is mixed case, and the form uses both a
    // percent escape and '+' for a space.
    auto failed = client.Post("/member/login?debug=true&", {{"HTTPRequestDataTypeTag", "0"}},
                              "sMobile=138&sPass=%E4%B8%AD+1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(failed);
    Value reply = Value::parse(failed->body);
    EXPECT_EQ(reply["status"]["code"], -1004);
    EXPECT_EQ(reply["status"]["message"], "session失效");

    // A raw reply sends its text and HTTP status as given, without wrapping it in the JSON status
    // object.
    server.setReply("app/page", Reply::raw("<html>oops</html>", "text/html", 500));
    auto html = client.Get("/app/page");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->status, 500);
    EXPECT_EQ(html->body, "<html>oops</html>");

    // An unknown path answers 404 but is still recorded: it is the fourth of the four requests
    // counted below.
    auto unknown = client.Get("/no/such");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);

    auto requests = server.requests();
    // The four recorded requests are asklist, login, app/page and /no/such, in the order they
    // arrived.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query, "debug=true&SpecialityID=&lType=1&SID=a%26b");
    EXPECT_EQ(requests[0].queryParams,
              (Pairs{{"debug", "true"}, {"SpecialityID", ""}, {"lType", "1"}, {"SID", "a&b"}}));
    EXPECT_EQ(requests[1].action(), "member/login");
    EXPECT_EQ(requests[1].formParams, (Pairs{{"sMobile", "138"}, {"sPass", "中 1"}}));
    // The header is found under a lowercase name although it was sent as HTTPRequestDataTypeTag,
    // so header lookup ignores case.
    EXPECT_EQ(requests[1].header("httprequestdatatypetag"), "0");
    // A header the client never sent is absent from the record.
    EXPECT_FALSE(requests[1].hasHeader("REMOTE_ADDR"));
    // The app/page request is recorded although its reply was a 500.
    EXPECT_EQ(server.requestsFor("app/page").size(), 1u);
}

TEST(ApiServerTest, SilentAndDelayedRepliesEndWhenTheServerStops) {
    ApiServer server;
    ASSERT_TRUE(server.start());
    // A silent reply never answers, and this one has no delay that would end it.
    server.setReply("ask/ask", Reply::silent());
    // Per the note below, after(600) makes the fixture's reply wait ten minutes.
    server.setReply("ask/answer", Reply::fixture().after(600));
    std::thread silent([&] {
        auto client = clientOf(server);
        client.Post("/ask/ask", "", "application/x-www-form-urlencoded");
    });
    std::thread delayed([&] {
        auto client = clientOf(server);
        client.Post("/ask/answer", "", "application/x-www-form-urlencoded");
    });
    // Waiting until both are recorded makes stop() happen while both replies are pending, not
    // before their requests arrive.
    ASSERT_TRUE(server.waitForRequests(2, 5));
    auto start = std::chrono::steady_clock::now();
    // stop() must end both pending replies. Otherwise the joins below would wait for ten minutes
    // or for ever.
    server.stop();
    silent.join();
    delayed.join();
    // Only a hang fails this: the delayed reply would take ten minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(ApiServerTest, AHeldReplyIsAnsweredOnlyAfterItsActionIsReleased) {
    ApiServer server;
    ASSERT_TRUE(server.start());
    server.setReply("ask/ask", Reply::status(7, "held").held());
    // Atomic because each client thread increments it.
    std::atomic<int> answered = 0;
    auto ask = [&] {
        auto client = clientOf(server);
        auto reply = client.Post("/ask/ask", "", "application/x-www-form-urlencoded");
        // Only a reply carrying code 7 counts. A request cut short, or ended by stop() without
        // that reply, does not.
        if (reply && Value::parse(reply->body)["status"]["code"] == 7) ++answered;
    };
    std::thread first(ask), second(ask);
    // Recorded at once, answered by nobody until the release; another action is not held.
    ASSERT_TRUE(server.waitForRequests(2, 60));
    auto other = clientOf(server);
    // While ask/ask is held, a GET of another action is answered at once.
    ASSERT_TRUE(other.Get("/ask/asklist"));
    EXPECT_EQ(answered, 0);
    // release answers every request held for the action, here both waiting ones.
    server.release("ask/ask");
    first.join();
    second.join();
    EXPECT_EQ(answered, 2);
    // Once released, later requests pass; a new reply for the action holds them again.
    std::thread third(ask);
    third.join();
    EXPECT_EQ(answered, 3);
    // Setting the held reply again arms the hold anew for the requests that follow.
    server.setReply("ask/ask", Reply::status(7, "held").held());
    std::thread fourth(ask);
    // Five requests: the two held ones, the asklist GET, the third request and this fourth one.
    ASSERT_TRUE(server.waitForRequests(5, 60));
    EXPECT_EQ(answered, 3);
    // The fourth request is still held, so only stop() lets its thread be joined.
    server.stop();  // lets it go: only a hang fails here
    fourth.join();
}

TEST(ApiServerTest, BodiesAreRefusedFromTheHeadBeforeTheyAreSent) {
    ApiServer server;
    ASSERT_TRUE(server.start());
    struct Case {
        const char* name;
        std::string head;
        const char* status;
    };
    // Only the head is built and sent, with a Content-Length but no body bytes. Each refusal must
    // therefore come from the head alone.
    auto post = [](const std::string& path, size_t length, const std::string& more = "") {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
               "Content-Length: " + std::to_string(length) + "\r\n" + more + "\r\n";
    };
    // 100u << 20 is 104,857,600 bytes. The login limit is checked one byte past kBodyLimit, and
    // the picture limit one byte past kPictureBodyLimit.
    const Case cases[] = {
        {"a picture upload over its limit", post("/attach/uploadpic", ApiServer::kPictureBodyLimit + 1), "413"},
        {"a profile with its avatar over the limit", post("/member/editprofile", 100u << 20), "413"},
        {"a login over the small limit", post("/member/login", ApiServer::kBodyLimit + 1), "413"},
        {"waiting for 100 Continue", post("/attach/uploadpic", 100u << 20, "Expect: 100-continue\r\n"), "413"},
        {"a chunked body", "POST /attach/uploadpic HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         "411"},
        {"no length", "POST /member/login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "411"},
        {"a length that is no number", "POST /member/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1e9\r\n\r\n",
         "400"},
        {"a body on a GET", "GET /ask/asklist HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n", "400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = rawhttp::send(server.port(), c.head);
        // Only the first 12 characters are compared: "HTTP/1.1 " plus the three-digit code,
        // whatever reason text follows.
        EXPECT_EQ(reply.statusLine.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << reply.statusLine;
        // Each refusal closes the connection, so no unsent body could later be read as the next
        // request.
        EXPECT_TRUE(reply.closed);
    }
    // Refused requests are never recorded.
    EXPECT_TRUE(server.requests().empty());

    // Within their limits they are read and answered.
    auto client = clientOf(server);
    // A body of exactly kBodyLimit bytes is accepted, so the limit is inclusive. The same holds
    // for the picture limit below.
    auto login =
        client.Post("/member/login", std::string(ApiServer::kBodyLimit, 'a'), "application/x-www-form-urlencoded");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
    auto upload = client.Post("/attach/uploadpic", std::string(ApiServer::kPictureBodyLimit, 'a'),
                              "application/x-www-form-urlencoded");
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->status, 200);
    // Only the two accepted posts are recorded.
    EXPECT_EQ(server.requests().size(), 2u);
}

// A hundred clients (each from an address of its own) send their request's head or body a byte at
// a time, far more often than the time-out of a read: a normal request is answered while they all
// hang on, each of them is then cut off at its request's deadline with a 408, and no body cut short
// is acted on.
TEST(ApiServerTest, SlowClientsHoldUpNobodyAndAreCutOffAtTheirRequestsDeadline) {
    ApiServer server;
    ASSERT_TRUE(server.start());
    struct Case {
        const char* name;
        std::string start;  // sent at once, then a byte at a time
    };
    // The head case leaves its request line unfinished. The body case sends a complete head
    // announcing 1000 bytes, then trickles the body.
    const Case cases[] = {
        {"a head", "GET /version/check?slow="},
        {"a body",
         "POST /member/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 1000\r\n\r\nsMobile="},
    };
    constexpr int kClients = 100;
    // One thread for each slow client plus one for the normal request, made ahead so their making
    // does not eat into the deadlines.
    makeThreads(server, kClients + 1);
    struct SlowClient {
        const Case* sending;
        int fd = -1;  // -1 once the server ended the connection
        std::string received;
    };
    std::vector<SlowClient> clients;
    for (int i = 0; i < kClients; ++i) {
        // i % 2 alternates the cases, even i trickling a head and odd i a body. Addresses run from
        // 0x7f000100 (i = 0) to 0x7f000163 (i = 99), one per client, so no per-address limit
        // applies.
        SlowClient client{&cases[i % 2], rawhttp::connectFrom(server.port(), 0x7f000100u + uint32_t(i)), ""};
        ASSERT_GE(client.fd, 0);
        const std::string& start = client.sending->start;
        // MSG_NOSIGNAL makes a write to a connection the server already closed return an error
        // instead of raising SIGPIPE.
        ASSERT_EQ(::send(client.fd, start.data(), start.size(), MSG_NOSIGNAL), ssize_t(start.size()));
        clients.push_back(std::move(client));
    }
    // Takes what the server sent; false once it ended the connection.
    auto stillOpen = [](SlowClient& client) {
        char buffer[1024];
        for (;;) {
            const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            // EAGAIN means open with nothing more to read. A zero (end of stream) or any other
            // error means the server ended the connection.
            if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            client.received.append(buffer, size_t(n));
        }
    };
    std::atomic<int> cut = 0;
    std::thread trickle([&] {
        // Only a hang reaches the end: the deadline cuts every client off long before.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The loop ends once every client is cut off, or at the two-minute bound.
        while (cut < kClients && std::chrono::steady_clock::now() < giveUp) {
            for (auto& client : clients) {
                if (client.fd < 0) continue;
                if (stillOpen(client)) {
                    ::send(client.fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    continue;
                }
                ::close(client.fd);
                client.fd = -1;
                ++cut;
            }
            // Each open client gets one byte about every 200 ms. That keeps every read busy while
            // the request's deadline still runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    auto client = clientOf(server);
    auto reply = client.Get("/version/check");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    // A nonzero count would mean the normal request waited for slow clients to be cut off.
    EXPECT_EQ(cut, 0) << "the request was answered only once slow clients were cut off";
    trickle.join();
    EXPECT_EQ(cut, kClients);
    for (const auto& slow : clients) {
        SCOPED_TRACE(slow.sending->name);
        // Every slow client got a 408 before its connection closed.
        EXPECT_EQ(slow.received.substr(0, 12), "HTTP/1.1 408") << slow.received;
    }
    // Only the normal GET is recorded. No trickled head or body cut short reached an action.
    EXPECT_EQ(server.requests().size(), 1u);
}

// One client address (127.0.0.2) opens connections and sends nothing on them. What is counted: the
// server keeps kConnectionsPerAddress of them and refuses the next as it comes (503); a request
// from another address is answered while all it keeps are still open, and those are then closed
// unanswered at their first byte's deadline; and while that address holds 3,000 connections at
// once, opening another as each closes, every request from another address is answered. The
// figures of that flood are printed.
TEST(ApiServerTest, IdleConnectionsOfOneAddressHoldUpNobodyElse) {
    ApiServer server;
    ASSERT_TRUE(server.start());
    constexpr uint32_t kIdler = 0x7f000002;
    // Connection: close makes the server end the connection after its reply, so the raw read can
    // return.
    const std::string request = "GET /version/check HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // The connections the server has closed.
    auto closedAmong = [](const std::vector<int>& fds) {
        return std::count_if(fds.begin(), fds.end(), [](int fd) {
            char byte;
            const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            // Only EAGAIN means open and silent. Data, an end of stream or another error all count
            // the connection as no longer idle.
            return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        });
    };

    // One more thread than the idle address may keep, for the request from another address.
    makeThreads(server, ApiServer::kConnectionsPerAddress + 1);

    std::vector<int> kept;
    for (size_t i = 0; i < ApiServer::kConnectionsPerAddress; ++i) {
        kept.push_back(rawhttp::connectFrom(server.port(), kIdler));
        ASSERT_GE(kept.back(), 0);
    }
    // This connection is one more than the address may keep. It is refused at once, with no
    // request sent on it.
    const int beyond = rawhttp::connectFrom(server.port(), kIdler);
    EXPECT_EQ(rawhttp::receive(beyond).statusLine, "HTTP/1.1 503 Service Unavailable");
    ::close(beyond);
    EXPECT_EQ(rawhttp::send(server.port(), request).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(closedAmong(kept), 0) << "the request was answered only once idle connections were closed";
    for (int fd : kept) {
        // receive returns when the server closes the connection. An empty text means it was closed
        // unanswered.
        const auto unanswered = rawhttp::receive(fd);
        EXPECT_TRUE(unanswered.closed);
        EXPECT_EQ(unanswered.text, "");
        ::close(fd);
    }

    // The flood needs a descriptor for each of its connections.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // The soft limit on open descriptors is raised to the hard one so the flood can hold thousands
    // of connections.
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    // 1024 descriptors are left for everything else. A hard limit of 4096 gives 3000, 2048 gives
    // 1024, and 1024 or less gives 0.
    const size_t flood = std::min<size_t>(3000, files.rlim_cur > 1024 ? files.rlim_cur - 1024 : 0);
    std::atomic<bool> flooding = true, opened = false;
    size_t connections = 0, refused = 0, closedUnanswered = 0;
    std::thread flooder([&] {
        std::vector<pollfd> fds;
        for (size_t i = 0; i < flood; ++i, ++connections)
            fds.push_back({rawhttp::connectFrom(server.port(), kIdler), POLLIN, 0});
        opened = true;
        while (flooding) {
            ::poll(fds.data(), fds.size(), 100);
            for (auto& entry : fds) {
                // Open connections with no event are left alone. A failed connect (fd < 0) falls
                // through and is retried.
                if (entry.fd >= 0 && entry.revents == 0) continue;
                if (entry.fd >= 0) {
                    // A refused connection carries its 503 text. One closed at its first byte's
                    // deadline carries nothing.
                    ++(rawhttp::receive(entry.fd).text.empty() ? closedUnanswered : refused);
                    ::close(entry.fd);
                }
                // Every closed or failed connection is replaced at once, so the address keeps
                // about `flood` connections open.
                entry = {rawhttp::connectFrom(server.port(), kIdler), POLLIN, 0};
                ++connections;
            }
        }
        for (const auto& entry : fds) ::close(entry.fd);
    });
    while (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    constexpr int kRequests = 50;
    int answered = 0;
    std::vector<double> milliseconds;
    for (int i = 0; i < kRequests; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (rawhttp::send(server.port(), request).statusLine == "HTTP/1.1 200 OK") ++answered;
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    flooding = false;
    flooder.join();
    EXPECT_EQ(answered, kRequests);
    // With 50 timings, index 25 after nth_element is the median.
    std::nth_element(milliseconds.begin(), milliseconds.begin() + kRequests / 2, milliseconds.end());
    std::cout << answered << " of " << kRequests << " requests answered (median " << milliseconds[kRequests / 2]
              << " ms) while one address held " << flood << " connections at once: it opened " << connections
              << ", of which " << refused << " were refused as they came and " << closedUnanswered
              << " closed unanswered at their first byte's deadline" << std::endl;
}

TEST(ApiServerTest, KeepsOnlyTheLatestRequests) {
    ApiServer server;
    ASSERT_TRUE(server.start());
    auto client = clientOf(server);
    // Ten more requests than are kept, so the oldest ten (n=0 to n=9) must be dropped.
    const size_t sent = ApiServer::kRecordedRequests + 10;
    for (size_t i = 0; i < sent; ++i) ASSERT_TRUE(client.Get("/ask/asklist?n=" + std::to_string(i)));
    // This passes although only kRecordedRequests are kept, so the count waited on includes
    // dropped requests. A zero wait checks without waiting.
    EXPECT_TRUE(server.waitForRequests(sent, 0));
    auto kept = server.requests();
    ASSERT_EQ(kept.size(), ApiServer::kRecordedRequests);
    EXPECT_EQ(kept.front().query, "n=10");
    EXPECT_EQ(kept.back().query, "n=" + std::to_string(sent - 1));
    // Large bodies are kept to their own bound, the newest whatever its size.
    const size_t large = ApiServer::kRecordedBytes / 3 + 1;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(client.Post("/attach/uploadpic", std::string(std::min(large, ApiServer::kPictureBodyLimit), 'a'),
                                "application/x-www-form-urlencoded"));
    size_t bytes = 0;
    for (const auto& request : server.requests()) bytes += request.body.size();
    EXPECT_LE(bytes, ApiServer::kRecordedBytes);
    // The newest request is kept whatever its size, even when older ones must go to keep the byte
    // bound.
    EXPECT_EQ(server.requests().back().action(), "attach/uploadpic");

    ApiServer silent;
    // Recording is turned off before start, so no request is ever kept.
    silent.setRecording(false);
    ASSERT_TRUE(silent.start());
    ASSERT_TRUE(clientOf(silent).Get("/ask/asklist"));
    // The request is still counted though not kept.
    EXPECT_TRUE(silent.waitForRequests(1, 0));
    EXPECT_TRUE(silent.requests().empty());
}

TEST(ApiServerTest, TheControlInterfaceOpensOnlyToItsSecretFromTheLoopbackInJson) {
    const std::string secret = "control-secret";
    struct Case {
        const char* name;
        bool enabled;
        httplib::Headers headers;
        const char* contentType;
        int status;
    };
    const httplib::Headers good = {{"Authorization", "Bearer " + secret}};
    // Copies the headers and sets one of them. An empty value removes it instead.
    auto with = [&](httplib::Headers headers, const std::string& name, const std::string& value) {
        headers.erase(name);
        if (!value.empty()) headers.emplace(name, value);
        return headers;
    };
    const Case cases[] = {
        {"closed without its secret given", false, good, "application/json", 404},
        {"open", true, good, "application/json; charset=utf-8", 200},
        {"localhost with a port", true, with(good, "Host", "localhost:8680"), "application/json", 200},
        {"the IPv6 loopback", true, with(good, "Host", "[::1]:8680"), "application/json", 200},
        {"a foreign Host", true, with(good, "Host", "evil.example"), "application/json", 403},
        {"a Host that ends like the loopback", true, with(good, "Host", "127.0.0.1.evil.example"), "application/json",
         403},
        {"no secret", true, {}, "application/json", 401},
        {"a wrong secret", true, with(good, "Authorization", "Bearer control-secreT"), "application/json", 401},
        {"the secret without its scheme", true, with(good, "Authorization", secret), "application/json", 401},
        {"plain text, as a web page sends", true, good, "text/plain", 415},
        {"a form", true, good, "application/x-www-form-urlencoded", 415},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a fresh server, so a reply set by one case cannot change the next.
        ApiServer server;
        if (c.enabled) server.enableControl(secret);
        ASSERT_TRUE(server.start());
        auto client = clientOf(server);
        auto reply = client.Post("/_control/reply", c.headers, R"({"action":"version/check","kind":"status","code":7})",
                                 c.contentType);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status) << reply->body;
        auto version = client.Get("/version/check");
        ASSERT_TRUE(version);
        // The control reply takes effect only when it was accepted with 200. Otherwise the
        // fixture's success code 1 is still served.
        EXPECT_EQ(Value::parse(version->body)["status"]["code"], c.status == 200 ? 7 : 1);
    }
}

TEST(ApiServerTest, CanBeSteeredOverHttp) {
    ApiServer server;
    server.enableControl("control-secret");
    ASSERT_TRUE(server.start());
    auto client = clientOf(server);
    // The bearer token goes with every request from this client, ordinary actions included.
    client.set_bearer_token_auth("control-secret");
    // A body reply with an empty body and status 200 makes the action answer with nothing at all.
    auto set = client.Post("/_control/reply", R"({"action":"version/check","kind":"body","body":"","httpStatus":200})",
                           "application/json");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    auto empty = client.Get("/version/check");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->body, "");

    auto listed = client.Get("/_control/requests");
    ASSERT_TRUE(listed);
    Value requests = Value::parse(listed->body);
    // Only the version/check GET is listed, so requests to the control paths are not recorded.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/version/check");

    // reset clears the recorded requests and brings back the fixture's reply.
    ASSERT_TRUE(client.Post("/_control/reset", "", "application/json"));
    EXPECT_TRUE(server.requests().empty());
    auto restored = client.Get("/version/check");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->body, server.withOwnAddress(server.fixture("version/check")->dump()));

    // These are refused with 400: a body that is not JSON, one without an action, a delay that is
    // not a number, and an unknown kind.
    for (const char* bad : {"not json", R"({"kind":"silent"})", R"({"action":"ask/ask","delay":"soon"})",
                            R"({"action":"ask/ask","kind":"later"})"}) {
        auto refused = client.Post("/_control/reply", bad, "application/json");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 400) << bad;
    }
}

TEST(ApiServerTest, RepliesCarryTheServersOwnAddress) {
    ApiServer server;
    ASSERT_TRUE(server.start());
    // On port 8680 the check below could not tell the fixture's address from the server's own.
    ASSERT_NE(server.port(), 8680);
    auto client = clientOf(server);
    auto list = client.Get("/app/page");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->body.find("127.0.0.1:8680"), std::string::npos);
    Value reply = Value::parse(list->body);
    std::string avatar = reply["info"]["arrSenior"][0]["sAvatar"];
    // rfind(prefix, 0) == 0 checks that the text begins with the server's base URL.
    EXPECT_EQ(avatar.rfind(server.baseURL() + "avatar/", 0), 0u) << avatar;
    std::string banner = reply["info"]["arrBanner"][0]["sImage"];
    EXPECT_EQ(banner.rfind(server.baseURL() + "upload/banner/", 0), 0u) << banner;
}

TEST(ApiServerTest, ServesThePicturesItsFixturesName) {
    ApiServer server;
    ASSERT_TRUE(server.start());
    auto client = clientOf(server);
    // -1, -1 means no 200 reply. 0, 0 means a 200 whose body does not decode as a picture.
    auto size = [&](const std::string& path) -> std::pair<int, int> {
        auto reply = client.Get(path);
        if (!reply || reply->status != 200) return {-1, -1};
        auto picture = platform::media::Picture::decode(platform::Bytes(reply->body.begin(), reply->body.end()));
        return picture ? std::pair{picture->width(), picture->height()} : std::pair{0, 0};
    };
    EXPECT_EQ(size("/avatar/10086/180x180.jpg"), (std::pair{180, 180}));
    EXPECT_EQ(size("/avatar/10086/60x40.jpg"), (std::pair{60, 40}));
    // A request for 5000x1 is answered with 180x180, so asked sizes are not all honoured.
    EXPECT_EQ(size("/avatar/10086/5000x1.jpg"), (std::pair{180, 180}));  // no giant pictures on request
    // Each kind has its own sizes; an address always gives the same picture.
    std::set<std::pair<int, int>> thumbs, origs;
    for (const char* name : {"9001", "7001a", "7001b", "9502"}) {
        auto thumb = size(std::string("/upload/thumb/") + name + ".jpg");
        auto orig = size(std::string("/upload/orig/") + name + ".jpg");
        EXPECT_GT(thumb.first, 0) << name;
        EXPECT_GT(orig.first, 0) << name;
        // Asking twice for the same address gives the same size.
        EXPECT_EQ(size(std::string("/upload/thumb/") + name + ".jpg"), thumb);
        thumbs.insert(thumb);
        origs.insert(orig);
    }
    // No thumbnail size is also an original's size, so the two kinds never share sizes.
    for (auto& thumb : thumbs) EXPECT_EQ(origs.count(thumb), 0u);
    EXPECT_EQ(size("/upload/banner/summer-camp.jpg"), (std::pair{640, 300}));
    // This address is answered with a 200 whose body is no picture.
    EXPECT_EQ(size("/upload/orig/9001-broken.jpg"), (std::pair{0, 0}));  // answered, but no picture
    EXPECT_EQ(size("/upload/orig/9001.png"), (std::pair{-1, -1}));
    EXPECT_EQ(size("/avatar/x/180x180.jpg/more"), (std::pair{-1, -1}));
    // Pictures are not actions: only the two unknown addresses above are recorded.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(ApiServerTest, DecodesForms) {
    EXPECT_EQ(apiserver::decodeForm(""), Pairs{});
    EXPECT_EQ(apiserver::decodeForm("debug=true&"), (Pairs{{"debug", "true"}}));
    // A key without '=' gets an empty value, and an incomplete escape such as "%2" is kept as
    // literal text.
    EXPECT_EQ(apiserver::decodeForm("a=&b&c=%E4%B8%AD%2"), (Pairs{{"a", ""}, {"b", ""}, {"c", "中%2"}}));
}

}  // namespace

namespace {

TEST(ApiServerTest, OneFixtureProvinceFindsNoSeniors) {
    // The empty string matches none of the asked provinces, so in that case every province finds
    // seniors.
    for (const std::string& emptyProvince :
         {std::string(ApiServer::kDefaultEmptySeniorProvince), std::string("3"), std::string()}) {
        SCOPED_TRACE("empty province \"" + emptyProvince + "\"");
        ApiServer server;
        server.setEmptySeniorProvince(emptyProvince);
        // The store opens before start, so member/senior answers from it.
        server.openStore(":memory:");
        ASSERT_TRUE(server.start());
        auto client = clientOf(server);
        for (const char* province : {"1", "3", "8"}) {
            auto reply = client.Get(std::string("/member/senior?PaginationID=0&ProvinceID=") + province +
                                    "&UniversityID=&CollegeID=&SpecialityID=");
            ASSERT_TRUE(reply);
            const Value seniors = Value::parse(reply->body)["info"]["arrSenior"];
            ASSERT_TRUE(seniors.is_array());
            // Only the province set as empty gets an empty list of seniors.
            EXPECT_EQ(seniors.empty(), province == emptyProvince) << province;
        }
        server.stop();
    }
}

}  // namespace
