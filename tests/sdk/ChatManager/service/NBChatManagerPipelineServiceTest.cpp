// Two SDK clients, each in a process of its own, chatting through the local messaging service:
// acknowledged sends with the service's ids, read and delivered acknowledgements, offline
// messages, command messages, forwards, and attachments through the service's file store.
#include "OwnTestService.h"
#include "SdkClient.h"
#include "TestService.h"
#include "tests/tools/testservice/ServiceClient.h"

#include <algorithm>
#include <thread>

using testsupport::SdkClient;
using Json = SdkClient::Json;

namespace {

class PipelineService : public TestServiceTest {
protected:
    void SetUp() override {
        TestServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string home = std::getenv("BREVANO_HOME");
        // Real time: a receiver opens its 3 s offline batch window before it stores the message, and
        // under load a store write outlasts a window cut down by a faster clock; the message is then
        // stored but never announced.
        const std::vector<std::pair<std::string, std::string>> env = {{"BREVANO_CLOCK_SCALE", "1"}};
        alice = SdkClient::start(home + "/alice", env);
        bob = SdkClient::start(home + "/bob", env);
        ASSERT_TRUE(alice && bob);
        aliceUser = testservice::registerUser(service(), "alice");
        bobUser = testservice::registerUser(service(), "bob");
        for (auto* client : {alice.get(), bob.get()}) ASSERT_TRUE(client->useService(service())["error"].is_null());
        loginBob();
        auto reply = alice->request("login " + aliceUser.name + " " + aliceUser.password);
        ASSERT_TRUE(reply["error"].is_null()) << reply.dump();
    }
    void loginBob() {
        auto reply = bob->request("login " + bobUser.name + " " + bobUser.password);
        ASSERT_TRUE(reply["error"].is_null()) << reply.dump();
    }
    // Sends from alice and expects the service's acknowledgement; the message as it ended.
    Json send(Json message) {
        auto reply = alice->request("send", message, 60);
        EXPECT_TRUE(reply["error"].is_null()) << reply.dump();
        EXPECT_EQ(reply["message"]["state"], 2) << reply.dump();
        return reply["message"];
    }
    // The event of `client` with this name whose message (or receipt) has the id.
    static Json eventFor(SdkClient& client, const std::string& name, const std::string& id, double seconds = 20) {
        for (size_t n = 1;; ++n) {
            auto found = client.waitForEvent(name, n, seconds);
            if (found.is_null()) return found;
            if (found.value("chatId", "") == id || (found.contains("message") && found["message"]["id"] == id))
                return found;
        }
    }

    std::unique_ptr<SdkClient> alice, bob;
    testservice::User aliceUser, bobUser;
};

TEST_F(PipelineService, TextsAreAcknowledgedWithTheServicesIdReadAndDelivered) {
    bob->request("set deliveryNotification true");
    const size_t listsBefore = alice->events("didUpdateConversationList").size();
    auto sent = send({{"to", bobUser.name}, {"text", "hello bob"}});
    const std::string id = sent["id"];
    auto stored = alice->request("stored " + id)["message"];
    EXPECT_EQ(stored["state"], 2);
    EXPECT_EQ(alice->request("message " + id)["message"]["id"], id);
    // The first message to bob made one conversation.
    EXPECT_FALSE(alice->waitForEvent("didUpdateConversationList", listsBefore + 1).is_null());

    auto received = eventFor(*bob, "didReceiveMessage", id);
    ASSERT_FALSE(received.is_null());
    EXPECT_EQ(received["message"]["from"], aliceUser.name);
    EXPECT_EQ(received["message"]["bodies"][0]["text"], "hello bob");
    EXPECT_EQ(bob->request("stored " + id)["message"]["id"], id);

    // bob asked for delivered acknowledgements; then bob reads it.
    EXPECT_FALSE(eventFor(*alice, "didReceiveHasDeliveredResponse", id).is_null());
    bob->request("read " + id);
    auto read = eventFor(*alice, "didReceiveHasReadResponse", id);
    ASSERT_FALSE(read.is_null());
    EXPECT_EQ(read["chatter"], bobUser.name);
    EXPECT_EQ(alice->request("stored " + id)["message"]["isReadAcked"], true);
    EXPECT_EQ(bob->request("stored " + id)["message"]["isReadAcked"], true);

    // alice did not ask for delivered acknowledgements: bob gets none.
    auto back = bob->request("send", {{"to", aliceUser.name}, {"text", "hi alice"}}, 60);
    ASSERT_EQ(back["message"]["state"], 2) << back.dump();
    EXPECT_FALSE(eventFor(*alice, "didReceiveMessage", back["message"]["id"]).is_null());
    EXPECT_TRUE(bob->waitForEvent("didReceiveHasDeliveredResponse", 1, 1).is_null());
    EXPECT_EQ(alice->events("didUpdateConversationList").size(), listsBefore + 1);

    // A command message is announced and never stored.
    auto command = send({{"to", bobUser.name}, {"cmd", "refresh"}});
    EXPECT_FALSE(eventFor(*bob, "didReceiveCmdMessage", command["id"]).is_null());
    EXPECT_TRUE(bob->request("stored " + command["id"].get<std::string>())["message"].is_null());
}

TEST_F(PipelineService, OfflineMessagesArriveInABatchAndForwardsAreNewMessages) {
    const std::string session = bob->request("state")["session"];
    ASSERT_FALSE(session.empty());
    ASSERT_TRUE(bob->request("logoff")["error"].is_null());
    ASSERT_TRUE(testservice::waitUntilSessionDropped(service(), session));  // a logoff only tells the stream to close
    std::vector<std::string> offline;
    for (int i = 0; i < 3; ++i)
        offline.push_back(send({{"to", bobUser.name}, {"text", "away " + std::to_string(i)}})["id"]);
    loginBob();
    // An online message after the offline ones ends the batch.
    auto online = send({{"to", bobUser.name}, {"text", "back?"}});
    EXPECT_FALSE(eventFor(*bob, "didReceiveMessage", online["id"]).is_null());
    auto finished = bob->waitForEvent("didFinishedReceiveOfflineMessages", 1, 20);
    ASSERT_FALSE(finished.is_null());
    std::vector<std::string> batched;
    for (const auto& e : bob->events("didReceiveOfflineMessages"))
        for (const auto& id : e["ids"]) batched.push_back(id);
    for (const auto& id : finished["ids"]) batched.push_back(id);
    std::sort(batched.begin(), batched.end());
    std::sort(offline.begin(), offline.end());
    EXPECT_EQ(batched, offline);
    for (const auto& id : offline) EXPECT_EQ(bob->request("stored " + id)["message"]["id"], id);
    EXPECT_EQ(bob->events("didReceiveMessage").size(), 1u);

    auto original = send({{"to", bobUser.name}, {"file", "file contents"}, {"ext", {{"keep", false}}}});
    auto forward = alice->request("forward", {{"id", original["id"]}, {"to", bobUser.name}, {"ext", {{"fwd", 1}}}}, 60);
    ASSERT_TRUE(forward["error"].is_null()) << forward.dump();
    auto copy = forward["message"];
    EXPECT_NE(copy["id"], original["id"]);
    EXPECT_NE(copy["bodies"][0]["remote"], original["bodies"][0]["remote"]);
    EXPECT_EQ(copy["bodies"][0]["file"], original["bodies"][0]["file"]);
    EXPECT_EQ(copy["ext"], (Json{{"fwd", 1}}));
    auto received = eventFor(*bob, "didReceiveMessage", copy["id"]);
    ASSERT_FALSE(received.is_null());
    EXPECT_EQ(received["message"]["ext"], (Json{{"fwd", 1}}));
}

// With the clock 100 times faster after the login, the 3 s batch windows last 30 ms, and many close
// while an offline burst is being stored: every message is still announced in a batch, once.
TEST_F(PipelineService, EveryMessageOfAnOfflineBurstIsAnnouncedOnceWhenWindowsCloseMeanwhile) {
    bob = SdkClient::start(std::string(std::getenv("BREVANO_HOME")) + "/bob-fast", {{"BREVANO_CLOCK_SCALE", "1"}});
    ASSERT_TRUE(bob && bob->useService(service())["error"].is_null());
    // The login's TLS handshake runs in real time (it is slow under the sanitizers); what follows it
    // a hundred times faster.
    const auto loginBobThenSpeedUp = [&] {
        bob->request("clock 1");
        loginBob();
        bob->request("clock 100");
    };
    loginBobThenSpeedUp();
    const size_t online = 100, offline = 400;
    alice->request("burst", {{"to", bobUser.name}, {"count", online}, {"size", 64}}, 60);
    ASSERT_FALSE(bob->waitForEvent("didReceiveMessage", online, 120).is_null());

    const std::string session = bob->request("state")["session"];
    ASSERT_TRUE(bob->request("logoff")["error"].is_null());
    ASSERT_TRUE(testservice::waitUntilSessionDropped(service(), session));  // a logoff only tells the stream to close
    alice->request("burst", {{"to", bobUser.name}, {"count", offline}, {"size", 64}}, 60);
    ASSERT_FALSE(alice->waitForEvent("didSendMessage", online + offline, 120).is_null());
    std::vector<std::string> sent;
    auto acknowledged = alice->events("didSendMessage");
    for (size_t i = online; i < acknowledged.size(); ++i) sent.push_back(acknowledged[i]["message"]["id"]);
    loginBobThenSpeedUp();

    std::vector<std::string> announced;
    for (int wait = 0; wait < 1200 && announced.size() < offline; ++wait) {  // a hang catch of 2 min
        if (wait) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        announced.clear();
        for (const char* name : {"didReceiveOfflineMessages", "didFinishedReceiveOfflineMessages"})
            for (const auto& e : bob->events(name))
                for (const auto& id : e["ids"]) announced.push_back(id);
    }
    std::sort(announced.begin(), announced.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(announced, sent);
    EXPECT_EQ(bob->events("didReceiveMessage").size(), online);
}

TEST_F(PipelineService, ImagesTravelThroughTheServicesFileStore) {
    // Enciphered: the sender's own thumbnail goes up first; bob's queue deciphers it, and a full
    // fetch yields the original bytes.
    auto secret = send({{"to", bobUser.name}, {"image", {64, 48}}, {"encrypt", true}});
    const auto& body = secret["bodies"][0];
    EXPECT_NE(body["thumbRemote"], "");
    EXPECT_NE(body["remote"], "");
    auto downloaded = eventFor(*bob, "didFetchingMessageAttachments", secret["id"]);
    ASSERT_FALSE(downloaded.is_null());
    EXPECT_EQ(downloaded["message"]["encrypted"], true);
    EXPECT_EQ(downloaded["message"]["bodies"][0]["thumbFile"], body["thumbFile"]);
    EXPECT_TRUE(downloaded["message"]["bodies"][0]["file"].is_null());
    auto fetched = bob->request("fetch " + secret["id"].get<std::string>(), 60);
    ASSERT_TRUE(fetched["error"].is_null()) << fetched.dump();
    EXPECT_EQ(fetched["message"]["bodies"][0]["file"], body["file"]);

    // Plain: only the file goes up, and bob's thumbnail is the one the service makes.
    auto plain = send({{"to", bobUser.name}, {"image", {64, 48}}});
    EXPECT_EQ(plain["bodies"][0]["thumbRemote"], "");
    auto thumbnail = eventFor(*bob, "didFetchingMessageAttachments", plain["id"]);
    ASSERT_FALSE(thumbnail.is_null());
    EXPECT_FALSE(thumbnail["message"]["bodies"][0]["thumbFile"].is_null());
    EXPECT_EQ(thumbnail["message"]["bodies"][0]["thumbStatus"], 1);
}

// A file larger than what the service reads whole goes up streamed to its file store and comes
// back byte for byte.
TEST_F(PipelineService, ALargeFileIsSentAndFetchedWhole) {
    std::string text(8u << 20, ' ');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + (i * 7 + i / 4093) % 26);
    auto sent = send({{"to", bobUser.name}, {"file", text}});
    ASSERT_NE(sent["bodies"][0].value("remote", ""), "");
    ASSERT_FALSE(eventFor(*bob, "didReceiveMessage", sent["id"], 60).is_null());
    auto fetched = bob->request("fetch " + sent["id"].get<std::string>(), 120);
    ASSERT_TRUE(fetched["error"].is_null()) << fetched["error"].dump();
    EXPECT_TRUE(fetched["message"]["bodies"][0]["file"] == sent["bodies"][0]["file"]);
    EXPECT_FALSE(sent["bodies"][0]["file"].is_null());
}

// The service's quota for a user's chat files, 200,000 bytes on a service of the test's own: a file
// that would go beyond it fails its send with the service's reason and reaches nobody, while texts
// and files within it still go.
class QuotaService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(own.started());
        const std::string home = std::getenv("BREVANO_HOME");
        alice = SdkClient::start(home + "/alice");
        bob = SdkClient::start(home + "/bob");
        ASSERT_TRUE(alice && bob);
        aliceUser = testservice::registerUser(own.service(), "alice");
        bobUser = testservice::registerUser(own.service(), "bob");
        for (auto [client, user] : {std::pair{alice.get(), &aliceUser}, std::pair{bob.get(), &bobUser}}) {
            ASSERT_TRUE(client->useService(own.service())["error"].is_null());
            auto login = client->request("login " + user->name + " " + user->password, 60);
            ASSERT_TRUE(login["error"].is_null()) << login.dump();
        }
    }

    testsupport::OwnTestService own{"quota-sdk-", "--chatfile-quota 200000"};
    std::unique_ptr<SdkClient> alice, bob;
    testservice::User aliceUser, bobUser;
};

TEST_F(QuotaService, AFileBeyondTheUsersQuotaFailsItsSendAndTheRestStillGoes) {
    struct Send {
        Json message;
        bool sent;
    };
    const std::vector<Send> sends = {
        {{{"to", bobUser.name}, {"file", std::string(150000, 'a')}}, true},
        {{{"to", bobUser.name}, {"file", std::string(60000, 'b')}}, false},
        {{{"to", bobUser.name}, {"text", "still here"}}, true},
        {{{"to", bobUser.name}, {"file", std::string(40000, 'c')}}, true},
    };
    std::vector<std::string> delivered;
    for (const auto& send : sends) {
        auto reply = alice->request("send", send.message, 60);
        SCOPED_TRACE(reply.dump().substr(0, 300));
        if (send.sent) {
            EXPECT_TRUE(reply["error"].is_null());
            EXPECT_EQ(reply["message"]["state"], 2);
            delivered.push_back(reply["message"]["id"]);
        } else {
            ASSERT_FALSE(reply["error"].is_null());
            EXPECT_NE(reply["error"].value("description", "").find("quota_exceeded"), std::string::npos);
            EXPECT_EQ(reply["message"]["state"], 3);
        }
    }
    ASSERT_FALSE(bob->waitForEvent("didReceiveMessage", delivered.size(), 60).is_null());
    std::vector<std::string> received;
    for (const auto& event : bob->events("didReceiveMessage")) received.push_back(event["message"]["id"]);
    EXPECT_EQ(received, delivered);
}

}  // namespace
