// The registration, opened from the login screen, against the local API server.
#include <gtest/gtest.h>

#include "app/Common/CommonData.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Shell/LoginViewController.h"
#include "app/Shell/RegisterViewController.h"
#include "app/Shell/SysLoginStatusView.h"
#include "app/Views/Web/NewWebPageViewController.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"

namespace {

using apiserver::Reply;
namespace t = ui::testing;

class RegisterTest : public shelltest::ShellTest {
protected:
    // Shows the login on the tab, then taps its register label or, with byButton, its register
    // button. It returns null when the top screen is not of the expected type or the tap fails, so
    // callers ASSERT on the result.
    std::shared_ptr<RegisterViewController> openRegistration(bool byButton = false) {
        tab().showLogin();
        // The clock runs on before the top of the stack is cast, so the pushed login screen has
        // settled.
        t::advance(0.31);
        login = std::dynamic_pointer_cast<LoginViewController>(t::navStack().back());
        if (!login) return nullptr;
        if (!(byButton ? t::tap(login->btRegister()) : t::tap(login->labRegister()))) return nullptr;
        t::advance(0.5);
        auto screen = std::dynamic_pointer_cast<RegisterViewController>(t::navStack().back());
        // The two panels are cached only when the screen was found. After a failed open, form and
        // other keep their earlier values.
        if (screen) form = screen->basicInfoCellView(), other = screen->otherInfoCellView();
        return screen;
    }
    // Takes the last left bar item as the back button, or null when the bar has no left items.
    static std::shared_ptr<ui::BarButtonItem> backButton(const std::shared_ptr<RegisterViewController>& screen) {
        const auto& items = screen->navigationItem().leftBarButtonItems();
        return items.empty() ? nullptr : items.back();
    }
    // Sets the four texts directly instead of typing, so the phone field's input limit does not
    // apply. This is how the twelve-digit phone case further down reaches the check at all.
    void fill(const std::string& phone, const std::string& code, const std::string& password,
              const std::string& repeat) {
        form->textFieldPhone()->setText(phone);
        form->textFieldCaptcha()->setText(code);
        form->textFieldPassword()->setText(password);
        form->textFieldRepeatPassword()->setText(repeat);
    }
    // Taps the register button; the toast it raised, after the reply when one was sent.
    std::vector<std::string> submit(bool waitForReply = false) {
        EXPECT_TRUE(t::tap(other->btRegister()));
        if (waitForReply) {
            // A local check toasts during the tap itself, but a request that went out only toasts
            // when its reply is handled, hence the wait.
            EXPECT_TRUE(waitFor([] { return !t::toasts().empty(); }));
        }
        // The toasts are copied before the clock runs on. The advance then lets this toast go, so
        // each following call sees exactly one.
        auto toasts = t::toasts();
        t::advance(1.1);
        return toasts;
    }

    // Set by openRegistration and left under the registration screen on the stack.
    std::shared_ptr<LoginViewController> login;
    // The panel with the phone, code, password and repeat fields and the code button.
    std::shared_ptr<RegisterBasicInfoCellView> form;
    // The panel with the register button, the two identity pictures and the agreement label.
    std::shared_ptr<RegisterOtherInfoCellView> other;
};

// Opens once by label and once by button, going back each time. The back must pop both the
// registration and the login, leaving only the first screen.
TEST_F(RegisterTest, BothLoginControlsOpenItAndBackLandsBelowEveryLoginScreen) {
    launch();
    const auto home = t::navStack().front();
    for (const bool byButton : {false, true}) {
        auto screen = openRegistration(byButton);
        ASSERT_TRUE(screen) << byButton;
        EXPECT_EQ(screen->navigationItem().title(), "注册");
        EXPECT_FALSE(screen->navigationController()->isNavigationBarHidden());
        EXPECT_TRUE(tab().sysStatusView()->isHidden());
        // Three screens: the first one, the login and the registration.
        EXPECT_EQ(t::navStack().size(), 3u);
        // The panels stacked in the scroll view, as wide as the screen.
        EXPECT_EQ(other->frame().y(), form->frame().height());
        // The scroll content ends exactly at the bottom of the second panel, which sits directly
        // under the first.
        EXPECT_EQ(screen->scrollVSendiorBk()->contentSize().height, other->frame().y() + other->frame().height());
        ASSERT_TRUE(t::tap(backButton(screen)));
        t::advance(0.5);
        // Comparing the whole stack with {home} shows that back removes the login screen as well,
        // not just the registration.
        EXPECT_EQ(t::navStack(), std::vector<std::shared_ptr<ui::ViewController>>{home});
    }

    // Only the phone field is limited: a twelfth character is refused whole.
    auto screen = openRegistration();
    ASSERT_TRUE(screen);
    // Typing goes through the field's input limit: the twelfth digit is refused whole and the
    // first eleven stay.
    t::type(form->textFieldPhone(), "123456789012");
    EXPECT_EQ(form->textFieldPhone()->text(), "12345678901");
    // Thirty characters in the password field show it has no such cap.
    t::type(form->textFieldPassword(), std::string(30, 'p'));
    EXPECT_EQ(form->textFieldPassword()->text(), std::string(30, 'p'));
}

TEST_F(RegisterTest, ChecksRunInOrderEachFixBringingTheNextToast) {
    launch();
    auto screen = openRegistration();
    ASSERT_TRUE(screen);
    // No identity picture is tapped before this loop, so the last case, whose fields all pass,
    // stops at the identity check.
    struct Case {
        std::string phone, code, password, repeat;
        bool chooseIdentity;
        std::string toast;
    } refused[] = {
        {"23800138000", "", "12345", "x", false, "请输入正确的用户名"},  // everything wrong: the first check only
        {"13800138000", "", "12345", "x", false, "请输入验证码"},
        {"13800138000", "1234", "12345", "x", false, "请输入正确的密码"},  // before the repetition is compared
        {"13800138000", "1234", "123456", "123457", false, "两次密码输入不一致"},
        {"13800138000", "1234", "123456", "123456", false, "请选择考生身份"},
    };
    // fill resets all four fields each round, so no case inherits text from the one before.
    for (const auto& c : refused) {
        fill(c.phone, c.code, c.password, c.repeat);
        // Streaming the phone and password labels a failing case.
        EXPECT_EQ(submit(), std::vector<std::string>{c.toast}) << c.phone << " " << c.password;
    }
    // Only eleven digits starting with 1, spaces around them trimmed.
    for (const std::string phone : {"1380013800", "138001380001", "23800138000", "1380013800a", "+8613800138"}) {
        fill(phone, "1234", "123456", "123456");
        EXPECT_EQ(submit(), std::vector<std::string>{"请输入正确的用户名"}) << phone;
    }
    // None of the refusals reached the server.
    EXPECT_TRUE(server.requestsFor("member/register").empty());

    // A refusal keeps the form; 6 and 200 characters pass, and the fields go as typed.
    server.setReply("member/register", Reply::status(-2, "验证码错误"));
    // The identity is chosen once and stays chosen for both rounds.
    ASSERT_TRUE(t::tap(other->imageViewExaminee()));
    // A six-character password that contains a space and a 200-character one both pass the local
    // checks.
    for (const std::string& password : {std::string("pass 6"), std::string(200, 'x')}) {
        // Counting the earlier requests lets each round check exactly one new one.
        const size_t before = server.requestsFor("member/register").size();
        // The tab and spaces around the phone are trimmed before sending, while the spaces in the
        // code are kept.
        fill(" 13800138000\t", " 12 ", password, password);
        EXPECT_EQ(submit(true), std::vector<std::string>{"验证码错误"});
        auto requests = server.requestsFor("member/register");
        ASSERT_EQ(requests.size(), before + 1);
        // Pairs are compared as a whole, so the parameter order is part of the check.
        EXPECT_EQ(requests.back().formParams, (apiserver::Pairs{{"sMobile", "13800138000"},
                                                                {"sPass", password},
                                                                {"sCode", " 12 "},
                                                                {"sStudentType", "examinee"},
                                                                {"SID", ""},  // nobody is logged in yet
                                                                {"DeviceID", ""}}));
    }
    // After the refusal the screen stays on top and keeps the typed code. Its loading panel is
    // gone and no profile file was written.
    EXPECT_EQ(t::navStack().back(), screen);
    EXPECT_EQ(form->textFieldCaptcha()->text(), " 12 ");
    EXPECT_FALSE(screen->isShowLoading());
    EXPECT_FALSE(DataModel::loadDataFromFile());
}

// The two pictures act as a pair of radio buttons: studentType starts empty and follows the last
// tap.
TEST_F(RegisterTest, TheIdentityPicturesToggle) {
    launch();
    auto screen = openRegistration();
    ASSERT_TRUE(screen);
    // The postgraduate picture is the one whose code is "senior".
    auto senior = other->imageViewPostgraduate();
    auto examinee = other->imageViewExaminee();
    EXPECT_EQ(screen->studentType(), "");
    struct Step {
        std::shared_ptr<ui::ImageView> tapped;
        bool seniorLit, examineeLit;
        std::string code;
    } steps[] = {
        {senior, true, false, "senior"},
        {senior, true, false, "senior"},  // tapping the chosen one changes nothing
        {examinee, false, true, "examinee"},
        {senior, true, false, "senior"},
    };
    // Each step checks both highlights, so exactly one picture is lit after every tap.
    for (const auto& s : steps) {
        ASSERT_TRUE(t::tap(s.tapped));
        EXPECT_EQ(senior->isHighlighted(), s.seniorLit);
        EXPECT_EQ(examinee->isHighlighted(), s.examineeLit);
        EXPECT_EQ(screen->studentType(), s.code);
    }
}

TEST_F(RegisterTest, TheCodeButtonCountsDownSixtyTicks) {
    launch();
    auto screen = openRegistration();
    ASSERT_TRUE(screen);
    auto button = form->btCaptchaCode();
    // Ten digits fail the same username check as the registration.
    form->textFieldPhone()->setText("1380013800");
    ASSERT_TRUE(t::tap(button));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"请输入正确的用户名"});
    // Lets the refusal toast go, so the wait below sees only the new one.
    t::advance(1.1);
    EXPECT_TRUE(server.requestsFor("member/sendregsms").empty());

    // Surrounding spaces are trimmed before sending, as the request's sMobile shows.
    form->textFieldPhone()->setText(" 13800138000 ");
    ASSERT_TRUE(t::tap(button));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    ASSERT_EQ(server.requestsFor("member/sendregsms").size(), 1u);
    EXPECT_EQ(server.requestsFor("member/sendregsms")[0].formParams, (apiserver::Pairs{{"sMobile", "13800138000"}}));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"验证码已发送，请注意查收"});
    EXPECT_FALSE(button->isEnabled());
    // Right after the reply the title is unchanged; the countdown text appears only after the
    // first tick.
    EXPECT_EQ(button->currentTitle(), "获取验证码");
    t::advance(1.0);
    // One second in: 60 - 1 = 59 seconds remaining.
    EXPECT_EQ(button->currentTitle(), "59秒后重发");
    // 1 + 58 = 59 s have passed, so timeSecond reads 1 and the button stays disabled.
    t::advance(58.0);
    EXPECT_EQ(screen->timeSecond(), 1);
    EXPECT_FALSE(button->isEnabled());
    // At 60 s the count ends, and the button is enabled again with its original title.
    t::advance(1.0);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->currentTitle(), "获取验证码");
}

TEST_F(RegisterTest, SuccessStoresTheTypedPasswordReturnsASecondLaterAndResetsTheTabs) {
    launch();
    const auto home = t::navStack().front();
    auto screen = openRegistration();
    ASSERT_TRUE(screen);
    // Records only these two notification names, in the order they are posted.
    t::NotificationRecorder posted({"ResetAllView", "refreshMainIndex"});
    fill("13600001111", "1234", "new pw 1", "new pw 1");
    // The postgraduate picture makes "senior" the fourth form parameter.
    ASSERT_TRUE(t::tap(other->imageViewPostgraduate()));
    ASSERT_TRUE(t::tap(other->btRegister()));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    // at(3) depends on the fixed order: mobile, password, code, student type.
    EXPECT_EQ(server.requestsFor("member/register").back().formParams.at(3),
              (std::pair<std::string, std::string>{"sStudentType", "senior"}));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"注册成功"});

    // Stored at once: the typed password, no device id.
    auto saved = DataModel::loadDataFromFile();
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["SID"], "a3d9e0c41b7f4c2e8d5a6b1f0e9c7d22");
    EXPECT_EQ((*saved)["passWord"], "new pw 1");
    // Memory, the file and the current user info all hold the typed password rather than anything
    // from the reply.
    EXPECT_EQ(Utility::convertToString(DataModel::getModel().passWord()), "new pw 1");
    EXPECT_EQ(Utility::convertToString(DataModel::getModel().deviceToken()), "");
    EXPECT_EQ((*CommonData::getCommonData().dicCurUserInfo())["passWord"], "new pw 1");

    // Only a weak pointer is kept, so the test's own reference no longer holds the screen alive.
    std::weak_ptr<RegisterViewController> weak = screen;
    screen.reset();
    // At 0.95 s the screen is still on top and nothing has been posted. By 1.05 s the stack is
    // back to the first screen, and both notifications have been posted, reset first.
    t::advance(0.95);
    EXPECT_EQ(t::navStack().back(), weak.lock());
    EXPECT_TRUE(posted.posted().empty());
    t::advance(0.1);
    EXPECT_EQ(t::navStack(), std::vector<std::shared_ptr<ui::ViewController>>{home});
    ASSERT_EQ(posted.posted().size(), 2u);
    EXPECT_EQ(posted.posted()[0].name, "ResetAllView");
    EXPECT_EQ(posted.posted()[1].name, "refreshMainIndex");
    // The first-login flag is set both in the model and in the defaults.
    EXPECT_TRUE(DataModel::getModel().bIsFirstLogin());
    EXPECT_EQ(defaults().stringForKey("firstLogin"), "firstLogin");
    // Half a second more lets the pop finish, after which nothing holds the screen.
    t::advance(0.5);
    EXPECT_TRUE(weak.expired());
}

// A success status whose info is null, or a string rather than an object, shows a data error and
// stores nothing.
TEST_F(RegisterTest, ASuccessWithoutAProfileRecordStoresNothing) {
    launch();
    auto screen = openRegistration();
    ASSERT_TRUE(screen);
    for (const char* body : {R"({"status":{"code":1,"message":"注册成功"},"info":null})",
                             R"({"status":{"code":1,"message":"注册成功"},"info":"10120"})"}) {
        // Each body replaces the register reply, sent as raw JSON.
        server.setReply("member/register", Reply::raw(body, "application/json"));
        fill("13600001111", "1234", "123456", "123456");
        ASSERT_TRUE(t::tap(other->imageViewExaminee()));
        EXPECT_EQ(submit(true), std::vector<std::string>{"数据错误"}) << body;
    }
    // Waits past the one-second return that a success uses; the screen stays.
    t::advance(1.5);
    EXPECT_EQ(t::navStack().back(), screen);
    EXPECT_FALSE(DataModel::loadDataFromFile());
    // No session key was stored, and value_or reads an absent key as empty.
    EXPECT_EQ(DataModel::getModel().sessionKey().value_or(""), "");
}

TEST_F(RegisterTest, TheAgreementOpensAsAWebPage) {
    launch();
    auto screen = openRegistration();
    ASSERT_TRUE(screen);
    // Tapping the agreement label pushes a web page at the server's agreement path.
    ASSERT_TRUE(t::tap(other->labProtocol()));
    t::advance(0.5);
    auto page = std::dynamic_pointer_cast<NewWebPageViewController>(t::navStack().back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->startPage(), server.baseURL() + "apph5/agreement");
    EXPECT_EQ(page->title(), "Brevano协议");
    EXPECT_EQ(page->lbType(), "0");
    EXPECT_EQ(page->rbType(), "0");
    EXPECT_TRUE(page->hidesBottomBarWhenPushed());
}

}  // namespace
