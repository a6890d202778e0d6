// Host-list fetching against resolvers on loopback: the request, the enciphered cache, the
// backups, one fetch at a time, hostile documents and certificate checks.
#include "sdk/Core/NBConfigManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/foundation/Date.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/net/Http.h"
#include "sdk/Utility/catagory/NBEncryption.h"
#include "TestCertificates.h"
#include "tests/platform/net/NetTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Copies the text's characters into a byte buffer one for one, so documents can be enciphered,
// parsed and compared with the cache file's bytes.
platform::Bytes bytes(const std::string& text) { return platform::Bytes(text.begin(), text.end()); }

// One entry of a <hosts> section. Each field is inserted as given, so an empty string gives an
// empty element, not a missing one.
struct Host {
    std::string domain, ip, port, protocol;
};

// Wraps every host in a <host> element in vector order. An empty vector gives "<hosts></hosts>".
std::string hostsXml(const std::vector<Host>& hosts) {
    std::string xml = "<hosts>";
    for (const auto& h : hosts)
        xml += "<host><domain>" + h.domain + "</domain><ip>" + h.ip + "</ip><port>" + h.port + "</port><protocol>" +
               h.protocol + "</protocol></host>";
    return xml + "</hosts>";
}

// A host-list document; an empty version or time is left out.
std::string hostList(const std::string& version, const std::string& validBefore, const std::vector<Host>& im,
                     const std::vector<Host>& resolver = {}) {
    std::string xml = "<?xml version=\"1.0\"?>\n<hostlist>";
    if (!version.empty()) xml += "<file_version>" + version + "</file_version>";
    if (!validBefore.empty()) xml += "<valid_before>" + validBefore + "</valid_before>";
    if (!resolver.empty()) xml += "<resolver>" + hostsXml(resolver) + "</resolver>";
    xml += "<im>" + hostsXml(im) + "</im><rest>" + hostsXml({{"rest.test", "10.1.0.1", "8080", "http"}}) + "</rest>";
    return xml + "</hostlist>";
}

// Validity times are whole seconds since 1970, one hour ahead of or behind now. For example, at
// 1700000000 these give "1700003600" and "1699996400". The Stale cache case uses past().
std::string future() { return std::to_string(long(platform::Date::now().secondsSince1970) + 3600); }
std::string past() { return std::to_string(long(platform::Date::now().secondsSince1970) - 3600); }

// Polls every 5 ms against a steady-clock deadline. It answers true as soon as the condition
// holds, and false once the deadline has passed without it holding.
bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A resolver on loopback serving "/<server id>/server.xml" with a reply the test sets.
class Resolver {
public:
    // Uses a plain server. The second constructor takes a server already built, such as one with a
    // certificate for HTTPS.
    explicit Resolver(const std::string& serverId) : Resolver(std::make_unique<nettest::TestServer>(), serverId) {}
    Resolver(std::unique_ptr<nettest::TestServer> server, const std::string& serverId) : server_(std::move(server)) {
        // The handler records the target and three headers under the lock, counts the request and,
        // when replies are held, waits on the gate. Only then does it read the reply, so a reply
        // set while a request is held is the one sent.
        server_->http().Get("/" + serverId + "/server.xml",
                            [this](const httplib::Request& req, httplib::Response& res) {
                                {
                                    std::lock_guard lock(mutex_);
                                    targets_.push_back(req.target);
                                    userAgent_ = req.get_header_value("User-Agent");
                                    acceptEncoding_ = req.get_header_value("Accept-Encoding");
                                    host_ = req.get_header_value("Host");
                                }
                                // Counted before the gate, so a test can see the request arrive
                                // while its answer is still held back.
                                ++requests;
                                if (holdReplies) server_->gate.wait();
                                std::lock_guard lock(mutex_);
                                res.status = status_;
                                res.set_content(body_, contentType_);
                            });
        // Started only after the route is registered, so no request can reach it before the
        // handler exists.
        server_->start();
    }

    // Takes effect for the next request answered, including one already waiting at the gate.
    void reply(int status, const std::string& body, const std::string& contentType = "text/xml") {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = body;
        contentType_ = contentType;
    }
    // An empty string means no request has been seen yet.
    std::string lastTarget() {
        std::lock_guard lock(mutex_);
        return targets_.empty() ? "" : targets_.back();
    }
    std::string userAgent() {
        std::lock_guard lock(mutex_);
        return userAgent_;
    }
    std::string acceptEncoding() {
        std::lock_guard lock(mutex_);
        return acceptEncoding_;
    }
    std::string host() {
        std::lock_guard lock(mutex_);
        return host_;
    }
    // Given in the host:port form that the configuration's resolver address takes.
    std::string address() const { return "127.0.0.1:" + std::to_string(server_->port()); }
    int port() const { return server_->port(); }
    // Opens the server's gate, on which handlers of held requests wait.
    void release() { server_->gate.open(); }

    // Atomic, because handler threads update these while the test thread reads them.
    std::atomic<int> requests = 0;
    std::atomic<bool> holdReplies = false;

private:
    std::mutex mutex_;
    std::vector<std::string> targets_;
    std::string userAgent_, acceptEncoding_, host_;
    int status_ = 200;
    std::string body_;
    std::string contentType_ = "text/xml";
    // Last, so that it stops first: its handler reads the members above.
    std::unique_ptr<nettest::TestServer> server_;
};

class HostFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = NBConfigManager::shareManager();
        config = manager->sdkConfig();
        config->setEnableIPAccess(true);
        config->setService("nimbrel");
        manager->setAppkey("org#app");
        // Built after the app key is set, since its route is fixed from serverName() as it stands
        // at that point.
        resolver = std::make_unique<Resolver>(manager->serverName());
        resolver->reply(200, hostList("7", future(), {{"im.test", "10.0.0.7", "5223", "http"}}));
        useResolverAt(resolver->address());
    }
    void TearDown() override { unsetenv("BREVANO_RESOURCES"); }

    // The default resolver host (the list being empty) at that address.
    void useResolverAt(const std::string& address) {
        // Emptying the resolver model makes the next fetch go to this configured address instead
        // of a host taken from an earlier document.
        config->setDnsAddress(address);
        manager->resolverServerModel()->clear();
    }
    // Success is std::nullopt; any failure comes back as the error the SDK produced.
    std::optional<NBError> fetch() { return manager->fetchHostsFromServer(manager->serverName()); }
    // The raw file bytes, still enciphered. std::nullopt when the file does not exist.
    std::optional<platform::Bytes> cache() { return platform::readFileBytes(manager->sdkDnsPath()); }
    // The host:port of the message model's current host. This is how each test tells the fetched
    // list, the cache and the backup apart.
    std::string messageHost() {
        return manager->imServerModel()->serverName() + ":" + manager->imServerModel()->port();
    }
    // Enciphered as the SDK writes it; an empty text makes an empty file.
    void writeCache(const std::string& document) {
        // The document's bytes are passed through NBAES256Encrypt, so the SDK reads the file as it
        // would read its own cache.
        auto content = document.empty() ? platform::Bytes() : *NBAES256Encrypt(bytes(document));
        ASSERT_TRUE(platform::writeFileAtomically(manager->sdkDnsPath(), content));
    }

    std::shared_ptr<NBConfigManager> manager;
    std::shared_ptr<NBSDKConfigModel> config;
    std::unique_ptr<Resolver> resolver;
};

// The message host of the backup lists in the SDK bundle.
const std::string kBackupMessageHost = "127.0.0.1:5222";

}  // namespace

// On the first fetch no version is held, so file_version is sent empty. The '#' in the app key
// goes out percent-encoded as %23.
TEST_F(HostFetchTest, FetchSendsTheExactRequestAndCachesTheDocumentEnciphered) {
    const std::string version = config->sdkVersion();
    const std::string validBefore = future();
    const std::string document = hostList("7", validBefore, {{"im.test", "10.0.0.7", "5223", "http"}});
    resolver->reply(200, document);
    ASSERT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(resolver->lastTarget(),
              "/" + manager->serverName() + "/server.xml?sdk_version=" + version + "&app_key=org%23app&file_version=");
    EXPECT_EQ(resolver->userAgent(), "Nimbrel-SDK(iOS) " + version);
    EXPECT_EQ(resolver->acceptEncoding(), "gzip,deflate");

    auto cached = cache();
    ASSERT_TRUE(cached);
    // The file must differ from the plain document, yet decipher back to it exactly.
    EXPECT_NE(*cached, bytes(document));
    EXPECT_EQ(NBAES256Decrypt(*cached), bytes(document));  // the bytes as received
    EXPECT_EQ(manager->xmlVersion(), "7");
    EXPECT_EQ(manager->xmlOutTime(), validBefore);
    EXPECT_EQ(messageHost(), "10.0.0.7:5223");
    EXPECT_EQ(manager->apiServerModel()->serverPortPath(), "http://10.1.0.1:8080");

    // The next fetch names the version it holds.
    ASSERT_EQ(fetch(), std::nullopt);
    // "&file_version=7" is exactly 15 characters, so this checks the end of the query for the
    // version cached by the first fetch.
    EXPECT_EQ(resolver->lastTarget().substr(resolver->lastTarget().size() - 15), "&file_version=7");
}

// Each case breaks one precondition and expects that exact error. It then restores IP access and
// the app key before the next case.
TEST_F(HostFetchTest, RefusalsSendNothing) {
    struct Case {
        std::function<void()> arrange;
        std::string serverId;
        int64_t code;
        std::string text;
    } cases[] = {
        {[&] { config->setEnableIPAccess(false); }, manager->serverName(), 1040, "不允许使用ip地址"},
        {[&] { manager->setAppkey(""); }, manager->serverName(), 1000, "无效的appkey"},
        {[] {}, "", 1040, "无效的server id"},
        {[] {}, "", 1040, "无效的server id"},  // and again: the refusal marked no fetch as running
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_EQ(manager->fetchHostsFromServer(c.serverId), NBError(c.code, c.text));
        config->setEnableIPAccess(true);
        manager->setAppkey("org#app");
    }
    // None of the four refusals reached the resolver. The ordinary fetch after them goes out once,
    // so no refusal left a fetch marked as running.
    EXPECT_EQ(resolver->requests, 0);
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(resolver->requests, 1);
}

TEST_F(HostFetchTest, WithoutAResolverAddressNothingIsSentAndTheBackupApplies) {
    // An empty resolver address leaves no host to ask. The fetch fails with 1038 and the bundled
    // backup is applied instead.
    useResolverAt("");
    EXPECT_EQ(fetch(), NBError(1038, "创建申请失败"));
    EXPECT_EQ(messageHost(), kBackupMessageHost);
    EXPECT_EQ(resolver->requests, 0);
}

// Held replies keep the first fetch in flight while a second one is tried. The second gets 1010 at
// once without sending a request.
TEST_F(HostFetchTest, OneFetchAtATime) {
    resolver->holdReplies = true;
    // Seeded with an error, so the check after join fails if the thread never assigned a result.
    std::optional<NBError> first = NBError(-1, "not done");
    std::thread running([&] { first = fetch(); });
    // Waits until the request is in, so the second fetch really overlaps the first.
    ASSERT_TRUE(waitFor([&] { return resolver->requests == 1; }));
    EXPECT_EQ(fetch(), NBError(1010, "正在获取，请稍后申请"));
    resolver->release();
    running.join();
    EXPECT_EQ(first, std::nullopt);
    EXPECT_EQ(resolver->requests, 1);
    EXPECT_EQ(fetch(), std::nullopt);  // the mark is gone once the fetch is over
}

// Nothing answers on this port, so the connection fails outright and the fetch ends with the
// backup list.
TEST_F(HostFetchTest, AnUnreachableResolverAppliesTheBackup) {
    useResolverAt("127.0.0.1:" + std::to_string(nettest::closedPort()));
    EXPECT_EQ(fetch(), NBError(1040, "A connection failure occurred"));
    EXPECT_EQ(messageHost(), kBackupMessageHost);
    EXPECT_FALSE(cache());  // a backup is never cached
}

TEST_F(HostFetchTest, OnlyConnectionRefusedMovesToTheNextResolver) {
    Resolver second(manager->serverName());
    second.reply(200, hostList("8", future(), {{"im2.test", "10.0.0.8", "5224", "http"}}));
    // Two resolvers, in document order.
    manager->resolverServerModel()->setShuffle([](std::vector<NBHostModelPtr> hosts) { return hosts; });
    auto document = NBHostsDocument::parse(bytes(hostList("1", future(), {{"im.test", "10.0.0.1", "", ""}},
                                                          {{"", "127.0.0.1", std::to_string(resolver->port()), "http"},
                                                           {"", "127.0.0.1", std::to_string(second.port()), "http"}})));
    ASSERT_TRUE(document);

    // A 500 whose JSON error reads "connection refused" counts as a refusal. The fetch moves on to
    // the second resolver, which succeeds.
    resolver->reply(500, R"({"error":"connection refused"})", "application/json");
    manager->hostsFromXMLDocument(*document);
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(resolver->requests, 1);
    EXPECT_EQ(second.requests, 1);
    EXPECT_EQ(messageHost(), "10.0.0.8:5224");

    // Any other failure stays with the host that gave it.
    resolver->reply(404, R"({"error":"no such list"})", "application/json");
    // The document is applied again so both resolvers are listed before this fetch too.
    manager->hostsFromXMLDocument(*document);
    EXPECT_EQ(fetch(), NBError(1040, "no such list"));
    EXPECT_EQ(resolver->requests, 2);
    EXPECT_EQ(second.requests, 1);
    EXPECT_EQ(messageHost(), kBackupMessageHost);
}

TEST_F(HostFetchTest, AReplyThatIsNotXMLLeavesTheCache) {
    // The first fetch caches version 7. The text reply that follows must fail without touching the
    // file.
    ASSERT_EQ(fetch(), std::nullopt);
    auto before = cache();
    resolver->reply(200, "this is not a host list", "text/plain");
    auto error = fetch();
    ASSERT_TRUE(error);
    EXPECT_NE(error->description().find("Domain=XMLParserErrorDomain"), std::string::npos) << error->description();
    // Code 4 and the XMLParserErrorDomain name come from the parser, wrapped as the platform
    // error's full description.
    EXPECT_EQ(error->errorCode(), 4);  // the parser's own code: the document is empty
    EXPECT_EQ(cache(), before);
    EXPECT_EQ(messageHost(), kBackupMessageHost);
}

TEST_F(HostFetchTest, HostileDocumentsAreRefusedAndTheCacheKept) {
    ASSERT_EQ(fetch(), std::nullopt);
    const auto before = cache();
    const std::string goodHost = "<host><ip>10.0.0.9</ip></host>";
    std::string deep;
    // 5000 opened <a> elements, used once unclosed and once wrapped in <l>.
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    // 10 << 20 is 10485760 bytes of filler, not XML at all.
    const std::string junk(10 << 20, 'x');
    // The cases are: no host section, validity times too large for any number type, a port of
    // 2^32+1, an external entity, a nested entity expansion, unclosed and closed deep nesting, the
    // filler, a list of 600 hosts, and a second top-level element.
    const std::string cases[] = {
        "<hostlist><file_version>9</file_version></hostlist>",  // no host section at all
        "<hostlist><valid_before>99999999999999999999999999</valid_before><im><hosts>" + goodHost +
            "</hosts></im></hostlist>",
        "<hostlist><valid_before>1e400</valid_before><im><hosts>" + goodHost + "</hosts></im></hostlist>",
        "<hostlist><im><hosts><host><ip>10.0.0.9</ip><port>4294967297</port></host></hosts></im></hostlist>",
        "<!DOCTYPE l [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><l><im><hosts><host><domain>&x;</domain>"
        "<ip>10.0.0.9</ip></host></hosts></im></l>",
        "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        "<l><im><hosts><host><domain>&b;</domain><ip>10.0.0.9</ip></host></hosts></im></l>",
        "<l><im><hosts>" + deep,
        "<l>" + deep + "</l>",
        junk,
        "<l><im><hosts>" +
            [] {
                std::string many;
                for (int i = 0; i < 600; ++i) many += "<host><ip>10.0.0.9</ip></host>";
                return many;
            }() +
            "</hosts></im></l>",
        "<l><im><hosts><host><ip>10.0.0.9</ip></host></hosts></im></l><trailing/>",
    };
    for (const auto& body : cases) {
        auto error = manager->saveDnsFromXMLData(bytes(body));
        EXPECT_TRUE(error) << body.substr(0, 80);
        EXPECT_EQ(cache(), before) << body.substr(0, 80);
        EXPECT_EQ(manager->xmlVersion(), "7") << body.substr(0, 80);
        EXPECT_EQ(messageHost(), "10.0.0.7:5223") << body.substr(0, 80);
    }

    // The same over the network: refused, and the backup stands in.
    resolver->reply(200, junk, "text/xml");
    auto error = fetch();
    ASSERT_TRUE(error);
    EXPECT_NE(error->description().find("larger than"), std::string::npos) << error->description();
    EXPECT_EQ(cache(), before);
    EXPECT_EQ(messageHost(), kBackupMessageHost);
}

// Two backup files are written into a bundle of the test's own and enciphered like a cache.
// BREVANO_RESOURCES points the SDK at them, and with the resolver unreachable every fetch fails
// and falls back.
TEST_F(HostFetchTest, ABackupIsChosenByService) {
    // A bundle of the test's own, with two distinguishable backups.
    fs::path resources = fs::path(platform::homePath()) / "resources";
    fs::create_directories(resources / "Nimbrel.bundle");
    for (auto [name, ip] :
         {std::pair{"com.nimbrel.config.xml", "10.0.1.1"}, std::pair{"com.vip1.config.xml", "10.0.1.2"}})
        ASSERT_TRUE(platform::writeFileAtomically((resources / "Nimbrel.bundle" / name).string(),
                                                  *NBAES256Encrypt(bytes(hostList("b", "", {{"", ip, "1", ""}})))));
    setenv("BREVANO_RESOURCES", resources.c_str(), 1);
    useResolverAt("127.0.0.1:" + std::to_string(nettest::closedPort()));

    struct Case {
        std::string service, messageHost;
    } cases[] = {{"vip1", "10.0.1.2:1"}, {"nimbrel", "10.0.1.1:1"}, {"other", "10.0.1.1:1"}};
    for (const auto& c : cases) {
        config->setService(c.service);
        // Each fetch fails, since nothing answers, but the backup for the service is still
        // applied.
        EXPECT_TRUE(fetch());
        EXPECT_EQ(messageHost(), c.messageHost) << c.service;  // "other" applies nothing: the last stays
    }
    // "b" is the version written into both backups, so the backup list was applied and not only
    // its hosts.
    EXPECT_EQ(manager->xmlVersion(), "b");
}

// Turning IP access off empties both host models. The message host then comes from the
// configuration's fixed address and port.
TEST_F(HostFetchTest, TurningIPAccessOffLeavesTheDefaultHosts) {
    ASSERT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(messageHost(), "10.0.0.7:5223");
    manager->setIsUseIp(false);
    EXPECT_FALSE(config->enableIPAccess());
    EXPECT_EQ(messageHost(), config->imAddress() + ":" + std::to_string(config->imPort()));
    EXPECT_TRUE(manager->imServerModel()->hosts().empty());
    EXPECT_TRUE(manager->apiServerModel()->hosts().empty());

    // On again: the (fresh) cache is applied; nothing is fetched.
    manager->setIsUseIp(true);
    EXPECT_EQ(messageHost(), "10.0.0.7:5223");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(resolver->requests, 1);
}

// Marking the message model's only host as lost leaves the list empty. A background fetch of
// version 8 follows, the second request the resolver sees.
TEST_F(HostFetchTest, AListThatRunsEmptyIsRefilledInTheBackground) {
    ASSERT_EQ(fetch(), std::nullopt);
    resolver->reply(200, hostList("8", future(), {{"im.test", "10.0.0.8", "5224", "http"}}));
    manager->imServerModel()->setActivityHostLose();  // its only host
    ASSERT_TRUE(waitFor([&] { return messageHost() == "10.0.0.8:5224"; }));
    EXPECT_EQ(resolver->requests, 2);
}

// Loading the cache: what is applied at once and whether a fresh list is fetched behind it.
struct CacheCase {
    // Used as the instance's test name and in failure output.
    const char* name;
    // std::nullopt leaves no cache file. An empty string writes an empty file through writeCache.
    std::function<std::optional<std::string>()> cache;  // none: no cache file
    bool applied;
    bool fetches;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const CacheCase& c, std::ostream* out) { *out << c.name; }

class HostCacheTest : public HostFetchTest, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(HostCacheTest, LoadingTheCache) {
    const auto& c = GetParam();
    // For "Missing" nothing is written, so no cache file exists when loading.
    if (auto content = c.cache()) writeCache(*content);
    resolver->reply(200, hostList("9", future(), {{"im.test", "10.0.0.9", "5225", "http"}}));
    // Held replies keep any background fetch from landing before the cache's own host is checked.
    resolver->holdReplies = true;
    manager->loadHostsFromLocal();
    if (c.applied) {
        EXPECT_EQ(messageHost(), "10.0.0.6:5222");
    }
    resolver->release();
    if (c.fetches) {
        ASSERT_TRUE(waitFor([&] { return messageHost() == "10.0.0.9:5225"; }));
        EXPECT_EQ(resolver->requests, 1);
    } else {
        // With no fetch expected, the test waits long enough for one to show up if it were wrongly
        // sent.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(resolver->requests, 0);
    }
}

// A fresh cache is applied and not refetched. A stale cache, or one without validity, is applied
// and refetched. A missing, empty or non-host-list cache applies nothing and is fetched.
INSTANTIATE_TEST_SUITE_P(
    HostFetch, HostCacheTest,
    ::testing::Values(CacheCase{"Fresh",
                                [] {
                                    return hostList("6", future(), {{"", "10.0.0.6", "5222", ""}});
                                },
                                true, false},
                      CacheCase{"Stale",
                                [] {
                                    return hostList("6", past(), {{"", "10.0.0.6", "5222", ""}});
                                },
                                true, true},
                      CacheCase{"NoValidity",
                                [] {
                                    return hostList("6", "", {{"", "10.0.0.6", "5222", ""}});
                                },
                                true, true},
                      CacheCase{"Missing", [] { return std::optional<std::string>(); }, false, true},
                      CacheCase{"Empty", [] { return std::optional<std::string>(""); }, false, true},
                      CacheCase{"NotAHostList", [] { return std::optional<std::string>("<html/>"); }, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Certificates of an HTTPS resolver reached by its address are checked against its domain.
TEST_F(HostFetchTest, TheResolversCertificateIsValidatedAgainstItsDomain) {
    auto certs = testsupport::makeTestCertificates(fs::path(platform::homePath()) / "tls", "resolver.brevano.test",
                                                   {"DNS:resolver.brevano.test"});

    Resolver secure(std::make_unique<nettest::TestServer>(certs.certs[0], certs.key), manager->serverName());
    secure.reply(200, hostList("5", future(), {{"im.test", "10.0.0.5", "5222", "http"}}));
    // The resolver is listed by domain and loopback IP with protocol "https". The fetch connects
    // to the IP but checks the certificate against the domain.
    auto document = NBHostsDocument::parse(
        bytes(hostList("1", future(), {{"", "10.0.0.1", "", ""}},
                       {{"resolver.brevano.test", "127.0.0.1", std::to_string(secure.port()), "https"}})));
    ASSERT_TRUE(document);

    // An authority nobody trusts: refused, the backup stands in.
    manager->hostsFromXMLDocument(*document);
    EXPECT_EQ(fetch(), NBError(1040, "A connection failure occurred"));
    // The handshake fails before any request reaches the handler, so none is counted.
    EXPECT_EQ(secure.requests, 0);
    EXPECT_EQ(messageHost(), kBackupMessageHost);

    // Once the test CA is trusted, the same document gets through.
    platform::net::setTrustedCAFile(certs.ca);
    manager->hostsFromXMLDocument(*document);
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(secure.requests, 1);
    // The Host header carries the resolver's domain and port, not the IP it was reached at.
    EXPECT_EQ(secure.host(), "resolver.brevano.test:" + std::to_string(secure.port()));
    EXPECT_EQ(messageHost(), "10.0.0.5:5222");
    // Set back to an empty path after the checks.
    platform::net::setTrustedCAFile("");
}
