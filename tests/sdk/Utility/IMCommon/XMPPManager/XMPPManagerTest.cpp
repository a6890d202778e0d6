// The session against the scripted server: login, its exact stanzas, losses, reconnects, network
// changes, stream errors, and chats and receipts on the wire. The clock runs ten times faster.
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "FakeXmppServer.h"
#include "SessionTestSupport.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPMessage+Nimbrel.h"

using namespace sessiontest;
using platform::Value;
using platform::xmpp::Element;
using platform::xmpp::ElementPtr;
using platform::xmpp::Stream;
using platform::xmpp::testing::FakeXmppServer;

namespace {

// Unlike the other fixtures, the server and config are made per test in start(), so each test
// picks server options, config overrides and whether the scripted authority is trusted; network is
// the manual reachability source the tests switch.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::useScaled(10);
        network = installNetwork();
        listener = std::make_shared<Listener>();
        session->addDelegate(listener, platform::dispatch::Queue::serial("chat_queue"));
    }

    // The session ends before its server does: no reconnect outlives the test.
    void TearDown() override {
        // Skips the logoff when nothing is logged in; otherwise waits for state none so no
        // reconnect runs into the next test.
        if (session->loginState() == XMPPLoginStateNone) return;
        session->logoff();
        eventually([&] { return session->loginState() == XMPPLoginStateNone; });
    }

    // Each call replaces the server, so a test can start several; the config comes after the
    // server because it needs the port. Only with trustCA is the scripted authority added.
    void start(FakeXmppServer::Options options = {}, const Value& overrides = Value::object(), bool trustCA = true) {
        if (trustCA) Stream::addTrustedCertificateAuthorities(FakeXmppServer::caFile());
        server = std::make_unique<FakeXmppServer>(std::move(options));
        applyConfig(sessionConfig("example.com", "127.0.0.1", server->port(), overrides));
    }

    bool login(const std::string& password = "secret", const std::string& jid = "alice@example.com") {
        // Port -1 leaves the port to the config's host list; a login that cannot start writes its
        // error into `error`.
        return session->loginWithJid(jid, password, "127.0.0.1", -1, &error);
    }

    void loginAndWait() {
        ASSERT_TRUE(login());
        auto answer = listener->waitFor("login");
        ASSERT_TRUE(answer);
        ASSERT_FALSE(answer->error) << answer->error->description();
        ASSERT_EQ(session->loginState(), XMPPLoginStateLoggedIn);
    }

    // The id serves as chat id and as JSON text; `from` decides which account the chat belongs to.
    std::shared_ptr<XMPPChatdata> chat(const std::string& id, const std::string& from = "alice@example.com") {
        auto c = std::make_shared<XMPPChatdata>();
        c->setFromJid(from);
        c->setToJid("bob@example.com");
        c->setChatId(id);
        c->setRawMessage("{\"text\":\"" + id + "\"}");
        return c;
    }

    ElementPtr waitForChat(const std::string& id, double seconds = 5) {
        // Matches a message by its id, which the session takes from the chat id.
        return server->waitForStanza([&](const Element& e) { return e.isMessage() && e.id() == id; }, seconds);
    }

    std::shared_ptr<XMPPManager> session = XMPPManager::sharedInstance();
    std::shared_ptr<platform::net::ManualReachabilitySource> network;
    std::shared_ptr<Listener> listener;
    std::unique_ptr<FakeXmppServer> server;
    std::optional<NBError> error;
};

// A server that accepts the connection but whose login the tests find still unfinished, so a
// stream stays connecting as long as a test needs.
FakeXmppServer::Options silentServer() {
    FakeXmppServer::Options options;
    options.silent = true;
    return options;
}

bool isVersionReply(const Element& e) { return e.isIQ() && e.element("query", "jabber:iq:version"); }
bool isTimeStatistics(const Element& e) { return e.isPresence() && e.type() == "time_statistics"; }

// --- login

TEST_F(SessionTest, LoginSendsVersionAndStatisticsAndAnswersOnce) {
    start();
    // Mixed case on purpose: the address is lower-cased everywhere, and the state is LoggingIn as
    // soon as the call returns.
    ASSERT_TRUE(session->loginWithJid("Alice@Example.COM", "secret", "127.0.0.1", -1, &error));
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggingIn);
    auto answer = listener->waitFor("login");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->error);
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggedIn);
    EXPECT_TRUE(session->isLoggedIn());
    EXPECT_TRUE(server->clientUsedTls());
    // Port -1 took the host list's port; the address is lower-cased everywhere.
    EXPECT_EQ(session->xmppStream()->hostPort(), server->port());
    EXPECT_EQ(session->xmppStream()->myJID().full(), "alice@example.com/mobile");
    EXPECT_EQ(answer->info["jid"], "alice@example.com");
    auto info = session->loginInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)["resource"], "mobile");
    EXPECT_TRUE((*info)["LastLoginTime"].is_number_integer());

    auto version = server->waitForStanza(isVersionReply);
    ASSERT_TRUE(version);
    // The version reply goes to the domain, with the configured version written as the next test
    // shows.
    EXPECT_EQ(version->toString("jabber:client"),
              "<iq type=\"result\" to=\"example.com\"><query xmlns=\"jabber:iq:version\"><name>nimbrel</name>"
              "<version>2.15</version><os>ios</os></query></iq>");
    auto statistics = server->waitForStanza(isTimeStatistics);
    ASSERT_TRUE(statistics);
    EXPECT_FALSE(statistics->id().empty());
    // No chat-manager login time was set, so the statistics carry im_login_time only.
    ASSERT_EQ(statistics->childCount(), 1u);  // no chat-manager login was timed
    EXPECT_TRUE(statistics->element("im_login_time"));
    EXPECT_EQ(session->xmppStream()->keepAliveInterval(), 100);  // ping interval 30
    // One login event, though the login took several steps.
    EXPECT_EQ(listener->named("login").size(), 1u);
}

TEST_F(SessionTest, VersionTextKeepsOnlyTheFirstDot) {
    for (auto [version, sent] : {std::pair{"3", "3"}, {"2.1.5", "2.15"}, {"1.2.3.4", "1.234"}}) {
        start({}, {{"NIMBREL_SDKVERSION", version}});
        ASSERT_TRUE(login());
        auto reply = server->waitForStanza(isVersionReply);
        ASSERT_TRUE(reply) << version;
        EXPECT_EQ(reply->element("query")->childText("version"), sent);
    }
}

TEST_F(SessionTest, ChatLoginTimeIsSentWhenTheChatManagerTimedItsLogin) {
    start();
    // Begun a second earlier, so the time sent is at least 1000 whole milliseconds, with no
    // decimal point, after im_login_time.
    session->setChatLoginBeginDate(platform::Date::now().addingSeconds(-1));
    loginAndWait();
    auto statistics = server->waitForStanza(isTimeStatistics);
    ASSERT_TRUE(statistics);
    ASSERT_EQ(statistics->childCount(), 2u);
    EXPECT_EQ(statistics->children()[1]->name(), "chat_login_time");
    EXPECT_GE(std::stod(statistics->childText("chat_login_time")), 1000);
    EXPECT_EQ(statistics->childText("chat_login_time").find('.'), std::string::npos);
}

TEST_F(SessionTest, WrongPasswordGives1005WithTheFailureAndStateNone) {
    start();
    ASSERT_TRUE(login("wrong"));
    auto answer = listener->waitFor("login");
    ASSERT_TRUE(answer && answer->error);
    EXPECT_EQ(answer->error->errorCode(), 1005);
    // The description carries the server's SASL failure element as text.
    EXPECT_NE(answer->error->description().find("<failure xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">"),
              std::string::npos);
    // A refused password leaves state none.
    EXPECT_EQ(session->loginState(), XMPPLoginStateNone);
}

TEST_F(SessionTest, AnUntrustedCertificateEndsTheLoginAsALoss) {
    start({}, Value::object(), /*trustCA=*/false);
    ASSERT_TRUE(login());
    auto answer = listener->waitFor("login");
    ASSERT_TRUE(answer && answer->error);
    // A failed certificate check is reported as 1003, the password is never offered, and the state
    // stays LoggingIn.
    EXPECT_EQ(*answer->error, NBError(1003, "server not reachable."));
    EXPECT_EQ(server->mechanismUsed(), "");
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggingIn);
}

// The server's certificate is signed by the trusted authority, but for example.com only.
TEST_F(SessionTest, ACertificateForAnotherHostEndsTheLoginAsALoss) {
    FakeXmppServer::Options otherDomain;
    otherDomain.domain = "other.example";
    start(otherDomain);
    // The config is re-applied for the other domain, so only the certificate's host differs.
    applyConfig(sessionConfig("other.example", "127.0.0.1", server->port()));
    ASSERT_TRUE(login("secret", "alice@other.example"));
    auto answer = listener->waitFor("login");
    ASSERT_TRUE(answer && answer->error);
    EXPECT_EQ(*answer->error, NBError(1003, "server not reachable."));
    EXPECT_EQ(server->mechanismUsed(), "");  // the password was not offered
}

TEST_F(SessionTest, ALoginThatCannotStartReturnsNoAndStillAnswers) {
    start();
    // An address with two @ cannot start: the call returns false with 1003 in `error`, and the
    // listener still gets a login answer.
    EXPECT_FALSE(login("secret", "not@an@address"));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, NBError(1003, "server not reachable."));
    auto answer = listener->waitFor("login");
    ASSERT_TRUE(answer && answer->error);
    EXPECT_EQ(answer->error->errorCode(), 1003);
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggingIn);
}

TEST_F(SessionTest, ASecondLoginWhileConnectingReplacesTheFirstSilently) {
    FakeXmppServer silent(silentServer());
    start();
    ASSERT_TRUE(session->loginWithJid("alice@example.com", "secret", "127.0.0.1", silent.port()));
    ASSERT_TRUE(eventually([&] { return silent.connectionsAccepted() == 1; }));
    auto first = session->xmppStream();
    loginAndWait();
    EXPECT_NE(session->xmppStream(), first);
    // The first stream goes quietly: after 300 ms real (3 s scaled) the only event is the second
    // login's.
    EXPECT_TRUE(first->isDisconnected());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(listener->names(), std::vector<std::string>{"login"});
}

TEST_F(SessionTest, LogoffReportsAndForgetsTheLogin) {
    start();
    loginAndWait();
    // Without a chat, sendMessage refuses.
    EXPECT_FALSE(session->sendMessage(nullptr));
    session->logoff();
    ASSERT_TRUE(listener->waitFor("logoff"));
    ASSERT_TRUE(eventually([&] { return session->loginState() == XMPPLoginStateNone; }));
    EXPECT_FALSE(session->loginInfo());
    EXPECT_FALSE(session->isLoggedIn());
    EXPECT_TRUE(server->waitForDisconnect());
    // Logoff also removes the jid from the stored login info.
    EXPECT_FALSE(NBConfigManager::shareManager()->loginInfo().contains("jid"));
}

// --- losses and reconnects

TEST_F(SessionTest, ALossReconnectsAfterTheDelayAndSendsHeldChats) {
    start();
    loginAndWait();
    server->dropConnection();
    auto lost = listener->waitFor("disconnect");
    ASSERT_TRUE(lost);
    ASSERT_TRUE(eventually([&] { return session->loginState() == XMPPLoginStateReconnecting; }));
    // While reconnecting, sendMessage returns false but holds the chat for the reconnect; a chat
    // from another account is refused and never sent.
    EXPECT_FALSE(session->sendMessage(chat("held-1")));                    // held while down
    EXPECT_FALSE(session->sendMessage(chat("other", "bob@example.com")));  // another account's
    auto reconnected = listener->waitFor("didReconnect");
    ASSERT_TRUE(reconnected);
    auto will = listener->waitFor("willReconnect");
    ASSERT_TRUE(will);
    // The delay from loss to willReconnect, on the scaled clock, is at least 2 s; reconnectDelay
    // itself lies between 2 and 4 s.
    const double delay = will->clock - lost->clock;
    EXPECT_GE(delay, 2.0);
    EXPECT_GE(session->reconnectDelay(), 2.0);
    EXPECT_LE(session->reconnectDelay(), 4.0);
    // A reconnect adds no second login event.
    EXPECT_EQ(listener->names(), (std::vector<std::string>{"login", "disconnect", "willReconnect", "didReconnect"}));
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggedIn);
    EXPECT_TRUE(waitForChat("held-1"));
    EXPECT_FALSE(waitForChat("other", 0.3));
    EXPECT_TRUE(session->pendingChats().empty());
    // After a reconnect the statistics presence carries its id and no times.
    auto bare = server->waitForStanza([](const Element& e) { return isTimeStatistics(e) && e.childCount() == 0; });
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->id().empty());
}

TEST_F(SessionTest, LogoffCancelsAScheduledReconnect) {
    start();
    loginAndWait();
    server->dropConnection();
    ASSERT_TRUE(listener->waitFor("disconnect"));
    session->logoff();
    ASSERT_TRUE(listener->waitFor("logoff"));
    // 600 ms real is 6 s on the tenfold clock, past the 4 s reconnectDelay stays within, so a
    // reconnect that survived logoff would have shown as a second connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // beyond the longest delay
    EXPECT_EQ(server->connectionsAccepted(), 1u);
    EXPECT_EQ(session->loginState(), XMPPLoginStateNone);
}

// A reconnect scheduled for the lost session must not fire into the next login's session, which
// it would tear down and rebuild (what arrives meanwhile then comes as stored messages).
TEST_F(SessionTest, AReconnectScheduledBeforeALogoffLeavesTheNextLoginAlone) {
    start();
    loginAndWait();
    server->dropConnection();
    ASSERT_TRUE(listener->waitFor("disconnect"));
    session->logoff();
    ASSERT_TRUE(listener->waitFor("logoff"));
    ASSERT_TRUE(eventually([&] { return session->loginState() == XMPPLoginStateNone; }));
    ASSERT_TRUE(login());
    // The count asks for the second login event; over the next 6 scaled seconds only the two
    // logins connect and no willReconnect comes.
    auto second = listener->waitFor("login", 2);
    ASSERT_TRUE(second);
    ASSERT_FALSE(second->error);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // beyond the longest delay
    EXPECT_EQ(server->connectionsAccepted(), 2u);
    EXPECT_TRUE(listener->named("willReconnect").empty());
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggedIn);
    EXPECT_TRUE(session->isConnected());
}

TEST_F(SessionTest, HeldChatsWaitForAReconnectNotAFreshLoginAndLogoffDropsThem) {
    start();
    // A chat before login is held; the login does not send it, and logoff empties the held chats.
    EXPECT_FALSE(session->sendMessage(chat("early")));
    loginAndWait();
    EXPECT_FALSE(waitForChat("early", 0.3));
    EXPECT_EQ(session->pendingChats().size(), 1u);
    session->logoff();
    ASSERT_TRUE(listener->waitFor("logoff"));
    ASSERT_TRUE(eventually([&] { return session->pendingChats().empty(); }));
}

TEST_F(SessionTest, ARefusedPortWhileLoggingInGives1042WithoutIPAccess) {
    start();
    ASSERT_TRUE(session->loginWithJid("alice@example.com", "secret", "127.0.0.1", testsupport::closedPort()));
    auto answer = listener->waitFor("login");
    ASSERT_TRUE(answer && answer->error);
    // Without IP access a refused port ends the login with 1042 after a disconnect event, and the
    // state stays LoggingIn.
    EXPECT_EQ(*answer->error, NBError(1042, "Connection refused"));
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggingIn);
    EXPECT_EQ(listener->names(), (std::vector<std::string>{"disconnect", "login"}));
}

TEST_F(SessionTest, ARefusedPortWithIPAccessFallsBackToTheDefaultHostAfterTheDelay) {
    // With IP access the refused port is followed, at least 2 scaled seconds later, by a connect
    // to the config's host, which succeeds; no failure is reported.
    start({}, {{"NIMBREL_ENABLE_IP_ACCESS", true}});
    ASSERT_TRUE(session->loginWithJid("alice@example.com", "secret", "127.0.0.1", testsupport::closedPort()));
    auto lost = listener->waitFor("disconnect");
    ASSERT_TRUE(lost);
    auto answer = listener->waitFor("login");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->error);
    EXPECT_GE(answer->clock - lost->clock, 2.0);
    EXPECT_EQ(session->xmppStream()->hostPort(), server->port());
    EXPECT_EQ(listener->names(), (std::vector<std::string>{"disconnect", "login"}));
}

TEST_F(SessionTest, AnUnresolvableHostGives1003) {
    start();
    ASSERT_TRUE(session->loginWithJid("alice@example.com", "secret", "no-such-host.invalid", 5222));
    // The 30 s wait allows for a slow name lookup.
    auto answer = listener->waitFor("login", 1, 30);
    ASSERT_TRUE(answer && answer->error);
    EXPECT_EQ(*answer->error, NBError(1003, "server not reachable."));
}

TEST_F(SessionTest, NetworkChangesReconnectOrOnlyDisconnect) {
    start();
    loginAndWait();
    // A switch to the mobile network while logged in reconnects, and the new stream's keep-alive
    // becomes 220.
    switchNetwork(*network, platform::net::ReachableViaWWAN);
    ASSERT_TRUE(eventually([&] { return session->loginState() == XMPPLoginStateReconnecting; }));
    ASSERT_TRUE(listener->waitFor("didReconnect"));
    EXPECT_EQ(session->xmppStream()->keepAliveInterval(), 220);  // the mobile ping interval, 60

    const size_t connections = server->connectionsAccepted();
    // Losing the network only disconnects: no new connection within 6 scaled seconds, and the
    // login state stays LoggedIn.
    switchNetwork(*network, platform::net::NotReachable);
    ASSERT_TRUE(eventually([&] { return session->isDisconnected(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // beyond the longest delay
    EXPECT_EQ(server->connectionsAccepted(), connections);
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggedIn);

    // The network's return reconnects; the count asks for the second didReconnect.
    switchNetwork(*network, platform::net::ReachableViaWiFi);
    ASSERT_TRUE(listener->waitFor("didReconnect", 2));
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggedIn);
}

TEST_F(SessionTest, TheNetworkComingBackWhileItsLossReplacesTheStreamIsFollowed) {
    start();
    loginAndWait();
    // Both changes wait on the session's queue, so the return is posted before the loss is handled.
    std::promise<void> release;
    // share() makes the future copyable for the queued task, which blocks the session's queue
    // until released.
    session->xmppQueue()->async([done = release.get_future().share()] { done.wait(); });
    switchNetwork(*network, platform::net::NotReachable);
    switchNetwork(*network, platform::net::ReachableViaWiFi);
    release.set_value();
    ASSERT_TRUE(listener->waitFor("didReconnect"));
    EXPECT_TRUE(session->isConnected());
}

TEST_F(SessionTest, ANetworkChangeWhileLoggingInRestartsTheConnectAndTheLoginIsAnswered) {
    start();
    ASSERT_TRUE(login());
    // On the session's queue nothing else runs between the checks and the change, so the state
    // checked is the one the change meets.
    session->xmppQueue()->sync([&] {
        ASSERT_EQ(session->loginState(), XMPPLoginStateLoggingIn);
        session->didConnectionChanged(platform::net::ReachableViaWWAN, platform::net::ReachableViaWiFi);
        EXPECT_EQ(session->loginState(), XMPPLoginStateLoggingIn);
    });
    auto answer = listener->waitFor("login");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->error);
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggedIn);
    // The restarted connect stays part of the login, not a reconnect.
    EXPECT_EQ(listener->named("willReconnect").size(), 0u);
}

TEST_F(SessionTest, ServerShutdownReconnects) {
    start();
    loginAndWait();
    // A system-shutdown stream error makes the session reconnect and end LoggedIn.
    server->send(
        "<stream:error><system-shutdown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error></stream:stream>");
    ASSERT_TRUE(listener->waitFor("didReconnect"));
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggedIn);
}

TEST_F(SessionTest, ALowerCaseConflictIsALoginElsewhere) {
    start();
    loginAndWait();
    // The text is lower-case and still counts as a login elsewhere, which ends the login with no
    // reconnect.
    server->send(
        "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/><text "
        "xmlns='urn:ietf:params:xml:ns:xmpp-streams'>replaced by new connection</text></stream:error>");
    ASSERT_TRUE(listener->waitFor("otherDevice"));
    ASSERT_TRUE(listener->waitFor("disconnect"));
    EXPECT_EQ(session->loginState(), XMPPLoginStateNone);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(server->connectionsAccepted(), 1u);
}

TEST(StreamErrors, OnlyTheExactConditionsCount) {
    const std::string ns = "xmlns='urn:ietf:params:xml:ns:xmpp-streams'";
    // Each case gives the XML and what the three checks must say: "replaced by new connection"
    // matches in any case, "user removed" only as written, a conflict without text counts as
    // neither, a text outside the streams namespace (here also capitalised) counts as nothing, and
    // system-shutdown counts only inside stream:error.
    struct Case {
        std::string xml;
        bool other, removed, shutdown;
    } cases[] = {
        {"<stream:error xmlns:stream='http://etherx.jabber.org/streams'><conflict " + ns + "/><text " + ns +
             ">Replaced by new connection</text></stream:error>",
         true, false, false},
        {"<error><conflict " + ns + "/><text " + ns + ">REPLACED BY NEW CONNECTION</text></error>", true, false, false},
        {"<error><conflict " + ns + "/><text " + ns + ">user removed</text></error>", false, true, false},
        {"<error><conflict " + ns + "/></error>", false, false, false},
        {"<error><conflict " + ns + "/><text>User removed</text></error>", false, false, false},
        {"<stream:error xmlns:stream='http://etherx.jabber.org/streams'><system-shutdown " + ns + "/></stream:error>",
         false, false, true},
        {"<error><system-shutdown " + ns + "/></error>", false, false, false},
    };
    for (const auto& c : cases) {
        auto e = Element::parse(c.xml);
        ASSERT_TRUE(e) << c.xml;
        EXPECT_EQ(XMPPManager::isLoginFromOtherDevice(*e), c.other) << c.xml;
        EXPECT_EQ(XMPPManager::isRemovedFromServer(*e), c.removed) << c.xml;
        EXPECT_EQ(XMPPManager::isServerShutdown(*e), c.shutdown) << c.xml;
    }
}

TEST_F(SessionTest, ScheduleAndTryReconnect) {
    start();
    loginAndWait();
    // Logged in, tryReconnect does nothing; scheduleReconnect drops the connection and rebuilds
    // the stream without connecting it, as the single accepted connection after 6 scaled seconds
    // shows.
    session->tryReconnect();  // logged in: nothing
    session->scheduleReconnect();
    EXPECT_EQ(session->loginState(), XMPPLoginStateReconnecting);
    ASSERT_TRUE(server->waitForDisconnect());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(server->connectionsAccepted(), 1u);  // rebuilt, not connected
    EXPECT_TRUE(session->isDisconnected());
    // Only tryReconnect connects the rebuilt stream.
    session->tryReconnect();
    ASSERT_TRUE(listener->waitFor("didReconnect"));
    EXPECT_EQ(server->connectionsAccepted(), 2u);
}

TEST_F(SessionTest, AConnectRefusedAsAlreadyConnectingIsRetriedOnceAfterTheDelay) {
    FakeXmppServer silent(silentServer());
    start();
    ASSERT_TRUE(session->loginWithJid("alice@example.com", "secret", "127.0.0.1", silent.port()));
    ASSERT_TRUE(eventually([&] { return silent.connectionsAccepted() == 1; }));
    auto first = session->xmppStream();
    // The stream is still connecting to the silent server, so connect is refused, a retry is
    // scheduled and a fresh stream waits disconnected.
    EXPECT_FALSE(session->connect());
    EXPECT_TRUE(session->isReconnectPending());
    EXPECT_NE(session->xmppStream(), first);  // a fresh stream waits for the retry
    EXPECT_TRUE(session->isDisconnected());
    EXPECT_FALSE(session->connect());  // while the retry is pending
    // After the delay the retry connects once, with the same account and resource.
    ASSERT_TRUE(eventually([&] { return !session->isReconnectPending(); }));
    EXPECT_TRUE(session->isConnecting());
    EXPECT_EQ(session->xmppStream()->myJID().full(), "alice@example.com/mobile");
}

TEST_F(SessionTest, ALossWithCode1WhileLoggingInIsReportedAndStartsNoReconnect) {
    FakeXmppServer silent(silentServer());
    start();
    ASSERT_TRUE(session->loginWithJid("alice@example.com", "secret", "127.0.0.1", silent.port()));
    ASSERT_TRUE(eventually([&] { return silent.connectionsAccepted() == 1; }));
    // Called on the session's queue, so the call does not race the session's own work there.
    session->xmppQueue()->sync([&] {
        session->xmppStreamDidDisconnect(*session->xmppStream(),
                                         platform::xmpp::makeError("xmpp.stream", 1, "bad configuration"));
    });
    auto answer = listener->waitFor("login");
    ASSERT_TRUE(answer && answer->error);
    // During login this loss is a login failure, 1003, and starts no reconnect: one connection and
    // one answer after 6 scaled seconds.
    EXPECT_EQ(answer->error->errorCode(), 1003);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggingIn);
    EXPECT_EQ(silent.connectionsAccepted(), 1u);
    EXPECT_EQ(listener->named("login").size(), 1u);
}

TEST_F(SessionTest, ALossWithCode1WhileLoggedInReconnects) {
    start();
    loginAndWait();
    session->xmppQueue()->sync([&] {
        session->xmppStreamDidDisconnect(*session->xmppStream(),
                                         platform::xmpp::makeError("xmpp.stream", 1, "bad configuration"));
    });
    // Once logged in, the same loss switches to reconnecting at once.
    EXPECT_EQ(session->loginState(), XMPPLoginStateReconnecting);
    ASSERT_TRUE(listener->waitFor("didReconnect"));
}

// --- chats and acknowledgements on the wire

TEST_F(SessionTest, ChatAndAcknowledgementStanzas) {
    start();
    loginAndWait();
    auto c = chat("c1");
    // The raw text needs escaping; encryption adds an encrypt child and anonymity an isAnonymous
    // attribute.
    c->setRawMessage("payload & <text>");
    c->setIsEncrypted(true);
    c->setIsAnonymous(true);
    EXPECT_TRUE(session->sendMessage(c));
    auto sent = waitForChat("c1");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->toString("jabber:client"),
              "<message type=\"chat\" to=\"bob@example.com\" id=\"c1\" isAnonymous=\"true\"><body>payload &amp; "
              "&lt;text&gt;</body><encrypt/></message>");

    auto group = chat("g1");
    group->setIsGroup(true);
    group->setToJid("room@conference.example.com");
    EXPECT_TRUE(session->sendMessage(group));
    ASSERT_TRUE(waitForChat("g1"));
    // A second wait finds the same stanza again, so stanzas seen stay available to later waits; a
    // group chat goes out as groupchat.
    EXPECT_EQ(waitForChat("g1")->type(), "groupchat");
    // Empty text is refused.
    EXPECT_FALSE(session->sendRawMessage("", "bob@example.com", false, "empty", false));

    XMPPReceiptResp bare;  // no address, no id
    // An empty receipt sends a bare acked message with no address or id.
    session->sendAck(bare);
    XMPPReceiptResp read;
    read.toJid = "bob@example.com";
    read.chatId = "r1";
    read.isAnonymous = true;
    // The delivery uses the chat id as message id, as body and as delivery id.
    session->sendDelivered(read);
    auto ack = server->waitForStanza(
        [](const Element& e) { return e.isMessage() && e.element("acked", kXMPPReceiptsNamespace); });
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->toString("jabber:client"), "<message><acked xmlns=\"urn:xmpp:receipts\"/></message>");
    auto delivered = waitForChat("r1");
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->toString("jabber:client"),
              "<message to=\"bob@example.com\" id=\"r1\" isAnonymous=\"true\"><body>r1</body>"
              "<delivery xmlns=\"urn:xmpp:receipts\" id=\"r1\"/></message>");
}

// Turns an event into one line: messages with id, bare sender and marks; states with sender and
// number; failures with the stanza id; receipts with chat id and any mid.
std::string describe(const Event& e) {
    if (e.name == "message")
        return "message:" + e.chat->chatId() + ":" + e.chat->fromJid() + (e.chat->isGroup() ? ":group" : "") +
               (e.chat->isOfflineMessage() ? ":offline" : "") +
               (e.chat->isAnonymous() ? ":anonymous/" + e.chat->anonymousNick() : "");
    if (e.name == "state") return "state:" + e.from + ":" + std::to_string(e.state);
    if (e.name == "failure") return "failure:" + e.stanza->id();
    if (e.receipt) return e.name + ":" + e.receipt->chatId + (e.receipt->mid.empty() ? "" : "/" + e.receipt->mid);
    return e.name;
}

TEST_F(SessionTest, IncomingStanzasAreClassifiedOnceAndAnsweredWithReceipts) {
    start();
    loginAndWait();
    const std::string rcpt = "xmlns='urn:xmpp:receipts'";
    const std::string states = "xmlns='http://jabber.org/protocol/chatstates'";
    const std::string stamp = "<delay xmlns='urn:xmpp:delay' stamp='2024-05-01T08:30:00.250Z'/>";
    const std::string huge(4000, 'x');
    // Sent in order: a repeated id gets a receipt but no event; acked means read even beside a
    // delivery; a received with mid from the server is a success; one from a peer without body
    // makes nothing; composing and paused are states 1 and 2, active none; a delay stamp marks
    // offline; subject and normal messages make no event but get a receipt.
    struct Case {
        std::string xml;
        std::string event;  // "" for none
        bool receipt;       // a received receipt goes back for the stanza's id
    } cases[] = {
        {"<message type='chat' from='bob@example.com/phone' id='c1'><body>p</body></message>",
         "message:c1:bob@example.com", true},
        {"<message type='chat' from='bob@example.com/phone' id='c1'><body>p</body></message>", "", true},
        {"<message from='bob@example.com' id='a1'><body>a1</body><acked " + rcpt + " id='a1'/></message>", "read:a1",
         false},
        {"<message from='example.com' id='s1'><body>x</body><received " + rcpt + " mid='SID1'>s1</received></message>",
         "success:s1/SID1", false},
        {"<message from='bob@example.com' id='b1'><body>b1</body><acked " + rcpt + " id='b1'/><delivery " + rcpt +
             " id='b1'/></message>",
         "read:b1", false},
        {"<message from='bob@example.com' id='d1'><body>d1</body><delivery " + rcpt + " id='d1'/></message>",
         "delivered:d1", false},
        {"<message from='bob@example.com' id='n1'><received " + rcpt + " id='n1'/></message>", "", false},
        {"<message type='error' from='bob@example.com' id='e1'><error code='406'/></message>", "failure:e1", false},
        {"<message type='chat' from='bob@example.com/phone' id='t1'><composing " + states + "/></message>",
         "state:bob@example.com:1", false},
        {"<message type='chat' from='bob@example.com/phone' id='t2'><paused " + states + "/></message>",
         "state:bob@example.com:2", false},
        {"<message type='chat' from='bob@example.com/phone' id='t3'><active " + states + "/></message>", "", false},
        {"<message type='chat' from='room@conference.example.com/nick' id='an1' isAnonymous='TRUE'><body>p</body>"
         "</message>",
         "message:an1:room@conference.example.com:anonymous/nick", true},
        {"<message type='chat' from='bob@example.com/phone' id='o1'><body>p</body>" + stamp + "</message>",
         "message:o1:bob@example.com:offline", true},
        {"<message type='chat' from='bob@example.com/phone' id='o2'><body>p</body>" + stamp + "</message>",
         "message:o2:bob@example.com:offline", true},
        {"<message type='chat' from='bob@example.com/phone' id='o3'><body>p</body>" + stamp + "</message>",
         "message:o3:bob@example.com:offline", true},
        {"<message type='groupchat' from='room@conference.example.com/nick' id='g1'><body>p</body>" + stamp +
             "</message>",
         "message:g1:room@conference.example.com:group:offline", true},
        {"<message type='groupchat' from='room@conference.example.com/nick' id='sub'><subject>s</subject>"
         "<body>b</body></message>",
         "", true},
        {"<message type='normal' from='room@conference.example.com' id='nm'><x/></message>", "", true},
        // hostile
        {"<message from='bob@example.com'><acked " + rcpt + "/></message>", "read:", false},
        {"<message type='chat' from='bob@example.com/phone' id='bad'><body>p</body><delay xmlns='urn:xmpp:delay' "
         "stamp='yesterday'/></message>",
         "message:bad:bob@example.com:offline", true},
        {"<message type='chat' from='bob@example.com/phone' id='" + huge + "'><body>p</body></message>",
         "message:" + huge + ":bob@example.com", true},
        {"<message type='chat' from='@@@' id='h2'><body>p</body></message>", "message:h2:", true},
        {"<message type='chat' from='bob@example.com/phone' id='end'><body>p</body></message>",
         "message:end:bob@example.com", true},
    };
    // Seconds before sending, for the arrival-time stamps checked at the end.
    const double before = platform::Date::now().secondsSince1970;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        server->send(c.xml);
        if (!c.event.empty()) expected.push_back(c.event);
    }
    // The number of message events to wait for; the receipt of "end", sent last, then shows every
    // case was handled.
    const auto messages =
        std::count_if(expected.begin(), expected.end(), [](const std::string& e) { return e.starts_with("message:"); });
    ASSERT_TRUE(listener->waitFor("message", size_t(messages)));
    ASSERT_TRUE(server->waitForStanza([](const Element& e) { return e.id() == "end" && e.element("received"); }));
    std::vector<std::string> got;
    for (auto& e : listener->events())
        if (e.name != "login") got.push_back(describe(e));
    EXPECT_EQ(got, expected);

    // Each stanza with an id is checked for a bodiless receipt naming it; 0.01 s suffices once the
    // last receipt has been seen.
    for (const auto& c : cases) {
        auto stanza = Element::parse(c.xml);
        auto receipt = server->waitForStanza(
            [&](const Element& e) {
                auto r = e.element("received", kXMPPReceiptsNamespace);
                return e.isMessage() && r && r->attributeString("id") == stanza->id() && !e.element("body");
            },
            0.01);
        if (!stanza->id().empty()) {
            EXPECT_EQ(bool(receipt), c.receipt) << c.xml.substr(0, 120);
        }
    }
    auto receipt = server->waitForStanza([](const Element& e) { return e.id() == "c1" && e.element("received"); });
    // The receipt goes to the sender's full address, resource kept.
    EXPECT_EQ(receipt->attributeString("to"), "bob@example.com/phone");

    // Stamps: T, T+1, T+2 one to one; the group chat keeps T; a bad stamp keeps the arrival time.
    const int64_t T = 1714552200250;
    std::map<std::string, std::shared_ptr<XMPPChatdata>> chats;
    for (auto& e : listener->named("message")) chats[e.chat->chatId()] = e.chat;
    EXPECT_EQ(chats["o1"]->timestamp(), T);
    EXPECT_EQ(chats["o2"]->timestamp(), T + 1);
    EXPECT_EQ(chats["o3"]->timestamp(), T + 2);
    EXPECT_EQ(chats["g1"]->timestamp(), T);
    EXPECT_EQ(chats["g1"]->anonymousNick(), "nick");
    // The group chat's resource becomes its nick without marking it anonymous.
    EXPECT_FALSE(chats["g1"]->isAnonymous());
    EXPECT_GE(chats["bad"]->timestamp(), int64_t(before * 1000));
    EXPECT_GE(chats["c1"]->timestamp(), int64_t(before * 1000));
    EXPECT_FALSE(chats["c1"]->isOfflineMessage());
    // An incoming one-to-one chat has no group sender, its body as raw message and no to address.
    EXPECT_EQ(chats["c1"]->groupSenderJid(), "");
    EXPECT_EQ(chats["c1"]->rawMessage(), "p");
    EXPECT_EQ(chats["c1"]->toJid(), "");
}

TEST_F(SessionTest, TheDuplicateFilterRemembersTheLastTenIds) {
    start();
    loginAndWait();
    auto send = [&](const std::string& id) {
        server->send("<message type='chat' from='bob@example.com/phone' id='" + id + "'><body>p</body></message>");
    };
    // m0 to m10 are eleven ids; with ten remembered, m10's arrival drops m0, leaving m1 to m10. m0
    // is then accepted again while m10 and m5 are still known: thirteen events in all, eleven plus
    // m0 and "last".
    for (int i = 0; i <= 10; ++i) send("m" + std::to_string(i));  // m0 falls out when m10 comes
    send("m0");                                                   // accepted again
    send("m10");                                                  // still remembered
    send("m5");                                                   // still remembered
    send("last");
    ASSERT_TRUE(listener->waitFor("message", 13));
    std::vector<std::string> ids;
    for (auto& e : listener->named("message")) ids.push_back(e.chat->chatId());
    EXPECT_EQ(ids, (std::vector<std::string>{"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m10", "m0",
                                             "last"}));
}

// --- listeners

TEST(SessionListeners, RegistrationQueuesAndDelivery) {
    auto session = XMPPManager::sharedInstance();
    auto stream = Stream::create();
    auto twice = std::make_shared<Listener>();
    auto onMain = std::make_shared<Listener>();
    auto gone = std::make_shared<Listener>();
    auto queue = platform::dispatch::Queue::serial("chat_queue");
    // Added twice, this listener gets each event twice: three disconnects make six events.
    session->addDelegate(twice, queue);
    session->addDelegate(twice, queue);
    session->addDelegate(onMain);  // the main queue
    session->addDelegate(gone, queue);
    // A null delegate is ignored; gone is then released.
    session->addDelegate(nullptr, queue);
    std::weak_ptr<Listener> goneWeak = gone;
    gone.reset();

    for (int i = 0; i < 3; ++i) session->xmppStreamDidDisconnect(*stream, std::nullopt);  // state 0: only reported
    EXPECT_TRUE(onMain->events().empty());                                                // never on the sender's stack
    ASSERT_TRUE(twice->waitFor("disconnect", 6));
    // The main-queue listener's events arrive only as the main queue runs here, on this thread;
    // the serial queue's arrive on another.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return onMain->events().size() == 3; }));
    EXPECT_EQ(onMain->events()[0].thread, std::this_thread::get_id());
    EXPECT_NE(twice->events()[0].thread, std::this_thread::get_id());
    // The session did not keep the released listener alive.
    EXPECT_TRUE(goneWeak.expired());

    session->removeDelegate(twice.get());
    // After removal only the main-queue listener hears; the 50 ms wait gives a stray delivery time
    // to show.
    session->xmppStreamDidDisconnect(*stream, std::nullopt);
    ASSERT_TRUE(testsupport::runMainUntil([&] { return onMain->events().size() == 4; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(twice->events().size(), 6u);
    EXPECT_EQ(session->loginState(), XMPPLoginStateNone);
}

TEST(SessionRecords, ErrorOfAMessageStanza) {
    // Code and text come from the error child.
    auto error = XMPPManager::errorWithXMPPMessage(
        *Element::parse("<message type='error' id='x'><error code='406'><text>no member</text></error></message>"));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, NBError(406, "no member"));
    // An error without code or text gives 0 and an empty text; a message not of type error, or one
    // without an error child, gives none.
    EXPECT_EQ(*XMPPManager::errorWithXMPPMessage(*Element::parse("<message type='error'><error/></message>")),
              NBError(0, ""));
    EXPECT_FALSE(XMPPManager::errorWithXMPPMessage(*Element::parse("<message type='chat'><error/></message>")));
    EXPECT_FALSE(XMPPManager::errorWithXMPPMessage(*Element::parse("<message type='error'/>")));
}

TEST(SessionRecords, ReceiptRecordsAndTheirStanzas) {
    XMPPReceiptReq request;
    request.fromJid = "a@x";
    request.toJid = "b@x";
    request.chatId = "c1";
    // A request record writes a received element with its chat id; a default response writes empty
    // attributes, and the base record writes nothing.
    EXPECT_EQ(request.toXMPPMessage()->toString("jabber:client"),
              "<message from=\"a@x\" to=\"b@x\" id=\"c1\"><received xmlns=\"urn:xmpp:receipts\" id=\"c1\"/></message>");
    XMPPReceiptResp response;
    EXPECT_EQ(response.toXMPPMessage()->toString("jabber:client"),
              "<message from=\"\" to=\"\" id=\"\"><acked xmlns=\"urn:xmpp:receipts\" id=\"\"/></message>");
    EXPECT_FALSE(XMPPReceipt().toXMPPMessage());

    // Read from the delivery child: chatId from its id, both addresses made bare, and the nick
    // from the sender's resource.
    auto anonymous = XMPPReceiptResp::createFromXMPPMessage(*Element::parse(
        "<message from='room@g/nick' to='me@x/r' id='outer' isAnonymous='true'><delivery xmlns='urn:xmpp:receipts' "
        "id='d9'/></message>"));
    EXPECT_EQ(anonymous->chatId, "d9");
    EXPECT_EQ(anonymous->fromJid, "room@g");
    EXPECT_EQ(anonymous->toJid, "me@x");
    EXPECT_EQ(anonymous->anonymousNick, "nick");
    auto req = XMPPReceiptReq::createFromXMPPMessage(*Element::parse("<message from='a@x/r' id='q'/>"));
    EXPECT_EQ(req->fromJid, "a@x");
    EXPECT_EQ(req->chatId, "q");
    EXPECT_FALSE(XMPPReceiptReq::isXMPPReceiptReq(nullptr));

    auto message = Element::parse("<message from='a@x/r' id='q'><body/></message>");
    addReceiptRequest(*message);
    EXPECT_TRUE(hasReceiptRequest(*message));
    // The generated response goes to the full sender address with the message's id.
    auto reply = generateReceiptResponse(*message);
    EXPECT_EQ(reply->toString("jabber:client"),
              "<message to=\"a@x/r\" id=\"q\"><received xmlns=\"urn:xmpp:receipts\" id=\"q\"/></message>");
    EXPECT_TRUE(hasReceiptResponse(*reply));
    EXPECT_EQ(receiptResponseID(*reply), "q");
    // A message with a body is not a normal state message.
    EXPECT_FALSE(isNormalStateMessage(*message));
}

TEST(SessionRecords, DateTimes) {
    EXPECT_EQ(parseXMPPDateTime("1970-01-01T00:00:00Z"), 0.0);
    // 08:30:00.250Z is 1714552200.25 s; 16:30 at +08:00 is the same instant without the quarter
    // second.
    EXPECT_EQ(parseXMPPDateTime("2024-05-01T08:30:00.250Z"), 1714552200.25);
    EXPECT_EQ(parseXMPPDateTime("2024-05-01T16:30:00+08:00"), 1714552200.0);
    // Rejected: empty, no time, no zone, month 13, trailing text, a dot with no digits, and a year
    // out of range.
    for (const char* bad : {"", "yesterday", "2024-05-01", "2024-05-01T08:30:00", "2024-13-01T08:30:00Z",
                            "2024-05-01T08:30:00Zjunk", "2024-05-01T08:30:00.Z", "9999999999-01-01T00:00:00Z"})
        EXPECT_FALSE(parseXMPPDateTime(bad)) << bad;
}

}  // namespace
