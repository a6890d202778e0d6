// The local messaging service (a stock Prosody on loopback) as the `testservice` ctest fixture
// started it: its addresses, its test CA and its accounts, read from the JSON file named by
// BREVANO_TESTSERVICE_ENV. A test that needs the service derives from TestServiceTest or calls
// useTestService in its SetUp: without a running service the test fails with the reason, so that a
// run whose fixture did not start shows it. A developer running a test program by hand without the
// fixture may ask for a skip instead with BREVANO_SKIP_WITHOUT_SERVICE=1 (scripts/test clears it).
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct TestServiceAccount {
    std::string username;  // as given to the service, e.g. "alice"
    std::string password;
    std::string jid;  // bare address, e.g. "alice@im.brevano.test"
};

struct TestService {
    std::string host;         // "127.0.0.1"
    uint16_t c2sPort = 0;     // XMPP client streams (StartTLS offered, not required)
    uint16_t httpPort = 0;    // the service's HTTP server
    std::string chatDomain;   // domain of user addresses, and the name on the server certificate
    std::string groupDomain;  // multi-user chat service
    std::string caFile;       // PEM file of the test CA that signed the server certificate
    std::string logFile;      // the server's log, for diagnosing a failing test
    std::string appKey;       // "org#app": REST accounts are "<appKey>_<name>@<chatDomain>"
    std::string restBaseUrl;  // "http://host:port/org/app": the REST API
    std::string hostListUrl;  // the host-list document ("…/<server id>/server.xml")
    std::string adminSecret;  // the credential of the administrative REST route (the API server's)
    std::vector<TestServiceAccount> accounts;
    long pid = 0;         // the server's process
    std::string envFile;  // the env file this was read from

    // Held while a test uses an account whose name is fixed (a convention of the application), so
    // that tests side by side on one service never log in as it at once: a second session of the
    // account would end the first. Released when destroyed; waits while another process holds it.
    class AccountLock {
    public:
        explicit AccountLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
            if (fd_ >= 0) ::flock(fd_, LOCK_EX);
        }
        ~AccountLock() {
            if (fd_ >= 0) ::close(fd_);
        }
        AccountLock(const AccountLock&) = delete;
        AccountLock& operator=(const AccountLock&) = delete;

    private:
        int fd_;
    };
    std::unique_ptr<AccountLock> lockAccount(const std::string& username) const {
        return std::make_unique<AccountLock>(envFile + "." + username + ".lock");
    }

    // The account created under this name; throws std::out_of_range when there is none.
    const TestServiceAccount& account(const std::string& username) const {
        for (const auto& a : accounts)
            if (a.username == username) return a;
        throw std::out_of_range("the test service has no account \"" + username + "\"");
    }

    // The running service, or none (with the reason) when no env file names one.
    // A file that exists but cannot be parsed throws: that is a fault of the fixture.
    static std::optional<TestService> find(std::string& whyNot) {
        const char* path = std::getenv("BREVANO_TESTSERVICE_ENV");
        if (!path || !*path) {
            whyNot =
                "the local messaging service is not running: BREVANO_TESTSERVICE_ENV is not set "
                "(run the test through ctest, whose fixture starts the service, or set "
                "BREVANO_SKIP_WITHOUT_SERVICE=1 to skip it)";
            return std::nullopt;
        }
        if (!std::ifstream(path)) {
            whyNot = std::string("the local messaging service is not running: no env file at ") + path +
                     " (the testservice_start fixture failed or did not run)";
            return std::nullopt;
        }
        return read(path);
    }

    // The service described by an env file that `tools/testservice/start` wrote (a service a test
    // started itself). Throws when the file is missing or cannot be parsed.
    static TestService read(const std::string& path) {
        std::ifstream in(path);
        if (!in) throw std::runtime_error("no test service env file at " + path);
        const auto env = nlohmann::json::parse(in);
        TestService service;
        service.host = env.at("host").get<std::string>();
        service.c2sPort = env.at("c2s_port").get<uint16_t>();
        service.httpPort = env.at("http_port").get<uint16_t>();
        service.chatDomain = env.at("chat_domain").get<std::string>();
        service.groupDomain = env.at("group_domain").get<std::string>();
        service.caFile = env.at("ca_file").get<std::string>();
        service.logFile = env.value("log_file", "");
        service.appKey = env.value("app_key", "");
        service.restBaseUrl = env.value("rest_base_url", "");
        service.hostListUrl = env.value("host_list_url", "");
        service.adminSecret = env.value("admin_secret", "");
        service.pid = env.value("pid", 0L);
        service.envFile = path;
        for (const auto& a : env.at("accounts"))
            service.accounts.push_back({a.at("username").get<std::string>(), a.at("password").get<std::string>(),
                                        a.at("jid").get<std::string>()});
        return service;
    }
};

// Whether a developer asked for service tests to be skipped, rather than failed, without a service.
inline bool skipWithoutServiceAsked() {
    const char* asked = std::getenv("BREVANO_SKIP_WITHOUT_SERVICE");
    return asked && std::string(asked) == "1";
}

// For a test's SetUp: puts the running service into `service` and answers true. Without one the
// test ends here, failed with the reason (skipped instead when skipWithoutServiceAsked()), and the
// answer is false: the SetUp returns at once.
inline bool useTestService(TestService& service) {
    std::string whyNot;
    bool unreadable = false;
    try {
        if (auto found = TestService::find(whyNot)) {
            service = std::move(*found);
            return true;
        }
    } catch (const std::exception& e) {
        whyNot = std::string("unreadable test service env file: ") + e.what();
        unreadable = true;  // a fault of the fixture, never skipped
    }
    // FAIL and GTEST_SKIP end the function they are written in: this lambda, so that the answer
    // can still be given.
    [&] {
        if (!unreadable && skipWithoutServiceAsked()) GTEST_SKIP() << whyNot;
        FAIL() << whyNot;
    }();
    return false;
}

// Base of the tests that talk to the local messaging service. A fixture deriving from it returns
// from its own SetUp when `IsSkipped() || HasFatalFailure()` after this one's.
class TestServiceTest : public ::testing::Test {
protected:
    void SetUp() override { useTestService(service_); }

    const TestService& service() const { return service_; }

private:
    TestService service_;
};
