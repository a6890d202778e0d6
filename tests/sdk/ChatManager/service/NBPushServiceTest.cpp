// Pushes against the local messaging service's REST: SDK clients in processes of their own
// register a device token, bind it, change the push options and silence groups on the user's
// record, and keep the silenced groups across a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "SdkClient.h"
#include "TestService.h"
#include "tests/tools/testservice/ServiceClient.h"

namespace {

using testsupport::SdkClient;
using Json = SdkClient::Json;

class PushClients : public TestServiceTest {
protected:
    // A client of the user in a home named after `home`, listening to pushes, not yet logged in.
    std::unique_ptr<SdkClient> client(const std::string& home) {
        auto c = SdkClient::start(std::string(std::getenv("BREVANO_HOME")) + "/" + home);
        if (!c || !c->useService(service())["error"].is_null()) return nullptr;
        c->request("listenPush");
        c->request("certName brevano-dev");
        return c;
    }
    static bool login(SdkClient& c, const testservice::User& user) {
        return c.request("login " + user.name + " " + user.password)["error"].is_null();
    }
    // The user's record as the service keeps it.
    Json userRecord(const testservice::User& user) {
        auto reply = testservice::rest(platform::net::Method::Get, service().restBaseUrl + "/users/" + user.name,
                                       nullptr, testservice::bearer(testservice::fetchToken(service(), user)));
        if (!reply.json.is_object() || !reply.json["entities"].is_array() || reply.json["entities"].empty())
            return nullptr;
        return Json::parse(reply.json["entities"].back().dump());
    }
};

TEST_F(PushClients, ATokenArrivingWhileLoggedInBindsAndAKnownDeviceCountsAsRegistered) {
    const auto alice = testservice::registerUser(service(), "alice");
    const auto bob = testservice::registerUser(service(), "bob");
    const std::string token = testservice::uniqueName("") + testservice::uniqueName("");
    auto a = client("alice");
    ASSERT_TRUE(a && login(*a, alice));
    a->request("pushToken " + token);
    auto registered = a->waitForEvent("didRegisterDeviceWithToken");
    ASSERT_FALSE(registered.is_null());
    EXPECT_EQ(registered["token"], token);
    EXPECT_TRUE(registered["error"].is_null()) << registered.dump();
    auto bound = a->waitForEvent("didBindDevice");
    ASSERT_FALSE(bound.is_null());
    EXPECT_TRUE(bound["error"].is_null()) << bound.dump();
    auto state = a->request("push");
    EXPECT_EQ(state["isBindDevice"], true);
    EXPECT_EQ(state["hasRegisteredDevice"], true);
    EXPECT_EQ(state["hasFetched"], true);
    auto record = userRecord(alice);
    EXPECT_EQ(record["device_token"], token) << record.dump();
    EXPECT_EQ(record["notifier_name"], "brevano-dev");
    EXPECT_FALSE(record.contains("nickname"));

    // Another installation with the same token: the service knows the device, which counts as
    // registered, and the token is bound to that installation's user.
    auto b = client("bob");
    ASSERT_TRUE(b && login(*b, bob));
    b->request("pushToken " + token);
    registered = b->waitForEvent("didRegisterDeviceWithToken");
    ASSERT_FALSE(registered.is_null());
    EXPECT_TRUE(registered["error"].is_null()) << registered.dump();
    EXPECT_EQ(b->request("push")["hasRegisteredDevice"], true);
    ASSERT_FALSE(b->waitForEvent("didBindDevice").is_null());
    EXPECT_EQ(userRecord(bob)["device_token"], token);
}

TEST_F(PushClients, OptionsAndSilencedGroupsLiveOnTheUserRecordAndOutlastARestart) {
    const auto alice = testservice::registerUser(service(), "alice");
    auto a = client("alice");
    ASSERT_TRUE(a && login(*a, alice));

    auto state =
        a->request("pushOptions", Json{{"noDisturbStatus", 1}, {"startH", 22}, {"endH", 7}, {"displayStyle", 1}});
    EXPECT_TRUE(state["error"].is_null()) << state.dump();
    EXPECT_EQ(state["noDisturbStatus"], 1);
    EXPECT_EQ(state["displayStyle"], 1);
    auto record = userRecord(alice);
    EXPECT_EQ(record["notification_no_disturbing"], true) << record.dump();
    EXPECT_EQ(record["notification_no_disturbing_start"], 22);
    EXPECT_EQ(record["notification_no_disturbing_end"], 7);

    // The push nickname changes once the service took it.
    a->request("set nickname Lin");
    Json nickname;
    for (int i = 0; i < 100 && (nickname = a->request("state")["nickname"]) != "Lin"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(nickname, "Lin");
    EXPECT_EQ(userRecord(alice)["nickname"], "Lin");

    auto ignored = a->request("ignoreGroup 42 true");
    EXPECT_EQ(ignored["groupIds"], Json::array({"42"})) << ignored.dump();
    EXPECT_EQ(userRecord(alice)["notification_ignore_42"], true);

    // A new process of the same installation loads the silenced groups from its store after the
    // login, as the application does (no token was granted, so no bind reads them from the service).
    a.reset();
    a = client("alice");
    ASSERT_TRUE(a && login(*a, alice));
    EXPECT_TRUE(a->request("loadData")["error"].is_null());
    EXPECT_EQ(a->request("push")["ignored"], Json::array({"42"}));
    ignored = a->request("ignoreGroup 42 false");
    EXPECT_EQ(ignored["groupIds"], Json::array()) << ignored.dump();
    EXPECT_FALSE(userRecord(alice).contains("notification_ignore_42"));

    // Un-silencing the last group lasts too.
    a.reset();
    a = client("alice");
    ASSERT_TRUE(a && login(*a, alice));
    EXPECT_TRUE(a->request("loadData")["error"].is_null());
    EXPECT_EQ(a->request("push")["ignored"], Json::array());
}

TEST_F(PushClients, ALaunchNotificationReachesTheListenersOnce) {
    auto a = client("alice");
    ASSERT_TRUE(a);
    const Json payload = {{"aps", {{"alert", "hi"}}}, {"f", "bob"}};
    a->request("launch", Json{{"LaunchOptionsRemoteNotificationKey", payload}});
    auto notification = a->waitForEvent("didReceiveRemoteNotification");
    ASSERT_FALSE(notification.is_null());
    EXPECT_EQ(notification["payload"], payload);
    EXPECT_TRUE(a->waitForEvent("didReceiveRemoteNotification", 2, 1).is_null());
}

}  // namespace
