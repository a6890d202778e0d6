// The system-message list, opened from the conversation list, against the local API server.
#include <gtest/gtest.h>

#include "AccountTestSupport.h"
#include "app/Chat/ChatListViewController.h"
#include "app/QA/QuestionDetailViewController.h"
#include "app/Shell/SystemMessageViewController.h"
#include "platform/ui/Image.h"

namespace {

using apiserver::Reply;
using platform::Value;
using namespace accounttest;

// The list with the opening of the question detail recorded.
class RecordingMessages : public SystemMessageViewController {
public:
    using SystemMessageViewController::SystemMessageViewController;
    // Records the record and id each tap chooses, in place of pushing the detail, so that a test
    // can check which rows open something and with what.
    void showQuestionDetail(const Value& record, const std::string& objectId) override {
        opened.emplace_back(record, objectId);
    }
    std::vector<std::pair<Value, std::string>> opened;
};

class SystemMessageTest : public AccountTest {
protected:
    // Wraps any info, even a bare string, in a success envelope of code 1, sent as raw JSON so
    // that malformed infos reach the app as given.
    static Reply messagesReply(const Value& info) {
        Value reply = {{"status", {{"code", 1}, {"message", "获取成功"}}}, {"info", info}};
        return Reply::raw(reply.dump(), "application/json");
    }
    static Reply listReply(const Value& messages) { return messagesReply({{"arrSystemMessage", messages}}); }
    // The list pushed on the messages tab, its first reply handled.
    std::shared_ptr<RecordingMessages> openList(size_t requestsBefore = 0) {
        // A fresh list each time. requestsBefore counts the loads made by earlier openings, so the
        // wait below is for this opening's own request: with two earlier loads it waits for a
        // third.
        tab().setSelectedIndex(2);
        auto screen = std::make_shared<RecordingMessages>();
        screen->setHidesBottomBarWhenPushed(true);
        tab().getNavControlerByIndex(2)->pushViewController(screen, true);
        t::advance(0.5);
        // nullptr when the request or the end of the loading never comes.
        if (!waitForLoaded(screen, requestsBefore + 1)) return nullptr;
        return screen;
    }
    bool waitForLoaded(const std::shared_ptr<SystemMessageViewController>& screen, size_t requests) {
        // Both conditions are needed: the request counted and the loading panel gone, so that the
        // reply has been handled and not just received.
        return waitForRequests("systemmessage/message", requests) && waitFor([&] { return !screen->isShowLoading(); });
    }
    // Each row's view carries the tag kCellViewTagBase plus its row, so row 2 is found at base +
    // 2. nullptr if the row has no cell or the tagged view is not a SysMsgCellView.
    static SysMsgCellView* rowView(const std::shared_ptr<SystemMessageViewController>& screen, int64_t row) {
        auto cell = screen->tableViewSysMsg()->cellForRow({0, row});
        if (!cell) return nullptr;
        return dynamic_cast<SysMsgCellView*>(
            cell->viewWithTag(row + SystemMessageViewController::kCellViewTagBase).get());
    }
    // The height a text takes in a row: 16 pt, line spacing 5, the screen's width less 85.
    static int64_t textHeight(const std::string& text) {
        // A fresh label set up as a row's is: 16 pt, spacing 5, width 320 - 85 = 235, measured so
        // that the expected heights are derived the same way.
        SHLUILabel label;
        label.setText(text);
        label.setFont(ui::Font::systemFont(16));
        label.setLinesSpacing(5);
        return label.getAttributedStringHeightWidthValue(320 - 85);
    }
};

// An unread count of "2" is saved beforehand; the tap clears it to an empty string and the list's
// count to 0. The first request asks for page 0 with the session.
TEST_F(SystemMessageTest, TheConversationListsRightButtonClearsTheUnreadMarkAndAsksForTheFirstPage) {
    launchLoggedIn();
    defaults().setString("2", "unReadSysMsg");
    tab().setSelectedIndex(2);
    t::advance(0.5);
    auto list = tab().chatListVC();
    ASSERT_TRUE(t::tap(rightButton(*list)));
    t::advance(0.5);
    EXPECT_EQ(defaults().stringForKey("unReadSysMsg"), "");
    EXPECT_EQ(list->unreadSysMsgCount(), 0);
    auto screen = std::dynamic_pointer_cast<SystemMessageViewController>(t::navStack().back());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->hidesBottomBarWhenPushed());
    EXPECT_EQ(screen->navigationItem().title(), "系统消息");
    EXPECT_TRUE(screen->navigationItem().rightBarButtonItems().empty());
    ASSERT_TRUE(waitForLoaded(screen, 1));
    const auto request = server.requestsFor("systemmessage/message")[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(param(request, "PaginationID"), "0");
    EXPECT_EQ(param(request, "SID"), kSession);
    // The fixture's three messages.
    EXPECT_EQ(screen->tableViewSysMsg()->numberOfSections(), 1);
    EXPECT_EQ(screen->tableViewSysMsg()->numberOfRows(0), 3);
    ASSERT_TRUE(t::tap(leftButton(*screen)));
    t::advance(0.5);
    EXPECT_EQ(t::navStack().back(), list);
}

// A known kind gives a title and an icon, an unknown kind neither. A time or text that is not a
// string shows empty. Each row is its text's height plus 59, so the long text gives the tallest
// row.
TEST_F(SystemMessageTest, RowsShowTheKindsTitleIconTimeAndTextAndGrowWithTheText) {
    const std::string longText =
        "你在“英语一阅读理解”下的回答被提问者采纳了，获得了悬赏的财富值。继续加油，帮助更多的研友解决备考路上的"
        "问题吧！每一个认真的回答都会被看见。";
    server.setReply(
        "systemmessage/message",
        listReply(Value::array({
            {{"sMessageType", "wealth"}, {"sContent", "财富值 +5"}, {"dNewDate", "06-01 10:02"}, {"ObjectID", "77"}},
            {{"sMessageType", "bogus"}, {"sContent", "?"}, {"dNewDate", "06-01"}, {"ObjectID", "78"}},
            {{"sMessageType", "adopt"}, {"sContent", longText}, {"dNewDate", 20150601}},
            {{"sMessageType", "zask"}, {"sContent", 12}, {"dNewDate", "06-02"}, {"ObjectID", 9}},
        })));
    launchLoggedIn();
    auto screen = openList();
    ASSERT_TRUE(screen);
    auto table = screen->tableViewSysMsg();
    ASSERT_EQ(table->numberOfRows(0), 4);
    struct Row {
        std::string title, icon, time, text;
    } expected[] = {
        {"财富值提升", "SysMessage_Wealth", "06-01 10:02", "财富值 +5"},
        {"", "", "06-01", "?"},                      // an unknown kind: no title, no icon
        {"采纳", "SysMessage_adopt", "", longText},  // values that are not texts read as empty
        {"追问", "SysMessage_addQuestion", "06-02", ""},
    };
    for (int64_t row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        auto view = rowView(screen, row);
        ASSERT_TRUE(view);
        const auto& want = expected[row];
        EXPECT_EQ(view->labName()->text(), want.title);
        auto icon = view->imageViewMsgType()->image();
        EXPECT_EQ(icon ? icon->name() : "", want.icon);
        EXPECT_EQ(view->labTime()->text(), want.time);
        EXPECT_EQ(view->shLabContent()->text(), want.text);
        // The content constraint takes the text height exactly, and the row adds 59 for the rest
        // of the cell.
        const int64_t height = textHeight(want.text);
        EXPECT_EQ(view->layoutconstContentHeight().constant, double(height));
        EXPECT_EQ(table->rectForRow({0, row}).height(), double(height + 59));
    }
    // The long text takes several lines.
    EXPECT_GT(textHeight(longText), 2 * textHeight("财富值 +5"));
}

// With 2 rows the table is taller than its content; with 12 the content is taller. In both cases
// the footer sits at the larger of the two, and every one of its labels, converted into the
// table's coordinates, starts at or below that line.
TEST_F(SystemMessageTest, TheLowerRefreshViewAndItsTextsLieBelowTheContent) {
    // Few rows, so that the lower half of the list is empty; then more rows than the list shows.
    for (size_t count : {size_t(2), size_t(12)}) {
        SCOPED_TRACE(count);
        Value messages = Value::array();
        for (size_t i = 0; i < count; ++i)
            messages.push_back({{"sMessageType", "answer"}, {"sContent", "回答了你的问题"}, {"dNewDate", "06-01"}});
        server.setReply("systemmessage/message", listReply(messages));
        // Launched once only. The second pass opens the list again, so it waits for a second
        // request.
        if (count == 2) launchLoggedIn();
        auto screen = openList(count == 2 ? 0 : 1);
        ASSERT_TRUE(screen);
        auto table = screen->tableViewSysMsg();
        ASSERT_EQ(table->numberOfRows(0), int64_t(count));
        const double below = std::max(table->contentSize().height, table->bounds().height());
        auto footer = screen->refreshFooterView();
        ASSERT_TRUE(footer);
        EXPECT_EQ(footer->frame().y(), below);
        for (const auto& label : t::find<ui::Label>(footer)) {
            SCOPED_TRACE(label->text());
            EXPECT_GE(label->convertRect(label->bounds(), table.get()).minY(), below);
        }
        ASSERT_TRUE(t::tap(leftButton(*screen)));
        t::advance(0.5);
    }
}

// The infos are an empty list, a missing list, a list given as a string and an info that is not an
// object. Each one gives one group with one empty section and no error toast.
TEST_F(SystemMessageTest, AnEmptyOrMissingListShowsOneSectionWithoutRows) {
    launchLoggedIn();
    const Value infos[] = {
        {{"arrSystemMessage", Value::array()}}, {{"PaginationID", "0"}}, {{"arrSystemMessage", "none"}}, "nothing"};
    size_t requests = 0;
    for (const auto& info : infos) {
        SCOPED_TRACE(info.dump());
        server.setReply("systemmessage/message", messagesReply(info));
        // requests++ passes the number of earlier loads, then counts this one.
        auto screen = openList(requests++);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->groupList().size(), 1u);
        EXPECT_EQ(screen->tableViewSysMsg()->numberOfSections(), 1);
        EXPECT_EQ(screen->tableViewSysMsg()->numberOfRows(0), 0);
        EXPECT_TRUE(t::toasts().empty());
        tab().getNavControlerByIndex(2)->popViewController(false);
        t::advance(0.5);
    }
}

// Row 0, a known kind with an id, opens with "77". Row 1, an unknown kind, opens nothing. Row 2, a
// known kind without an id, opens with an empty id. Each tap also clears the selection.
TEST_F(SystemMessageTest, ATapOnAKnownKindOpensItsQuestionAndLoggedOutRaisesTheLoginQuestion) {
    server.setReply("systemmessage/message",
                    listReply(Value::array({
                        {{"sMessageType", "wealth"}, {"sContent", "财富值 +5"}, {"ObjectID", "77"}},
                        {{"sMessageType", "bogus"}, {"sContent", "?"}, {"ObjectID", "78"}},
                        {{"sMessageType", "answer"}, {"sContent", "有人回答了你"}},
                    })));
    launchLoggedIn();
    auto screen = openList();
    ASSERT_TRUE(screen);
    auto table = screen->tableViewSysMsg();
    for (int64_t row : {0, 1, 2}) ASSERT_TRUE(t::selectRow(table, {0, row}));
    ASSERT_EQ(screen->opened.size(), 2u);
    EXPECT_EQ(screen->opened[0].second, "77");
    EXPECT_EQ(screen->opened[0].first["sMessageType"], "wealth");
    EXPECT_EQ(screen->opened[1].second, "");  // no "ObjectID": an empty id
    EXPECT_TRUE(t::alerts().empty());
    EXPECT_FALSE(table->indexPathForSelectedRow());

    // Logged out, the same row opens nothing and raises the login question.
    DataModel::getModel().setSessionKey("");
    ASSERT_TRUE(t::selectRow(table, {0, 0}));
    EXPECT_EQ(screen->opened.size(), 2u);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"您还未登录，是否登录？"});
}

// The real list, not the recording one, so the push itself is checked: the detail gets the
// system-message flag, the message's object id, and the message as its question record.
TEST_F(SystemMessageTest, ATapPushesTheQuestionDetailForTheMessagesObject) {
    server.setReply(
        "systemmessage/message",
        listReply(Value::array({{{"sMessageType", "wealth"}, {"sContent", "财富值 +5"}, {"ObjectID", "77"}}})));
    // The question's details are held back, so that the record the detail was opened with is
    // looked at before their reply replaces it.
    server.setReply("ask/askinfo", Reply::fixture().held());
    // Held, so the fixture's question reply does not arrive and replace the record before the
    // checks.
    launchLoggedIn();
    tab().setSelectedIndex(2);
    auto screen = std::make_shared<SystemMessageViewController>();
    auto nav = tab().getNavControlerByIndex(2);
    nav->pushViewController(screen, true);
    t::advance(0.5);
    ASSERT_TRUE(waitForLoaded(screen, 1));
    ASSERT_TRUE(t::selectRow(screen->tableViewSysMsg(), {0, 0}));
    t::advance(0.5);
    auto detail = std::dynamic_pointer_cast<QuestionDetailViewController>(nav->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->bSystemMsgFlag());
    EXPECT_EQ(detail->objectId(), "77");
    EXPECT_EQ(detail->dicQuestion()["sMessageType"], "wealth");
    EXPECT_TRUE(detail->hidesBottomBarWhenPushed());
}

// A pull of 80 reloads page 0. The held reply lets the Loading state be seen before it is
// released. The reply's single row replaces the three shown before.
TEST_F(SystemMessageTest, APullAsksForTheFirstPageAgainAndAnErrorFoldsTheHeader) {
    launchLoggedIn();
    auto screen = openList();
    ASSERT_TRUE(screen);
    auto table = screen->tableViewSysMsg();
    auto header = screen->refreshHeaderView();
    ASSERT_TRUE(header);
    ASSERT_EQ(table->numberOfRows(0), 3);
    // The default fixture's first message is an answer.
    EXPECT_EQ(rowView(screen, 0)->labName()->text(), "回答");

    server.setReply("systemmessage/message", listReply(Value::array({{{"sMessageType", "task"},
                                                                      {"sContent", "任务完成：每日签到"},
                                                                      {"dNewDate", "06-03"},
                                                                      {"ObjectID", "5"}}}))
                                                 .held());  // so that the loading header is seen
    ASSERT_TRUE(t::pull(table, 80));
    EXPECT_EQ(header->state(), ui::RefreshTableHeaderView::State::Loading);
    server.release("systemmessage/message");
    // The second request in all: the one made by the pull.
    ASSERT_TRUE(waitForLoaded(screen, 2));
    EXPECT_EQ(param(server.requestsFor("systemmessage/message")[1], "PaginationID"), "0");
    t::advance(0.5);
    EXPECT_EQ(header->state(), ui::RefreshTableHeaderView::State::Normal);
    ASSERT_EQ(table->numberOfRows(0), 1);
    // The row shows the new message, text included.
    EXPECT_EQ(rowView(screen, 0)->labName()->text(), "任务完成");
    EXPECT_EQ(rowView(screen, 0)->shLabContent()->text(), "任务完成：每日签到");
    EXPECT_EQ(rowView(screen, 0)->layoutconstContentHeight().constant, double(textHeight("任务完成：每日签到")));

    // A failure: its message, the rows kept, the header folded back.
    server.setReply("systemmessage/message", Reply::status(-5, "服务器繁忙"));
    ASSERT_TRUE(t::pull(table, 80));
    ASSERT_TRUE(waitForLoaded(screen, 3));
    EXPECT_EQ(t::toasts(), std::vector<std::string>{"服务器繁忙"});
    t::advance(0.5);
    EXPECT_EQ(header->state(), ui::RefreshTableHeaderView::State::Normal);
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_EQ(table->numberOfRows(0), 1);
    EXPECT_FALSE(screen->reloading());
}

}  // namespace
