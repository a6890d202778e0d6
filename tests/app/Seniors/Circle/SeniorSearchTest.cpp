// The senior search on the launched application against the local API server: the list and its
// rows, the cascading filter panel, and the wish overlay with its close and thanks.
#include "CircleTestSupport.h"
#include "app/Common/CommonData.h"
#include "app/Common/Utility.h"
#include "app/Seniors/SeniorPersonPageInfoViewController.h"
#include "app/Seniors/SeniorsInfoListViewController.h"

namespace {

using namespace circletest;

// The three endpoints the tests answer and count: openList settles on kFeatured, every filter
// choice is checked through the parameters of the latest kSearch request, and the wish overlay's
// submit goes to kWish.
constexpr const char* kFeatured = "app/page";
constexpr const char* kSearch = "member/senior";
constexpr const char* kWish = "member/uploadrequirement";

class SeniorSearchTest : public CircleTest {
protected:
    // Pushes a fresh list and expects the featured request to settle once, so any featured reply a
    // test needs must be set before this call.
    std::shared_ptr<SeniorsInfoListViewController> openList() {
        auto list = std::make_shared<SeniorsInfoListViewController>();
        push(list);
        EXPECT_TRUE(settle(kFeatured, 1));
        return list;
    }
    // The list reads its rows from "arrSenior", so every canned search or featured reply is
    // wrapped under that key.
    void replySeniors(const std::string& action, Value seniors) { reply(action, {{"arrSenior", seniors}}); }
    // Taps the row of the panel's first (0) or second (1) list.
    static bool tapPanelRow(const std::shared_ptr<SeniorsFilterView>& panel, int list, size_t row) {
        // Any list value other than 0 picks the second list.
        const auto& rows = list == 0 ? panel->mtbArrayFirst() : panel->mtbArraySecond();
        // The tap goes to the label's superview; an out-of-range row returns false instead of
        // indexing past the end, so ASSERT_TRUE stops the test on a shorter list.
        return row < rows.size() && t::tap(rows[row].labText->superview());
    }
    static std::vector<std::string> rowTexts(const std::vector<SeniorsFilterView::Row>& rows) {
        std::vector<std::string> texts;
        for (const auto& row : rows) texts.push_back(row.labText->text());
        return texts;
    }
    static std::shared_ptr<SeniorsInfoCellView> rowView(const std::shared_ptr<SeniorsInfoListViewController>& list,
                                                        int64_t row) {
        // Only section 0 is used; the cell is null when the table cannot give one for that row.
        auto cell = list->tabViewSeniors()->cellForRow(ui::IndexPath{0, row});
        // The row's content is tagged row + kCellViewTag, so row 1 is found under 1 +
        // kCellViewTag; a missing view or a failed cast gives null.
        return cell ? std::dynamic_pointer_cast<SeniorsInfoCellView>(
                          cell->contentView()->viewWithTag(row + SeniorsInfoListViewController::kCellViewTag))
                    : nullptr;
    }
    static std::string shownTitle(const std::shared_ptr<SeniorsInfoListViewController>& list) {
        // A button without a title compares as "".
        return list->rightBtn()->title().value_or("");
    }
    // Reads only the most recent search, so after several choices it shows the state the last
    // choice sent.
    std::string searched(const std::string& name) const { return lastParam(kSearch, name); }
};

// ---- Filter panel

TEST_F(SeniorSearchTest, ProvincesComeFromTheCacheOrTheServer) {
    // Both branches run in one test: first with the province cache cleared, so the panel must ask
    // the server, then with a one-row cache.
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "asked");
        // Requests are cleared each round, so the province count below belongs to this round only.
        server.clearRequests();
        CommonData::getCommonData().setArrayProvince(
            cached ? std::optional<Value>(Value::array({{{"sName", "北京"}, {"ID", "1"}}})) : std::nullopt);
        auto list = openList();
        ASSERT_TRUE(tapWhenSettled(list->rightBtn()));
        auto panel = list->seniorView();
        ASSERT_TRUE(panel);
        // The main loop is run before the checks, so a cached panel has had its chance to send a
        // request it must not send.
        t::runUntilIdle();
        if (cached) {
            // From the cache: no province request, the translucent black background and exactly
            // the cached row.
            EXPECT_EQ(count("fieldenum/province"), 0u);
            EXPECT_EQ(panel->backgroundColor(), ui::Color::rgba(0, 0, 0, 0.45));
            EXPECT_EQ(rowTexts(panel->mtbArrayFirst()), std::vector<std::string>{"北京"});
        } else {
            // From the server: one province request and the light gray background of 248/255.
            ASSERT_TRUE(settle("fieldenum/province", 1));
            EXPECT_EQ(panel->backgroundColor(), ui::Color::gray(248.0 / 255));
            // The row count is compared with the cache after the reply, so the reply is expected
            // to have filled CommonData's province list.
            EXPECT_EQ(panel->mtbArrayFirst().size(), CommonData::getCommonData().arrayProvince()->size());
        }
        EXPECT_FALSE(panel->isHidden());
        // The open panel covers the whole screen.
        EXPECT_TRUE(framed(panel, ui::Screen::bounds()));
        EXPECT_EQ(shownTitle(list), "完成");
        // "完成" closes it without a search.
        ASSERT_TRUE(t::tap(list->rightBtn()));
        t::runUntilIdle();
        EXPECT_TRUE(panel->isHidden());
        EXPECT_EQ(shownTitle(list), "筛选");
        EXPECT_EQ(count(kSearch), 0u);
        // Each round pops its list, so the next round starts from a new controller.
        nav()->popViewController(false);
    }
}

TEST_F(SeniorSearchTest, EachLevelOpensUnderItsChoiceAndEachChoiceSearches) {
    // The screen width is kept to check the half-screen split of colleges and specialities below.
    const double w = ui::Screen::bounds().width();
    auto list = openList();
    ASSERT_TRUE(tapWhenSettled(list->rightBtn()));
    ASSERT_TRUE(settle("fieldenum/province", 1));
    auto panel = list->seniorView();
    // "学校" and "专业" before their parents are chosen do nothing.
    ASSERT_TRUE(t::tap(panel->viewUniversity()));
    ASSERT_TRUE(t::tap(panel->viewSpeciality()));
    t::runUntilIdle();
    // Taps on levels whose parent is not chosen leave nCurClickTag at 0.
    EXPECT_EQ(panel->nCurClickTag(), 0u);

    // A province: the panel closes and the seniors of the province are searched.
    ASSERT_TRUE(tapPanelRow(panel, 0, 0));
    // A province choice searches at once: this is the first search request.
    ASSERT_TRUE(settle(kSearch, 1));
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(shownTitle(list), "筛选");
    EXPECT_TRUE(list->bContentIsEdit());
    auto search = server.requestsFor(kSearch).back();
    // A filter search starts at page "0", while the featured request checked later sends an empty
    // PaginationID.
    EXPECT_EQ(param(search, "PaginationID"), "0");
    EXPECT_EQ(param(search, "ProvinceID"), "1");
    // Levels not chosen are still compared, and they must be empty.
    for (const char* empty : {"UniversityID", "CollegeID", "SpecialityID"}) EXPECT_EQ(param(search, empty), "");
    EXPECT_EQ(panel->labProvince()->text(), "北京");
    // With the two-character province name the width constant is 40, the same value the speciality
    // label goes back to after the reset at the end.
    EXPECT_EQ(panel->layoutConProvinceWidth().constant, 40);
    EXPECT_TRUE(panel->imgViewProvince()->isHighlighted());

    // The filter opens on the universities, then the colleges beside the specialities.
    ASSERT_TRUE(tapWhenSettled(list->rightBtn()));
    // Reopening the filter goes to the next level down, and the university request carries the
    // chosen province.
    ASSERT_TRUE(settle("university/university", 1));
    EXPECT_EQ(lastParam("university/university", "ProvinceID"), "1");
    // Row 0 is the fixture's first university, whose ID is expected to be 1001 in the next search.
    ASSERT_TRUE(tapPanelRow(panel, 0, 0));
    ASSERT_TRUE(settle(kSearch, 2));
    EXPECT_EQ(searched("UniversityID"), "1001");
    ASSERT_TRUE(tapWhenSettled(list->rightBtn()));
    // The third opening goes to colleges, asked for by the chosen university.
    ASSERT_TRUE(settle("college/college", 1));
    EXPECT_EQ(lastParam("college/college", "UniversityID"), "1001");
    // The college list takes the left half of the screen.
    EXPECT_EQ(panel->scrollView_one()->frame().width(), w / 2);
    // Row 1 of the colleges has ID 302; choosing it loads that college's specialities but leaves
    // the panel open.
    ASSERT_TRUE(tapPanelRow(panel, 0, 1));
    ASSERT_TRUE(settle("speciality/specialitybycollege", 1));
    EXPECT_EQ(lastParam("speciality/specialitybycollege", "CollegeID"), "302");
    EXPECT_FALSE(panel->isHidden());  // a college alone is no choice
    // The speciality list fills the right half, starting at half the width.
    EXPECT_EQ(panel->scrollView_two()->frame().x(), w / 2);
    // The chosen college's row text turns orange, rgb(240, 133, 25).
    EXPECT_EQ(panel->mtbArrayFirst()[1].labText->textColor(), ui::Color::rgb255(240, 133, 25));
    // The last speciality row is chosen, and its text is kept to compare with the panel's label.
    const size_t longest = panel->mtbArraySecond().size() - 1;
    const std::string longName = panel->mtbArraySecond()[longest].labText->text();
    ASSERT_TRUE(tapPanelRow(panel, 1, longest));
    ASSERT_TRUE(settle(kSearch, 3));
    EXPECT_EQ(searched("CollegeID"), "302");
    EXPECT_FALSE(searched("SpecialityID").empty());
    EXPECT_EQ(panel->labSpecialit()->text(), longName);
    // The width cap is checked only when this condition holds. With a 375-point screen the cap is
    // trunc(125 − 35) = 90.
    if (Utility::convertToInt(longName) > 8) {
        EXPECT_EQ(panel->layoutConSpecialitWidth().constant, std::trunc(w / 3 - 35));
    }

    // All chosen: the filter opens no level; a new province clears the rest.
    ASSERT_TRUE(tapWhenSettled(list->rightBtn()));
    // With every level chosen, the filter opens again and stays visible.
    EXPECT_FALSE(panel->isHidden());
    // Tapping the province level goes back to the province list, where row 1 has ID 2.
    ASSERT_TRUE(t::tap(panel->viewProvince()));
    ASSERT_TRUE(tapPanelRow(panel, 0, 1));
    ASSERT_TRUE(settle(kSearch, 4));
    EXPECT_EQ(searched("ProvinceID"), "2");
    // Choosing a new province clears the speciality from the search, and the university and
    // college kept by the panel too.
    EXPECT_EQ(searched("SpecialityID"), "");
    EXPECT_EQ(panel->sUniversity(), "");
    EXPECT_EQ(panel->sCollege(), "");
    // The labels go back to their level names, and the speciality width and arrow go back to their
    // unchosen state.
    EXPECT_EQ(panel->labUniversity()->text(), "学校");
    EXPECT_EQ(panel->labSpecialit()->text(), "专业");
    EXPECT_EQ(panel->layoutConSpecialitWidth().constant, 40);
    EXPECT_FALSE(panel->imgViewSpecialit()->isHighlighted());
}

// Three bad university replies: no key, an empty array and a number instead of an array.
TEST_F(SeniorSearchTest, AnEmptyOrMissingLevelListRemovesTheOldRows) {
    auto list = openList();
    ASSERT_TRUE(tapWhenSettled(list->rightBtn()));
    ASSERT_TRUE(settle("fieldenum/province", 1));
    auto panel = list->seniorView();
    ASSERT_TRUE(tapPanelRow(panel, 0, 0));
    ASSERT_TRUE(settle(kSearch, 1));
    // Each reopening asks for universities once more, so the expected count goes up by one each
    // round.
    size_t asked = 0;
    for (Value info : {Value::object(), Value{{"arrUniversity", Value::array()}}, Value{{"arrUniversity", 3}}}) {
        SCOPED_TRACE(info.dump());
        // The reply is set before the reopening, so that the reopening is the request that
        // receives it.
        reply("university/university", info);
        ASSERT_TRUE(tapWhenSettled(list->rightBtn()));
        ASSERT_TRUE(settle("university/university", ++asked));
        // The province rows from the level before must be gone, not left under the new level.
        EXPECT_TRUE(panel->mtbArrayFirst().empty());
        // The scroll view may keep other subviews, but none of them may be a label.
        EXPECT_TRUE(panel->scrollView_one()->subviews().empty() || t::find<ui::Label>(panel->scrollView_one()).empty());
        // Closing the panel here lets the next round's tap open it again.
        ASSERT_TRUE(t::tap(list->rightBtn()));  // "完成"
    }
}

// ---- List and rows

TEST_F(SeniorSearchTest, TheFeaturedListThenRowsWithTheirDefaultsAndHeights) {
    // A long school name that makes the professional line of row 0 wrap.
    const std::string longSchool = "中国社会科学院研究生院马克思主义学院";
    // Row 0 is a full senior record; row 1 is an empty object, so it shows every default.
    replySeniors(kFeatured, Value::array({{{"ID", "9"},
                                           {"sName", "赵学长"},
                                           {"sLoginName", "13800000009"},
                                           {"StudentTypeID", "senior"},
                                           {"sUniversity", longSchool},
                                           {"sSpeciality", "马克思主义基本原理"},
                                           {"SexID", "female"},
                                           {"lLevel", ""},
                                           {"bSeniorAuthentication", "1"}},
                                          Value::object()}));
    auto list = openList();
    EXPECT_EQ(list->navigationItem().title(), "找学长");
    EXPECT_EQ(shownTitle(list), "筛选");
    // The featured request sends an empty PaginationID, unlike the "0" of filter searches.
    EXPECT_EQ(lastParam(kFeatured, "PaginationID"), "");
    auto table = list->tabViewSeniors();
    ASSERT_EQ(table->numberOfRows(0), 2);
    // The row with the wrapping school line is 105 high, against 81 for the default row; it also
    // gets two lines and a constraint of 36 below.
    EXPECT_EQ(table->rectForRow({0, 0}).height(), 105);
    EXPECT_EQ(table->rectForRow({0, 1}).height(), 81);
    auto tall = rowView(list, 0), plain = rowView(list, 1);
    ASSERT_TRUE(tall && plain);
    EXPECT_EQ(tall->labProfessional()->numberOfLines(), 2);
    EXPECT_EQ(tall->layoutContraintLabProf().constant, 36);
    // An empty lLevel gives the level_0 badge.
    EXPECT_EQ(tall->imgViewVip()->image()->name(), "MainIndex_VipFlag_level_0");
    EXPECT_EQ(tall->imageViewSex()->image()->name(), "UserInfo_Sex_female");
    // The flag is tagged row + kFlagTag: it is there for senior row 0 and missing for row 1.
    EXPECT_TRUE(tall->viewWithTag(SeniorsInfoListViewController::kFlagTag));
    // Missing name, school, speciality and content each fall back to their own default text.
    EXPECT_EQ(plain->labUserName()->text(), "暂无用户名");
    EXPECT_EQ(plain->labProfessional()->text(), "暂无院校 暂无专业");
    EXPECT_EQ(plain->labContent()->text(), "暂无内容");
    EXPECT_EQ(plain->layoutContraintLabName().constant, 85);  // five characters
    EXPECT_FALSE(plain->viewWithTag(1 + SeniorsInfoListViewController::kFlagTag));

    // A row opens the member's page; an avatar too, without the bottom bar.
    ASSERT_TRUE(t::selectRow(table, {0, 0}));
    // The pushed page takes ID, sName and sLoginName from the chosen row.
    auto page = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->memberId(), "9");
    EXPECT_EQ(page->memberName(), "赵学长");
    EXPECT_EQ(page->memberPhone(), "13800000009");
    nav()->popViewController(false);
    t::runUntilIdle();
    // The avatar of the empty row opens the page with an empty name, and the page hides the bottom
    // bar.
    ASSERT_TRUE(tapWhenSettled(rowView(list, 1)->kvImageHead()));
    page = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->memberName(), "");
    EXPECT_TRUE(page->hidesBottomBarWhenPushed());
}

TEST_F(SeniorSearchTest, AReusedRowShowsTheFlagOnlyForASenior) {
    replySeniors(kFeatured, Value::array({{{"ID", "1"}, {"StudentTypeID", "senior"}}, {{"ID", "2"}}}));
    auto list = openList();
    // A flag counts only when it exists and is visible, so a reused cell must hide a flag left
    // from an earlier senior.
    auto flagShown = [&](int64_t row) {
        auto flag = rowView(list, row)->viewWithTag(row + SeniorsInfoListViewController::kFlagTag);
        return flag && !flag->isHidden();
    };
    EXPECT_TRUE(flagShown(0));
    EXPECT_FALSE(flagShown(1));
    // The refresh swaps the senior to row 1, so both cells must change their flag.
    replySeniors(kFeatured, Value::array({{{"ID", "3"}}, {{"ID", "4"}, {"StudentTypeID", "senior"}}}));
    // Waiting until idle first keeps the pull from landing while the first load is still running.
    ASSERT_TRUE(waitFor([] { return idle(); }));
    // An 80-point pull refreshes the list and sends the second featured request.
    ASSERT_TRUE(t::pull(list->tabViewSeniors(), 80));
    ASSERT_TRUE(settle(kFeatured, 2));
    EXPECT_FALSE(flagShown(0));
    EXPECT_TRUE(flagShown(1));
}

TEST_F(SeniorSearchTest, BadListsGiveDefaultsAndOpenNoWish) {
    // A 10000-character signature checks that a very long text still gives a row.
    const std::string longText(10000, 'y');
    // A cached province list lets the panel open without a province request.
    CommonData::getCommonData().setArrayProvince(Value::array({{{"sName", "北京"}, {"ID", "1"}}}));
    struct Case {
        const char* what;
        Value info;
        int64_t rows;
    } cases[] = {
        {"no list", Value::object(), 0},
        {"a text for the list", {{"arrSenior", "none"}}, 0},
        {"rows that are no records", {{"arrSenior", Value::array({7, "x"})}}, 2},
        {"numbers for texts and a long signature",
         {{"arrSenior", Value::array({{{"ID", 1}, {"sName", 2}, {"sUniversity", 3}, {"sSignature", longText}}})}},
         1},
    };
    auto list = openList();
    ASSERT_TRUE(tapWhenSettled(list->rightBtn()));
    size_t asked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reply(kSearch, c.info);
        // A search closes the panel, so it is reopened in every round but the first.
        if (list->seniorView()->isHidden()) {
            ASSERT_TRUE(tapWhenSettled(list->rightBtn()));
        }
        // Tapping the province level goes back to the province list before its row 0 is chosen
        // again.
        ASSERT_TRUE(tapWhenSettled(list->seniorView()->viewProvince()));
        ASSERT_TRUE(tapPanelRow(list->seniorView(), 0, 0));
        ASSERT_TRUE(settle(kSearch, ++asked));
        ASSERT_EQ(list->tabViewSeniors()->numberOfRows(0), c.rows);
        for (int64_t r = 0; r < c.rows; ++r) {
            auto row = rowView(list, r);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->labUserName()->text(), "暂无用户名");
        }
        // Neither a missing list nor a list of the wrong type opens the wish overlay; in WishTest
        // only an empty array does.
        EXPECT_FALSE(list->submitDemandView());
    }
}

// ---- Wish

class WishTest : public SeniorSearchTest {
protected:
    // A province search that finds nobody: the wish overlay is up.
    std::shared_ptr<SeniorSubmitDeamandView> emptySearch(const std::shared_ptr<SeniorsInfoListViewController>& list) {
        // A cached province and an empty array reply make the province search come back with
        // nobody.
        CommonData::getCommonData().setArrayProvince(Value::array({{{"sName", "北京"}, {"ID", "1"}}}));
        replySeniors(kSearch, Value::array());
        // EXPECT is used here rather than ASSERT because gtest's ASSERT macros can only return
        // from void functions; a failure gives a null overlay, which callers assert on.
        EXPECT_TRUE(tapWhenSettled(list->rightBtn()));
        EXPECT_TRUE(tapPanelRow(list->seniorView(), 0, 0));
        EXPECT_TRUE(settle(kSearch, 1));
        return list->submitDemandView();
    }
    static size_t thanks() {
        // Only toasts equal to kThanks are counted, so a doubled thanks shows as 2.
        auto shown = t::toasts();
        return size_t(std::count(shown.begin(), shown.end(), SeniorsInfoListViewController::kThanks));
    }
};

TEST_F(WishTest, AnEmptySearchOpensTheWishOverTheBarsAndItsSuccessClosesItASecondLater) {
    replySeniors(kFeatured, Value::array());
    auto list = openList();
    // An empty featured list opens no wish; only an empty search does.
    EXPECT_FALSE(list->submitDemandView());  // nobody featured: no wish
    auto wish = emptySearch(list);
    ASSERT_TRUE(wish);
    EXPECT_FALSE(wish->isHidden());
    EXPECT_TRUE(framed(wish, ui::Screen::bounds()));
    // The overlay sits on the key window, so it covers the navigation and tab bars.
    EXPECT_EQ(wish->superview(), std::static_pointer_cast<ui::View>(t::keyWindow()));
    // The overlay keeps the chosen province to send with the wish.
    EXPECT_EQ(wish->sProvince(), "1");
    ASSERT_TRUE(t::tap(wish->btSubmit()));
    ASSERT_TRUE(t::tap(wish->btSubmit()));  // the second tap while the first is on its way
    ASSERT_TRUE(waitForRequests(kWish, 1));
    // Waits until the first submission is over before the third tap.
    ASSERT_TRUE(waitFor([&] { return !wish->isSubmitting(); }));
    ASSERT_TRUE(t::tap(wish->btSubmit()));  // and while its close is pending
    t::runUntilIdle();
    // Three taps give one request.
    EXPECT_EQ(count(kWish), 1u);
    auto sent = server.requestsFor(kWish).back();
    EXPECT_EQ(param(sent, "ProvinceID"), "1");
    for (const char* empty : {"UniversityID", "CollegeID", "SpecialityID"}) EXPECT_EQ(param(sent, empty), "");
    // Success does not close the overlay at once; the close comes one second later.
    EXPECT_FALSE(wish->isHidden());
    t::advance(1.0);
    EXPECT_TRUE(wish->isHidden());
    // When closed, the overlay is moved one screen height above the top.
    EXPECT_TRUE(
        framed(wish, {0, -ui::Screen::bounds().height(), ui::Screen::bounds().width(), ui::Screen::bounds().height()}));
    EXPECT_EQ(thanks(), 1u);
}

TEST_F(WishTest, CancelEarlyOrWithoutSuccessAndAnErrorKeepsItOpen) {
    auto list = openList();
    auto wish = emptySearch(list);
    ASSERT_TRUE(wish);
    // A refused wish: its error, and the overlay stays.
    refuse(kWish, 0, "提交失败");
    ASSERT_TRUE(t::tap(wish->btSubmit()));
    // The overlay's state is checked only after the refused request has finished.
    ASSERT_TRUE(waitFor([&] { return count(kWish) == 1 && !wish->isSubmitting(); }));
    EXPECT_FALSE(wish->isHidden());
    EXPECT_TRUE(toastShows("提交失败"));
    // Cancel without a success: closed, no thanks.
    t::advance(2.5);
    ASSERT_TRUE(t::tap(wish->btCancel()));
    // Cancel hides the overlay at once, and with no success there is no thanks.
    EXPECT_TRUE(wish->isHidden());
    EXPECT_EQ(thanks(), 0u);

    // Cancel within the second after a success: closed once, thanked once, not reopened.
    server.resetReplies();
    replySeniors(kSearch, Value::array());
    ASSERT_TRUE(tapWhenSettled(list->rightBtn()));
    ASSERT_TRUE(tapWhenSettled(list->seniorView()->viewProvince()));
    ASSERT_TRUE(tapPanelRow(list->seniorView(), 0, 0));
    // This is the second search; the same overlay object must show again.
    ASSERT_TRUE(settle(kSearch, 2));
    ASSERT_FALSE(wish->isHidden());
    ASSERT_TRUE(t::tap(wish->btSubmit()));
    // Waits until the success has set bSubmitFlag, so the cancel below falls inside the one-second
    // close.
    ASSERT_TRUE(waitFor([&] { return count(kWish) == 2 && wish->bSubmitFlag(); }));
    // The recorder starts after the success, so it counts only what the cancel and the pending
    // close post.
    t::NotificationRecorder posted({SeniorSubmitDeamandView::kShowTipNotification});
    t::advance(0.5);
    ASSERT_TRUE(t::tap(wish->btCancel()));
    // Cancelling after a success still thanks, once.
    EXPECT_EQ(thanks(), 1u);
    t::advance(1.0);
    EXPECT_TRUE(wish->isHidden());
    // After the second has passed, the cancel and the pending close together posted the tip once,
    // and the overlay was not shown again.
    EXPECT_EQ(posted.posted().size(), 1u);
}

TEST_F(WishTest, APoppedListTakesTheWishOutOfTheWindow) {
    auto list = openList();
    // Only a weak reference is kept, so the test itself keeps the overlay alive no longer.
    std::weak_ptr<SeniorSubmitDeamandView> wish = emptySearch(list);
    ASSERT_TRUE(wish.lock());
    // A held reply keeps the wish request in flight until release.
    server.setReply(kWish, apiserver::Reply::fixture().held());
    ASSERT_TRUE(t::tap(wish.lock()->btSubmit()));
    ASSERT_TRUE(waitForRequests(kWish, 1));
    nav()->popViewController(false);
    list.reset();
    t::runUntilIdle();
    // Once the list is popped and released, nothing else holds the overlay.
    EXPECT_FALSE(wish.lock());
    EXPECT_TRUE(t::find<SeniorSubmitDeamandView>(t::keyWindow()).empty());
    server.release(kWish);
    // The predicate never holds, so the main loop runs the full 0.5 seconds and the released
    // answer is delivered.
    testsupport::runMainUntil([] { return false; }, 0.5);  // the answer comes to nobody
    // Going past the one-second close delay shows that no thanks comes from the answer.
    t::advance(2);
    EXPECT_EQ(thanks(), 0u);
}

}  // namespace
