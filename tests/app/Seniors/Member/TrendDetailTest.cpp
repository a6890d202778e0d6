// A trend's detail on the launched application against the local API server: the header with its
// views-and-praise line, the reply rows, replying, deleting, praise, the keyboard and the avatar.
#include "MemberTestSupport.h"
#include "app/Seniors/SeniorPersonPageInfoViewController.h"
#include "app/Seniors/TrendsDetailsViewController.h"
#include "app/Seniors/TrendsReplyCellView.h"
#include "app/Common/Utility.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/Window.h"

namespace {

using namespace membertest;

constexpr const char* kAuthor = "30003";

// Builds the trend record that open() hands to the screen; each key in `extra` overwrites or adds
// a field, so {{"sZan", many}} swaps only the praise text and keeps ID "601", the views "88" and
// the login name "139".
Value detailTrend(const std::string& memberId, Value extra = Value::object()) {
    Value trend{{"ID", "601"},          {"MemberID", memberId},           {"sName", "王学长"},
                {"sLoginName", "139"},  {"sContent", "今天复习了政治。"}, {"lView", "88"},
                {"sZan", "小明、小红"}, {"sShareUrl", "http://s/601"},    {"arrPic", Value::array()}};
    for (auto& [k, v] : extra.items()) trend[k] = v;
    return trend;
}

// One reply row written by `from` to `to`; the shown names are always 甲 and 乙 and the avatar is
// empty, so only the ids and the text differ between rows.
Value detailReply(const std::string& id, const std::string& from, const std::string& to, const std::string& text) {
    return {{"ID", id},   {"MemberID", from}, {"ToMemberID", to}, {"from", "甲"},
            {"to", "乙"}, {"sContent", text}, {"sAvatar", ""}};
}

class TrendDetailTest : public MemberTest {
protected:
    // Pushes a fresh detail screen with the member id set to a placeholder; the header test
    // expects memberId() to read the trend's MemberID once the screen has loaded.
    std::shared_ptr<TrendsDetailsViewController> open(const Value& trend) {
        auto detail = std::make_shared<TrendsDetailsViewController>();
        detail->setTrendsId(platform::stringOr(trend, "ID"));
        detail->setDicTrend(trend);
        detail->setMemberId("someone else");
        detail->setMemberName("王学长");
        push(detail);
        return detail;
    }
    // Sets the success reply for the reply list, keeping the order of `rows`; it must be called
    // before open() for the first load to receive these rows.
    void replyReplies(std::vector<Value> rows) {
        Value list = Value::array();
        for (auto& row : rows) list.push_back(row);
        reply("mydynamic/replylist", {{"arrMyDynamicReply", list}});
    }
    // The reply view of a row, built by the table.
    static std::shared_ptr<TrendsReplyCellView> replyRow(const std::shared_ptr<TrendsDetailsViewController>& detail,
                                                         int64_t row) {
        // Asks the screen's own data source for the cell at section 0, `row`; the result is null
        // when the cell's content view holds no reply view.
        auto cell = detail->cellForRow(*detail->tableViewComment(), {0, row});
        auto found = t::find<TrendsReplyCellView>(cell->contentView());
        return found.empty() ? nullptr : found[0];
    }
    // Collects only the visible labels directly under the row view, in subview order, so a row is
    // expected to show its text in one label.
    static std::vector<std::string> rowTexts(const std::shared_ptr<TrendsReplyCellView>& row) {
        std::vector<std::string> texts;
        for (auto& v : row->subviews())
            if (auto label = std::dynamic_pointer_cast<SHLUILabel>(v); label && !label->isHidden())
                texts.push_back(label->text());
        return texts;
    }
};

// With a one-line praise text the header is the trend text's height plus 124, then plus 55.
TEST_F(TrendDetailTest, TheHeaderIsTheTrendAndItsViewsAndPraiseLine) {
    auto detail = open(detailTrend(kAuthor));
    ASSERT_TRUE(settle("mydynamic/replylist", 1));
    EXPECT_EQ(detail->navigationItem().title(), "动态详情");
    EXPECT_EQ(lastParam("mydynamic/replylist", "MyDynamicID"), "601");
    EXPECT_EQ(lastParam("mydynamic/replylist", "PaginationID"), "0");
    EXPECT_EQ(detail->memberId(), kAuthor);
    const double t = double(TrendsCellView::textHeight("今天复习了政治。")) + 124;
    EXPECT_EQ(detail->tableViewComment()->tableHeaderView()->frame().height(), t + 55);
    EXPECT_EQ(detail->labBrowse()->text(), "浏览88次");
    EXPECT_EQ(detail->labPraise()->text(), "小明、小红");
    auto cell = detail->trendView();
    EXPECT_TRUE(cell->btDelTrend()->isHidden());
    EXPECT_TRUE(cell->labBrowserNum()->isHidden());
    EXPECT_FALSE(cell->seniorFlag());
    EXPECT_FALSE(detail->btSend()->isEnabled());

    // A praise text of three lines grows the line and the header.
    std::string many;
    // Forty entries such as "同学0、" make a praise text long enough to wrap onto more than two lines
    // at width 320 - 61.
    for (int i = 0; i < 40; ++i) many += "同学" + std::to_string(i) + "、";
    auto grown = open(detailTrend(kAuthor, {{"sZan", many}}));
    const double h = Utility::getTextSize(many, 320 - 61, ui::Font::systemFont(14)).height;
    // The grown case applies only when the measured height exceeds two lines of the 14-point font;
    // the expected header is then t + 32 + h.
    ASSERT_GT(h, 14 * 2);
    EXPECT_EQ(grown->labPraise()->frame().height(), h);
    EXPECT_EQ(grown->tableViewComment()->tableHeaderView()->frame().height(), t + 27 + 14 + h - 9);
}

TEST_F(TrendDetailTest, ReplyRowsShowTheirTextHeightAndDeleteByTheirWriter) {
    const std::string longText(60, 'w');
    // Row 0 is mine to the author and gets the "回复乙: " prefix; row 1 is mine to myself and row 2
    // is the author's to me, and both show the bare text.
    replyReplies({detailReply("1", kMe, kAuthor, "谢谢"), detailReply("2", kMe, kMe, "自己"),
                  detailReply("3", kAuthor, kMe, "不客气"), detailReply("4", kMe, kAuthor, longText)});
    auto detail = open(detailTrend(kAuthor));
    ASSERT_TRUE(settle("mydynamic/replylist", 1));
    ASSERT_EQ(detail->tableViewComment()->numberOfRows(0), 4);
    EXPECT_EQ(rowTexts(replyRow(detail, 0)), (std::vector<std::string>{"回复乙: 谢谢"}));
    EXPECT_EQ(rowTexts(replyRow(detail, 1)), (std::vector<std::string>{"自己"}));
    EXPECT_EQ(rowTexts(replyRow(detail, 2)), (std::vector<std::string>{"不客气"}));
    // The delete button shows on the rows whose MemberID is kMe (0, 1 and 3) and is hidden on the
    // author's row 2.
    for (int64_t r : {0, 1, 3}) EXPECT_FALSE(replyRow(detail, r)->btDelOrEdit()->isHidden()) << r;
    EXPECT_EQ(replyRow(detail, 0)->btDelOrEdit()->title(), "删除");
    EXPECT_TRUE(replyRow(detail, 2)->btDelOrEdit()->isHidden());
    // A text measuring under 15 gets 61; others their measured height (prefix included) + 40.
    EXPECT_EQ(detail->replyRowHeight(detailReply("5", kAuthor, kMe, "")), 61);
    // The long reply's height must equal its shown label's height plus 40, so the measure includes
    // the same prefix the row displays.
    const Value longReply = detail->groupList()[3];
    const double measured = detail->replyRowHeight(longReply);
    EXPECT_GT(measured, 61);
    auto label = t::find<SHLUILabel>(replyRow(detail, 3));
    double shownHeight = 0;
    for (auto& l : label)
        if (!l->isHidden()) shownHeight = l->frame().height();
    EXPECT_EQ(measured, shownHeight + 40);
}

TEST_F(TrendDetailTest, ASendKeepsInnerSpacesAndReloadsTheReplies) {
    auto detail = open(detailTrend(kAuthor));
    ASSERT_TRUE(settle("mydynamic/replylist", 1));
    // Lets the panels and text toasts left by the first load expire before typing.
    t::advance(1.5);
    struct Case {
        std::string typed, sent;
    } cases[] = {{"  hello world ", "hello world"}, {"a b c", "a b c"}};
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(t::type(detail->textViewSend(), c.typed));
        EXPECT_TRUE(detail->btSend()->isEnabled());
        EXPECT_TRUE(detail->labPlaceholder()->isHidden());
        ASSERT_TRUE(t::tap(detail->btSend()));
        // `sent` counts every reply request so far; each successful send reloads the list, so the
        // list requests number sent + 1, counting the load on open.
        ASSERT_TRUE(settle("mydynamic/reply", ++sent));
        EXPECT_EQ(lastParam("mydynamic/reply", "sContent"), c.sent);
        EXPECT_EQ(lastParam("mydynamic/reply", "MyDynamicID"), "601");
        EXPECT_EQ(lastParam("mydynamic/reply", "MemberID"), kAuthor);
        ASSERT_TRUE(settle("mydynamic/replylist", sent + 1));
        EXPECT_EQ(detail->textViewSend()->text(), "");
        EXPECT_FALSE(detail->labPlaceholder()->isHidden());
        t::advance(1.5);
    }
    // Spaces alone send nothing.
    ASSERT_TRUE(t::type(detail->textViewSend(), "   "));
    ASSERT_TRUE(t::tap(detail->btSend()));
    t::runUntilIdle();
    // The count of reply requests stays where the two cases left it.
    EXPECT_EQ(count("mydynamic/reply"), sent);
}

TEST_F(TrendDetailTest, DeletingAReplyPraiseAndTheKeyboard) {
    replyReplies({detailReply("81", kMe, kAuthor, "谢谢"), detailReply("82", kAuthor, kMe, "好")});
    auto detail = open(detailTrend(kAuthor));
    ASSERT_TRUE(settle("mydynamic/replylist", 1));
    auto own = replyRow(detail, 0);
    // Calls the handler directly with the row's own button, so its tag picks reply 81.
    detail->btClickEditOrDel(*own->btDelOrEdit());
    ASSERT_EQ(alertMessages(), (std::vector<std::string>{"请确定是否删除该信息！"}));
    // Confirming sends the delete with the reply's ID, and the list is loaded a second time
    // afterwards.
    ASSERT_TRUE(t::answerAlert("确定"));
    ASSERT_TRUE(settle("mydynamic/delreply", 1));
    EXPECT_EQ(lastParam("mydynamic/delreply", "MyDynamicReplyID"), "81");
    ASSERT_TRUE(settle("mydynamic/replylist", 2));
    // Another's reply and a tag outside the list show no alert.
    auto others = replyRow(detail, 1);
    detail->btClickEditOrDel(*others->btDelOrEdit());
    // Tag 9 lies past the two rows, so the handler finds no reply to delete.
    others->btDelOrEdit()->setTag(9);
    detail->btClickEditOrDel(*others->btDelOrEdit());
    EXPECT_TRUE(t::alerts().empty());

    // Praise of another's trend: one request, nothing changes on the screen.
    auto praise = std::make_shared<ui::TapGestureRecognizer>();
    detail->btPraise(*praise);
    ASSERT_TRUE(settle("mydynamic/zan", 1));
    EXPECT_EQ(lastParam("mydynamic/zan", "MyDynamicID"), "601");
    EXPECT_EQ(detail->labPraise()->text(), "小明、小红");
    // A trend by kMe opens a second screen, which causes the third list load.
    auto mine = open(detailTrend(kMe));
    ASSERT_TRUE(settle("mydynamic/replylist", 3));
    // Praising one's own trend sends nothing: the praise count stays at the one request made for
    // the author's trend.
    mine->btPraise(*praise);
    t::runUntilIdle();
    EXPECT_EQ(count("mydynamic/zan"), 1u);

    // The keyboard lifts the input bar over 0.75 s; a tap on the list puts it back.
    t::advance(1.5);
    // Clearing the log first means only the animations started by the keyboard are checked.
    ui::View::clearAnimationLog();
    ASSERT_TRUE(t::tap(mine->textViewSend()));
    t::advance(1);
    EXPECT_GT(mine->layoutConstSendViewBottom().constant, 0);
    bool lifted = false;
    for (auto& a : ui::View::animationLog()) lifted |= a.duration == 0.75;
    EXPECT_TRUE(lifted);
    // Hiding the keyboard resets the bar's constant at once, without waiting for an animation.
    mine->btClickHideKeyboard(*std::make_shared<ui::TapGestureRecognizer>());
    EXPECT_EQ(mine->layoutConstSendViewBottom().constant, 0);
}

TEST_F(TrendDetailTest, TheAvatarOpensTheAuthorsPageAndBadRepliesShowNoRows) {
    // A list field that is not an array leaves the table with no rows.
    reply("mydynamic/replylist", {{"arrMyDynamicReply", "no list"}});
    auto detail = open(detailTrend(kAuthor));
    ASSERT_TRUE(settle("mydynamic/replylist", 1));
    EXPECT_EQ(detail->tableViewComment()->numberOfRows(0), 0);
    // An array of non-object items still gives one row per item; each row has no text, so it falls
    // back to the 61-point height.
    reply("mydynamic/replylist", {{"arrMyDynamicReply", Value::array({1, "x", Value::array()})}});
    t::advance(1.5);
    // Hides the keyboard first, so typing starts from the bar at rest.
    detail->btClickHideKeyboard(*std::make_shared<ui::TapGestureRecognizer>());
    ASSERT_TRUE(t::type(detail->textViewSend(), "hi"));
    ASSERT_TRUE(t::tap(detail->btSend()));
    ASSERT_TRUE(settle("mydynamic/replylist", 2));
    ASSERT_EQ(detail->tableViewComment()->numberOfRows(0), 3);
    for (int64_t r = 0; r < 3; ++r)
        EXPECT_EQ(detail->heightForRow(*detail->tableViewComment(), {0, r}), 61);  // no text
    // -1004 ends the session.
    refuse("mydynamic/reply", -1004, "expired");
    t::advance(1.5);
    ASSERT_TRUE(t::type(detail->textViewSend(), "x"));
    ASSERT_TRUE(t::tap(detail->btSend()));
    ASSERT_TRUE(waitFor([] { return toastShows("session失效，请重新登录"); }));

    t::advance(1.5);
    // The author's page is built from the trend's MemberID, sLoginName and sName, and it requests
    // the profile by the login name.
    ASSERT_TRUE(tapWhenSettled(detail->trendView()->kvImageHead()));
    t::advance(0.5);
    auto page = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->memberId(), kAuthor);
    EXPECT_EQ(page->memberPhone(), "139");
    EXPECT_EQ(page->memberName(), "王学长");
    ASSERT_TRUE(settle("member/profile", 1));
    EXPECT_EQ(lastParam("member/profile", "sLoginName"), "139");
}

TEST_F(TrendDetailTest, APoppedDetailGetsNoReplyOrKeyboardEvent) {
    // The held reply keeps the list request open until it is released, so its answer can arrive
    // after the screen is gone.
    server.setReply("mydynamic/replylist", apiserver::Reply::status(1, "ok").held());
    auto detail = open(detailTrend(kAuthor));
    ASSERT_TRUE(waitForRequests("mydynamic/replylist", 1));
    std::weak_ptr<TrendsDetailsViewController> weak = detail;
    nav()->popViewController(false);
    // Dropping the test's own reference leaves the screen alive only if something else still holds
    // it; the check that `weak` has expired tests exactly that.
    detail.reset();
    t::advance(1);
    EXPECT_TRUE(weak.expired());
    // Both the late reply and a keyboard event reach a destroyed screen, and the main loop runs
    // for 0.6 s so that any callback they trigger gets to run.
    server.release("mydynamic/replylist");
    platform::NotificationCenter::defaultCenter().post(ui::KeyboardDidShowNotification);
    testsupport::runMainUntil([] { return false; }, 0.6);
}

}  // namespace
