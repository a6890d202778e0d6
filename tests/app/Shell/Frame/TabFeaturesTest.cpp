// The root tab controller's own features: first-launch intro pages, the messages badge, the reset of
// every navigation stack and its toast.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/Contacts/ApplyViewController.h"
#include "app/Shell/SysLoginStatusView.h"
#include "platform/ui/Label.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"

namespace {

using TabFeaturesTest = shelltest::ShellTest;

TEST_F(TabFeaturesTest, IntroPagesOnFirstLaunchOnly) {
    launch(/*introSeen=*/false);
    auto intro = tab().introView();
    ASSERT_TRUE(intro);
    EXPECT_EQ(intro->superview(), tab().view());
    EXPECT_EQ(intro->frame(), tab().view()->frame());
    EXPECT_EQ(intro->pageControl()->frame(), (ui::Rect{0, 30, 320, 15}));
    EXPECT_EQ(intro->pageControl()->numberOfPages(), 3);
    // The network bar and the login strip stay above the pages.
    auto& subviews = tab().view()->subviews();
    auto at = [&](const std::shared_ptr<ui::View>& v) { return std::find(subviews.begin(), subviews.end(), v); };
    EXPECT_LT(at(intro), at(tab().netStatusView()));

    // The indicator follows the page nearest to the offset: dot 1 from half a page on.
    auto scroll = intro->scrollView();
    EXPECT_EQ(scroll->contentSize(), (ui::Size{960, 568}));
    for (auto [x, dot] : {std::pair{159.0, 0}, {160.0, 1}, {479.0, 1}, {480.0, 2}, {640.0, 2}}) {
        scroll->setContentOffset({x, 0});
        EXPECT_EQ(intro->pageControl()->currentPage(), dot) << x;
    }
    // Only the third page carries the button.
    ASSERT_TRUE(intro->doneButton());
    EXPECT_EQ(intro->doneButton()->superview()->frame().origin.x, 640);
    EXPECT_EQ(ui::testing::find<ui::Button>(scroll).size(), 1u);
    EXPECT_EQ(intro->doneButton()->frame(), (ui::Rect{95, 503, 130, 35}));

    scroll->setContentOffset({640, 0});
    ui::View::clearAnimationLog();
    ASSERT_TRUE(ui::testing::tap(intro->doneButton()));
    EXPECT_EQ(defaults().stringForKey("intro_screen_viewed"), "intro_screen_viewed");
    ASSERT_FALSE(ui::View::animationLog().empty());
    // The fade of a second (the status tips shown after it may animate too).
    const auto& animations = ui::View::animationLog();
    EXPECT_TRUE(std::any_of(animations.begin(), animations.end(), [](const auto& a) { return a.duration == 1.0; }));
    EXPECT_EQ(intro->alpha(), 0);
    ui::testing::advance(0.9);
    EXPECT_EQ(intro->superview(), tab().view());
    ui::testing::advance(0.2);
    EXPECT_FALSE(intro->superview());
    // The strip now offers the login (online, no session).
    EXPECT_FALSE(tab().sysStatusView()->isHidden());

    // A second launch: no intro pages.
    ui::Application::shared().setDelegate({});
    app.reset();
    launch(/*introSeen=*/false);
    EXPECT_FALSE(tab().introView());
}

TEST_F(TabFeaturesTest, MessagesBadge) {
    launch();
    auto& t = tab();
    t.setWaitMsgTip(2, 0);  // nothing to show: no label made
    EXPECT_FALSE(t.bubbleLab_Chat());
    struct Case {
        int64_t count;
        std::string text;
        double alpha;
    };
    for (const auto& c :
         std::vector<Case>{{5, "5", 1}, {99, "99", 1}, {100, "99+", 1}, {0, "99+", 0}, {-1, "99+", 0}}) {
        t.setWaitMsgTip(2, c.count);
        auto badge = t.bubbleLab_Chat();
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->superview(), t.itemButtons()[2]) << c.count;
        EXPECT_EQ(badge->text(), c.text) << c.count;
        EXPECT_EQ(badge->alpha(), c.alpha) << c.count;
    }
    auto badge = t.bubbleLab_Chat();
    EXPECT_EQ(badge->frame(), (ui::Rect{t.itemButtons()[0]->frame().width() * 3 / 4, 2, 20, 20}));
    EXPECT_EQ(badge->layer().cornerRadius, 10);
    // Other kinds draw nothing; kind 3 goes on the personal tab.
    t.setWaitMsgTip(7, 3);
    t.setWaitMsgTip(3, 1);
    ASSERT_TRUE(t.bubbleLab_Person());
    EXPECT_EQ(t.bubbleLab_Person()->superview(), t.itemButtons()[3]);

    // Without a session key the unread sum is not shown.
    t.setWaitMsgTip(2, 4);
    DataModel::getModel().setSessionKey("");
    t.setupUnreadMessageCount();
    EXPECT_EQ(badge->text(), "4");

    // Pending applications replace it.
    ApplyViewController::shareController()->view();
    for (const char* who : {"senior01", "senior02"})
        ApplyViewController::shareController()->addNewApply(
            {{"title", who}, {"username", who}, {"applyMessage", "你好"}, {"applyStyle", 0}});
    platform::NotificationCenter::defaultCenter().post("setupUntreatedApplyCount");
    EXPECT_EQ(badge->text(), "2");
    EXPECT_EQ(badge->alpha(), 1);
}

TEST_F(TabFeaturesTest, ResetAllViewPopsEveryStackWithoutAnimation) {
    launch();
    auto& t = tab();
    for (int32_t i = 0; i < 4; ++i) {
        t.getNavControlerByIndex(i)->pushViewController(std::make_shared<ui::ViewController>(), false);
        t.getNavControlerByIndex(i)->pushViewController(std::make_shared<ui::ViewController>(), false);
    }
    ui::testing::runUntilIdle();
    platform::NotificationCenter::defaultCenter().post("ResetAllView");
    // At once: no animation to wait for.
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(t.getNavControlerByIndex(i)->viewControllers().size(), 1u) << i;
}

TEST_F(TabFeaturesTest, ToastAndErrorKeepTheSession) {
    launch();
    auto& t = tab();
    DataModel::getModel().setSessionKey("k9");
    t.showError(-1004, "会话过期");
    EXPECT_EQ(t.infoView()->labelText(), "session失效，请重新登录");
    EXPECT_EQ(DataModel::getModel().sessionKey(), "k9");
    t.showError(2, "服务器忙");
    EXPECT_EQ(t.infoView()->labelText(), "服务器忙");
    EXPECT_EQ(t.infoView()->mode(), ui::ProgressHUDMode::CustomView);
    EXPECT_TRUE(t.infoView()->isShown());
    ui::testing::advance(1.5);
    EXPECT_FALSE(t.infoView()->isShown());
    DataModel::getModel().setSessionKey("");
}

TEST_F(TabFeaturesTest, SignOutAlertsClearTheProfileWhateverTheButton) {
    launch();
    for (int64_t tag : {CustomerUITab::kAlertOtherDevice, CustomerUITab::kAlertRemovedFromServer}) {
        DataModel::setDictionary({{"SID", "k1"}, {"sName", "小明"}, {"sLoginName", "xm"}, {"sPhone", "13800000000"}});
        ui::AlertView alert("提示", "x");
        alert.setTag(tag);
        tab().clickedButtonAtIndex(alert, 0);
        EXPECT_TRUE(Utility::stringIsNull(DataModel::getModel().sessionKey())) << tag;
        EXPECT_EQ(Utility::convertToString(DataModel::getModel().loginName()), "xm");
        EXPECT_EQ(Utility::convertToString(DataModel::loadDataFromFile().value_or(platform::Value::object())["sPhone"]),
                  "13800000000");
    }
}

}  // namespace

namespace {

// A tab controller gone before its delayed work runs: the login screen is not opened and nothing
// touches the freed controller (the AddressSanitizer build checks the latter).
TEST_F(TabFeaturesTest, DelayedWorkOfAGoneTabControllerDoesNothing) {
    launch(/*introSeen=*/false);
    std::weak_ptr<CustomerUITab> weak = CustomerUITab::sharedTabControl();
    tab().showLogin();
    tab().createLoading("");
    tab().showCustomLoading("稍后");
    tab().onDoneButtonPressed();  // the intro fade still runs
    ui::Application::shared().setDelegate({});
    app.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(CustomerUITab::sharedTabControl());
    ui::testing::advance(21);
    EXPECT_FALSE(AppDelegate::rootNavigationController());
    // Events still sent to the chat manager's delegates reach nobody.
    platform::NotificationCenter::defaultCenter().post("ResetAllView");
    platform::NotificationCenter::defaultCenter().post("setupUntreatedApplyCount");
}

}  // namespace
