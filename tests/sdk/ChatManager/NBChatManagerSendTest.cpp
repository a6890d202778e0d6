// The send pipeline against the scripted XMPP server and the loopback file store, on a clock scaled
// 100 times: acknowledgements and the server's id, the 120 s wait, the one resend after a
// reconnect, sends handed over while the stream is down, group refusals, forwards and uploads.
#include "BuildPaths.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "ChatPipelineSupport.h"
#include "platform/foundation/HomeFolder.h"
#include "sdk/ChatManager/NBChatManager+Payload.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessagePool.h"

using namespace pipelinetest;
using platform::Clock;
namespace fs = std::filesystem;

namespace {

class SendTest : public PipelineTest {
protected:
    // A test that stopped the clock starts it again: the logoff's waits end on it.
    void TearDown() override {
        Clock::useScaled(100);
        PipelineTest::TearDown();
    }
    // Waits until the chat with this id went out `count` times.
    bool waitForChats(const std::string& id, size_t count) {
        return sessiontest::eventually([&] { return chatsReceived(id) >= count; });
    }
    static std::shared_ptr<NBMessage> storedById(const std::string& id) {
        return DXDBManager::sharedInstance().fetchMessageForID(id);
    }
    std::shared_ptr<NBMessage> fileMessage(const std::string& to, const std::string& bytes) {
        auto payload = NBChatFile::initWithData(platform::Bytes(bytes.begin(), bytes.end()), "notes.txt");
        return NBMessage::initWithReceiver(to, {NBFileMessageBody::initWithChatObject(payload)});
    }
};

TEST_F(SendTest, AnAcknowledgedSendTakesTheServersIdAndACommandMessageIsNotStored) {
    acknowledgeChats();
    login();
    auto message = textMessage("Bob", "hi");
    const std::string clientId = *message->messageId();
    std::optional<NBError> error;
    chat->sendMessage(message, nullptr, &error);
    ASSERT_FALSE(error) << error->description();
    EXPECT_EQ(message->deliveryState(), NBMessageDeliveryStateDelivered);
    EXPECT_EQ(message->messageId(), "S-" + clientId);
    EXPECT_EQ(message->to(), "bob");
    EXPECT_EQ(NBMessagePool::messageWithMessageId("S-" + clientId), message);
    EXPECT_FALSE(NBMessagePool::messageWithMessageId(clientId));
    auto stored = storedById("S-" + clientId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->deliveryState(), NBMessageDeliveryStateDelivered);
    EXPECT_FALSE(storedById(clientId));
    // The stanza carries the envelope under the client's id.
    auto stanza = server->waitForStanza([&](const auto& e) { return e.id() == clientId; });
    ASSERT_TRUE(stanza);
    EXPECT_EQ(stanza->attributeString("to"), "org#app_bob@example.com");
    auto envelope = Value::parse(stanza->childText("body"));
    EXPECT_EQ(envelope["from"], "alice");
    EXPECT_EQ(envelope["to"], "bob");
    EXPECT_EQ(envelope["bodies"][0]["msg"], "hi");
    // The first message to bob made the conversation, announced once.
    ASSERT_TRUE(recorder->waitFor("conversations"));

    auto command =
        NBMessage::initWithReceiver("carol", {NBCommandMessageBody::initWithChatObject(NBChatCommand::init())});
    chat->sendMessage(command, nullptr, &error);
    EXPECT_FALSE(error) << error->description();
    EXPECT_EQ(command->deliveryState(), NBMessageDeliveryStateDelivered);
    EXPECT_FALSE(storedById(*command->messageId()));
    EXPECT_FALSE(DXDBManager::sharedInstance().fetchConversationForChatter("carol", "alice"));
    EXPECT_EQ(recorder->named("conversations").size(), 1u);
}

TEST_F(SendTest, WithoutAcknowledgementTheSendFailsAfter120Seconds) {
    login();
    auto message = textMessage("bob", "anyone?");
    const double began = Clock::now();
    std::optional<NBError> error;
    chat->sendMessage(message, nullptr, &error);
    const double waited = Clock::now() - began;
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, NBError(1004, "server timeout."));
    EXPECT_GE(waited, 120);
    EXPECT_LT(waited, 240);  // one wait, not two
    EXPECT_EQ(message->deliveryState(), NBMessageDeliveryStateFailed);
    EXPECT_EQ(storedById(*message->messageId())->deliveryState(), NBMessageDeliveryStateFailed);
}

TEST_F(SendTest, ADropInTheFirstWaitResendsOnceAndADropInTheSecondFailsAtOnce) {
    login();
    // The drops must land inside the two-minute waits: 12 s of real time each, not 1.2 s.
    platform::Clock::useScaled(10);
    auto first = textMessage("bob", "one");
    chat->asyncSendMessage(first, nullptr);
    const std::string id = *first->messageId();
    ASSERT_TRUE(waitForChats(id, 1));
    server->dropConnection();
    ASSERT_TRUE(recorder->waitFor("didReconnect"));
    ASSERT_TRUE(waitForChats(id, 2));
    server->send(serverAck(id, "S1"));
    auto sent = recorder->waitFor("didSend");
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->error);
    EXPECT_EQ(first->messageId(), "S1");
    EXPECT_EQ(chatsReceived(id), 2u);

    auto second = textMessage("bob", "two");
    chat->asyncSendMessage(second, nullptr);
    const std::string secondId = *second->messageId();
    ASSERT_TRUE(waitForChats(secondId, 1));
    server->dropConnection();
    ASSERT_TRUE(recorder->waitFor("didReconnect", 2));
    ASSERT_TRUE(waitForChats(secondId, 2));
    const double resentAt = Clock::now();
    server->dropConnection();
    auto failed = recorder->waitFor("didSend", 2);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, NBError(1004, "server timeout."));
    EXPECT_LT(Clock::now() - resentAt, 120);  // not after a wait of its own
    EXPECT_EQ(chatsReceived(secondId), 2u);
}

TEST_F(SendTest, ALeftOverWakeDoesNotEndTheWaitForTheResendsAcknowledgement) {
    login();
    auto message = textMessage("bob", "hello");
    chat->asyncSendMessage(message, nullptr);
    const std::string id = *message->messageId();
    ASSERT_TRUE(waitForChats(id, 1));
    // Two reconnects' wakes reach the send before it runs again: it resends once, and the second
    // wake is no outcome of its second wait.
    chat->resendMessagesIfNecessary();
    chat->resendMessagesIfNecessary();
    ASSERT_TRUE(waitForChats(id, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(recorder->named("didSend").empty());
    server->send(serverAck(id, "S9"));
    auto sent = recorder->waitFor("didSend");
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->error);
    EXPECT_EQ(chatsReceived(id), 2u);
}

TEST_F(SendTest, AnAcknowledgementThatLandsBeforeTheWakeIsHandledWins) {
    login();
    auto message = textMessage("bob", "hello");
    chat->asyncSendMessage(message, nullptr);
    const std::string id = *message->messageId();
    ASSERT_TRUE(waitForChats(id, 1));
    // The acknowledgement is handled on chat_queue before the send wakes for a resend: it is
    // acknowledged, and no resend goes out.
    auto sessionEvents = std::make_shared<sessiontest::Listener>();
    session->addDelegate(sessionEvents, platform::dispatch::Queue::serial("test.session"));
    std::promise<void> hold;
    auto held = hold.get_future().share();
    chat->chatQueue()->async([held] { held.wait(); });
    server->send(serverAck(id, "S7"));
    ASSERT_TRUE(sessionEvents->waitFor("success"));  // the chat manager's copy waits on chat_queue
    chat->chatQueue()->async([self = chat] { self->resendMessagesIfNecessary(); });
    hold.set_value();
    auto sent = recorder->waitFor("didSend");
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->error);
    EXPECT_EQ(message->messageId(), "S7");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(chatsReceived(id), 1u);
}

TEST_F(SendTest, ASendHandedOverWhileDownFailsAndTheSessionSendsItAfterTheReconnect) {
    login();
    files.setHold(true);
    auto message = fileMessage("bob", "attached bytes");
    chat->asyncSendMessage(message, nullptr);
    ASSERT_TRUE(sessiontest::eventually([&] { return files.waiting() == 1; }));
    // The stream goes while the file uploads, with no network to come back on.
    sessiontest::switchNetwork(*network, 0);
    server->dropConnection();
    ASSERT_TRUE(sessiontest::eventually([&] { return !session->isConnected(); }));
    files.setHold(false);
    auto failed = recorder->waitFor("didSend");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, NBError(1004, "server timeout."));
    EXPECT_EQ(message->deliveryState(), NBMessageDeliveryStateFailed);
    EXPECT_EQ(chatsReceived(*message->messageId()), 0u);

    sessiontest::switchNetwork(*network, 1);
    EXPECT_TRUE(waitForChats(*message->messageId(), 1));
}

TEST_F(SendTest, GroupRefusalsAreReportedWithTheirTextsAndMarkTheMessageFailed) {
    login();
    struct Case {
        std::string stanzaId, code, messageId, text;
    };
    const Case cases[] = {
        {"x_m1", "406", "m1", "你不是该群成员，不能发消息"},
        {"m2", "404", "m2", "该群已销毁"},
        {"a_b_c", "503", "a_b_c", "发送群消息失败"},
    };
    size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stanzaId);
        auto pooled = textMessage("123", "x");
        pooled->setMessageId(c.messageId);
        pooled->setDeliveryState(NBMessageDeliveryStateDelivering);
        NBMessagePool::addMessageToPool(pooled);
        server->send("<message type='error' from='org#app_123@conference.example.com/alice' id='" + c.stanzaId +
                     "'><body>x</body><error code='" + c.code + "' type='cancel'/></message>");
        auto refused = recorder->waitFor("refused", ++count);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->id, c.messageId);
        EXPECT_EQ(refused->chatter, "123");
        EXPECT_EQ(refused->error, NBError(1008, c.text));
        EXPECT_TRUE(sessiontest::eventually([&] { return pooled->deliveryState() == NBMessageDeliveryStateFailed; }));
    }
    // A one-to-one bounce marks the message but raises no group event.
    server->send("<message type='error' from='org#app_bob@example.com' id='m4'><error code='503'/></message>");
    server->send(
        "<message type='error' from='org#app_123@conference.example.com' id='m5'><error code='406'/></message>");
    ASSERT_TRUE(recorder->waitFor("refused", count + 1));
    EXPECT_EQ(recorder->named("refused").back().id, "m5");
}

TEST_F(SendTest, SendsNeedALoginAndAMessage) {
    std::optional<NBError> error;
    auto message = textMessage("bob", "x");
    chat->sendMessage(message, nullptr, &error);
    EXPECT_EQ(error, NBError(1002, "Not logged"));
    chat->asyncSendMessage(message, nullptr);
    ASSERT_TRUE(recorder->waitFor("didSend"));
    EXPECT_EQ(recorder->names(), (std::vector<std::string>{"willSend", "didSend"}));
    EXPECT_EQ(recorder->named("willSend")[0].error, NBError(1002, "Not logged"));

    std::optional<NBError> prepared;
    bool prepareCalled = false;
    std::promise<std::optional<NBError>> completed;
    chat->asyncSendMessage(
        message, nullptr,
        [&](const auto&, const auto& e) {
            prepared = e;
            prepareCalled = true;
        },
        nullptr, [&](const auto&, const auto& e) { completed.set_value(e); },
        platform::dispatch::Queue::serial("test.done"));
    EXPECT_TRUE(testsupport::runMainUntil([&] { return prepareCalled; }));  // on the main queue
    EXPECT_EQ(prepared, NBError(1002, "Not logged"));
    EXPECT_EQ(completed.get_future().get(), NBError(1002, "Not logged"));

    login();
    chat->sendMessage(nullptr, nullptr, &error);
    EXPECT_EQ(error, NBError(1017, "The message is empty!"));
}

TEST_F(SendTest, AForwardHasANewIdNewFilesAndOnlyTheGivenExt) {
    acknowledgeChats();
    login();
    auto original = fileMessage("bob", "the file's bytes");
    original->setExt(Value{{"nickname", "A"}});
    std::optional<NBError> error;
    chat->sendMessage(original, nullptr, &error);
    ASSERT_FALSE(error) << error->description();

    auto forward = chat->forwardMessage(original, Value{{"forwarded", true}}, "carol", false, nullptr, &error);
    ASSERT_FALSE(error) << error->description();
    ASSERT_TRUE(forward);
    EXPECT_NE(forward->messageId(), original->messageId());
    EXPECT_EQ(forward->to(), "carol");
    EXPECT_EQ(forward->ext(), (Value{{"forwarded", true}}));
    auto copy = std::dynamic_pointer_cast<NBFileMessageBody>(forward->messageBodies().at(0));
    auto source = std::dynamic_pointer_cast<NBFileMessageBody>(original->messageBodies().at(0));
    EXPECT_NE(copy->localPath(), source->localPath());
    EXPECT_EQ(platform::readFileBytes(*copy->localPath()), platform::readFileBytes(*source->localPath()));
    EXPECT_NE(copy->remotePath(), source->remotePath());
    EXPECT_EQ(files.file(copy->uuid().value_or("")), "the file's bytes");
    EXPECT_EQ(copy->displayName(), "notes.txt");
}

// A forwarded video carries a cover made from its copied file, as a video sent from a file does,
// so that its receivers have a picture to show. A file that is no movie has no cover (and is sent
// without one) and keeps the length its sender gave.
TEST_F(SendTest, AForwardedVideoCarriesACoverOfItsOwn) {
    acknowledgeChats();
    login();
    const std::string movie = std::string(BREVANO_SOURCE_DIR) + "/scenarios/media/movie.mov";
    const std::string notAMovie = (fs::path(platform::tmpPath()) / "not-a-movie.mp4").string();
    std::ofstream(notAMovie) << "no frames here";
    struct Case {
        const char* name;
        std::string file;
        bool hasCover;
    } cases[] = {{"a movie", movie, true}, {"not a movie", notAMovie, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = NBVideoMessageBody::initWithChatObject(NBChatVideo::initWithFile(c.file, "video.mp4"));
        if (!c.hasCover) source->setDuration(7);  // as its sender tells it: the file tells none
        const int64_t length = source->duration();
        ASSERT_GT(length, 0);
        auto original = NBMessage::initWithReceiver("bob", {source});
        std::optional<NBError> error;
        chat->sendMessage(original, nullptr, &error);
        ASSERT_FALSE(error) << error->description();

        auto forward = chat->forwardMessage(original, std::nullopt, "carol", false, nullptr, &error);
        ASSERT_FALSE(error) << error->description();
        ASSERT_TRUE(forward);
        auto copy = std::dynamic_pointer_cast<NBVideoMessageBody>(forward->messageBodies().at(0));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->duration(), length);
        EXPECT_EQ(copy->size().width, source->size().width);
        EXPECT_EQ(copy->size().height, source->size().height);
        if (!c.hasCover) {
            // Sent without a cover, as the source was.
            EXPECT_FALSE(source->thumbnailLocalPath());
            EXPECT_FALSE(copy->thumbnailLocalPath());
            EXPECT_FALSE(copy->thumbnailRemotePath());
            continue;
        }
        ASSERT_TRUE(copy->thumbnailLocalPath());
        EXPECT_NE(copy->thumbnailLocalPath(), source->thumbnailLocalPath());
        EXPECT_TRUE(fs::exists(*copy->thumbnailLocalPath()));
        EXPECT_GT(copy->size().width, 0);
        // Uploaded beside the film, for the receivers to fetch.
        ASSERT_TRUE(copy->thumbnailRemotePath());
        const auto cover = platform::readFileBytes(*copy->thumbnailLocalPath()).value_or(platform::Bytes{});
        EXPECT_EQ(files.file(copy->thumbnailUuid().value_or("")), std::string(cover.begin(), cover.end()));
    }
}

TEST_F(SendTest, UploadsEncipheredThumbnailThenFileAndReportProgressEndingAtOne) {
    acknowledgeChats();
    login();
    std::vector<uint8_t> rgba(64 * 48 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
    auto picture = platform::media::Picture::fromPixels(64, 48, rgba);
    auto image = NBImageMessageBody::initWithImage(NBChatImage::initWithUIImage(picture, "photo.jpg"), nullptr);
    auto message = NBMessage::initWithReceiver("bob", {image});
    message->setRequireEncryption(true);
    auto progress = std::make_shared<ProgressLog>();
    std::optional<NBError> error;
    chat->sendMessage(message, progress, &error);
    ASSERT_FALSE(error) << error->description();
    const auto requests = files.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Thumbnail first, then the file, both enciphered with the message's cryptor.
    EXPECT_EQ(image->thumbnailRemotePath(), files.url("u1"));
    EXPECT_EQ(image->thumbnailSecretKey(), "s1");
    EXPECT_EQ(image->remotePath(), files.url("u2"));
    EXPECT_EQ(image->secretKey(), "s2");
    auto plainFile = platform::readFileBytes(*image->localPath());
    const std::string uploaded = files.file("u2");
    auto deciphered = chat->chatCryptor()->decryptData(platform::Bytes(uploaded.begin(), uploaded.end()), {message});
    EXPECT_EQ(deciphered, plainFile);
    EXPECT_EQ(requests[0].headers.find("Authorization")->second, "Bearer stored-token");
    // No enciphered copy is left in the temporary folder.
    size_t left = 0;
    for (const auto& entry : fs::recursive_directory_iterator(platform::tmpPath()))
        if (entry.is_regular_file() && entry.path().filename() == fs::path(*image->localPath()).filename()) ++left;
    EXPECT_EQ(left, 0u);
    const auto values = progress->of(image);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.front(), 0.0f);
    EXPECT_EQ(values.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));

    // Without encryption only the file goes up.
    auto plain = NBMessage::initWithReceiver(
        "bob", {NBImageMessageBody::initWithImage(NBChatImage::initWithUIImage(picture, "p2.jpg"), nullptr)});
    chat->sendMessage(plain, nullptr, &error);
    ASSERT_FALSE(error);
    EXPECT_EQ(files.requests().size(), 3u);
    EXPECT_FALSE(std::dynamic_pointer_cast<NBImageMessageBody>(plain->messageBodies()[0])->thumbnailRemotePath());
}

}  // namespace

// A send waits for its acknowledgement without a thread of its own: a burst far larger than any
// number of threads is on the wire before the first acknowledgement, and each send ends with its
// own acknowledgement, in their order.
TEST_F(SendTest, ABurstIsOnTheWireBeforeAnyAcknowledgementAndEndsInTheOrderOfTheAcknowledgements) {
    login();
    // The clock stands still, so that no send reaches its 120 s wait however long the burst takes
    // to go out on a slow machine.
    Clock::useVirtual();
    constexpr size_t kBurst = 600;
    std::vector<std::string> ids;
    for (size_t i = 0; i < kBurst; ++i) {
        auto message = textMessage("bob", "n" + std::to_string(i));
        chat->asyncSendMessage(message, nullptr);
        ids.push_back(*message->messageId());
    }
    ASSERT_TRUE(sessiontest::eventually([&] { return chatsReceived(ids.back()) == 1; }));
    for (const auto& id : ids) EXPECT_EQ(chatsReceived(id), 1u) << id;
    EXPECT_TRUE(recorder->named("didSend").empty());

    // Acknowledged backwards: the last one sent ends first.
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) server->send(serverAck(*id, "S-" + *id));
    ASSERT_TRUE(recorder->waitFor("didSend", kBurst));
    auto sent = recorder->named("didSend");
    for (size_t i = 0; i < kBurst; ++i) {
        EXPECT_FALSE(sent[i].error);
        EXPECT_EQ(sent[i].message->messageId(), "S-" + ids[kBurst - 1 - i]);
        // Reported once its outcome was stored.
        auto stored = storedById("S-" + ids[i]);
        ASSERT_TRUE(stored) << ids[i];
        EXPECT_EQ(stored->deliveryState(), NBMessageDeliveryStateDelivered);
    }
}

// Pages read from the store while sends adopt the server's ids hold the sent objects themselves:
// a row may still carry the client's id when its object already has the server's, and the page
// must not make a second object of it.
TEST_F(SendTest, PagesReadWhileSendsAdoptTheServersIdsHoldTheSentObjects) {
    login();
    Clock::useVirtual();
    constexpr size_t kBurst = 200;
    std::set<std::shared_ptr<NBMessage>> sent;
    std::vector<std::string> ids;
    for (size_t i = 0; i < kBurst; ++i) {
        auto message = textMessage("bob", "p" + std::to_string(i));
        chat->asyncSendMessage(message, nullptr);
        sent.insert(message);
        ids.push_back(*message->messageId());
    }
    ASSERT_TRUE(sessiontest::eventually([&] { return chatsReceived(ids.back()) == 1; }));

    auto conversation = chat->conversationForChatter("bob", false);
    std::atomic<bool> acknowledged{false};
    auto pages = std::async(std::launch::async, [&] {
        std::vector<std::shared_ptr<NBMessage>> loaded;
        while (!acknowledged)
            if (auto page = conversation->loadNumbersOfMessages(kBurst, INT64_MAX))
                loaded.insert(loaded.end(), page->begin(), page->end());
        return loaded;
    });
    for (const auto& id : ids) server->send(serverAck(id, "S-" + id));
    ASSERT_TRUE(recorder->waitFor("didSend", kBurst));
    acknowledged = true;
    size_t strangers = 0;
    for (const auto& message : pages.get()) strangers += sent.count(message) ? 0 : 1;
    EXPECT_EQ(strangers, 0u);
    for (const auto& id : ids) EXPECT_FALSE(NBMessagePool::messageWithMessageId(id)) << id;
}
