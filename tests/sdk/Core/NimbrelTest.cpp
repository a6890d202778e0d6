// The facade: registration, launch with automatic login, background and foreground, and the
// one-time import of the older store's settings.
#include "sdk/Core/Nimbrel.h"

#include <gtest/gtest.h>

#include "../../platform/net/NetTestSupport.h"
#include "../ChatManager/ChatTestSupport.h"
#include "../Utility/IMCommon/XMPPManager/SessionTestSupport.h"
#include "../Utility/database/OldStoreFixture.h"
#include "FakeXmppServer.h"
#include "platform/foundation/UserDefaults.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Utility/database/DXDBManager.h"

using chattest::Recorder;
using platform::Value;
using platform::xmpp::testing::FakeXmppServer;

namespace {

// The scaled clock makes SDK time run a hundred times faster. installNetwork swaps in a
// reachability source the test switches by hand. The recorder receives the chat manager's delegate
// calls on its own serial queue, so tests wait on it instead of sleeping.
class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useScaled(100);
        network = sessiontest::installNetwork();
        recorder = std::make_shared<Recorder>();
        chat->addDelegate(recorder, platform::dispatch::Queue::serial("test.delegate"));
    }
    // Resetting the shared application closes any background tasks a test left open, so they are
    // not counted by the next test.
    void TearDown() override { platform::SystemApplication::shared().reset(); }

    // These are shared singletons, so their state carries over between tests unless a test sets it
    // again.
    std::shared_ptr<Nimbrel> sdk = Nimbrel::sharedInstance();
    std::shared_ptr<NBChatManager> chat = NBChatManager::sharedInstance();
    std::shared_ptr<NBConfigManager> config = NBConfigManager::shareManager();
    platform::SystemApplication& application = platform::SystemApplication::shared();
    std::shared_ptr<platform::net::ManualReachabilitySource> network;
    std::shared_ptr<Recorder> recorder;
};

// Empty text, text with no "#" and text with two "#" signs are each refused with error 1000,
// through both registration entry points, and the earlier app key is kept. A "#" at either end is
// accepted, and the certificate name is stored with the key.
TEST_F(FacadeTest, TheAppKeyNeedsExactlyOneHash) {
    config->setAppkey("before#key");
    for (const char* bad : {"", "ab", "a#b#c"}) {
        EXPECT_EQ(sdk->registerSDKWithAppKey(bad), NBError(1000, "Invalid Appkey")) << bad;
        EXPECT_EQ(sdk->registerPrivateServerWithParams({{"NIMBREL_APPKEY", bad}}), NBError(1000, "Invalid Appkey"));
        EXPECT_EQ(config->appkey(), "before#key");
    }
    for (const char* good : {"#a", "a#"}) {
        EXPECT_EQ(sdk->registerSDKWithAppKey(good, "cert"), std::nullopt) << good;
        EXPECT_EQ(config->appkey(), good);
        EXPECT_EQ(config->apnsCertName(), "cert");
    }
}

// The unknown "OTHER" option leaves the configured logger and HTTPS flags as they were. Only the
// recognised keys change them.
TEST_F(FacadeTest, RegistrationOptions) {
    auto record = config->sdkConfig();
    record->setEnableConsoleLogger(false);
    record->setUsingHttps(true);
    sdk->registerSDKWithAppKey("org#app", "", {{"OTHER", true}});
    EXPECT_FALSE(record->enableConsoleLogger());
    EXPECT_TRUE(record->usingHttps());
    sdk->registerSDKWithAppKey("org#app", "", {{Nimbrel::kEnableConsoleLogger, true}, {Nimbrel::kUseHttps, false}});
    EXPECT_TRUE(record->enableConsoleLogger());
    EXPECT_FALSE(record->usingHttps());
}

// An empty parameter object registers without an error. A registration that carries only the app
// key clears the certificate name and turns IP access off, but keeps the IM address. The later
// calls show that the IM port is accepted as a number or as numeric text, that "YES" turns IP
// access on, and that an empty group domain is taken without an error.
TEST_F(FacadeTest, PrivateServerParameters) {
    auto record = config->sdkConfig();
    EXPECT_EQ(sdk->registerPrivateServerWithParams(Value::object()), std::nullopt);
    record->setEnableIPAccess(true);
    record->setImAddress("im.before");
    config->setApnsCertName("cert");
    sdk->registerPrivateServerWithParams({{"NIMBREL_APPKEY", "org#app"}});
    EXPECT_EQ(config->appkey(), "org#app");
    EXPECT_EQ(config->apnsCertName(), "");
    EXPECT_FALSE(record->enableIPAccess());
    EXPECT_EQ(record->imAddress(), "im.before");

    sdk->registerPrivateServerWithParams(
        {{"NIMBREL_APPKEY", "org#app"}, {"NIMBREL_CHAT_DOMAIN", "chat.example"}, {"NIMBREL_IM_PORT", 5333}});
    EXPECT_EQ(record->chatDomain(), "chat.example");
    EXPECT_EQ(record->imPort(), 5333);
    sdk->registerPrivateServerWithParams({{"NIMBREL_APPKEY", "org#app"},
                                          {"NIMBREL_IM_PORT", "5444"},
                                          {"NIMBREL_IM_ADDRESS", "im.example"},
                                          {"NIMBREL_API_ADDRESS", "api.example:80"},
                                          {"NIMBREL_GROUP_DOMAIN", ""},
                                          {"NIMBREL_ENABLE_IP_ACCESS", "YES"}});
    EXPECT_EQ(record->imPort(), 5444);
    EXPECT_EQ(record->imAddress(), "im.example");
    EXPECT_EQ(record->apiAddress(), "api.example:80");
    EXPECT_TRUE(record->enableIPAccess());
}

TEST_F(FacadeTest, ALaunchWithoutNetworkOrStoredPasswordReportsBoth) {
    // The network is switched to state 0 first, and its own connectionState callback is awaited so
    // that it is not confused with the launch's.
    sessiontest::switchNetwork(*network, 0);
    ASSERT_TRUE(recorder->waitFor("connectionState"));  // the network change itself
    // Automatic login is on and a username is stored, but there is no password. The launch still
    // returns true, reports connection state 1, and then reports willAutoLogin with no info and
    // error 1025.
    chat->saveAutoLoginEnabledToDB(true);
    DXDBManager::updateLoginInfo({{"username", "alice"}});
    EXPECT_TRUE(sdk->applicationDidFinishLaunchingWithOptions(application, Value::object()));
    ASSERT_TRUE(recorder->waitFor("willAutoLogin"));
    EXPECT_EQ(recorder->names(), (std::vector<std::string>{"connectionState", "connectionState", "willAutoLogin"}));
    EXPECT_EQ(recorder->named("connectionState")[1].state, 1u);  // the launch's, before the automatic login
    auto will = recorder->named("willAutoLogin")[0];
    EXPECT_FALSE(will.info);
    EXPECT_EQ(will.error, NBError(1025, "Invalid user name and password"));
    EXPECT_TRUE(chat->isAutoLoginEnabled());  // nobody logged in: the switch stays
    EXPECT_EQ(DXDBManager::loadSDKSettingInfo()["AutoLogin"], true);
}

// Nothing but the SDK's own start-up installs what a renewed token changes: with automatic login
// on, the token the REST client fetches is kept in the settings file's login.
TEST_F(FacadeTest, ATokenRenewedThroughRestReachesTheStoredLogin) {
    // The request's time-out runs in real time: a loaded machine's loopback request fits it.
    platform::Clock::useReal();
    // The token endpoint always returns T2. It is registered before start(), and the REST address
    // then points at its loopback port over plain HTTP.
    nettest::TestServer rest;
    rest.http().Post("/org/app/token", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"access_token":"T2","expires_in":3600})", "application/json");
    });
    rest.start();
    ASSERT_EQ(sdk->registerPrivateServerWithParams({{Nimbrel::kAppkey, "org#app"},
                                                    {Nimbrel::kApiAddress, "127.0.0.1:" + std::to_string(rest.port())},
                                                    {Nimbrel::kUseHttps, false}}),
              std::nullopt);
    chat->saveAutoLoginEnabledToDB(true);
    // The login holds the old token T1. After a successful fetch, the settings file's login is
    // expected to hold the same fields with only the token replaced by T2.
    config->setLoginInfo({{"username", "alice"}, {"password", "secret"}, {"token", "T1"}});
    std::optional<NBError> error;
    config->fetchTokenFromServerWithError(&error);
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo(), Value({{"username", "alice"}, {"password", "secret"}, {"token", "T2"}}));
}

class FacadeLoginTest : public FacadeTest {
protected:
    // The login fixture serves XMPP from a local fake server whose only user name is the app key
    // joined to "alice" by an underscore. The stored login includes a password, so automatic login
    // can succeed.
    void SetUp() override {
        FacadeTest::SetUp();
        // At a tenth of the usual scale a loaded machine's TLS handshake fits the connect time-out.
        platform::Clock::useScaled(10);
        platform::xmpp::Stream::addTrustedCertificateAuthorities(FakeXmppServer::caFile());
        FakeXmppServer::Options options;
        options.users = {{"org#app_alice", "secret"}};
        server = std::make_unique<FakeXmppServer>(options);
        sessiontest::applyConfig(sessiontest::sessionConfig("example.com", "127.0.0.1", server->port()));
        config->setAppkey("org#app");
        DXDBManager::updateLoginInfo({{"username", "alice"}, {"password", "secret"}, {"token", "t"}});
    }
    std::unique_ptr<FakeXmppServer> server;
};

// Because the network state does not change in this test, only the two automatic-login callbacks
// are recorded, in that order. The first carries the stored username.
TEST_F(FacadeLoginTest, AStoredUserLogsInAutomaticallyAtLaunch) {
    chat->saveAutoLoginEnabledToDB(true);
    sdk->applicationDidFinishLaunchingWithOptions(application, Value::object());
    auto done = recorder->waitFor("didAutoLogin");
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->error);
    EXPECT_EQ(recorder->names(), (std::vector<std::string>{"willAutoLogin", "didAutoLogin"}));
    auto will = recorder->named("willAutoLogin")[0];
    ASSERT_TRUE(will.info);
    EXPECT_EQ((*will.info)["username"], "alice");
    EXPECT_FALSE(will.error);
    EXPECT_TRUE(chat->isLoggedIn());
}

// Entering the background opens a task. When the application expires its tasks, the task id is
// cleared, no task stays open, and the session is left reconnecting. The foreground then completes
// the login. With the clock at a tenth of the usual scale, at least one clock second passes before
// the login is reached.
TEST_F(FacadeLoginTest, BackgroundExpiryArrangesAReconnectAndTheForegroundMakesIt) {
    std::optional<NBError> error;
    ASSERT_TRUE(chat->loginWithUsername("alice", "secret", &error)) << error->description();
    auto session = XMPPManager::sharedInstance();
    sdk->applicationDidEnterBackground(application);
    EXPECT_NE(sdk->backgroundTaskId(), platform::SystemApplication::kInvalidBackgroundTask);
    application.expireBackgroundTasks();
    EXPECT_EQ(sdk->backgroundTaskId(), platform::SystemApplication::kInvalidBackgroundTask);
    EXPECT_TRUE(application.openBackgroundTasks().empty());
    EXPECT_EQ(session->loginState(), XMPPLoginStateReconnecting);

    const double before = platform::Clock::now();
    sdk->applicationWillEnterForeground(application);
    ASSERT_TRUE(sessiontest::eventually([&] { return session->loginState() == XMPPLoginStateLoggedIn; },
                                        testsupport::kEventWaitSeconds));
    EXPECT_GE(platform::Clock::now() - before, 1.0);
}

// With no one logged in, the foreground closes the single task the background opened and leaves
// the session in the none state.
TEST_F(FacadeTest, TheForegroundWhileLoggedOutOnlyEndsTheTask) {
    sdk->applicationDidEnterBackground(application);
    ASSERT_EQ(application.openBackgroundTasks().size(), 1u);
    sdk->applicationWillEnterForeground(application);
    EXPECT_TRUE(application.openBackgroundTasks().empty());
    EXPECT_EQ(sdk->backgroundTaskId(), platform::SystemApplication::kInvalidBackgroundTask);
    EXPECT_EQ(XMPPManager::sharedInstance()->loginState(), XMPPLoginStateNone);
}

// The first registration finds no older store and writes no import mark. After two older accounts
// are written and a mark holding only "accounts" is set, registration imports the login, token and
// push nickname. It also adds "isInfoImport" to the mark and keeps the existing entry.
TEST_F(FacadeTest, TheOlderStoresSettingsAreImportedOnce) {
    sdk->registerSDKWithAppKey("org#app");  // no older store: nothing marked
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().objectForKey(NBOldDBManager::kImportDefaultsKey));

    oldstore::writeTwoAccounts();
    platform::UserDefaults::standardUserDefaults().setObject({{"accounts", "alice"}},
                                                             NBOldDBManager::kImportDefaultsKey);
    sdk->registerSDKWithAppKey("org#app");
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo()["username"], "carol");
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo()["token"], "carol-token");
    EXPECT_EQ(DXDBManager::loadSDKSettingInfo()["PushNickname"], "Carol");
    auto marks = platform::UserDefaults::standardUserDefaults().objectForKey(NBOldDBManager::kImportDefaultsKey);
    EXPECT_EQ(*marks, (Value{{"accounts", "alice"}, {"isInfoImport", true}}));

    // After the import is marked, a later registration through the private-server path does not
    // import again, so the login written here survives.
    DXDBManager::updateLoginInfo({{"username", "zed"}});
    sdk->registerPrivateServerWithParams({{"NIMBREL_APPKEY", "org#app"}});
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo()["username"], "zed");
}

}  // namespace
