// A question with its answers on the launched application, against the local API server: the
// header and answer rows for the asker and for others, the loading roads (list row, status area,
// system message), the answer bar with the keyboard, and the actions on the question and answers.
#include <algorithm>

#include "../../Class/NavController/ShellTestSupport.h"
#include "app/Chat/ChatViewController.h"
#include "app/Common/CommonData.h"
#include "app/Common/DataModel.h"
#include "app/Common/Utility.h"
#include "app/QA/AddAskCellView.h"
#include "app/QA/QDetailCellView.h"
#include "app/QA/QorACellView.h"
#include "app/QA/QuestionDetailViewController.h"
#include "app/QA/RequestAnswerViewController.h"
#include "app/Seniors/SeniorScreens.h"
#include "app/Views/Camera/BRVCamaraViewController.h"
#include "app/Views/ImgShowViewController.h"
#include "app/Views/SHLUILabel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "sdk/Utility/catagory/NBEncryption.h"

namespace {

using platform::Value;
namespace t = ui::testing;

// The user id that SetUp signs in with, so question(kMe) makes the user the asker and answer(id,
// kMe) makes the user the answerer.
constexpr const char* kMe = "10086";

// Builds a w×h picture at 4 bytes per pixel with every byte 180; the size_t casts keep the product
// out of int range, e.g. 640×480 gives 1,228,800 bytes.
std::shared_ptr<ui::Image> solidPicture(int w, int h) {
    return ui::Image::fromPixels(w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4, 180));
}

// The photo library and (optionally) a camera, in place of the system's.
struct Source : ui::PictureSource {
    // Off by default, so the picture sheet offers two buttons (library and cancel) until a test
    // sets it.
    bool camera = false;
    // Whatever library() hands the picker; empty unless a test fills it before opening the album.
    std::vector<std::shared_ptr<ui::Image>> pictures;
    bool hasCamera() const override { return camera; }
    std::vector<std::shared_ptr<ui::Image>> library() const override { return pictures; }
};

class QuestionDetailTest : public shelltest::ShellTest {
protected:
    // The session key and user id are set after launch() so the screens opened later compare
    // askers and answerers with kMe; the picture source is installed before any test can open a
    // picker.
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        launch();
        DataModel::getModel().setSessionKey(std::string("sid-1"));
        DataModel::getModel().setUserId(Value(kMe));
        tab().showSysStatusTip(true);
        source = std::make_shared<Source>();
        ui::ImagePicker::setPictureSource(source);
    }
    // The picker's source is cleared before the base teardown so no later test picks from this
    // fixture's library.
    void TearDown() override {
        ui::ImagePicker::setPictureSource(nullptr);
        shelltest::ShellTest::TearDown();
    }

    // Every question has ID 9001 and a string bounty of "10"; with withPicture it carries one
    // picture whose thumb and full-size URLs point at the local server.
    Value question(const std::string& memberId, bool withPicture = false) const {
        Value pics = Value::array();
        if (withPicture)
            pics.push_back({{"sThumb", server.baseURL() + "upload/thumb/q1.jpg"},
                            {"sOrigPic", server.baseURL() + "upload/orig/q1.jpg"}});
        return {{"ID", "9001"},
                {"MemberID", memberId},
                {"sLoginName", "13800138000"},
                {"sName", "林晓雨"},
                {"sAvatar", server.baseURL() + "avatar/10086/60x60.jpg"},
                {"sDescription", "英语一的完形填空总是错一半，有什么提分的方法吗？"},
                {"arrPic", pics},
                {"sUniversity", "南京大学"},
                {"sSpeciality", "英语"},
                {"dNewDate", "2015-06-01 08:15"},
                {"lPrize", "10"}};
    }
    // The login name is "1391234" plus the id, e.g. id "7" gives "13912347" and id "1" gives
    // "13912341", which the chat and avatar checks expect.
    static Value answer(const std::string& id, const std::string& memberId, Value flags = Value::object()) {
        Value a{{"ID", id},
                {"MemberID", memberId},
                {"sLoginName", "1391234" + id},
                {"sName", "Tom"},
                {"sAvatar", ""},
                {"dNewDate", "2015-06-01 10:02"},
                {"sDescription", "先把真题的完形按考点分类。"},
                {"arrPic", Value::array()}};
        // Flags are copied over the base fields, so a flag with a base key replaces its value
        // rather than adding a second one.
        for (auto& [k, v] : flags.items()) a[k] = v;
        return a;
    }
    // Wraps the rows in a success envelope (code 1) with an empty PaginationID; the body is then
    // what later ask/answerlist requests get, including reloads from refreshData.
    void replyAnswers(const std::vector<Value>& rows) {
        Value answers = Value::array();
        for (const auto& a : rows) answers.push_back(a);
        Value body{{"status", {{"code", 1}, {"message", "获取成功"}}},
                   {"timestamp", "1433145600"},
                   {"info", {{"arrAnswer", answers}, {"PaginationID", ""}}}};
        server.setReply("ask/answerlist", apiserver::Reply::raw(body.dump(), "application/json"));
    }

    // Pushes the detail and waits for its answer list.
    std::shared_ptr<QuestionDetailViewController> open(const Value& q, bool editContent = false) {
        // The question and the edit flag are set before the push because the screen reads them
        // when it appears; one answer-list request is awaited.
        auto detail = std::make_shared<QuestionDetailViewController>();
        detail->setDicQuestion(q);
        detail->setBEditContent(editContent);
        detail->setHidesBottomBarWhenPushed(true);
        return push(detail, 1);
    }
    // The request count is compared with every request recorded for the action since the last
    // clearRequests, as callers that add to requestsFor(...).size() show, so a second open in one
    // test may only wait for the spinner.
    std::shared_ptr<QuestionDetailViewController> push(const std::shared_ptr<QuestionDetailViewController>& detail,
                                                       size_t listRequests) {
        // Held weakly so spinnerShown can look at this screen without keeping it alive after it is
        // popped.
        current = detail;
        tab().getCurrentNavController()->pushViewController(detail, false);
        t::runUntilIdle();
        EXPECT_TRUE(settled("ask/answerlist", listRequests));
        return detail;
    }
    // True only once the server has seen count requests for the action and no loading HUD is left
    // on the current screen.
    bool settled(const std::string& action, size_t count) {
        return waitForRequests(action, count) && waitFor([this] { return !spinnerShown(); });
    }
    // Text-mode HUDs are toasts, not loading spinners, so they are skipped; with no live screen
    // there is nothing loading.
    bool spinnerShown() const {
        auto detail = current.lock();
        if (!detail) return false;
        for (auto& hud : t::find<ui::ProgressHUD>(detail->view()))
            if (hud->isShown() && hud->mode() != ui::ProgressHUDMode::Text) return true;
        return false;
    }
    // Runs the main queue until the screen's toast shows the text.
    static bool toastShown(const std::string& text) {
        return waitFor([&] {
            auto shown = t::toasts();
            return std::find(shown.begin(), shown.end(), text) != shown.end();
        });
    }
    static std::string param(const apiserver::RecordedRequest& r, const std::string& name) {
        for (auto& [k, v] : r.queryParams)
            if (k == name) return v;
        for (auto& [k, v] : r.formParams)
            if (k == name) return v;
        return "<none>";
    }
    // rfind with position 0 is a starts-with test; the actions keep the server's recording order.
    std::vector<std::string> actionsSent() const {
        std::vector<std::string> actions;
        // The question's own actions, without the launch's.
        for (auto& r : server.requests())
            if (r.action().rfind("ask/", 0) == 0) actions.push_back(r.action());
        return actions;
    }
    // Null when the table gives no cell for the row or the cell holds no answer row view;
    // otherwise the first one found.
    static std::shared_ptr<AddAskCellView> row(const std::shared_ptr<QuestionDetailViewController>& detail, int64_t i) {
        auto cell = detail->tableViewQuestion()->cellForRow(ui::IndexPath::forRow(i, 0));
        if (!cell) return nullptr;
        auto rows = t::find<AddAskCellView>(cell->contentView());
        return rows.empty() ? nullptr : rows[0];
    }
    // Only image views exactly 66 points wide with an image count as marks, which leaves avatars
    // and answer pictures out; the names are in the order the views are found.
    static std::vector<std::string> markNames(const std::shared_ptr<QuestionDetailViewController>& detail, int64_t i) {
        std::vector<std::string> names;
        auto cell = detail->tableViewQuestion()->cellForRow(ui::IndexPath::forRow(i, 0));
        for (auto& image : t::find<ui::ImageView>(cell->contentView()))
            if (image->frame().width() == 66 && image->image()) names.push_back(image->image()->name());
        return names;
    }
    // Asks the screen's own height callback for row i and dereferences the result, so the screen
    // must answer for that row.
    static double rowHeight(const std::shared_ptr<QuestionDetailViewController>& detail, int64_t i) {
        auto table = detail->tableViewQuestion();
        return *detail->heightForRow(*table, ui::IndexPath::forRow(i, 0));
    }
    // An empty string stands for a right button without an image.
    static std::string rightImage(const std::shared_ptr<QuestionDetailViewController>& detail) {
        auto image = detail->rightBtn()->image();
        return image ? image->name() : "";
    }
    // The expected description height: a 16-point system font with 5 points between lines, laid
    // out at the screen width less 54 and truncated to a whole number by the int64_t cast.
    static double descriptionHeight(const std::string& text) {
        SHLUILabel label;
        label.setText(text);
        label.setFont(ui::Font::systemFont(16));
        label.setLinesSpacing(5);
        return double(label.getAttributedStringHeightWidthValue(int64_t(ui::Screen::bounds().width() - 54)));
    }
    // The screen on top of the selected tab's navigation stack.
    static std::shared_ptr<ui::ViewController> top() { return tab().getCurrentNavController()->topViewController(); }

    // Shared with ImagePicker from SetUp until TearDown, so changes to camera or pictures reach
    // the next picker.
    std::shared_ptr<Source> source;
    // Set by push(); expires once the screen it names is released.
    std::weak_ptr<QuestionDetailViewController> current;
};

// ---- Layout

TEST_F(QuestionDetailTest, OwnQuestionAgainstAnother) {
    // One case for the asker (own) and one for someone else.
    struct Case {
        const char* who;
        bool own;
    };
    // Index 0 holds the asker's row height, index 1 the other member's.
    double heights[2] = {};
    for (const Case& c : {Case{kMe, true}, Case{"20031", false}}) {
        SCOPED_TRACE(c.who);
        replyAnswers({answer("1", "20047")});
        auto detail = open(question(c.who));
        EXPECT_EQ(detail->bIsMyAsk(), c.own);
        EXPECT_EQ(detail->viewSendBk()->isHidden(), c.own);
        // For the asker the bar is pushed down by its own height, which takes it off the screen;
        // for others it sits at the bottom.
        EXPECT_EQ(detail->layoutConstSendViewBottom().constant, c.own ? -detail->viewSendBk()->frame().height() : 0);
        EXPECT_EQ(rightImage(detail), c.own ? "Nav_Prize" : "Nav_Report");
        auto r = row(detail, 0);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->viewMyAsk()->isHidden(), !c.own);
        EXPECT_EQ(r->layoutConstAskViewHeight().constant, c.own ? AddAskCellView::kAskViewHeight : 0);
        // The table reaches the bar, or the screen's bottom when there is none (a tap on it too).
        detail->btClickHideKeyboard(*std::make_shared<ui::TapGestureRecognizer>());
        const double tableEnd = detail->tableViewQuestion()->frame().maxY();
        EXPECT_EQ(tableEnd, c.own ? detail->view()->bounds().height() : detail->viewSendBk()->frame().y());
        // The row is the description plus 92 for the asker and plus 63 for others.
        heights[c.own ? 0 : 1] = rowHeight(detail, 0);
        EXPECT_EQ(heights[c.own ? 0 : 1], descriptionHeight("先把真题的完形按考点分类。") + (c.own ? 92 : 63));
        // Popping returns to the same root so the second case opens a fresh screen.
        tab().getCurrentNavController()->popViewController(false);
        t::runUntilIdle();
    }
    // 92 − 63 = 29: the asker's row is taller by exactly the extra height beyond the shared
    // description.
    EXPECT_EQ(heights[0] - heights[1], 29);
}

TEST_F(QuestionDetailTest, HeaderHeightSubjectLineNameWidthAndBounty) {
    replyAnswers({});
    Value plain = question("20031");
    // An empty bounty hides both the bounty text and its flag.
    plain["lPrize"] = "";
    auto detail = open(plain);
    auto header = detail->tableViewQuestion()->tableHeaderView();
    const double h = descriptionHeight(platform::stringOr(plain, "sDescription"));
    // Header height is the description height plus 98, truncated; the picture case below adds the
    // picture height before truncating.
    EXPECT_EQ(header->frame().height(), std::trunc(h + 98));
    auto cell = detail->qDetailCell();
    EXPECT_EQ(cell->layoutConstQuestionPicHeight().constant, 0);
    EXPECT_TRUE(cell->labForce()->isHidden());
    EXPECT_TRUE(cell->imagViewPrizeFlag()->isHidden());
    // 18 is the subject line's height when it fits on one line; 36 below is two lines.
    EXPECT_EQ(cell->layoutContraintLabProf().constant, 18);

    // With a picture the header grows by the picture shown at once (the default while it loads); a
    // long subject line takes two lines; the name's width follows its display width.
    struct NameCase {
        const char* name;
        double width;
    };
    // Three CJK characters need 45 points, three Latin letters 30.
    for (const NameCase& c : {NameCase{"林晓雨", 45}, NameCase{"Tom", 30}}) {
        Value q = question("20031", true);
        q["sName"] = c.name;
        q["sUniversity"] = "中国人民解放军国防科学技术大学研究生院";
        // Refreshes the header of the screen already on top, with no new request, so each case
        // changes only the header.
        detail->refreshquestionHeadInfo(q);
        cell = detail->qDetailCell();
        // The picture has not loaded yet, so the header is sized by the default picture's height.
        const double shown = Utility::getImageFromNamed("default_big")->size().height;
        EXPECT_EQ(detail->tableViewQuestion()->tableHeaderView()->frame().height(), std::trunc(h + 98 + shown));
        EXPECT_EQ(cell->layoutConstQuestionPicHeight().constant, shown);
        EXPECT_EQ(cell->layoutConstNameWidth().constant, c.width);
        EXPECT_EQ(cell->layoutContraintLabProf().constant, 36);
        EXPECT_EQ(cell->labProfessional()->numberOfLines(), 2);
        EXPECT_EQ(cell->labForce()->text(), "10");
        EXPECT_FALSE(cell->labForce()->isHidden());
    }
}

TEST_F(QuestionDetailTest, AdoptionFlagsAreTexts) {
    // Only the string "1" counts as a flag: the third answer sends the number 1 for every flag.
    replyAnswers({answer("1", "20047", {{"bAdopt", "1"}, {"bThanks", "1"}}), answer("2", "20048", {{"bSysAdopt", "1"}}),
                  answer("3", "20049", {{"bAdopt", 1}, {"bSysAdopt", 1}, {"bThanks", 1}})});
    auto detail = open(question(kMe));
    EXPECT_EQ(row(detail, 0)->btRight()->title(), "已采纳");
    EXPECT_EQ(row(detail, 0)->btMiddle()->title(), "已感谢");
    EXPECT_EQ(markNames(detail, 0), std::vector<std::string>{"QuestionOrAnswer_Detail_Adopt"});
    EXPECT_EQ(markNames(detail, 1), std::vector<std::string>{"QuestionOrAnswer_Detail_SystemAdopt"});
    EXPECT_NE(row(detail, 1)->btRight()->title(), "已采纳");
    EXPECT_TRUE(markNames(detail, 2).empty());  // numbers are not flags
    EXPECT_NE(row(detail, 2)->btMiddle()->title(), "已感谢");
    // The first row's string adoption flag is enough for the screen to count the question as
    // adopted.
    EXPECT_TRUE(detail->bAdopted());
}

// ---- Flow

TEST_F(QuestionDetailTest, SystemMessageLoadsDetailsThenAnswersAndTestsOwnershipAgain) {
    replyAnswers({answer("1", "20047")});
    // The chat screens hand over no record: before the details the question is nobody's.
    server.clearRequests();
    // Only the id is given, so the screen must ask ask/askinfo before it can tell who asked and
    // ask for the answers.
    auto detail = QuestionDetailViewController::forSystemMessage("9001");
    push(detail, 1);
    EXPECT_EQ(actionsSent(), (std::vector<std::string>{"ask/askinfo", "ask/answerlist"}));
    EXPECT_EQ(param(server.requestsFor("ask/askinfo")[0], "AskID"), "9001");
    EXPECT_EQ(param(server.requestsFor("ask/answerlist")[0], "AskID"), "9001");
    // The first page is asked with an empty PaginationID, not a missing one.
    EXPECT_EQ(param(server.requestsFor("ask/answerlist")[0], "PaginationID"), "");
    // The fixture's asker is the user: the asker's screen.
    EXPECT_TRUE(detail->bIsMyAsk());
    EXPECT_TRUE(detail->viewSendBk()->isHidden());
    EXPECT_EQ(rightImage(detail), "Nav_Prize");
    EXPECT_FALSE(row(detail, 0)->viewMyAsk()->isHidden());
    EXPECT_EQ(detail->askId(), "9001");
    EXPECT_EQ(detail->qDetailCell()->labName()->text(), "林晓雨");

    // And back: a message row naming the user over a question of someone else's.
    server.clearRequests();
    Value other = question("20031");
    server.setReply("ask/askinfo",
                    apiserver::Reply::raw(Value{{"status", {{"code", 1}, {"message", ""}}}, {"info", other}}.dump(),
                                          "application/json"));
    auto second = QuestionDetailViewController::forSystemMessage("9001", {{"MemberID", kMe}});
    push(second, 1);
    EXPECT_FALSE(second->bIsMyAsk());
    EXPECT_FALSE(second->viewSendBk()->isHidden());
    EXPECT_EQ(second->layoutConstSendViewBottom().constant, 0);
    EXPECT_EQ(rightImage(second), "Nav_Report");
}

TEST_F(QuestionDetailTest, FailedDetailsLeaveAfterOneSecondAndAnEmptyIdAsksNothing) {
    // A status of 0 makes the details fail with the server's message as the toast.
    server.setReply("ask/askinfo", apiserver::Reply::status(0, "问题不存在"));
    auto detail = QuestionDetailViewController::forSystemMessage("9001");
    current = detail;
    tab().getCurrentNavController()->pushViewController(detail, false);
    ASSERT_TRUE(toastShown("问题不存在"));
    // Still on top after 0.9 s but gone after 1.1 s, so the screen leaves between those two times.
    t::advance(0.9);
    EXPECT_EQ(top(), detail);
    t::advance(0.2);
    t::runUntilIdle();
    EXPECT_NE(top(), detail);
    // A question that failed to load never asks for its answers.
    EXPECT_TRUE(server.requestsFor("ask/answerlist").empty());

    server.clearRequests();
    // An empty id sends no request at all and the screen stays where it was pushed.
    auto empty = QuestionDetailViewController::forSystemMessage("");
    tab().getCurrentNavController()->pushViewController(empty, false);
    t::runUntilIdle();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(top(), empty);
}

TEST_F(QuestionDetailTest, EditContentKeyboardAndScrolling) {
    std::vector<Value> answers;
    for (const char* id : {"1", "2", "3"}) {
        // Three 300-character answers make the list taller than the table, so scrolling to its end
        // moves the offset.
        Value a = answer(id, "2004" + std::string(id));
        a["sDescription"] = std::string(300, 'x');
        answers.push_back(a);
    }
    replyAnswers(answers);
    // Cleared before opening so only this screen's animations are searched for the bar's 0.75 s
    // move.
    ui::View::clearAnimationLog();
    auto detail = open(question("20031"), true);
    auto input = detail->textViewSend();
    EXPECT_TRUE(input->isFirstResponder());
    // The keyboard moved the bar by its height over 0.75 s, and the table to its bottom.
    EXPECT_EQ(detail->layoutConstSendViewBottom().constant, 216);
    bool barAnimation = false;
    for (auto& a : ui::View::animationLog()) barAnimation |= a.duration == 0.75;
    EXPECT_TRUE(barAnimation);
    auto table = detail->tableViewQuestion();
    // Scrolled to the last row: the offset equals content height minus visible height.
    EXPECT_EQ(table->contentOffset().y, table->contentSize().height - table->bounds().height());
    EXPECT_EQ(detail->viewSendBk()->frame().maxY(), detail->view()->bounds().height() - 216);

    // A tap on the table puts the keyboard away; every later answer list brings it back.
    detail->btClickHideKeyboard(*std::make_shared<ui::TapGestureRecognizer>());
    EXPECT_FALSE(input->isFirstResponder());
    EXPECT_EQ(detail->layoutConstSendViewBottom().constant, 0);
    // The second list request brings the keyboard back because the screen was opened with
    // editContent true.
    detail->refreshData();
    ASSERT_TRUE(settled("ask/answerlist", 2));
    EXPECT_TRUE(input->isFirstResponder());
}

// The one-line answer bar shows the line being typed, deleted or moved through, not the answer's
// first line.
TEST_F(QuestionDetailTest, TheAnswerBarKeepsTheCaretInView) {
    replyAnswers({answer("1", "20041")});
    auto detail = open(question("20031"));
    auto input = detail->textViewSend();
    // The caret must lie within the visible part of the input; the 1e-9 margin absorbs
    // floating-point rounding at the edges.
    auto caretInView = [&] {
        auto caret = input->caretRect();
        const double top = input->contentOffset().y, height = input->bounds().height();
        return caret && caret->minY() >= top - 1e-9 && caret->maxY() <= top + height + 1e-9;
    };
    const std::string answerText = "完形先放一放，把阅读的真题每篇精读两遍，长难句一句一句拆开，再背熟作文模板。";
    // The answer typed twice makes the content more than two lines' worth, so the input has to
    // scroll.
    ASSERT_TRUE(t::type(input, answerText + answerText));
    ASSERT_GT(input->contentSize().height, 2 * input->bounds().height());
    EXPECT_TRUE(caretInView());
    EXPECT_EQ(input->contentOffset().y, input->maximumContentOffset().y);
    // Five backspaces delete five characters at the end.
    ASSERT_TRUE(t::type(input, "\b\b\b\b\b"));
    EXPECT_TRUE(caretInView());
    // Moving 100 characters back reaches the start, so the offset returns to 0.
    input->moveCaret(-100);
    EXPECT_TRUE(caretInView());
    EXPECT_EQ(input->contentOffset().y, 0);
    // Twenty characters forward falls on a later line, so the input scrolls down again.
    input->moveCaret(20);
    EXPECT_TRUE(caretInView());
    EXPECT_GT(input->contentOffset().y, 0);
}

// Once the member's own answer is among the answers, the input is put away and the keyboard goes
// with it: the input keeps no focus, the bar is back at the bottom, and later lists do not bring
// the keyboard back, whether or not the screen was opened to write.
TEST_F(QuestionDetailTest, TheKeyboardGoesWithTheInputOnceTheOwnAnswerShows) {
    // Both ways of opening, with and without editContent.
    for (bool editContent : {false, true}) {
        SCOPED_TRACE(editContent);
        replyAnswers({answer("1", "20041")});
        // Earlier iterations leave their requests recorded, so counts below are relative to this
        // baseline.
        const size_t lists = server.requestsFor("ask/answerlist").size();
        auto detail = open(question("20031"), editContent);
        auto input = detail->textViewSend();
        ASSERT_TRUE(t::type(input, "先做真题"));
        ASSERT_EQ(ui::keyboard::activeInput(*t::keyWindow()), input.get());
        EXPECT_EQ(detail->layoutConstSendViewBottom().constant, 216);

        // Set before sending, so the reload after the answer already contains the user's own
        // answer.
        replyAnswers({answer("1", "20041"), answer("2", kMe)});
        t::NotificationRecorder keyboard({ui::KeyboardWillHideNotification});
        ASSERT_TRUE(t::tap(detail->btSend()));
        ASSERT_TRUE(toastShown("回答成功"));
        t::advance(1.5);  // the answers are asked again 1.0 s after the answer
        // Two more list requests: the one from opening and the reload after the answer.
        ASSERT_TRUE(settled("ask/answerlist", lists + 2));
        t::advance(1);
        EXPECT_TRUE(detail->viewContenSend()->isHidden());
        EXPECT_FALSE(detail->btAddAnswer()->isHidden());
        EXPECT_FALSE(input->isFirstResponder());
        EXPECT_FALSE(ui::keyboard::activeInput(*t::keyWindow()));
        // The hide notification is posted exactly once, not again on later reloads.
        EXPECT_EQ(keyboard.posted().size(), 1u);
        EXPECT_EQ(detail->layoutConstSendViewBottom().constant, 0);
        EXPECT_EQ(detail->viewSendBk()->frame().maxY(), detail->view()->bounds().height());

        // A further reload after the input was put away must not bring the keyboard back, even
        // when opened to write.
        detail->refreshData();
        ASSERT_TRUE(settled("ask/answerlist", lists + 3));
        t::advance(1);
        EXPECT_FALSE(ui::keyboard::activeInput(*t::keyWindow()));
        tab().getCurrentNavController()->popViewController(false);
        t::runUntilIdle();
    }
}

TEST_F(QuestionDetailTest, OwnAnswerShowsTheFollowUpAndAnAdoptedRowMakesLeavingRefreshTheList) {
    // An own answer that is also adopted.
    replyAnswers({answer("1", kMe, {{"bAdopt", "1"}})});
    auto detail = open(question("20031"));
    // The user's own answer replaces the input with the follow-up button.
    EXPECT_TRUE(detail->bMyAswerFlag());
    EXPECT_TRUE(detail->viewContenSend()->isHidden());
    EXPECT_FALSE(detail->btAddAnswer()->isHidden());

    int refreshes = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        "RefreshAnswerOrQuestion", nullptr, [&](const platform::Notification&) { ++refreshes; }, this);
    auto nav = tab().getCurrentNavController();
    // The custom view of the last left bar button item is tapped, the way a user leaves the
    // screen.
    ASSERT_TRUE(t::tap(detail->navigationItem().leftBarButtonItems().back()->customView()));
    t::runUntilIdle();
    // Leaving after an adoption was seen posts one refresh for the list below.
    EXPECT_EQ(refreshes, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(QuestionDetailTest, ObserversGoWithTheScreenWhenItIsPoppedWithoutItsBackButton) {
    replyAnswers({});
    // Kept only to query the notification center by address after the screen is gone; never
    // dereferenced.
    const void* registeredAs = nullptr;
    {
        auto detail = open(question("20031"));
        registeredAs = detail.get();
        // The open screen holds one observer registration.
        EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(registeredAs), 1u);
        // As "ResetAllView" does: every screen above the root goes at once.
        tab().getCurrentNavController()->popToRootViewController(false);
    }
    t::runUntilIdle();
    // The screen must be destroyed before its registrations are counted again.
    ASSERT_TRUE(waitFor([&] { return current.expired(); }));
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(registeredAs), 0u);
}

TEST_F(QuestionDetailTest, ListRowAndStatusAreaOpenTheDetail) {
    replyAnswers({});
    auto list = std::make_shared<RequestAnswerViewController>();
    list->setHidesBottomBarWhenPushed(true);
    tab().getCurrentNavController()->pushViewController(list, false);
    t::runUntilIdle();
    // The list is loaded from the server's default reply, which must give two rows.
    ASSERT_TRUE(waitFor([&] { return list->questionRows().size() == 2; }));
    // The second row has no picture to catch the tap.
    ASSERT_TRUE(t::selectRow(list->tableViewAnswer(), ui::IndexPath::forRow(1, 0)));
    t::runUntilIdle();
    auto detail = std::dynamic_pointer_cast<QuestionDetailViewController>(top());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->askId(), "9002");
    // Opening from a row does not go straight to writing.
    EXPECT_FALSE(detail->bEditContent());
    EXPECT_TRUE(detail->hidesBottomBarWhenPushed());
    tab().getCurrentNavController()->popViewController(false);
    t::runUntilIdle();

    auto cell = list->tableViewAnswer()->cellForRow(ui::IndexPath::forRow(0, 0));
    auto rowView = t::find<QorACellView>(cell->contentView());
    ASSERT_FALSE(rowView.empty());
    // The status area of the first row opens its question ready for an answer.
    ASSERT_TRUE(t::tap(rowView[0]->viewQuestionStatus()));
    t::runUntilIdle();
    detail = std::dynamic_pointer_cast<QuestionDetailViewController>(top());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->askId(), "9001");
    EXPECT_TRUE(detail->bEditContent());
}

TEST_F(QuestionDetailTest, TapsOnAvatarsAndPictures) {
    // Its full-size picture URL names a file that does not decode.
    Value withPicture = answer("1", "20047");
    withPicture["arrPic"] = Value::array({{{"sThumb", server.baseURL() + "upload/thumb/a1.jpg"},
                                           {"sOrigPic", server.baseURL() + "upload/orig/a1-broken.jpg"}}});
    replyAnswers({withPicture});
    auto detail = open(question("20031", true));
    auto answerPicture = t::find<KVLazyImageView>(row(detail, 0)->viewAnswerPicBk());
    ASSERT_EQ(answerPicture.size(), 1u);
    // The answer's only full-size picture does not decode: no viewer.
    ASSERT_TRUE(t::tap(answerPicture[0]));
    // The predicate is never true: this only lets 1.5 s of main-queue time pass.
    waitFor([] { return false; }, 1.5);
    EXPECT_TRUE(t::presented().empty());

    auto questionPicture = t::find<KVLazyImageView>(detail->qDetailCell()->viewPicBk());
    ASSERT_EQ(questionPicture.size(), 1u);
    ASSERT_TRUE(t::tap(questionPicture[0]));
    ASSERT_TRUE(waitFor([&] { return !t::presented().empty(); }));
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(t::presented()[0]);
    ASSERT_TRUE(nav);
    auto browser = std::dynamic_pointer_cast<ImgShowViewController>(nav->topViewController());
    ASSERT_TRUE(browser);
    // The viewer gets the full-size URL, not the thumbnail.
    EXPECT_EQ(browser->data(), std::vector<ImgShowItem>{server.baseURL() + "upload/orig/q1.jpg"});
    nav->dismissViewController(false);
    t::runUntilIdle();

    // The asker's avatar and an answerer's open their member pages.
    struct AvatarCase {
        std::shared_ptr<KVLazyImageView> avatar;
        const char* memberId;
        const char* phone;
    };
    // The expected phone is the login name: the fixture's for the asker and "13912341" for answer
    // "1".
    for (const AvatarCase& c : {AvatarCase{detail->qDetailCell()->kvLazyHead(), "20031", "13800138000"},
                                AvatarCase{row(detail, 0)->kvLazyHead(), "20047", "13912341"}}) {
        SCOPED_TRACE(c.memberId);
        ASSERT_TRUE(t::tap(c.avatar));
        auto page = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(top());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->memberId(), c.memberId);
        EXPECT_EQ(page->memberPhone(), c.phone);
        EXPECT_TRUE(page->hidesBottomBarWhenPushed());
        tab().getCurrentNavController()->popViewController(false);
        t::runUntilIdle();
    }
}

// ---- Actions

TEST_F(QuestionDetailTest, BountyRaisesAddFiveEachAndSendAnEmptyPrize) {
    replyAnswers({});
    // The asker's own question, whose right button raises the bounty.
    auto detail = open(question(kMe));
    // The bounty starts at 10, so raises by 5 show 15 and then 20.
    for (const char* shown : {"15", "20"}) {
        ASSERT_TRUE(t::tap(detail->rightBtn()));
        ASSERT_EQ(t::sheets().size(), 1u);
        EXPECT_EQ(t::sheets()[0]->buttonTitleAtIndex(0), "悬赏值+5");
        ASSERT_TRUE(t::answerSheet("悬赏值+5"));
        ASSERT_TRUE(toastShown("悬赏已提高"));
        EXPECT_EQ(detail->qDetailCell()->labForce()->text(), shown);
        t::advance(1.5);
        // The first raise ("15") awaits the second list request in all, the second raise the
        // third.
        ASSERT_TRUE(settled("ask/answerlist", shown[0] == '1' ? 2 : 3));  // reloaded 1.0 s later
    }
    for (auto& r : server.requestsFor("ask/setprize")) {
        EXPECT_EQ(param(r, "AskID"), "9001");
        // Each raise sends the question's id and an empty lPrize, not the new amount.
        EXPECT_EQ(param(r, "lPrize"), "");
    }
    EXPECT_TRUE(detail->bModifyPrize());
}

TEST_F(QuestionDetailTest, NoRaiseAfterAnAdoptionWasSeenAndOthersReport) {
    // An adopted answer is already in the list when the screen opens.
    replyAnswers({answer("1", "20047", {{"bAdopt", "1"}})});
    auto detail = open(question(kMe));
    ASSERT_TRUE(t::tap(detail->rightBtn()));
    t::runUntilIdle();
    EXPECT_TRUE(t::sheets().empty());
    // Instead of a sheet, exactly one toast explains that an adopted question can take no bounty.
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"问题已经被采纳了,不能再悬赏！"});
    EXPECT_TRUE(server.requestsFor("ask/setprize").empty());

    // Another member's question, opened on top; its right button reports.
    auto other = open(question("20031"));
    ASSERT_TRUE(t::tap(other->rightBtn()));
    ASSERT_TRUE(t::answerSheet("举报该问题"));
    ASSERT_TRUE(toastShown("举报成功，我们会尽快处理"));
    EXPECT_EQ(param(server.requestsFor("ask/report")[0], "AskID"), "9001");
}

TEST_F(QuestionDetailTest, AlbumPictureIsUploadedAt200AndTheAnswerCarriesItsIdOnce) {
    // One 640×480 picture in the library.
    source->pictures = {solidPicture(640, 480)};
    replyAnswers({});
    auto detail = open(question("20031"));
    ASSERT_TRUE(t::tap(detail->btPhoto()));
    ASSERT_EQ(t::sheets().size(), 1u);
    // Two buttons: the album and cancel.
    EXPECT_EQ(t::sheets()[0]->numberOfButtons(), 2);  // no camera here
    ASSERT_TRUE(t::answerSheet("从相册里选择"));
    // Lets the sheet's dismissal finish before the picker is looked for.
    t::advance(0.5);
    auto picker = std::dynamic_pointer_cast<ui::ImagePicker>(t::presented().empty() ? nullptr : t::presented()[0]);
    ASSERT_TRUE(picker);
    picker->pick(source->pictures[0]);
    ASSERT_TRUE(settled("attach/uploadpic", 1));
    auto upload = server.requestsFor("attach/uploadpic")[0];
    EXPECT_EQ(param(upload, "sType"), "Ask");
    // The upload carries the picture base64-encoded; decoding it shows the size that was sent.
    auto sent = ui::Image::fromBytes(*nb_base64DecodedData(param(upload, "sAttach")));
    ASSERT_TRUE(sent);
    // A 640×480 picture goes up as 200×200.
    EXPECT_EQ(sent->size(), (ui::Size{200, 200}));
    // The attachment id is the one in the server's upload reply.
    EXPECT_EQ(detail->attachId(), std::optional<std::string>("20150601093012_4f7a.jpg"));

    // The first answer carries the uploaded id; the second, after the reload, carries an empty
    // one.
    for (const char* attach : {"20150601093012_4f7a.jpg", ""}) {
        // Only the second pass waits for the reload.
        if (!attach[0]) {
            // The toast goes and the answers are asked again 1.0 s after the first answer.
            t::advance(1.5);
            ASSERT_TRUE(settled("ask/answerlist", 2));
        }
        ASSERT_TRUE(t::type(detail->textViewSend(), "看真题"));
        ASSERT_TRUE(t::tap(detail->btSend()));
        // One answer request in the first pass, two in all in the second.
        ASSERT_TRUE(settled("ask/answer", attach[0] ? 1 : 2));
        auto r = server.requestsFor("ask/answer").back();
        EXPECT_EQ(param(r, "sAttach"), attach);
        EXPECT_EQ(param(r, "sDescription"), "看真题");
        EXPECT_EQ(param(r, "AskID"), "9001");
        EXPECT_EQ(detail->textViewSend()->text(), "");
        // After a successful answer both the text and the held picture are cleared.
        EXPECT_FALSE(detail->dataObj());
    }
}

TEST_F(QuestionDetailTest, PictureSheetWithAndWithoutACamera) {
    replyAnswers({});
    auto detail = open(question("20031"));
    // Without a camera index 1 is the cancel button: nothing opens.
    ASSERT_TRUE(t::tap(detail->btPhoto()));
    // Without a camera, index 1 is cancel: nothing opens.
    ASSERT_TRUE(t::answerSheet(1));
    t::advance(0.5);
    EXPECT_TRUE(t::presented().empty());
    EXPECT_EQ(top(), detail);

    // With a camera, index 1 becomes the camera button.
    source->camera = true;
    ASSERT_TRUE(t::tap(detail->btPhoto()));
    ASSERT_EQ(t::sheets().size(), 1u);
    EXPECT_EQ(t::sheets()[0]->buttonTitleAtIndex(1), "拍照");
    ASSERT_TRUE(t::answerSheet("拍照"));
    t::advance(0.5);
    ASSERT_TRUE(std::dynamic_pointer_cast<BRVCamaraViewController>(top()));
    // The camera's picture comes back unchanged and is uploaded at once.
    tab().getCurrentNavController()->popViewController(false);
    // The captured picture goes through the screen's own callback after the camera is popped.
    detail->captureImage(solidPicture(300, 400));
    ASSERT_TRUE(settled("attach/uploadpic", 1));
    auto sent =
        ui::Image::fromBytes(*nb_base64DecodedData(param(server.requestsFor("attach/uploadpic")[0], "sAttach")));
    ASSERT_TRUE(sent);
    // Unlike an album pick, the camera's picture is uploaded at its own size.
    EXPECT_EQ(sent->size(), (ui::Size{300, 400}));
}

TEST_F(QuestionDetailTest, SendWaitsForTheUploadAndRefusesAnEmptyAnswer) {
    replyAnswers({});
    auto detail = open(question("20031"));
    // Nothing typed, no picture: nothing is sent even when the button is pressed.
    detail->btClickSend(*detail->btSend());
    t::runUntilIdle();
    EXPECT_TRUE(server.requestsFor("ask/answer").empty());

    // Held: the upload reply waits until release, so the send below happens while the id is
    // unknown.
    server.setReply("attach/uploadpic", apiserver::Reply::fixture().held());
    ASSERT_TRUE(t::type(detail->textViewSend(), "答案"));
    detail->uploadImage(solidPicture(100, 100));
    ASSERT_TRUE(waitForRequests("attach/uploadpic", 1));
    detail->btClickSend(*detail->btSend());
    t::runUntilIdle();
    EXPECT_TRUE(server.requestsFor("ask/answer").empty());  // the picture's id is not known yet
    // Releasing the upload lets the waiting answer go out with the new id.
    server.release("attach/uploadpic");
    ASSERT_TRUE(settled("ask/answer", 1));
    EXPECT_EQ(param(server.requestsFor("ask/answer")[0], "sAttach"), "20150601093012_4f7a.jpg");

    // A failed upload holds the answer back with its text.
    server.setReply("attach/uploadpic", apiserver::Reply::status(0, "上传失败").held());
    detail->textViewSend()->setText("第二个");
    detail->uploadImage(solidPicture(100, 100));
    detail->btClickSend(*detail->btSend());
    server.release("attach/uploadpic");
    ASSERT_TRUE(settled("attach/uploadpic", 2));
    t::advance(0.1);
    // Still only the first answer: the failed upload stopped the second.
    EXPECT_EQ(server.requestsFor("ask/answer").size(), 1u);
    EXPECT_EQ(detail->textViewSend()->text(), "第二个");

    // A failed answer keeps its text and picture for another try.
    server.setReply("ask/answer", apiserver::Reply::status(0, "回答失败"));
    detail->btClickSend(*detail->btSend());
    ASSERT_TRUE(toastShown("回答失败"));
    EXPECT_EQ(detail->textViewSend()->text(), "第二个");
    // The picture is still held for another try.
    EXPECT_TRUE(detail->dataObj());
}

TEST_F(QuestionDetailTest, AdoptionAndThanksGuards) {
    struct Case {
        const char* name;
        const char* asker;
        std::vector<Value> answers;
        // Chooses the adopt handler on the right button or the thanks handler on the middle one.
        const char* button;  // "adopt" or "thanks"
        // Index of the answer row whose button is used.
        int64_t row;
        // Whether a request is expected.
        bool sent;
    };
    const Case cases[] = {
        {"adopt a plain answer", kMe, {answer("1", "20047")}, "adopt", 0, true},
        {"adopt a system-adopted one", kMe, {answer("1", "20047", {{"bSysAdopt", "1"}})}, "adopt", 0, false},
        {"adopt after an adoption was seen",
         kMe,
         {answer("1", "20047", {{"bAdopt", "1"}}), answer("2", "20048")},
         "adopt",
         1,
         false},
        {"adopt someone else's question", "20031", {answer("1", "20047")}, "adopt", 0, false},
        {"thank an adopted answer", kMe, {answer("1", "20047", {{"bAdopt", "1"}})}, "thanks", 0, true},
        {"thank a thanked answer", kMe, {answer("1", "20047", {{"bThanks", "1"}})}, "thanks", 0, false},
        {"thank on someone else's question", "20031", {answer("1", "20047")}, "thanks", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no recorded requests, so counts of 1 or 0 hold.
        server.clearRequests();
        replyAnswers(c.answers);
        auto detail = open(question(c.asker));
        auto r = row(detail, c.row);
        ASSERT_TRUE(r);
        const bool adopt = std::string(c.button) == "adopt";
        auto button = adopt ? r->btRight() : r->btMiddle();
        // The handlers are called directly with the row's button, not tapped.
        if (adopt)
            detail->btClickAccpet(*button);
        else
            detail->btClickThanks(*button);
        const std::string action = adopt ? "ask/adopt" : "ask/thanks";
        if (c.sent) {
            ASSERT_TRUE(settled(action, 1));
            // The request names the answer in that row by its ID.
            EXPECT_EQ(param(server.requestsFor(action)[0], "AnswerID"), platform::stringOr(c.answers[c.row], "ID"));
        } else {
            t::runUntilIdle();
            EXPECT_TRUE(server.requestsFor(action).empty());
        }
        // Back to the root so the next case opens a fresh screen.
        tab().getCurrentNavController()->popToRootViewController(false);
        t::runUntilIdle();
    }
    // After a successful adoption no second one is sent.
    server.clearRequests();
    // Two plain answers: neither is adopted when the screen opens.
    replyAnswers({answer("1", "20047"), answer("2", "20048")});
    auto detail = open(question(kMe));
    detail->btClickAccpet(*row(detail, 0)->btRight());
    ASSERT_TRUE(settled("ask/adopt", 1));
    EXPECT_TRUE(detail->bAdopted());
    // The adoption just made blocks a second one.
    detail->btClickAccpet(*row(detail, 1)->btRight());
    t::runUntilIdle();
    EXPECT_EQ(server.requestsFor("ask/adopt").size(), 1u);
}

TEST_F(QuestionDetailTest, ChatsAboutTheQuestionAndAnAnswer) {
    replyAnswers({answer("1", kMe)});
    auto detail = open(question("20031"));
    // The follow-up button on another member's question opens a chat with the asker.
    ASSERT_TRUE(t::tap(detail->btAddAnswer()));
    t::runUntilIdle();
    auto chat = std::dynamic_pointer_cast<ChatViewController>(top());
    ASSERT_TRUE(chat);
    // The chatter is the asker's login name, the title the asker's display name.
    EXPECT_EQ(chat->chatter(), "13800138000");
    EXPECT_EQ(chat->title(), "林晓雨");
    EXPECT_EQ(chat->userId(), "20031");
    EXPECT_EQ(platform::stringOr(chat->dicQuestion(), "ID"), "9001");
    // 0 here is the chat about the question; 1 below is the chat about an answer.
    EXPECT_EQ(chat->nAnswerType(), 0);
    EXPECT_TRUE(chat->bQuestionDetail());
    EXPECT_FALSE(chat->isChatGroup());
    tab().getCurrentNavController()->popViewController(false);
    t::runUntilIdle();
    // The same peer again is stored once.
    const auto stored = defaults().objectForKey("userNameAndPhoneMapping");
    ASSERT_TRUE(stored && stored->is_array());
    ASSERT_TRUE(t::tap(detail->btAddAnswer()));
    t::runUntilIdle();
    const auto again = defaults().objectForKey("userNameAndPhoneMapping");
    // Opening a chat with the same peer again adds no entry.
    EXPECT_EQ(again->size(), stored->size());
    EXPECT_EQ(platform::stringOr(stored->back(), "userId"), "20031");

    replyAnswers({answer("7", "20047")});
    auto mine = open(question(kMe));
    // The left button of an answer row on the user's own question opens a chat with that answerer.
    mine->btClickAddQuestion(*row(mine, 0)->btLeft());
    t::runUntilIdle();
    chat = std::dynamic_pointer_cast<ChatViewController>(top());
    ASSERT_TRUE(chat);
    // The answerer's login name, "1391234" plus id "7".
    EXPECT_EQ(chat->chatter(), "13912347");
    EXPECT_EQ(chat->userId(), "20047");
    EXPECT_EQ(chat->nAnswerType(), 1);
}

}  // namespace
