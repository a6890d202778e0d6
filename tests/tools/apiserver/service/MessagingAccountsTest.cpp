// The API server with a messaging service of its own (it registers its members' accounts there, so
// the shared service's fixed names stay with the tests that use them): every member's account is
// made with a password of the member's own, which opens that account only, and an account of a
// member's name that someone else made is taken back.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <memory>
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
        api.setMessagingService(messaging.service().restBaseUrl, messaging.service().adminSecret);
        api.setSmsSender([this](const std::string& phone, const std::string& code) {
            std::lock_guard lock(mutex);
            codes[phone] = code;
        });
        api.openStore(":memory:");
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
    // The messaging password a fixture member's login hands it.
    std::string loginMember(const std::string& phone) {
        return post("member/login", {{"sMobile", phone}, {"sPass", apiserver::Store::kFixturePassword}})["info"].value(
            "sNimbrelPass", "");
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
    testservice::User account(const std::string& name, const std::string& password) const {
        const auto& service = messaging.service();
        return {name, password, service.appKey + "_" + name + "@" + service.chatDomain};
    }

    testsupport::OwnTestService messaging;
    apiserver::ApiServer api;
    std::mutex mutex;
    std::map<std::string, std::string> codes;
};

TEST_F(MessagingAccountsTest, EachMemberHasAPasswordOfItsOwnThatOpensItsAccountOnly) {
    ASSERT_TRUE(api.start());
    const std::string first = registerMember("13500001111"), second = registerMember("13500002222");
    // The fixtures' member, registered when the server started.
    const std::string member = loginMember("13800138000");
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

// Whoever knows a phone number can make its messaging account first, with a password of their own,
// and stay logged in on it. The API server takes the account back: a fixture member's when it
// starts, a new member's at the registration. The earlier password opens nothing, its session has
// ended, and a message to the member reaches the member's session, not that one.
TEST_F(MessagingAccountsTest, AnAccountSomeoneElseMadeIsTakenBackForTheMember) {
    struct Case {
        const char* name;
        const char* phone;
        bool registers;  // else a fixture member, taken back when the server starts
    };
    const Case cases[] = {
        {"a fixture member's account", "13912345678", false},
        {"a new member's account", "13500003333", true},
    };
    std::map<std::string, std::shared_ptr<testservice::Client>> takers;
    for (const auto& c : cases) {
        const auto taker = account(c.phone, "taker-pass");
        auto made = testservice::rest(platform::net::Method::Post, messaging.service().restBaseUrl + "/users",
                                      {{"username", taker.name}, {"password", taker.password}});
        ASSERT_EQ(made.status, 200) << c.name;
        takers[c.phone] = testservice::Client::login(messaging.service(), taker);
        ASSERT_TRUE(takers[c.phone]->loggedIn()) << c.name;
    }
    ASSERT_TRUE(api.start());
    auto sender = testservice::Client::login(messaging.service(), testservice::registerUser(messaging.service(), "s-"));
    ASSERT_TRUE(sender->loggedIn());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string password = c.registers ? registerMember(c.phone) : loginMember(c.phone);
        ASSERT_FALSE(password.empty());
        auto& taker = *takers[c.phone];
        EXPECT_TRUE(taker.waitForEvent("disconnect"));
        EXPECT_EQ(serviceLogin(c.phone, "taker-pass"), 401);
        EXPECT_EQ(serviceLogin(c.phone, password), 200);
        EXPECT_FALSE(testservice::Client::login(messaging.service(), account(c.phone, "taker-pass"))->loggedIn());

        const std::string text = std::string("for the member of ") + c.phone;
        sender->send("<message type='chat' to='" + account(c.phone, "").jid + "' id='m-" + c.phone + "'><body>" + text +
                     "</body></message>");
        auto member = testservice::Client::login(messaging.service(), account(c.phone, password));
        ASSERT_TRUE(member->loggedIn());
        EXPECT_TRUE(member->waitFor(testservice::messageWithBody(text)));
        EXPECT_TRUE(taker.received(testservice::messageWithBody(text)).empty());
    }
}

}  // namespace
