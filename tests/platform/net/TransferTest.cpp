// What a request carries to the server and what comes back: methods, headers, bodies, failures,
// time-outs with retries, multipart uploads, resumed downloads, compressed replies, reused
// connections. Synchronous requests and the queue share the transfer code; both are exercised.
#include "platform/net/Http.h"
#include "platform/net/RequestQueue.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "NetTestSupport.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"

using namespace platform::net;
using nettest::requestFor;
using nettest::runMainUntil;
using nettest::text;

namespace {

// Sends through a queue and waits on the main run loop for the one completion.
Response sendQueued(Request request) {
    // The queue lives only for this one request and is destroyed after its completion has been
    // seen.
    RequestQueue queue(5);
    std::optional<Response> result;
    int completions = 0;
    queue.add(std::move(request), [&](const Response& response) {
        ++completions;
        result = response;
    });
    // Completions are delivered on the main run loop, so it is run for up to 30 s until the one
    // completion arrives.
    EXPECT_TRUE(runMainUntil([&] { return result.has_value(); }, 30));
    // A further 0.05 s on the run loop lets a second, unwanted completion show up in the count.
    runMainUntil([] { return false; }, 0.05);
    EXPECT_EQ(completions, 1);
    // Without a completion the failure has already been recorded, and an empty Response is
    // returned.
    return result.value_or(Response{});
}

Response send(bool queued, Request request) {
    // Lets each test send the same request synchronously and through the queue.
    return queued ? sendQueued(std::move(request)) : sendSynchronous(request);
}

std::string compress(const std::string& data, bool gzip) {
    z_stream stream{};
    // Window bits of 16 + MAX_WBITS ask zlib for a gzip header and trailer; plain MAX_WBITS gives
    // the zlib stream that "deflate" content encoding carries.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 16 + MAX_WBITS : MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is the most output that one Z_FINISH call can produce, so a single deflate call
    // finishes the stream; the 32 extra bytes leave a margin.
    std::string out(deflateBound(&stream, data.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // total_out is the real compressed size, so the unused tail of the buffer is cut off.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Makes the test server answer as one that does not support ranges (it would cut the body).
void ignoreRange(const httplib::Request& req) { const_cast<httplib::Request&>(req).ranges.clear(); }

// Progress reports as they reach the main queue.
struct ProgressLog {
    ProgressHandler handler() {
        return [this](uint64_t done, uint64_t total) {
            // A single report delivered off the main thread is enough to fail the caller's check.
            if (!platform::dispatch::isMainThread()) offMain = true;
            reports.emplace_back(done, total);
        };
    }
    // Pairs of bytes done and bytes in all, in the order they arrived.
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    bool offMain = false;
};

}  // namespace

TEST(HttpTransfer, MethodsHeadersAndBodiesReachTheServer) {
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        // The handler returns what it received as JSON, so the checks compare the server's view
        // with the request; a missing Content-Type becomes null.
        platform::Value seen = {
            {"method", req.method},
            {"body", req.body},
            {"contentType",
             req.has_header("Content-Type") ? platform::Value(req.get_header_value("Content-Type")) : nullptr},
            {"tag", req.get_header_value("HTTPRequestDataTypeTag")},
            {"expect", req.has_header("Expect")},
        };
        // POST answers 201 so the test sees that the status passes through unchanged.
        res.status = req.method == "POST" ? 201 : 200;
        res.set_header("X-Reply", "yes");
        res.set_content(seen.dump(), "application/json");
    };
    nettest::TestServer server;
    server.http().Get("/echo", echo).Post("/echo", echo).Put("/echo", echo).Delete("/echo", echo);
    server.start();

    struct Case {
        Method method;
        std::string body, contentType;
        std::string expectedBody;
        platform::Value expectedType;
        long status;
    };
    // At 5000 bytes the body is large enough that a client might wait for "100 Continue"; the
    // check below requires that no Expect header is sent.
    std::string large(5000, 'x');  // big enough for a client to consider "Expect: 100-continue"
    // The GET body "ignored" must not reach the server, and an empty content type expects no
    // Content-Type header at all.
    const Case cases[] = {
        {Method::Get, "ignored", "", "", nullptr, 200},
        {Method::Post, "a=1&b=%26", "application/x-www-form-urlencoded", "a=1&b=%26",
         "application/x-www-form-urlencoded", 201},
        {Method::Post, large, "", large, nullptr, 201},
        {Method::Post, "", "", "", nullptr, 201},
        {Method::Put, "{\"k\":1}", "application/json", "{\"k\":1}", "application/json", 200},
        {Method::Delete, "", "", "", nullptr, 200},
    };
    for (bool queued : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(methodName(c.method)) + (queued ? " queued" : " sync"));
            Request request = requestFor(server.url("/echo"), c.method);
            request.setBody(c.body);
            if (!c.contentType.empty()) request.headers.emplace_back("Content-Type", c.contentType);
            request.headers.emplace_back("HTTPRequestDataTypeTag", "0");
            Response response = send(queued, request);
            ASSERT_FALSE(response.error) << response.error->detail;
            EXPECT_EQ(response.status, c.status);
            // The server sets "X-Reply" and it is read as "x-reply", so header lookup ignores
            // case.
            EXPECT_EQ(response.header("x-reply"), "yes");
            auto seen = platform::Value::parse(response.text());
            EXPECT_EQ(seen["method"], methodName(c.method));
            EXPECT_EQ(seen["body"], c.expectedBody);
            EXPECT_EQ(seen["contentType"], c.expectedType);
            EXPECT_EQ(seen["tag"], "0");
            // No "Expect: 100-continue" is sent, even for the large body.
            EXPECT_EQ(seen["expect"], false);
        }
    }
}

TEST(HttpTransfer, AnUnreachableServerIsAConnectionFailure) {
    // A loopback URL on nettest::closedPort(), used by both passes below.
    const std::string refused = "http://127.0.0.1:" + std::to_string(nettest::closedPort()) + "/";
    for (bool queued : {false, true}) {
        Response response = send(queued, requestFor(refused));
        ASSERT_TRUE(response.error);
        EXPECT_EQ(response.error->code, ErrorCode::ConnectionFailure);
        EXPECT_EQ(response.error->description, "A connection failure occurred");
        // No reply was received, so the status stays 0.
        EXPECT_EQ(response.status, 0);
    }
    // An unresolvable name fails the same way (the resolver may also just time out).
    Request unresolvable = requestFor("http://no-such-host.invalid/");
    // 5 s instead of requestFor's 20 s keeps a resolver that never answers from holding the test.
    unresolvable.timeoutSeconds = 5;
    Response response = sendSynchronous(unresolvable);
    ASSERT_TRUE(response.error);
    // Only the description is checked, because the code differs between a refused name and a
    // timed-out one.
    EXPECT_EQ(response.error->description, "A connection failure occurred");
}

TEST(HttpTransfer, AServerThatNeverAnswersIsTriedOncePlusTheRetriesOnTheScaledClock) {
    // At a factor of 100, the 30 clock-second time-out below lasts 0.3 s of real time.
    nettest::ScaledClock scaled(100);
    std::atomic<int> hits{0};
    nettest::TestServer server;
    server.http().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        // The handler blocks until the server's gate opens when it stops, so no reply ever comes.
        server.gate.wait();
        res.set_content("late", "text/plain");
    });
    // Slow but steady: one chunk every 10 clock seconds, 50 clock seconds in all.
    server.http().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
        // Each call sleeps 100 ms of real time (10 clock seconds) and writes one byte; after
        // offsets 0 to 4 the call at offset 5 ends the reply, 50 clock seconds in all.
        res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 5) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sink.write("x", 1);
            return true;
        });
    });
    server.start();

    struct Case {
        bool queued;
        int retries;
    };
    // Synchronous sending with three retries makes four tries; queued sending with one retry makes
    // two.
    for (Case c : {Case{false, 3}, Case{true, 1}}) {
        SCOPED_TRACE(c.queued ? "queued" : "sync");
        // Reset so that each pass counts only its own tries.
        hits = 0;
        Request request = requestFor(server.url("/silent"));
        request.timeoutSeconds = 30;  // 0.3 s of real time
        request.retriesOnTimeout = c.retries;
        const double started = platform::Clock::now();
        Response response = send(c.queued, request);
        const double elapsed = platform::Clock::now() - started;
        ASSERT_TRUE(response.error);
        EXPECT_EQ(response.error->code, ErrorCode::TimedOut);
        EXPECT_EQ(response.error->description, "A connection failure occurred");
        // A request the client gave up on may reach the handler after that, on a busy machine.
        EXPECT_TRUE(runMainUntil([&] { return hits >= 1 + c.retries; }, 120));
        EXPECT_EQ(hits, 1 + c.retries);
        // Each try waits its 30-second time-out; 25 per try leaves slack, so four tries must take
        // more than 100 clock seconds.
        EXPECT_GT(elapsed, 25 * (1 + c.retries));
        // Read as real seconds, one time-out alone would take 3000 clock seconds.
        EXPECT_LT(elapsed, 1000);
    }

    // The time-out measures silence, not the whole transfer.
    Request trickle = requestFor(server.url("/trickle"));
    // The whole transfer takes 50 clock seconds, but no gap is longer than 10, so the 30-second
    // time-out is never reached.
    trickle.timeoutSeconds = 30;
    Response response = sendSynchronous(trickle);
    ASSERT_FALSE(response.error) << response.error->detail;
    EXPECT_EQ(response.text(), "xxxxx");
}

TEST(HttpTransfer, AMultipartUploadArrivesIntactWithProgressOnTheMainThread) {
    // 300 KiB holding every byte value, with line breaks and boundary look-alikes, so a client
    // that cut the body at a fake boundary would corrupt it.
    const std::string content = nettest::binaryContent(300 * 1024);
    nettest::Guarded<platform::Value> seenByServer;
    nettest::TestServer server;
    server.http().Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
        const auto& file = req.get_file_value("file");
        // The handler runs on a server thread, so what it saw is stored under a guard and read
        // after the reply.
        seenByServer.set({
            {"multipart", req.is_multipart_form_data()},
            {"intact", file.content == content},
            {"filename", file.filename},
            {"type", file.content_type},
            {"note", req.get_file_value("note").content},
            {"restrict", req.get_header_value("restrict-access")},
            {"length", std::stoull(req.get_header_value("Content-Length"))},
        });
        res.set_content("{\"uri\":\"x\"}", "application/json");
    });
    server.start();

    auto path = nettest::tempDir() / "picture.bin";
    nettest::writeFile(path, content);
    Request request = requestFor(server.url("/upload"), Method::Post);
    request.headers.emplace_back("restrict-access", "true");
    // Field name, file path, file name and type sent to the server, then the extra text fields;
    // the note checks that UTF-8 and "&" pass unchanged.
    request.multipart = MultipartUpload{"file", path.string(), "photo.jpg", "image/jpeg", {{"note", "你好 & more"}}};
    ProgressLog progress;
    request.uploadProgress = progress.handler();
    // Sent through the queue, so progress is delivered by way of the main queue.
    Response response = sendQueued(request);

    ASSERT_FALSE(response.error) << response.error->detail;
    EXPECT_EQ(response.status, 200);
    platform::Value seen = seenByServer.get();
    EXPECT_EQ(seen["multipart"], true);
    EXPECT_EQ(seen["intact"], true);
    EXPECT_EQ(seen["filename"], "photo.jpg");
    EXPECT_EQ(seen["type"], "image/jpeg");
    EXPECT_EQ(seen["note"], "你好 & more");
    EXPECT_EQ(seen["restrict"], "true");
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_FALSE(progress.offMain);
    uint64_t length = seen["length"];
    // Boundaries, part headers and the note make the body longer than the 307200 bytes of the
    // file.
    EXPECT_GT(length, content.size());
    // The last report counts the whole request body, so upload progress ends at Content-Length,
    // not at the file size.
    EXPECT_EQ(progress.reports.back(), std::make_pair(length, length));
    for (size_t i = 1; i < progress.reports.size(); ++i)
        EXPECT_LE(progress.reports[i - 1].first, progress.reports[i].first);

    // A file that is not there fails before anything is sent.
    request.multipart->filePath = (nettest::tempDir() / "missing.bin").string();
    // The same request now points at a missing file and must fail with FileFailure rather than
    // send a body.
    response = sendSynchronous(request);
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, ErrorCode::FileFailure);
}

TEST(HttpTransfer, ADownloadResumesItsPartialFile) {
    const std::string content = nettest::binaryContent(200 * 1024);
    nettest::Guarded<std::vector<std::string>> ranges;
    // One entry per request: its Range header, or "-" when it has none.
    auto note = [&](const httplib::Request& req) {
        ranges.with([&](auto& seen) { seen.push_back(req.has_header("Range") ? req.get_header_value("Range") : "-"); });
    };
    nettest::TestServer server;
    server.http().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
        note(req);
        // httplib applies the Range itself and answers 206 with only the requested bytes.
        res.set_content(content, "application/octet-stream");  // the server applies the Range
    });
    server.http().Get("/whole", [&](const httplib::Request& req, httplib::Response& res) {
        note(req);
        // Without the parsed ranges, httplib sends every byte with status 200.
        ignoreRange(req);
        res.set_content(content, "application/octet-stream");
    });
    server.start();

    struct Case {
        std::string name, path, partial;
        bool resume;
        std::vector<std::string> expectedRanges;
        long status;
        uint64_t firstReportAtLeast;
    };
    // "continues" resumes at 50000 and gets 206. "server sends all" gets 200, so the partial bytes
    // must be replaced, not appended. "partial too long" holds 204800 + 7 bytes and asks for
    // bytes=204807-, past the end; the server cannot serve it, so the client asks again without a
    // range. "no resume" never reads its stale partial file.
    const Case cases[] = {
        {"continues", "/file", content.substr(0, 50000), true, {"bytes=50000-"}, 206, 50000},
        {"fresh", "/file", "", true, {"-"}, 200, 0},
        {"server sends all", "/whole", content.substr(0, 50000), true, {"bytes=50000-"}, 200, 0},
        {"partial too long", "/file", content + "garbage", true, {"bytes=204807-", "-"}, 200, 0},
        {"no resume", "/file", "stale", false, {"-"}, 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ranges.set({});
        Request request = requestFor(server.url(c.path));
        // All cases share one download path, so the previous case's file is removed first.
        request.downloadPath = (nettest::tempDir() / "download.bin").string();
        request.resumeDownload = c.resume;
        std::filesystem::remove(request.downloadPath);
        // The partial file sits at a path derived from downloadPath, which is where a resumed
        // transfer looks for it.
        if (!c.partial.empty()) nettest::writeFile(request.partialDownloadPath(), c.partial);
        ProgressLog progress;
        request.downloadProgress = progress.handler();

        Response response = sendQueued(request);
        ASSERT_FALSE(response.error) << response.error->detail;
        EXPECT_EQ(response.status, c.status);
        // A download goes to its file, so the response body stays empty.
        EXPECT_TRUE(response.body.empty());
        EXPECT_TRUE(nettest::readFile(request.downloadPath) == content);
        // On success the partial file has become the download and no longer exists.
        EXPECT_FALSE(std::filesystem::exists(request.partialDownloadPath()));
        EXPECT_EQ(ranges.get(), c.expectedRanges);
        ASSERT_FALSE(progress.reports.empty());
        EXPECT_FALSE(progress.offMain);
        // Progress includes the resumed bytes, so a continued download reports at least 50000 from
        // its first report.
        EXPECT_GE(progress.reports.front().first, c.firstReportAtLeast);
        uint64_t size = content.size();
        EXPECT_EQ(progress.reports.back(), std::make_pair(size, size));
    }
}

TEST(HttpTransfer, ADownloadAnsweredWithAnErrorLeavesTheFilesAlone) {
    nettest::TestServer server;
    server.http().Get("/gone", [](const httplib::Request& req, httplib::Response& res) {
        // Clearing the ranges lets the 404 body go back whole, even though the request carries a
        // Range.
        ignoreRange(req);
        res.status = 404;
        res.set_content("{\"error\":\"file_not_found\"}", "application/json");
    });
    server.start();

    Request request = requestFor(server.url("/gone"));
    request.downloadPath = (nettest::tempDir() / "gone.bin").string();
    request.resumeDownload = true;
    nettest::writeFile(request.partialDownloadPath(), "partial");
    Response response = sendSynchronous(request);
    // An HTTP error status is not a transfer error; the body is returned in the response instead
    // of written to a file.
    EXPECT_FALSE(response.error);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.text(), "{\"error\":\"file_not_found\"}");
    // Neither file changes: no download appears, and the partial keeps its 7 bytes.
    EXPECT_FALSE(std::filesystem::exists(request.downloadPath));
    EXPECT_EQ(nettest::readFile(request.partialDownloadPath()), "partial");
}

TEST(HttpTransfer, AnInterruptedDownloadContinuesWhereItStopped) {
    const std::string content = nettest::binaryContent(100 * 1024);
    nettest::Guarded<std::string> range;
    nettest::TestServer server;
    server.http().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
        range.set(req.get_header_value("Range"));
        res.set_content(content, "application/octet-stream");
    });
    // Announces the whole file, sends 30000 bytes and drops the connection.
    server.http().Get("/broken", [&](const httplib::Request&, httplib::Response& res) {
        // Content-Length announces the whole 102400 bytes; the first call writes 30000 bytes and
        // the next call returns false, so httplib drops the connection.
        res.set_content_provider(content.size(), "application/octet-stream",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) return false;
                                     sink.write(content.data(), 30000);
                                     return true;
                                 });
    });
    server.start();

    Request request = requestFor(server.url("/broken"));
    request.downloadPath = (nettest::tempDir() / "interrupted.bin").string();
    request.resumeDownload = true;
    Response response = sendSynchronous(request);
    ASSERT_TRUE(response.error);
    // A body shorter than its Content-Length counts as a connection failure.
    EXPECT_EQ(response.error->code, ErrorCode::ConnectionFailure);
    EXPECT_FALSE(std::filesystem::exists(request.downloadPath));
    // With resumption on, the 30000 bytes that did arrive stay in the partial file.
    EXPECT_EQ(nettest::readFile(request.partialDownloadPath()), content.substr(0, 30000));

    request.url = server.url("/file");
    response = sendSynchronous(request);
    ASSERT_FALSE(response.error) << response.error->detail;
    // The same downloadPath with another URL still resumes at 30000.
    EXPECT_EQ(range.get(), "bytes=30000-");
    EXPECT_TRUE(nettest::readFile(request.downloadPath) == content);

    // Without resumption a failed download leaves nothing behind.
    std::filesystem::remove(request.downloadPath);
    request.url = server.url("/broken");
    request.resumeDownload = false;
    EXPECT_TRUE(sendSynchronous(request).error);
    // Without resumption the bytes received are not kept, so neither file is left behind.
    EXPECT_FALSE(std::filesystem::exists(request.partialDownloadPath()));
    EXPECT_FALSE(std::filesystem::exists(request.downloadPath));
}

TEST(HttpTransfer, CompressedRepliesAreDecoded) {
    // 4000 repeated characters compress well, so a reply passed through undecoded could not equal
    // the document.
    const std::string document = "<hosts>" + std::string(4000, 'h') + "</hosts>";
    nettest::Guarded<std::string> acceptEncoding;
    nettest::TestServer server;
    server.http().Get(R"(/(gzip|deflate))", [&](const httplib::Request& req, httplib::Response& res) {
        acceptEncoding.set(req.get_header_value("Accept-Encoding"));
        std::string encoding = req.matches[1];
        res.set_header("Content-Encoding", encoding);
        res.set_content(compress(document, encoding == "gzip"), "text/xml");
    });
    server.start();

    struct Case {
        std::string encoding;
        bool callerHeader;  // the caller names the encodings itself
    };
    // The third case sets its own Accept-Encoding header, and the reply must still be decoded.
    for (Case c : {Case{"gzip", false}, Case{"deflate", false}, Case{"gzip", true}}) {
        SCOPED_TRACE(c.encoding + (c.callerHeader ? " with the caller's header" : ""));
        Request request = requestFor(server.url("/" + c.encoding));
        if (c.callerHeader) request.headers.emplace_back("Accept-Encoding", "gzip,deflate");
        Response response = sendSynchronous(request);
        ASSERT_FALSE(response.error) << response.error->detail;
        EXPECT_EQ(response.text(), document);
        const std::string accepted = acceptEncoding.get();
        // Whoever wrote the header, it names the encoding the server then used.
        EXPECT_NE(accepted.find(c.encoding), std::string::npos) << accepted;
    }
}

TEST(HttpTransfer, AReplyLargerThanTheLimitFails) {
    nettest::TestServer server;
    server.http().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(100000, 'b'), "text/plain");
    });
    server.start();
    Request request = requestFor(server.url("/big"));
    // The 100000-byte reply is ten times over the limit.
    request.maxBodySize = 10000;
    Response response = sendSynchronous(request);
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, ErrorCode::BodyTooLarge);
    // A limit equal to the body size passes, so a body may reach its limit exactly.
    request.maxBodySize = 100000;
    EXPECT_FALSE(sendSynchronous(request).error);
}

// A download that outgrows its limit stops there and keeps no partial file, resumed or not; a name
// too long for ".part" downloads through a short partial name of its own.
TEST(HttpTransfer, ADownloadStopsAtItsLimitAndLongNamesGetShortPartialNames) {
    // The file is 300 KiB, or 307200 bytes.
    const std::string content = nettest::binaryContent(300 * 1024);
    nettest::TestServer server;
    server.http().Get("/file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(content, "application/octet-stream");
    });
    server.start();
    struct Case {
        std::string name, fileName, partial;
        uint64_t limit;
        bool fails;
    };
    // "resumed past the limit" starts from 50000 stored bytes, and the rest of the file takes it
    // past 60000, so the resumed bytes count toward the limit; "long name" uses 254 characters, to
    // which ".part" would add 5 and reach 259.
    const Case cases[] = {
        {"over the limit", "over.bin", "", 100 * 1024, true},
        {"resumed past the limit", "resumed.bin", content.substr(0, 50000), 60000, true},
        {"at the limit", "exact.bin", "", content.size(), false},
        {"long name", std::string(254, 'n'), "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request request = requestFor(server.url("/file"));
        request.downloadPath = (nettest::tempDir() / c.fileName).string();
        request.resumeDownload = true;
        request.maxDownloadSize = c.limit;
        // Whatever the file name, the partial file's name stays within 255 characters.
        EXPECT_LE(std::filesystem::path(request.partialDownloadPath()).filename().string().size(), 255u);
        if (!c.partial.empty()) nettest::writeFile(request.partialDownloadPath(), c.partial);
        Response response = sendSynchronous(request);
        // In every case, whether it fails or succeeds, no partial file remains.
        EXPECT_FALSE(std::filesystem::exists(request.partialDownloadPath()));
        if (c.fails) {
            ASSERT_TRUE(response.error);
            EXPECT_EQ(response.error->code, ErrorCode::BodyTooLarge);
            EXPECT_FALSE(std::filesystem::exists(request.downloadPath));
        } else {
            ASSERT_FALSE(response.error) << response.error->detail;
            EXPECT_TRUE(nettest::readFile(request.downloadPath) == content);
        }
    }
}

// With same-origin redirects a request follows a few hops on its own server and refuses one
// elsewhere, which is then never asked.
TEST(HttpTransfer, SameOriginRedirectsStayOnTheirServer) {
    nettest::TestServer other;
    std::atomic<int> otherRequests = 0;
    // Counts any request at all, so a followed redirect to this server would show up.
    other.http().Get("/.*", [&](const httplib::Request&, httplib::Response& res) {
        ++otherRequests;
        res.set_content("elsewhere", "text/plain");
    });
    other.start();
    nettest::TestServer server;
    // "/hop/n" takes n + 1 redirects to reach "/file": "/hop/1" takes 2, "/hop/2" takes 3 and
    // "/hop/3" takes 4; the cases therefore allow 3 hops and refuse 4.
    server.http().Get("/hop/(\\d+)", [&](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        res.set_redirect(left == 0 ? "/file" : "/hop/" + std::to_string(left - 1));
    });
    server.http().Get("/file",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("here", "text/plain"); });
    // The redirect is an absolute URL on the other server's port, which counts as another origin.
    server.http().Get("/away",
                      [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(other.url("/stolen")); });
    server.start();
    struct Case {
        std::string path;
        std::optional<std::string> body;  // none: refused
    };
    const Case cases[] = {{"/hop/1", "here"}, {"/hop/2", "here"}, {"/hop/3", std::nullopt}, {"/away", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Request request = requestFor(server.url(c.path));
        request.sameOriginRedirects = true;
        Response response = sendSynchronous(request);
        if (c.body) {
            ASSERT_FALSE(response.error) << response.error->detail;
            EXPECT_EQ(response.text(), *c.body);
        } else {
            ASSERT_TRUE(response.error);
            EXPECT_EQ(response.error->code, ErrorCode::RedirectRefused);
        }
    }
    // The refused redirect was never followed.
    EXPECT_EQ(otherRequests, 0);
}

TEST(HttpTransfer, ConnectionsAreKeptForTheNextRequest) {
    nettest::Guarded<std::vector<int>> portsSeen;
    nettest::TestServer server;
    server.http().Get("/port", [&](const httplib::Request& req, httplib::Response& res) {
        // remote_port is the client's own port, so an equal port means the same connection was
        // used again.
        portsSeen.with([&](auto& ports) { ports.push_back(req.remote_port); });
        res.set_content("ok", "text/plain");
    });
    server.start();

    // In the queued pass each request goes through a queue of its own, yet the kept connection
    // must still serve the next request.
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "sync");
        portsSeen.set({});
        Request request = requestFor(server.url("/port"));
        send(queued, request);
        send(queued, request);
        // The third request must open a new connection.
        request.reuseConnection = false;
        send(queued, request);
        const std::vector<int> ports = portsSeen.get();
        ASSERT_EQ(ports.size(), 3u);
        EXPECT_EQ(ports[0], ports[1]);
        EXPECT_NE(ports[1], ports[2]);
    }
}

// Handles are reused from request to request: whatever one request asked for (its headers,
// compression, a body, a fresh connection) must not reach the next one.
TEST(HttpTransfer, ARequestLeavesNothingOfItsOwnToTheNext) {
    struct Seen {
        std::string method, body;
        bool acceptsEncoding = false, carriesHeader = false;
        int port = 0;
    };
    nettest::Guarded<std::vector<Seen>> seenByServer;
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
        seenByServer.with([&](auto& seen) {
            seen.push_back({req.method, req.body, req.has_header("Accept-Encoding"), req.has_header("X-First-Only"),
                            req.remote_port});
        });
        res.set_content("ok", "text/plain");
    };
    nettest::TestServer server;
    server.http().Get("/r", record).Post("/r", record);
    server.start();

    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "sync");
        seenByServer.set({});
        ProgressLog progress;
        Request first = requestFor(server.url("/r"));
        first.headers.emplace_back("X-First-Only", "1");
        first.downloadProgress = progress.handler();
        Request plain = requestFor(server.url("/r"));
        // With acceptCompressed off, the request carries no Accept-Encoding header.
        plain.acceptCompressed = false;
        Request post = requestFor(server.url("/r"), Method::Post);
        post.setBody("payload");
        Request fresh = requestFor(server.url("/r"));
        fresh.reuseConnection = false;
        // The order is first, fresh, plain, plain, post, plain, so seen[0] to seen[5] follow it.
        for (const Request* request : {&first, &fresh, &plain, &plain, &post, &plain})
            EXPECT_FALSE(send(queued, *request).error);

        const std::vector<Seen> seen = seenByServer.get();
        ASSERT_EQ(seen.size(), 6u);
        // The first request carried its own header and accepted compression; the plain requests
        // after it must carry neither.
        EXPECT_TRUE(seen[0].acceptsEncoding && seen[0].carriesHeader);
        for (size_t i : {2u, 3u, 5u}) {
            SCOPED_TRACE(i);
            EXPECT_EQ(seen[i].method, "GET");
            EXPECT_EQ(seen[i].body, "");
            EXPECT_FALSE(seen[i].acceptsEncoding);
            EXPECT_FALSE(seen[i].carriesHeader);
        }
        EXPECT_EQ(seen[4].method, "POST");
        EXPECT_EQ(seen[4].body, "payload");
        // The fresh one took a connection of its own; the ones after it go back to the kept one.
        EXPECT_NE(seen[1].port, seen[0].port);
        // The fresh request's connection is not kept, so the plain ones go back to the connection
        // the first request opened.
        EXPECT_EQ(seen[2].port, seen[0].port);
        EXPECT_EQ(seen[3].port, seen[0].port);
    }
}
