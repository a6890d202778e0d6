// The trends circle on the launched application against the local API server: the two circles'
// requests, the first-login prompt, the rows' taps, the composer, the pull header and bad replies.
#include <regex>

#include "CircleTestSupport.h"
#include "app/Seniors/PublishTrendsInfoViewController.h"
#include "app/Seniors/SeniorFriendGroupViewController.h"
#include "app/Seniors/SeniorPersonPageInfoViewController.h"
#include "app/Seniors/TrendsDetailsViewController.h"
#include "app/Shell/EditPersonalInfoViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/RefreshHeader.h"

namespace {

using namespace circletest;

// Checks the circle screen at the root of the second tab. It covers which list request each
// segment sends and with which ids, when the first-login prompt takes the place of loading, what
// each row's controls send, and how malformed list replies are shown. circle() finds the screen
// without selecting its tab, while showCircle selects the tab so the screen's appearance starts
// the first load. circleTrend and replyCircle build canned trends and wrap them under arrDynamic
// in a reply. Most steps wait until the server is idle and then compare request counts.
constexpr const char* kSpecialityCircle = "mydynamic/universitycircle";
constexpr const char* kUniversityCircle = "mydynamic/nowuniversitycircle";

// Builds one trend with `pictures` thumbnail and original pairs; the login name is 139 followed by
// the id, so id 2 gives 1392, which the author page test reads back.
Value circleTrend(const std::string& id, const std::string& memberId, int pictures = 0) {
    Value pics = Value::array();
    for (int i = 0; i < pictures; ++i)
        pics.push_back({{"sThumb", "http://t/" + std::to_string(i)}, {"sOrigPic", "http://o/" + std::to_string(i)}});
    return {{"ID", id},
            {"MemberID", memberId},
            {"sName", "李同学"},
            {"sLoginName", "139" + id},
            {"sContent", "一起复习"},
            {"arrPic", pics}};
}

class CircleScreenTest : public CircleTest {
protected:
    // Returns null if the tab's root screen is of another type.
    static std::shared_ptr<SeniorFriendGroupViewController> circle() {
        return std::dynamic_pointer_cast<SeniorFriendGroupViewController>(
            tab().getNavControlerByIndex(1)->viewControllers().front());
    }
    // Selects the circle's tab.
    static std::shared_ptr<SeniorFriendGroupViewController> showCircle() {
        // The tap's result is not checked; the screen's appearance is what starts the list
        // request.
        t::tap(tab().tabBar()->buttons()[1]);
        t::runUntilIdle();
        return circle();
    }
    // Copies the trends into an array under arrDynamic, the key the screen reads its rows from.
    void replyCircle(const std::string& action, std::vector<Value> trends) {
        Value list = Value::array();
        for (auto& trend : trends) list.push_back(trend);
        reply(action, {{"arrDynamic", list}});
    }
    // Waits for idle and returns false instead of asserting, so callers wrap it in ASSERT; at()
    // throws for an index past the bar's subviews.
    static bool tapSegment(const std::shared_ptr<SeniorFriendGroupViewController>& c, size_t index) {
        if (!waitFor([] { return idle(); })) return false;
        auto bar = c->tabBarView()->viewBtBk();
        return bar && t::tap(bar->subviews().at(index));
    }
    static std::shared_ptr<TrendsCellView> rowView(const std::shared_ptr<SeniorFriendGroupViewController>& c,
                                                   int64_t row) {
        // Returns null when the row has no loaded cell or the cell holds no trend view.
        auto cell = c->tableView()->cellForRow(ui::IndexPath{0, row});
        if (!cell) return nullptr;
        auto found = t::find<TrendsCellView>(cell->contentView());
        return found.empty() ? nullptr : found.front();
    }
    // Comes back to the circle from a pushed screen.
    static void popBack() {
        // Pops without animation, then runs until idle so the circle's appearance and its request
        // have happened.
        nav()->popViewController(false);
        t::runUntilIdle();
    }
};

TEST_F(CircleScreenTest, EachCircleAsksWithItsOwnIdOnEveryAppearanceAndTabTap) {
    auto c = showCircle();
    ASSERT_TRUE(settle(kSpecialityCircle, 1));
    auto first = server.requestsFor(kSpecialityCircle).back();
    // The first load is the speciality circle, asked with its SpecialityID.
    EXPECT_EQ(param(first, "SpecialityID"), "301");
    EXPECT_EQ(param(first, "PaginationID"), "<none>");
    EXPECT_EQ(c->trends().size(), 2u);  // the fixture's trends

    ASSERT_TRUE(tapSegment(c, 1));
    ASSERT_TRUE(settle(kUniversityCircle, 1));
    EXPECT_EQ(lastParam(kUniversityCircle, "NowUniversityID"), "1032");
    EXPECT_EQ(lastParam(kUniversityCircle, "PaginationID"), "0");
    // Tapping the segment that is already selected still sends another request.
    ASSERT_TRUE(tapSegment(c, 1));  // the circle shown, again
    ASSERT_TRUE(settle(kUniversityCircle, 2));

    // Back from a pushed screen: asked again.
    push(std::make_shared<ui::ViewController>());
    // Coming back from a pushed screen asks the circle currently selected, so the speciality count
    // stays at one.
    popBack();
    ASSERT_TRUE(settle(kUniversityCircle, 3));
    EXPECT_EQ(count(kSpecialityCircle), 1u);
}

TEST_F(CircleScreenTest, ALateListOfTheOtherCircleIsDropped) {
    // The speciality reply is held so its list arrives after the switch to the other circle.
    server.setReply(kSpecialityCircle, apiserver::Reply::fixture().held());
    replyCircle(kUniversityCircle, {circleTrend("77", "30003")});
    auto c = showCircle();
    ASSERT_TRUE(waitForRequests(kSpecialityCircle, 1));
    // The loading panel covers the bar; the switch comes as the bar reports it.
    c->BRVTabBarCurIndex(1);
    server.release(kSpecialityCircle);  // its list comes after the switch
    // Idle once both lists are in.
    ASSERT_TRUE(settle(kUniversityCircle, 1));
    // Only the university list is kept; the late speciality list must not replace the rows of the
    // selected circle.
    ASSERT_EQ(c->trends().size(), 1u);
    EXPECT_EQ(c->trends()[0]["ID"], "77");
}

TEST_F(CircleScreenTest, LoggedOutNothingIsSentAndAPullOrTabTapEmptiesTheList) {
    auto c = showCircle();
    ASSERT_TRUE(settle(kSpecialityCircle, 1));
    ASSERT_FALSE(c->trends().empty());
    logOut();
    push(std::make_shared<ui::ViewController>());
    popBack();
    EXPECT_FALSE(c->trends().empty());  // an appearance keeps what it shows
    ASSERT_TRUE(t::pull(c->tableView(), 80));
    EXPECT_TRUE(c->trends().empty());
    ASSERT_TRUE(tapSegment(c, 1));
    // Logged out, the right button opens nothing and the circle stays on top.
    t::tap(c->rightBtn());
    t::runUntilIdle();
    EXPECT_EQ(count(kSpecialityCircle), 1u);
    EXPECT_EQ(count(kUniversityCircle), 0u);
    EXPECT_EQ(top(), c);
}

TEST_F(CircleScreenTest, TheComposerOpensOnlineForAMemberAndItsPostReloadsTheCircle) {
    auto c = showCircle();
    ASSERT_TRUE(settle(kSpecialityCircle, 1));
    // Offline, the composer button does nothing and the circle stays on top.
    setOffline();
    ASSERT_TRUE(tapWhenSettled(c->rightBtn()));
    EXPECT_EQ(top(), c);
    // Once the state is Wi-Fi again, the same button pushes the composer.
    reach->setStateQuietly({platform::net::ReachableViaWiFi, false});
    ASSERT_TRUE(t::tap(c->rightBtn()));
    t::runUntilIdle();
    auto composer = std::dynamic_pointer_cast<PublishTrendsInfoViewController>(top());
    ASSERT_TRUE(composer);
    // The circle opens the composer with parent type 1.
    EXPECT_EQ(composer->nParentType(), 1);
    EXPECT_TRUE(composer->hidesBottomBarWhenPushed());
    // Posting the circle's refresh notification makes it load its list again.
    platform::NotificationCenter::defaultCenter().post(SeniorFriendGroupViewController::kRefreshNotification);
    ASSERT_TRUE(settle(kSpecialityCircle, 2));
}

TEST_F(CircleScreenTest, TheFirstLoginPromptCoversTheWindowAndItsButtonOpensTheEditor) {
    const auto screen = ui::Screen::bounds();
    // The prompt shows only on a first login with either university id empty; the later-login case
    // has both ids empty and still shows no prompt.
    struct Case {
        const char* what;
        std::string university, seniorUniversity;
        bool firstLogin, prompt;
    } cases[] = {
        {"no university", "", "1001", true, true},
        {"no graduate university", "1032", "", true, true},
        {"both known", "1032", "1001", true, false},
        {"a later login", "", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Requests are cleared on each pass so the counts start from zero.
        server.clearRequests();
        auto& model = DataModel::getModel();
        model.setUniversityId(Value(c.university));
        model.setSeniorUniversityId(Value(c.seniorUniversity));
        model.setBIsFirstLogin(c.firstLogin);
        auto shown = std::make_shared<SeniorFriendGroupViewController>();
        push(shown);
        EXPECT_EQ(shown->isShowingPrompt(), c.prompt);
        // The first-login flag is already cleared once the screen is pushed, whether or not the
        // prompt shows.
        EXPECT_FALSE(model.bIsFirstLogin());
        if (!c.prompt) {
            EXPECT_TRUE(settle(kSpecialityCircle, 1));
            continue;
        }
        ASSERT_TRUE(waitFor([] { return idle(); }));
        EXPECT_EQ(count(kSpecialityCircle), 0u);
        auto prompt = shown->promptView();
        // The prompt frame covers the whole screen from the origin.
        EXPECT_TRUE(framed(prompt, {0, 0, screen.width(), screen.height()}));
        EXPECT_EQ(prompt->window(), t::keyWindow().get());  // over both bars
        ASSERT_TRUE(t::tap(prompt->btSubmit()));
        t::runUntilIdle();
        EXPECT_FALSE(shown->isShowingPrompt());
        // After the button, the prompt is moved one screen height up rather than removed, the
        // editor is pushed, and still no list is asked for.
        EXPECT_TRUE(framed(prompt, {0, -screen.height(), screen.width(), screen.height()}));
        EXPECT_TRUE(std::dynamic_pointer_cast<EditPersonalInfoViewController>(top()));
        EXPECT_EQ(count(kSpecialityCircle), 0u);
    }
}

TEST_F(CircleScreenTest, ABackgroundTapHidesThePromptAndTheNextAppearanceLoads) {
    auto& model = DataModel::getModel();
    model.setUniversityId(Value(""));
    model.setBIsFirstLogin(true);
    auto c = showCircle();
    ASSERT_TRUE(c->isShowingPrompt());
    // A tap at 5,5 lands on the prompt's background, not its button; it hides the prompt without
    // loading, and the next appearance loads.
    ASSERT_TRUE(t::tap(c->promptView(), ui::Point{5, 5}));
    t::runUntilIdle();
    EXPECT_FALSE(c->isShowingPrompt());
    EXPECT_EQ(count(kSpecialityCircle), 0u);
    EXPECT_EQ(top(), c);
    push(std::make_shared<ui::ViewController>());
    popBack();
    ASSERT_TRUE(settle(kSpecialityCircle, 1));
}

TEST_F(CircleScreenTest, PraiseDeleteAndTheRowsOpenTheirScreens) {
    // Row 0 uses kMe, so its delete button shows; row 1 belongs to another member and has one
    // picture.
    replyCircle(kSpecialityCircle, {circleTrend("1", kMe), circleTrend("2", "30003", 1)});
    auto c = showCircle();
    ASSERT_TRUE(settle(kSpecialityCircle, 1));
    auto own = rowView(c, 0), other = rowView(c, 1);
    ASSERT_TRUE(own && other);
    EXPECT_FALSE(own->btDelTrend()->isHidden());
    EXPECT_TRUE(other->btDelTrend()->isHidden());

    // Praise: one's own sends nothing; another's is sent and the circle reloads.
    ASSERT_TRUE(tapWhenSettled(own->viewPraise()));
    // Praise on one's own trend was tapped first and sent nothing, so the only zan request carries
    // the other trend's id, 2.
    ASSERT_TRUE(t::tap(other->viewPraise()));
    ASSERT_TRUE(settle("mydynamic/zan", 1));
    EXPECT_EQ(lastParam("mydynamic/zan", "MyDynamicID"), "2");
    ASSERT_TRUE(settle(kSpecialityCircle, 2));

    // Delete: cancel sends nothing, "确定" sends the trend's id.
    own = rowView(c, 0);
    // Row views are fetched again after each reload because the table can hand out different
    // cells.
    ASSERT_TRUE(tapWhenSettled(own->btDelTrend()));
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"请确定是否删除该信息！"});
    ASSERT_TRUE(t::answerAlert("取消"));
    // Cancel leaves no trend marked for deletion.
    EXPECT_EQ(c->delTrendId(), "");
    ASSERT_TRUE(t::tap(rowView(c, 0)->btDelTrend()));
    ASSERT_TRUE(t::answerAlert("确定"));
    ASSERT_TRUE(settle("mydynamic/del", 1));
    EXPECT_EQ(lastParam("mydynamic/del", "MyDynamicID"), "1");
    ASSERT_TRUE(settle(kSpecialityCircle, 3));
    // Still one praise request: the delete and its reload sent no extra zan.
    EXPECT_EQ(count("mydynamic/zan"), 1u);

    // A row opens the detail; an avatar the author's page.
    ASSERT_TRUE(waitFor([] { return idle(); }));
    // Selecting row 1 opens the detail of trend 2 with its author's id and name.
    ASSERT_TRUE(t::selectRow(c->tableView(), {0, 1}));
    auto detail = std::dynamic_pointer_cast<TrendsDetailsViewController>(top());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->trendsId(), "2");
    EXPECT_EQ(detail->memberId(), "30003");
    EXPECT_EQ(detail->memberName(), "李同学");
    EXPECT_TRUE(detail->hidesBottomBarWhenPushed());
    popBack();
    ASSERT_TRUE(settle(kSpecialityCircle, 4));
    // Row 1's avatar opens the author's page with the phone 1392 that circleTrend built from the
    // id.
    ASSERT_TRUE(tapWhenSettled(rowView(c, 1)->kvImageHead()));
    auto page = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->memberId(), "30003");
    EXPECT_EQ(page->memberPhone(), "1392");
    EXPECT_EQ(page->memberName(), "李同学");
}

TEST_F(CircleScreenTest, TapsTaggedOutsideTheListDoNothing) {
    replyCircle(kSpecialityCircle, {circleTrend("2", "30003", 1)});
    auto c = showCircle();
    ASSERT_TRUE(settle(kSpecialityCircle, 1));
    auto row = rowView(c, 0);
    ASSERT_TRUE(row);
    // The row's views stay tagged 0 while the list becomes empty.
    replyCircle(kSpecialityCircle, {});
    ASSERT_TRUE(t::pull(c->tableView(), 80));
    ASSERT_TRUE(settle(kSpecialityCircle, 2));
    ASSERT_TRUE(c->trends().empty());
    // The handlers are called directly on the stale row's views, whose tag 0 now points past the
    // empty list, so none may send, alert, push or present.
    c->btPraise(*row->viewPraise()->gestureRecognizers().front());
    c->btClickDelTrend(*row->btDelTrend());
    c->btShare(*row->viewShare()->gestureRecognizers().front());
    c->imageSingleClick(*row->kvImageHead());
    t::runUntilIdle();
    EXPECT_EQ(count("mydynamic/zan"), 0u);
    EXPECT_TRUE(t::alerts().empty());
    EXPECT_EQ(top(), c);
    EXPECT_TRUE(t::presented().empty());
}

TEST_F(CircleScreenTest, ThePullHeaderLoadsPastItsThresholdAndDatesTheList) {
    auto c = showCircle();
    ASSERT_TRUE(settle(kSpecialityCircle, 1));
    auto header = c->refreshHeaderView();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->statusLabel()->text(), "下拉刷新...");
    // A 50-point pull stays below the threshold and sends nothing; the later 80-point pull passes
    // it.
    ASSERT_TRUE(t::pull(c->tableView(), 50));
    t::runUntilIdle();
    EXPECT_EQ(count(kSpecialityCircle), 1u);
    // Holding the reply keeps the header in its loading state long enough to read its label.
    server.setReply(kSpecialityCircle, apiserver::Reply::fixture().held());
    ASSERT_TRUE(t::pull(c->tableView(), 80));
    EXPECT_EQ(header->statusLabel()->text(), "正在加载中...");
    server.release(kSpecialityCircle);
    ASSERT_TRUE(settle(kSpecialityCircle, 2));
    // Once the reply is in, the header returns to Normal, resets its label and writes the update
    // time.
    ASSERT_TRUE(waitFor([&] { return header->state() == ui::RefreshTableHeaderView::State::Normal; }));
    EXPECT_EQ(header->statusLabel()->text(), "下拉刷新...");
    // The time is two two-digit fields, a four-digit year and hours:minutes, then a colon and AM
    // or PM.
    EXPECT_TRUE(std::regex_match(header->lastUpdatedLabel()->text(),
                                 std::regex("最后更新于: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:(AM|PM)")));
}

TEST_F(CircleScreenTest, BadListsGiveDefaultsOrAnEmptyList) {
    // A 10000-character content checks that a very long text still fills a row.
    const std::string longText(10000, 'x');
    // Each malformed reply gives either no rows or one row per array element; elements that are
    // not records still count as rows.
    struct Case {
        const char* what;
        Value info;
        size_t rows;
    } cases[] = {
        {"no list", Value::object(), 0},
        {"list of the wrong kind", {{"arrDynamic", "none"}}, 0},
        {"rows that are no records", {{"arrDynamic", Value::array({1, "x", Value::array()})}}, 3},
        {"numbers for texts",
         {{"arrDynamic",
           Value::array(
               {{{"ID", 5}, {"MemberID", 7}, {"sName", 1}, {"lZan", 3}, {"arrPic", "p"}, {"sContent", longText}}})}},
         1},
    };
    auto c = showCircle();
    ASSERT_TRUE(settle(kSpecialityCircle, 1));
    // asked tracks the expected request total: one from the first appearance plus one for each
    // pull.
    size_t asked = 1;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        reply(kSpecialityCircle, k.info);
        ASSERT_TRUE(t::pull(c->tableView(), 80));
        ASSERT_TRUE(settle(kSpecialityCircle, ++asked));
        EXPECT_EQ(c->tableView()->numberOfRows(0), int64_t(k.rows));
        for (int64_t r = 0; r < int64_t(k.rows); ++r) {
            auto row = rowView(c, r);
            ASSERT_TRUE(row);
            // Every row, however malformed, shows 0 praises and hides delete, including the record
            // whose lZan is the number 3.
            EXPECT_EQ(row->labZanNum()->text(), "0");
            EXPECT_TRUE(row->btDelTrend()->isHidden());
            // Praise of a record without an id sends nothing.
            c->btPraise(*row->viewPraise()->gestureRecognizers().front());
        }
    }
    t::runUntilIdle();
    EXPECT_EQ(count("mydynamic/zan"), 0u);
}

}  // namespace
