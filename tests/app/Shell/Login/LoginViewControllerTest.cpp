// The login screen and the login strip, against the local API server.
#include <gtest/gtest.h>

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/CommonData.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Shell/LoginViewController.h"
#include "app/Shell/SysLoginStatusView.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/DeviceIdentifier.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"

namespace {

using apiserver::Reply;
namespace t = ui::testing;

// Same opening path as the reset tests: show the login screen, advance 0.31 s so the push
// completes, then read the stack top.
class LoginScreenTest : public shelltest::ShellTest {
protected:
    // The login screen as the root tab controller opens it.
    std::shared_ptr<LoginViewController> openLogin() {
        tab().showLogin();
        t::advance(0.31);
        return std::dynamic_pointer_cast<LoginViewController>(t::navStack().back());
    }
    bool typeIn(const std::shared_ptr<ui::TextField>& field, const std::string& text) { return t::type(field, text); }
    apiserver::Pairs loginForm() {
        auto requests = server.requestsFor("member/login");
        // Gives empty pairs when no login request was made, so the comparison reports a readable
        // mismatch instead of indexing an empty list.
        return requests.empty() ? apiserver::Pairs{} : requests.back().formParams;
    }
};

TEST_F(LoginScreenTest, FieldsRefuseAChangeBeyondTheirLimitWholeCountingUtf16Units) {
    launch();
    auto screen = openLogin();
    ASSERT_TRUE(screen);
    auto name = screen->textFieldUserName(), password = screen->textFieldPassword();
    EXPECT_TRUE(password->isSecureTextEntry());
    // The name field holds 11 UTF-16 units and the password field 20. An emoji counts as two
    // units, so 10 + 2 = 12 is refused while 9 + 2 = 11 is accepted. Typing 21 characters keeps
    // 20.
    struct Case {
        std::shared_ptr<ui::TextField> field;
        std::string start, insert, expected;
    } cases[] = {
        {name, "", "123456789012", "12345678901"},  // the twelfth character is refused
        {name, "1234567890", "😀", "1234567890"},    // an emoji counts two
        {name, "123456789", "😀", "123456789😀"},
        {password, "", std::string(21, 'p'), std::string(20, 'p')},
    };
    for (const auto& c : cases) {
        c.field->setText(c.start);
        ASSERT_TRUE(typeIn(c.field, c.insert));
        EXPECT_EQ(c.field->text(), c.expected) << c.insert;
    }
    // A paste that would pass the limit is refused whole, not cut.
    name->setText("1380013");
    // A single insert that would go over the limit is refused entirely: 7 + 5 = 12 > 11 for the
    // name, and 21 > 20 for the password.
    name->insertText("80000");
    EXPECT_EQ(name->text(), "1380013");
    password->setText("");
    password->insertText(std::string(21, 'x'));
    EXPECT_EQ(password->text(), "");
}

TEST_F(LoginScreenTest, EmptyFieldsAreToastsAndTheNameIsSentTrimmedThePasswordAsTyped) {
    launch();
    auto screen = openLogin();
    ASSERT_TRUE(screen);
    struct Case {
        std::string name, password, toast;
    } refused[] = {{"", "secret", "请输入正确的用户名"},
                   {"   ", "secret", "请输入正确的用户名"},
                   {"1380013", "", "请输入正确的密码"}};
    for (const auto& c : refused) {
        screen->textFieldUserName()->setText(c.name);
        screen->textFieldPassword()->setText(c.password);
        ASSERT_TRUE(t::tap(screen->btLogin()));
        EXPECT_EQ(t::toasts(), std::vector<std::string>{c.toast}) << c.name;
        t::advance(1.1);
    }
    EXPECT_TRUE(server.requestsFor("member/login").empty());

    server.setReply("member/login", Reply::status(-3, "密码错误"));
    // The name is trimmed to "1380013" before sending, and seven digits pass the login check. A
    // password of one space passes and is sent unchanged, so the password is never trimmed.
    screen->textFieldUserName()->setText(" 1380013\t");
    screen->textFieldPassword()->setText(" ");
    ASSERT_TRUE(t::tap(screen->btLogin()));
    ASSERT_TRUE(waitFor([&] { return !t::toasts().empty(); }));
    EXPECT_EQ(loginForm(), (apiserver::Pairs{{"sMobile", "1380013"}, {"sPass", " "}}));
    // A refusal is a toast; the screen stays with its fields.
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"密码错误"});
    EXPECT_EQ(t::navStack().back(), screen);
    EXPECT_EQ(screen->textFieldPassword()->text(), " ");
    // The loading indicator is cleared again after the refusal.
    EXPECT_FALSE(screen->isShowLoading());
}

TEST_F(LoginScreenTest, SuccessKeepsTheProfileResetsTheTabsAndStartsTheMessagingLogin) {
    launch();
    const auto root = t::navStack().front();
    auto screen = openLogin();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->navigationController()->isNavigationBarHidden());
    EXPECT_TRUE(tab().sysStatusView()->isHidden());
    std::weak_ptr<LoginViewController> weak = screen;
    // Records only these two notification names, in the order they are posted.
    t::NotificationRecorder posted({"ResetAllView", "refreshMainIndex"});
    t::type(screen->textFieldUserName(), "13800138000");
    t::type(screen->textFieldPassword(), "pw 1");
    ASSERT_TRUE(t::tap(screen->btLogin()));
    // Dropping the test's reference right after the tap lets the test check later which holder
    // keeps the screen alive.
    screen.reset();
    ASSERT_TRUE(waitFor([] { return DataModel::getModel().sessionKey().value_or("") != ""; }));

    // The profile file holds the reply's profile with the typed password and the device id.
    auto saved = DataModel::loadDataFromFile();
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["SID"], "5f2b7c9e1a4d4e8b9c3f6a2d7e1b0c48");
    EXPECT_EQ((*saved)["passWord"], "pw 1");
    // The stored device token, converted to text, equals the platform's device identifier.
    EXPECT_EQ(Utility::convertToString(DataModel::getModel().deviceToken()), platform::deviceIdentifier());
    EXPECT_EQ((*CommonData::getCommonData().dicCurUserInfo())["passWord"], "pw 1");
    // The reset, then the reload; the screen left the stack at once.
    ASSERT_EQ(posted.posted().size(), 2u);
    EXPECT_EQ(posted.posted()[0].name, "ResetAllView");
    EXPECT_EQ(posted.posted()[1].name, "refreshMainIndex");
    EXPECT_EQ(t::navStack(), std::vector<std::shared_ptr<ui::ViewController>>{root});
    EXPECT_FALSE(root->navigationController()->isNavigationBarHidden());
    // First login on this installation.
    EXPECT_TRUE(DataModel::getModel().bIsFirstLogin());
    // After the first login the defaults key holds its own name as its value; the next test sets
    // that value beforehand to simulate a later login.
    EXPECT_EQ(defaults().stringForKey("firstLogin"), "firstLogin");
    // The messaging login runs on its own (nobody listens here): its hint is on the tab controller.
    EXPECT_TRUE(HUD(tab()));
    // The closing timer held the screen; when it fires it finds no stack and changes nothing.
    t::advance(1.1);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(t::navStack(), std::vector<std::shared_ptr<ui::ViewController>>{root});
}

TEST_F(LoginScreenTest, ALaterLoginLeavesTheFirstLoginFlagAndAKeptNameIsPrefilled) {
    // The flag and the saved login name are set before launch, so the login screen opens with the
    // name filled in, and the login that follows is not treated as the first.
    defaults().setString("firstLogin", "firstLogin");
    DataModel::getModel().setLoginName(platform::Value("13800138000"));
    launch();
    auto screen = openLogin();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->textFieldUserName()->text(), "13800138000");
    t::type(screen->textFieldPassword(), "secret");
    ASSERT_TRUE(t::tap(screen->btLogin()));
    ASSERT_TRUE(waitFor([] { return DataModel::getModel().sessionKey().value_or("") != ""; }));
    EXPECT_FALSE(DataModel::getModel().bIsFirstLogin());
}

TEST_F(LoginScreenTest, AReplyOfAnotherActionOrWithoutProfileChangesNothing) {
    launch();
    auto screen = openLogin();
    ASSERT_TRUE(screen);
    // Replies go straight into responseUpdateData with an error object that has been reset. First
    // comes a VersionCheck reply that carries an SID, then a Login reply whose info is null.
    // Neither may set a session, pop the screen or leave loading shown.
    auto reply = std::make_shared<ResponseData>();
    reply->setDataType(ApiAction::VersionCheck);
    reply->setData({{"status", {{"code", 1}}}, {"info", {{"SID", "x"}}}});
    auto none = std::make_shared<KVError>();
    none->reset();
    screen->responseUpdateData(reply, none);
    reply->setDataType(ApiAction::Login);
    reply->setData({{"status", {{"code", 1}}}, {"info", nullptr}});
    screen->responseUpdateData(reply, none);
    EXPECT_EQ(DataModel::getModel().sessionKey().value_or(""), "");
    EXPECT_EQ(t::navStack().back(), screen);
    EXPECT_FALSE(screen->isShowLoading());
}

TEST_F(LoginScreenTest, PasswordVisibilitySwitchKeepsTheKeyboard) {
    launch();
    auto screen = openLogin();
    ASSERT_TRUE(screen);
    auto password = screen->textFieldPassword();
    t::type(password, "abc");
    ASSERT_TRUE(password->isFirstResponder());
    // Each tap flips both the eye image's highlight and secure entry, and the password field stays
    // first responder throughout.
    ASSERT_TRUE(t::tap(screen->imagViewShowPwd()));
    EXPECT_TRUE(screen->imagViewShowPwd()->isHighlighted());
    EXPECT_FALSE(password->isSecureTextEntry());
    EXPECT_TRUE(password->isFirstResponder());
    ASSERT_TRUE(t::tap(screen->imagViewShowPwd()));
    EXPECT_TRUE(password->isSecureTextEntry());
}

TEST_F(LoginScreenTest, TheStripOpensTheLoginScreenSixTenthsOfASecondLater) {
    launch();
    auto strip = tab().sysStatusView();
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->backgroundColor(), ui::Color::whiteColor());
    EXPECT_EQ(strip->btLogin()->layer().cornerRadius, 3);
    // The strip is shown first so its login button can be tapped.
    tab().showSysStatusTip(true);
    ASSERT_FALSE(strip->isHidden());
    const size_t before = t::navStack().size();
    ASSERT_TRUE(t::tap(strip->btLogin()));
    // The screen is not pushed at 0.55 s but is there at 0.65 s, so the push happens within that
    // window.
    t::advance(0.55);
    EXPECT_EQ(t::navStack().size(), before);
    t::advance(0.1);
    ASSERT_EQ(t::navStack().size(), before + 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(t::navStack().back()));
    EXPECT_TRUE(strip->isHidden());
    // Closing brings the strip and the bar back.
    ASSERT_TRUE(t::tap(std::dynamic_pointer_cast<LoginViewController>(t::navStack().back())->btClose()));
    t::advance(0.5);
    EXPECT_EQ(t::navStack().size(), before);
    EXPECT_FALSE(strip->isHidden());
}

}  // namespace

namespace {

TEST_F(LoginScreenTest, AScreenClosedBeforeTheReplyGetsNothingAndIsGone) {
    launch();
    auto screen = openLogin();
    ASSERT_TRUE(screen);
    // The held reply waits until release, so the screen can be closed while its login request is
    // still pending.
    server.setReply("member/login", Reply::fixture().held());
    t::type(screen->textFieldUserName(), "13800138000");
    t::type(screen->textFieldPassword(), "secret");
    ASSERT_TRUE(t::tap(screen->btLogin()));
    // Waiting until the server has the request means the close below happens after sending.
    ASSERT_TRUE(waitForRequests("member/login", 1));
    std::weak_ptr<LoginViewController> weak = screen;
    // Its loading panel covers it: the tabs are reset from elsewhere.
    platform::NotificationCenter::defaultCenter().post("ResetAllView");
    // After the reset notification and the drop of the test's reference, the screen has been freed
    // within 0.5 s.
    screen.reset();
    t::advance(0.5);
    EXPECT_TRUE(weak.expired());
    // The reply comes to nobody.
    server.release("member/login");
    // The predicate is always false, so this only spends 0.6 s for the released reply to arrive;
    // its result is ignored.
    waitFor([] { return false; }, 0.6);
    t::advance(1.5);
    // The late reply set no session and pushed no login screen.
    EXPECT_EQ(DataModel::getModel().sessionKey().value_or(""), "");
    EXPECT_FALSE(std::dynamic_pointer_cast<LoginViewController>(t::navStack().back()));
}

}  // namespace
