// The password and the phone change, opened from the settings screen, against the local API server.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "app/Common/Utility.h"
#include "app/Views/UIViewController+HUD.h"

namespace {

using apiserver::Reply;
using namespace accounttest;

// The form is filled with setText rather than typed, so each case's texts reach the checks exactly
// as written, spaces included.
class ModifyPasswordTest : public AccountTest {
protected:
    static void fill(const std::shared_ptr<ModifyPasswordViewController>& screen, const std::string& old,
                     const std::string& fresh, const std::string& repeat) {
        screen->textFieldOldPw()->setText(old);
        screen->textFieldNewPw()->setText(fresh);
        screen->textFieldConfirmPw()->setText(repeat);
    }
};

// The cases run in the order of the checks: the first one that fails gives the only toast. For
// example, "secret1" as the new password with "other" repeated is refused as equal to the old one,
// not as a mismatch. "abcde", five characters, is refused for its length only once both pairs
// passed the equality checks.
TEST_F(ModifyPasswordTest, ChecksRunInOrderAndOnlyAValidChangeIsSent) {
    launchLoggedIn("secret1");
    auto screen = openPassword();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->navigationItem().title(), "修改密码");
    EXPECT_TRUE(screen->hidesBottomBarWhenPushed());
    struct Case {
        std::string old, fresh, repeat, toast;
    } refused[] = {
        {"", "", "", "旧密码不能为空"},
        {"secret1 ", "abcdef", "abcdef", "旧密码错误，请重新输入！"},  // typed texts are not trimmed
        {"secret1", "", "x", "新密码不能为空"},
        {"secret1", "secret1", "other", "新旧密码不能相同"},  // before the repetition is compared
        {"secret1", "abcdef", "abcdeg", "两次输入密码不一致"},
        {"secret1", "abcde", "abcde", "密码长度应在6~20字符之间"},  // after the equality checks
        {"secret1", std::string(21, 'a'), std::string(21, 'a'), "密码长度应在6~20字符之间"},
        {"secret1", "密码", "密码", "密码长度应在6~20字符之间"},  // two CJK characters count four
    };
    // Every case taps save on the same screen; the fields are overwritten each time, so nothing
    // carries over from one case to the next.
    for (const auto& c : refused) {
        fill(screen, c.old, c.fresh, c.repeat);
        ASSERT_TRUE(t::tap(rightButton(*screen)));
        // The whole toast list is compared, so a case that raised two toasts fails too; the
        // streamed texts name the case on failure.
        EXPECT_EQ(t::toasts(), std::vector<std::string>{c.toast}) << c.old << "|" << c.fresh << "|" << c.repeat;
        // Lets the toast go before the next case, so that the next toast list holds that case's
        // toast alone.
        t::advance(1.1);
    }
    // Every refusal above is local: none of them reached the server.
    EXPECT_TRUE(server.requestsFor("member/editpass").empty());

    // Three CJK characters count six and pass; the request carries the session.
    fill(screen, "secret1", "新密码", "新密码");
    // "新密码" is three CJK characters counted two each, six in all, the lowest length that passes.
    ASSERT_TRUE(t::tap(rightButton(*screen)));
    ASSERT_TRUE(waitForRequests("member/editpass", 1));
    const auto request = server.requestsFor("member/editpass")[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(param(request, "sOldPass"), "secret1");
    EXPECT_EQ(param(request, "sPass"), "新密码");
    EXPECT_EQ(param(request, "SID"), kSession);
    EXPECT_NE(param(request, "DeviceID"), "<none>");
}

// On success the model and the saved profile take the new password and keep the session. The
// screen closes itself about a second after the reply: it is still on top at 0.95 s and gone by
// 1.55 s.
TEST_F(ModifyPasswordTest, AConfirmedChangeStoresTheNewPasswordAndClosesOneSecondLater) {
    launchLoggedIn("secret1");
    auto screen = openPassword();
    ASSERT_TRUE(screen);
    fill(screen, "secret1", "newpass1", "newpass1");
    ASSERT_TRUE(t::tap(rightButton(*screen)));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"密码修改成功，请牢记新密码"});
    EXPECT_FALSE(screen->isShowLoading());
    // The next launch logs in again with the stored password: it follows the change, in the file too.
    EXPECT_EQ(Utility::convertToString(DataModel::getModel().passWord()), "newpass1");
    EXPECT_EQ(savedProfile()["passWord"], "newpass1");
    EXPECT_EQ(savedProfile()["SID"], kSession);
    std::weak_ptr<ModifyPasswordViewController> weak = screen;
    // Dropping the test's own reference lets the weak pointer show that the pop released the
    // screen.
    screen.reset();
    t::advance(0.95);
    EXPECT_EQ(t::navStack().back(), weak.lock());
    t::advance(0.6);
    EXPECT_EQ(t::navStack().back(), settings);
    // Expired, so nothing else kept the password screen alive once it was popped.
    EXPECT_TRUE(weak.expired());
}

// Both server replies carry the same message. For -2 that message is shown, while for -1004 the
// app shows its own session text instead. The form and the stored password survive both, and once
// both have run the session key is empty in memory and in the file.
TEST_F(ModifyPasswordTest, ARefusalKeepsTheFormAndTheStoredPasswordAndAnExpiredSessionEndsTheKey) {
    launchLoggedIn("secret1");
    auto screen = openPassword();
    ASSERT_TRUE(screen);
    for (const auto& [code, toast] :
         {std::pair<int, std::string>{-2, "旧密码错误"}, {-1004, "session失效，请重新登录"}}) {
        server.setReply("member/editpass", Reply::status(code, "旧密码错误"));
        fill(screen, "secret1", "newpass1", "newpass1");
        ASSERT_TRUE(t::tap(rightButton(*screen)));
        ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
        EXPECT_EQ(t::toasts(), std::vector<std::string>{toast});
        // 1.6 s is past the one-second close a success schedules, so the screen still being on top
        // shows that no close was scheduled.
        t::advance(1.6);
        EXPECT_EQ(t::navStack().back(), screen);
        EXPECT_EQ(screen->textFieldNewPw()->text(), "newpass1");
        EXPECT_EQ(Utility::convertToString(DataModel::getModel().passWord()), "secret1");
    }
    // value_or("") lets a missing key and an empty one both pass.
    EXPECT_EQ(DataModel::getModel().sessionKey().value_or(""), "");
    EXPECT_EQ(savedProfile()["SID"], "");
}

// Back is tapped after the success toast but before the delayed close. The extra second shows that
// the close, when it fires, does not pop the settings screen under it.
TEST_F(ModifyPasswordTest, BackReturnsToTheSettingsAndADelayedCloseAfterItPopsNothingMore) {
    launchLoggedIn("secret1");
    auto screen = openPassword();
    ASSERT_TRUE(screen);
    fill(screen, "secret1", "newpass1", "newpass1");
    ASSERT_TRUE(t::tap(rightButton(*screen)));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    ASSERT_TRUE(t::tap(leftButton(*screen)));
    t::advance(0.5);
    EXPECT_EQ(t::navStack().back(), settings);
    t::advance(1.0);
    EXPECT_EQ(t::navStack().back(), settings);
}

// ---- Phone change

class ModifyPhoneTest : public AccountTest {
protected:
    // As for the password form, setText puts the texts in untrimmed, so the checks see the spaces.
    static void fill(const std::shared_ptr<ModifyPhoneViewController>& screen, const std::string& phone,
                     const std::string& code, const std::string& password) {
        screen->textFieldPhone()->setText(phone);
        screen->textFieldCaptcha()->setText(code);
        screen->textFieldPassword()->setText(password);
    }
};

// Typed text goes through the field limits. The phone field keeps the first eleven of twelve typed
// digits, while thirty characters in the password field are all kept.
TEST_F(ModifyPhoneTest, OpensEmptyAndItsPhoneFieldTakesElevenCharacters) {
    launchLoggedIn();
    auto screen = openPhone();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->navigationItem().title(), "修改联系号码");
    EXPECT_EQ(screen->textFieldPhone()->text(), "");
    EXPECT_EQ(screen->btCaptchaCode()->layer().cornerRadius, 3);
    EXPECT_EQ(screen->btCaptchaCode()->layer().borderColor, ui::Color::rgb255(233, 133, 37));
    t::type(screen->textFieldPhone(), "139001390001");
    EXPECT_EQ(screen->textFieldPhone()->text(), "13900139000");
    t::type(screen->textFieldPassword(), std::string(30, 'p'));
    EXPECT_EQ(screen->textFieldPassword()->text(), std::string(30, 'p'));
}

// Phone checks come first: a number not starting with 1, or one ten digits long, is refused. A
// number padded with spaces passes them, so it is trimmed before the check, and the empty code is
// refused next. Then "12345" fails the length rule. "secret2" and "secret1 " fail against the
// stored password, untrimmed, without any request.
TEST_F(ModifyPhoneTest, ChecksRunInOrderAndAWrongPasswordSendsNothing) {
    launchLoggedIn("secret1");
    auto screen = openPhone();
    ASSERT_TRUE(screen);
    struct Case {
        std::string phone, code, password, toast;
    } refused[] = {
        {"23900139000", "", "", "请输入正确的用户名"},    {"1390013900", "1234", "secret1", "请输入正确的用户名"},
        {" 13900139000 ", "", "secret1", "请输入验证码"}, {"13900139000", "1234", "12345", "请输入正确的密码"},
        {"13900139000", "1234", "secret2", "密码不正确"}, {"13900139000", "1234", "secret1 ", "密码不正确"},
    };
    for (const auto& c : refused) {
        fill(screen, c.phone, c.code, c.password);
        ASSERT_TRUE(t::tap(rightButton(*screen)));
        EXPECT_EQ(t::toasts(), std::vector<std::string>{c.toast}) << c.phone << "|" << c.password;
        t::advance(1.1);
    }
    EXPECT_TRUE(server.requestsFor("member/editphone").empty());
}

// A number ten digits long is refused on the phone and sends nothing. The padded number is sent
// trimmed. The button is then disabled and counts down from sixty.
TEST_F(ModifyPhoneTest, TheCodeGoesToTheTrimmedNumberAndTheButtonCountsDown) {
    launchLoggedIn();
    auto screen = openPhone();
    ASSERT_TRUE(screen);
    auto button = screen->btCaptchaCode();
    screen->textFieldPhone()->setText("1390013900");
    ASSERT_TRUE(t::tap(button));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"请输入正确的用户名"});
    t::advance(1.1);
    EXPECT_TRUE(server.requestsFor("member/sendeditphonesms").empty());

    screen->textFieldPhone()->setText(" 13900139000 ");
    ASSERT_TRUE(t::tap(button));
    ASSERT_TRUE(waitForRequests("member/sendeditphonesms", 1));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    const auto request = server.requestsFor("member/sendeditphonesms")[0];
    EXPECT_EQ(param(request, "sMobile"), "13900139000");
    EXPECT_EQ(param(request, "SID"), kSession);
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"验证码已发送，请注意查收"});
    EXPECT_FALSE(button->isEnabled());
    // Right after the reply the disabled title has not yet changed; the first tick, one second
    // later, shows 59.
    EXPECT_EQ(button->title(ui::StateDisabled), "获取验证码");
    t::advance(1.0);
    EXPECT_EQ(button->title(ui::StateDisabled), "59秒后重发");
    // The countdown runs on after the screen is left, holding it.
    std::weak_ptr<ModifyPhoneViewController> weak = screen;
    ASSERT_TRUE(t::tap(leftButton(*screen)));
    screen.reset();
    // At 59.5 s in total the countdown is still running. The screen, popped and no longer held by
    // the test, is kept alive by the countdown.
    t::advance(58.5);
    EXPECT_FALSE(weak.expired());
    EXPECT_FALSE(button->isEnabled());
    t::advance(1.0);
    // At 60.5 s the button is enabled again with its normal title restored.
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->title(ui::StateNormal), "获取验证码");
    t::runUntilIdle();
    // Once the countdown ends and pending work runs out, nothing holds the screen any longer.
    EXPECT_TRUE(weak.expired());
}

// The number is sent trimmed but the code as typed, leading space included, and the password is
// not sent. The new number becomes the phone and the login name, in memory and in the file. The
// screen closes about a second after the reply.
TEST_F(ModifyPhoneTest, AConfirmedChangeSavesTheNumberSentAndClosesOneSecondLater) {
    launchLoggedIn("secret1");
    auto screen = openPhone();
    ASSERT_TRUE(screen);
    // Kept so that the wait below can tell the panel of the messaging login that follows from any
    // earlier one.
    const auto panelBefore = HUD(tab());
    fill(screen, " 13900139000 ", " 1234", "secret1");
    ASSERT_TRUE(t::tap(rightButton(*screen)));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    const auto requests = server.requestsFor("member/editphone");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(param(requests[0], "sMobile"), "13900139000");
    EXPECT_EQ(param(requests[0], "sCode"), " 1234");
    EXPECT_EQ(param(requests[0], "sPass"), "<none>");  // the password stays on the phone
    EXPECT_EQ(param(requests[0], "SID"), kSession);
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"手机号修改成功"});
    // In memory and in the file, as the login name too (the server's login name follows the phone).
    EXPECT_EQ(Utility::convertToString(DataModel::getModel().userPhone()), "13900139000");
    EXPECT_EQ(Utility::convertToString(DataModel::getModel().loginName()), "13900139000");
    EXPECT_EQ(savedProfile()["sPhone"], "13900139000");
    EXPECT_EQ(savedProfile()["sLoginName"], "13900139000");
    t::advance(0.95);
    EXPECT_EQ(t::navStack().back(), screen);
    t::advance(0.1);
    EXPECT_EQ(t::navStack().back(), settings);
    // The settings screen shows the old number until it is opened again.
    EXPECT_EQ(settings->labPhone()->text(), kPhone);
    // The messaging login under the new number (nobody listens here) ends first: its panel takes
    // the touches while it runs.
    ASSERT_TRUE(waitFor([&] {
        // A panel other than the one before, already hidden: the messaging login under the new
        // number has finished and no longer takes the touches.
        const auto panel = HUD(tab());
        return panel && panel != panelBefore && !panel->isShown();
    }));
    t::advance(0.5);
    ASSERT_TRUE(t::tap(leftButton(*settings)));
    t::advance(0.5);
    // Opened again, the settings screen reads the new number.
    EXPECT_EQ(openSettings()->labPhone()->text(), "13900139000");
}

// -3 carries the server's message, which is shown as the toast. After 1.5 s the screen is still on
// top, and the saved phone and login name keep the old number.
TEST_F(ModifyPhoneTest, ARefusalKeepsTheStoredNumber) {
    launchLoggedIn("secret1");
    auto screen = openPhone();
    ASSERT_TRUE(screen);
    server.setReply("member/editphone", Reply::status(-3, "验证码错误"));
    fill(screen, "13900139000", "1234", "secret1");
    ASSERT_TRUE(t::tap(rightButton(*screen)));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"验证码错误"});
    t::advance(1.5);
    EXPECT_EQ(t::navStack().back(), screen);
    EXPECT_EQ(savedProfile()["sPhone"], kPhone);
    EXPECT_EQ(savedProfile()["sLoginName"], kPhone);
}

}  // namespace
