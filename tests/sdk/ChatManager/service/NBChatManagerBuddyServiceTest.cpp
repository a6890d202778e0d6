// Friends and the block list through the chat manager: SDK clients in processes of their own,
// against the local messaging service.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "SdkClient.h"
#include "TestService.h"
#include "tests/tools/testservice/ServiceClient.h"

namespace {

using testsupport::SdkClient;
using Json = SdkClient::Json;

class BuddyClients : public TestServiceTest {
protected:
    // A logged-in client of a new user, in a home of its own.
    std::unique_ptr<SdkClient> loggedIn(const std::string& prefix, testservice::User* user) {
        *user = testservice::registerUser(service(), prefix);
        auto client = SdkClient::start(std::string(std::getenv("BREVANO_HOME")) + "/" + prefix);
        if (!client || !client->useService(service())["error"].is_null()) return nullptr;
        client->request("set autoFetchBuddyList true");  // the roster is held from the login on
        auto reply = client->request("login " + user->name + " " + user->password);
        if (!reply["error"].is_null()) return nullptr;
        return client;
    }

    // The user names of the client's valid buddies with their follow states.
    static Json buddies(SdkClient& client) { return client.request("buddies")["buddies"]; }

    static bool eventually(const std::function<bool()>& condition, double seconds = 20) {
        for (int i = 0; i < int(seconds * 20); ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return condition();
    }
};

TEST_F(BuddyClients, ARequestAcceptedMakesBothFollowEachOtherAndRemovalEndsIt) {
    testservice::User alice, bob;
    auto a = loggedIn("alice", &alice);
    auto b = loggedIn("bob", &bob);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(buddies(*a), Json::array());

    ASSERT_EQ(a->request("addBuddy " + bob.name + " hi")["ok"], true);
    auto request = b->waitForEvent("didReceiveBuddyRequest");
    ASSERT_FALSE(request.is_null());
    EXPECT_EQ(request["username"], alice.name);
    EXPECT_EQ(request["message"], "hi");
    // My own request, still pending, is not listed.
    EXPECT_EQ(buddies(*a), Json::array());

    ASSERT_EQ(b->request("acceptBuddy " + alice.name)["ok"], true);
    auto accepted = a->waitForEvent("didAcceptedByBuddy");
    ASSERT_FALSE(accepted.is_null());
    EXPECT_EQ(accepted["username"], bob.name);
    const Json bobBoth = Json::array({{{"username", bob.name}, {"followState", 3}}});
    const Json aliceBoth = Json::array({{{"username", alice.name}, {"followState", 3}}});
    EXPECT_TRUE(eventually([&] { return buddies(*a) == bobBoth; })) << buddies(*a).dump();
    EXPECT_TRUE(eventually([&] { return buddies(*b) == aliceBoth; })) << buddies(*b).dump();
    auto fetched = a->request("fetchBuddies");
    EXPECT_TRUE(fetched["error"].is_null()) << fetched.dump();
    EXPECT_EQ(fetched["buddies"], Json::array({bob.name}));

    // Removal on the server ends the friendship on both sides.
    ASSERT_EQ(a->request("removeBuddy " + bob.name + " true")["ok"], true);
    EXPECT_TRUE(eventually([&] { return buddies(*a).empty(); })) << buddies(*a).dump();
    EXPECT_TRUE(eventually([&] { return buddies(*b).empty(); })) << buddies(*b).dump();
}

TEST_F(BuddyClients, ARefusalReachesTheRequesterAndAnEmptyMessageIsNone) {
    testservice::User alice, carol;
    auto a = loggedIn("alice", &alice);
    auto c = loggedIn("carol", &carol);
    ASSERT_TRUE(a && c);
    ASSERT_EQ(a->request("addBuddy " + carol.name)["ok"], true);
    auto request = c->waitForEvent("didReceiveBuddyRequest");
    ASSERT_FALSE(request.is_null());
    EXPECT_TRUE(request["message"].is_null()) << request.dump();

    ASSERT_EQ(c->request("rejectBuddy " + alice.name + " not-you")["ok"], true);
    auto removed = a->waitForEvent("didRemovedByBuddy");
    auto rejected = a->waitForEvent("didRejectedByBuddy");
    ASSERT_FALSE(removed.is_null());
    ASSERT_FALSE(rejected.is_null());
    EXPECT_EQ(rejected["username"], carol.name);
    EXPECT_EQ(buddies(*a), Json::array());
}

TEST_F(BuddyClients, BlockingChecksItsInputAndWaitsForTheListToComeBack) {
    testservice::User alice, bob;
    auto a = loggedIn("alice", &alice);
    auto b = loggedIn("bob", &bob);
    ASSERT_TRUE(a && b);

    auto codeOf = [](const Json& reply) {
        if (reply.is_null()) return -1;  // no reply
        return reply["error"].is_null() ? 0 : reply["error"]["code"].get<int>();
    };
    EXPECT_EQ(codeOf(a->request("block " + alice.name + " 0")), 1025);
    EXPECT_EQ(codeOf(a->request("block")), 1026);
    EXPECT_EQ(codeOf(a->request("unblock")), 1026);

    // "from" blocks messages only; the list that comes back holds the user.
    auto blocked = a->request("block " + bob.name + " 1", 60);
    ASSERT_EQ(codeOf(blocked), 0) << blocked.dump();
    EXPECT_EQ(a->request("blocked")["usernames"], Json::array({bob.name}));
    EXPECT_FALSE(a->waitForEvent("didUpdateBlockedList").is_null());
    EXPECT_EQ(codeOf(a->request("block " + bob.name + " 0")), 1037);
    auto fetched = a->request("fetchBlocked");
    EXPECT_TRUE(fetched["error"].is_null()) << fetched.dump();
    EXPECT_EQ(fetched["usernames"], Json::array({bob.name}));

    ASSERT_EQ(codeOf(a->request("unblock " + bob.name)), 0);
    auto held = a->request("blocked")["usernames"];
    EXPECT_TRUE(held.is_null() || held == Json::array()) << held.dump();
    // Unblocking a user who is not blocked succeeds once the list arrives.
    EXPECT_EQ(codeOf(a->request("unblock " + bob.name)), 0);
}

TEST_F(BuddyClients, ABlockRightAfterLoginKeepsTheServersEarlierEntries) {
    testservice::User alice, bob;
    auto a = loggedIn("alice", &alice);
    auto b = loggedIn("bob", &bob);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->request("block " + bob.name + " 0", 60)["error"].is_null());
    ASSERT_TRUE(a->request("logoff")["error"].is_null());

    // The block is asked for before the list kept on the server has arrived.
    const std::string carol = testservice::uniqueName("carol");
    ASSERT_TRUE(a->request("login " + alice.name + " " + alice.password)["error"].is_null());
    auto blocked = a->request("block " + carol + " 1", 60);
    ASSERT_TRUE(blocked["error"].is_null()) << blocked.dump();
    auto fetched = a->request("fetchBlocked");
    EXPECT_TRUE(fetched["error"].is_null()) << fetched.dump();
    EXPECT_EQ(fetched["usernames"], Json::array({bob.name, carol}));
}

// Whatever the list held before, a block that succeeds is in force on the service at once and an
// unblock lifts it: after each step a peer's chat to alice is refused (the service bounces it, and
// the peer's message fails at once rather than after its wait for the acknowledgement) or
// delivered. Alice's received chats are compared with the delivered ones at the end, so a refused
// chat that slipped through shows there.
TEST_F(BuddyClients, EveryBlockIsInForceAtOnceAndEveryUnblockLiftsIt) {
    testservice::User alice, bob, carol;
    auto a = loggedIn("alice", &alice);
    auto b = loggedIn("bob", &bob);
    auto c = loggedIn("carol", &carol);
    ASSERT_TRUE(a && b && c);
    std::vector<std::string> delivered;
    int chats = 0;
    auto expectChat = [&](SdkClient& peer, bool refused, const std::string& step) {
        const std::string text = step + " #" + std::to_string(++chats);
        const std::string id = peer.request("asyncSend", Json{{"to", alice.name}, {"text", text}})["clientId"];
        if (refused) {
            EXPECT_TRUE(eventually([&] { return peer.request("message " + id)["message"]["state"] == 3; }, 30)) << step;
            return;
        }
        delivered.push_back(text);
        auto received = a->waitForEvent("didReceiveMessage", delivered.size());
        ASSERT_FALSE(received.is_null()) << step;
        EXPECT_EQ(received["message"]["bodies"][0].value("text", ""), text) << step;
    };
    auto change = [&](const std::string& command, const std::string& step) {
        auto reply = a->request(command, 60);
        ASSERT_TRUE(reply["error"].is_null()) << step << ": " << reply.dump();
    };

    struct Step {
        std::string command;  // to alice's client; "relogin" logs off and in again
        SdkClient* peer;
        bool refused;
    };
    const std::string block = "block " + bob.name + " ", unblock = "unblock " + bob.name;
    std::vector<Step> steps;
    for (const char* relationship : {"0", "1", "2"})
        for (const auto& command : {block + relationship, unblock, block + relationship, unblock})
            steps.push_back({command, b.get(), command != unblock});
    steps.push_back({block + "0", b.get(), true});
    steps.push_back({"relogin", b.get(), true});
    steps.push_back({unblock, b.get(), false});
    steps.push_back({"block " + carol.name + " 2", c.get(), true});
    steps.push_back({"", b.get(), false});

    for (const auto& step : steps) {
        const std::string name = step.command.empty() ? "bob after carol's block" : step.command;
        if (step.command == "relogin") {
            ASSERT_TRUE(a->request("logoff")["error"].is_null());
            ASSERT_TRUE(a->request("login " + alice.name + " " + alice.password)["error"].is_null());
        } else if (!step.command.empty()) {
            change(step.command, name);
        }
        expectChat(*step.peer, step.refused, name);
    }

    std::vector<std::string> received;
    for (const auto& event : a->events("didReceiveMessage"))
        received.push_back(event["message"]["bodies"][0].value("text", ""));
    EXPECT_EQ(received, delivered);
}

}  // namespace
