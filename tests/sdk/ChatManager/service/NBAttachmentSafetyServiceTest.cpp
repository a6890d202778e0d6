// What a peer names in an attachment, against the local messaging service: alice sends crafted
// chat payloads straight through her session, and bob's SDK downloads what they name. Both clients
// use as their REST address a file store of this test on loopback, which passes the REST API on to
// the service (so the service's file URLs name it) and serves crafted files besides; a second
// server on another port stands for any other host. Both servers record what reaches them.
#include "SdkClient.h"
#include "TestService.h"
#include "tests/tools/testservice/ServiceClient.h"

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <strings.h>
#include <thread>

#include "LoopbackHttpServer.h"
#include "ProcessMemory.h"
#include "sdk/ChatManager/NBAttachmentDownload.h"
#include "sdk/Core/NBError.h"
#include "sdk/Utility/catagory/NBEncryption.h"

using testsupport::SdkClient;
using Json = SdkClient::Json;
namespace fs = std::filesystem;

namespace {

struct SafetyRequest {
    std::string path;
    httplib::Headers headers;
};

// A loopback HTTP server that records every request of the paths it serves.
class SafetyServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    SafetyServer() {
        server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
    }
    ~SafetyServer() {
        stopping_ = true;
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    void start() {
        auto record = [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                requests_.push_back({request.path, request.headers});
            }
            Handler handler;
            {
                std::lock_guard lock(mutex_);
                if (auto found = handlers_.find(request.path); found != handlers_.end()) handler = found->second;
            }
            if (handler)
                handler(request, response);
            else
                response.status = 404;
        };
        server_.Get(R"(/crafted/.*)", record);
        server_.Get(R"(/foreign/.*)", record);
        port_ = testsupport::serveOnLoopback(server_, thread_);
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void serve(const std::string& path, Handler handler) {
        std::lock_guard lock(mutex_);
        handlers_[path] = std::move(handler);
    }
    std::vector<SafetyRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    bool stopping() const { return stopping_; }

protected:
    httplib::Server server_;

private:
    std::thread thread_;
    std::atomic<int> port_ = 0;  // set once serving; the forwarding handler names it as "Host"
    mutable std::mutex mutex_;
    std::vector<SafetyRequest> requests_;
    std::map<std::string, Handler> handlers_;
    std::atomic<bool> stopping_ = false;
};

// The file store both clients take for the service's REST host: "/crafted/..." is its own, every
// other request goes on to the service with this server's address as "Host".
class SafetyFileStore : public SafetyServer {
public:
    explicit SafetyFileStore(const TestService& service) : service_(service) {
        auto forward = [this](const httplib::Request& request, httplib::Response& response) {
            forwardToService(request, response);
        };
        server_.Get(R"(/(?!crafted/).*)", forward);
        server_.Post(".*", forward);
        server_.Put(".*", forward);
        server_.Delete(".*", forward);
    }
    // The token requests the service got through this store.
    size_t tokenRequests() const { return tokenRequests_; }

private:
    static bool passedOn(const std::string& name) {
        for (const char* hop : {"Host", "Content-Length", "Transfer-Encoding", "Connection", "Content-Type",
                                "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
            if (::strcasecmp(name.c_str(), hop) == 0) return false;
        return true;
    }

    void forwardToService(const httplib::Request& request, httplib::Response& response) {
        if (request.path.size() > 6 && request.path.substr(request.path.size() - 6) == "/token") ++tokenRequests_;
        httplib::Client client(service_.host, service_.httpPort);
        client.set_read_timeout(60);
        httplib::Headers headers;
        for (const auto& [name, value] : request.headers)
            if (passedOn(name)) headers.emplace(name, value);
        headers.emplace("Host", "127.0.0.1:" + std::to_string(port()));
        auto send = [&]() -> httplib::Result {
            if (request.is_multipart_form_data()) {
                httplib::MultipartFormDataItems items;
                for (const auto& [name, file] : request.files)
                    items.push_back({file.name, file.content, file.filename, file.content_type});
                return client.Post(request.path, headers, items);
            }
            httplib::Request out;
            out.method = request.method;
            out.path = request.path;
            out.headers = headers;
            if (request.has_header("Content-Type"))
                out.headers.emplace("Content-Type", request.get_header_value("Content-Type"));
            out.body = request.body;
            return client.send(out);
        };
        httplib::Result result = send();
        if (!result) {
            response.status = 502;
            return;
        }
        response.status = result->status;
        for (const auto& [name, value] : result->headers)
            if (passedOn(name)) response.headers.emplace(name, value);
        response.set_content(result->body, result->get_header_value("Content-Type"));
    }

    const TestService& service_;
    std::atomic<size_t> tokenRequests_ = 0;
};

// FNV-1a 64, as sdk_client digests a large file.
struct SafetyDigest {
    uint64_t hash = 0xcbf29ce484222325ull;
    void add(const uint8_t* data, size_t size) {
        for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
    }
    std::string hex() const {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        return text;
    }
};

// The plain bytes of the large enciphered file, made again for any range.
void safetyPlainBlock(uint64_t offset, std::vector<uint8_t>& block) {
    for (size_t i = 0; i < block.size(); ++i) {
        const uint64_t n = offset + i;
        block[i] = static_cast<uint8_t>((n * 131) ^ (n >> 12));
    }
}

// Bytes in bob's home other than his store and logs: what downloads leave on disk.
uintmax_t safetyFileBytes(const fs::path& home, std::vector<std::string>* partials = nullptr) {
    uintmax_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(home, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = it->path().filename().string();
        // The stores and their write-ahead journals grow with their commits, not with downloads.
        if (name.find(".sqlite") != std::string::npos || name.find(".log") != std::string::npos ||
            name.ends_with(".db-wal") || name.ends_with(".db-shm"))
            continue;
        if (partials && name.size() > 5 && name.substr(name.size() - 5) == ".part") partials->push_back(name);
        total += it->file_size(ec);
    }
    return total;
}

class AttachmentSafetyService : public TestServiceTest {
protected:
    void SetUp() override {
        TestServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        store = std::make_unique<SafetyFileStore>(service());
        store->start();
        foreign.start();
        // Every request to the other host is refused as unauthorised: were the token sent there,
        // the SDK would renew it.
        foreign.serve("/foreign/voice.amr",
                      [](const httplib::Request&, httplib::Response& response) { response.status = 401; });
        bobHome = std::string(std::getenv("BREVANO_HOME")) + "/bob";
        alice = SdkClient::start(std::string(std::getenv("BREVANO_HOME")) + "/alice");
        bob = SdkClient::start(bobHome);
        ASSERT_TRUE(alice && bob);
        aliceUser = testservice::registerUser(service(), "alice");
        bobUser = testservice::registerUser(service(), "bob");
        for (auto* client : {alice.get(), bob.get()}) {
            client->request("trust " + service().caFile);
            auto reply =
                client->request("private", Json{{"NIMBREL_APPKEY", service().appKey},
                                                {"NIMBREL_API_ADDRESS", "127.0.0.1:" + std::to_string(store->port())},
                                                {"NIMBREL_IM_ADDRESS", service().host},
                                                {"NIMBREL_IM_PORT", service().c2sPort},
                                                {"NIMBREL_CHAT_DOMAIN", service().chatDomain},
                                                {"NIMBREL_GROUP_DOMAIN", service().groupDomain}});
            ASSERT_TRUE(reply["error"].is_null()) << reply.dump();
        }
        for (auto [client, user] : {std::pair{alice.get(), &aliceUser}, std::pair{bob.get(), &bobUser}}) {
            auto reply = client->request("login " + user->name + " " + user->password, 60);
            ASSERT_TRUE(reply["error"].is_null()) << reply.dump();
        }
    }

    // A voice body naming `url`, announcing `length` bytes (none when negative).
    static Json voice(const std::string& url, int64_t length = -1) {
        Json body = {{"type", "audio"}, {"url", url}, {"secret", "peer-secret"}, {"filename", "v.amr"}, {"length", 2}};
        if (length >= 0) body["file_length"] = length;
        return body;
    }
    // Sends alice's crafted message with one body, tagged for finding it at bob's.
    void sendCrafted(const std::string& tag, const Json& body, bool encrypt = false) {
        Json payload = {{"from", aliceUser.name}, {"to", bobUser.name}, {"bodies", {body}}, {"ext", {{"tag", tag}}}};
        auto reply = alice->request("raw", {{"to", bobUser.name}, {"payload", payload}, {"encrypt", encrypt}});
        ASSERT_EQ(reply["sent"], true) << reply.dump();
    }
    static bool tagged(const Json& event, const std::string& tag) {
        const Json& ext = event["message"]["ext"];
        return ext.is_object() && ext.value("tag", "") == tag;
    }
    // The end of bob's automatic download of the tagged message: the event with its error, or the
    // progress event of its success (whose "error" is null). Null when none came in time.
    Json downloadOutcome(const std::string& tag, double seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& e : bob->events("didMessageAttachmentsStatusChanged"))
                if (tagged(e, tag) && !e["error"].is_null()) return e;
            for (auto e : bob->events("didFetchingMessageAttachments"))
                if (tagged(e, tag)) return e;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return nullptr;
    }
    // The tagged message as bob received it; null when it did not come in time.
    Json received(const std::string& tag, double seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& e : bob->events("didReceiveMessage"))
                if (tagged(e, tag)) return e["message"];
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return nullptr;
    }
    static std::string bytesOf(const Json& file) {
        if (!file.is_string()) return "<none>";
        auto bytes = nb_base64DecodedData(file.get<std::string>());
        return bytes ? std::string(bytes->begin(), bytes->end()) : "";
    }
    static Json errorOf(const NBErrorText& text) {
        return {{"code", static_cast<int64_t>(text.code)}, {"description", std::string(text.text)}};
    }
    void serveBytes(const std::string& path, const std::string& bytes) {
        store->serve(path, [bytes](const httplib::Request&, httplib::Response& response) {
            response.set_content(bytes, "application/octet-stream");
        });
    }
    // Serves `size` bytes, 64 KiB at a time as fast as the reader takes them.
    void serveFlood(const std::string& path, size_t size) {
        store->serve(path, [this, size](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                size, "application/octet-stream", [this](size_t, size_t length, httplib::DataSink& sink) {
                    static const std::string block(64 * 1024, 'f');
                    return !store->stopping() && sink.write(block.data(), std::min(length, block.size()));
                });
        });
    }
    size_t requestsFor(const std::string& path) const {
        size_t count = 0;
        for (const auto& request : store->requests()) count += request.path == path;
        return count;
    }

    std::unique_ptr<SafetyFileStore> store;
    SafetyServer foreign;
    std::unique_ptr<SdkClient> alice, bob;
    testservice::User aliceUser, bobUser;
    std::string bobHome;
};

TEST_F(AttachmentSafetyService, WhatAPeerNamesIsFetchedOnlyFromOwnHostsWithinItsLengthOnePerMessage) {
    // A genuine voice message through the service's own file store.
    auto genuine =
        alice->request("send", {{"to", bobUser.name}, {"voice", "genuine voice"}, {"ext", {{"tag", "genuine"}}}}, 60);
    ASSERT_EQ(genuine["message"]["state"], 2) << genuine.dump();
    const std::string genuineUrl = genuine["message"]["bodies"][0]["remote"];
    ASSERT_EQ(genuineUrl.rfind(store->url("/"), 0), 0u) << genuineUrl;
    ASSERT_FALSE(downloadOutcome("genuine").is_null());
    const std::string genuineName = genuineUrl.substr(genuineUrl.rfind('/') + 1);

    const std::string longName(300, 'n');
    serveBytes("/crafted/a/same.amr", "first of the same name");
    serveBytes("/crafted/b/same.amr", "second of the same name");
    serveBytes("/crafted/forged/" + genuineName, "forged voice");
    serveBytes("/crafted/" + longName, "a long name");
    serveBytes("/crafted/home.amr", "after a redirect home");
    store->serve("/crafted/redirect-home", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/crafted/home.amr");
    });
    store->serve("/crafted/redirect-away", [this](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(foreign.url("/foreign/voice.amr"));
    });
    // Announced as 10 bytes, or not at all, it sends 400 MiB as fast as it can.
    serveFlood("/crafted/flood", 400u << 20);
    serveFlood("/crafted/endless-voice", 400u << 20);

    struct Case {
        std::string tag;
        Json body;
        std::optional<NBErrorText> error;  // or else the file's bytes
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"other host", voice(foreign.url("/foreign/voice.amr"), 13), NBErrorTexts::DownloadHostForeign, ""},
        {"redirect away", voice(store->url("/crafted/redirect-away"), 13), NBErrorTexts::DownloadRedirectRefused, ""},
        {"redirect home", voice(store->url("/crafted/redirect-home"), 21), std::nullopt, "after a redirect home"},
        {"longer than announced", voice(store->url("/crafted/flood"), 10), NBErrorTexts::DownloadTooLarge, ""},
        {"same name 1", voice(store->url("/crafted/a/same.amr"), 22), std::nullopt, "first of the same name"},
        {"same name 2", voice(store->url("/crafted/b/same.amr"), 23), std::nullopt, "second of the same name"},
        {"forged", voice(store->url("/crafted/forged/" + genuineName), 12), std::nullopt, "forged voice"},
        {"long name", voice(store->url("/crafted/" + longName)), std::nullopt, "a long name"},
        // A voice ends where the longest recording would.
        {"longer than a voice", voice(store->url("/crafted/endless-voice")), NBErrorTexts::DownloadTooLarge, ""},
        {"announced longer than a voice",
         voice(store->url("/crafted/never-asked"), NBAttachmentDownload::kMaxVoiceBytes + 1),
         NBErrorTexts::DownloadTooLarge, ""},
    };
    const size_t tokensBefore = store->tokenRequests();
    const uintmax_t diskBefore = safetyFileBytes(bobHome);
    for (const auto& c : cases) sendCrafted(c.tag, c.body);

    uintmax_t expectedGrowth = 0;
    std::set<std::string> localPaths;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const Json outcome = downloadOutcome(c.tag);
        ASSERT_FALSE(outcome.is_null());
        const Json& body = outcome["message"]["bodies"][0];
        const Json error = outcome.value("error", Json());
        EXPECT_EQ(body["remote"], c.body["url"]);  // the message keeps what the peer named
        if (c.error) {
            EXPECT_EQ(error, errorOf(*c.error));
            EXPECT_EQ(body["status"], 2);
            EXPECT_TRUE(body["file"].is_null());
        } else {
            EXPECT_TRUE(error.is_null()) << error.dump();
            EXPECT_EQ(bytesOf(body["file"]), c.bytes);
            EXPECT_EQ(body["status"], 1);
            EXPECT_TRUE(localPaths.insert(body["local"].get<std::string>()).second);
            expectedGrowth += c.bytes.size();
        }
    }
    // Nothing reached the other host, not even through a redirect, and no token was renewed.
    EXPECT_TRUE(foreign.requests().empty());
    EXPECT_EQ(requestsFor("/crafted/never-asked"), 0u);
    EXPECT_EQ(store->tokenRequests(), tokensBefore);
    // The genuine voice kept its bytes; the flood left no partial file behind.
    auto kept = bob->request("message " + downloadOutcome("genuine")["message"]["id"].get<std::string>());
    EXPECT_EQ(bytesOf(kept["message"]["bodies"][0]["file"]), "genuine voice");
    std::vector<std::string> partials;
    const uintmax_t diskAfter = safetyFileBytes(bobHome, &partials);
    EXPECT_TRUE(partials.empty()) << partials.front();
    EXPECT_LE(diskAfter, diskBefore + expectedGrowth + 64 * 1024);
    // The own host still gets the file's secret.
    for (const auto& request : store->requests()) {
        if (request.path.rfind("/crafted/", 0) == 0) {
            EXPECT_EQ(request.headers.find("share-secret")->second, "peer-secret");
        }
    }
}

// Eight video messages name one cover: it is fetched once, for the first of them. A cover larger
// than covers may be stops at their ceiling and is refused to all eight, leaving no file and taking
// no memory of its size; a small one is the same file for all eight.
TEST_F(AttachmentSafetyService, OneCoverNamedByEightVideosIsFetchedOnceWithinTheCoverCeiling) {
    constexpr size_t kLargeCover = 32u << 20;
    serveFlood("/crafted/large-cover", kLargeCover);
    serveBytes("/crafted/small-cover", "a small cover");
    struct Case {
        std::string cover;
        std::optional<NBErrorText> error;  // or else every message has the cover's bytes
    };
    for (const Case& c : {Case{"large-cover", NBErrorTexts::DownloadTooLarge}, Case{"small-cover", std::nullopt}}) {
        SCOPED_TRACE(c.cover);
        const std::string path = "/crafted/" + c.cover;
        const auto memoryBefore = bob->request("memory");
        const uintmax_t diskBefore = safetyFileBytes(bobHome);
        for (int i = 0; i < 8; ++i)
            sendCrafted(c.cover + std::to_string(i), {{"type", "video"},
                                                      {"url", store->url("/crafted/movie.mp4")},
                                                      {"thumb", store->url(path)},
                                                      {"secret", "peer-secret"},
                                                      {"filename", "movie.mp4"},
                                                      {"length", 3}});
        for (int i = 0; i < 8; ++i) {
            const Json outcome = downloadOutcome(c.cover + std::to_string(i));
            ASSERT_FALSE(outcome.is_null()) << i;
            const Json& body = outcome["message"]["bodies"][0];
            if (c.error) {
                EXPECT_EQ(outcome["error"], errorOf(*c.error)) << i;
                EXPECT_EQ(body["thumbStatus"], 2);
                EXPECT_TRUE(body["thumbFile"].is_null());
            } else {
                EXPECT_TRUE(outcome.value("error", Json()).is_null()) << outcome.dump();
                EXPECT_EQ(bytesOf(body["thumbFile"]), "a small cover");
            }
        }
        const auto memoryAfter = bob->request("memory");
        EXPECT_EQ(requestsFor(path), 1u);
        std::vector<std::string> partials;
        const uintmax_t diskAfter = safetyFileBytes(bobHome, &partials);
        EXPECT_TRUE(partials.empty());
        EXPECT_LE(diskAfter, diskBefore + 64 * 1024);
        const int64_t growthKiB = memoryAfter["VmHWM"].get<int64_t>() - memoryBefore["VmHWM"].get<int64_t>();
        if (testsupport::kMemoryBoundsHold) {
            EXPECT_LT(growthKiB, int64_t(NBAttachmentDownload::kMaxThumbnailBytes / 1024))
                << "peak memory grew by " << growthKiB << " KiB";
        }
        std::printf("%s: peak memory %lld KiB before, %lld KiB after; files %ju bytes before, %ju after\n",
                    c.cover.c_str(), static_cast<long long>(memoryBefore["VmHWM"].get<int64_t>()),
                    static_cast<long long>(memoryAfter["VmHWM"].get<int64_t>()), diskBefore, diskAfter);
    }
}

// A body that never ends, sent slowly enough that the idle time-out never fires, ends at the
// download's deadline (5 minutes, 3 s with bob's clock 100 times faster).
TEST_F(AttachmentSafetyService, AnEndlessSlowBodyEndsAtTheDeadlineLeavingNoFile) {
    store->serve("/crafted/trickle", [this](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            static const std::string block(256, 't');
            return !store->stopping() && sink.write(block.data(), block.size());
        });
    });
    const uintmax_t diskBefore = safetyFileBytes(bobHome);
    bob->request("clock 100");
    sendCrafted("trickle", voice(store->url("/crafted/trickle")));
    auto outcome = downloadOutcome("trickle", 120);
    bob->request("clock 1");
    ASSERT_FALSE(outcome.is_null());
    EXPECT_EQ(outcome["error"], errorOf(NBErrorTexts::DownloadTooSlow));
    EXPECT_EQ(outcome["message"]["bodies"][0]["status"], 2);
    std::vector<std::string> partials;
    EXPECT_LE(safetyFileBytes(bobHome, &partials), diskBefore + 64 * 1024);
    EXPECT_TRUE(partials.empty());
}

// A 200 MB enciphered file is deciphered into its plain bytes while bob's peak memory hardly grows.
TEST_F(AttachmentSafetyService, ALargeEncipheredFileIsDecipheredWithoutItsSizeInMemory) {
    static constexpr uint64_t kPlainBytes = 200'000'000;  // a multiple of the cipher's block
    static constexpr size_t kBlock = 1 << 20;
    // Each block enciphered on its own is the same as the whole, without the padding block that
    // only the last one keeps.
    store->serve("/crafted/large", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            kPlainBytes + 16, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
                std::vector<uint8_t> plain(std::min<uint64_t>(kBlock, kPlainBytes - offset));
                safetyPlainBlock(offset, plain);
                auto cipher = NBAES256Encrypt(plain);
                if (!cipher) return false;
                const bool last = offset + plain.size() == kPlainBytes;
                return sink.write(reinterpret_cast<const char*>(cipher->data()), cipher->size() - (last ? 0 : 16));
            });
    });
    SafetyDigest expected;
    std::vector<uint8_t> plain(kBlock);
    for (uint64_t offset = 0; offset < kPlainBytes; offset += plain.size()) {
        plain.resize(std::min<uint64_t>(kBlock, kPlainBytes - offset));
        safetyPlainBlock(offset, plain);
        expected.add(plain.data(), plain.size());
    }

    sendCrafted("large",
                {{"type", "file"},
                 {"url", store->url("/crafted/large")},
                 {"secret", "peer-secret"},
                 {"filename", "large.bin"},
                 {"file_length", kPlainBytes}},
                true);
    auto message = received("large");
    ASSERT_FALSE(message.is_null());
    ASSERT_EQ(message["encrypted"], true);
    const auto before = bob->request("memory");
    auto fetched = bob->request("fetch " + message["id"].get<std::string>(), 300);
    const auto after = bob->request("memory");
    ASSERT_TRUE(fetched["error"].is_null()) << fetched.dump();
    EXPECT_EQ(fetched["message"]["bodies"][0]["file"], (Json{{"size", kPlainBytes}, {"digest", expected.hex()}}));
    const int64_t growthKiB = after["VmHWM"].get<int64_t>() - before["VmHWM"].get<int64_t>();
    EXPECT_LT(growthKiB, 8 * 1024) << "peak memory grew by " << growthKiB << " KiB";
}

}  // namespace
