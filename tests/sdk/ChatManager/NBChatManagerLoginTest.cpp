// Login, automatic login and its retries, logoff and the clean-ups against the scripted XMPP
// server, on a clock scaled 20 times (so that a loaded machine still connects within the session's
// 40 s limit). The stored name, password and token make the REST token request unnecessary.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "../Utility/IMCommon/XMPPManager/SessionTestSupport.h"
#include "ChatTestSupport.h"
#include "FakeXmppServer.h"
#include "LoopbackHttpServer.h"
#include "LoopbackTestSupport.h"
#include "platform/dispatch/Clock.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Model/NBMessagePool.h"
#include "sdk/Utility/database/DXDBManager.h"

using platform::Clock;
using platform::Value;
using platform::xmpp::testing::FakeXmppServer;

namespace {

class ChatLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::useScaled(20);
        network = sessiontest::installNetwork();
        platform::xmpp::Stream::addTrustedCertificateAuthorities(FakeXmppServer::caFile());
        NBConfigManager::shareManager()->setAppkey("org#app");
        recorder = std::make_shared<chattest::Recorder>();
        chat->addDelegate(recorder, platform::dispatch::Queue::serial("test.delegate"));
        session->addDelegate(sessionEvents, platform::dispatch::Queue::serial("test.session"));
        storeLogin("alice", "secret");
    }

    // Starts a server with the given options, by default alice's account, and aims the session
    // config at its port. Assigning to server destroys any earlier one.
    void start(FakeXmppServer::Options options = users()) {
        server = std::make_unique<FakeXmppServer>(std::move(options));
        usePort(server->port());
    }
    static FakeXmppServer::Options users() {
        FakeXmppServer::Options options;
        // The server account joins the appkey and the user name with an underscore, matching the
        // jid checked in the first test.
        options.users = {{"org#app_alice", "secret"}};
        return options;
    }
    static void usePort(int port) {
        sessiontest::applyConfig(sessiontest::sessionConfig("example.com", "127.0.0.1", port));
    }
    static void storeLogin(const std::string& name, const std::string& password) {
        DXDBManager::updateLoginInfo({{"username", name}, {"password", password}, {"token", "stored-token"}});
    }

    std::optional<Value> login(const std::string& password = "secret") {
        // The previous error is cleared first, because tests read *error after a failed call and a
        // stale value would hide a missing one.
        error.reset();
        return chat->loginWithUsername("alice", password, &error);
    }
    // A login whose timing is not the test's subject runs on real time: its TLS handshake takes what
    // it takes (long under the sanitizers on a busy machine).
    std::optional<Value> loginOnRealTime() {
        Clock::useReal();
        auto info = login();
        Clock::useScaled(20);
        return info;
    }
    // No session is logged in now, nor becomes it within `seconds` of clock time.
    void expectNoSessionLater(double seconds = 60) {
        EXPECT_EQ(session->loginState(), XMPPLoginStateNone);
        const double until = Clock::now() + seconds;
        while (Clock::now() < until) {
            // The helper polls every 5 ms of real time, and the ASSERT stops it the first time a
            // session reaches logged-in, for example through a retry that should not have been
            // scheduled.
            ASSERT_NE(session->loginState(), XMPPLoginStateLoggedIn);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(chat->isLoggedIn());
    }

    std::shared_ptr<NBChatManager> chat = NBChatManager::sharedInstance();
    std::shared_ptr<XMPPManager> session = XMPPManager::sharedInstance();
    std::shared_ptr<platform::net::ManualReachabilitySource> network;
    std::shared_ptr<chattest::Recorder> recorder;
    std::shared_ptr<sessiontest::Listener> sessionEvents = std::make_shared<sessiontest::Listener>();
    std::unique_ptr<FakeXmppServer> server;
    std::optional<NBError> error;
};

TEST_F(ChatLoginTest, LoginReturnsTheLoginInformationAndLogoffClearsEverything) {
    start();
    // Automatic login is switched on so the logoff can be shown to switch it off.
    chat->saveAutoLoginEnabledToDB(true);
    auto info = loginOnRealTime();
    ASSERT_TRUE(info) << error->description();
    EXPECT_FALSE(error);
    EXPECT_EQ((*info)["username"], "alice");
    EXPECT_EQ((*info)["token"], "stored-token");
    EXPECT_EQ((*info)["jid"], "org#app_alice@example.com");
    EXPECT_TRUE(chat->isLoggedIn());
    EXPECT_TRUE(DXDBManager::sharedInstance().dbPath());
    // A second login while already logged in returns nothing and sets 1010.
    EXPECT_EQ(chat->loginWithUsername("alice", "secret", &error), std::nullopt);
    EXPECT_EQ(*error, NBError(1010, "Already logged"));

    // Logoff returns the login information it held, then empties the stored login, closes the
    // store and turns automatic login off both in memory and in the stored settings.
    auto copy = chat->logoffWithUnbindDeviceToken(false, &error);
    EXPECT_FALSE(error);
    ASSERT_TRUE(copy);
    EXPECT_EQ((*copy)["username"], "alice");
    EXPECT_FALSE(chat->isLoggedIn());
    EXPECT_FALSE(chat->isAutoLoginEnabled());
    EXPECT_FALSE(DXDBManager::sharedInstance().dbPath());
    EXPECT_EQ(DXDBManager::loadSDKLoginInfo(), Value::object());
    EXPECT_EQ(DXDBManager::loadSDKSettingInfo()["AutoLogin"], false);
    EXPECT_EQ(session->loginState(), XMPPLoginStateNone);

    // A second logoff fails with 1002 because no session is left.
    chat->logoffWithUnbindDeviceToken(false, &error);
    EXPECT_EQ(*error, NBError(1002, "Not logged"));
}

TEST_F(ChatLoginTest, InputAndAppKeyChecksFailTheLoginAndSwitchAutomaticLoginOff) {
    struct Case {
        std::string name, password, appkey;
        NBError expected;
    };
    // No server is started here. Each case expects its own error code, and every one clears the
    // stored login and turns automatic login off.
    const Case cases[] = {
        {"alice", "", "org#app", NBError(1005, "User name or password is incorrect")},
        {"", "secret", "org#app", NBError(1005, "User name or password is incorrect")},
        {"张三", "secret", "org#app", NBError(1027, "Username can not be Chinese")},
        {"alice", "secret", "orgapp", NBError(1000, "Invalid Appkey")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + "/" + c.password + "/" + c.appkey);
        NBConfigManager::shareManager()->setAppkey(c.appkey);
        // Login and automatic login are restored each round, so each case shows the failure
        // clearing them again.
        storeLogin("alice", "secret");
        chat->saveAutoLoginEnabledToDB(true);
        EXPECT_FALSE(chat->loginWithUsername(c.name, c.password, &error));
        EXPECT_EQ(*error, c.expected);
        EXPECT_FALSE(chat->isAutoLoginEnabled());
        EXPECT_EQ(DXDBManager::loadSDKLoginInfo(), Value::object());
    }
}

TEST_F(ChatLoginTest, ASecondLoginWhileOneWaitsIsRefused) {
    FakeXmppServer::Options silent;
    // A silent server never answers, which keeps the first login in the logging-in state.
    silent.silent = true;
    start(silent);
    // The first login blocks, so it runs on another thread while the test tries a second.
    auto first = std::async(std::launch::async, [&] {
        std::optional<NBError> firstError;
        chat->loginWithUsername("alice", "secret", &firstError);
        return firstError;
    });
    ASSERT_TRUE(sessiontest::eventually([&] { return session->loginState() == XMPPLoginStateLoggingIn; }));
    EXPECT_FALSE(chat->loginWithUsername("alice", "secret", &error));
    EXPECT_EQ(*error, NBError(1010, "Is logging in"));
    // A logoff during the pending login fails with 1002 because the account is not yet logged in.
    chat->logoffWithUnbindDeviceToken(false, &error);
    EXPECT_EQ(*error, NBError(1002, "Not logged"));
    EXPECT_TRUE(first.get());  // the silent server lets the connect time out
}

TEST_F(ChatLoginTest, ARefusingSessionIsRetriedAfter5And15And25SecondsWithAutomaticLoginOn) {
    // The gaps are measured: at a quarter of the usual scale a loaded machine's scheduling delays
    // stay well inside the tolerance.
    Clock::useScaled(5);
    // Every connect goes to a closed port and is refused, so the gaps between answers are the
    // retry waits.
    usePort(testsupport::closedPort());
    chat->saveAutoLoginEnabledToDB(true);
    const double began = Clock::now();
    EXPECT_FALSE(login());
    // After the first attempt and three retries, the login gives up with 500.
    EXPECT_EQ(*error, NBError(500, "max retry count exceeded."));
    auto answers = sessionEvents->named("login");
    // There are four answers, the first attempt and three retries, and each of the first three
    // carries 1042.
    ASSERT_EQ(answers.size(), 4u);
    const double expectedGaps[] = {5, 15, 25};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(answers[i].error->errorCode(), 1042);
        // Gap i lies between answers i and i+1; for example, the first must be at least 4.5 s and
        // under 15 s.
        const double gap = answers[i + 1].clock - answers[i].clock;
        EXPECT_GE(gap, expectedGaps[i] - 0.5) << i;
        EXPECT_LT(gap, expectedGaps[i] + 10) << i;  // shorter than the next gap
    }
    EXPECT_LT(Clock::now() - began, 80);  // no wait besides the three
    // Running out of retries switches automatic login off, and no pending retry brings a session
    // back.
    EXPECT_FALSE(chat->isAutoLoginEnabled());
    expectNoSessionLater();
}

TEST_F(ChatLoginTest, ARefusedPasswordIsNotRetried) {
    start();
    storeLogin("alice", "wrong");
    chat->saveAutoLoginEnabledToDB(true);
    EXPECT_FALSE(login("wrong"));
    // Error 1005 comes from a single answer: a refused password is not retried and the retry count
    // stays zero, even over 30 more seconds of clock.
    EXPECT_EQ(error->errorCode(), 1005);
    EXPECT_EQ(sessionEvents->named("login").size(), 1u);
    EXPECT_EQ(chat->retryLoginCount(), 0);
    expectNoSessionLater(30);
    EXPECT_EQ(sessionEvents->named("login").size(), 1u);
}

// Each connect to a silent server times out after 40 s; with the retries (5, 15, 25 s between) the
// fourth attempt is still connecting when the login's 180 s wait ends. Its late answer is ignored and
// the session is logged off.
TEST_F(ChatLoginTest, The180SecondWaitEndsTheLoginAndNoLaterAnswerRevivesIt) {
    FakeXmppServer::Options silent;
    silent.silent = true;
    start(silent);
    chat->saveAutoLoginEnabledToDB(true);
    const double began = Clock::now();
    EXPECT_FALSE(login());
    // Ended by the 180 s wait: the fourth connect's own time-out would have ended it with 500.
    EXPECT_EQ(*error, NBError(1004, "server timeout."));
    EXPECT_GE(Clock::now() - began, 170);
    // The connects' time-outs, answered no sooner than 40, 85 and 140 s on the clock. How many of
    // them come inside the 180 s depends on how soon the machine starts each retry, and a cut
    // connect may still answer after it; the first one was retried (its retry's answer is due at
    // 85 s).
    ASSERT_TRUE(sessionEvents->waitFor("login", 2));
    const auto answers = sessionEvents->named("login");
    // The first connect times out at 40 s. 85 = 40 + 5 + 40 and 140 = 85 + 15 + 40, each retry
    // waiting its gap and then its own 40 s time-out.
    const double earliest[] = {40, 85, 140};
    for (size_t i = 0; i < std::min<size_t>(answers.size(), 3); ++i) {
        EXPECT_TRUE(answers[i].error) << i;
        EXPECT_GE(answers[i].clock - began, earliest[i] - 0.5) << i;
    }
    // After the wait has ended, no retry brings the session back to logged-in, and the retry count
    // is back at zero.
    expectNoSessionLater(60);
    EXPECT_EQ(chat->retryLoginCount(), 0);
}

TEST_F(ChatLoginTest, AutomaticLoginWithoutNetworkWaitsForTheNetwork) {
    start();
    // The network is switched to state 0, so automatic login cannot proceed and marks itself as
    // needing a retry instead.
    sessiontest::switchNetwork(*network, 0);
    NBConfigManager::shareManager()->changeLoginInfo([](Value& info) {
        info["username"] = "alice";
        info["password"] = "secret";
    });
    chat->asyncAutoLoginWithUsername("alice", "secret");
    ASSERT_TRUE(sessiontest::eventually([&] { return chat->isNeedRetryAutoLogin(); }));
    // No didAutoLogin arrives within 0.3 while the network stays in that state.
    EXPECT_FALSE(recorder->waitFor("didAutoLogin", 1, 0.3));
    // Switching the network to state 2 lets the pending automatic login run; it must report
    // success within 10.
    sessiontest::switchNetwork(*network, 2);
    auto done = recorder->waitFor("didAutoLogin", 1, 10);
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->error);
    EXPECT_TRUE(chat->isLoggedIn());
    EXPECT_FALSE(chat->isNeedRetryAutoLogin());
    auto states = recorder->named("connectionState");
    // Exactly two connection-state events are expected, 1 and then 0, in that order.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].state, 1u);
    EXPECT_EQ(states[1].state, 0u);
}

TEST_F(ChatLoginTest, ADelegateAddedTwiceHearsEveryEventTwice) {
    start();
    // recorder is added a second time on another queue, so each didLogin reaches it twice and
    // waitFor expects two.
    chat->addDelegate(recorder, platform::dispatch::Queue::serial("test.delegate2"));
    chat->asyncLoginWithUsername("alice", "secret");
    ASSERT_TRUE(recorder->waitFor("didLogin", 2));
    // One removeDelegate call drops both registrations, since no didLogoff reaches recorder
    // afterwards.
    chat->removeDelegate(recorder.get());
    // A delegate that stays hears when the logoff has ended: the test does not end, and the process
    // does not exit, while the logoff still runs.
    auto stays = std::make_shared<chattest::Recorder>();
    chat->addDelegate(stays, platform::dispatch::Queue::serial("test.delegate3"));
    chat->asyncLogoffWithUnbindDeviceToken(false);
    ASSERT_TRUE(stays->waitFor("didLogoff"));
    chat->removeDelegate(stays.get());
    EXPECT_TRUE(recorder->named("didLogoff").empty());
}

TEST_F(ChatLoginTest, LogoffFailsMessagesStillSendingOrDownloading) {
    start();
    ASSERT_TRUE(loginOnRealTime());
    // An outgoing message still delivering and an incoming image whose thumbnail is still
    // downloading are stored and placed in the pool.
    auto sending = NBMessage::initMessageWithID("out1", "alice", "bob", {NBTextMessageBody::init()});
    sending->setDeliveryState(NBMessageDeliveryStateDelivering);
    auto image = NBImageMessageBody::init();
    image->setThumbnailDownloadStatus(NBAttachmentDownloadStatusDownloading);
    image->setAttachmentDownloadStatus(NBAttachmentDownloadStatusSucceeded);
    auto received = NBMessage::initMessageWithID("in1", "bob", "alice", {image});
    auto& store = DXDBManager::sharedInstance();
    ASSERT_TRUE(store.insertMessage(sending, "bob", std::string("alice")));
    ASSERT_TRUE(store.insertMessage(received, "bob", std::string("alice")));
    NBMessagePool::addMessageToPool(sending);
    NBMessagePool::addMessageToPool(received);

    // Logoff empties the pool and writes failed states for both messages.
    ASSERT_TRUE(chat->logoffWithUnbindDeviceToken(false, &error));
    EXPECT_TRUE(NBMessagePool::allCachedMessages().empty());
    // Reopening alice's store after the logoff lets the test read back what the logoff wrote.
    ASSERT_FALSE(DXDBManager::openNimbrelDatabaseWithAccount(std::string("alice")));
    auto storedSending = store.fetchMessageForID(*sending->messageId());
    ASSERT_TRUE(storedSending);
    EXPECT_EQ(storedSending->deliveryState(), NBMessageDeliveryStateFailed);
    auto storedReceived = store.fetchMessageForID(*received->messageId());
    ASSERT_TRUE(storedReceived);
    auto storedImage = std::dynamic_pointer_cast<NBImageMessageBody>(storedReceived->messageBodies().at(0));
    ASSERT_TRUE(storedImage);
    EXPECT_EQ(storedImage->thumbnailDownloadStatus(), NBAttachmentDownloadStatusFailed);
}

// A text sent while the login waits for its token is kept in the account's store, and stays
// there, failed, when the token is refused.
TEST_F(ChatLoginTest, ATextSentWhileTheTokenIsAskedForIsKeptWhenTheLoginFails) {
    std::promise<void> answer;
    auto answered = answer.get_future().share();
    std::atomic<bool> asked = false;
    httplib::Server tokens;
    // The handler records that it was asked and then blocks until answer is set. This holds the
    // login inside its token request for as long as the test needs.
    tokens.Post("/org/app/token", [&](const httplib::Request&, httplib::Response& response) {
        asked = true;
        answered.wait();
        response.status = 401;
        response.set_content(R"({"error":"invalid_grant"})", "application/json");
    });
    std::thread serving;
    // serveOnLoopback runs the token server on the thread serving and returns its port; the test
    // stops and joins it at the end.
    const int port = testsupport::serveOnLoopback(tokens, serving);
    // The XMPP port is closed and the API address points at the loopback token server.
    sessiontest::applyConfig(
        sessiontest::sessionConfig("example.com", "127.0.0.1", testsupport::closedPort(),
                                   {{"NIMBREL_API_ADDRESS", "127.0.0.1:" + std::to_string(port)}}));
    NBConfigManager::shareManager()->apiServerModel()->setActivityHost(nullptr);

    // With a password other than the stored one, the login reaches the token server, which the
    // asked flag confirms.
    auto refused = std::async(std::launch::async, [&] { return login("not-the-password"); });
    ASSERT_TRUE(sessiontest::eventually([&] { return asked.load(); }));
    auto message = NBMessage::initWithReceiver(
        "bob", {NBTextMessageBody::initWithChatObject(NBChatText::initWithText("typed during the login"))});
    std::promise<std::optional<NBError>> sent;
    chat->asyncSendMessage(
        message, nullptr, nullptr, nullptr,
        [&](const std::shared_ptr<NBMessage>&, const std::optional<NBError>& e) { sent.set_value(e); },
        platform::dispatch::Queue::serial("test.sent"));
    // The message is already in the account's store while the login is still waiting.
    EXPECT_TRUE(DXDBManager::sharedInstance().fetchMessageForID(*message->messageId()));
    // Releasing the handler lets the 401 reach the login, which fails with 1005. The send then
    // completes with an error.
    answer.set_value();
    EXPECT_FALSE(refused.get());
    EXPECT_EQ(error->errorCode(), 1005);
    EXPECT_TRUE(sent.get_future().get());
    auto stored = DXDBManager::sharedInstance().fetchMessageForID(*message->messageId());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->deliveryState(), NBMessageDeliveryStateFailed);
    // The token server is stopped and its thread joined before the locals its handler captures go
    // out of scope.
    tokens.stop();
    serving.join();
}

TEST_F(ChatLoginTest, DownloadStatusZeroStaysInMemoryAndOneIsWritten) {
    NBConfigManager::shareManager()->changeLoginInfo([](Value& info) { info["username"] = "alice"; });
    // Only alice's name is set and her store opened; no session is involved.
    ASSERT_FALSE(DXDBManager::openNimbrelDatabaseWithAccount(std::string("alice")));
    auto image = NBImageMessageBody::init();
    image->setThumbnailDownloadStatus(NBAttachmentDownloadStatusNotStarted);
    auto message = NBMessage::initMessageWithID("in2", "bob", "alice", {image});
    auto& store = DXDBManager::sharedInstance();
    ASSERT_TRUE(store.insertMessage(message, "bob", std::string("alice")));
    auto storedThumbnailStatus = [&] {
        auto stored = store.fetchMessageForID(*message->messageId());
        auto body = stored ? std::dynamic_pointer_cast<NBImageMessageBody>(stored->messageBodies().at(0)) : nullptr;
        return body ? std::optional(body->thumbnailDownloadStatus()) : std::nullopt;
    };
    // Downloading changes the body in memory but leaves the stored status at NotStarted.
    chat->saveMessageDownloadStatus(message, false, NBAttachmentDownloadStatusDownloading);
    EXPECT_EQ(image->thumbnailDownloadStatus(), NBAttachmentDownloadStatusDownloading);
    EXPECT_EQ(storedThumbnailStatus(), NBAttachmentDownloadStatusNotStarted);
    // Succeeded is written to the store.
    chat->saveMessageDownloadStatus(message, false, NBAttachmentDownloadStatusSucceeded);
    EXPECT_EQ(storedThumbnailStatus(), NBAttachmentDownloadStatusSucceeded);
    // true selects the attachment status, so the thumbnail keeps its succeeded value.
    chat->saveMessageDownloadStatus(message, true, NBAttachmentDownloadStatusFailed);
    EXPECT_EQ(image->attachmentDownloadStatus(), NBAttachmentDownloadStatusFailed);
    EXPECT_EQ(image->thumbnailDownloadStatus(), NBAttachmentDownloadStatusSucceeded);
}

}  // namespace
