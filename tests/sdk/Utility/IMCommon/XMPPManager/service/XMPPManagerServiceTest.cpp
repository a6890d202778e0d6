// The session against the local messaging service, with bare streams as its peers.
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"

#include <gtest/gtest.h>

#include "../SessionTestSupport.h"
#include "TestService.h"
#include "tests/tools/testservice/ServiceClient.h"

using namespace sessiontest;
using platform::xmpp::Element;

namespace {

// Fixture for the shared session singleton. SetUp registers a fresh user and adds a Listener as
// delegate on its own serial queue, but it does not trust the service's certificate authority, so
// each test chooses by calling trustServiceCA or not.
class SessionService : public TestServiceTest {
protected:
    void SetUp() override {
        TestServiceTest::SetUp();
        // When the base fixture skipped the test or failed fatally, gtest does not run the body,
        // and TearDown finds the state None and returns.
        if (IsSkipped() || HasFatalFailure()) return;
        // The manual reachability source returned by installNetwork is held for the whole test.
        network = installNetwork();
        applyConfig(sessionConfig(service().chatDomain, service().host, service().c2sPort));
        listener = std::make_shared<Listener>();
        session->addDelegate(listener, platform::dispatch::Queue::serial("chat_queue"));
        user = testservice::registerUser(service(), "sdk");
    }

    void TearDown() override {
        // The singleton outlives the test, so a logged-in session is logged off and the next test
        // starts from None; a test that already ended logged out returns here at once.
        if (session->loginState() == XMPPLoginStateNone) return;
        session->logoff();
        // The result of eventually is ignored, so a slow logoff only delays teardown and never
        // fails the test.
        eventually([&] { return session->loginState() == XMPPLoginStateNone; });
    }

    void trustServiceCA() { platform::xmpp::Stream::addTrustedCertificateAuthorities(service().caFile); }

    // Starts the login, expects the state to read LoggingIn before the call returns, then waits up
    // to 30 s for the first "login" event. An empty optional means no answer came, and the event's
    // error tells success from failure.
    std::optional<Event> login(const std::string& password) {
        EXPECT_TRUE(session->loginWithJid(user.jid, password));
        EXPECT_EQ(session->loginState(), XMPPLoginStateLoggingIn);
        return listener->waitFor("login", 1, 30);
    }

    std::shared_ptr<XMPPManager> session = XMPPManager::sharedInstance();
    std::shared_ptr<platform::net::ManualReachabilitySource> network;
    std::shared_ptr<Listener> listener;
    testservice::User user;
};

TEST_F(SessionService, LoginOverTLSChatWithServerAcknowledgementAndLogoff) {
    trustServiceCA();
    auto answer = login(user.password);
    ASSERT_TRUE(answer);
    ASSERT_FALSE(answer->error) << answer->error->description();
    EXPECT_EQ(session->loginState(), XMPPLoginStateLoggedIn);
    // The stream is secure only because trustServiceCA ran before the login.
    EXPECT_TRUE(session->xmppStream()->isSecure());
    EXPECT_EQ(answer->info["jid"], user.jid);

    auto peerUser = testservice::registerUser(service(), "peer");
    auto peer = testservice::Client::login(service(), peerUser);
    ASSERT_TRUE(peer->loggedIn());
    auto chat = std::make_shared<XMPPChatdata>();
    chat->setFromJid(user.jid);
    chat->setToJid(peerUser.jid);
    chat->setChatId("sdk-c1");
    chat->setRawMessage("{\"bodies\":[]}");
    ASSERT_TRUE(session->sendMessage(chat));
    // The "success" event carries the receipt: the chat id the session sent and a mid assigned by
    // the server, which must equal the id on the message the peer gets.
    auto acknowledged = listener->waitFor("success", 1, 20);
    ASSERT_TRUE(acknowledged);
    EXPECT_EQ(acknowledged->receipt->chatId, "sdk-c1");
    EXPECT_FALSE(acknowledged->receipt->mid.empty());
    auto delivered = peer->waitFor([](const Element& e) { return e.isMessage() && e.element("body"); });
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->childText("body"), "{\"bodies\":[]}");
    EXPECT_EQ(delivered->id(), acknowledged->receipt->mid);

    session->logoff();
    ASSERT_TRUE(listener->waitFor("logoff"));
    ASSERT_TRUE(eventually([&] { return session->loginState() == XMPPLoginStateNone; }));
    EXPECT_FALSE(session->loginInfo());
}

TEST_F(SessionService, AnUnknownAuthorityEndsTheLoginAsALoss) {
    // No trustServiceCA here, so the service's certificate cannot be verified and the login
    // answers with error 1003 instead of logging in.
    auto answer = login(user.password);
    ASSERT_TRUE(answer && answer->error);
    EXPECT_EQ(answer->error->errorCode(), 1003);
    EXPECT_NE(session->loginState(), XMPPLoginStateLoggedIn);
}

TEST_F(SessionService, AWrongPasswordGives1005) {
    trustServiceCA();
    auto answer = login("not-the-password");
    ASSERT_TRUE(answer && answer->error);
    EXPECT_EQ(answer->error->errorCode(), 1005);
    EXPECT_NE(answer->error->description().find("failure"), std::string::npos);
    // After a refused password the session falls back to None, not to a half-logged-in state.
    EXPECT_EQ(session->loginState(), XMPPLoginStateNone);
}

TEST_F(SessionService, ASecondLoginWithTheSameResourceReplacesTheSession) {
    trustServiceCA();
    auto answer = login(user.password);
    ASSERT_TRUE(answer && !answer->error);
    // A bare client logs in as the same user with resource "mobile"; the session reports
    // "otherDevice" and drops to None.
    auto second = testservice::Client::login(service(), user, "mobile");
    ASSERT_TRUE(second->loggedIn());
    ASSERT_TRUE(listener->waitFor("otherDevice", 1, 20));
    EXPECT_EQ(session->loginState(), XMPPLoginStateNone);
}

TEST_F(SessionService, DeletingTheAccountRemovesTheSession) {
    trustServiceCA();
    auto answer = login(user.password);
    ASSERT_TRUE(answer && !answer->error);
    // The REST deletion uses the user's own bearer token, and the session, still connected, must
    // then report "removed".
    const auto token = testservice::fetchToken(service(), user);
    auto reply = testservice::rest(platform::net::Method::Delete, service().restBaseUrl + "/users/" + user.name,
                                   nullptr, testservice::bearer(token));
    EXPECT_EQ(reply.status, 200);
    ASSERT_TRUE(listener->waitFor("removed", 1, 20));
    EXPECT_EQ(session->loginState(), XMPPLoginStateNone);
}

}  // namespace
