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

}  // namespace
