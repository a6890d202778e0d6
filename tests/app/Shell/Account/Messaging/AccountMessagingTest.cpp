// What the account screens do to the messaging session, on the local messaging service: the
// log-out logs the SDK off with unbinding the device token (and without it when the unbind
// fails), also when the messaging login is still running then, so that a message to the old
// account raises nothing; a password change lets a fresh process log in again with the new
// password. Other clients run in processes of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "SdkClient.h"
#include "TcpRelay.h"
#include "TestService.h"
#include "app/Common/Utility.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/xmpp/Stream.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Model/NBConversation.h"
#include "tests/app/Common/FreshProcess.h"
#include "tests/app/Shell/Account/AccountTestSupport.h"
#include "tests/tools/testservice/ServiceClient.h"

namespace {

using apiserver::Reply;
using platform::Value;
using testsupport::SdkClient;
using namespace accounttest;

class AccountMessagingTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        if (!useTestService(service)) return;
    }
    void pointSdkAtService() override {
        platform::xmpp::Stream::addTrustedCertificateAuthorities(service.caFile);
        const std::string& rest = service.restBaseUrl;
        const auto hostStart = rest.find("://") + 3;
        std::string api = rest.substr(hostStart, rest.find('/', hostStart) - hostStart);
        if (restRelay) api = api.substr(0, api.find(':') + 1) + std::to_string(restRelay->port());
        Nimbrel::sharedInstance()->registerPrivateServerWithParams(
            {{Nimbrel::kAppkey, service.appKey},
             {Nimbrel::kApnsCertName, AppDelegate::kApnsCertName},
             {Nimbrel::kApiAddress, api},
             {Nimbrel::kImAddress, service.host},
             {Nimbrel::kImPort, service.c2sPort},
             {Nimbrel::kChatDomain, service.chatDomain},
             {Nimbrel::kGroupDomain, service.groupDomain}});
    }
    // The REST API reached through a relay that the test can take away.
    void restThroughRelay() {
        const std::string& rest = service.restBaseUrl;
        const auto portStart = rest.find(':', rest.find("://") + 3) + 1;
        restRelay = std::make_unique<testsupport::TcpRelay>(
            uint16_t(std::stoi(rest.substr(portStart, rest.find('/', portStart) - portStart))));
    }
    // The login reply of the API server for a messaging user, with or without its messaging password.
    Reply loginReply(const testservice::User& user, bool withMessagingPassword) {
        Value reply = *server.fixture("member/login");
        reply["info"]["sLoginName"] = user.name;
        if (withMessagingPassword)
            reply["info"]["sNimbrelPass"] = user.password;
        else
            reply["info"].erase("sNimbrelPass");
        return Reply::raw(reply.dump(), "application/json");
    }
    // A stored session of `me`: the launch logs in again (held until release("member/login") if
    // `heldReply`), then to the messaging service.
    void launchWithStoredSession(bool heldReply = false) {
        me = testservice::registerUser(service, "app");
        Reply reply = loginReply(me, true);
        server.setReply("member/login", heldReply ? reply.held() : reply);
        auto& model = DataModel::getModel();
        model.setSessionKey("old");
        model.setLoginName(Value(me.name));
        model.setPassWord(Value("api-password"));
        launch();
    }
    bool launchMessagingLoggedIn() {
        launchWithStoredSession();
        return sdkLoggedIn();
    }
    static std::shared_ptr<NBChatManager> chat() { return NBChatManager::sharedInstance(); }
    static bool sdkLoggedIn() {
        return waitFor([] { return chat()->isLoggedIn() && chat()->isAutoLoginEnabled(); }, 30);
    }
    // Waits while the virtual clock moves on, for the SDK's own waits to end.
    static bool waitAdvancing(const std::function<bool()>& condition) {
        return testsupport::advanceUntil(condition, [] { t::advance(1.0); });
    }
    std::unique_ptr<SdkClient> peerClient() {
        peer = testservice::registerUser(service, "peer");
        auto client = SdkClient::start(std::string(std::getenv("BREVANO_HOME")) + "/" + peer.name);
        if (!client || !client->useService(service)["error"].is_null()) return nullptr;
        if (!client->request("login " + peer.name + " " + peer.password)["error"].is_null()) return nullptr;
        return client;
    }
    // The user's record as the service keeps it.
    Value userRecord(const testservice::User& user) {
        auto reply = testservice::rest(platform::net::Method::Get, service.restBaseUrl + "/users/" + user.name, nullptr,
                                       testservice::bearer(testservice::fetchToken(service, user)));
        if (!reply.json.is_object() || !reply.json["entities"].is_array() || reply.json["entities"].empty())
            return Value::object();
        return Value::parse(reply.json["entities"].back().dump());
    }
    void logOutFromSettings() {
        auto screen = openSettings();
        ASSERT_TRUE(t::tap(screen->btLogout()));
        ASSERT_TRUE(t::answerAlert("确定"));
        t::advance(0.5);
        EXPECT_EQ(t::navStack().size(), 1u);
    }
    // A message from another client to the old account, in the background, where an arriving
    // message would raise a notification: nothing arrives.
    void aMessageToTheOldAccountRaisesNothing() {
        auto client = peerClient();
        ASSERT_TRUE(client);
        ui::Application::shared().setApplicationState(ui::ApplicationState::Background);
        const auto sent = client->request("send", Value{{"to", me.name}, {"text", "还在吗"}});
        ASSERT_TRUE(sent["error"].is_null()) << sent.dump();
        testsupport::advanceUntil([] { return false; }, [] { t::advance(1.0); }, 0.05, 3);  // 3 s to arrive
        EXPECT_TRUE(ui::Application::shared().deliveredLocalNotifications().empty());
        for (const auto& conversation : chat()->conversations()) EXPECT_NE(conversation->chatter(), peer.name);
        EXPECT_FALSE(chat()->isLoggedIn());
        EXPECT_FALSE(chat()->isAutoLoginEnabled());
    }

    TestService service;
    testservice::User me, peer;
    std::unique_ptr<testsupport::TcpRelay> restRelay;
};

TEST_F(AccountMessagingTest, LogOutLogsTheSdkOffWithUnbindingTheDeviceToken) {
    ASSERT_TRUE(launchMessagingLoggedIn());
    // The system grants a push token: the device is bound to the account.
    const std::string token = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
    platform::Bytes bytes;
    for (size_t i = 0; i < token.size(); i += 2) bytes.push_back(uint8_t(std::stoi(token.substr(i, 2), nullptr, 16)));
    app->applicationDidRegisterForRemoteNotificationsWithDeviceToken(ui::Application::shared(), bytes);
    ASSERT_TRUE(waitFor([&] { return userRecord(me).value("device_token", "") == token; }, 20));

    logOutFromSettings();
    ASSERT_TRUE(waitAdvancing([] { return !chat()->isLoggedIn(); }));
    EXPECT_EQ(userRecord(me).value("device_token", ""), "");  // the service drops the emptied property
    EXPECT_EQ(savedProfile()["SID"], "");
    EXPECT_EQ(savedProfile()["sLoginName"], me.name);
    aMessageToTheOldAccountRaisesNothing();
}

TEST_F(AccountMessagingTest, LogOutClearsTheMessagesBadgeAndTheApplicationIconsCount) {
    ASSERT_TRUE(launchMessagingLoggedIn());
    auto client = peerClient();
    ASSERT_TRUE(client);
    ui::Application::shared().setApplicationState(ui::ApplicationState::Active);
    const auto sent = client->request("send", Value{{"to", me.name}, {"text", "在吗"}});
    ASSERT_TRUE(sent["error"].is_null()) << sent.dump();
    auto badgeShows = [](const std::string& text) {
        auto badge = tab().bubbleLab_Chat();
        return badge && badge->alpha() > 0 && badge->text() == text;
    };
    ASSERT_TRUE(waitFor([&] { return badgeShows("1"); }, 20));
    // The count the system put on the icon while the application was away.
    ui::Application::shared().setApplicationIconBadgeNumber(4);

    logOutFromSettings();
    EXPECT_EQ(tab().bubbleLab_Chat()->alpha(), 0);
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
    // Later counts of the old account's conversations stay hidden.
    tab().didUnreadMessagesCountChanged();
    EXPECT_EQ(tab().bubbleLab_Chat()->alpha(), 0);
}

TEST_F(AccountMessagingTest, AFailedUnbindStillLogsTheSdkOff) {
    restThroughRelay();
    ASSERT_TRUE(launchMessagingLoggedIn());
    // The service's REST API cannot be reached any more; the messaging session still can.
    restRelay.reset();
    logOutFromSettings();
    ASSERT_TRUE(waitAdvancing([] { return !chat()->isLoggedIn(); }));
    EXPECT_EQ(savedProfile()["SID"], "");
    aMessageToTheOldAccountRaisesNothing();
}

TEST_F(AccountMessagingTest, ALogOutWhileTheMessagingLoginRunsLogsItOffOnceItSucceeds) {
    // The messaging login waits for its access token as long as the relay holds the REST API.
    restThroughRelay();
    restRelay->hold(true);
    auto loginStateChanges = std::make_shared<int>(0);
    const auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        "loginStateChange", nullptr, [loginStateChanges](const platform::Notification&) { ++*loginStateChanges; });
    // The launch's re-login is answered only once the member has asked to log out; the member
    // confirms while the messaging login it starts runs under its panel.
    launchWithStoredSession(true);
    auto screen = openSettings();
    ASSERT_TRUE(t::tap(screen->btLogout()));
    server.release("member/login");
    ASSERT_TRUE(waitFor([&] {
        const auto hud = HUD(tab());
        return hud && hud->isShown() && hud->labelText() == platform::localizedString("login.ongoing");
    }));
    ASSERT_TRUE(t::answerAlert("确定"));
    t::advance(0.5);
    EXPECT_EQ(t::navStack().size(), 1u);
    // The log-out's own logoff finds nobody logged in yet.
    waitFor([] { return false; }, 0.3);
    ASSERT_FALSE(chat()->isLoggedIn());
    restRelay->hold(false);
    // The login succeeds; its completion waits for the main queue, which is not run meanwhile.
    bool loggedIn = false;
    for (int i = 0; i < 300 && !loggedIn; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        loggedIn = chat()->isLoggedIn();
    }
    ASSERT_TRUE(loggedIn);

    ASSERT_TRUE(waitAdvancing([] { return !chat()->isLoggedIn(); }));
    const auto hud = HUD(tab());
    EXPECT_TRUE(hud && !hud->isShown());
    EXPECT_EQ(*loginStateChanges, 0);
    EXPECT_EQ(savedProfile()["SID"], "");
    aMessageToTheOldAccountRaisesNothing();
    platform::NotificationCenter::defaultCenter().removeObserver(observer);
}

// ---- The next launch after a password change

TEST_F(AccountMessagingTest, AfterAPasswordChangeAFreshProcessLogsInAgainWithTheNewPassword) {
    // The messaging account's password is the new one, so only a login with the new stored password
    // gets back into the messaging service.
    me = testservice::registerUser(service, "app");
    launchLoggedIn("old-pass1", me.name);
    auto screen = openPassword();
    ASSERT_TRUE(screen);
    screen->textFieldOldPw()->setText("old-pass1");
    screen->textFieldNewPw()->setText(me.password);
    screen->textFieldConfirmPw()->setText(me.password);
    ASSERT_TRUE(t::tap(rightButton(*screen)));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    t::advance(1.1);

    const Value relaunched = fresh_process::run("AccountRelaunchChild.DISABLED_RelaunchLogsInAgain");
    ASSERT_TRUE(relaunched.is_object()) << "the relaunched process failed";
    EXPECT_EQ(relaunched["sPass"], me.password);
    EXPECT_EQ(relaunched["sessionKey"], "5f2b7c9e1a4d4e8b9c3f6a2d7e1b0c48");
    EXPECT_EQ(relaunched["sdkUser"], me.name);
}

// The relaunch: the application starts over the profile the parent left, against an API server
// whose login reply carries no messaging password (the stored one logs in to the messaging service).
class AccountRelaunchChild : public AccountMessagingTest {
protected:
    void SetUp() override {
        if (!fresh_process::adoptParentHome()) GTEST_SKIP() << "child helper";
        AccountMessagingTest::SetUp();
    }
};

TEST_F(AccountRelaunchChild, DISABLED_RelaunchLogsInAgain) {
    const auto saved = DataModel::loadDataFromFile().value_or(Value::object());
    server.setReply("member/login", loginReply({saved.value("sLoginName", ""), "", ""}, false));
    launch();
    ASSERT_TRUE(waitForRequests("member/login", 1));
    const bool loggedIn = sdkLoggedIn();
    fresh_process::writeChildOutput(
        {{"sPass", param(server.requestsFor("member/login")[0], "sPass")},
         {"sessionKey", DataModel::getModel().sessionKey().value_or("")},
         {"sdkUser", loggedIn ? chat()->loginInfo().value_or(Value::object()).value("username", "") : ""}});
}

}  // namespace
