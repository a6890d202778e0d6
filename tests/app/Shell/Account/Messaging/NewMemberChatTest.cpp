// A member registered through the registration screen chats at once, and goes on chatting after a
// password change, after a reset by SMS and under its new number after a phone change: against the API server with its
// store and a messaging service of its own (the server sets its members' accounts there), with a peer in a child
// process.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "OwnTestService.h"
#include "SdkClient.h"
#include "SdkServiceSupport.h"
#include "app/Chat/ChatViewController.h"
#include "app/Chat/DXMessageToolBar.h"
#include "app/Common/CommonHttp.h"
#include "app/Shell/ForgetPasswordViewController.h"
#include "app/Shell/LoginViewController.h"
#include "app/Shell/RegisterViewController.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/ui/NavigationController.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "tests/app/Shell/Account/AccountTestSupport.h"

namespace {

using platform::Value;
using testsupport::SdkClient;
using namespace accounttest;

constexpr const char* kCode = "2468";
constexpr const char* kNewMember = "13522223333";
constexpr const char* kNewPhone = "13522224444";

class NewMemberChatTest : public AccountTest {
protected:
    // The API server keeps its members and sets their messaging accounts, as scripts/run starts it.
    void SetUp() override {
        t::setUp();
        ASSERT_TRUE(messaging.started()) << "the messaging service did not start";
        server.setMessagingService(messaging.service().restBaseUrl, messaging.service().adminSecret);
        server.setFixedSmsCode(kCode);
        server.setClock([this] { return serverClock.load(); });
        server.openStore(":memory:");
        ASSERT_TRUE(server.start());
        CommonHttp::setServerBaseURL(server.baseURL());
        peerUser = testservice::registerUser(messaging.service(), "peer");
        peer = SdkClient::start(std::string(std::getenv("BREVANO_HOME")) + "/" + peerUser.name);
        ASSERT_TRUE(peer->useService(messaging.service())["error"].is_null());
        ASSERT_TRUE(peer->request("login " + peerUser.name + " " + peerUser.password)["error"].is_null());
    }
    void pointSdkAtService() override { testsupport::pointSdkAtService(messaging.service()); }

    static std::shared_ptr<NBChatManager> chat() { return NBChatManager::sharedInstance(); }
    // Logged in to messaging as the member with that password, the login's panel (which takes the
    // touches) gone. The clock moves as real time does meanwhile, for the SDK's own delays (its
    // logoff's, its reconnection's) to come in their order.
    static bool chatsWith(const std::string& password, const std::string& name = kNewMember) {
        const bool loggedIn = testsupport::advanceUntil(
            [&] {
                const auto info = chat()->loginInfo();
                const auto hud = HUD(tab());
                return chat()->isLoggedIn() && info && info->value("username", "") == name &&
                       info->value("password", "") == password && !(hud && hud->isShown());
            },
            [] { t::advance(0.05); }, 0.05, 60);
        t::advance(0.5);
        return loggedIn;
    }
    // The screen the tap opened on top of the current tab, once it shows.
    template <class Screen>
    static std::shared_ptr<Screen> tapOpens(const std::shared_ptr<ui::View>& control) {
        if (!t::tap(control)) return nullptr;
        t::advance(0.5);
        return std::dynamic_pointer_cast<Screen>(t::navStack().back());
    }
    // Waits for the toast, then lets it go (it takes the touches while it shows).
    static bool toastShowsAndGoes(const std::string& text) {
        const bool shown = waitFor([&] {
            const auto toasts = t::toasts();
            return std::find(toasts.begin(), toasts.end(), text) != toasts.end();
        });
        t::advance(1.2);
        return shown;
    }
    // The keyboard put away, as a tap on the page does: it covers the buttons below the fields.
    static bool putKeyboardAway() {
        auto window = t::keyWindow();
        if (window) window->endEditing(true);
        return window != nullptr;
    }
    std::shared_ptr<LoginViewController> openLogin() {
        tab().showLogin();
        t::advance(0.31);
        return std::dynamic_pointer_cast<LoginViewController>(t::navStack().back());
    }

    void registerThroughTheScreen(const std::string& password) {
        auto login = openLogin();
        ASSERT_TRUE(login);
        auto screen = tapOpens<RegisterViewController>(login->labRegister());
        ASSERT_TRUE(screen);
        auto form = screen->basicInfoCellView();
        typePhoneAndCode(*form, kNewMember);
        ASSERT_TRUE(t::type(form->textFieldPassword(), password));
        ASSERT_TRUE(t::type(form->textFieldRepeatPassword(), password));
        ASSERT_TRUE(putKeyboardAway());
        ASSERT_TRUE(t::tap(screen->otherInfoCellView()->imageViewExaminee()));
        ASSERT_TRUE(t::tap(screen->otherInfoCellView()->btRegister()));
        // Then back past the login screen, and the messaging login.
        ASSERT_TRUE(toastShowsAndGoes("注册成功"));
    }
    void changePasswordThroughTheScreen(const std::string& before, const std::string& after) {
        auto screen = openPassword();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(t::type(screen->textFieldOldPw(), before));
        ASSERT_TRUE(t::type(screen->textFieldNewPw(), after));
        ASSERT_TRUE(t::type(screen->textFieldConfirmPw(), after));
        saveAndLeaveTheSettings(*screen);
    }
    void changePhoneThroughTheScreen(const std::string& password) {
        auto screen = openPhone();
        ASSERT_TRUE(screen);
        typePhoneAndCode(*screen, kNewPhone);
        ASSERT_TRUE(t::type(screen->textFieldPassword(), password));
        saveAndLeaveTheSettings(*screen);
    }
    // The phone typed, a code asked for (a minute after the last: a phone gets one a minute) and typed.
    void typePhoneAndCode(CodeForm& form, const std::string& phone) {
        serverClock += 61;
        ASSERT_TRUE(t::type(form.textFieldPhone(), phone));
        ASSERT_TRUE(t::tap(form.btCaptchaCode()));
        ASSERT_TRUE(toastShowsAndGoes("验证码已发送，请注意查收"));
        ASSERT_TRUE(t::type(form.textFieldCaptcha(), kCode));
    }
    // Saves the change a screen of the settings holds, and goes back past the settings once it closed.
    void saveAndLeaveTheSettings(ui::ViewController& screen) {
        ASSERT_TRUE(putKeyboardAway());
        ASSERT_TRUE(t::tap(rightButton(screen)));
        ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
        t::advance(1.1);
        ASSERT_TRUE(t::tap(leftButton(*settings)));
        t::advance(0.5);
        settings.reset();
    }
    void logOut() {
        auto screen = openSettings();
        ASSERT_TRUE(t::tap(screen->btLogout()));
        ASSERT_TRUE(t::answerAlert("确定"));
        t::advance(0.5);
        settings.reset();
    }
    // The reset from the login screen, then a login there with the new password.
    void resetAndLogInThroughTheScreens(const std::string& password) {
        auto login = openLogin();
        ASSERT_TRUE(login);
        auto reset = tapOpens<ForgetPasswordViewController>(login->labForgetPassword());
        ASSERT_TRUE(reset);
        typePhoneAndCode(*reset, kNewMember);
        ASSERT_TRUE(t::type(reset->textFieldPassword(), password));
        ASSERT_TRUE(t::type(reset->textFieldRepeatPassword(), password));
        ASSERT_TRUE(putKeyboardAway());
        ASSERT_TRUE(t::tap(reset->btConfirm()));
        ASSERT_TRUE(waitFor([&] { return !t::toasts().empty() && !reset->isShowLoading(); }));
        t::advance(1.1);
        ASSERT_EQ(t::navStack().back(), login);
        login->textFieldUserName()->setText("");
        ASSERT_TRUE(t::type(login->textFieldUserName(), kNewMember));
        ASSERT_TRUE(t::type(login->textFieldPassword(), password));
        ASSERT_TRUE(putKeyboardAway());
        ASSERT_TRUE(t::tap(login->btLogin()));
        ASSERT_TRUE(waitFor([] { return chat()->isLoggedIn() || !t::toasts().empty(); }));
    }
    // A text typed in the chat with the peer, which the peer receives.
    void peerReceives(const std::string& text) {
        auto screen = std::make_shared<ChatViewController>(peerUser.name, false);
        screen->setHidesBottomBarWhenPushed(true);
        auto nav = tab().getCurrentNavController();
        nav->pushViewController(screen, false);
        t::runUntilIdle();
        const size_t before = peer->events("didReceiveMessage").size();
        ASSERT_TRUE(t::type(screen->chatToolBar()->inputTextView(), text + "\n"));
        const auto received = peer->waitForEvent("didReceiveMessage", before + 1);
        ASSERT_FALSE(received.is_null()) << "the peer received nothing of " << text;
        EXPECT_EQ(received["message"]["bodies"][0]["text"], text);
        EXPECT_EQ(received["message"]["from"], chat()->loginInfo().value_or(Value::object()).value("username", ""));
        nav->popViewController(false);
        t::runUntilIdle();
    }

    testsupport::OwnTestService messaging;
    std::atomic<int64_t> serverClock{1'800'000'000};  // the API server's, in seconds
    testservice::User peerUser;
    std::unique_ptr<SdkClient> peer;
};

TEST_F(NewMemberChatTest, ChatsAtOnceAndAfterAPasswordChangeAResetAndAPhoneChange) {
    launch();
    registerThroughTheScreen("first-1");
    ASSERT_TRUE(chatsWith("first-1"));
    peerReceives("刚注册，你好");

    changePasswordThroughTheScreen("first-1", "second-2");
    ASSERT_TRUE(chatsWith("second-2"));
    peerReceives("改了密码还能聊");

    logOut();
    resetAndLogInThroughTheScreens("third-3");
    ASSERT_TRUE(chatsWith("third-3"));
    peerReceives("重置密码后也能聊");

    // Under the new number, which is the login name now.
    changePhoneThroughTheScreen("third-3");
    ASSERT_TRUE(chatsWith("third-3", kNewPhone));
    peerReceives("换了手机号照样聊");
    EXPECT_TRUE(t::alerts().empty());
}

}  // namespace
