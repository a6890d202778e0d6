#pragma once
// The friend screens on the launched application: the member logged in to the local messaging
// service, peers (each an account with its SDK) in child processes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "SdkClient.h"
#include "SdkServiceSupport.h"
#include "TestService.h"
#include "app/Common/DataModel.h"
#include "app/Contacts/ApplyViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/xmpp/Stream.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"
#include "tests/tools/testservice/ServiceClient.h"

namespace friendstest {

using testsupport::SdkClient;

struct FriendsPeer {
    testservice::User user;
    std::unique_ptr<SdkClient> client;
    bool ok(const std::string& command) {
        auto reply = client->request(command);
        return !reply.is_null() && reply["error"].is_null();
    }
};

class FriendsTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        if (!useTestService(service)) return;
        me = testservice::registerUser(service, "me");
    }
    void pointSdkAtService() override { testsupport::pointSdkAtService(service); }
    // The application launched with a stored session, logged in to the messaging service.
    void launchChatting() {
        storeChatSession(me.name, me.password);
        launch();
        ASSERT_TRUE(waitFor([] { return chat()->isLoggedIn() && chat()->isAutoLoginEnabled(); }, 30));
    }
    FriendsPeer peer(const std::string& prefix) {
        FriendsPeer peer;
        peer.user = testservice::registerUser(service, prefix);
        peer.client = SdkClient::start(std::string(std::getenv("BREVANO_HOME")) + "/" + peer.user.name);
        EXPECT_TRUE(peer.client->useService(service)["error"].is_null());
        EXPECT_TRUE(peer.ok("login " + peer.user.name + " " + peer.user.password));
        // A client that fetched its roster is told of subscription requests and answers.
        EXPECT_TRUE(peer.ok("fetchBuddies"));
        return peer;
    }
    // The peer asks to be the member's friend and the member accepts: both rosters hold the other.
    void befriend(FriendsPeer& peer) {
        const size_t before = applications().size();
        ASSERT_TRUE(peer.ok("addBuddy " + me.name + " hi"));
        ASSERT_TRUE(waitFor([&] { return applications().size() > before; }, 30));
        std::optional<NBError> error;
        ASSERT_TRUE(chat()->acceptBuddyRequest(peer.user.name, &error));
        ApplyViewController::shareController()->clear();
        ASSERT_TRUE(waitFor([&] { return isHeldFriend(peer.user.name); }, 30));
    }
    // Logs the member off on a worker thread (the SDK's waits run on the virtual clock, which moves
    // on here).
    static bool logOff() {
        std::thread worker([] {
            std::optional<NBError> error;
            chat()->logoffWithUnbindDeviceToken(false, &error);
        });
        const bool done =
            testsupport::advanceUntil([] { return !chat()->isLoggedIn(); }, [] { ui::testing::advance(1.0); });
        worker.join();
        return done;
    }
    static bool isHeldFriend(const std::string& name) {
        for (const auto& buddy : chat()->buddyList())
            if (buddy->username() == name) return true;
        return false;
    }
    static std::vector<ApplyEntity>& applications() { return ApplyViewController::shareController()->dataSource(); }
    static std::shared_ptr<NBChatManager> chat() { return NBChatManager::sharedInstance(); }
    // A navigation stack on the selected tab, to push a screen on.
    static std::shared_ptr<ui::NavigationController> currentNav() { return tab().getCurrentNavController(); }

    TestService service;
    testservice::User me;
};

}  // namespace friendstest
