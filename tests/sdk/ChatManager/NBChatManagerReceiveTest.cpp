// The receive pipeline and the receipts against the scripted XMPP server: what is stored and
// announced, offline batches, group echoes and senders, delivered and read acknowledgements, the
// replay after a reconnect, and payloads that must be dropped.
#include <atomic>
#include <thread>

#include "ChatPipelineSupport.h"
#include "sdk/ChatManager/NBChatCryptor.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Utility/catagory/NBEncryption.h"

using namespace pipelinetest;
using platform::xmpp::Element;

namespace {

const std::string kDelay = "<delay xmlns='urn:xmpp:delay' stamp='2026-01-02T03:04:05Z'/>";

class ReceiveTest : public PipelineTest {
protected:
    static std::shared_ptr<NBMessage> stored(const std::string& id) {
        return DXDBManager::sharedInstance().fetchMessageForID(id);
    }
    // The acknowledgements (of this child) the server received for the id so far.
    size_t acknowledgements(const char* child, const std::string& id) {
        size_t count = 0;
        server->waitForStanza(
            [&](const Element& e) {
                auto ack = e.element(child, kReceipts);
                if (ack && ack->attributeString("id") == id) ++count;
                return false;
            },
            0);
        return count;
    }
    platform::xmpp::ElementPtr waitForAcknowledgement(const char* child, const std::string& id) {
        return server->waitForStanza([&](const Element& e) {
            auto ack = e.element(child, kReceipts);
            return ack && ack->attributeString("id") == id;
        });
    }
    void groupChat(const std::string& nick, const std::string& id, const std::string& payload) {
        server->send("<message type='groupchat' from='org#app_1001@conference.example.com" +
                     (nick.empty() ? std::string() : "/" + nick) + "' to='org#app_alice@example.com' id='" + id +
                     "'><body>" + escaped(payload) + "</body></message>");
    }
};

TEST_F(ReceiveTest, AnOnlineMessageIsStoredUnderThePeerAndAnnouncedWithItsDeliveredAcknowledgement) {
    login();
    server->send(chatTo("bob", "m1", textPayload(" mallory\n", " Alice\n", "hi")));
    auto received = recorder->waitFor("message");
    ASSERT_TRUE(received);
    auto message = received->message;
    EXPECT_EQ(message->from(), "bob");  // the stanza's sender, not the payload's claim
    EXPECT_EQ(message->to(), "alice");
    EXPECT_EQ(message->conversationChatter(), "bob");
    EXPECT_EQ(message->deliveryState(), NBMessageDeliveryStateDelivered);
    ASSERT_TRUE(stored("m1"));
    EXPECT_EQ(chat->conversationForChatter("bob")->unreadMessagesCount(), 1u);
    // Delivery notifications are off by default.
    EXPECT_FALSE(
        server->waitForStanza([](const Element& e) { return e.element("delivery", kReceipts) != nullptr; }, 0.2));

    chat->enableDeliveryNotification();
    server->send(chatTo("bob", "m2", textPayload("bob", "alice", "again")));
    auto ack = waitForAcknowledgement("delivery", "m2");
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->attributeString("to"), "org#app_bob@example.com");
    EXPECT_TRUE(sessiontest::eventually([] { return stored("m2") && stored("m2")->isDeliveredAcked(); }));

    // A command message is announced, never stored.
    server->send(chatTo(
        "bob", "c1", Value{{"to", "alice"}, {"bodies", Value::array({{{"type", "cmd"}, {"action", "ping"}}})}}.dump()));
    ASSERT_TRUE(recorder->waitFor("cmd"));
    EXPECT_FALSE(stored("c1"));
    EXPECT_EQ(recorder->named("message").size(), 2u);
}

// A conversation made for a received message counts as storing from the moment it is listed until
// the message is in it, so that nobody (the conversation list's first load) takes it for an empty
// one and removes it with the message. A watcher checks every listed conversation while the first
// messages of many peers arrive: each write of a new conversation's row is a window.
TEST_F(ReceiveTest, AConversationMadeForAReceivedMessageIsNeverListedAsEmpty) {
    login();
    constexpr int kPeers = 40;
    std::atomic<bool> done = false;
    std::atomic<int> seenEmpty = 0;
    std::thread watcher([&] {
        while (!done)
            for (const auto& conversation : chat->conversations())
                // Storing first: a store that ends in between has put the message in already.
                if (!conversation->isStoringMessages() && !conversation->latestMessage()) ++seenEmpty;
    });
    for (int i = 0; i < kPeers; ++i) {
        const std::string peer = "newcomer" + std::to_string(i);
        server->send(chatTo(peer, "first-" + std::to_string(i), textPayload(peer, "alice", "在吗")));
    }
    const bool allReceived = bool(recorder->waitFor("message", size_t(kPeers)));
    done = true;
    watcher.join();
    ASSERT_TRUE(allReceived);
    EXPECT_EQ(seenEmpty, 0);
    EXPECT_EQ(chat->conversations().size(), size_t(kPeers));
}

TEST_F(ReceiveTest, GroupMessagesDropTheOwnEchoAndTakeTheSenderFromTheNickOrTheEnvelope) {
    login();
    chat->enableDeliveryNotification();
    groupChat("alice", "g1", textPayload("Alice", "1001", "my own"));
    groupChat("bob", "g2", textPayload("Robert", "1001", "from bob"));
    auto received = recorder->waitFor("message");
    ASSERT_TRUE(received);
    EXPECT_EQ(received->message->messageId(), "g2");
    EXPECT_EQ(received->message->groupSenderName(), "bob");
    EXPECT_EQ(received->message->conversationChatter(), "1001");
    EXPECT_TRUE(received->message->isGroup());
    EXPECT_FALSE(stored("g1"));
    ASSERT_TRUE(stored("g2"));
    // Group messages get no delivered acknowledgement, and no read one.
    chat->sendHasReadResponseForMessage(received->message);
    EXPECT_FALSE(server->waitForStanza(
        [](const Element& e) { return e.element("delivery", kReceipts) || e.element("acked", kReceipts); }, 0.2));
    EXPECT_TRUE(chat->loadAllReceiptsForType(NBChatManager::kReceiptType).empty());
}

TEST_F(ReceiveTest, OfflineMessagesAreStoredWithoutEventsAndAnOnlineOneEndsTheBatch) {
    login();
    // Real time, set after the login (which leaves the clock a hundred times faster): the window
    // opens before the store write, and a write that outlasts it leaves the message unannounced.
    platform::Clock::useScaled(1);
    chat->enableDeliveryNotification();
    server->send(chatTo("bob", "o1", textPayload("bob", "alice", "while away"), kDelay));
    ASSERT_TRUE(recorder->waitFor("willOffline"));
    ASSERT_TRUE(waitForAcknowledgement("delivery", "o1"));
    EXPECT_TRUE(stored("o1"));
    EXPECT_TRUE(recorder->named("message").empty());

    server->send(chatTo("bob", "n1", textPayload("bob", "alice", "now")));
    ASSERT_TRUE(recorder->waitFor("message"));
    auto names = recorder->names();
    auto finished = std::find(names.begin(), names.end(), "offlineFinished");
    ASSERT_NE(finished, names.end());
    EXPECT_LT(finished - names.begin(), std::find(names.begin(), names.end(), "message") - names.begin());
    // The offline message came in a 3 s batch or with the batch's end, never singly.
    std::vector<std::string> batched;
    for (const char* name : {"offline", "offlineFinished"})
        for (const auto& e : recorder->named(name))
            for (const auto& m : e.messages) batched.push_back(*m->messageId());
    EXPECT_EQ(batched, std::vector<std::string>{"o1"});
    EXPECT_EQ(recorder->named("message").size(), 1u);
}

TEST_F(ReceiveTest, PayloadsThatAreNotGoodMessagesAreDropped) {
    login();
    auto cipher = [](const std::string& text) {
        auto bytes = NBChatCryptor().encryptData(platform::Bytes(text.begin(), text.end()), {});
        return nb_base64EncodedString(*bytes);
    };
    const std::string encrypt = "<encrypt/>";
    struct Case {
        std::string id, payload, extra;
    };
    const Case cases[] = {
        {"b1", "not json at all", ""},
        {"b2", "[1,2,3]", ""},
        {"b3", "bm90IGNpcGhlcg==", encrypt},  // Base64 that does not decipher
        {"b4", "%%%", encrypt},               // not even Base64
        {"b5", R"({"to":"alice","bodies":"txt"})", ""},
        {"b6", R"({"to":["alice"],"bodies":[]})", ""},
        {"b7", cipher("still not json"), encrypt},
    };
    for (const auto& c : cases) server->send(chatTo("bob", c.id, c.payload, c.extra));
    server->send(chatTo("bob", "good", cipher(textPayload("bob", "alice", "secret hi")), encrypt));
    auto received = recorder->waitFor("message", 1, 20);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->message->messageId(), "good");
    EXPECT_TRUE(received->message->isEncryptedOnServer());
    EXPECT_EQ(std::dynamic_pointer_cast<NBTextMessageBody>(received->message->messageBodies().at(0))->text(),
              "secret hi");
    for (const auto& c : cases) EXPECT_FALSE(stored(c.id)) << c.id;

    // 10 MB of text: the stream refuses the stanza (and comes back), and the pipeline refuses the
    // payload however it arrives.
    const std::string huge = textPayload("bob", "alice", std::string(10 << 20, 'x'));
    auto record = std::make_shared<XMPPChatdata>();
    record->setFromJid("org#app_bob@example.com");
    record->setToJid("org#app_alice@example.com");
    record->setChatId("big1");
    record->setRawMessage(huge);
    chat->chatQueue()->async([&] { chat->xmppDidReceiveMessage(*session, record); });
    server->send(chatTo("bob", "big2", huge));
    ASSERT_TRUE(recorder->waitFor("didReconnect", 1, 20));
    server->send(chatTo("bob", "after", textPayload("bob", "alice", "still here")));
    ASSERT_TRUE(recorder->waitFor("message", 2));
    EXPECT_EQ(recorder->named("message")[1].message->messageId(), "after");
    EXPECT_FALSE(stored("big1"));
    EXPECT_FALSE(stored("big2"));
}

TEST_F(ReceiveTest, AReadWhileDisconnectedIsReplayedOnceAfterTheReconnectWithoutSettingTheFlag) {
    login();
    server->send(chatTo("bob", "r1", textPayload("bob", "alice", "read me")));
    auto received = recorder->waitFor("message");
    ASSERT_TRUE(received);
    auto message = received->message;

    // A reconnect with nothing stored still reports its end.
    server->dropConnection();
    ASSERT_TRUE(recorder->waitFor("didReconnect"));
    EXPECT_FALSE(recorder->waitFor("didReconnect")->error);
    EXPECT_TRUE(recorder->waitFor("willReconnect"));

    sessiontest::switchNetwork(*network, 0);
    server->dropConnection();
    ASSERT_TRUE(sessiontest::eventually([&] { return !session->isConnected(); }));
    chat->sendHasReadResponseForMessage(message);
    EXPECT_FALSE(message->isReadAcked());
    ASSERT_EQ(chat->loadAllReceiptsForType(NBChatManager::kReceiptType).size(), 1u);
    chat->enableDeliveryNotification();
    chat->sendHasDeliveredResponseForMessage(message);
    ASSERT_EQ(chat->loadAllReceiptsForType(NBChatManager::kUnsentDeliveredReceiptType).size(), 1u);

    sessiontest::switchNetwork(*network, 1);
    ASSERT_TRUE(recorder->waitFor("didReconnect", 2));
    ASSERT_TRUE(waitForAcknowledgement("acked", "r1"));
    ASSERT_TRUE(waitForAcknowledgement("delivery", "r1"));
    EXPECT_TRUE(chat->loadAllReceiptsForType(NBChatManager::kReceiptType).empty());
    EXPECT_TRUE(chat->loadAllReceiptsForType(NBChatManager::kUnsentDeliveredReceiptType).empty());
    EXPECT_FALSE(message->isReadAcked());
    EXPECT_FALSE(stored("r1")->isReadAcked());

    // Once more, later: nothing is replayed twice.
    server->dropConnection();
    ASSERT_TRUE(recorder->waitFor("didReconnect", 3));
    EXPECT_EQ(acknowledgements("acked", "r1"), 1u);
    EXPECT_EQ(acknowledgements("delivery", "r1"), 1u);

    // Read while connected: sent once, and the flag set.
    chat->sendHasReadResponseForMessage(message);
    chat->sendHasReadResponseForMessage(message);
    ASSERT_TRUE(sessiontest::eventually([&] { return acknowledgements("acked", "r1") == 2; }));
    EXPECT_TRUE(message->isReadAcked());
    EXPECT_TRUE(stored("r1")->isReadAcked());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(acknowledgements("acked", "r1"), 2u);
}

TEST_F(ReceiveTest, PeersAcknowledgementsMarkMessagesOfConversationsInMemory) {
    login();
    server->answer([](const Element& e) { return e.type() == "chat"; },
                   [](const Element& e) { return std::vector<std::string>{serverAck(e.id(), "")}; });
    auto message = textMessage("bob", "did you read it?");
    std::optional<NBError> error;
    chat->sendMessage(message, nullptr, &error);
    ASSERT_FALSE(error);
    const std::string id = *message->messageId();
    server->send("<message from='org#app_bob@example.com/mobile' id='" + id + "'><body>" + id +
                 "</body><delivery xmlns='urn:xmpp:receipts' id='" + id + "'/></message>");
    server->send("<message from='org#app_bob@example.com/mobile' id='" + id + "'><body>" + id +
                 "</body><acked xmlns='urn:xmpp:receipts' id='" + id + "'/></message>");
    auto read = recorder->waitFor("read");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->receipt->from(), "bob");
    EXPECT_EQ(read->receipt->chatId(), id);
    EXPECT_EQ(read->receipt->conversationChatter(), "bob");
    EXPECT_TRUE(recorder->waitFor("delivered"));
    EXPECT_TRUE(message->isReadAcked());
    EXPECT_TRUE(message->isDeliveredAcked());
    EXPECT_TRUE(stored(id)->isReadAcked());

    // For a conversation not in memory nothing happens.
    server->send(
        "<message from='org#app_zed@example.com/mobile' id='z1'><body>z1</body><acked xmlns='urn:xmpp:receipts' "
        "id='z1'/></message>");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder->named("read").size(), 1u);
}

}  // namespace
