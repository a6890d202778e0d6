// The password reset, opened from the login screen, against the local API server.
#include <gtest/gtest.h>

#include "app/Common/DataModel.h"
#include "app/Shell/ForgetPasswordViewController.h"
#include "app/Shell/LoginViewController.h"
#include "app/Shell/SysLoginStatusView.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"

namespace {

using apiserver::Reply;
namespace t = ui::testing;

class ForgetPasswordTest : public shelltest::ShellTest {
protected:
    // The login screen as the root tab controller opens it, with the name typed so far.
    std::shared_ptr<LoginViewController> openLogin(const std::string& typedName = "") {
        // The 0.31 s advance lets the push finish before the stack top is read. The cast gives
        // null when the top is not a login screen, and that result is kept in login so later steps
        // can compare the stack top against it.
        tab().showLogin();
        t::advance(0.31);
        login = std::dynamic_pointer_cast<LoginViewController>(t::navStack().back());
        // setText skips the typing limit, so a name such as " 138 " reaches the field exactly as
        // given, spaces included.
        if (login) login->textFieldUserName()->setText(typedName);
        return login;
    }
    std::shared_ptr<ForgetPasswordViewController> openReset(const std::string& typedName = "") {
        // Each step returns null as soon as it fails, either because no login screen opened or
        // because the forgotten-password link could not be tapped, so callers only need
        // ASSERT_TRUE on the result.
        if (!openLogin(typedName)) return nullptr;
        if (!t::tap(login->labForgetPassword())) return nullptr;
        t::advance(0.5);
        return std::dynamic_pointer_cast<ForgetPasswordViewController>(t::navStack().back());
    }
    // The back button, after the margin the bar puts before it.
    static std::shared_ptr<ui::BarButtonItem> backButton(const std::shared_ptr<ForgetPasswordViewController>& screen) {
        const auto& items = screen->navigationItem().leftBarButtonItems();
        // An empty item list gives null, so a missing back button fails the caller's tap assertion
        // instead of indexing past the end.
        return items.empty() ? nullptr : items.back();
    }
    static void fill(const std::shared_ptr<ForgetPasswordViewController>& screen, const std::string& phone,
                     const std::string& code, const std::string& password, const std::string& repeat) {
        // The fields are set directly rather than typed, so no length limit applies. That is what
        // lets a refused row carry a ten-digit phone and lets the trim case wrap an eleven-digit
        // number in whitespace.
        screen->textFieldPhone()->setText(phone);
        screen->textFieldCaptcha()->setText(code);
        screen->textFieldPassword()->setText(password);
        screen->textFieldRepeatPassword()->setText(repeat);
    }

    // Set by each openLogin call, and null if the cast failed.
    std::shared_ptr<LoginViewController> login;
};

TEST_F(ForgetPasswordTest, OpensWithTheLoginNameAsTypedAndItsPhoneFieldTakesElevenCharacters) {
    launch();
    // The name is carried into the phone field unchanged, spaces included, so opening the screen
    // does not trim it. Each round ends by closing the login screen, so the next openReset pushes
    // it afresh from the tab root.
    for (const std::string typed : {"", " 138 "}) {
        auto screen = openReset(typed);
        ASSERT_TRUE(screen) << typed;
        EXPECT_EQ(screen->navigationItem().title(), "忘记密码");
        EXPECT_EQ(screen->textFieldPhone()->text(), typed);
        EXPECT_FALSE(screen->navigationController()->isNavigationBarHidden());
        EXPECT_TRUE(tab().sysStatusView()->isHidden());
        ASSERT_TRUE(t::tap(backButton(screen)));
        t::advance(0.5);
        EXPECT_EQ(t::navStack().back(), login);
        ASSERT_TRUE(t::tap(login->btClose()));
        t::advance(0.5);
    }
    auto screen = openReset();
    ASSERT_TRUE(screen);
    // Twelve characters are typed and only the first eleven are kept, so "123456789012" becomes
    // "12345678901".
    t::type(screen->textFieldPhone(), "123456789012");
    EXPECT_EQ(screen->textFieldPhone()->text(), "12345678901");
    // The other fields take any length.
    t::type(screen->textFieldPassword(), std::string(30, 'p'));
    EXPECT_EQ(screen->textFieldPassword()->text(), std::string(30, 'p'));
}

TEST_F(ForgetPasswordTest, ChecksRunInOrderAndOnlyAValidFormIsSentTrimmed) {
    launch();
    auto screen = openReset();
    ASSERT_TRUE(screen);
    // Each row has several fields wrong but expects exactly one toast, which shows the checks stop
    // at the first failure. The rows also show a six-character password passes while a
    // five-character one does not.
    struct Case {
        std::string phone, code, password, repeat, toast;
    } refused[] = {
        {"23800138000", "", "12345", "x", "请输入正确的用户名"},  // everything wrong: the first check only
        {"1380013800", "1234", "123456", "123456", "请输入正确的用户名"},
        {"13800138000", "", "12345", "x", "请输入验证码"},
        {"13800138000", "1234", "12345", "x", "请输入正确的密码"},  // before the repetition is compared
        {"13800138000", "1234", "123456", "123457", "两次密码输入不一致"},
    };
    for (const auto& c : refused) {
        fill(screen, c.phone, c.code, c.password, c.repeat);
        ASSERT_TRUE(t::tap(screen->btConfirm()));
        EXPECT_EQ(t::toasts(), std::vector<std::string>{c.toast}) << c.phone << " " << c.password;
        // Waiting 1.1 s after each tap lets that toast go, so the next row's toasts() holds only
        // its own message.
        t::advance(1.1);
    }
    EXPECT_TRUE(server.requestsFor("member/forgotpass").empty());

    // A refusal keeps the screen and the form.
    server.setReply("member/forgotpass", Reply::status(-2, "验证码错误"));
    // The surrounding whitespace is trimmed only from the phone. The code " 12 " and the password
    // "pass 6" are sent as typed, and the form pairs go in the order sMobile, sPass, sCode.
    fill(screen, " 13800138000\t", " 12 ", "pass 6", "pass 6");
    ASSERT_TRUE(t::tap(screen->btConfirm()));
    // The request is asynchronous, so the test polls until the server's toast shows instead of
    // advancing a fixed time.
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    auto requests = server.requestsFor("member/forgotpass");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].formParams,
              (apiserver::Pairs{{"sMobile", "13800138000"}, {"sPass", "pass 6"}, {"sCode", " 12 "}}));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"验证码错误"});
    EXPECT_EQ(t::navStack().back(), screen);
    EXPECT_EQ(screen->textFieldCaptcha()->text(), " 12 ");
    EXPECT_FALSE(screen->isShowLoading());
}

TEST_F(ForgetPasswordTest, SuccessReturnsToTheLoginScreenOneSecondLaterWithItsFieldsUnchanged) {
    launch();
    auto screen = openReset("138");
    ASSERT_TRUE(screen);
    // Giving the login password a value lets the test show that a successful reset leaves that
    // field untouched.
    login->textFieldPassword()->setText("old");
    fill(screen, "13800138000", "1234", "newpass", "newpass");
    ASSERT_TRUE(t::tap(screen->btConfirm()));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"密码重置成功，请使用新密码登录"});
    std::weak_ptr<ForgetPasswordViewController> weak = screen;
    // Dropping the test's reference means only the app's own holders keep the screen alive. It is
    // still on top at 0.95 s and has been popped by 1.55 s.
    screen.reset();
    t::advance(0.95);
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(t::navStack().back(), weak.lock());
    t::advance(0.6);
    EXPECT_EQ(t::navStack().back(), login);
    EXPECT_EQ(login->textFieldUserName()->text(), "138");
    EXPECT_EQ(login->textFieldPassword()->text(), "old");
    // Nothing stored, nobody logged in.
    EXPECT_EQ(DataModel::getModel().sessionKey().value_or(""), "");
    // No profile file exists after the reset.
    EXPECT_FALSE(DataModel::loadDataFromFile());
}

TEST_F(ForgetPasswordTest, TheCodeButtonCountsDownSixtyTicksAndHoldsTheScreenUntilThen) {
    launch();
    // This ten-digit name, which starts with 2, is refused by the code button with the same toast
    // as the first refused row on confirm, and nothing is sent.
    auto screen = openReset("2380013800");
    ASSERT_TRUE(screen);
    auto button = screen->btCaptchaCode();
    ASSERT_TRUE(t::tap(button));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"请输入正确的用户名"});
    t::advance(1.1);
    EXPECT_TRUE(server.requestsFor("member/sendforgotsms").empty());

    // The spaces are trimmed before sending, as the single sMobile pair below shows.
    screen->textFieldPhone()->setText(" 13800138000 ");
    ASSERT_TRUE(t::tap(button));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    ASSERT_EQ(server.requestsFor("member/sendforgotsms").size(), 1u);
    EXPECT_EQ(server.requestsFor("member/sendforgotsms")[0].formParams, (apiserver::Pairs{{"sMobile", "13800138000"}}));
    // The fixed text, not the server's.
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"验证码已发送，请注意查收"});
    // Right after the tap the button is disabled but keeps its first title; the seconds text
    // appears only on the first tick.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->currentTitle(), "获取验证码");
    EXPECT_EQ(button->titleColor(ui::StateNormal), ui::Color::rgb255(233, 133, 37));
    // This passes if the tap is refused or if no second request is recorded.
    EXPECT_FALSE(t::tap(button) && server.requestsFor("member/sendforgotsms").size() > 1);

    t::advance(1.0);
    // The count starts at 60 and drops by one each second: 59 after one second, 58 after two. The
    // button's title and its label text change together.
    EXPECT_EQ(button->currentTitle(), "59秒后重发");
    EXPECT_EQ(button->titleLabel()->text(), "59秒后重发");
    t::advance(1.0);
    EXPECT_EQ(button->currentTitle(), "58秒后重发");
    // Closed while counting: the countdown goes on and holds the screen.
    ASSERT_TRUE(t::tap(backButton(screen)));
    std::weak_ptr<ForgetPasswordViewController> weak = screen;
    screen.reset();
    // After 2 + 57 = 59 ticks, timeSecond is 1 and the screen is alive although the test released
    // it.
    t::advance(57.0);
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(weak.lock()->timeSecond(), 1);
    EXPECT_EQ(button->currentTitle(), "1秒后重发");
    EXPECT_FALSE(button->isEnabled());
    t::advance(1.0);
    // The sixtieth tick turns the button back on and restores its first title. Half a second later
    // the screen is freed.
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->currentTitle(), "获取验证码");
    t::advance(0.5);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
