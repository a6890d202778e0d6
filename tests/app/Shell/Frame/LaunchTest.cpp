// The application's frame launched headless: the launch sequence, the drawn tab bar, the network bar,
// the login check, life-cycle forwarding and opened addresses.
#include <gtest/gtest.h>

#include "app/Chat/ChatListViewController.h"
#include "app/Common/DataModel.h"
#include "app/Seniors/SeniorScreens.h"
#include "app/Shell/LoginViewController.h"
#include "app/Shell/MainIndexViewController.h"
#include "app/Shell/PersonalCenterViewController.h"
#include "app/Shell/SysLoginStatusView.h"
#include "app/Shell/SystemMessageViewController.h"
#include "platform/foundation/SystemApplication.h"
#include "platform/net/Reachability.h"
#include "platform/services/ShareService.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "platform/ui/scenario/Scenario.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/NBSDKConfigModel.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"

namespace {

const ui::Color kOrange = ui::Color::rgb255(240, 133, 25);
const ui::Color kGrey = ui::Color::rgb255(130, 130, 130);

// Finds the label the tab control draws on item button `index`, by kTitleLabelTag. The result is
// empty when the tagged view is not a ui::Label. The cast to size_t means callers must pass 0 to 3
// for the four tabs.
std::shared_ptr<ui::Label> drawnTitle(int64_t index) {
    return std::dynamic_pointer_cast<ui::Label>(
        CustomerUITab::sharedTabControl()->itemButtons()[size_t(index)]->viewWithTag(CustomerUITab::kTitleLabelTag));
}

// The fixture installs a manual reachability source, a recording share service and a recording
// statistics reporter on top of the shell fixture. Each test then launches against these fakes and
// reads back what the launch asked of them.
class LaunchTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        // The fakes must be set before any test calls launch(), so that the launch sequence
        // registers with them and not with the defaults.
        reach = std::make_shared<platform::net::ManualReachabilitySource>();
        platform::net::Reachability::setSource(reach);
        share = std::make_shared<platform::services::RecordingShareService>();
        platform::services::ShareService::setShared(share);
        statistics = std::make_shared<platform::services::RecordingStatisticsReporter>();
        platform::services::StatisticsReporter::setShared(statistics);
    }
    // Puts the manual source into NotReachable. Called before launch(), the launch starts offline.
    // Called afterwards, the bars only change once showNetStatusTip or showSysStatusTip is called,
    // as the status bar test does.
    void setOffline() { reach->setStateQuietly({platform::net::NotReachable, false}); }

    std::shared_ptr<platform::net::ManualReachabilitySource> reach;
    std::shared_ptr<platform::services::RecordingShareService> share;
    std::shared_ptr<platform::services::RecordingStatisticsReporter> statistics;
};

TEST_F(LaunchTest, PushPayloadAlertComesBeforeTheWindowAndTheSdkIsRegistered) {
    // The delegate is installed by hand rather than through launch(), so that the first launch
    // step can be driven with the notification options itself.
    app = std::make_shared<AppDelegate>();
    ui::Application::shared().setDelegate(app);
    // A remote notification with an "aps" alert and an extra "f" field. The whole payload later
    // shows up as the alert's message, pretty-printed with an indent of 2.
    auto payload = platform::Value{{"aps", {{"alert", "新消息"}}}, {"f", "senior01"}};
    auto options = platform::Value{{platform::SystemApplication::kLaunchOptionsRemoteNotificationKey, payload}};
    // The first launch step asks for the alert while no window is key: it waits for the window.
    app->nimbrelApplicationDidFinishLaunchingWithOptions(ui::Application::shared(), options);
    // With no key window the alert is only queued in waitingAlerts; nothing is on screen yet.
    EXPECT_FALSE(ui::Window::keyWindow());
    ASSERT_EQ(ui::AlertView::waitingAlerts().size(), 1u);
    EXPECT_TRUE(ui::testing::alerts().empty());

    // The rest of the launch (no payload this time) shows the window, and the alert over the tabs.
    ui::Application::shared().launch(platform::Value::object());
    // Lets the queued work run, so the waiting alert moves onto the newly key window.
    ui::testing::runUntilIdle();
    auto alerts = ui::testing::alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "推送内容");
    EXPECT_EQ(alerts[0]->message(), payload.dump(2));
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "确定");
    auto window = ui::Window::keyWindow();
    ASSERT_TRUE(window);
    // The alert is the window's last subview, so it is drawn above the tab controller's view.
    EXPECT_EQ(window->subviews().back(), alerts[0]);
    EXPECT_TRUE(ui::AlertView::waitingAlerts().empty());

    auto config = NBConfigManager::shareManager();
    // The SDK settings are compared with the literal values the launch configures.
    EXPECT_EQ(config->appkey(), "Tlifeth#Dvdlmpu");
    EXPECT_TRUE(config->sdkConfig()->enableConsoleLogger());
    EXPECT_TRUE(Nimbrel::sharedInstance()->chatManager()->isAutoFetchBuddyList());
    // Remote notifications: badge cleared, badge + sound + alert asked for.
    EXPECT_EQ(ui::Application::shared().applicationIconBadgeNumber(), 0);
    EXPECT_EQ(ui::Application::shared().registeredNotificationTypes(), 7u);
    EXPECT_GE(ui::Application::shared().remoteNotificationRegistrations(), 1);
    // The two outside services started with the deployment keys.
    auto calls = share->calls();
    // Exactly three share-service calls, in this order: the share app key, the WeChat id, then the
    // QQ id.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].rfind("setAppKey ", 0), 0u);
    EXPECT_EQ(calls[1].rfind("setWXAppId wx", 0), 0u);
    EXPECT_EQ(calls[2].rfind("setQQWithAppId ", 0), 0u);
    // The key is checked only by its shape, 24 lowercase hex characters. Any deployment key of
    // that form passes.
    std::string key = calls[0].substr(std::string("setAppKey ").size());
    EXPECT_EQ(key.size(), 24u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The statistics reporter is started with the same key, then logging is enabled. For a key k
    // the first call reads `startWithAppkey k 1 ""`.
    EXPECT_EQ(
        statistics->calls(),
        (std::vector<std::string>{std::string("startWithAppkey ").append(key).append(" 1 \"\""), "setLogEnabled 1"}));
}

TEST_F(LaunchTest, ALaunchWithoutPayloadShowsNoAlert) {
    launch();
    EXPECT_TRUE(ui::testing::alerts().empty());
    EXPECT_TRUE(ui::AlertView::waitingAlerts().empty());
}

// Tabs, their roots and the drawn titles, online and offline.
TEST_F(LaunchTest, FourTabsInOrderOnlineAndOffline) {
    // Both passes launch in the same test. Each pass clears the delegate and the app at its end,
    // so that the next launch() builds a new tab controller.
    for (bool offline : {false, true}) {
        SCOPED_TRACE(offline ? "offline" : "online");
        if (offline) setOffline();
        launch();
        auto& t = tab();
        ASSERT_EQ(t.viewControllers().size(), 4u);
        EXPECT_TRUE(
            std::dynamic_pointer_cast<MainIndexViewController>(t.getNavControlerByIndex(0)->viewControllers()[0]));
        EXPECT_TRUE(std::dynamic_pointer_cast<SeniorFriendGroupViewController>(
            t.getNavControlerByIndex(1)->viewControllers()[0]));
        // The chat tab's root is the very controller the tab exposes as chatListVC, not a second
        // instance.
        EXPECT_EQ(t.getNavControlerByIndex(2)->viewControllers()[0], t.chatListVC());
        EXPECT_TRUE(
            std::dynamic_pointer_cast<PersonalCenterViewController>(t.getNavControlerByIndex(3)->viewControllers()[0]));
        EXPECT_EQ(t.tabBarItemCount(), 4);
        std::vector<std::string> titles;
        for (int64_t i = 0; i < 4; ++i) titles.push_back(drawnTitle(i)->text());
        EXPECT_EQ(titles, (std::vector<std::string>{"首页", "研友圈", "消息", "个人中心"}));
        EXPECT_EQ(drawnTitle(0)->textColor(), kOrange);
        EXPECT_EQ(drawnTitle(1)->textColor(), kGrey);
        EXPECT_TRUE(t.itemButtons()[0]->isSelected());
        EXPECT_EQ(ui::Window::keyWindow()->rootViewController(), CustomerUITab::sharedTabControl());
        // The network bar: under the navigation bar, shown only offline; no version check offline.
        ASSERT_TRUE(t.netStatusView());
        // The bar starts at y 64 and spans the full 320-point width, 55 points high. It is hidden
        // exactly when online.
        EXPECT_EQ(t.netStatusView()->frame(), (ui::Rect{0, 64, 320, 55}));
        EXPECT_EQ(t.netStatusView()->isHidden(), !offline);
        if (!offline) {
            // Only the online pass waits for a version check request.
            EXPECT_TRUE(waitForRequests("version/check", 1));
        }
        ui::Application::shared().setDelegate({});
        app.reset();
    }
    // A single request across both passes shows that the offline launch sent none.
    EXPECT_EQ(server.requestsFor("version/check").size(), 1u);
}

TEST_F(LaunchTest, ATabTapRecoloursTheDrawnTitlesAndDropsThePlatformHighlight) {
    launch();
    auto bar = tab().tabBar();
    ASSERT_EQ(bar->buttons().size(), 4u);
    // The tap goes to the platform bar's own button; the drawn title labels on the tab's item
    // buttons must follow it.
    EXPECT_TRUE(ui::testing::tap(bar->buttons()[2]));
    EXPECT_EQ(tab().selectedIndex(), 2);
    for (int64_t i = 0; i < 4; ++i) {
        EXPECT_EQ(tab().itemButtons()[size_t(i)]->isSelected(), i == 2);
        EXPECT_EQ(drawnTitle(i)->textColor(), i == 2 ? kOrange : kGrey);
    }
    // The tapped platform button carries no selection indicator view; only the drawn colours mark
    // the selection.
    EXPECT_TRUE(ui::testing::find<ui::TabBarSelectionIndicatorView>(bar->buttons()[2]).empty());
    // The drawn overlay sits under the platform's items, which stay the bar's last subviews.
    EXPECT_EQ(bar->subviews().back(), bar->buttons().back());
}

TEST_F(LaunchTest, LoginCheckOfflineOnlineAndTheDelayedLoginScreen) {
    setOffline();
    launch();
    // Offline, the check fails without a login alert and shows the no-network text in the info
    // view instead.
    EXPECT_FALSE(tab().checkIsLogined());
    EXPECT_TRUE(ui::testing::alerts().empty());
    EXPECT_EQ(tab().infoView()->labelText(), "暂无网络，稍后再试或者把手机移到网络信号好的地方");

    // Back online. showSysStatusTip is called by hand because the quiet state change alone does
    // not update the tab.
    reach->setStateQuietly({platform::net::ReachableViaWiFi, false});
    tab().showSysStatusTip(true);
    EXPECT_FALSE(tab().checkIsLogined());
    auto alert = alertWithTag(CustomerUITab::kAlertLogin);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "您还未登录，是否登录？");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "取消");
    ASSERT_TRUE(ui::testing::answerAlert("登录"));
    auto nav = tab().getCurrentNavController();
    // The login screen is pushed after a delay: not at 0.29 s, but by 0.31 s after the answer.
    ui::testing::advance(0.29);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    ui::testing::advance(0.02);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto login = std::dynamic_pointer_cast<LoginViewController>(nav->topViewController());
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->hidesBottomBarWhenPushed());
    EXPECT_EQ(login->nibName(), "LoginViewController");
    // Opening the login screen also hides the login strip.
    EXPECT_TRUE(tab().sysStatusView()->isHidden());

    // "取消" does nothing.
    EXPECT_FALSE(tab().checkIsLogined());
    // Cancelling the second prompt pushes nothing, even after half a second.
    ASSERT_TRUE(ui::testing::answerAlert("取消"));
    ui::testing::advance(0.5);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST_F(LaunchTest, StatusBarsFollowNetworkAndSession) {
    launch();
    auto& t = tab();
    ASSERT_TRUE(t.sysStatusView());
    // The login strip and the network bar share the same frame.
    EXPECT_EQ(t.sysStatusView()->frame(), t.netStatusView()->frame());
    // The home screen asks for the strip when it appears: online, no session, it offers the login.
    EXPECT_FALSE(t.sysStatusView()->isHidden());
    t.showSysStatusTip(true);
    EXPECT_FALSE(t.sysStatusView()->isHidden());
    // With a session key the strip hides on the next showSysStatusTip.
    DataModel::getModel().setSessionKey("k1");
    t.showSysStatusTip(true);
    EXPECT_TRUE(t.sysStatusView()->isHidden());
    // Once offline and the network bar is shown, the strip shows too, even with a session key.
    setOffline();
    t.showNetStatusTip(true);
    t.showSysStatusTip(true);  // the network bar shows: so does the strip over it
    EXPECT_FALSE(t.netStatusView()->isHidden());
    EXPECT_FALSE(t.sysStatusView()->isHidden());
    t.showNetStatusTip(false);
    EXPECT_TRUE(t.netStatusView()->isHidden());
    // Clears the shared model's session key that this test set.
    DataModel::getModel().setSessionKey("");
}

TEST_F(LaunchTest, LifeCycleReachesTheSdkAndOpenedAddressesTheShareService) {
    launch();
    // No background task before backgrounding. Entering the background starts one in the SDK, and
    // returning to the foreground ends it again.
    EXPECT_EQ(Nimbrel::sharedInstance()->backgroundTaskId(), platform::SystemApplication::kInvalidBackgroundTask);
    ui::Application::shared().enterBackground();
    EXPECT_NE(Nimbrel::sharedInstance()->backgroundTaskId(), platform::SystemApplication::kInvalidBackgroundTask);
    ui::Application::shared().enterForeground();
    EXPECT_EQ(Nimbrel::sharedInstance()->backgroundTaskId(), platform::SystemApplication::kInvalidBackgroundTask);

    // Whether openURL succeeds follows the share service's handlesURLs answer. A handled address
    // is recorded as the last share call.
    share->setHandlesURLs(false);
    EXPECT_FALSE(ui::Application::shared().openURLFromApplication("wx4e1b7c9d2a6f8035://oauth?code=1&error=0"));
    share->setHandlesURLs(true);
    EXPECT_TRUE(ui::Application::shared().openURLFromApplication("tencent1104827365://response"));
    auto calls = share->calls();
    EXPECT_EQ(calls.back(), "handleOpenURL tencent1104827365://response");
}

TEST_F(LaunchTest, PushOntoTheSelectedTabAndNothingBeforeTheTabControllerExists) {
    // Before launch there is no tab controller, so the push is dropped and no root navigation
    // controller exists.
    AppDelegate::pushViewController(std::make_shared<ui::ViewController>(), true);  // no tabs yet: nothing
    EXPECT_FALSE(AppDelegate::rootNavigationController());
    launch();
    // Selecting tab 3 first makes its navigation controller the target of AppDelegate's push and
    // pop.
    ui::testing::tap(tab().tabBar()->buttons()[3]);
    auto screen = std::make_shared<ui::ViewController>();
    AppDelegate::pushViewController(screen, true);
    ui::testing::advance(0.5);
    EXPECT_EQ(tab().getNavControlerByIndex(3)->topViewController(), screen);
    AppDelegate::popViewController(true);
    ui::testing::advance(0.5);
    // The pop leaves tab 3 back at its root controller.
    EXPECT_EQ(tab().getNavControlerByIndex(3)->viewControllers().size(), 1u);
}

TEST_F(LaunchTest, ScenarioOpenPushesANamedScreenOverTheSelectedTab) {
    launch();
    ui::testing::tap(tab().tabBar()->buttons()[2]);
    // The runner is given the test's temporary folder.
    ui::scenario::ScenarioRunner runner(::testing::TempDir());
    auto result = runner.run("open SystemMessageViewController\n");
    ASSERT_TRUE(result.ok) << result.error;
    auto nav = tab().getNavControlerByIndex(2);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SystemMessageViewController>(nav->topViewController()));
    EXPECT_TRUE(nav->topViewController()->hidesBottomBarWhenPushed());

    // An unknown name fails with a message that lists the known screen names, and it leaves the
    // navigation stack untouched.
    result = runner.run("open NoSuchScreen\n");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("no screen is named \"NoSuchScreen\" (known: "), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("SystemMessageViewController"), std::string::npos) << result.error;
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

}  // namespace
