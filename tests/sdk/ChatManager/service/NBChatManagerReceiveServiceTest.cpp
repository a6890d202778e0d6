// What a receiver makes of payloads that a peer of another make could send, through the local
// messaging service: alice writes the chat payload herself, bob's SDK receives it.
#include <algorithm>

#include "SdkClient.h"
#include "TestService.h"
#include "tests/tools/testservice/ServiceClient.h"

using testsupport::SdkClient;
using Json = SdkClient::Json;

namespace {

// Fixture with two SDK clients on the shared service, each logged in as a user registered for this
// test.
class ReceiveService : public TestServiceTest {
protected:
    void SetUp() override {
        TestServiceTest::SetUp();
        // When the base setup skipped or failed fatally there is no service to use, so no clients
        // are started.
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string home = std::getenv("BREVANO_HOME");
        alice = SdkClient::start(home + "/alice");
        bob = SdkClient::start(home + "/bob");
        ASSERT_TRUE(alice && bob);
        aliceUser = testservice::registerUser(service(), "alice");
        bobUser = testservice::registerUser(service(), "bob");
        // Each client is pointed at the service before it logs in; an ASSERT failing here returns
        // from SetUp and ends the test.
        for (auto [client, user] : {std::pair{alice.get(), &aliceUser}, std::pair{bob.get(), &bobUser}}) {
            ASSERT_TRUE(client->useService(service())["error"].is_null());
            auto login = client->request("login " + user->name + " " + user->password);
            ASSERT_TRUE(login["error"].is_null()) << login.dump();
        }
    }
    // alice's text to bob with this "ext", written as it stands.
    void sendRaw(const std::string& text, const Json& ext) {
        // The chat payload is written by hand rather than through the SDK's message building, so
        // "ext" reaches bob exactly as given, even when it is not an object.
        const Json payload = {{"from", aliceUser.name},
                              {"to", bobUser.name},
                              {"bodies", {{{"type", "txt"}, {"msg", text}}}},
                              {"ext", ext}};
        auto reply = alice->request("raw", {{"to", bobUser.name}, {"payload", payload}});
        ASSERT_EQ(reply["sent"], true) << reply.dump();
    }
    // The message bob announced with this text; null when none came in time.
    Json receivedWithText(const std::string& text) {
        // Looks at bob's n-th didReceiveMessage, for n = 1, 2, …, each waited for up to 20 s, and
        // returns the first whose first body has the text. If the n-th never comes, the result is
        // null.
        for (size_t n = 1;; ++n) {
            auto event = bob->waitForEvent("didReceiveMessage", n, 20);
            if (event.is_null() || event["message"]["bodies"][0].value("text", "") == text) return event;
        }
    }

    std::unique_ptr<SdkClient> alice, bob;
    testservice::User aliceUser, bobUser;
};

TEST_F(ReceiveService, AnExtensionThatIsNoObjectIsLeftOutAndTheMessageKept) {
    // One value each of array, string, number and boolean, none of them a JSON object.
    const Json odd[] = {Json::array({1, 2}), "head_id", 42, true};
    for (size_t i = 0; i < std::size(odd); ++i) sendRaw("odd " + std::to_string(i), odd[i]);
    // A control message whose object "ext" must come through unchanged.
    sendRaw("fine", {{"nickname", "Alice"}});
    std::vector<std::string> ids;
    for (size_t i = 0; i < std::size(odd); ++i) {
        SCOPED_TRACE(odd[i].dump());
        auto received = receivedWithText("odd " + std::to_string(i));
        ASSERT_FALSE(received.is_null());
        const Json& message = received["message"];
        EXPECT_EQ(message["from"], aliceUser.name);
        EXPECT_EQ(message["chatter"], aliceUser.name);
        EXPECT_TRUE(message["ext"].is_null());
        ASSERT_FALSE(message["id"].get<std::string>().empty());
        ids.push_back(message["id"]);
        // Stored like any other message.
        auto stored = bob->request("stored " + ids.back())["message"];
        EXPECT_EQ(stored["bodies"][0]["text"], "odd " + std::to_string(i));
        EXPECT_TRUE(stored["ext"].is_null());
    }
    auto fine = receivedWithText("fine");
    ASSERT_FALSE(fine.is_null());
    EXPECT_EQ(fine["message"]["ext"], (Json{{"nickname", "Alice"}}));
    ids.push_back(fine["message"]["id"]);
    // Bob's stored conversation with alice must hold exactly these five ids; both lists are sorted
    // so that storage order does not matter.
    auto stored = bob->request("conversationIds " + aliceUser.name)["ids"].get<std::vector<std::string>>();
    std::sort(stored.begin(), stored.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(stored, ids);
}

}  // namespace
