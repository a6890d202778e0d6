// The question list and its subject filter on the launched application, against the local API
// server: paging by tab and cursor, refresh and its header, the rows, the pictures, the avatar, the
// filter panel and the speciality cascade, and the web page command that opens the list.
#include <filesystem>
#include <set>

#include "QATestSupport.h"
#include "app/Common/CommonData.h"
#include "app/Common/DataModel.h"
#include "app/QA/QorACellView.h"
#include "app/QA/RequestAnswerViewController.h"
#include "app/Seniors/SeniorScreens.h"
#include "app/Views/ImgShowViewController.h"
#include "app/Views/Web/CommonClient.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/render/Renderer.h"
#include "tools/apiserver/Pictures.h"

namespace {

using platform::Value;
namespace t = ui::testing;

// Fixture for the question list: it builds rows and "ask/asklist" replies on the local server,
// pushes the list, and judges a load finished by the server's request count plus the absence of a
// spinning HUD over the list.
class QuestionListTest : public qatest::QATest {
protected:
    // A question row; `pictures` are {thumbnail name, full-size name} pairs on the server.
    Value question(const std::string& id, std::vector<std::pair<std::string, std::string>> pictures = {}) {
        // Each {thumbnail, full-size} pair becomes one picture object whose sThumb and sOrigPic
        // are URLs under the server's upload/thumb and upload/orig folders.
        Value pics = Value::array();
        for (auto& [thumb, orig] : pictures)
            pics.push_back({{"sThumb", picture("thumb", thumb)}, {"sOrigPic", picture("orig", orig)}});
        // Every other field is derived from the ID: question("1") gives MemberID "m1", sLoginName
        // "13800001" and sName "提问者1", which the avatar tap test later reads back from the senior
        // page.
        return {{"ID", id},
                {"MemberID", "m" + id},
                {"sLoginName", "1380000" + id},
                {"sName", "提问者" + id},
                {"sAvatar", server.baseURL() + "avatar/" + id + "/60x60.jpg"},
                {"sDescription", "问题描述 " + id},
                {"arrPic", pics},
                {"sSpeciality", "英语"},
                {"dNewDate", "2015-06-01 08:15"},
                {"lPrize", "20"},
                {"lAnswer", "3"}};
    }
    // For example, picture("thumb", "q1") yields the base URL followed by "upload/thumb/q1.jpg",
    // the same path the picture tests look up with apiserver::pictureForPath.
    std::string picture(const std::string& kind, const std::string& name) const {
        return server.baseURL() + "upload/" + kind + "/" + name + ".jpg";
    }
    // The list's next reply: `count` plain rows named from `first`, and the cursor.
    void replyPage(size_t count, const std::string& cursor, int first = 0) {
        Value rows = Value::array();
        // IDs run from first to first + count - 1; replyPage(19, "c39", 20) gives "20" to "38", so
        // after the first page of 20 the combined row 20 has ID "20".
        for (size_t i = 0; i < count; ++i) rows.push_back(question(std::to_string(first + int(i))));
        replyRows(rows, cursor);
    }
    void replyRows(const Value& rows, const std::string& cursor = "") {
        // The status code 1 is what the list treats as success; the rows go under info.arrAsk and
        // the cursor under info.PaginationID.
        Value body{{"status", {{"code", 1}, {"message", "获取成功"}}},
                   {"timestamp", "1433145600"},
                   {"info", {{"arrAsk", rows}, {"PaginationID", cursor}}}};
        // A reply set here serves every later list request until it is replaced: in
        // PagesByTabAndCursor the bounty tab's three requests all get the one "b20" page.
        server.setReply("ask/asklist", apiserver::Reply::raw(body.dump(), "application/json"));
    }

    // Pushes the list and waits for its first page.
    std::shared_ptr<RequestAnswerViewController> open() {
        auto list = std::make_shared<RequestAnswerViewController>();
        list->setHidesBottomBarWhenPushed(true);
        // Set before the push so that spinnerShown can already see the list while its first
        // request is in flight.
        current = list;
        tab().getCurrentNavController()->pushViewController(list, false);
        // Lets the pushed list start its first request before settled counts the server's
        // requests.
        t::runUntilIdle();
        // EXPECT rather than ASSERT, because gtest's ASSERT can only return from a void function
        // and open returns the list.
        EXPECT_TRUE(settled(1));
        return list;
    }
    // Waits until the server has seen `count` list requests and every reply has come back.
    bool settled(size_t count) {
        // The spinner check runs only after the request count is reached; the count alone would
        // pass while the reply is still on its way to the list.
        return waitForRequests("ask/asklist", count) && waitFor([this] { return !spinnerShown(); });
    }
    bool spinnerShown() const {
        auto list = current.lock();
        // With the list gone there is nothing left to wait for, so this reports no spinner instead
        // of letting a wait run to its timeout.
        if (!list) return false;
        for (auto& hud : t::find<ui::ProgressHUD>(list->view()))
            if (hud->isShown() && hud->mode() != ui::ProgressHUDMode::Text) return true;
        return false;
    }
    std::vector<apiserver::RecordedRequest> listRequests() const { return server.requestsFor("ask/asklist"); }
    static std::string param(const apiserver::RecordedRequest& r, const std::string& name) {
        // Query parameters are searched first, then form parameters, so one helper works whether
        // the list sends its fields in the URL or the body.
        for (auto& [k, v] : r.queryParams)
            if (k == name) return v;
        for (auto& [k, v] : r.formParams)
            if (k == name) return v;
        return "<none>";
    }
    // SpecialityID, PaginationID and lType of a list request.
    static std::vector<std::string> listParams(const apiserver::RecordedRequest& r) {
        return {param(r, "SpecialityID"), param(r, "PaginationID"), param(r, "lType")};
    }
    bool tapFooter(const std::shared_ptr<RequestAnswerViewController>& list) {
        auto table = list->tableViewAnswer();
        // Clamped at 0 so that a table shorter than its content never scrolls to a negative
        // offset; content 1000 high in a 600 table gives 400.
        double bottom = std::max(0.0, table->contentSize().height - table->bounds().height());
        table->setContentOffset({0, bottom}, false);
        t::runUntilIdle();
        // The footer only becomes tappable once scrolled into view, which is why the scroll comes
        // first.
        return t::tap(table->tableFooterView());
    }
    static std::shared_ptr<QorACellView> rowView(const std::shared_ptr<RequestAnswerViewController>& list,
                                                 int64_t row) {
        auto cell = list->tableViewAnswer()->cellForRow(ui::IndexPath::forRow(row, 0));
        // Null when the row has no cell (not laid out) or the cell holds nothing yet; callers
        // assert on it.
        if (!cell || cell->contentView()->subviews().empty()) return nullptr;
        return std::dynamic_pointer_cast<QorACellView>(cell->contentView()->subviews()[0]);
    }
    static std::shared_ptr<KVLazyImageView> rowPicture(const std::shared_ptr<QorACellView>& row) {
        auto found = t::find<KVLazyImageView>(row->viewPicBk());
        // Null for a row without pictures, which RowsShowTheirFieldsAndDefaults relies on.
        return found.empty() ? nullptr : found[0];
    }
    static std::shared_ptr<ui::ViewController> top() { return tab().getCurrentNavController()->topViewController(); }
    // The texts the window draws now.
    static std::set<std::string> drawnTexts() {
        std::set<std::string> texts;
        // Records one frame of the key window and keeps only its text draw operations, so the set
        // holds what is actually on screen, not merely label contents.
        for (const auto& op : ui::render::Renderer().record(*t::keyWindow()).ops)
            if (op.kind == ui::render::DrawOp::Kind::Text) texts.insert(op.text);
        return texts;
    }

    // Weak, so that the fixture never keeps a popped list alive; open and the tests that push by
    // hand set it.
    std::weak_ptr<RequestAnswerViewController> current;
};

TEST_F(QuestionListTest, PagesByTabAndCursor) {
    logIn();
    replyPage(20, "c20");
    auto list = open();
    ASSERT_EQ(list->questionRows().size(), 20u);
    EXPECT_TRUE(list->bNoMoreData());  // more may follow
    EXPECT_EQ(list->tableViewAnswer()->numberOfRows(0), 20);

    // A full page lets the footer ask the next one with the reply's cursor; 19 rows end the paging.
    replyPage(19, "c39", 20);
    // The first footer tap sends the second request, carrying the cursor "c20" from the first
    // reply.
    ASSERT_TRUE(tapFooter(list));
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(list->questionRows().size(), 39u);
    EXPECT_EQ(platform::stringOr(list->questionRows()[20], "ID"), "20");
    EXPECT_EQ(list->paginationID(), "c39");
    // After a short page of 19 rows the footer sends nothing and only shows the toast, so the
    // request count stays at 2.
    ASSERT_TRUE(tapFooter(list));
    t::runUntilIdle();
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"没有更多数据"});
    EXPECT_EQ(listRequests().size(), 2u);
    t::advance(1.5);  // the toast goes

    // The bounty tab replaces the rows; its load more and refresh ask "lType" "2".
    replyPage(20, "b20", 100);
    // The second segment is the bounty tab; switching resets the cursor and replaces the rows with
    // the new first page.
    ASSERT_TRUE(t::tap(list->tabBarView()->mbtArrayBt()[1].lab));
    ASSERT_TRUE(settled(3));
    EXPECT_EQ(list->questionRows().size(), 20u);
    EXPECT_EQ(platform::stringOr(list->questionRows()[0], "ID"), "100");
    ASSERT_TRUE(tapFooter(list));
    ASSERT_TRUE(settled(4));
    // Back to the top first, since the pull only triggers a refresh from there.
    list->tableViewAnswer()->setContentOffset({0, 0}, false);
    ASSERT_TRUE(t::pull(list->tableViewAnswer(), 80));
    ASSERT_TRUE(settled(5));

    auto requests = listRequests();
    ASSERT_EQ(requests.size(), 5u);
    using P = std::vector<std::string>;
    // Traced: first page "" with lType "1", footer "c20", tab switch "" with "2", footer "b20"
    // from the reply set for the bounty tab, refresh "" again; SpecialityID stays empty under the
    // "全部" filter.
    EXPECT_EQ(listParams(requests[0]), (P{"", "", "1"}));
    EXPECT_EQ(listParams(requests[1]), (P{"", "c20", "1"}));
    EXPECT_EQ(listParams(requests[2]), (P{"", "", "2"}));
    EXPECT_EQ(listParams(requests[3]), (P{"", "b20", "2"}));
    EXPECT_EQ(listParams(requests[4]), (P{"", "", "2"}));
    // The refresh header folds back once the pulled load has settled.
    EXPECT_EQ(list->refreshHeaderView()->state(), ui::RefreshTableHeaderView::State::Normal);
}

TEST_F(QuestionListTest, LoggedOutTheFirstPageLoadsATabKeepsItsRowsAndAPullEmptiesAndFolds) {
    logOut();
    // An empty cursor ends the paging after this one page.
    replyPage(3, "");
    // The first page is fetched even while logged out.
    auto list = open();
    ASSERT_EQ(list->questionRows().size(), 3u);

    // The tab controller's login strip lies over the segment bar while logged out: the bar's report
    // is sent as it would send it, and the pull starts below the strip.
    list->BRVTabBarCurIndex(1);
    t::runUntilIdle();
    // The tab index changes, yet no request goes out and the three rows stay.
    EXPECT_EQ(list->nCurTagIndex(), 1);
    EXPECT_EQ(list->questionRows().size(), 3u);

    // Dragged from y 100 down by 90 points, starting below the login strip so that the drag
    // reaches the table.
    ASSERT_TRUE(t::drag(list->tableViewAnswer(), {160, 100}, 0, 90));
    t::runUntilIdle();
    // Logged out, the pull empties the list and folds the header at once without asking the
    // server, as the single recorded request shows.
    EXPECT_TRUE(list->questionRows().empty());
    EXPECT_EQ(list->tableViewAnswer()->numberOfRows(0), 0);
    EXPECT_EQ(list->refreshHeaderView()->state(), ui::RefreshTableHeaderView::State::Normal);
    EXPECT_EQ(listRequests().size(), 1u);
}

TEST_F(QuestionListTest, AnErrorKeepsTheRowsAndFoldsThePulledHeader) {
    logIn();
    replyPage(2, "");
    auto list = open();
    // Held back a little, so that the pulled header is seen loading before the error folds it.
    server.setReply("ask/asklist", apiserver::Reply::status(0, "服务器忙").after(0.5));
    // The pull sends the refresh while the error reply is still held back.
    ASSERT_TRUE(t::pull(list->tableViewAnswer(), 80));
    // Emptied at once by the refresh, and nothing changes on the error.
    EXPECT_TRUE(list->questionRows().empty());
    // Still Loading here because the error reply is delayed 0.5 s.
    EXPECT_EQ(list->refreshHeaderView()->state(), ui::RefreshTableHeaderView::State::Loading);
    ASSERT_TRUE(settled(2));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"服务器忙"});
    t::runUntilIdle();
    // The error folds the header back to Normal.
    EXPECT_EQ(list->refreshHeaderView()->state(), ui::RefreshTableHeaderView::State::Normal);
    // The rows were never replaced, so the list still counts as not having had its first load.
    EXPECT_TRUE(list->bFirstLoad());
}

TEST_F(QuestionListTest, WithTheServerStoppedTheEmptyListSaysWhyUntilAPullSucceeds) {
    logIn();
    // Kept so that the server can come back on the same port, where the list's request URLs still
    // point.
    const int port = server.port();
    server.stop();
    // Pushed by hand instead of through open, whose settled(1) waits for a request that a stopped
    // server never records.
    auto list = std::make_shared<RequestAnswerViewController>();
    list->setHidesBottomBarWhenPushed(true);
    current = list;
    tab().getCurrentNavController()->pushViewController(list, false);
    auto table = list->tableViewAnswer();
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    // The reason is whatever the failed request reported, so it is read from the toast rather than
    // fixed in the test.
    const std::string reason = t::toasts().front();
    EXPECT_FALSE(reason.empty());
    // Long after the toast has gone, the empty list still says why, and offers no "load more".
    t::advance(5);
    EXPECT_TRUE(t::toasts().empty());
    auto why = list->emptyReasonLabel();
    ASSERT_TRUE(why);
    EXPECT_EQ(why->text(), reason);
    EXPECT_TRUE(drawnTexts().count(reason));
    // Without any rows the "load more" footer is not drawn.
    EXPECT_FALSE(drawnTexts().count("加载更多..."));

    // A pull while the server is still away keeps it; once the server is back a pull replaces it.
    ASSERT_TRUE(t::pull(table, 80));
    // Both conditions, so the failed pull has finished before the reason is checked again.
    ASSERT_TRUE(waitFor([&] { return !spinnerShown() && !list->reloading(); }));
    // Time for any late change to show before the reason is checked once more.
    t::advance(2);
    EXPECT_TRUE(drawnTexts().count(reason));
    // Back on the saved port, so the same list reaches it.
    ASSERT_TRUE(server.start(port));
    replyPage(2, "");
    ASSERT_TRUE(t::pull(table, 80));
    ASSERT_TRUE(waitFor([&] { return list->questionRows().size() == 2 && !spinnerShown(); }));
    t::runUntilIdle();
    // A successful pull takes the reason off the screen and brings the footer's "load more" text
    // back.
    EXPECT_FALSE(drawnTexts().count(reason));
    EXPECT_TRUE(drawnTexts().count("加载更多..."));
}

TEST_F(QuestionListTest, TheLastRowComesToRestAboveTheAskButton) {
    logIn();
    replyPage(20, "c20");
    auto list = open();
    auto table = list->tableViewAnswer();
    auto ask = list->btQuestion();
    // Scrolled to the end, where the last row and footer must stop above the ask button.
    table->setContentOffset(table->maximumContentOffset(), false);
    t::runUntilIdle();
    // Row and footer rectangles are converted into the list's view, the space the ask button's
    // frame is compared in.
    const auto lastRow = table->rectForRow(ui::IndexPath::forRow(19, 0));
    const ui::Rect lastRowInView = table->convertRect(lastRow, list->view().get());
    const ui::Rect footerInView = table->convertRect(table->tableFooterView()->frame(), list->view().get());
    // On failure it prints the row's bottom and the button's top, to show how far they overlap.
    EXPECT_FALSE(lastRowInView.intersects(ask->frame())) << lastRowInView.maxY() << " " << ask->frame().minY();
    EXPECT_FALSE(footerInView.intersects(ask->frame()));
    // And the list still reaches the bottom of the screen when it is not at its end.
    EXPECT_EQ(table->frame().maxY(), list->view()->bounds().maxY());
}

TEST_F(QuestionListTest, PostedQuestionsReloadTheFirstPage) {
    logIn();
    replyPage(20, "c20");
    auto list = open();
    replyPage(1, "");
    // The notification alone makes the list reload its first page, with an empty cursor and lType
    // "1".
    platform::NotificationCenter::defaultCenter().post("RefreshAnswerOrQuestion");
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(listParams(listRequests()[1]), (std::vector<std::string>{"", "", "1"}));
    EXPECT_EQ(list->questionRows().size(), 1u);
    // One row is a short page, so paging ends.
    EXPECT_FALSE(list->bNoMoreData());

    // A reply without a row list is a page of no rows.
    server.setReply("ask/asklist", apiserver::Reply::raw(R"({"status":{"code":1},"info":{}})", "application/json"));
    // This reply has no arrAsk and no PaginationID, and the list reads it as zero rows with an
    // empty cursor.
    platform::NotificationCenter::defaultCenter().post("RefreshAnswerOrQuestion");
    ASSERT_TRUE(settled(3));
    EXPECT_TRUE(list->questionRows().empty());
    EXPECT_EQ(list->paginationID(), "");
    // Unlike the error case, a successful empty reply does count as the first load.
    EXPECT_FALSE(list->bFirstLoad());
}

TEST_F(QuestionListTest, RowsShowTheirFieldsAndDefaults) {
    logIn();
    Value plain = question("1");
    // The bare row has a number for sName, an empty prize, no answer count, avatar or pictures,
    // and a four-character speciality.
    Value bare{{"ID", "2"}, {"sName", 7}, {"lPrize", ""}, {"sSpeciality", "考研常识"}};
    replyRows(Value::array({plain, bare}));
    auto list = open();

    auto first = rowView(list, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->labName()->text(), "提问者1");
    EXPECT_EQ(first->labTime()->text(), "2015-06-01 08:15");
    EXPECT_EQ(first->labAnswerNum()->text(), "回答 3");
    EXPECT_FALSE(first->labForce()->isHidden());
    // A non-empty prize shows both the prize label and its flag.
    EXPECT_EQ(first->labForce()->text(), "20");
    EXPECT_FALSE(first->imagViewPrizeFlag()->isHidden());
    EXPECT_EQ(first->labProfessional()->text(), "英语");
    // The speciality label's width follows its text: 30 for the two characters of "英语", 60 for
    // "考研常识" below.
    EXPECT_EQ(first->layoutConstProfressNameWidth().constant, 30);
    EXPECT_EQ(first->kvLazyHead()->imageURL(), platform::stringOr(plain, "sAvatar"));
    // Half the height as corner radius makes the avatar a circle.
    EXPECT_EQ(first->kvLazyHead()->layer().cornerRadius, first->kvLazyHead()->frame().height() / 2);
    EXPECT_EQ(first->dicQuestion(), plain);
    // Without pictures: the description's height plus 89.
    const double text = first->layoutConstContentHeight().constant;
    EXPECT_GT(text, 0);
    // The description label is sized from the content-height constraint.
    EXPECT_EQ(first->shlabContent()->frame().height(), text);
    EXPECT_EQ(first->frame().height(), text + QorACellView::kFixedHeight);
    // The table's row rectangle and the cell view agree on the height: description plus 89.
    EXPECT_EQ(list->tableViewAnswer()->rectForRow(ui::IndexPath::forRow(0, 0)).height(), text + 89);
    // No pictures: the picture area's height constraint is 0 and no image view is made.
    EXPECT_EQ(first->layoutConstQuestionPicHeight().constant, 0);
    EXPECT_FALSE(rowPicture(first));

    auto second = rowView(list, 1);
    ASSERT_TRUE(second);
    // A missing answer count shows as 0.
    EXPECT_EQ(second->labAnswerNum()->text(), "回答 0");
    EXPECT_EQ(second->labName()->text(), "");  // a number is no text
    EXPECT_TRUE(second->labForce()->isHidden());
    EXPECT_TRUE(second->imagViewPrizeFlag()->isHidden());
    EXPECT_EQ(second->layoutConstProfressNameWidth().constant, 60);
    // A row without sAvatar gives its avatar view no URL.
    EXPECT_FALSE(second->kvLazyHead()->imageURL());
}

TEST_F(QuestionListTest, APictureRowAddsThePlaceholderUntilTheThumbnailIsCached) {
    logIn();
    replyRows(Value::array({question("1", {{"q1", "p1"}})}));
    auto list = open();
    // The size the server serves for this thumbnail, used as the expected picture size.
    auto served = apiserver::pictureForPath("/upload/thumb/q1.jpg");
    ASSERT_TRUE(served);
    auto placeholder = ui::Image::named("default_big");
    ASSERT_TRUE(placeholder);
    auto table = list->tableViewAnswer();

    // Once the image view has cached the thumbnail, the row is as high as the thumbnail.
    const std::string file = KVLazyImageView::cachePathForURL(picture("thumb", "q1"));
    // The thumbnail fetch writes to this cache path; the row's height is taken from the cached
    // file.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(file); }));
    // A reload makes the table ask for heights again, now with the thumbnail cached.
    table->reloadData();
    t::runUntilIdle();
    auto row = rowView(list, 0);
    ASSERT_TRUE(row);
    const double text = row->layoutConstContentHeight().constant;
    // A one-picture row is description plus 89 plus the thumbnail's height.
    EXPECT_EQ(row->frame().height(), text + 89 + served->height);
    EXPECT_EQ(rowPicture(row)->frame().size, (ui::Size{double(served->width), double(served->height)}));

    // Without the cached thumbnail the row holds the placeholder's height, at the thumbnail's width.
    // Checked as the table lays the row out again, before the image view's new fetch can end (that
    // needs a turn of the run loop), so whatever the machine's speed.
    std::filesystem::remove(file);
    // Reload and layout run in one go, with no turn of the run loop, so the refetch cannot finish
    // before the checks below.
    table->reloadData();
    table->layoutIfNeeded();
    row = rowView(list, 0);
    ASSERT_TRUE(row);
    auto thumbView = rowPicture(row);
    ASSERT_TRUE(thumbView);
    // Without the cache file the placeholder's height stands in, both in the row and in the
    // picture constraint.
    EXPECT_EQ(row->frame().height(), text + 89 + placeholder->size().height);
    EXPECT_EQ(row->layoutConstQuestionPicHeight().constant, placeholder->size().height);
    EXPECT_EQ(thumbView->frame().size, (ui::Size{double(served->width), placeholder->size().height}));
    EXPECT_EQ(thumbView->nKvIamgeType(), 1);

    // The fetch caches it again, and the row grows back.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(file); }));
    table->reloadData();
    t::runUntilIdle();
    // After another reload the row is back to the thumbnail's height.
    EXPECT_EQ(rowView(list, 0)->frame().height(), text + 89 + served->height);
}

// The list with the heights it answers for its first row, in order.
class HeightLoggingList : public RequestAnswerViewController {
public:
    std::optional<double> heightForRow(ui::TableView& table, ui::IndexPath indexPath) override {
        // The base answer is returned unchanged, so logging never alters layout; only row 0's
        // heights that have a value are kept.
        auto height = RequestAnswerViewController::heightForRow(table, indexPath);
        if (indexPath.row == 0 && height) heights.push_back(*height);
        return height;
    }
    std::vector<double> heights;
};

TEST_F(QuestionListTest, ARowKeepsItsHeightUntilItsPictureArrivesThenChangesOnce) {
    logIn();
    replyRows(Value::array({question("1", {{"q1", "p1"}}), question("2")}));
    auto served = apiserver::pictureForPath("/upload/thumb/q1.jpg");
    ASSERT_TRUE(served);
    auto placeholder = ui::Image::named("default_big");
    ASSERT_TRUE(placeholder);
    // The two heights must differ, or the one change expected below could not be seen.
    ASSERT_NE(double(served->height), placeholder->size().height);
    // Pushed by hand because the subclass logs heights; current is set so settled can watch its
    // spinner.
    auto list = std::make_shared<HeightLoggingList>();
    list->setHidesBottomBarWhenPushed(true);
    current = list;
    tab().getCurrentNavController()->pushViewController(list, false);
    ASSERT_TRUE(settled(1));
    const double text = rowView(list, 0)->layoutConstContentHeight().constant;
    // before is the placeholder layout and after the thumbnail layout of row 0.
    const double before = text + 89 + placeholder->size().height, after = text + 89 + served->height;

    // Laid out with the placeholder; once the thumbnail is in, laid out again with its height.
    ASSERT_TRUE(waitFor([&] { return !list->heights.empty() && list->heights.back() == after; }));
    // The first height logged is the placeholder one, so the row was laid out before its picture
    // arrived.
    EXPECT_EQ(list->heights.front(), before);
    auto row = rowView(list, 0);
    EXPECT_EQ(rowPicture(row)->frame().size, (ui::Size{double(served->width), double(served->height)}));
    // Later loads find the picture cached: the row never goes back.
    ASSERT_TRUE(t::pull(list->tableViewAnswer(), 80));
    ASSERT_TRUE(settled(2));
    // A second of time lets any further layout pass run before the heights are counted.
    t::advance(1);
    size_t changes = 0;
    // Counts adjacent pairs that differ: heights before, before, after, after give 1.
    for (size_t i = 1; i < list->heights.size(); ++i) changes += list->heights[i] != list->heights[i - 1];
    EXPECT_EQ(changes, 1u);
    EXPECT_EQ(list->heights.back(), after);
}

TEST_F(QuestionListTest, PictureAndAvatarTaps) {
    logIn();
    // Row 1 has one good and one undecodable full-size picture; row 2 has only an undecodable one.
    Value asked = question("1", {{"q1", "p1"}, {"q2", "p2-broken"}});
    replyRows(Value::array({asked, question("2", {{"q3", "p3-broken"}})}));
    auto list = open();

    // None of the second row's full-size pictures decodes: nothing opens.
    ASSERT_TRUE(t::tap(rowPicture(rowView(list, 1))));
    // A wait that never succeeds, used only to let 1.5 s pass so that a late presentation would
    // still be caught.
    waitFor([] { return false; }, 1.5);
    EXPECT_TRUE(t::presented().empty());

    ASSERT_TRUE(t::tap(rowPicture(rowView(list, 0))));
    ASSERT_TRUE(waitFor([&] { return !t::presented().empty(); }));
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(t::presented()[0]);
    ASSERT_TRUE(nav);
    auto browser = std::dynamic_pointer_cast<ImgShowViewController>(nav->topViewController());
    ASSERT_TRUE(browser);
    // Only the decodable full-size picture reaches the browser, which opens at index 0.
    EXPECT_EQ(browser->data(), std::vector<ImgShowItem>{picture("orig", "p1")});
    EXPECT_EQ(browser->index(), 0);
    // Dismissed so that the avatar tap below pushes onto the tab's own navigation stack.
    nav->dismissViewController(false);
    t::runUntilIdle();

    ASSERT_TRUE(t::tap(rowView(list, 0)->kvLazyHead()));
    auto page = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(top());
    ASSERT_TRUE(page);
    // Member ID, name and phone come from the row's MemberID, sName and sLoginName, and the whole
    // row is handed over too.
    EXPECT_EQ(page->memberId(), "m1");
    EXPECT_EQ(page->memberName(), "提问者1");
    EXPECT_EQ(page->memberPhone(), "13800001");
    EXPECT_EQ(page->dicHeadInfo(), asked);
    EXPECT_TRUE(page->hidesBottomBarWhenPushed());
}

TEST_F(QuestionListTest, ARowTapWhileLoggedOutRaisesTheLoginPrompt) {
    logOut();
    replyRows(Value::array({question("1")}));
    auto list = open();
    ASSERT_TRUE(t::selectRow(list->tableViewAnswer(), ui::IndexPath::forRow(0, 0)));
    t::runUntilIdle();
    // Logged out, a row tap raises the alert tagged 1 and pushes nothing.
    EXPECT_TRUE(alertWithTag(1));
    EXPECT_EQ(top(), list);
}

TEST_F(QuestionListTest, FilterPanelChoosesASubject) {
    logIn();
    // The profile's speciality, which the "专业课" choice sends as its ID below.
    DataModel::getModel().setSpecialityId(Value("50103"));
    replyPage(1, "");
    auto list = open();
    EXPECT_EQ(list->labTitle()->text(), "全部");
    EXPECT_EQ(list->labTitle()->frame().width(), 40);
    // The title view is the label's width plus 13: 40 + 13 = 53.
    EXPECT_EQ(list->viewTitle()->frame().width(), 53);

    // The title opens and closes the panel and reloads nothing.
    auto panel = list->questionTypeView();
    ASSERT_TRUE(panel && panel->isHidden());
    ASSERT_TRUE(t::tap(list->viewTitle()));
    EXPECT_FALSE(panel->isHidden());
    // The panel opens at the top of the list's view.
    EXPECT_EQ(panel->frame().y(), 0);
    std::vector<std::string> names;
    for (auto& row : panel->mtbArrayFirst()) names.push_back(row.labText->text());
    EXPECT_EQ(names, (std::vector<std::string>{"全部", "英语", "数学", "政治", "考研常识", "专业课", "其他专业"}));
    EXPECT_EQ(panel->layoutConstSelectViewHeight().constant, 280);
    ASSERT_TRUE(t::tap(list->viewTitle()));
    t::runUntilIdle();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(list->imageViewTitle()->image()->name(), "QuestionOrAnswer_Arrow");
    // Opening and closing the panel sent no request beyond the first page.
    EXPECT_EQ(listRequests().size(), 1u);

    struct Case {
        size_t row;
        std::string title, id;
        double labelWidth;
    } cases[] = {{2, "数学", "math", 40},
                 {4, "考研常识", "knowledge", 80},
                 {5, "专业课", "50103", 60},  // the profile's own speciality
                 {0, "全部", "", 40}};
    // Running count of list requests, one more per choice.
    size_t asked = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(t::tap(list->viewTitle()));
        ASSERT_TRUE(t::tap(panel->mtbArrayFirst()[c.row].labText));
        ASSERT_TRUE(settled(++asked));
        EXPECT_TRUE(panel->isHidden());
        EXPECT_EQ(list->labTitle()->text(), c.title);
        EXPECT_EQ(list->labTitle()->frame().width(), c.labelWidth);
        // The arrow sits 3 points after the label and the title view is 13 wider: for "考研常识", 80
        // gives the arrow at 83 and the view 93.
        EXPECT_EQ(list->imageViewTitle()->frame().x(), c.labelWidth + 3);
        EXPECT_EQ(list->viewTitle()->frame().width(), c.labelWidth + 13);
        EXPECT_EQ(list->imageViewTitle()->image()->name(), "QuestionOrAnswer_Arrow_up");
        EXPECT_EQ(list->typeSelectId(), c.id);
        // Each choice reloads the first page with its speciality ID, an empty cursor and lType
        // "1".
        EXPECT_EQ(listParams(listRequests().back()), (std::vector<std::string>{c.id, "", "1"}));
    }
}

TEST_F(QuestionListTest, OtherSpecialityGoesThroughTheCascadingPicker) {
    logIn();
    replyPage(1, "");
    auto list = open();
    // No provinces are held before the cascade asks for them.
    ASSERT_FALSE(CommonData::getCommonData().arrayProvince());
    auto panel = list->questionTypeView();
    auto chooseOther = [&] {
        ASSERT_TRUE(t::tap(list->viewTitle()));
        // Row 6 is "其他专业", which opens the cascading picker instead of filtering at once.
        ASSERT_TRUE(t::tap(panel->mtbArrayFirst()[6].labText));
    };
    auto tapRow = [&](int level, size_t row) {
        auto& rows = list->locatePicker()->rows(level);
        ASSERT_GT(rows.size(), row);
        // The tap goes to the label's superview, the row itself.
        ASSERT_TRUE(t::tap(rows[row].labText->superview()));
    };

    chooseOther();
    // Choosing it fetches the province list and keeps it in the shared data.
    ASSERT_TRUE(waitForRequests("fieldenum/province", 1));
    ASSERT_TRUE(waitFor([&] { return list->locatePicker() != nullptr; }));
    auto picker = list->locatePicker();
    EXPECT_EQ(list->labTitle()->text(), "其他专业");
    EXPECT_TRUE(CommonData::getCommonData().arrayProvince());
    EXPECT_EQ(picker->rows(0)[0].labText->text(), "北京");

    // A save before a speciality is chosen changes nothing.
    ASSERT_TRUE(t::tap(picker->saveButton()));
    t::runUntilIdle();
    // Saving without a speciality only shows a toast; no list request is sent.
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"请选择专业"});
    EXPECT_EQ(listRequests().size(), 1u);
    // Lets that toast go before the next steps.
    t::advance(1.5);

    // A tap on the background after "其他专业" opens the picker again, from the kept provinces.
    ASSERT_TRUE(t::tap(list->viewTitle()));
    // A point 350 down lies below the 280-high rows; with "其他专业" chosen, a background tap closes
    // the panel and builds a new picker.
    ASSERT_TRUE(t::tap(panel, ui::Point{10, 350}));  // below the rows
    t::runUntilIdle();
    ASSERT_TRUE(list->locatePicker());
    EXPECT_NE(list->locatePicker(), picker);
    EXPECT_TRUE(panel->isHidden());
    // The new picker reuses the kept provinces without a second fetch.
    EXPECT_EQ(server.requestsFor("fieldenum/province").size(), 1u);
    picker = list->locatePicker();

    // Each level's rows are fetched after a tap on the level before, so each tap waits for the
    // next level to fill.
    tapRow(0, 2);
    ASSERT_TRUE(waitFor([&] { return !picker->rows(1).empty(); }));
    tapRow(1, 0);
    ASSERT_TRUE(waitFor([&] { return !picker->rows(2).empty(); }));
    tapRow(2, 0);
    ASSERT_TRUE(waitFor([&] { return !picker->rows(3).empty(); }));
    tapRow(3, 1);
    // Each level's request carries the ID of the row chosen on the level before.
    EXPECT_EQ(param(server.requestsFor("university/university").back(), "ProvinceID"), "3");
    EXPECT_EQ(param(server.requestsFor("college/college").back(), "UniversityID"), "1001");
    EXPECT_EQ(param(server.requestsFor("speciality/specialitybycollege").back(), "CollegeID"), "301");

    ASSERT_TRUE(t::tap(picker->saveButton()));
    // Saving now reloads the list with the chosen speciality's ID, an empty cursor and lType "1".
    ASSERT_TRUE(settled(2));
    EXPECT_EQ(listParams(listRequests().back()), (std::vector<std::string>{"50105", "", "1"}));
    EXPECT_EQ(list->labTitle()->text(), "其他专业");
    EXPECT_EQ(list->otherSpecialityId(), "0");
}

TEST_F(QuestionListTest, WebPageCommandOpensTheList) {
    CommonClient client;
    // A web page's "js" command with the arguments "1" and "answer" pushes the question list.
    client.js(ui::WebCommand{"CommonClient", "js", "cb-1", Value::array({"1", "answer"})});
    t::runUntilIdle();
    auto list = std::dynamic_pointer_cast<RequestAnswerViewController>(top());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->hidesBottomBarWhenPushed());
    // The pushed list starts loading its first page on its own.
    EXPECT_TRUE(waitForRequests("ask/asklist", 1));
}

}  // namespace
