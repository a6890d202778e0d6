// The home screen of the launched application, against the local API server.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Class/NavController/CustomerUITab.h"
#include "app/Common/CommonHttp.h"
#include "app/Common/DataModel.h"
#include "app/QA/RequestAnswerViewController.h"
#include "app/Seniors/SeniorScreens.h"
#include "app/Seniors/SeniorsInfoCellView.h"
#include "app/Shell/MainIndexViewController.h"
#include "app/Views/Web/NewWebPageViewController.h"
#include "platform/foundation/Logging.h"
#include "platform/ui/Image.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"

namespace {

using apiserver::Reply;
namespace t = ui::testing;

// One home row. For example, i = 3 gives ID "m3", sName "学长3" and sLoginName "13900001003". `type`
// fills StudentTypeID and defaults to "senior".
platform::Value senior(int i, const std::string& type = "senior") {
    return {{"ID", "m" + std::to_string(i)},
            {"sName", "学长" + std::to_string(i)},
            {"sLoginName", "1390000" + std::to_string(1000 + i)},
            {"sAvatar", "http://127.0.0.1:9/a.png"},
            {"StudentTypeID", type},
            {"sUniversity", "北京大学"},
            {"sSpeciality", "经济学"},
            {"sSignature", "有问必答"},
            {"lLevel", "2"},
            {"bSeniorAuthentication", "1"},
            {"SexID", "male"}};
}

// Rows numbered from `first` through `first + count - 1`, so seniors(19, 20) gives m20 to m38.
std::vector<platform::Value> seniors(int count, int first = 0) {
    std::vector<platform::Value> rows;
    for (int i = first; i < first + count; ++i) rows.push_back(senior(i));
    return rows;
}

// One banner row per name, with an image address and a title built from the name.
std::vector<platform::Value> banners(const std::vector<std::string>& names) {
    std::vector<platform::Value> rows;
    for (auto& n : names) rows.push_back({{"sImage", "http://127.0.0.1:9/" + n + ".png"}, {"sTitle", n}});
    return rows;
}

// A reply of the home action with these rows, banner rows and next cursor.
Reply homeReply(const std::vector<platform::Value>& rows, const std::string& cursor,
                const std::vector<platform::Value>& bannerRows = {}) {
    // A successful status (code 1) with the given rows, the banner rows and the next PaginationID
    // cursor inside "info".
    platform::Value body = {
        {"status", {{"code", 1}, {"message", "获取成功"}}},
        {"timestamp", "1433145600"},
        {"info",
         {{"arrSenior", platform::Value(rows)}, {"arrBanner", platform::Value(bannerRows)}, {"PaginationID", cursor}}}};
    return Reply::raw(body.dump(), "application/json");
}

// The shell fixture, plus placeholder images and helpers that wait for home requests, find header
// buttons, cells and their picture names.
class HomeTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        // Picture names stay readable when the resource is not drawn.
        ui::Image::setPlaceholdersForMissing(true);
    }
    void TearDown() override {
        // The placeholders are switched off again before the base TearDown, so no other fixture
        // sees them.
        ui::Image::setPlaceholdersForMissing(false);
        shelltest::ShellTest::TearDown();
    }

    // Launches and waits for the first page; the home screen.
    std::shared_ptr<MainIndexViewController> launchHome() {
        launch();
        // The home screen is the root of the current navigation stack. The helper returns null if
        // that root is another controller, which callers ASSERT on.
        auto home = std::dynamic_pointer_cast<MainIndexViewController>(t::navStack().front());
        if (!home) return nullptr;
        EXPECT_TRUE(waitForReplies(home, 1));
        return home;
    }
    // Waits until `count` home requests went out and the screen handled the last reply.
    bool waitForReplies(const std::shared_ptr<MainIndexViewController>& home, size_t count) {
        // Fails when the request count is not reached or the loading state never ends. The extra
        // half second lets the loading panel leave, so later taps reach the screen.
        if (!waitForRequests("app/page", count) || !waitFor([&] { return !home->isShowLoading(); })) return false;
        t::advance(0.5);  // the loading panel goes
        return true;
    }
    static void logIn() { DataModel::getModel().setSessionKey("home-key"); }
    // The "PaginationID" of every home request, in order.
    std::vector<std::string> cursors() {
        // Collects the PaginationID values of all home requests in the order sent. It also checks
        // that each request used GET.
        std::vector<std::string> out;
        for (auto& r : server.requestsFor("app/page")) {
            EXPECT_EQ(r.method, "GET");
            for (auto& [name, value] : r.queryParams)
                if (name == "PaginationID") out.push_back(value);
        }
        return out;
    }
    static std::shared_ptr<ui::View> quickButton(const std::shared_ptr<MainIndexViewController>& home,
                                                 const std::string& title) {
        // Matches the section 0 header subview whose only text is `title`. Returns null when there
        // is no header or no match.
        auto header = home->tabViewSeniors()->headerViewForSection(0);
        for (auto& part : header ? header->subviews() : std::vector<std::shared_ptr<ui::View>>{})
            if (t::texts(part) == std::vector<std::string>{title}) return part;
        return nullptr;
    }
    // A pull that starts below the login strip.
    static bool pull(const std::shared_ptr<ui::TableView>& table) {
        // A drag starting 200 points below the current top offset, moved 130 points down.
        return t::drag(table, {160, table->contentOffset().y + 200}, 0, 130);
    }
    static bool tapFooter(const std::shared_ptr<MainIndexViewController>& home) {
        auto table = home->tabViewSeniors();
        // The footer is scrolled into view and layout is settled first, so the tap lands on it.
        table->scrollRectToVisible(table->tableFooterView()->frame(), false);
        t::runUntilIdle();
        return t::tap(table->tableFooterView());
    }
    static std::shared_ptr<SeniorsInfoCellView> cellView(const std::shared_ptr<MainIndexViewController>& home,
                                                         int64_t row) {
        auto table = home->tabViewSeniors();
        // Scrolling the row to the top makes sure its cell exists. The cell view is then found by
        // kCellViewTag, and the result is null for a missing cell.
        table->scrollToRow({0, row}, ui::TableViewScrollPosition::Top, false);
        t::runUntilIdle();
        auto cell = table->cellForRow({0, row});
        return cell ? std::dynamic_pointer_cast<SeniorsInfoCellView>(
                          cell->contentView()->viewWithTag(MainIndexViewController::kCellViewTag))
                    : nullptr;
    }
    static std::string imageName(const std::shared_ptr<ui::ImageView>& view) {
        // Returns an empty name when there is no view or no image.
        return view && view->image() ? view->image()->name() : "";
    }
    // Dismisses the login prompt when it shows; whether it did.
    static bool loginPromptShown() {
        // The login prompt has tag 1. It is cancelled here so that each later check starts with no
        // alert.
        auto prompt = alertWithTag(1);
        if (!prompt) return false;
        t::answerAlert("取消");
        return true;
    }
};

TEST_F(HomeTest, FirstPageLoadsWithoutLoginUnderTheBannerAndQuickButtons) {
    auto home = launchHome();
    ASSERT_TRUE(home);
    EXPECT_EQ(home->navigationItem().title(), "Brevano");
    // The first page is asked for with an empty cursor.
    EXPECT_EQ(cursors(), std::vector<std::string>{""});
    std::vector<std::string> names;
    const auto first = server.requestsFor("app/page").at(0);
    for (auto& [name, value] : first.queryParams) names.push_back(name);
    // The query parameters are sent in exactly this order.
    EXPECT_EQ(names, (std::vector<std::string>{"debug", "PaginationID", "SID", "DeviceID"}));

    // The fixture's five seniors and two banner rows (four pages with the two extra ones).
    EXPECT_EQ(home->seniorRows().size(), 5u);
    EXPECT_EQ(home->tabViewSeniors()->numberOfRows(0), 5);
    EXPECT_EQ(home->paginationID(), "20058");
    EXPECT_FALSE(home->bNoMoreData());
    auto carousel = home->mScrollPageView()->carousel();
    ASSERT_TRUE(carousel);
    EXPECT_EQ(carousel->items().size(), 4u);
    EXPECT_EQ(carousel->pageControl()->numberOfPages(), 2);
    const double width = ui::Screen::bounds().width();
    // The banner height is 54/125 of the screen width; a 320-point screen gives 138.24.
    EXPECT_NEAR(home->tabViewSeniors()->tableHeaderView()->frame().height(), width * 54 / 125, 1e-9);

    auto header = home->tabViewSeniors()->headerViewForSection(0);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame().height(), 116);
    EXPECT_EQ(t::texts(header), (std::vector<std::string>{"求解答", "找学长", "趣测评", "热心学霸"}));
    auto answer = quickButton(home, "求解答"), funny = quickButton(home, "趣测评");
    ASSERT_TRUE(answer && funny);
    EXPECT_EQ(answer->tag(), 1);
    // The third quick button fills the last third of an 80-point row; on 320 points, x is about
    // 213.33 and the width about 106.67.
    EXPECT_EQ(funny->frame(), (ui::Rect{2 * width / 3, 0, width / 3, 80}));
    EXPECT_EQ(imageName(t::find<ui::ImageView>(answer).at(0)), "MainIndex_SearchAnswer");
    EXPECT_EQ(t::texts(home->tabViewSeniors()->tableFooterView()), std::vector<std::string>{"加载更多..."});
    // The empty-state views exist and stay hidden.
    EXPECT_TRUE(home->sadImg()->isHidden());
    EXPECT_TRUE(home->hintLabel()->isHidden());
    EXPECT_EQ(home->hintLabel()->text(), "暂时无学长信息");
}

TEST_F(HomeTest, PagesFollowTheServersCursorAndARefreshReplacesThem) {
    auto home = launchHome();
    ASSERT_TRUE(home);
    logIn();
    auto firstCarousel = home->mScrollPageView()->carousel();

    // A full page leaves the footer active; the next page is asked after the reply's cursor.
    server.setReply("app/page", homeReply(seniors(20), "c20"));
    platform::NotificationCenter::defaultCenter().post("refreshMainIndex");
    ASSERT_TRUE(waitForReplies(home, 2));
    EXPECT_EQ(home->seniorRows().size(), 20u);
    EXPECT_TRUE(home->bNoMoreData());
    // An empty banner list keeps the banner as it was.
    EXPECT_EQ(home->mScrollPageView()->carousel(), firstCarousel);

    server.setReply("app/page", homeReply(seniors(19, 20), "c39"));
    ASSERT_TRUE(tapFooter(home));
    ASSERT_TRUE(waitForReplies(home, 3));
    // The cursors are the launch's "", the refresh's "", then the footer's "c20" taken from the
    // previous reply.
    EXPECT_EQ(cursors(), (std::vector<std::string>{"", "", "c20"}));
    ASSERT_EQ(home->seniorRows().size(), 39u);
    // The new page is appended: index 20 holds m20, the first row of seniors(19, 20).
    EXPECT_EQ(home->seniorRows()[20]["ID"], "m20");
    EXPECT_EQ(home->tabViewSeniors()->numberOfRows(0), 39);
    EXPECT_EQ(home->paginationID(), "c39");

    // Nineteen rows: no further page, only the toast.
    ASSERT_TRUE(tapFooter(home));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"没有更多数据"});
    t::runUntilIdle();
    EXPECT_EQ(server.requestsFor("app/page").size(), 3u);

    // A reload replaces both pages.
    server.setReply("app/page", homeReply(seniors(2, 100), "c2"));
    platform::NotificationCenter::defaultCenter().post("refreshMainIndex");
    ASSERT_TRUE(waitForReplies(home, 4));
    // A refresh asks again from the empty cursor and replaces the rows rather than appending them.
    EXPECT_EQ(cursors().back(), "");
    ASSERT_EQ(home->seniorRows().size(), 2u);
    EXPECT_EQ(home->seniorRows()[0]["ID"], "m100");
}

TEST_F(HomeTest, AFullPageIsExactlyTwentyRows) {
    auto home = launchHome();
    ASSERT_TRUE(home);
    size_t requests = 1;
    // Only a count of exactly 20 sets bNoMoreData; 19 and 21 both leave it false.
    for (int count : {19, 21, 20}) {
        server.setReply("app/page", homeReply(seniors(count), "next"));
        home->refreshData();
        ASSERT_TRUE(waitForReplies(home, ++requests));
        EXPECT_EQ(home->bNoMoreData(), count == 20) << count;
    }
}

TEST_F(HomeTest, RowsShowTheirSeniorWithDefaultsBadgesAndHeights) {
    auto home = launchHome();
    ASSERT_TRUE(home);
    // A row with no university, speciality or avatar, an empty level and a numeric signature. It
    // shows the "暂无" fallbacks and the level 0 picture.
    auto bare = platform::Value::object({{"ID", "b"},
                                         {"sName", "Li雷"},
                                         {"StudentTypeID", "examinee"},
                                         {"lLevel", ""},
                                         {"SexID", "female"},
                                         {"sSignature", 7}});
    // Long university and speciality names wrap to two lines, which makes the row 105 high instead
    // of 81. "NO" authentication selects the Expire picture.
    auto tall = senior(1);
    tall["sUniversity"] = "北京航空航天大学";
    tall["sSpeciality"] = "航空宇航科学与技术";
    tall["bSeniorAuthentication"] = "NO";
    tall["lLevel"] = "3";
    auto certified = senior(2);
    certified["lLevel"] = "3";
    // An empty SexID falls back to the male picture.
    certified["SexID"] = "";
    server.setReply("app/page", homeReply({bare, tall, certified}, ""));
    home->refreshData();
    ASSERT_TRUE(waitForReplies(home, 2));
    auto table = home->tabViewSeniors();

    struct Case {
        int64_t row;
        double height;
        std::string professional, content, vip, sex;
        int64_t lines;
        double profConstraint;
        bool flag;
    } cases[] = {
        {0, 81, "暂无院校 暂无专业", "暂无内容", "MainIndex_VipFlagExpire_level_0", "UserInfo_Sex_female", 1, 18,
         false},
        {1, 105, "北京航空航天大学 航空宇航科学与技术", "有问必答", "MainIndex_VipFlagExpire_level_3",
         "UserInfo_Sex_male", 2, 36, true},
        {2, 81, "北京大学 经济学", "有问必答", "MainIndex_VipFlag_level_3", "UserInfo_Sex_male", 1, 18, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(table->rectForRow({0, c.row}).height(), c.height);
        auto view = cellView(home, c.row);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->frame().height(), c.height);
        EXPECT_EQ(view->labProfessional()->text(), c.professional);
        EXPECT_EQ(view->labProfessional()->numberOfLines(), c.lines);
        EXPECT_EQ(view->layoutContraintLabProf().constant, c.profConstraint);
        // Laid out by the constraints: the summary under the professional line, the line at the bottom.
        EXPECT_EQ(view->labProfessional()->frame().height(), c.profConstraint);
        EXPECT_GE(view->labContent()->frame().y(), view->labProfessional()->frame().maxY());
        EXPECT_EQ(view->viewBottomLine()->frame().maxY(), c.height);
        EXPECT_EQ(view->labContent()->text(), c.content);
        EXPECT_EQ(imageName(view->imgViewVip()), c.vip);
        EXPECT_EQ(imageName(view->imageViewSex()), c.sex);
        auto flag = std::dynamic_pointer_cast<ui::ImageView>(view->viewWithTag(c.row + 1092));
        EXPECT_EQ(imageName(flag), c.flag ? "MainIndex_Senior_Flage" : "");
        auto head = view->kvImageHead();
        EXPECT_EQ(head->tag(), c.row);
        EXPECT_EQ(head->layer().cornerRadius, head->frame().height() / 2);
    }
    // The name label is as wide as the name: "Li雷" counts 4, two 17-point halves.
    EXPECT_EQ(cellView(home, 0)->layoutContraintLabName().constant, 34);
    EXPECT_EQ(cellView(home, 0)->labUserName()->text(), "Li雷");
    // The level picture starts 5 points after the end of the 34-point name label.
    EXPECT_EQ(cellView(home, 0)->imgViewVip()->frame().x(), cellView(home, 0)->labUserName()->frame().x() + 34 + 5);
    auto flag = cellView(home, 1)->viewWithTag(1093);
    auto head = cellView(home, 1)->kvImageHead()->frame();
    // The flag is 22 points square, hung on the avatar's bottom-right corner.
    EXPECT_EQ(flag->frame(), (ui::Rect{head.maxX() - 18.333333333333332, head.maxY() - 22, 22, 22}));
    // A row past the three rows of data has zero height.
    EXPECT_EQ(table->rectForRow({0, 3}).height(), 0);
}

TEST_F(HomeTest, APositionKeptForARowThatTurnsSeniorShowsTheFlag) {
    server.setReply("app/page", homeReply({senior(0, "examinee"), senior(1, "examinee")}, ""));
    auto home = launchHome();
    ASSERT_TRUE(home);
    auto kept = cellView(home, 0);
    ASSERT_TRUE(kept);
    // The examinee row has no flag view with tag 1092.
    EXPECT_FALSE(kept->viewWithTag(1092));

    auto tall = senior(5);
    tall["sUniversity"] = "北京航空航天大学";
    tall["sSpeciality"] = "航空宇航科学与技术";
    server.setReply("app/page", homeReply({tall, senior(6, "examinee")}, ""));
    home->refreshData();
    ASSERT_TRUE(waitForReplies(home, 2));
    auto shown = cellView(home, 0);
    // The reload reuses the first cell, which must then pick up the flag, the name and the
    // two-line layout of the new senior row.
    ASSERT_EQ(shown, kept);  // the same cell, made for the earlier row
    EXPECT_EQ(imageName(std::dynamic_pointer_cast<ui::ImageView>(shown->viewWithTag(1092))), "MainIndex_Senior_Flage");
    EXPECT_EQ(shown->labUserName()->text(), "学长5");
    // Its professional line and height follow the new row too.
    EXPECT_EQ(shown->frame().height(), 105);
    EXPECT_EQ(shown->labProfessional()->numberOfLines(), 2);
    EXPECT_EQ(shown->layoutContraintLabProf().constant, 36);
}

TEST_F(HomeTest, LoggedOutTheListLoadsButOnlyTheAvatarOpensAPage) {
    auto home = launchHome();
    ASSERT_TRUE(home);
    auto table = home->tabViewSeniors();

    // A pull does not refresh and leaves the header closed.
    ASSERT_TRUE(pull(table));
    t::runUntilIdle();
    EXPECT_EQ(server.requestsFor("app/page").size(), 1u);
    EXPECT_EQ(home->refreshHeaderView()->state(), ui::RefreshTableHeaderView::State::Normal);
    EXPECT_EQ(table->contentInset().top, 0);

    // Each quick button, a row and the footer only bring up the login prompt. Afterwards no screen
    // was pushed and no further page was asked for.
    for (const char* title : {"求解答", "找学长", "趣测评"}) {
        ASSERT_TRUE(t::tap(quickButton(home, title))) << title;
        EXPECT_TRUE(loginPromptShown()) << title;
    }
    ASSERT_TRUE(t::selectRow(table, {0, 1}));
    EXPECT_TRUE(loginPromptShown());
    ASSERT_TRUE(tapFooter(home));
    EXPECT_TRUE(loginPromptShown());
    t::runUntilIdle();
    EXPECT_EQ(t::navStack().size(), 1u);
    EXPECT_EQ(server.requestsFor("app/page").size(), 1u);

    // The avatar needs no login: the member's page without its own profile request.
    table->setContentOffset({0, 0});
    t::runUntilIdle();
    ASSERT_TRUE(t::tap(cellView(home, 1)->kvImageHead()));
    t::advance(0.5);
    auto page = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(t::navStack().back());
    ASSERT_TRUE(page);
    // The values come from row 1 of the server fixture's first page.
    EXPECT_EQ(page->memberId(), "20047");
    EXPECT_EQ(page->memberName(), "王雅婷");
    EXPECT_EQ(page->memberPhone(), "13798765432");
    EXPECT_EQ(page->dicHeadInfo(), home->seniorRows()[1]);
    EXPECT_TRUE(page->bIsMainIndexPage());
    // Opened from the avatar, the page has no delegate and is flagged as a home page.
    EXPECT_FALSE(page->delegate());
    EXPECT_TRUE(t::alerts().empty());  // the tap did not select the row as well
    EXPECT_TRUE(page->hidesBottomBarWhenPushed());
}

TEST_F(HomeTest, LoggedInTheQuickButtonsAndRowsOpenTheirScreens) {
    auto home = launchHome();
    ASSERT_TRUE(home);
    logIn();
    auto nav = home->navigationController();

    ASSERT_TRUE(t::tap(quickButton(home, "趣测评")));
    t::advance(0.5);
    auto web = std::dynamic_pointer_cast<NewWebPageViewController>(t::navStack().back());
    ASSERT_TRUE(web);
    // The web page is the server base address plus the test path, with the session key passed as
    // SID.
    EXPECT_EQ(web->startPage(), CommonHttp::serverBaseURL().append("funnytestingh5/index?SID=home-key"));
    EXPECT_EQ(web->title(), "颜测评");
    EXPECT_EQ(web->lbType(), "0");
    EXPECT_EQ(web->rbType(), "0");
    EXPECT_TRUE(web->hidesBottomBarWhenPushed());
    // Each check pops back to the root without animation, so the next tap hits the home screen.
    nav->popToRootViewController(false);
    t::runUntilIdle();

    ASSERT_TRUE(t::tap(quickButton(home, "求解答")));
    t::advance(0.5);
    auto questions = std::dynamic_pointer_cast<RequestAnswerViewController>(t::navStack().back());
    ASSERT_TRUE(questions);
    EXPECT_TRUE(questions->hidesBottomBarWhenPushed());
    nav->popToRootViewController(false);
    t::runUntilIdle();

    ASSERT_TRUE(t::tap(quickButton(home, "找学长")));
    t::advance(0.5);
    auto search = std::dynamic_pointer_cast<SeniorsInfoListViewController>(t::navStack().back());
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->hidesBottomBarWhenPushed());
    nav->popToRootViewController(false);
    t::runUntilIdle();

    // A row opens the member's page, which reloads the list after a follow or praise there.
    ASSERT_TRUE(t::selectRow(home->tabViewSeniors(), {0, 2}));
    t::advance(0.5);
    auto page = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(t::navStack().back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->memberId(), "20058");
    EXPECT_FALSE(page->bIsMainIndexPage());
    // The selection is cleared once the page is opened.
    EXPECT_FALSE(home->tabViewSeniors()->indexPathForSelectedRow());
    ASSERT_EQ(page->delegate(), std::dynamic_pointer_cast<seniorPersonalInfoDelegate>(home));
    // The delegate call makes home reload from the empty cursor.
    page->delegate()->refreshSeniorlist();
    ASSERT_TRUE(waitForReplies(home, 2));
    EXPECT_EQ(cursors().back(), "");
}

TEST_F(HomeTest, PullToRefreshFoldsBackAfterAReplyAndAfterAnError) {
    auto home = launchHome();
    ASSERT_TRUE(home);
    logIn();
    auto table = home->tabViewSeniors();
    using State = ui::RefreshTableHeaderView::State;

    // The reply is held, so the Loading state and the 60-point inset can be seen before it
    // arrives.
    server.setReply("app/page", homeReply(seniors(2), "x").held());
    ASSERT_TRUE(pull(table));
    ASSERT_TRUE(waitForRequests("app/page", 2));
    EXPECT_EQ(home->refreshHeaderView()->state(), State::Loading);
    EXPECT_EQ(table->contentInset().top, 60);
    server.release("app/page");
    ASSERT_TRUE(waitForReplies(home, 2));
    EXPECT_EQ(home->seniorRows().size(), 2u);
    EXPECT_EQ(home->refreshHeaderView()->state(), State::Normal);
    EXPECT_EQ(table->contentInset().top, 0);

    // An error reply keeps the list and still folds the header.
    server.setReply("app/page", Reply::status(-3, "服务器忙"));
    ASSERT_TRUE(pull(table));
    ASSERT_TRUE(waitForRequests("app/page", 3));
    ASSERT_TRUE(waitFor([&] { return !t::toasts().empty(); }));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"服务器忙"});
    t::advance(0.5);
    EXPECT_EQ(home->refreshHeaderView()->state(), State::Normal);
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_EQ(home->seniorRows().size(), 2u);
    EXPECT_EQ(home->paginationID(), "x");
}

TEST_F(HomeTest, BannerTapReportsItsPageAndAReloadRebuildsTheBanner) {
    // The seed and the process id make the log folder unique per run.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("home-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                         std::to_string(::getpid()));
    server.setReply("app/page", homeReply(seniors(3), "", banners({"A", "B", "C"})));
    auto home = launchHome();
    ASSERT_TRUE(home);
    // After the launch, which sets the logger's outputs.
    auto log = std::make_shared<platform::RollingFileOutput>(folder.string(), 86400, 0);
    platform::Logger::shared().addOutput(log);
    const double width = ui::Screen::bounds().width();
    auto carousel = home->mScrollPageView()->carousel();
    // Three banners make five carousel items. The scroll view starts one width in, on A.
    ASSERT_EQ(carousel->items().size(), 5u);
    EXPECT_EQ(carousel->scrollView()->contentOffset().x, width);

    // Dragging one width to the left shows B, which the tap logs as page 1.
    ASSERT_TRUE(t::drag(carousel->scrollView(), {width / 2, 60}, -width, 0));  // onto B
    ASSERT_TRUE(t::tap(carousel));
    platform::Logger::shared().flush();
    std::ifstream in(log->currentFilePath());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("CurrentPage:1"), std::string::npos) << text.str();
    EXPECT_EQ(t::navStack().size(), 1u);  // nothing else happens

    // A reload rebuilds the banner: the new carousel starts on A, the old one no longer steps.
    t::advance(5.1);
    const double oldOffset = carousel->scrollView()->contentOffset().x;
    platform::NotificationCenter::defaultCenter().post("refreshMainIndex");
    ASSERT_TRUE(waitForReplies(home, 2));
    auto rebuilt = home->mScrollPageView()->carousel();
    ASSERT_NE(rebuilt, carousel);
    EXPECT_EQ(rebuilt->scrollView()->contentOffset().x, width);
    EXPECT_EQ(rebuilt->pageControl()->currentPage(), 0);
    t::advance(5.1);
    // After 5.1 seconds the new carousel has stepped one page, while the old one stays where it
    // was.
    EXPECT_EQ(rebuilt->scrollView()->contentOffset().x, 2 * width);
    EXPECT_EQ(carousel->scrollView()->contentOffset().x, oldOffset);

    // The log output and its folder are removed so later tests do not write to them.
    platform::Logger::shared().removeOutput(log);
    std::filesystem::remove_all(folder);
}

}  // namespace
