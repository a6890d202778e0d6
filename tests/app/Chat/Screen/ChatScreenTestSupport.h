#pragma once
// The chat screen on the launched application: the member logged in to the API server and to the
// local messaging service, peers in child processes, and the screen pushed on the current tab.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SdkClient.h"
#include "SdkServiceSupport.h"
#include "TestService.h"
#include "app/Chat/ChatRows.h"
#include "app/Chat/ChatViewController.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/NavigationController.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"
#include "tests/tools/testservice/ServiceClient.h"

namespace chatscreentest {

using platform::Value;
using testsupport::SdkClient;
namespace t = ui::testing;

// A peer of the member: an account and its SDK in a child process.
struct ChatPeerClient {
    testservice::User user;
    std::unique_ptr<SdkClient> client;
    // Sends a message ({"text" | "image" | "voice" | "location" | "video" | "cmd", "ext"}) to `to`;
    // the reply's message.
    Value send(const std::string& to, Value message) {
        message["to"] = to;
        auto reply = client->request("send", message);
        EXPECT_TRUE(!reply.is_null() && reply["error"].is_null()) << reply.dump();
        return reply.is_null() ? Value() : reply["message"];
    }
    // The messages the peer received, in order.
    std::vector<Value> received() const {
        std::vector<Value> messages;
        for (const auto& event : client->events("didReceiveMessage")) messages.push_back(event["message"]);
        return messages;
    }
};

class ChatScreenTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        if (!useTestService(service)) return;
        me = testservice::registerUser(service, "chatme");
    }
    void pointSdkAtService() override { testsupport::pointSdkAtService(service); }

    // The application launched with a stored session: it logs in again to the API server, then to
    // the messaging service as this test's member (member id "10086", name "林晓雨").
    void launchChatting() {
        storeChatSession(me.name, me.password);
        launch();
        ASSERT_TRUE(waitFor([] { return chat()->isLoggedIn(); }, 30));
        ASSERT_TRUE(waitFor([] { return !Utility::stringIsNull(DataModel::getModel().UserId()); }, 30));
    }
    ChatPeerClient peer(const std::string& prefix) {
        ChatPeerClient peer;
        peer.user = testservice::registerUser(service, prefix);
        peer.client = SdkClient::start(std::string(std::getenv("BREVANO_HOME")) + "/" + peer.user.name);
        EXPECT_TRUE(peer.client->useService(service)["error"].is_null());
        EXPECT_TRUE(peer.client->request("login " + peer.user.name + " " + peer.user.password)["error"].is_null());
        return peer;
    }
    static std::shared_ptr<NBChatManager> chat() { return NBChatManager::sharedInstance(); }
    static std::shared_ptr<ui::NavigationController> nav() { return tab().getCurrentNavController(); }

    // Pushes a new chat screen as the friend list does (tab bar hidden), then lets its first load
    // settle.
    std::shared_ptr<ChatViewController> open(const std::string& chatter, bool isGroup = false,
                                             const std::function<void(ChatViewController&)>& configure = {}) {
        auto screen = std::make_shared<ChatViewController>(chatter, isGroup);
        screen->setTitle(chatter);
        screen->setHidesBottomBarWhenPushed(true);
        if (configure) configure(*screen);
        nav()->pushViewController(screen, false);
        settle(*screen);
        return screen;
    }
    // Lets the row queue and the main queue run until both are quiet.
    static void settle(ChatViewController& screen) {
        for (int i = 0; i < 4; ++i) {
            if (screen.messageQueue()) screen.messageQueue()->sync([] {});
            t::runUntilIdle();
        }
    }
    // Waits until the screen's rows satisfy the condition, settling in between.
    static bool waitForRows(ChatViewController& screen, const std::function<bool()>& condition, double seconds = 20) {
        return waitFor(
            [&] {
                settle(screen);
                return condition();
            },
            seconds);
    }
    // The rows in short: "T" for a time row, else the model's content (its text, or its kind).
    static std::vector<std::string> rowTexts(const ChatViewController& screen) {
        std::vector<std::string> texts;
        for (const auto& row : screen.dataSource()) {
            auto model = chatRowModel(row);
            texts.push_back(!model ? "T" : model->type() == 1 ? model->content() : "#" + std::to_string(model->type()));
        }
        return texts;
    }
    static std::string lastRowText(const ChatViewController& screen) {
        auto texts = rowTexts(screen);
        return texts.empty() ? "" : texts.back();
    }
    static size_t messageRowCount(const ChatViewController& screen) {
        size_t count = 0;
        for (const auto& row : screen.dataSource()) count += chatRowModel(row) ? 1 : 0;
        return count;
    }
    // A text from the peer stored straight into the member's store, at that time (milliseconds).
    std::shared_ptr<NBMessage> storeText(const std::string& from, const std::string& text, int64_t timestamp) {
        auto message = NBMessage::initWithReceiver(
            me.name, from, {NBTextMessageBody::initWithChatObject(NBChatText::initWithText(text))});
        message->setTimestamp(timestamp);
        EXPECT_TRUE(chat()->insertMessageToDB(message, true));
        return message;
    }
    static int64_t nowMs() { return int64_t(platform::Date::now().secondsSince1970 * 1000); }

    TestService service;
    testservice::User me;
};

}  // namespace chatscreentest
