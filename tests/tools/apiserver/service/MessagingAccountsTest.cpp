// The API server with the local messaging service: the members of its registrations and logins get
// messaging accounts there, each with a password of its own that opens that account only.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "TestService.h"
#include "platform/foundation/Value.h"
#include "tools/apiserver/ApiServer.h"

using platform::Value;

namespace {

class MessagingAccountsTest : public TestServiceTest {
protected:
    void SetUp() override {
        TestServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        api.setMessagingService(service().restBaseUrl);
        api.setSmsSender([this](const std::string& phone, const std::string& code) {
            std::lock_guard lock(mutex);
            codes[phone] = code;
        });
        api.openStore(":memory:");
        ASSERT_TRUE(api.start());
    }

    Value post(const std::string& action, const httplib::Params& params) {
        auto reply = httplib::Client("127.0.0.1", api.port()).Post("/" + action, params);
        return reply ? Value::parse(reply->body, nullptr, false) : Value();
    }
    // Registers a member of that phone; the reply's info.
    Value registerMember(const std::string& phone) {
        post("member/sendregsms", {{"sMobile", phone}});
        std::lock_guard lock(mutex);
        return post(
            "member/register",
            {{"sMobile", phone}, {"sPass", "pass-1"}, {"sCode", codes[phone]}, {"sStudentType", "examinee"}})["info"];
    }
    // The status of a token request to the service's REST API: its password login.
    int serviceLogin(const std::string& name, const std::string& password) {
        const std::string base = service().restBaseUrl;
        httplib::Client client("127.0.0.1", service().httpPort);
        client.set_read_timeout(60);  // a loaded machine answers late; only a hang fails
        const Value body = {{"grant_type", "password"}, {"username", name}, {"password", password}};
        auto reply =
            client.Post(base.substr(base.find('/', base.find("://") + 3)) + "/token", body.dump(), "application/json");
        return reply ? reply->status : -1;
    }

    apiserver::ApiServer api;
    std::mutex mutex;
    std::map<std::string, std::string> codes;
};

TEST_F(MessagingAccountsTest, TwoMembersHaveDifferentPasswordsAndEachOpensItsOwnAccount) {
    // Phones no other test uses on the shared service.
    const auto stamp = std::chrono::system_clock::now().time_since_epoch().count() ^ ::getpid();
    const std::string first = "1" + std::to_string(3000000000LL + stamp % 1000000000LL),
                      second = "1" + std::to_string(5000000000LL + stamp % 1000000000LL);
    const Value a = registerMember(first), b = registerMember(second);
    ASSERT_TRUE(a["sNimbrelPass"].is_string()) << a.dump();
    ASSERT_TRUE(b["sNimbrelPass"].is_string()) << b.dump();
    const std::string passwordA = a["sNimbrelPass"], passwordB = b["sNimbrelPass"];
    EXPECT_NE(passwordA, passwordB);
    // A later login gives the same password, and the account stays as it is.
    EXPECT_EQ(post("member/login", {{"sMobile", first}, {"sPass", "pass-1"}})["info"]["sNimbrelPass"], passwordA);

    EXPECT_EQ(serviceLogin(first, passwordA), 200);
    EXPECT_EQ(serviceLogin(second, passwordB), 200);
    EXPECT_EQ(serviceLogin(first, passwordB), 401);
    EXPECT_EQ(serviceLogin(second, passwordA), 401);
}

}  // namespace
