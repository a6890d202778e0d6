// The web page screen and the command bridge, on the real application against the local API
// server: pages load over loopback, commands are sent the way a page sends them.
#include <filesystem>
#include <fstream>

#include "WebTestSupport.h"

#include "app/Seniors/SeniorScreens.h"
#include "app/Shell/EditPersonalInfoViewController.h"
#include "platform/net/URLCache.h"
#include "platform/ui/Application.h"

namespace {

using webtest::WebTest;

TEST_F(WebTest, PageEmbedsAfterADelayAndEveryLoadGetsTheEscapedSessionKey) {
    // The key holds a single quote, a double quote, "</script>" and a backslash, so the statement
    // below shows which of these get escaped.
    DataModel::getModel().setSessionKey("k'1\"</script>\\");
    // A stored response is left in the shared cache; the count of 0 afterwards shows that opening
    // a page empties it.
    platform::net::URLCache::shared().storeCachedResponse("http://stale.example/", "old");
    // The fields are address, title, left kind and right kind.
    CommonClient::openNewWebView(pageURL("apph5/aboutus?SID=k1") + "|||关于我们|||0|||0", nullptr);
    ui::testing::runUntilIdle();
    auto screen = CommonClient::getCurrentWebPage();
    ASSERT_TRUE(screen);
    // The web view is embedded only after 0.1 s, so two steps of 0.05 s straddle that point.
    EXPECT_EQ(screen->getWebPageView(), nullptr);  // not before 0.1 s
    ui::testing::advance(0.05);
    EXPECT_EQ(screen->getWebPageView(), nullptr);
    ui::testing::advance(0.05);
    ASSERT_TRUE(waitLoaded(screen));
    auto page = screen->getWebPageView();
    const ui::Rect screenBounds = ui::Screen::bounds();
    // The page is screen-sized minus 64 points at the bottom.
    EXPECT_EQ(page->view()->frame(), (ui::Rect{0, 0, screenBounds.width(), screenBounds.height() - 64}));
    auto requests = server.requestsFor("apph5/aboutus");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "SID=k1");
    EXPECT_NE(webViewOf(screen)->html().find("关于我们"), std::string::npos);
    // The page gets the same text, quoted so that it cannot end the string early.
    const std::string statement = R"(Velloq.session="k'1\"</script>\\")";
    EXPECT_EQ(scriptsOf(screen), std::vector<std::string>{statement});
    EXPECT_EQ(platform::net::URLCache::shared().count(), 0u);

    // A link followed inside the page: the statement again after that load.
    webViewOf(screen)->navigate(pageURL("apph5/question"));
    // A load started from inside the page gets the session statement again, making two scripts in
    // all.
    ASSERT_TRUE(waitFor([&] { return scriptsOf(screen).size() == 2; }));
    EXPECT_EQ(scriptsOf(screen).back(), statement);
}

TEST_F(WebTest, WithoutASessionKeyThePageGetsNothing) {
    // With no key set, no statement is run at all, not even an empty one.
    DataModel::getModel().setSessionKey(std::nullopt);
    auto screen = openPage(pageURL("apph5/agreement") + "|||Brevano协议");
    ASSERT_TRUE(screen);
    EXPECT_TRUE(scriptsOf(screen).empty());
}

TEST_F(WebTest, ButtonKinds) {
    struct Case {
        std::string lbType, rbType;
        bool left, right;
    } cases[] = {{"0", "0", true, false},
                 {"0", "6", false, false},
                 {"-1", "5", false, true},
                 {"-1", "0", false, false},
                 {"x", "5", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lbType + "/" + c.rbType);
        // Per the table: left kind "0" and "x" show a left button, while "-1" hides it and so does
        // right kind "6". Right kind "5" shows a right button. The back button is hidden in every
        // case.
        auto screen = openPage(pageURL("taskh5/task") + "|||任务中心|||" + c.lbType + "|||" + c.rbType);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->navigationItem().title(), "任务中心");
        EXPECT_EQ(screen->navigationItem().leftBarButtonItem() != nullptr, c.left);
        EXPECT_EQ(screen->navigationItem().rightBarButtonItem() != nullptr, c.right);
        EXPECT_TRUE(screen->navigationItem().hidesBackButton());
    }
}

TEST_F(WebTest, DoneButtonRunsTheNamedFunctionOrBareParentheses) {
    for (const std::string& name : {std::string("cb"), std::string()}) {
        // The nine bars are three separators around two empty fields, so the name lands in the
        // seventh field, the right button's callback.
        auto screen = openPage(pageURL("taskh5/task") + "|||t|||0|||5|||||||||" + name);
        ASSERT_TRUE(screen);
        ASSERT_TRUE(ui::testing::tap(screen->rightBtn()));
        ASSERT_FALSE(scriptsOf(screen).empty());
        // An empty name gives bare "()".
        EXPECT_EQ(scriptsOf(screen).back(), name + "()");
    }
}

// Only an empty argument list or an empty code gets Error. Unknown codes, unknown kinds and an
// empty member id get NoResult and open nothing.
TEST_F(WebTest, BridgeAnswersWithErrorOnlyForAMissingCode) {
    auto screen = openPage(pageURL("apph5/aboutus"));
    ASSERT_TRUE(screen);
    auto page = screen->getWebPageView();
    struct Case {
        platform::Value arguments;
        ui::CommandStatus status;
    } cases[] = {{platform::Value::array(), ui::CommandStatus::Error},
                 {{""}, ui::CommandStatus::Error},
                 {{"xyz"}, ui::CommandStatus::NoResult},
                 {{"abc", "1"}, ui::CommandStatus::NoResult},
                 {{"5"}, ui::CommandStatus::NoResult},
                 {{"1", "xyz"}, ui::CommandStatus::NoResult},
                 {{"4", ""}, ui::CommandStatus::NoResult}};
    const size_t stack = ui::testing::navStack(tab().getCurrentNavController()).size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        send(screen, c.arguments);
        ASSERT_FALSE(page->sentResults().empty());
        // The page's answers go under the id "cb-1".
        EXPECT_EQ(page->sentResults().back().first, "cb-1");
        EXPECT_EQ(page->sentResults().back().second.status, c.status);
        EXPECT_EQ(top(), screen);  // nothing opened
        EXPECT_TRUE(ui::testing::alerts().empty());
    }
    EXPECT_EQ(ui::testing::navStack(tab().getCurrentNavController()).size(), stack);
}

TEST_F(WebTest, OpenedPageClosesIntoItsOpenersCallbackWithQuotedParameters) {
    auto opener = openPage(pageURL("apph5/aboutus"));
    ASSERT_TRUE(opener);
    // After the right kind "5", six bars make one empty field. That puts onClose, done and 完成 in
    // the close callback, right button callback and right title fields.
    send(opener, {"2", pageURL("apph5/feedback") + "|||意见反馈|||0|||5||||||onClose|||done|||完成"});
    auto opened = CommonClient::getCurrentWebPage();
    ASSERT_TRUE(opened);
    ASSERT_NE(opened, opener);
    EXPECT_EQ(opened->startPage(), pageURL("apph5/feedback"));
    EXPECT_EQ(opened->title(), "意见反馈");
    EXPECT_EQ(opened->closeCallBack(), "onClose");
    EXPECT_EQ(opened->rButtonCallBack(), "done");
    EXPECT_EQ(opened->rButtonTitle(), "完成");
    EXPECT_TRUE(opened->hidesBottomBarWhenPushed());
    ui::testing::advance(0.1);
    ASSERT_TRUE(waitLoaded(opened));
    EXPECT_TRUE(opened->navigationItem().rightBarButtonItem());
    // The closing page's parameters contain a single quote, a double quote and a parenthesis.
    webViewOf(opened)->setScriptEvaluator([](const std::string& script) {
        return script == "getCloseCallbackParams()" ? std::string("a'b\");x(") : std::string();
    });

    send(opened, {"9"});
    ui::testing::runUntilIdle();
    EXPECT_EQ(top(), opener);
    // The parameters are wrapped in double quotes with only the inner double quote escaped, so the
    // whole text arrives as one string argument.
    EXPECT_EQ(scriptsOf(opener).back(), R"(onClose("a'b\");x("))");
}

TEST_F(WebTest, BackButtonClosesWithTheNullTextAndAOneFieldPageHasNoTitle) {
    auto opener = openPage(pageURL("apph5/aboutus"));
    ASSERT_TRUE(opener);
    send(opener, {"2", pageURL("apph5/feedback")});
    auto opened = CommonClient::getCurrentWebPage();
    ASSERT_NE(opened, opener);
    EXPECT_EQ(opened->title(), "");
    EXPECT_TRUE(opened->navigationItem().leftBarButtonItem());
    EXPECT_FALSE(opened->navigationItem().rightBarButtonItem());
    opened->setCloseCallBack("onClose");
    ui::testing::advance(0.1);
    ASSERT_TRUE(waitLoaded(opened));
    // With no script evaluator set, the parameters come back as the text "(null)", and that text
    // is passed to the callback.
    ASSERT_TRUE(ui::testing::tap(opened->leftButton()));
    ui::testing::runUntilIdle();
    EXPECT_EQ(top(), opener);
    EXPECT_EQ(scriptsOf(opener).back(), "onClose(\"(null)\")");
}

TEST_F(WebTest, ClosingWithoutCallbackStillAsksForTheParameters) {
    auto opener = openPage(pageURL("apph5/aboutus"));
    auto opened = openPage(pageURL("apph5/feedback"));
    ASSERT_TRUE(opener && opened);
    const size_t openerScripts = scriptsOf(opener).size();
    send(opened, {"9"});
    EXPECT_EQ(top(), opener);
    EXPECT_EQ(scriptsOf(opener).size(), openerScripts);
    // Closing asks the page for its parameters even when no close callback is set. The opener then
    // runs nothing.
    EXPECT_EQ(webViewOf(opened)->evaluatedScripts().back(), "getCloseCallbackParams()");
}

TEST_F(WebTest, MemberPageAndNativeScreens) {
    auto screen = openPage(pageURL("apph5/aboutus"));
    ASSERT_TRUE(screen);
    send(screen, {"4", "10086"});
    auto member = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(top());
    ASSERT_TRUE(member);
    EXPECT_EQ(member->memberId(), "10086");
    // With only an id given, each head info key is present with an empty text.
    EXPECT_EQ(member->dicHeadInfo()["sName"], "");
    EXPECT_EQ(member->dicHeadInfo()["StudentTypeID"], "");
    EXPECT_TRUE(member->hidesBottomBarWhenPushed());

    send(screen, {"4", "7", "学长", "a.png", "3", "12", "北大", "法学", "1", "2", "13800000000"});
    member = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(top());
    ASSERT_TRUE(member);
    EXPECT_EQ(member->dicHeadInfo(), (platform::Value{{"sAvatar", "a.png"},
                                                      {"sName", "学长"},
                                                      {"SexID", "1"},
                                                      {"lLevel", "3"},
                                                      {"lFans", "12"},
                                                      {"sUniversity", "北大"},
                                                      {"sSpeciality", "法学"},
                                                      {"StudentTypeID", "2"}}));

    send(screen, {"1", "dynamic"});
    auto composer = std::dynamic_pointer_cast<PublishTrendsInfoViewController>(top());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->nParentType(), 1);

    send(screen, {"1", "profile"});
    auto editor = std::dynamic_pointer_cast<EditPersonalInfoViewController>(top());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->hidesBottomBarWhenPushed());
}

TEST_F(WebTest, DialConfirmationDialsTheCleanedNumber) {
    auto screen = openPage(pageURL("apph5/aboutus"));
    ASSERT_TRUE(screen);
    struct Case {
        platform::Value number;
        std::string dialled;
    } cases[] = {{"(010) 1234-56", "tel:010123456"}, {"", ""}, {10086, "tel:10086"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number.dump());
        const size_t opened = ui::Application::shared().openedURLs().size();
        send(screen, {"3", c.number});
        auto alert = alertWithTag(CustomerUITab::kAlertDial);
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "");
        ASSERT_TRUE(ui::testing::answerAlert("拨打"));
        const auto& urls = ui::Application::shared().openedURLs();
        if (c.dialled.empty())
            EXPECT_EQ(urls.size(), opened);
        else
            EXPECT_EQ(urls.back(), c.dialled);
    }
    // When the number is missing altogether, no dial alert appears.
    send(screen, {"3"});  // no number at all: no alert
    EXPECT_FALSE(alertWithTag(CustomerUITab::kAlertDial));
}

TEST_F(WebTest, PageAlertDismissalRunsReturnHomeInTheCurrentPage) {
    auto screen = openPage(pageURL("apph5/aboutus"));
    ASSERT_TRUE(screen);
    send(screen, {"8", "提示", "已提交"});
    auto alert = alertWithTag(CustomerUITab::kAlertPage);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "提示");
    EXPECT_EQ(alert->message(), "已提交");
    ASSERT_TRUE(ui::testing::answerAlert("确定"));
    // Dismissing the page's alert runs returnHome() in the current page.
    EXPECT_EQ(scriptsOf(screen).back(), "returnHome()");
}

TEST_F(WebTest, PageOfTheWebFolderLoadsFromDisk) {
    auto screen = openPage(pageURL("apph5/aboutus"));
    ASSERT_TRUE(screen);
    auto page = screen->getWebPageView();
    // BREVANO_HOME must be set in the environment, since a null getenv result cannot build a path.
    const std::filesystem::path folder = std::filesystem::path(std::getenv("BREVANO_HOME")) / "www";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "local.html") << "<html><body><p>本地页面</p></body></html>";
    page->setWwwFolderName(folder.string());
    page->loadNewUrl("local.html?x=1#top");
    EXPECT_EQ(page->startPage(), "local.html?x=1#top");
    ASSERT_TRUE(
        waitFor([&] { return webViewOf(screen)->url() == "file://" + (folder / "local.html").string() + "?x=1#top"; }));
    EXPECT_EQ(webViewOf(screen)->visibleTextBlocks(), std::vector<std::string>{"本地页面"});
    // A missing file gives an empty string.
    EXPECT_EQ(WebViewController::getStrFromFileName("missing", "html"), "");
}

}  // namespace
