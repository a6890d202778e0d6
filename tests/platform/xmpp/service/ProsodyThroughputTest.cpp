// One sender and one receiver through the local messaging service: every chat message arrives, in
// order, and the rate is reported (messages per second). The service is the test's own, so that its
// burst neither slows the tests that share the fixture's service nor is slowed by them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "../StreamTestSupport.h"
#include "OwnTestService.h"
#include "platform/dispatch/Queue.h"

using namespace platform;
using namespace platform::xmpp;
using namespace platform::xmpp::testing;

namespace {

class Counter : public StreamDelegate {
public:
    std::atomic<int> received{0};
    std::atomic<bool> inOrder{true};
    // The service forwards each chat under its own id: the order is read from the sequence number
    // at the start of the payload's text.
    void xmppStreamDidReceiveMessage(Stream&, const ElementPtr& message) override {
        const auto body = message->childText("body");
        const auto expected = "\"msg\":\"" + std::to_string(received.load()) + ":";
        if (body.find(expected) == std::string::npos) inOrder = false;
        ++received;
    }
};

}  // namespace

TEST(ProsodyThroughput, OneSenderOneReceiver) {
    constexpr int kMessages = 5000;
    testsupport::OwnTestService own("throughput-");
    ASSERT_TRUE(own.started());
    const TestService& service = own.service();
    Stream::addTrustedCertificateAuthorities(service.caFile);
    auto makeStream = [&](const std::string& user, const std::shared_ptr<StreamDelegate>& extra) {
        auto stream = Stream::create();
        auto recorder = std::make_shared<Recorder>();
        stream->setHostName(service.host);
        stream->setHostPort(service.c2sPort);
        stream->setMyJID(*JID::parse(service.account(user).jid + "/bench"));
        stream->setStartTLSPolicy(Stream::StartTLSPolicy::Preferred);
        stream->addDelegate(recorder, dispatch::Queue::serial("listener." + user));
        if (extra) stream->addDelegate(extra, dispatch::Queue::serial("counter." + user));
        bool ok = stream->connectWithTimeout(40) && recorder->waitFor("connect") &&
                  stream->authenticateWithPassword(service.account(user).password) && recorder->waitFor("authenticate");
        return std::make_pair(ok ? stream : nullptr, recorder);
    };
    auto counter = std::make_shared<Counter>();
    auto [receiver, receiverLog] = makeStream("carol", counter);
    auto [sender, senderLog] = makeStream("alice", nullptr);
    ASSERT_TRUE(receiver && sender);

    auto body = [](int i) {
        return "{\"from\":\"alice\",\"to\":\"carol\",\"bodies\":[{\"type\":\"txt\",\"msg\":\"" + std::to_string(i) +
               ":" + std::string(950, 'x') + "\"}],\"ext\":{}}";
    };
    const std::string to = service.account("carol").jid + "/bench";
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kMessages; ++i) {
        auto m = Element::make("message");
        m->setAttribute("type", "chat");
        m->setAttribute("to", to);
        m->setAttribute("id", "m" + std::to_string(i));
        m->addChild(Element::makeWithText("body", body(i)));
        sender->sendElement(m);
    }
    auto deadline = start + std::chrono::seconds(120);
    while (counter->received < kMessages && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(counter->received.load(), kMessages);
    EXPECT_TRUE(counter->inOrder.load());
    double rate = kMessages / seconds;
    std::printf("throughput: %d messages of %zu bytes in %.2f s = %.0f messages/s\n", kMessages, body(0).size(),
                seconds, rate);
    RecordProperty("messages_per_second", static_cast<int>(rate));
}
