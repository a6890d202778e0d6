// The API server with a messaging service of its own (it sets its members' accounts there, so the
// shared service's fixed names stay with the tests that use them): a member registered now opens its
// messaging account with its password, which follows its password changes and resets; a fixture
// member opens its account with a messaging password of its own; an account of a member's name that
// someone else made is taken back (and logged); an account already the member's keeps its data; a
// phone change moves the login name and the messaging account to the new number.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "OwnTestService.h"
#include "platform/foundation/Value.h"
#include "tools/apiserver/ApiServer.h"
#include "tools/apiserver/Store.h"

using platform::Value;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRosterNamespace = "jabber:iq:roster";

class MessagingAccountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(messaging.started()) << "the messaging service did not start";
        storeFile = (fs::path(std::getenv("BREVANO_HOME")) / "store" / "apiserver.sqlite").string();
        fs::create_directories(fs::path(storeFile).parent_path());
    }

    // A server on the store file, as the program runs with --data; a running one stops first, as a
    // restarted process would.
    void startApi() {
        api.reset();
        api = std::make_unique<apiserver::ApiServer>();
        api->setMessagingService(messaging.service().restBaseUrl, messaging.service().adminSecret);
        api->setClock([this] { return clock.load(); });
        api->setSmsSender([this](const std::string& phone, const std::string& code) {
            std::lock_guard lock(mutex);
            codes[phone] = code;
        });
        api->openStore(storeFile);
        ASSERT_TRUE(api->start());
    }

    Value post(const std::string& action, const httplib::Params& params, const std::string& session = "") {
        httplib::Params sent = params;
        if (!session.empty()) sent.emplace("SID", session);
        httplib::Client client("127.0.0.1", api->port());
        client.set_read_timeout(60);  // a password is hashed slowly on purpose
        auto reply = client.Post("/" + action, sent);
        return reply ? Value::parse(reply->body, nullptr, false) : Value();
    }
    // The reply's info, after checking it succeeded.
    Value ok(const std::string& action, const httplib::Params& params, const std::string& session = "") {
        Value reply = post(action, params, session);
        EXPECT_EQ(reply["status"]["code"], 1) << action << ": " << reply.dump();
        return reply["info"];
    }
    std::string refusal(const std::string& action, const httplib::Params& params, const std::string& session = "") {
        Value reply = post(action, params, session);
        EXPECT_EQ(reply["status"]["code"], -1) << action << ": " << reply.dump();
        return reply["status"]["message"].is_string() ? reply["status"]["message"].get<std::string>() : "";
    }
    // The code the action sends to the phone, a minute after the last one (a phone gets one a minute).
    std::string codeSent(const std::string& action, const std::string& phone, const std::string& session = "") {
        clock += 61;
        ok(action, {{"sMobile", phone}}, session);
        std::lock_guard lock(mutex);
        return codes[phone];
    }
    // The registration reply of a new member of that phone, with that password.
    Value registerMember(const std::string& phone, const std::string& password) {
        const std::string code = codeSent("member/sendregsms", phone);
        return ok("member/register",
                  {{"sMobile", phone}, {"sPass", password}, {"sCode", code}, {"sStudentType", "examinee"}});
    }
    Value login(const std::string& phone, const std::string& password = apiserver::Store::kFixturePassword) {
        return ok("member/login", {{"sMobile", phone}, {"sPass", password}});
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
    std::shared_ptr<testservice::Client> serviceClient(const std::string& name, const std::string& password) {
        return testservice::Client::login(messaging.service(), account(name, password));
    }
    // The addresses on the account's roster.
    static std::set<std::string> roster(testservice::Client& client) {
        std::set<std::string> jids;
        auto result = client.request(std::string("<iq type='get'><query xmlns='") + kRosterNamespace + "'/></iq>");
        if (!result) return jids;
        if (auto query = result->element("query", kRosterNamespace))
            for (const auto& item : query->elements("item")) jids.insert(item->attributeString("jid"));
        return jids;
    }
    static bool addToRoster(testservice::Client& client, const std::string& jid) {
        auto result = client.request(std::string("<iq type='set'><query xmlns='") + kRosterNamespace + "'><item jid='" +
                                     jid + "'/></query></iq>");
        return result && result->type() == "result";
    }

    testsupport::OwnTestService messaging;
    std::string storeFile;
    std::unique_ptr<apiserver::ApiServer> api;
    std::atomic<int64_t> clock{1'800'000'000};  // the store's, in seconds
    std::mutex mutex;
    std::map<std::string, std::string> codes;
};

// A member registered now gets no messaging password of its own: its password opens its account.
// A fixture member's own messaging password opens its account, and the fixtures' password does not.
TEST_F(MessagingAccountsTest, AMemberOpensItsAccountWithItsPasswordOrItsOwnMessagingPassword) {
    startApi();
    const Value registered = registerMember("13500001111", "pass-1");
    EXPECT_EQ(registered.value("sNimbrelPass", "?"), "");
    EXPECT_EQ(login("13500001111", "pass-1").value("sNimbrelPass", "?"), "");
    const std::string own = login("13800138000").value("sNimbrelPass", "");
    ASSERT_FALSE(own.empty());

    struct Login {
        const char* name;
        std::string password;
        int status;
    };
    for (const auto& attempt :
         {Login{"13500001111", "pass-1", 200}, Login{"13500001111", own, 401}, Login{"13800138000", own, 200},
          Login{"13800138000", apiserver::Store::kFixturePassword, 401}})
        EXPECT_EQ(serviceLogin(attempt.name, attempt.password), attempt.status)
            << attempt.name << " " << attempt.password;
}

// Whoever knows a phone number can make its messaging account first, with a password of their own,
// and stay logged in on it; and the service may keep the account of an earlier member of the name
// (an API store made anew). The API server takes the account back (and logs it): a fixture member's
// when it starts, a new member's at the registration. The earlier password opens nothing, its
// session has ended, nothing it put there stays, and a message to the member reaches the member's
// session, not that one.
TEST_F(MessagingAccountsTest, AnAccountSomeoneElseMadeIsTakenBackForTheMember) {
    struct Case {
        const char* name;
        const char* phone;
        bool registers;           // else a fixture member, taken back when the server starts
        bool byOpenRegistration;  // else made through the administrative route, as for an earlier member
    };
    const Case cases[] = {
        {"a fixture member's account", "13912345678", false, true},
        {"a new member's account", "13500003333", true, true},
        {"an earlier member's account of a new member's name", "13500004433", true, false},
    };
    const auto& service = messaging.service();
    std::map<std::string, std::shared_ptr<testservice::Client>> takers;
    for (const auto& c : cases) {
        auto made = c.byOpenRegistration
                        ? testservice::rest(platform::net::Method::Post, service.restBaseUrl + "/users",
                                            {{"username", c.phone}, {"password", "taker-pass"}})
                        : testservice::rest(platform::net::Method::Put,
                                            service.restBaseUrl + "/admin/users/" + c.phone + "/password",
                                            {{"password", "taker-pass"}}, testservice::bearer(service.adminSecret));
        ASSERT_EQ(made.status, 200) << c.name;
        takers[c.phone] = serviceClient(c.phone, "taker-pass");
        ASSERT_TRUE(takers[c.phone]->loggedIn()) << c.name;
        ASSERT_TRUE(addToRoster(*takers[c.phone], "planted@" + service.chatDomain)) << c.name;
    }
    testing::internal::CaptureStderr();
    startApi();
    auto sender = testservice::Client::login(messaging.service(), testservice::registerUser(messaging.service(), "s-"));
    ASSERT_TRUE(sender->loggedIn());

    std::map<std::string, std::string> passwords;
    for (const auto& c : cases)
        passwords[c.phone] =
            c.registers ? (registerMember(c.phone, "chosen-1"), "chosen-1") : login(c.phone).value("sNimbrelPass", "");
    const std::string log = testing::internal::GetCapturedStderr();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& password = passwords[c.phone];
        ASSERT_FALSE(password.empty());
        EXPECT_NE(log.find(std::string("apiserver: the messaging account ") + c.phone + " was someone else's"),
                  std::string::npos)
            << log;
        auto& taker = *takers[c.phone];
        EXPECT_TRUE(taker.waitForEvent("disconnect"));
        EXPECT_EQ(serviceLogin(c.phone, "taker-pass"), 401);
        EXPECT_EQ(serviceLogin(c.phone, password), 200);
        EXPECT_FALSE(serviceClient(c.phone, "taker-pass")->loggedIn());

        const std::string text = std::string("for the member of ") + c.phone;
        sender->send("<message type='chat' to='" + account(c.phone, "").jid + "' id='m-" + c.phone + "'><body>" + text +
                     "</body></message>");
        auto member = serviceClient(c.phone, password);
        ASSERT_TRUE(member->loggedIn());
        EXPECT_TRUE(member->waitFor(testservice::messageWithBody(text)));
        EXPECT_TRUE(taker.received(testservice::messageWithBody(text)).empty());
        EXPECT_TRUE(roster(*member).empty());
    }
}

// The server sets the accounts again at every start and login (the service may have started
// afresh), which takes nothing from an account already the member's: its roster and the message
// that waited for it while it was away are still there after the server's restart.
TEST_F(MessagingAccountsTest, AnAccountAlreadyTheMembersKeepsItsDataAcrossTheServersRestart) {
    struct Member {
        const char* phone;
        std::string password;           // the login's
        std::string messagingPassword;  // its own, or "" when its password opens its account
    };
    startApi();
    registerMember("13500004444", "chosen-4");
    const Member members[] = {
        {"13500004444", "chosen-4", ""},
        {"13800138000", apiserver::Store::kFixturePassword, login("13800138000")["sNimbrelPass"]}};
    auto opens = [](const Member& m) { return m.messagingPassword.empty() ? m.password : m.messagingPassword; };
    auto friendUser = testservice::registerUser(messaging.service(), "friend-");
    auto sender = testservice::Client::login(messaging.service(), friendUser);
    ASSERT_TRUE(sender->loggedIn());
    for (const auto& m : members) {
        auto stream = serviceClient(m.phone, opens(m));
        ASSERT_TRUE(stream->loggedIn()) << m.phone;
        ASSERT_TRUE(addToRoster(*stream, friendUser.jid)) << m.phone;
        // Away: while the service still holds the session, it hands the message to it instead.
        const std::string session = stream->fullJid();
        stream.reset();
        ASSERT_TRUE(testservice::waitUntilSessionDropped(messaging.service(), session)) << m.phone;
    }
    for (const auto& m : members) {
        const std::string id = std::string("w-") + m.phone;
        sender->send("<message type='chat' to='" + account(m.phone, "").jid + "' id='" + id + "'><body>while away " +
                     m.phone + "</body></message>");
        ASSERT_TRUE(sender->waitFor(testservice::acknowledgementOf(id))) << m.phone;
    }

    testing::internal::CaptureStderr();
    startApi();
    for (const auto& m : members) EXPECT_EQ(login(m.phone, m.password).value("sNimbrelPass", "?"), m.messagingPassword);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("was someone else's"), std::string::npos) << log;
    for (const auto& m : members) {
        SCOPED_TRACE(m.phone);
        auto stream = serviceClient(m.phone, opens(m));
        ASSERT_TRUE(stream->loggedIn());
        EXPECT_TRUE(stream->waitFor(testservice::messageWithBody(std::string("while away ") + m.phone)));
        EXPECT_EQ(roster(*stream), std::set<std::string>{friendUser.jid});
    }
}

// A member whose messaging account opens with its password: the account follows a change and a
// reset, and the streams of the old password end. A member with a messaging password of its own
// keeps it.
TEST_F(MessagingAccountsTest, APasswordChangeOrResetSetsTheMessagingPassword) {
    struct Case {
        const char* name;
        const char* phone;
        bool registers;
        bool reset;  // else a change
    };
    const Case cases[] = {
        {"a change", "13500005555", true, false},
        {"a reset by SMS", "13500006666", true, true},
        {"a change of a member with its own messaging password", "13798765432", false, false},
    };
    startApi();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = c.registers ? "before-1" : apiserver::Store::kFixturePassword;
        if (c.registers) registerMember(c.phone, before);
        const Value member = login(c.phone, before);
        const std::string own = member.value("sNimbrelPass", "");
        const std::string opensBefore = c.registers ? before : own;
        auto stream = serviceClient(c.phone, opensBefore);
        ASSERT_TRUE(stream->loggedIn());

        if (c.reset) {
            const std::string code = codeSent("member/sendforgotsms", c.phone);
            ok("member/forgotpass", {{"sMobile", c.phone}, {"sPass", "after-1"}, {"sCode", code}});
        } else {
            ok("member/editpass", {{"sOldPass", before}, {"sPass", "after-1"}}, member["SID"]);
        }
        const std::string opensAfter = c.registers ? "after-1" : own;
        EXPECT_EQ(serviceLogin(c.phone, opensAfter), 200);
        EXPECT_EQ(serviceLogin(c.phone, c.registers ? before : "after-1"), 401);
        if (c.registers) {
            EXPECT_TRUE(stream->waitForEvent("disconnect"));
        }
        EXPECT_EQ(login(c.phone, "after-1").value("sNimbrelPass", ""), own);
    }
}

// The login name is the phone: after a change the former number neither logs in nor gets codes
// and is free to register anew (an account of its own, empty), the new one does both, and the member
// keeps its id, its records (which show the new name) and its messaging account under the new name.
TEST_F(MessagingAccountsTest, APhoneChangeMovesTheLoginNameAndTheMessagingAccount) {
    struct Case {
        const char* name;
        const char* phone;
        const char* newPhone;
        bool registers;
    };
    const Case cases[] = {
        {"a member registered now", "13500007777", "13600007777", true},
        {"a fixture member", "13611223344", "13600008888", false},
    };
    startApi();
    auto friendUser = testservice::registerUser(messaging.service(), "friend-");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string password = c.registers ? "phone-pass" : apiserver::Store::kFixturePassword;
        if (c.registers) registerMember(c.phone, password);
        const Value member = login(c.phone, password);
        const std::string session = member["SID"], messagingPassword = member.value("sNimbrelPass", "");
        const std::string opens = c.registers ? password : messagingPassword;
        {
            auto stream = serviceClient(c.phone, opens);
            ASSERT_TRUE(stream->loggedIn());
            ASSERT_TRUE(addToRoster(*stream, friendUser.jid));
        }
        const std::string question = ok(
            "ask/ask", {{"sDescription", std::string("问题 ") + c.phone}, {"SpecialityID", "english"}}, session)["ID"];

        const std::string code = codeSent("member/sendeditphonesms", c.newPhone, session);
        ok("member/editphone", {{"sMobile", c.newPhone}, {"sCode", code}}, session);

        EXPECT_EQ(refusal("member/login", {{"sMobile", c.phone}, {"sPass", password}}), "该手机号尚未注册");
        EXPECT_EQ(refusal("member/sendforgotsms", {{"sMobile", c.phone}}), "该手机号尚未注册");
        const Value again = login(c.newPhone, password);
        EXPECT_EQ(again["ID"], member["ID"]);
        EXPECT_EQ(again["sLoginName"], c.newPhone);
        EXPECT_EQ(again.value("sNimbrelPass", ""), messagingPassword);
        codeSent("member/sendforgotsms", c.newPhone);
        const Value newest = ok("ask/asklist", {{"PaginationID", ""}, {"lType", "1"}})["arrAsk"][0];
        EXPECT_EQ(newest["ID"], question);
        EXPECT_EQ(newest["sLoginName"], c.newPhone);
        EXPECT_EQ(ok("ask/askinfo", {{"AskID", question}})["sLoginName"], c.newPhone);

        EXPECT_EQ(serviceLogin(c.phone, opens), 401);
        auto moved = serviceClient(c.newPhone, opens);
        ASSERT_TRUE(moved->loggedIn());
        EXPECT_EQ(roster(*moved), std::set<std::string>{friendUser.jid});

        const Value newcomer = registerMember(c.phone, "newcomer-1");
        EXPECT_NE(newcomer["ID"], member["ID"]);
        auto fresh = serviceClient(c.phone, "newcomer-1");
        ASSERT_TRUE(fresh->loggedIn());
        EXPECT_TRUE(roster(*fresh).empty());
    }
}

// An earlier version changed the phone only: its store's login name stayed the former number, which
// still logged in. Opened now, the login name follows the phone and the messaging account moves.
TEST_F(MessagingAccountsTest, AnOlderStoresChangedPhoneBecomesTheLoginNameAndMovesTheAccount) {
    startApi();
    const std::string own = login("13800138000")["sNimbrelPass"];
    auto friendUser = testservice::registerUser(messaging.service(), "friend-");
    {
        auto stream = serviceClient("13800138000", own);
        ASSERT_TRUE(stream->loggedIn());
        ASSERT_TRUE(addToRoster(*stream, friendUser.jid));
    }
    api.reset();
    {
        SQLite::Database db(storeFile, SQLite::OPEN_READWRITE);
        db.exec("UPDATE members SET record = json_set(record, '$.sPhone', '13900009999') WHERE id = 10086");
    }
    startApi();
    EXPECT_EQ(refusal("member/login", {{"sMobile", "13800138000"}, {"sPass", apiserver::Store::kFixturePassword}}),
              "该手机号尚未注册");
    EXPECT_EQ(login("13900009999")["ID"], "10086");
    auto moved = serviceClient("13900009999", own);
    ASSERT_TRUE(moved->loggedIn());
    EXPECT_EQ(roster(*moved), std::set<std::string>{friendUser.jid});
}

// The service down fails no registration nor login (the server logs it); the next login once it is
// back makes the account.
TEST_F(MessagingAccountsTest, AServiceThatCannotBeReachedFailsNoRegistrationNorLogin) {
    startApi();
    ASSERT_TRUE(messaging.stop());
    testing::internal::CaptureStderr();
    registerMember("13500009999", "down-pass");
    login("13500009999", "down-pass");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("apiserver: cannot set the messaging account 13500009999"), std::string::npos) << log;
    ASSERT_TRUE(messaging.restart());
    login("13500009999", "down-pass");
    EXPECT_EQ(serviceLogin("13500009999", "down-pass"), 200);
}

}  // namespace
