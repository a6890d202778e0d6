// The API server with a messaging service of its own (it registers its members' accounts there, so
// the shared service's fixed names stay with the tests that use them): every member's account is
// made with a password of the member's own, which opens that account only.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <string>

#include "OwnTestService.h"
#include "platform/foundation/Value.h"
#include "tools/apiserver/ApiServer.h"
#include "tools/apiserver/Store.h"

using platform::Value;

namespace {

class MessagingAccountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messaging.started()) << "the messaging service did not start";
        api.setMessagingService(messaging.service().restBaseUrl);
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
    // The messaging password of a new member of that phone.
    std::string registerMember(const std::string& phone) {
        post("member/sendregsms", {{"sMobile", phone}});
        std::lock_guard lock(mutex);
        return post("member/register", {{"sMobile", phone},
                                        {"sPass", "pass-1"},
                                        {"sCode", codes[phone]},
                                        {"sStudentType", "examinee"}})["info"]
            .value("sNimbrelPass", "");
    }
    // The status of a password login to the service's REST API.
    int serviceLogin(const std::string& name, const std::string& password) {
        const std::string base = messaging.service().restBaseUrl;
        httplib::Client client("127.0.0.1", messaging.service().httpPort);
        client.set_read_timeout(60);  // a loaded machine answers late; only a hang fails
        const Value body = {{"grant_type", "password"}, {"username", name}, {"password", password}};
        auto reply =
            client.Post(base.substr(base.find('/', base.find("://") + 3)) + "/token", body.dump(), "application/json");
        return reply ? reply->status : -1;
    }

    testsupport::OwnTestService messaging;
    apiserver::ApiServer api;
    std::mutex mutex;
    std::map<std::string, std::string> codes;
};

TEST_F(MessagingAccountsTest, EachMemberHasAPasswordOfItsOwnThatOpensItsAccountOnly) {
    const std::string first = registerMember("13500001111"), second = registerMember("13500002222");
    // The fixtures' member, registered when the server started.
    const std::string member =
        post("member/login", {{"sMobile", "13800138000"}, {"sPass", apiserver::Store::kFixturePassword}})["info"].value(
            "sNimbrelPass", "");
    ASSERT_FALSE(first.empty() || second.empty() || member.empty());
    EXPECT_NE(first, second);
    EXPECT_NE(first, member);

    struct Login {
        const char* name;
        const std::string& password;
        int status;
    };
    for (const auto& login :
         {Login{"13500001111", first, 200}, Login{"13500002222", second, 200}, Login{"13800138000", member, 200},
          Login{"13500001111", second, 401}, Login{"13500002222", member, 401}})
        EXPECT_EQ(serviceLogin(login.name, login.password), login.status) << login.name;
}

}  // namespace
