#pragma once
// The application launched headless against the local API server: the real application delegate,
// its window, the root tab controller and the SDK, on the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackTestSupport.h"
#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/CommonHttp.h"
#include "app/Common/DataModel.h"
#include "app/Shell/AppDelegate.h"
#include "platform/foundation/UserDefaults.h"
#include "sdk/Core/Nimbrel.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/testing/Testing.h"
#include "tools/apiserver/ApiServer.h"

namespace shelltest {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        ASSERT_TRUE(server.start());
        CommonHttp::setServerBaseURL(server.baseURL());
    }
    void TearDown() override {
        ui::Application::shared().setDelegate({});
        server.stop();
    }

    // A stored session whose login reply names this messaging account: the next launch logs in
    // again to the API server, then to the messaging service as that account.
    void storeChatSession(const std::string& account, const std::string& password) {
        platform::Value reply = *server.fixture("member/login");
        reply["info"]["sLoginName"] = account;
        reply["info"]["sNimbrelPass"] = password;
        server.setReply("member/login", apiserver::Reply::raw(reply.dump(), "application/json"));
        auto& model = DataModel::getModel();
        model.setSessionKey("old");
        model.setLoginName(platform::Value(account));
        model.setPassWord(platform::Value(password));
    }
    // The application delegate's launch; the intro pages are taken as seen unless asked.
    void launch(bool introSeen = true) {
        if (introSeen) defaults().setString("intro_screen_viewed", "intro_screen_viewed");
        app = std::make_shared<AppDelegate>();
        ui::Application::shared().setDelegate(app);
        ui::Application::shared().launch(platform::Value::object());
        // Before any reply is handled: the messaging service, or nobody listening.
        pointSdkAtService();
        ui::testing::runUntilIdle();
    }

    // The messaging service the SDK logs in to; by default a loopback port nobody listens on.
    virtual void pointSdkAtService() {
        const int closed = testsupport::closedPort();
        Nimbrel::sharedInstance()->registerPrivateServerWithParams(
            {{Nimbrel::kAppkey, AppDelegate::kNimbrelAppKey},
             {Nimbrel::kApiAddress, "127.0.0.1:" + std::to_string(closed)},
             {Nimbrel::kImAddress, "127.0.0.1"},
             {Nimbrel::kImPort, closed},
             {Nimbrel::kChatDomain, "im.brevano.test"},
             {Nimbrel::kGroupDomain, "conference.im.brevano.test"}});
    }

    static CustomerUITab& tab() { return *CustomerUITab::sharedTabControl(); }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

    // Runs the main queue (real time) until the condition holds.
    static bool waitFor(const std::function<bool()>& condition, double seconds = 10) {
        return testsupport::runMainUntil(condition, seconds);
    }
    // Waits until the server has recorded `count` requests of the action and the main queue is idle.
    bool waitForRequests(const std::string& action, size_t count) {
        return waitFor([&] { return server.requestsFor(action).size() >= count; });
    }
    // The root tab controller's own toast on show, or "".
    static std::string tabToast() {
        auto toast = tab().infoView();
        return toast && toast->isShown() && toast->superview() ? toast->labelText() : "";
    }
    static std::vector<std::string> alertMessages() {
        std::vector<std::string> messages;
        for (const auto& alert : ui::testing::alerts()) messages.push_back(alert->message());
        return messages;
    }
    static std::shared_ptr<ui::AlertView> alertWithTag(int64_t tag) {
        for (const auto& alert : ui::testing::alerts())
            if (alert->tag() == tag) return alert;
        return nullptr;
    }

    apiserver::ApiServer server;
    std::shared_ptr<AppDelegate> app;
};

}  // namespace shelltest
