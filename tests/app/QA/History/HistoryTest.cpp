// The history of one's own questions and answers on the launched application, against the local API
// server: the two tabs and their requests, the rows with their solved state, a late reply of the
// tab no longer shown, a reply replacing the list, and the row tap's login check.
#include "../QATestSupport.h"
#include "app/Common/DataModel.h"
#include "app/QA/HistoryRecordQorAViewController.h"
#include "app/QA/QARows.h"
#include "app/QA/QorACellView.h"
#include "app/QA/QuestionDetailViewController.h"
#include "app/QA/RequestAnswerViewController.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/NavigationController.h"

namespace {

using platform::Value;
namespace t = ui::testing;

class HistoryTest : public qatest::QATest {
protected:
    // A row without pictures; `extra` is merged over it.
    static Value row(const std::string& id, Value extra = Value::object()) {
        Value r{{"ID", id},
                {"MemberID", "m" + id},
                {"sLoginName", "1380000" + id},
                {"sName", "提问者" + id},
                {"sDescription", "我的问题 " + id},
                {"arrPic", Value::array()},
                {"sSpeciality", "数学"},
                {"dNewDate", "2015-06-01 08:15"},
                {"lPrize", "10"},
                {"lAnswer", "2"}};
        r.update(extra);
        return r;
    }
    // The next reply of "ask/myask" (rows under "arrAsk") or "ask/myanswer" (under "arrAnswer").
    void reply(const std::string& action, const Value& rows, double delay = 0) {
        const char* key = action == "ask/myask" ? "arrAsk" : "arrAnswer";
        Value body{{"status", {{"code", 1}, {"message", "获取成功"}}},
                   {"timestamp", "1433145600"},
                   {"info", {{key, rows}, {"PaginationID", "x"}}}};
        server.setReply(action, apiserver::Reply::raw(body.dump(), "application/json").after(delay));
    }
    static std::vector<std::string> ids(const Value& rows) {
        std::vector<std::string> out;
        for (auto& r : rows) out.push_back(platform::stringOr(r, "ID"));
        return out;
    }
    static std::string param(const apiserver::RecordedRequest& r, const std::string& name) {
        for (auto& [k, v] : r.queryParams)
            if (k == name) return v;
        return "<none>";
    }

    std::shared_ptr<HistoryRecordQorAViewController> open() {
        auto history = std::make_shared<HistoryRecordQorAViewController>();
        history->setHidesBottomBarWhenPushed(true);
        tab().getCurrentNavController()->pushViewController(history, false);
        t::runUntilIdle();
        return history;
    }
    static std::shared_ptr<QorACellView> rowView(const std::shared_ptr<HistoryRecordQorAViewController>& history,
                                                 int64_t r) {
        auto table = history->tableViewQorAHistory();
        table->scrollToRow(ui::IndexPath::forRow(r, 0), ui::TableViewScrollPosition::None, false);
        t::runUntilIdle();
        auto cell = table->cellForRow(ui::IndexPath::forRow(r, 0));
        if (!cell || cell->contentView()->subviews().empty()) return nullptr;
        auto container = cell->contentView()->subviews()[0];
        if (container->subviews().empty()) return nullptr;
        return std::dynamic_pointer_cast<QorACellView>(container->subviews()[0]);
    }
    static std::shared_ptr<ui::ViewController> top() { return tab().getCurrentNavController()->topViewController(); }
};

TEST_F(HistoryTest, TheListsHistoryButtonOpensMyQuestionsThenTheAnswersTab) {
    logIn();
    reply("ask/myask", Value::array({row("1"), row("2")}));
    auto list = std::make_shared<RequestAnswerViewController>();
    tab().getCurrentNavController()->pushViewController(list, false);
    t::runUntilIdle();
    // The bar's items: a spacer, then the history button.
    ASSERT_TRUE(t::tap(list->navigationItem().rightBarButtonItems().back()));
    t::runUntilIdle();
    auto history = std::dynamic_pointer_cast<HistoryRecordQorAViewController>(top());
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->hidesBottomBarWhenPushed());
    EXPECT_EQ(history->navigationItem().title(), "历史记录");
    EXPECT_TRUE(history->navigationItem().rightBarButtonItems().empty());
    EXPECT_EQ(history->tabBarView()->mbtArrayBt()[0].lab->text(), "我的提问");
    EXPECT_EQ(history->tabBarView()->mbtArrayBt()[1].lab->text(), "我的回答");

    ASSERT_TRUE(waitFor([&] { return history->rows().size() == 2; }));
    auto asked = server.requestsFor("ask/myask");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(param(asked[0], "MemberID"), "10001");
    EXPECT_EQ(param(asked[0], "PaginationID"), "0");

    // The switch empties the list before the answers arrive (3 s later: a busy machine's tap takes
    // longer than half a second).
    reply("ask/myanswer", Value::array({row("7"), row("8"), row("9")}), 3);
    ASSERT_TRUE(t::tap(history->tabBarView()->mbtArrayBt()[1].lab));
    EXPECT_EQ(history->nCurTagIndex(), 1);
    EXPECT_TRUE(history->rows().empty());
    EXPECT_EQ(history->tableViewQorAHistory()->numberOfRows(0), 0);
    ASSERT_TRUE(waitFor([&] { return history->rows().size() == 3; }, 30));
    auto answered = server.requestsFor("ask/myanswer");
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(param(answered[0], "MemberID"), "10001");
    EXPECT_EQ(param(answered[0], "PaginationID"), "0");
    EXPECT_EQ(ids(history->rows()), (std::vector<std::string>{"7", "8", "9"}));
    EXPECT_EQ(platform::stringOr(rowView(history, 0)->dicQuestion(), "ID"), "7");
}

TEST_F(HistoryTest, RowsShowTheirSolvedStateAndDefaults) {
    logIn();
    struct Case {
        Value extra;
        bool solved;
    } cases[] = {
        {{{"bAnswered", "1"}}, true},   {{{"bAnswered", "0"}}, false}, {Value::object(), false},  // missing
        {{{"bAnswered", 1}}, false},                                                              // a number is no text
        {{{"bAnswered", "YES"}}, true},
    };
    Value rows = Value::array();
    for (size_t i = 0; i < std::size(cases); ++i) rows.push_back(row(std::to_string(i), cases[i].extra));
    Value bare = row("bare");
    bare.erase("lAnswer");
    bare.erase("lPrize");
    rows.push_back(bare);
    reply("ask/myask", rows);
    auto history = open();
    ASSERT_TRUE(waitFor([&] { return history->rows().size() == rows.size(); }));

    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        auto view = rowView(history, int64_t(i));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->labQuestionStatus()->text(), cases[i].solved ? "已解决" : "待解决");
        ASSERT_TRUE(view->imageViewStatus()->image());
        EXPECT_EQ(view->imageViewStatus()->image()->name(),
                  cases[i].solved ? "QuestionOrAnswer_Status_Solved" : "QuestionOrAnswer_Status_UnSolve");
        EXPECT_FALSE(view->labForce()->isHidden());
    }

    const int64_t last = int64_t(rows.size()) - 1;
    auto view = rowView(history, last);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->labAnswerNum()->text(), "回答 0");
    EXPECT_TRUE(view->labForce()->isHidden());
    EXPECT_TRUE(view->imagViewPrizeFlag()->isHidden());
    // Without pictures a row is its description's height plus 89.
    const double w = ui::Screen::bounds().width();
    const double h = double(QARows::descriptionHeight("我的问题 bare", w - 40));
    EXPECT_EQ(history->tableViewQorAHistory()->delegate()->heightForRow(*history->tableViewQorAHistory(),
                                                                        ui::IndexPath::forRow(last, 0)),
              h + 89);
    EXPECT_EQ(view->frame().height(), h + 89);
}

TEST_F(HistoryTest, ALateReplyOfTheOtherTabIsDroppedAndAReplyReplacesTheList) {
    logIn();
    // The questions come back after the switch to the answers tab, and before the answers.
    reply("ask/myask", Value::array({row("1"), row("2")}), 0.3);
    auto history = open();
    ASSERT_TRUE(waitForRequests("ask/myask", 1));
    // The answers come long after the questions, so that a loaded machine still looks in between.
    reply("ask/myanswer", Value::array({row("7")}), 3);
    history->BRVTabBarCurIndex(1);
    waitFor([] { return false; }, 0.6);
    EXPECT_TRUE(history->rows().empty());
    ASSERT_TRUE(waitFor([&] { return !history->rows().empty(); }));
    EXPECT_EQ(ids(history->rows()), std::vector<std::string>{"7"});

    // Two loads of one tab outstanding at once: the later reply is what the list shows.
    reply("ask/myanswer", Value::array({row("a1"), row("a2")}), 0.3);
    history->refreshData();
    ASSERT_TRUE(waitForRequests("ask/myanswer", 2));
    reply("ask/myanswer", Value::array({row("b1")}), 0.6);
    history->refreshData();
    ASSERT_TRUE(waitForRequests("ask/myanswer", 3));
    // The earlier reply lands first; the list ends with the later one alone (not both, not the earlier).
    ASSERT_TRUE(waitFor([&] { return ids(history->rows()) == std::vector<std::string>{"b1"}; }));
    EXPECT_EQ(history->tableViewQorAHistory()->numberOfRows(0), 1);
}

TEST_F(HistoryTest, LoggedOutNothingIsAskedAndARowTapOpensNothing) {
    logOut();
    auto empty = open();
    // The login strip lies over the top while logged out: the pull starts below it.
    ASSERT_TRUE(t::drag(empty->tableViewQorAHistory(), {160, 100}, 0, 90));
    t::runUntilIdle();
    EXPECT_TRUE(server.requestsFor("ask/myask").empty());
    EXPECT_TRUE(empty->rows().empty());
    EXPECT_EQ(empty->refreshHeaderView()->state(), ui::RefreshTableHeaderView::State::Normal);
    tab().getCurrentNavController()->popViewController(false);
    t::runUntilIdle();

    logIn();
    reply("ask/myask", Value::array({row("1")}));
    auto history = open();
    ASSERT_TRUE(waitFor([&] { return history->rows().size() == 1; }));
    logOut();
    ASSERT_TRUE(t::selectRow(history->tableViewQorAHistory(), ui::IndexPath::forRow(0, 0)));
    t::runUntilIdle();
    EXPECT_TRUE(alertWithTag(1));
    EXPECT_EQ(top(), history);
}

TEST_F(HistoryTest, ARowTapOpensTheQuestionsDetail) {
    logIn();
    Value mine = row("5");
    reply("ask/myanswer", Value::array({mine}));
    auto history = open();
    // The questions' reply first, so that no loading panel is left over the list.
    ASSERT_TRUE(waitFor([&] { return !history->rows().empty(); }));
    history->BRVTabBarCurIndex(1);
    ASSERT_TRUE(waitFor([&] { return history->rows() == Value::array({mine}); }));
    ASSERT_TRUE(t::selectRow(history->tableViewQorAHistory(), ui::IndexPath::forRow(0, 0)));
    t::runUntilIdle();
    auto detail = std::dynamic_pointer_cast<QuestionDetailViewController>(top());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->dicQuestion(), mine);
    EXPECT_TRUE(detail->hidesBottomBarWhenPushed());
}

TEST_F(HistoryTest, AnErrorIsShownAndTheListStaysEmpty) {
    logIn();
    server.setReply("ask/myask", apiserver::Reply::status(0, "服务器忙"));
    auto history = open();
    ASSERT_TRUE(waitForRequests("ask/myask", 1));
    ASSERT_TRUE(waitFor([] { return !t::toasts().empty(); }));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"服务器忙"});
    EXPECT_TRUE(history->rows().empty());
}

}  // namespace
