// The REST and file-transfer client against loopback servers: headers, bodies, token renewal,
// repeats on server errors, host rotation, error records, certificate checks, uploads and
// downloads.
#include "sdk/Core/XDHttpManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "../../platform/net/NetTestSupport.h"
#include "TestCertificates.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/net/Http.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/NBHostModel.h"
#include "sdk/Utility/catagory/NBEncryption.h"
#include "sdk/Utility/database/DXDBManager.h"

using platform::Value;

namespace {

// What a server saw of one request.
struct Seen {
    // hasAuthorization tells a missing header apart from an empty one, because get_header_value
    // returns an empty string in both cases.
    std::string method, path, body, contentType, userAgent, authorization, host, range;
    bool hasAuthorization = false;
    std::multimap<std::string, std::string> headers;
};

// Copies the parts of the request the tests check, so the record stays valid after the handler
// returns.
Seen seen(const httplib::Request& req) {
    Seen s;
    s.method = req.method;
    s.path = req.path;
    s.body = req.body;
    s.contentType = req.get_header_value("Content-Type");
    s.userAgent = req.get_header_value("User-Agent");
    s.hasAuthorization = req.has_header("Authorization");
    s.authorization = req.get_header_value("Authorization");
    s.host = req.get_header_value("Host");
    s.range = req.get_header_value("Range");
    for (const auto& [name, value] : req.headers) s.headers.emplace(name, value);
    return s;
}

// Requests a server received, in order, from any of its threads.
class Log {
public:
    // Handlers run on the server's threads while the test reads from its own, so every access
    // takes the mutex.
    void add(Seen s) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(s));
    }
    // Returns a copy, so a caller can inspect the entries while the server goes on adding.
    std::vector<Seen> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Counts entries whose path matches exactly, with no prefix matching, so each endpoint can be
    // counted on its own.
    size_t count(const std::string& path) const {
        std::lock_guard lock(mutex_);
        return size_t(std::count_if(entries_.begin(), entries_.end(), [&](const Seen& s) { return s.path == path; }));
    }

private:
    mutable std::mutex mutex_;
    std::vector<Seen> entries_;
};

// Sets both the status and the body. The content type defaults to JSON because most replies are
// JSON.
void reply(httplib::Response& res, int status, const std::string& body, const char* type = "application/json") {
    res.status = status;
    res.set_content(body, type);
}

XDHttpManager& client() { return XDHttpManager::shareManager(); }

class RestTest : public ::testing::Test {
protected:
    // IP access off and plain HTTP mean every call goes to the configured API address alone. The
    // app key "brevano#chat" gives REST paths under "/brevano/chat/", and the stored login carries
    // token T1.
    void SetUp() override {
        config = NBConfigManager::shareManager();
        record = config->sdkConfig();
        record->setEnableIPAccess(false);
        record->setUsingHttps(false);
        config->setAppkey("brevano#chat");
        config->setLoginInfo({{"username", "alice"}, {"password", "secret"}, {"token", "T1"}});
    }

    // The default REST host becomes the server (IP access off: no rotation).
    void useServer(nettest::TestServer& server) {
        // The server is started before its port is read. Clearing the REST host list makes the
        // client build its default host from the address set just above. Each test registers its
        // handlers before calling this.
        server.start();
        record->setApiAddress("127.0.0.1:" + std::to_string(server.port()));
        config->apiServerModel()->clear();
    }

    void TearDown() override { server.stop(); }  // before the members its handlers use go

    // The expected User-Agent: a fixed prefix followed by the configured SDK version.
    std::string userAgent() const { return "Nimbrel-SDK(iOS) " + record->sdkVersion(); }

    std::shared_ptr<NBConfigManager> config;
    std::shared_ptr<NBSDKConfigModel> record;
    nettest::TestServer server;
    Log log;
};

// A token service: "token" answers `tokenReply` with `tokenStatus`; "users/alice" needs "Bearer T2".
class TokenTest : public RestTest {
protected:
    // The hook that copies renewed tokens into the stored login is installed first. The PUT
    // handler accepts only T2, so the first call, made with T1, gets 401 and starts a renewal.
    void SetUp() override {
        RestTest::SetUp();
        DXDBManager::keepLoginUpToDateWithNewTokens();  // as the SDK does at start-up
        server.http().Post("/brevano/chat/token", [this](const httplib::Request& req, httplib::Response& res) {
            log.add(seen(req));
            const TokenReply token = tokenReply.get();
            reply(res, token.status, token.body);
        });
        server.http().Put("/brevano/chat/users/alice", [this](const httplib::Request& req, httplib::Response& res) {
            log.add(seen(req));
            if (req.get_header_value("Authorization") == "Bearer T2")
                reply(res, 200, R"({"entities":[{"ok":1}]})");
            else
                reply(res, 401, R"({"error":"unauthorized"})");
        });
        // Attachment files: "f1" needs "Bearer T2", "refused" answers the service's refusal.
        server.http().Get("/files/f1", [this](const httplib::Request& req, httplib::Response& res) {
            log.add(seen(req));
            if (req.get_header_value("Authorization") == "Bearer T2")
                res.set_content("data", "application/octet-stream");
            else
                reply(res, 401, R"({"error":"unauthorized"})");
        });
        server.http().Get("/files/refused", [](const httplib::Request&, httplib::Response& res) {
            reply(res, 500, R"({"error":"connection refused"})");
        });
        useServer(server);
    }

    // The Authorization value is read from restToken() when the call is made, so it is "Bearer T1"
    // until a renewal succeeds. The call allows three attempts and passes -1 for the time-out.
    Value putUser(std::optional<NBError>& error) {
        return client().httpWithApiAfterAppkey("users/alice", XDHttpManager::kPut,
                                               {{"Authorization", config->restToken()}}, {{"nickname", "A"}}, -1, 3,
                                               &error);
    }

    struct TokenReply {
        int status = 200;
        std::string body;
    };
    // Guarded because the test changes the reply while the handler reads it on a server thread.
    // The default reply gives the token T2.
    nettest::Guarded<TokenReply> tokenReply{{200, R"({"access_token":"T2","expires_in":3600})"}};
};

}  // namespace

// ---- Headers and bodies

TEST_F(RestTest, JsonCallWithoutHeadersCarriesJsonTypeAndUserAgentOnly) {
    // Without caller headers, the request carries only the JSON content type and the User-Agent,
    // with no Authorization header at all. The Host header is the loopback address with the
    // server's port, and the body is the parameters as JSON.
    server.http().Post("/brevano/chat/users", [this](const httplib::Request& req, httplib::Response& res) {
        log.add(seen(req));
        reply(res, 200, R"({"entities":[{"uuid":"u1"}]})");
    });
    useServer(server);

    std::optional<NBError> error;
    Value answer = client().httpWithApiAfterAppkey("users", XDHttpManager::kPost, {},
                                                   {{"username", "bob"}, {"password", "p w"}}, 20, 1, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(answer["entities"][0]["uuid"], "u1");
    auto requests = log.entries();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].contentType, "application/json");
    EXPECT_EQ(requests[0].userAgent, userAgent());
    EXPECT_FALSE(requests[0].hasAuthorization);
    EXPECT_EQ(requests[0].host, "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(platform::parseJson(requests[0].body), Value({{"username", "bob"}, {"password", "p w"}}));
}

TEST_F(RestTest, BodiesFollowMethodAndContentType) {
    // One handler is shared by both routes, so the log keeps the PUT and the GET in the order they
    // were sent.
    auto logAndAnswer = [this](const httplib::Request& req, httplib::Response& res) {
        log.add(seen(req));
        reply(res, 200, "{}");
    };
    server.http().Put("/raw", logAndAnswer);
    server.http().Get("/raw", logAndAnswer);
    useServer(server);

    std::optional<NBError> error;
    // A form is percent-encoded, so "&", "=" and blanks in values cannot break it apart.
    client().httpWithApiAfterServerAddress(
        "raw", XDHttpManager::kPut,
        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Authorization", "Bearer X"}},
        {{"name", "a&b=c d"}, {"count", 3}}, -1, 1, &error);
    EXPECT_FALSE(error);
    // GET sends no body, whatever the parameters.
    client().httpWithApiAfterServerAddress("raw", XDHttpManager::kGet, {}, {{"q", 1}}, -1, 1, &error);
    EXPECT_FALSE(error);

    auto requests = log.entries();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "name=a%26b%3Dc%20d&count=3");
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].authorization, "Bearer X");
    EXPECT_EQ(requests[0].userAgent, userAgent());
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
}

// ---- Token renewal

TEST_F(TokenTest, A401RenewsTheTokenOnceAndRetriesWithTheNewOne) {
    // Three requests reach the server in order: the PUT with T1, which gets 401; one token
    // request; and the PUT repeated with T2. The client's restToken is updated to the new token.
    std::optional<NBError> error;
    Value answer = putUser(error);
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(answer["entities"][0]["ok"], 1);
    EXPECT_EQ(config->restToken(), "Bearer T2");

    auto requests = log.entries();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].authorization, "Bearer T1");
    // The token request: a JSON password grant, without a token of its own.
    EXPECT_EQ(requests[1].path, "/brevano/chat/token");
    EXPECT_FALSE(requests[1].hasAuthorization);
    EXPECT_EQ(platform::parseJson(requests[1].body),
              Value({{"grant_type", "password"}, {"username", "alice"}, {"password", "secret"}}));
    EXPECT_EQ(requests[2].authorization, "Bearer T2");
    // Automatic login is off: the settings file keeps no login.
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo(), Value::object());
}

// With automatic login on, the renewed token is written into the settings file's login, and the
// username and password are kept.
TEST_F(TokenTest, WithAutomaticLoginTheRenewedTokenIsStoredInTheSettingsFile) {
    DXDBManager::updateAotoLogin(true);
    std::optional<NBError> error;
    putUser(error);
    EXPECT_FALSE(error);
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo(), Value({{"username", "alice"}, {"password", "secret"}, {"token", "T2"}}));
}

TEST_F(TokenTest, A401AfterTheRenewalEndsTheCallWithoutASecondRenewal) {
    // The renewal succeeds but the new token is refused too. The call then ends with a 401 "Token
    // failure." error, after one token request and two PUTs.
    tokenReply.set({200, R"({"access_token":"T3"})"});  // a token the service then refuses as well
    std::optional<NBError> error;
    putUser(error);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, NBError(401, "Token failure."));
    EXPECT_EQ(log.count("/brevano/chat/token"), 1u);
    EXPECT_EQ(log.count("/brevano/chat/users/alice"), 2u);
}

// A token request answered 400 ends the call with error 1040 and the service's error text. The
// client keeps T1, and the PUT is not repeated.
TEST_F(TokenTest, AFailedRenewalEndsTheCallWithItsOwnError) {
    tokenReply.set({400, R"({"error":"invalid_grant"})"});
    std::optional<NBError> error;
    putUser(error);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, NBError(1040, "invalid_grant"));
    EXPECT_EQ(config->restToken(), "Bearer T1");
    EXPECT_EQ(log.count("/brevano/chat/users/alice"), 1u);
}

// A 401 from the token endpoint itself gives "Token failure." and does not start another renewal.
// This holds both for a direct fetch and for a renewal started by a refused PUT; each adds exactly
// one token request.
TEST_F(TokenTest, ATokenRequestAnswered401StartsNoFurtherRenewal) {
    tokenReply.with([](TokenReply& token) { token.status = 401; });
    std::optional<NBError> error;
    EXPECT_FALSE(config->fetchTokenFromServerWithError(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, NBError(401, "Token failure."));
    EXPECT_EQ(log.count("/brevano/chat/token"), 1u);

    // Inside another call's renewal, too: one token request, and the call ends.
    putUser(error);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, NBError(401, "Token failure."));
    EXPECT_EQ(log.count("/brevano/chat/token"), 2u);
    EXPECT_EQ(log.count("/brevano/chat/users/alice"), 1u);
}

// A reply without access_token, one with a non-string token, a JSON array and an HTML page each
// count as success, and the stored token stays T1. loginToken() is the bare token, while
// restToken() carries the "Bearer " prefix.
TEST_F(TokenTest, TokenRepliesWithoutAUsableTokenKeepTheOldOne) {
    for (std::string body : {R"({"expires_in":3600})", R"({"access_token":5})", "[1,2]", "<html>ok</html>"}) {
        SCOPED_TRACE(body);
        tokenReply.set({200, body});
        std::optional<NBError> error;
        config->fetchTokenFromServerWithError(&error);
        EXPECT_FALSE(error);
        EXPECT_EQ(config->loginToken(), "T1");
    }
}

// ---- Repeats, errors and hosts

TEST_F(RestTest, ServerErrorsAreRepeatedUpToTheAttemptCount) {
    // hits is atomic and the answer is guarded, because the handler runs on a server thread while
    // the test changes the answer between cases.
    std::atomic<int> hits = 0;
    nettest::Guarded<std::pair<int, std::string>> answer;  // status and body
    server.http().Post("/brevano/chat/devices", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        const auto [status, body] = answer.get();
        reply(res, status, body);
    });
    useServer(server);

    struct Case {
        int status;
        std::string body;
        int32_t attempts;
        int expectedHits;
        std::string expectedText;
    } cases[] = {
        {503, R"({"error":"busy"})", 3, 3, "busy"},
        {503, "", 3, 3, "The connection fails."},
        {500, "<html>oops</html>", 2, 2, "The connection fails."},
        {503, R"({"error":42})", 7, 3, "The connection fails."},
        {503, R"({"error":"busy"})", 0, 1, "busy"},
        {404, R"({"error":"not_found"})", 3, 1, "not_found"},
        {600, R"({"error":"odd"})", 3, 1, "odd"},
    };
    // The rows show that a 5xx status is repeated up to the attempt count. A count of 0 still
    // sends once, and a count of 7 stops at three hits. A 404, or a status of 600, is sent once.
    // The error text is the body's "error" string when it is a string, and "The connection fails."
    // otherwise.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body + " x" + std::to_string(c.attempts));
        hits = 0;
        answer.set({c.status, c.body});
        std::optional<NBError> error;
        client().httpWithApiAfterAppkey("devices", XDHttpManager::kPost, {}, {{"model", "x"}}, -1, c.attempts, &error);
        EXPECT_EQ(hits, c.expectedHits);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, NBError(1040, c.expectedText));
    }
}

TEST_F(RestTest, RepliesThatAreNotJsonStillSucceedOn2xx) {
    server.http().Get("/text",
                      [](const httplib::Request&, httplib::Response& res) { reply(res, 200, "plain", "text/plain"); });
    useServer(server);
    // The error starts with a stale value, to show that a successful call clears it. A 200 reply
    // whose body is not JSON gives a null answer and no error.
    std::optional<NBError> error = NBError(1, "stale");
    Value answer = client().httpWithApiAfterServerAddress("text", XDHttpManager::kGet, {}, nullptr, -1, 1, &error);
    EXPECT_FALSE(error);
    EXPECT_TRUE(answer.is_null());
}

TEST_F(RestTest, RefusedConnectionsAndBadAddressesGiveTheirErrors) {
    server.http().Post("/brevano/chat/users",
                       [](const httplib::Request&, httplib::Response& res) { reply(res, 200, "{}"); });
    useServer(server);
    std::optional<NBError> error;

    // An empty API path gives error 1016 and a path containing a blank gives another 1016 text,
    // both without contacting the server. Parameters that are not valid UTF-8 fail JSON conversion
    // with 1038.
    client().httpWithApiAfterAppkey("", XDHttpManager::kPost, {}, nullptr, -1, 1, &error);
    EXPECT_EQ(error, NBError(1016, "申请链接错误"));
    client().httpWithApiAfterAppkey("users/a b", XDHttpManager::kPost, {}, nullptr, -1, 1, &error);
    EXPECT_EQ(error, NBError(1016, "创建url失败"));
    Value notUtf8 = {{"username", std::string("\xff\xfe")}};
    client().httpWithApiAfterAppkey("users", XDHttpManager::kPost, {}, notUtf8, -1, 1, &error);
    EXPECT_EQ(error, NBError(1038, "参数转为json格式失败"));

    // With an empty API address, the request cannot be built and gives 1038. A closed port gives
    // the 1040 connection failure, with a 5 second time-out and three attempts.
    record->setApiAddress("");  // no REST host configured
    config->apiServerModel()->clear();
    client().httpWithApiAfterAppkey("users", XDHttpManager::kPost, {}, nullptr, -1, 1, &error);
    EXPECT_EQ(error, NBError(1038, "创建申请失败"));

    record->setApiAddress("127.0.0.1:" + std::to_string(nettest::closedPort()));
    config->apiServerModel()->clear();
    client().httpWithApiAfterAppkey("users", XDHttpManager::kPost, {}, nullptr, 5, 3, &error);
    EXPECT_EQ(error, NBError(1040, "A connection failure occurred"));
}

TEST_F(RestTest, ANegativeTimeOutMeansSixtySeconds) {
    platform::Clock::useScaled(1000);  // 60 s take 60 ms
    // The handler sleeps 400 ms in real time. A time-out of -1 becomes 60 scaled seconds, which is
    // 60 ms, so the call fails. A time-out of 5000 scaled seconds is 5 real seconds, so the second
    // call succeeds. The clock is put back to real time afterwards.
    server.http().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        reply(res, 200, "{}");
    });
    useServer(server);
    std::optional<NBError> error;
    client().httpWithApiAfterServerAddress("slow", XDHttpManager::kGet, {}, nullptr, -1, 1, &error);
    EXPECT_EQ(error, NBError(1040, "A connection failure occurred"));
    client().httpWithApiAfterServerAddress("slow", XDHttpManager::kGet, {}, nullptr, 5000, 1, &error);
    EXPECT_FALSE(error);
    platform::Clock::useReal();
}

TEST_F(RestTest, ConnectionRefusedMovesToTheNextRestHost) {
    std::atomic<int> refusals = 0;
    // A refusal is modelled as a 500 whose error text is "connection refused".
    server.http().Post("/brevano/chat/users", [&](const httplib::Request&, httplib::Response& res) {
        ++refusals;
        reply(res, 500, R"({"error":"connection refused"})");
    });
    nettest::TestServer second;
    second.http().Post("/brevano/chat/users", [](const httplib::Request&, httplib::Response& res) {
        reply(res, 200, R"({"served":"second"})");
    });
    server.start();
    second.start();

    // IP access off: the configured host only, and no repeat of the refused request.
    record->setApiAddress("127.0.0.1:" + std::to_string(server.port()));
    config->apiServerModel()->clear();
    std::optional<NBError> error;
    client().httpWithApiAfterAppkey("users", XDHttpManager::kPost, {}, nullptr, -1, 3, &error);
    EXPECT_EQ(error, NBError(1042, "A connection failure occurred."));
    EXPECT_EQ(refusals, 1);

    // IP access on: the refusing host is dropped and the call goes on with the next one.
    record->setEnableIPAccess(true);
    auto hosts = config->apiServerModel();
    auto first = std::make_shared<NBHostModel>("", "127.0.0.1", std::to_string(server.port()), "http");
    auto next = std::make_shared<NBHostModel>("", "127.0.0.1", std::to_string(second.port()), "http");
    hosts->setHosts({first, next});
    hosts->setActivityHost(first);
    Value answer = client().httpWithApiAfterAppkey("users", XDHttpManager::kPost, {}, nullptr, -1, 3, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(answer["served"], "second");
    EXPECT_EQ(refusals, 2);
    EXPECT_EQ(hosts->activityHost(), next);
}

// ---- Certificates and the "Host" header

namespace {

// A test authority and a server certificate for the REST host's domain only.
struct Certificates {
    std::string ca, key, cert;
    // A static local builds the certificates once per process, and all tests reuse them.
    static const Certificates& get() {
        static const Certificates certificates = make();
        return certificates;
    }

private:
    static Certificates make() {
        // The server certificate names only this one domain, so any other host name fails
        // verification.
        auto made = testsupport::makeTestCertificates(nettest::tempDir() / "rest-tls", "rest.nimbrel.test",
                                                      {"DNS:rest.nimbrel.test"});
        return {made.ca, made.key, made.certs[0]};
    }
};

}  // namespace

// The host pairs the certificate's domain with the loopback address. The TLS check is made against
// that domain, and the Host header carries the domain rather than the address.
TEST_F(RestTest, HttpsToAnAddressIsCheckedAgainstTheHostDomainAndNamesIt) {
    const auto& certs = Certificates::get();
    platform::net::setTrustedCAFile(certs.ca);
    nettest::TestServer secure(certs.cert, certs.key);
    secure.http().Put("/brevano/chat/users/alice", [this](const httplib::Request& req, httplib::Response& res) {
        log.add(seen(req));
        reply(res, 200, "{}");
    });
    secure.start();
    record->setEnableIPAccess(true);
    auto hosts = config->apiServerModel();
    auto useHost = [&](const std::string& domain) {
        auto host = std::make_shared<NBHostModel>(domain, "127.0.0.1", std::to_string(secure.port()), "https");
        hosts->setHosts({host});
        hosts->setActivityHost(host);
    };
    const XDHttpManager::Headers withToken{{"Authorization", "Bearer T1"}};
    std::optional<NBError> error;

    useHost("rest.nimbrel.test");
    client().httpWithApiAfterAppkey("users/alice", XDHttpManager::kPut, withToken, nullptr, 20, 1, &error);
    EXPECT_FALSE(error) << *error;
    // The caller's own "Host" wins.
    client().httpWithApiAfterAppkey("users/alice", XDHttpManager::kPut,
                                    {{"Authorization", "Bearer T1"}, {"Host", "rest.nimbrel.test"}}, nullptr, 20, 1,
                                    &error);
    EXPECT_FALSE(error) << *error;
    auto requests = log.entries();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].host, "rest.nimbrel.test");
    EXPECT_EQ(requests[1].host, "rest.nimbrel.test");

    // A certificate that is not the host's is refused.
    useHost("other.nimbrel.test");
    client().httpWithApiAfterAppkey("users/alice", XDHttpManager::kPut, withToken, nullptr, 20, 1, &error);
    EXPECT_EQ(error, NBError(1040, "A connection failure occurred"));
    EXPECT_EQ(log.entries().size(), 2u);
    platform::net::setTrustedCAFile("");
}

// A certificate of the trusted authority, but for rest.nimbrel.test, on a REST host named otherwise:
// neither a call nor a download goes through, whether the host is reached by its name or by an
// address for the name.
TEST_F(RestTest, ACertificateForAnotherHostIsRefusedOnCallsAndDownloads) {
    // hits counts requests on both routes, and it must stay 0 across all cases.
    const auto& certs = Certificates::get();
    platform::net::setTrustedCAFile(certs.ca);
    nettest::TestServer secure(certs.cert, certs.key);
    std::atomic<int> hits = 0;
    secure.http().Put("/brevano/chat/users/alice", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        reply(res, 200, "{}");
    });
    secure.http().Get("/files/f", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("data", "application/octet-stream");
    });
    secure.start();
    const std::string port = std::to_string(secure.port());
    const auto target = nettest::tempDir() / "wrong-host.bin";
    const NBError refused(1040, "A connection failure occurred");

    // The first two cases reach the server as "localhost" by name. The third reaches it by address
    // through a host whose domain is another name. In every case, the certificate names neither.
    struct Case {
        const char* name;
        bool byAddress;  // IP access: the address of a host whose domain the certificate must name
        bool download;
    };
    for (const Case& c : {Case{"call by name", false, false}, Case{"download by name", false, true},
                          Case{"call by address", true, false}}) {
        SCOPED_TRACE(c.name);
        record->setUsingHttps(true);
        record->setEnableIPAccess(c.byAddress);
        record->setApiAddress("localhost:" + port);
        auto hosts = config->apiServerModel();
        // The host list is cleared in every case, so a host set by the address case cannot carry
        // into the next one.
        hosts->clear();
        if (c.byAddress) {
            auto host = std::make_shared<NBHostModel>("other.nimbrel.test", "127.0.0.1", port, "https");
            hosts->setHosts({host});
            hosts->setActivityHost(host);
        }
        std::optional<NBError> error;
        if (c.download) {
            client().downloadWithFullPath("https://localhost:" + port + "/files/f", target.string(), {}, nullptr, 20,
                                          nullptr, &error);
            EXPECT_FALSE(std::filesystem::exists(target));
        } else {
            client().httpWithApiAfterAppkey("users/alice", XDHttpManager::kPut, {}, nullptr, 20, 1, &error);
        }
        EXPECT_EQ(error, refused);
    }
    EXPECT_EQ(hits, 0);
    platform::net::setTrustedCAFile("");
}

// ---- Uploads

TEST_F(RestTest, UploadSendsTheFileAsFieldFileWithRestrictedAccess) {
    // The test uploads a 300 KiB file. The call blocks, so it runs on its own thread while the
    // test pumps the main queue. Progress reports are expected to arrive only on the main thread.
    std::string content = nettest::binaryContent(300 * 1024);
    auto file = nettest::tempDir() / "photo.jpg";
    nettest::writeFile(file, content);
    nettest::Guarded<std::string> received;
    server.http().Post("/brevano/chat/chatfiles", [&](const httplib::Request& req, httplib::Response& res) {
        log.add(seen(req));
        if (req.has_file("file")) received.set(req.get_file_value("file").content);
        reply(res, 200, R"({"uri":"http://h/brevano/chat/chatfiles","entities":[{"uuid":"u1","share-secret":"s1"}]})");
    });
    useServer(server);

    std::atomic<bool> done = false, onMain = true;
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    Value answer;
    std::optional<NBError> error;
    std::thread caller([&] {
        answer = client().uploadWithApiAfterServerAddress(
            "brevano/chat/chatfiles", file.string(), {{"Authorization", config->restToken()}}, nullptr, -1,
            [&](uint64_t sent, uint64_t total) {
                onMain = onMain && platform::dispatch::isMainThread();
                reports.emplace_back(sent, total);
            },
            &error);
        done = true;
    });
    // Pumping stops when the call has returned and the last report's sent count equals its total.
    ASSERT_TRUE(nettest::runMainUntil(
        [&] { return done && !reports.empty() && reports.back().first == reports.back().second; }));
    caller.join();

    EXPECT_FALSE(error);
    EXPECT_EQ(answer["entities"][0]["share-secret"], "s1");
    EXPECT_TRUE(received.get() == content);
    auto requests = log.entries();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.find("restrict-access")->second, "true");
    EXPECT_EQ(requests[0].authorization, "Bearer T1");
    EXPECT_EQ(requests[0].userAgent, userAgent());
    EXPECT_TRUE(onMain);
    // The total counts the whole multipart body, so it exceeds the file's size.
    EXPECT_GT(reports.back().second, content.size());  // the whole multipart body
}

TEST_F(RestTest, UploadRefusesMissingPathsAndFilesAtOnce) {
    std::atomic<int> hits = 0;
    // The pattern catches every POST, so any request sent despite an error would show in hits.
    server.http().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        reply(res, 200, "{}");
    });
    useServer(server);
    auto missing = (nettest::tempDir() / "missing.jpg").string();
    // Each row fails before anything is sent: an empty path with 1016, an empty file path with
    // 1011, and a file that does not exist with another 1011 text.
    struct Case {
        std::string path, file;
        NBError expected;
    } cases[] = {
        {"", missing, NBError(1016, "申请链接错误")},
        {"brevano/chat/chatfiles", "", NBError(1011, "文件路径错误")},
        {"brevano/chat/chatfiles", missing, NBError(1011, "文件不存在")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.description());
        std::vector<std::pair<uint64_t, uint64_t>> reports;
        std::optional<NBError> error;
        Value answer = client().uploadWithApiAfterServerAddress(
            c.path, c.file, {}, nullptr, -1, [&](uint64_t a, uint64_t b) { reports.emplace_back(a, b); }, &error);
        EXPECT_EQ(error, c.expected);
        EXPECT_TRUE(answer.is_null());
        // The single (0, 0) progress report comes through the main queue, so it is awaited with a
        // two second limit before the check.
        nettest::runMainUntil([&] { return !reports.empty(); }, 2);
        EXPECT_EQ(reports, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}));
    }
    EXPECT_EQ(hits, 0);
}

// ---- Downloads

TEST_F(RestTest, DownloadResumesAPartialFileWithTheTransferHeaders) {
    // The partial file holds the first 50 KiB, so the Range header starts at 50 × 1024 = 51200.
    // After the download, the target holds the full 200 KiB, and the final report is (size, size).
    std::string content = nettest::binaryContent(200 * 1024);
    // The content is the handler's own copy: the server outlives the test's locals.
    server.http().Get("/brevano/chat/chatfiles/u1", [&, content](const httplib::Request& req, httplib::Response& res) {
        log.add(seen(req));
        if (req.get_header_value("share-secret") != "s1") return reply(res, 403, R"({"error":"forbidden"})");
        res.set_content(content, "application/octet-stream");
    });
    useServer(server);
    auto target = nettest::tempDir() / "u1.jpg";
    nettest::writeFile(target.string() + ".part", content.substr(0, 50 * 1024));  // an earlier, broken download

    // done is atomic because the caller thread sets it while the main thread polls it.
    std::atomic<bool> done = false;
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    std::optional<NBError> error;
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/brevano/chat/chatfiles/u1";
    std::thread caller([&] {
        client().downloadWithFullPath(
            url, target.string(), {{"Authorization", config->restToken()}, {"share-secret", "s1"}}, nullptr, -1,
            [&](uint64_t a, uint64_t b) { reports.emplace_back(a, b); }, &error);
        done = true;
    });
    ASSERT_TRUE(
        nettest::runMainUntil([&] { return done && !reports.empty() && reports.back().first == content.size(); }));
    caller.join();

    EXPECT_FALSE(error);
    EXPECT_EQ(nettest::readFile(target), content);
    EXPECT_EQ(reports.back(), std::make_pair(uint64_t(content.size()), uint64_t(content.size())));
    auto requests = log.entries();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.find("Accept")->second, "application/octet-stream");
    EXPECT_EQ(requests[0].range, "bytes=51200-");
    EXPECT_EQ(requests[0].authorization, "Bearer T1");
    EXPECT_EQ(requests[0].userAgent, userAgent());

    // A refused secret is an error with the service's text, and writes no file.
    auto other = nettest::tempDir() / "other.jpg";
    // A wrong secret gets 403 and the error 1040 with the service's "forbidden" text. The download
    // started with no target file, and it still writes none.
    client().downloadWithFullPath(url, other.string(), {{"share-secret", "wrong"}}, nullptr, -1, nullptr, &error);
    EXPECT_EQ(error, NBError(1040, "forbidden"));
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(TokenTest, DownloadRenewsTheTokenOnceAndNeverChangesHosts) {
    std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    auto target = nettest::tempDir() / "f1";
    std::optional<NBError> error;
    // No Authorization is given. The 401 starts one renewal, and the repeat with T2 succeeds.
    client().downloadWithFullPath(base + "/files/f1", target.string(), {}, nullptr, -1, nullptr, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(nettest::readFile(target), "data");
    EXPECT_EQ(log.count("/brevano/chat/token"), 1u);

    // With IP access on and a spare host listed, a refused download gives 1042. The active host is
    // not changed, so downloads never move to the spare.
    record->setEnableIPAccess(true);
    auto hosts = config->apiServerModel();
    auto host = std::make_shared<NBHostModel>("", "127.0.0.1", std::to_string(server.port()), "http");
    auto spare = std::make_shared<NBHostModel>("", "127.0.0.2", "1", "http");
    hosts->setHosts({host, spare});
    hosts->setActivityHost(host);
    client().downloadWithFullPath(base + "/files/refused", target.string() + "2", {}, nullptr, -1, nullptr, &error);
    EXPECT_EQ(error, NBError(1042, "A connection failure occurred."));
    EXPECT_EQ(hosts->activityHost(), host);
}

// Only the service's own REST hosts are asked for a file: the configured address and the hosts of
// the host list (by domain or address), scheme, host and port compared exactly. Nothing is sent
// to any other.
TEST_F(RestTest, DownloadsGoOnlyToTheServicesOwnHosts) {
    std::atomic<int> hits = 0;
    server.http().Get("/f", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("data", "application/octet-stream");
    });
    useServer(server);
    const std::string port = std::to_string(server.port());
    config->apiServerModel()->setHosts(
        {std::make_shared<NBHostModel>("files.example.com", "10.0.0.7", "8443", "https")});
    // Scheme and host compare without regard to case, and the path is not compared. A listed host
    // matches by its domain or by its address, with its own scheme and port. A URL with
    // credentials before "@", the name "localhost" in place of the configured address, another
    // port, and the file scheme are each refused.
    const std::pair<std::string, bool> cases[] = {
        {"http://127.0.0.1:" + port + "/f", true},
        {"HTTP://127.0.0.1:" + port + "/other", true},
        {"https://files.example.com:8443/f", true},
        {"https://10.0.0.7:8443/f", true},
        {"https://FILES.example.com:8443/f", true},
        {"http://files.example.com:8443/f", false},  // another scheme
        {"https://files.example.com/f", false},      // another port
        {"http://127.0.0.1:" + port + "@127.0.0.2:" + port + "/f", false},
        {"http://localhost:" + port + "/f", false},
        {"http://127.0.0.1:" + std::to_string(server.port() + 1) + "/f", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& [url, own] : cases) EXPECT_EQ(client().isServiceHostUrl(url), own) << url;

    auto target = nettest::tempDir() / "foreign.bin";
    std::optional<NBError> error;
    // A foreign host is refused before any request is made: the handler gets no hit and no file is
    // written. The same path on the configured address then downloads.
    client().downloadWithFullPath("http://localhost:" + port + "/f", target.string(), {{"share-secret", "s"}}, nullptr,
                                  -1, nullptr, &error);
    EXPECT_EQ(error, NBError::make(NBErrorTexts::DownloadHostForeign));
    EXPECT_EQ(hits, 0);
    EXPECT_FALSE(std::filesystem::exists(target));
    client().downloadWithFullPath("http://127.0.0.1:" + port + "/f", target.string(), {}, nullptr, -1, nullptr, &error);
    EXPECT_FALSE(error);
    EXPECT_EQ(hits, 1);
}

// Each case fails before a connection is made. An empty source or an empty target gives 1011, for
// both download entry points. A blank in the URL gives 1016.
TEST_F(RestTest, DownloadRefusesMissingSourceOrTarget) {
    std::optional<NBError> error;
    client().downloadWithFullPath("", "/tmp/x", {}, nullptr, -1, nullptr, &error);
    EXPECT_EQ(error, NBError(1011, "没有要下载的文件"));
    client().downloadWithFullPath("http://127.0.0.1:1/x", "", {}, nullptr, -1, nullptr, &error);
    EXPECT_EQ(error, NBError(1011, "没有要保存的路径"));
    client().downloadWithApiAfterServerAddress("", "/tmp/x", {}, nullptr, -1, nullptr, &error);
    EXPECT_EQ(error, NBError(1011, "没有要下载的文件"));
    client().downloadWithFullPath("http://127.0.0.1:1/a b", "/tmp/x", {}, nullptr, -1, nullptr, &error);
    EXPECT_EQ(error, NBError(1016, "创建url失败"));
}
