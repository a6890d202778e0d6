// The chat manager against the local messaging service: login with the REST token, logoff,
// registration, SDK clients in processes of their own, and what is sent while the login failed.
#include <gtest/gtest.h>

#include <future>

#include "../ChatTestSupport.h"
#include "LoopbackTestSupport.h"
#include "SdkClient.h"
#include "platform/foundation/TextCase.h"
#include "TestService.h"
#include "platform/xmpp/Stream.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/database/DXDBManager.h"
#include "tests/tools/testservice/ServiceClient.h"

using chattest::Recorder;
using platform::Value;
using Json = testsupport::SdkClient::Json;

namespace {

// The parameters that point the SDK at the service.
Value privateServer(const TestService& service) {
    const std::string rest = service.restBaseUrl;
    const auto hostStart = rest.find("://") + 3;
    return {{"NIMBREL_APPKEY", service.appKey},
            {"NIMBREL_API_ADDRESS", rest.substr(hostStart, rest.find('/', hostStart) - hostStart)},
            {"NIMBREL_IM_ADDRESS", service.host},
            {"NIMBREL_IM_PORT", service.c2sPort},
            {"NIMBREL_CHAT_DOMAIN", service.chatDomain},
            {"NIMBREL_GROUP_DOMAIN", service.groupDomain}};
}

// Each test starts with the SDK's shared objects pointed at the test service. SetUp trusts the
// service's CA file, registers the private server, attaches a Recorder as chat delegate and
// registers a new user.
class ChatService : public TestServiceTest {
protected:
    void SetUp() override {
        TestServiceTest::SetUp();
        // Stops when the base fixture skipped the test or failed, because every later step talks
        // to the service.
        if (IsSkipped() || HasFatalFailure()) return;
        platform::xmpp::Stream::addTrustedCertificateAuthorities(service().caFile);
        // The call is expected to return nullopt. Any error value it returns fails the setup
        // before a delegate or user exists.
        ASSERT_EQ(Nimbrel::sharedInstance()->registerPrivateServerWithParams(privateServer(service())), std::nullopt);
        recorder = std::make_shared<Recorder>();
        // Delegate callbacks go to a serial queue, so the Recorder receives events one at a time,
        // in the order they were posted.
        chat->addDelegate(recorder, platform::dispatch::Queue::serial("test.delegate"));
        user = testservice::registerUser(service(), "sdk");
    }

    // The previous error is cleared first, so `error` afterwards reflects only this call. The
    // result is the login info, or nullopt with `error` set.
    std::optional<Value> login(const std::string& name, const std::string& password) {
        error.reset();
        return chat->loginWithUsername(name, password, &error);
    }

    std::shared_ptr<NBChatManager> chat = NBChatManager::sharedInstance();
    std::shared_ptr<Recorder> recorder;
    testservice::User user;
    std::optional<NBError> error;
};

TEST_F(ChatService, LoginFetchesATokenAndLogoffEndsEverything) {
    // Auto-login is switched on before the login. The test later expects the SDK's stored login
    // info to carry the same token that the login returned.
    chat->saveAutoLoginEnabledToDB(true);
    auto info = login(user.name, user.password);
    ASSERT_TRUE(info) << error->description();
    EXPECT_EQ((*info)["username"], user.name);
    EXPECT_FALSE((*info)["token"].get<std::string>().empty());
    EXPECT_EQ((*info)["jid"], user.jid);
    EXPECT_TRUE(chat->isLoggedIn());
    EXPECT_TRUE(chat->isConnected());
    EXPECT_EQ(XMPPManager::sharedInstance()->loginState(), XMPPLoginStateLoggedIn);
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo()["token"], (*info)["token"]);

    // Two logoffs at once: the second is refused while the first runs.
    auto first = std::async(std::launch::async, [&] {
        std::optional<NBError> firstError;
        chat->logoffWithUnbindDeviceToken(true, &firstError);
        return firstError;
    });
    // runMainUntil keeps the main loop turning while it polls, with a limit of 10. It stops once
    // the background logoff is either running or already finished.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return chat->isLoggingOff() || !chat->isLoggedIn(); }, 10));
    // If the first logoff has already finished, the overlap cannot be shown, and only the outcome
    // checks below run.
    if (chat->isLoggingOff()) {
        EXPECT_FALSE(chat->logoffWithUnbindDeviceToken(true, &error));
        EXPECT_EQ(*error, NBError(1010, "Is logging off"));
    }
    // get() waits for the background logoff. A nullopt result means it reported no error.
    EXPECT_EQ(first.get(), std::nullopt);
    EXPECT_FALSE(chat->isLoggedIn());
    // After the logoff, the database has no path, and the stored login info is an empty object
    // rather than the old token.
    EXPECT_FALSE(DXDBManager::sharedInstance().dbPath());
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo(), Value::object());
    EXPECT_EQ(XMPPManager::sharedInstance()->loginState(), XMPPLoginStateNone);
    // With nobody logged in, another logoff is refused with 1002.
    chat->logoffWithUnbindDeviceToken(true, &error);
    EXPECT_EQ(*error, NBError(1002, "Not logged"));
}

TEST_F(ChatService, TheStoredTokenOfTheSameUserIsUsedWithoutARequest) {
    // The stored info has the same name and password that the login below uses, and a token that
    // the service never issued.
    DXDBManager::updateLoginInfo({{"username", user.name}, {"password", user.password}, {"token", "kept-token"}});
    auto info = login(user.name, user.password);
    ASSERT_TRUE(info) << error->description();
    EXPECT_EQ((*info)["token"], "kept-token");  // a request would have replaced it
}

TEST_F(ChatService, AWrongPasswordIsRefusedByTheTokenRequest) {
    chat->saveAutoLoginEnabledToDB(true);
    // The stored password is the right one, so the wrong password given below does not match it.
    // The service refuses the request with 1005. The failure also turns auto-login off, empties
    // the stored info and leaves messaging without a login.
    DXDBManager::updateLoginInfo({{"username", user.name}, {"password", user.password}, {"token", "t"}});
    EXPECT_FALSE(login(user.name, "not-the-password"));
    EXPECT_EQ(*error, NBError(1005, "用户名或密码错误"));
    EXPECT_FALSE(chat->isAutoLoginEnabled());
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo(), Value::object());
    EXPECT_EQ(XMPPManager::sharedInstance()->loginState(), XMPPLoginStateNone);
}

TEST_F(ChatService, RegistrationLowerCasesTheNameAndTheAccountLogsIn) {
    const std::string name = testservice::uniqueName("New");
    // The promise receives the callback's three arguments from the global queue, and get() blocks
    // until the callback has run. A second call to set_value would throw std::future_error.
    std::promise<std::tuple<std::string, std::string, std::optional<NBError>>> answered;
    chat->asyncRegisterNewAccount(
        name, "pw",
        [&](const std::string& n, const std::string& p, const std::optional<NBError>& e) {
            answered.set_value({n, p, e});
        },
        platform::dispatch::Queue::global());
    auto [passedName, passedPassword, registerError] = answered.get_future().get();
    EXPECT_EQ(passedName, name);
    EXPECT_EQ(passedPassword, "pw");
    EXPECT_EQ(registerError, std::nullopt);
    // The name was registered in mixed case ("New…"), and the account logs in under its
    // lower-cased form.
    EXPECT_TRUE(login(platform::lowercaseString(name), "pw")) << error->description();

    // Registering the same mixed-case name again is refused with 1007 (already exists).
    chat->registerNewAccount(name, "pw", &error);
    EXPECT_EQ(*error, NBError(1007, "Username already exists"));
    // A name with a space and '!' is refused with 1025.
    chat->registerNewAccount("not a name!", "pw", &error);
    EXPECT_EQ(*error, NBError(1025, "Invalid user name"));
    // Without a callback, the result arrives as a didRegister delegate event. The Recorder's
    // messageIds field carries the registered name.
    chat->asyncRegisterNewAccount("Other" + name, "pw");
    auto event = recorder->waitFor("didRegister");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->messageIds, (std::vector<std::string>{"Other" + name}));
    EXPECT_FALSE(event->error);
}

TEST_F(ChatService, ARegistrationNoServerAnswersFailsWith1040) {
    auto params = privateServer(service());
    // Only the API address moves to a closed local port, so the registration request gets no
    // answer. SetUp registers the service's own parameters again for each test, so this change
    // lasts only for this test.
    params["NIMBREL_API_ADDRESS"] = "127.0.0.1:" + std::to_string(testsupport::closedPort());
    Nimbrel::sharedInstance()->registerPrivateServerWithParams(params);
    chat->registerNewAccount(testservice::uniqueName("x"), "pw", &error);
    EXPECT_EQ(*error, NBError(1040, "注册失败"));
}

// Two devices: the second login of the same account ends the first device's session.
TEST_F(ChatService, TwoClientsOfOneAccountAndAThirdOfAnother) {
    // Each client gets its own home folder under BREVANO_HOME, so the three keep separate stores.
    const std::string home = std::string(std::getenv("BREVANO_HOME"));
    auto phone = testsupport::SdkClient::start(home + "/phone");
    auto tablet = testsupport::SdkClient::start(home + "/tablet");
    auto other = testsupport::SdkClient::start(home + "/other");
    ASSERT_TRUE(phone && tablet && other);
    for (auto* client : {phone.get(), tablet.get(), other.get()})
        ASSERT_TRUE(client->useService(service())["error"].is_null());

    auto first = phone->request("login " + user.name + " " + user.password);
    ASSERT_TRUE(first["error"].is_null()) << first.dump();
    auto peer = testservice::registerUser(service(), "peer");
    ASSERT_TRUE(other->request("login " + peer.name + " " + peer.password)["error"].is_null());
    // The tablet logs in as the phone's user, after the phone's login and after another account
    // has logged in on the third client.
    auto second = tablet->request("login " + user.name + " " + user.password);
    ASSERT_TRUE(second["error"].is_null()) << second.dump();

    // Only the phone, whose account logged in again elsewhere, should get didLoginFromOtherDevice.
    // The tablet and the other account stay logged in.
    EXPECT_FALSE(phone->waitForEvent("didLoginFromOtherDevice", 1, 20).is_null());
    EXPECT_EQ(tablet->request("state")["sessionState"], XMPPLoginStateLoggedIn);
    EXPECT_EQ(other->request("state")["sessionState"], XMPPLoginStateLoggedIn);
    EXPECT_TRUE(other->events("didLoginFromOtherDevice").empty());
}

// A text sent while the messaging login failed (the password refused, the service out of reach)
// fails at once but stays in the account's store; another account logging in meanwhile sees none
// of it. After the application's log-out and a login that works (in the same run, or in the next
// one once the service is back), it is in its conversation, failed, and its resend delivers it.
TEST_F(ChatService, ATextSentWhileTheLoginFailedIsKeptAndItsResendDeliversIt) {
    const std::string home = std::string(std::getenv("BREVANO_HOME"));
    // This is a copy of the service whose REST base points at a closed port, while its messaging
    // host and port stay real.
    TestService unreachable = service();
    unreachable.restBaseUrl = "http://127.0.0.1:" + std::to_string(testsupport::closedPort()) + "/org/app";
    // failingPassword gives the password for the failing first login. The refused case uses a
    // wrong password. The out-of-reach case uses the real password, because its REST requests get
    // no answer anyway.
    struct Case {
        std::string name;
        std::function<std::string(const testservice::User&)> failingPassword;
        const TestService* failingService;
        int64_t loginError;
        bool nextRun;  // the login that works comes in a new run of the application
    };
    const std::vector<Case> cases = {
        {"refused password", [](const auto&) { return std::string("not-the-password"); }, &service(), 1005, false},
        {"service out of reach", [](const auto& member) { return member.password; }, &unreachable, 1003, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case gets fresh home folders, indexed by the case, and freshly registered users, so
        // the two cases share no store.
        const std::string memberHome = home + "/member" + std::to_string(i);
        auto member = testsupport::SdkClient::start(memberHome);
        auto peerClient = testsupport::SdkClient::start(home + "/peer" + std::to_string(i));
        auto memberUser = testservice::registerUser(service(), "member");
        auto otherUser = testservice::registerUser(service(), "other");
        auto peer = testservice::registerUser(service(), "peer");
        ASSERT_TRUE(peerClient->useService(service())["error"].is_null());
        ASSERT_TRUE(peerClient->request("login " + peer.name + " " + peer.password)["error"].is_null());

        ASSERT_TRUE(member->useService(*c.failingService)["error"].is_null());
        auto failed = member->request("login " + memberUser.name + " " + c.failingPassword(memberUser));
        // The refused password ends in 1005. The unreachable service ends in 1003.
        ASSERT_EQ(failed["error"]["code"], c.loginError) << failed.dump();
        const std::string text = "typed while the login failed: " + c.name;
        // The send fails at once with 1003, but the reply still carries the message and its id.
        // The id is stored with state 3.
        auto sent = member->request("send", {{"to", peer.name}, {"text", text}});
        EXPECT_EQ(sent["error"]["code"], 1003) << sent.dump();
        const std::string id = sent["message"]["id"];
        EXPECT_EQ(member->request("stored " + id)["message"]["state"], 3);

        // A failing login as a different account switches the client to that account's store. That
        // store has no chatters and no message with this id.
        auto other = member->request("login " + otherUser.name + " " + c.failingPassword(otherUser));
        ASSERT_FALSE(other["error"].is_null());
        EXPECT_EQ(member->request("chatters")["chatters"], Json::array());
        EXPECT_TRUE(member->request("stored " + id)["message"].is_null());

        // The application's log-out finds nobody logged in; then its login screen logs in.
        EXPECT_EQ(member->request("logoff")["error"]["code"], 1002);
        // In the out-of-reach case, a new process starts on the same home, so the message must
        // survive on disk. Reassigning the pointer drops the old client. The refused-password case
        // keeps its process.
        if (c.nextRun) member = testsupport::SdkClient::start(memberHome);
        ASSERT_TRUE(member->useService(service())["error"].is_null());
        auto login = member->request("login " + memberUser.name + " " + memberUser.password);
        ASSERT_TRUE(login["error"].is_null()) << login.dump();
        // The chatters and conversation checks below come after loadData.
        ASSERT_TRUE(member->request("loadData")["error"].is_null());
        EXPECT_EQ(member->request("chatters")["chatters"], Json::array({peer.name}));
        EXPECT_EQ(member->request("conversationIds " + peer.name)["ids"], Json::array({id}));
        EXPECT_EQ(member->request("message " + id)["message"]["state"], 3);

        // The resend is given a longer wait of 60, because it must deliver to the peer before
        // replying.
        auto resent = member->request("resend " + id, 60);
        ASSERT_TRUE(resent["error"].is_null()) << resent.dump();
        EXPECT_EQ(resent["message"]["state"], 2);
        auto received = peerClient->waitForEvent("didReceiveMessage");
        ASSERT_FALSE(received.is_null());
        EXPECT_EQ(received["message"]["from"], memberUser.name);
        EXPECT_EQ(received["message"]["bodies"][0]["text"], text);
        // The stored copy is looked up by the id in the resend reply, and its state must match the
        // reply's state 2.
        EXPECT_EQ(member->request("stored " + resent["message"]["id"].get<std::string>())["message"]["state"], 2);
    }
}

}  // namespace
