// The settings screen: its look, the entries it opens and the local part of the log-out (the
// messaging part runs against the messaging service, in Messaging/).
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "app/Common/Utility.h"
#include "app/Shell/LoginViewController.h"
#include "platform/ui/TableViewCell.h"

namespace {

using namespace accounttest;

using SettingsTest = AccountTest;

// With the session key emptied, both change screens still open without an alert. Back pops each
// one, and a last back leaves only the root on the stack.
TEST_F(SettingsTest, ShowsThePhoneAndOpensBothChangesAlsoWithAnExpiredSession) {
    launchLoggedIn();
    auto screen = openSettings();
    EXPECT_EQ(screen->navigationItem().title(), "设置");
    EXPECT_TRUE(screen->navigationItem().rightBarButtonItems().empty());
    EXPECT_EQ(screen->labPhone()->text(), kPhone);
    auto logout = screen->btLogout();
    EXPECT_EQ(logout->backgroundColor(), ui::Color::rgb255(240, 133, 25));
    EXPECT_EQ(logout->layer().cornerRadius, 3);
    // The two entries are told apart by the tags the screen exposes.
    EXPECT_EQ(screen->viewModifyPhone()->tag(), OtherSetViewController::kModifyPhoneTag);
    EXPECT_EQ(screen->viewModifyPassword()->tag(), OtherSetViewController::kModifyPasswordTag);

    // No login check here: the screens open, their requests meet the expiry rule.
    DataModel::getModel().setSessionKey("");
    // Opened after the key was emptied: no login question is raised.
    auto phone = openPhone();
    ASSERT_TRUE(phone);
    EXPECT_TRUE(phone->hidesBottomBarWhenPushed());
    EXPECT_TRUE(t::alerts().empty());
    ASSERT_TRUE(t::tap(leftButton(*phone)));
    t::advance(0.5);
    EXPECT_EQ(t::navStack().back(), screen);
    ASSERT_TRUE(openPassword());
    ASSERT_TRUE(t::tap(leftButton(*t::navStack().back())));
    t::advance(0.5);
    ASSERT_TRUE(t::tap(leftButton(*screen)));
    t::advance(0.5);
    // Size 1: the settings screen is popped too, and only the tab's root is left.
    EXPECT_EQ(t::navStack().size(), 1u);
}

// Cancel leaves the screen, the session and the file as they were. Confirm clears the saved
// session, name, password, id and avatar. It keeps the phone and the login name, which are given
// different values here so that each is seen to be kept on its own.
TEST_F(SettingsTest, LogOutAsksFirstAndKeepsOnlyThePhoneAndTheLoginName) {
    launchLoggedIn("secret1", "13700137000");
    auto screen = openSettings();
    ASSERT_TRUE(t::tap(screen->btLogout()));
    ASSERT_EQ(t::alerts().size(), 1u);
    auto alert = t::alerts()[0];
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(), "请确定是否退出？");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "取消");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "确定");

    // "取消" changes nothing.
    ASSERT_TRUE(t::answerAlert("取消"));
    t::advance(0.5);
    EXPECT_EQ(t::navStack().back(), screen);
    EXPECT_EQ(DataModel::getModel().sessionKey(), kSession);
    EXPECT_EQ(savedProfile()["SID"], kSession);

    ASSERT_TRUE(t::tap(screen->btLogout()));
    ASSERT_TRUE(t::answerAlert("确定"));
    t::advance(0.5);
    EXPECT_EQ(t::navStack().size(), 1u);
    const auto saved = savedProfile();
    // Each key is streamed so that a failure names it.
    for (const char* key : {"SID", "sName", "passWord", "ID", "sAvatar"}) EXPECT_EQ(saved[key], "") << key;
    EXPECT_EQ(saved["sPhone"], kPhone);
    EXPECT_EQ(saved["sLoginName"], "13700137000");
    EXPECT_EQ(Utility::convertToString(DataModel::getModel().loginName()), "13700137000");

    // Logged out: the login screen offers the kept name.
    EXPECT_FALSE(tab().checkIsLogined());
    ASSERT_TRUE(t::answerAlert("登录"));
    t::advance(0.5);
    auto login = std::dynamic_pointer_cast<LoginViewController>(t::navStack().back());
    ASSERT_TRUE(login);
    // The login screen fills its name field from the kept login name, not from the phone.
    EXPECT_EQ(login->textFieldUserName()->text(), "13700137000");
}

// The app never puts this table on screen, so the test builds one and gives it the screen as data
// source and delegate. Before initMenu the table has no rows. After it there are two rows, and the
// footer button logs out at once with no alert.
TEST_F(SettingsTest, TheTableFormListsTwoRowsAndItsFooterLogsOutWithoutAsking) {
    launchLoggedIn();
    auto screen = openSettings();
    // Below the bars, which the settings view extends under.
    auto table = std::make_shared<ui::TableView>(ui::Rect{0, 64, 320, 300}, ui::TableViewStyle::Plain);
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(screen));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(screen));
    screen->view()->addSubview(table);
    // Handed to the screen before initMenu and initTableFooterView fill the rows and the footer.
    screen->setTabviewOtherSet(table);
    // Never filled by the application: no rows.
    table->reloadData();
    EXPECT_EQ(table->numberOfRows(0), 0);

    screen->initMenu();
    screen->initTableFooterView();
    table->reloadData();
    ASSERT_EQ(table->numberOfRows(0), 2);
    // The row height comes from the screen's own constant.
    EXPECT_EQ(table->rectForRow({0, 1}).height(), OtherSetViewController::kRowHeight);
    EXPECT_EQ(t::texts(table->cellForRow({0, 0})), std::vector<std::string>{"联系号码"});
    EXPECT_EQ(t::texts(table->cellForRow({0, 1})), std::vector<std::string>{"密码设置"});
    ASSERT_TRUE(t::selectRow(table, {0, 1}));
    t::advance(0.5);
    EXPECT_TRUE(std::dynamic_pointer_cast<ModifyPasswordViewController>(t::navStack().back()));
    ASSERT_TRUE(t::tap(leftButton(*t::navStack().back())));
    t::advance(0.5);

    // Logged out, a row raises the login question and opens nothing.
    DataModel::getModel().setSessionKey("");
    ASSERT_TRUE(t::selectRow(table, {0, 0}));
    t::advance(0.5);
    // With the session key empty, the row leaves the settings screen on top and raises only the
    // login question.
    EXPECT_EQ(t::navStack().back(), screen);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"您还未登录，是否登录？"});
    ASSERT_TRUE(t::answerAlert("取消"));
    // Restored so that the footer's log-out below runs from a logged-in state.
    DataModel::getModel().setSessionKey(kSession);

    ASSERT_TRUE(screen->btnLogOut());
    EXPECT_EQ(screen->btnLogOut()->currentTitle(), "退出登录");
    ASSERT_TRUE(t::tap(screen->btnLogOut()));
    t::advance(0.5);
    EXPECT_TRUE(t::alerts().empty());
    EXPECT_EQ(savedProfile()["SID"], "");
    // No alert was raised, the saved session is cleared, and the settings screen is popped.
    EXPECT_EQ(t::navStack().size(), 1u);
}

}  // namespace
