// Base screens and panels, the HUD helpers, the alert with a block and the bar helpers.
#include <gtest/gtest.h>

#include "app/Common/DataModel.h"
#include "app/Views/BaseTableViewCell.h"
#include "app/Views/BaseViewController.h"
#include "app/Views/CustomerControl.h"
#include "app/Views/NBAlertView.h"
#include "app/Views/ObjectWeakContainer.h"
#include "app/Views/UIBRVBaseView.h"
#include "app/Views/UINavigationBar+KVNavBar.h"
#include "app/Views/UINavigationItem+margin.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

namespace {

// The smallest concrete base screen; no test here delivers a network reply, so the reply handler
// does nothing.
class Screen : public UIBaseViewController {
public:
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}
};

// The same for the base view, keeping the base's constructors so a frame can be passed.
class Panel : public UIBRVBaseView {
public:
    using UIBRVBaseView::UIBRVBaseView;
    void responseUpdateData(std::shared_ptr<ResponseData>, std::shared_ptr<KVError>) override {}
};

class BaseScreensTest : public ::testing::Test {
protected:
    void SetUp() override { ui::testing::setUp(); }
};

// The navigation bar hidden before showing is visible again once the screen appears. Two
// showLoading calls and one hiddenLoading leave the flag false, yet exactly one HUD stays on the
// view, still shown half a second later.
TEST_F(BaseScreensTest, ScreenSetUpLoadingPairsAndOneToastPanel) {
    auto screen = std::make_shared<Screen>();
    auto nav = ui::NavigationController::withRoot(screen);
    nav->setNavigationBarHidden(true, false);
    ui::testing::showInWindow(nav);
    EXPECT_EQ(screen->pageSize(), 15);
    EXPECT_EQ(screen->pageSize2(), 30);
    ASSERT_TRUE(screen->bLL());
    EXPECT_EQ(screen->bLL()->bllDelegate().get(), static_cast<CommonBLLNetDataDelegate*>(screen.get()));
    EXPECT_EQ(screen->edgesForExtendedLayout(), ui::RectEdgeNone);
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::LightContent);
    EXPECT_FALSE(nav->isNavigationBarHidden());

    screen->showLoading();
    screen->showLoading();
    screen->hiddenLoading();
    EXPECT_FALSE(screen->isShowLoading());
    ui::testing::advance(0.5);
    auto huds = ui::ProgressHUD::allHUDsForView(screen->view());
    ASSERT_EQ(huds.size(), 1u);
    EXPECT_TRUE(huds[0]->isShown());

    // A second custom toast replaces the first; on a screen it lasts between 0.9 and 1.1 s.
    screen->showCustomLoading("first");
    screen->showCustomLoading("second");
    EXPECT_EQ(ui::testing::toasts(), std::vector<std::string>{"second"});
    ui::testing::advance(0.9);
    EXPECT_EQ(ui::testing::toasts().size(), 1u);
    ui::testing::advance(0.2);
    EXPECT_TRUE(ui::testing::toasts().empty());
}

// With system version 6.1 the screen keeps the default edges and status bar style, unlike the
// light style and no extended edges that the first test gets on the default version.
TEST_F(BaseScreensTest, OldPlatformKeepsDefaults) {
    ui::Device::setSystemVersion("6.1");
    auto screen = std::make_shared<Screen>();
    ui::testing::showInWindow(screen);
    EXPECT_EQ(screen->edgesForExtendedLayout(), ui::RectEdgeAll);
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::Default);
}

// Error code 2 only toasts the message and keeps the session key. Code -1004 shows its fixed text
// instead of the given one and saves an empty SID while keeping name and phone.
TEST_F(BaseScreensTest, SessionExpiryEmptiesTheKeyAndSaysSo) {
    auto& model = DataModel::getModel();
    model.setSessionKey("abc");
    model.setUserName(platform::Value("张三"));
    model.setUserPhone(platform::Value("13800000000"));
    DataModel::saveData();
    auto screen = std::make_shared<Screen>();
    ui::testing::showInWindow(screen);

    screen->showError(2, "网络错误");
    EXPECT_EQ(ui::testing::toasts(), std::vector<std::string>{"网络错误"});
    EXPECT_EQ(model.sessionKey(), "abc");

    screen->showError(-1004, "whatever");
    EXPECT_EQ(ui::testing::toasts(), std::vector<std::string>{"session失效，请重新登录"});
    auto saved = DataModel::loadDataFromFile();
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["SID"], "");
    EXPECT_EQ((*saved)["sName"], "张三");
    EXPECT_EQ((*saved)["sPhone"], "13800000000");

    // On a panel the toast lasts 2 s, each in a panel of its own.
    auto panel = std::make_shared<Panel>(ui::Rect{0, 100, 320, 200});
    screen->view()->addSubview(panel);
    panel->showError(-1, "a");
    panel->showCustomLoading("b");
    // The screen's -1004 toast is gone by 1.5 s, while the panel's two, each in its own panel,
    // last until between 1.5 and 2.1 s.
    EXPECT_EQ(ui::testing::toasts().size(), 3u);  // the screen's, and two on the panel
    ui::testing::advance(1.5);
    EXPECT_EQ(ui::testing::toasts(), (std::vector<std::string>{"a", "b"}));
    ui::testing::advance(0.6);
    EXPECT_TRUE(ui::testing::toasts().empty());
}

// A second showLoading on a panel adds no HUD and a second hiddenLoading is tolerated.
// createLoading with empty text uses the default label, puts the HUD on the screen's view rather
// than the panel, and removes it on its own between 19.9 and 20.1 s.
TEST_F(BaseScreensTest, PanelLoadingGuardsAndGlobalPanel) {
    auto screen = std::make_shared<Screen>();
    ui::testing::showInWindow(screen);
    auto panel = std::make_shared<Panel>(ui::Rect{0, 0, 320, 200});
    screen->view()->addSubview(panel);
    panel->initCommonBll();
    ASSERT_TRUE(panel->bLL());
    panel->showLoading();
    panel->showLoading();
    EXPECT_EQ(ui::ProgressHUD::allHUDsForView(panel).size(), 1u);
    panel->hiddenLoading();
    panel->hiddenLoading();

    panel->createLoading("");
    ASSERT_TRUE(panel->progressHUD());
    EXPECT_EQ(panel->progressHUD()->labelText(), "加载中...");
    EXPECT_EQ(panel->progressHUD()->superview(), screen->view());
    ui::testing::advance(19.9);
    EXPECT_TRUE(panel->progressHUD());
    ui::testing::advance(0.2);
    EXPECT_FALSE(panel->progressHUD());

    // removeLoading drops the HUD within 0.51 s.
    panel->createLoading("上传中");
    panel->removeLoading();
    ui::testing::advance(0.51);
    EXPECT_FALSE(panel->progressHUD());
}

struct LongPressLog : BaseTableCellDelegate {
    std::vector<ui::IndexPath> pressed;
    void cellImageViewLongPressAtIndexPath(const ui::IndexPath& ip) override { pressed.push_back(ip); }
};

// In a 50 high cell the 34 square image sits at 10,8, vertically centred ((50 - 34) / 2 = 8); the
// text starts at 54 (10 + 34 + 10); the bottom line takes the last point.
TEST_F(BaseScreensTest, BaseCellLayoutAndLongPress) {
    auto root = std::make_shared<ui::ViewController>();
    ui::testing::showInWindow(root);
    auto cell = std::make_shared<BaseTableViewCell>(ui::TableViewCellStyle::Default, "ContactListCell");
    cell->setFrame({0, 0, 320, 50});
    root->view()->addSubview(cell);
    cell->textLabel()->setText("张三");
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->imageView()->frame(), (ui::Rect{10, 8, 34, 34}));
    EXPECT_EQ(cell->textLabel()->frame().x(), 54);
    EXPECT_EQ(cell->bottomLineView()->frame(), (ui::Rect{0, 49, 320, 1}));
    EXPECT_EQ(cell->bottomLineView()->backgroundColor(), ui::Color::rgb255(207, 210, 213, 0.7));

    auto log = std::make_shared<LongPressLog>();
    // Without a delegate or a row nothing is reported.
    ui::testing::longPress(cell, 0.8);
    // A delegate alone is not enough: until the cell has an index path a long press reports
    // nothing.
    cell->setDelegate(log);
    ui::testing::longPress(cell, 0.8);
    EXPECT_TRUE(log->pressed.empty());
    cell->setIndexPath(ui::IndexPath{0, 4});
    // Anywhere on the cell, once per press.
    ui::testing::longPress(cell, 1.5, ui::Point{300, 40});
    EXPECT_EQ(log->pressed, (std::vector<ui::IndexPath>{{0, 4}}));
}

// A second showHudInView replaces the screen's HUD, and the replaced one is hidden within 0.5 s.
TEST_F(BaseScreensTest, HudKeptPerScreenAndHintOffsets) {
    auto screen = std::make_shared<ui::ViewController>();
    auto window = ui::testing::showInWindow(screen);
    showHudInView(*screen, screen->view(), "发送中");
    auto first = HUD(*screen);
    showHudInView(*screen, screen->view(), "再次");
    EXPECT_NE(HUD(*screen), first);
    EXPECT_TRUE(HUD(*screen)->isShown());
    ui::testing::advance(0.5);
    EXPECT_FALSE(first->isShown());  // a replaced panel does not stay on screen for good
    hideHud(*screen);
    ui::testing::advance(0.5);
    EXPECT_FALSE(HUD(*screen)->isShown());

    // showHint places its panel on the application delegate's window, so the test supplies one
    // holding the shown window.
    struct AppDelegate : ui::ApplicationDelegate {
        std::shared_ptr<ui::Window> w;
        std::shared_ptr<ui::Window> window() override { return w; }
    };
    auto app = std::make_shared<AppDelegate>();
    app->w = window;
    ui::Application::shared().setDelegate(app);
    showHint(*screen, "已复制");
    auto hints = ui::ProgressHUD::allHUDsForView(window);
    ASSERT_EQ(hints.size(), 1u);
    // On the default screen a hint sits 200 down with margin 10 and lets touches through; a -50
    // offset gives 150, and both hints are gone within 2.4 s.
    EXPECT_EQ(hints[0]->yOffset(), 200);
    EXPECT_EQ(hints[0]->margin(), 10);
    EXPECT_FALSE(hints[0]->isUserInteractionEnabled());
    showHint(*screen, "b", -50);
    EXPECT_EQ(ui::ProgressHUD::allHUDsForView(window).back()->yOffset(), 150);
    EXPECT_EQ(ui::testing::hints(), (std::vector<std::string>{"已复制", "b"}));
    ui::testing::advance(2.4);
    EXPECT_TRUE(ui::ProgressHUD::allHUDsForView(window).empty());

    // On a 320 by 480 screen the default offset is 150, so it follows the screen size.
    ui::Screen::setSize({320, 480});
    showHint(*screen, "c");
    EXPECT_EQ(ui::ProgressHUD::allHUDsForView(window).back()->yOffset(), 150);
}

// With neither a cancel nor another button nothing is shown and null comes back. The cancel
// answers 0 and the first other button 1; with no cancel the only button answers 0.
TEST_F(BaseScreensTest, AlertBlockIndexes) {
    ui::testing::showInWindow(std::make_shared<ui::ViewController>());
    std::vector<int64_t> got;
    auto block = [&](int64_t i, NBAlertView&) { got.push_back(i); };
    EXPECT_EQ(NBAlertView::showAlertWithTitle("t", "m", block, std::nullopt, {}), nullptr);
    EXPECT_TRUE(ui::testing::alerts().empty());
    NBAlertView::showAlertWithTitle("提示", "删除？", block, "取消", {"确定"});
    ui::testing::answerAlert("确定");
    NBAlertView::showAlertWithTitle("提示", "删除？", block, "取消", {"确定"});
    ui::testing::answerAlert("取消");
    NBAlertView::showAlertWithTitle("提示", "", block, std::nullopt, {"好"});
    ui::testing::answerAlert("好");
    EXPECT_EQ(got, (std::vector<int64_t>{1, 0, 0}));
}

// setNavBar puts a -12 fixed space before the custom left button, hides the back button and adds
// no right item. A text item, and on version 6.0 a custom left item, go in alone; the version goes
// back to 7.0 for the rest of the test.
TEST_F(BaseScreensTest, NavBarHelpersMarginAndLook) {
    ui::NavigationItem item;
    auto left = ui::Button::withType(ui::ButtonType::Custom);
    CustomerControl::setNavBar("会话", item, left, nullptr);
    EXPECT_EQ(item.title(), "会话");
    EXPECT_TRUE(item.hidesBackButton());
    ASSERT_EQ(item.leftBarButtonItems().size(), 2u);
    EXPECT_EQ(item.leftBarButtonItems()[0]->systemItem(), ui::BarButtonItem::SystemItem::FixedSpace);
    EXPECT_EQ(item.leftBarButtonItems()[0]->width(), -12);
    EXPECT_EQ(item.leftBarButtonItems()[1]->customView(), left);
    EXPECT_TRUE(item.rightBarButtonItems().empty());
    // A text item keeps the platform's placement.
    setRightBarButtonItem(item, ui::BarButtonItem::withTitle("编辑"));
    EXPECT_EQ(item.rightBarButtonItems().size(), 1u);
    ui::Device::setSystemVersion("6.0");
    setLeftBarButtonItem(item, ui::BarButtonItem::withCustomView(left));
    EXPECT_EQ(item.leftBarButtonItems().size(), 1u);
    ui::Device::setSystemVersion("7.0");

    installKVNavBarAppearance();
    auto nav = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
    ui::testing::showInWindow(nav);
    auto bar = nav->navigationBar();
    EXPECT_EQ(bar->barTintColor(), ui::Color::rgb255(240, 133, 25));
    EXPECT_FALSE(bar->isTranslucent());
    EXPECT_EQ(bar->titleFont(), ui::Font::boldSystemFont(20));
    EXPECT_EQ(bar->layer().shadowOffset, (ui::Size{0, 4}));

    auto label = CustomerControl::initLabelWithFrame({1, 2, 3, 4}, ui::Color::clearColor(), ui::Font::systemFont(14),
                                                     ui::Color::whiteColor(), ui::TextAlignment::Center);
    EXPECT_EQ(label->frame(), (ui::Rect{1, 2, 3, 4}));
    EXPECT_EQ(label->textAlignment(), ui::TextAlignment::Center);
}

// The container does not keep its object alive: once the last owner lets go, it answers null.
TEST_F(BaseScreensTest, WeakContainerForgetsTheObject) {
    auto screen = std::make_shared<int>(5);
    ObjectWeakContainer::sharedInstance().setObj(screen);
    EXPECT_EQ(ObjectWeakContainer::sharedInstance().obj(), screen);
    screen.reset();
    EXPECT_EQ(ObjectWeakContainer::sharedInstance().obj(), nullptr);
}

}  // namespace
