// The shared views' ways up to the screens, without any screen: a route with no road does nothing,
// the web bridge and the share panel reach the application only through their routes, and the crop
// screen hands its cut to the camera's opener through the camera's interface.
#include <gtest/gtest.h>

#include "app/Views/BRVcamaraViewgate.h"
#include "app/Views/Camera/BRVUserPhotoViewController.h"
#include "app/Views/Routes.h"
#include "app/Views/Share/CommonShareView.h"
#include "app/Views/Web/CommonClient.h"
#include "app/Views/Web/NewWebPageViewController.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/Testing.h"

namespace {

namespace t = ui::testing;

// The answers the bridge sends back to the page.
class Answers : public ui::CommandDelegate {
public:
    void sendPluginResult(const ui::PluginResult& result, const std::string&) override {
        statuses.push_back(result.status);
    }
    void evalJs(const std::string&) override {}
    std::vector<ui::CommandStatus> statuses;
};

class RoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        t::setUp();
        // The delegate is attached after the UI testing setup has run, so every result the bridge
        // sends in a test goes to this fixture's Answers.
        bridge->setCommandDelegate(answers);
    }
    // Routes::shared() is one table for the whole process. Assigning a default Routes drops every
    // installed handler, so a recorder or navigation controller from one test cannot answer the
    // next test's calls.
    void TearDown() override { Routes::shared() = Routes{}; }

    // The page sends "js" with these arguments.
    void send(platform::Value arguments) { bridge->js({WebViewController::kCommandPlugin, "js", "cb", arguments}); }

    // Every route records its call as one line.
    void installRecorders() {
        // The recorders write into this fixture's calls vector through the captured this. Clearing
        // the routes in TearDown therefore has to happen before the fixture goes away.
        Routes& r = Routes::shared();
        auto note = [this](std::string line) { calls.push_back(std::move(line)); };
        r.openQuestionList.install([note] { note("questions"); });
        r.openAsking.install([note] { note("asking"); });
        // The type argument goes into the line, so the case {"1", "dynamic"} shows which composer
        // type the bridge asks for (1).
        r.openTrendComposer.install([note](int64_t type) { note("composer " + std::to_string(type)); });
        r.editProfile.install([note] { note("profile"); });
        // The head info is dumped as JSON, so the expected text in the mapping test pins both the
        // keys the bridge fills and their order.
        r.openMemberPage.install([note](const MemberPageRequest& m) {
            note("member " + m.memberId + " " + m.memberName + " " + m.memberPhone + " " + m.headInfo.dump());
        });
        r.showLogin.install([note] { note("login"); });
        r.toggleSharePanel.install(
            [note](const ShareContent& s) { note("panel " + s.content + "|" + s.url + "|" + s.pic + "|" + s.title); });
        r.shareRecord.install([note](const platform::Value& record) { note("share " + record.dump()); });
        r.dialNumber.install([note](const std::string& number) { note("dial " + number); });
        r.showPageAlert.install(
            [note](const std::string& title, const std::string& text) { note("alert " + title + "|" + text); });
        r.pickPictureForPage.install([note] { note("picture"); });
    }

    // Both are held by shared_ptr because the bridge is given the Answers object through
    // setCommandDelegate.
    std::shared_ptr<CommonClient> bridge = std::make_shared<CommonClient>();
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
    std::vector<std::string> calls;
};

// With nothing installed, every route and every page command is used once. The test passes if none
// of them throws or crashes and the bridge still answers each command.
TEST_F(RoutesTest, WithoutRoadsEveryRouteAndEveryViewThatAsksOneDoesNothing) {
    const Routes& routes = Routes::shared();
    EXPECT_FALSE(routes.currentNavigationController.installed());
    // A route that returns a value and has no handler gives a default value, here nullptr.
    EXPECT_EQ(routes.currentNavigationController(), nullptr);
    routes.pushScreen(std::make_shared<ui::ViewController>(), true);
    routes.openQuestionList();
    routes.openAsking();
    routes.openTrendComposer(1);
    routes.editProfile();
    routes.openMemberPage({"7", "学长", "13800000000"});
    routes.showLogin();
    routes.toggleSharePanel({"文", "http://u/", "", "题"});
    routes.shareRecord({{"btIndex", 0}});
    routes.dialNumber("10086");
    routes.showPageAlert("提示", "已提交");
    routes.pickPictureForPage();

    // Every command of a page: still answered, with nowhere to go.
    const platform::Value commands[] = {{"1", "ask"}, {"2", "page|||题"},     {"3", "10086"},  {"4", "7"},
                                        {"6"},        {"7", "题", "文", "u"}, {"8", "t", "c"}, {"9"}};
    // Each command is sent under the callback id "cb". The statuses are compared as one list, so
    // the check covers the count as well as every NoResult.
    for (const auto& command : commands) send(command);
    EXPECT_EQ(answers->statuses, std::vector<ui::CommandStatus>(std::size(commands), ui::CommandStatus::NoResult));
    // pushScreen had no navigation controller to push onto, so no web page exists and the script
    // passed to runInCurrentPage has nowhere to run.
    EXPECT_FALSE(CommonClient::getCurrentWebPage());
    CommonClient::runInCurrentPage("f()");

    // A tapped share target hands its record nowhere.
    auto panel = CommonShareView::loadFromNib();
    ASSERT_TRUE(panel);
    auto holder = std::make_shared<ui::ViewController>();
    // The holder is shown in a window so the tap can reach the panel. t::tap reports whether it
    // hit the view; the record then goes to the uninstalled shareRecord route.
    t::showInWindow(holder);
    holder->view()->addSubview(panel);
    panel->initView();
    EXPECT_TRUE(t::tap(panel->targetView(CommonShareView::QQ)));
}

TEST_F(RoutesTest, APagesCommandsReachTheirRoutesWithThePagesFields) {
    installRecorders();
    // For command "4", the fields after the id are read in this order: name, avatar, lLevel,
    // lFans, university, speciality, SexID, StudentTypeID, phone. That order is the one the
    // expected member line shows.
    struct Case {
        platform::Value command;
        std::vector<std::string> calls;
    } cases[] = {
        {{"1", "answer"}, {"questions"}},
        {{"1", "ask"}, {"asking"}},
        {{"1", "dynamic"}, {"composer 1"}},
        {{"1", "profile"}, {"profile"}},
        {{"1", "unknown"}, {}},
        {{"3", "(010) 1234"}, {"dial (010) 1234"}},
        {{"3", 10086}, {"dial 10086"}},
        {{"3", nullptr}, {}},
        {{"4", "7", "学长", "a.png", "3", "12", "北大", "法学", "1", "2", "13800000000"},
         {"member 7 学长 13800000000 "
          R"({"sAvatar":"a.png","sName":"学长","SexID":"1","lLevel":"3","lFans":"12","sUniversity":"北大",)"
          R"("sSpeciality":"法学","StudentTypeID":"2"})"}},
        {{"4", ""}, {}},
        {{"6"}, {"picture"}},
        {{"7", "题", "文", "http://u/"}, {"panel 文|http://u/||题"}},
        {{"8", "提示", "已提交"}, {"alert 提示|已提交"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.dump());
        // Calls are cleared for each case, so an empty expected list means this command reached no
        // route: an unknown kind, a null number or an empty member id.
        calls.clear();
        send(c.command);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(RoutesTest, ANewPageGoesOntoTheRoutesStackAndAShareTapHandsOnItsRecord) {
    installRecorders();
    auto nav = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
    t::showInWindow(nav);
    // Installing this route is what lets openNewWebView push a page. The lambda keeps nav alive
    // for as long as the route table holds it.
    Routes::shared().currentNavigationController.install([nav] { return nav; });

    // "|||" separates the address from the title, so the page's title becomes "关于".
    CommonClient::openNewWebView("apph5/aboutus|||关于", nullptr);
    // The push does not happen inside the call itself. Pending UI work has to drain before the
    // page is on top.
    t::runUntilIdle();
    auto page = CommonClient::getCurrentWebPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(nav->topViewController(), page);
    EXPECT_EQ(page->title(), "关于");

    auto panel = CommonShareView::loadFromNib();
    ASSERT_TRUE(panel);
    page->view()->addSubview(panel);
    panel->initView();
    panel->setShareContent("文");
    panel->setShareUrl("http://u/");
    panel->setShareTitle("题");
    // The WxChat target produces btIndex 3 in the record. The record also carries the panel's
    // content, url and title, and an empty pic because none was set.
    ASSERT_TRUE(t::tap(panel->targetView(CommonShareView::WxChat)));
    EXPECT_EQ(calls, std::vector<std::string>{
                         R"(share {"content":"文","url":"http://u/","pic":"","btIndex":3,"title":"题"})"});
}

// A camera opener that takes the crop screen's cut, and one that does not.
class Taker : public ui::ViewController, public BRVcamaraViewgate {
public:
    // Each cut the crop screen delivers is kept, so the test can count deliveries and check their
    // size.
    void receiveCroppedImage(const std::shared_ptr<ui::Image>& picture) override { received.push_back(picture); }
    std::vector<std::shared_ptr<ui::Image>> received;
};
// Receives nothing: it keeps the interface's own receiveCroppedImage. The second half of the test
// shows that such an opener gets no cut and is still popped back to.
class Ignorer : public ui::ViewController, public BRVcamaraViewgate {};

TEST_F(RoutesTest, TheCropHandsItsCutToTheOpenerBelowThroughTheCameraInterface) {
    auto taker = std::make_shared<Taker>();
    auto nav = ui::NavigationController::withRoot(taker);
    t::showInWindow(nav);
    auto crop = std::make_shared<BRVUserPhotoViewController>();
    // The picture is 320 by 568 pixels with every byte set to 255. That is 4 bytes per pixel,
    // which matches the buffer length.
    crop->setImage(ui::Image::fromPixels(320, 568, std::vector<uint8_t>(320 * 568 * 4, 255)));
    nav->pushViewController(crop, false);
    t::advance(0.5);
    // With the edit frame at 320x100 starting at y 250, the cut that arrives is 300x80, as checked
    // below.
    crop->lastEditedView()->setFrame({0, 250, 320, 100});
    ASSERT_TRUE(t::tap(crop->photoButton()));
    t::advance(0.5);
    // Tapping the photo button pops the crop screen, so the opener is back on top.
    EXPECT_EQ(nav->topViewController(), taker);
    ASSERT_EQ(taker->received.size(), 1u);
    EXPECT_EQ(taker->received[0]->size(), (ui::Size{300, 80}));

    // An opener that does not take it is still popped back to.
    auto ignorer = std::make_shared<Ignorer>();
    nav->pushViewController(ignorer, false);
    crop = std::make_shared<BRVUserPhotoViewController>();
    // The first cut is reused as the input picture, so no second buffer has to be built.
    crop->setImage(taker->received[0]);
    nav->pushViewController(crop, false);
    t::advance(0.5);
    ASSERT_TRUE(t::tap(crop->photoButton()));
    t::advance(0.5);
    EXPECT_EQ(nav->topViewController(), ignorer);
    // The count is still 1, so the Ignorer's pop handed nothing to the Taker.
    EXPECT_EQ(taker->received.size(), 1u);
}

}  // namespace
