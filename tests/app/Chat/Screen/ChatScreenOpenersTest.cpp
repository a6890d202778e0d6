// Every screen that opens a chat, driven as the member would: what each hands the chat screen
// before it loads (its fields, its title, whether the tab bar goes), and what the screen made of
// them when it loaded.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/Chat/ChatConventions.h"
#include "app/Chat/ChatListViewController.h"
#include "app/Chat/ChatViewController.h"
#include "app/Chat/NBSearchDisplayController.h"
#include "app/Contacts/ContactsViewController.h"
#include "app/Contacts/GroupListViewController.h"
#include "app/Contacts/NBSearchBar.h"
#include "app/Contacts/RealtimeSearchUtil.h"
#include "app/QA/QuestionDetailViewController.h"
#include "app/Seniors/SeniorPersonPageInfoViewController.h"
#include "platform/foundation/Utf16.h"
#include "platform/foundation/ValueHelpers.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "tests/app/Contacts/Groups/GroupsTestSupport.h"

namespace {

using platform::Value;
namespace t = ui::testing;

// What an opener hands the chat screen.
struct ChatOpening {
    // Every case builds its expectation with designated initializers, which C++ requires in
    // declaration order, so moving a field here means reordering it in each case too; a field a
    // case leaves out keeps the default here.
    std::string chatter{};
    bool isGroup = false;
    std::string title{}, userId{}, memberId{}, memberName{}, memberPhone{};
    bool sysQuestion = false;
    std::string recordId{};  // the question's or answer's "ID"; "" for none
    // 0 is what the question asker's case expects and 1 the answerer's; every other opener leaves
    // 0.
    int64_t answerType = 0;
    bool questionDetail = false;
    // Only the conversation search result expects the tab bar to stay.
    bool hidesTabBar = true;
};

// `opener` names the case in the trace, `open` drives the interface until a chat screen is pushed,
// and `expected` is compared with the screen on top of the current navigation stack.
struct OpenerCase {
    const char* opener;
    std::function<void()> open;
    ChatOpening expected;
};

// Builds on the groups fixture for the launched app, peers, friendship, owned groups and the
// recorded site requests.
class ChatOpenersTest : public groupstest::GroupsTest {
protected:
    // Pushes the screen over the current tab without its own tab bar, as its openers do.
    template <class Screen>
    static std::shared_ptr<Screen> pushed(std::shared_ptr<Screen> screen) {
        // Set on the screen before it is pushed; the idle run then lets the pushed screen load
        // before the caller presses anything on it.
        screen->setHidesBottomBarWhenPushed(true);
        currentNav()->pushViewController(screen, false);
        t::runUntilIdle();
        return screen;
    }
    static std::shared_ptr<ChatListViewController> chatList() { return tab().chatListVC(); }
    // Looks up the chatter in the list's data source and returns its index in section 0.
    static ui::IndexPath chatListRow(const std::string& chatter) {
        const auto& rows = chatList()->dataSource();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->chatter() == chatter) return {0, int64_t(i)};
        // A non-fatal failure with row -1, so the remaining cases still run.
        ADD_FAILURE() << "no row for " << chatter;
        return {0, -1};
    }
    void replyAnswers(const Value& answer) {
        // Status code 1 with a single answer and an empty pagination ID; it is set before the
        // detail is pushed so that the detail's answer list request gets it.
        Value body{{"status", {{"code", 1}, {"message", "获取成功"}}},
                   {"timestamp", "1433145600"},
                   {"info", {{"arrAnswer", Value::array({answer})}, {"PaginationID", ""}}}};
        server.setReply("ask/answerlist", apiserver::Reply::raw(body.dump(), "application/json"));
    }
    std::shared_ptr<QuestionDetailViewController> questionDetail(const Value& question) {
        // Counted beforehand so that waiting for one more request matches this detail's own fetch,
        // even when an earlier case already fetched the list.
        const size_t before = server.requestsFor("ask/answerlist").size();
        auto detail = std::make_shared<QuestionDetailViewController>();
        detail->setDicQuestion(question);
        pushed(detail);
        EXPECT_TRUE(waitForRequests("ask/answerlist", before + 1));
        // The answer list's reply is handled on the main queue after the request is recorded.
        waitFor([&] { return detail->tableViewQuestion()->numberOfRows(0) > 0; }, 5);
        return detail;
    }
    // A button whose tag is the answer's row, as the answer cells pass it.
    static ui::Button& rowButton(int64_t row) {
        // One button shared by every call, so each call overwrites the tag a previous caller may
        // still hold.
        static auto button = ui::Button::withType(ui::ButtonType::Custom);
        button->setTag(row);
        return *button;
    }
};

TEST_F(ChatOpenersTest, EachOpenerHandsTheChatScreenItsFieldsTitleAndTabBar) {
    launchChatting();
    auto senior = peer("senior");
    befriend(senior);
    // The senior's message, carrying the application's extension, starts a conversation; the
    // system questions have one of their own.
    auto greeting = NBMessage::initWithReceiver(
        me.name, senior.user.name, {NBTextMessageBody::initWithChatObject(NBChatText::initWithText("你好"))});
    // The list row case expects memberId "101" and title and memberName "陈思远" taken from this
    // extension, with memberPhone set to the sender's name.
    greeting->setExt(Value{{"head_id", "101"}, {"nickname", "陈思远"}});
    ASSERT_TRUE(chat()->insertMessageToDB(greeting, true));
    // Stored with the system question chatter as the other side; its row must give that chatter
    // for the title and for every member field.
    ASSERT_TRUE(chat()->insertMessageToDB(
        NBMessage::initWithReceiver(chatconventions::kSystemQuestionChatter,
                                    {NBTextMessageBody::initWithChatObject(NBChatText::initWithText("问题"))}),
        true));
    auto group = ownGroup("考研数学群", NBGroupStylePrivateOnlyOwnerInvite);
    ASSERT_TRUE(group);

    // The asker case expects sLoginName as chatter, sName as title, MemberID as userId and ID as
    // the record.
    const Value question{{"ID", "9001"},
                         {"MemberID", "20031"},
                         {"sLoginName", "13800138000"},
                         {"sName", "林晓雨"},
                         {"sDescription", "完形填空怎么提分？"},
                         {"arrPic", Value::array()}};
    // The answerer case maps the same keys from this answer and adds answer type 1.
    const Value answer{{"ID", "7"},
                       {"MemberID", "20047"},
                       {"sLoginName", "13912347"},
                       {"sName", "Tom"},
                       {"dNewDate", "2015-06-01 10:02"},
                       {"sDescription", "先做真题。"},
                       {"arrPic", Value::array()}};
    const std::string sysChatter = chatconventions::kSystemQuestionChatter;

    const std::vector<OpenerCase> cases = {
        {"conversation list row",
         [&] {
             // Tab 2 holds the conversation list; refreshing picks up the messages inserted
             // directly into the store.
             tab().setSelectedIndex(2);
             chatList()->refreshDataSource();
             t::runUntilIdle();
             EXPECT_TRUE(t::selectRow(chatList()->tableView(), chatListRow(senior.user.name)));
         },
         {.chatter = senior.user.name,
          .title = "陈思远",
          .memberId = "101",
          .memberName = "陈思远",
          .memberPhone = senior.user.name}},
        {"system questions' row",
         [&] {
             tab().setSelectedIndex(2);
             chatList()->refreshDataSource();
             t::runUntilIdle();
             EXPECT_TRUE(t::selectRow(chatList()->tableView(), chatListRow(sysChatter)));
         },
         {.chatter = sysChatter,
          .title = sysChatter,
          .memberId = sysChatter,
          .memberName = sysChatter,
          .memberPhone = sysChatter,
          .sysQuestion = true}},
        {"conversation search result",
         [&] {
             tab().setSelectedIndex(2);
             auto field = chatList()->searchBar()->searchField();
             // One backspace per UTF-16 unit of the field's current text clears whatever an
             // earlier case left in it before the name is typed.
             EXPECT_TRUE(t::type(field, std::string(platform::utf16Length(field->text()), '\b') + senior.user.name));
             // An empty synchronous block returns only after searches already queued have run, so
             // the idle run that follows can show their results.
             RealtimeSearchUtil::currentUtil().searchQueue()->sync([] {});
             t::runUntilIdle();
             EXPECT_TRUE(t::selectRow(chatList()->searchController()->searchResultsTableView(), {0, 0}));
         },
         {.chatter = senior.user.name, .title = senior.user.name, .hidesTabBar = false}},
        {"member page",
         [&] {
             auto page = std::make_shared<SeniorPersonPageInfoViewController>();
             page->setMemberId("30003");
             page->setMemberName("王学长");
             page->setMemberPhone("13900000000");
             // Tag 0 stands in the place of a row; the member page opens the chat with its own
             // member fields.
             pushed(page)->btClickChat(rowButton(0));
         },
         {.chatter = "13900000000", .title = "王学长", .userId = "30003"}},
        {"question asker",
         [&] { questionDetail(question)->btClickAddAnswer(rowButton(0)); },
         {.chatter = "13800138000",
          .title = "林晓雨",
          .userId = "20031",
          .recordId = "9001",
          .answerType = 0,
          .questionDetail = true}},
        {"answerer",
         [&] {
             replyAnswers(answer);
             // Row 0 is the single answer from replyAnswers, so the chat opens with the answerer.
             questionDetail(question)->btClickAddQuestion(rowButton(0));
         },
         {.chatter = "13912347",
          .title = "Tom",
          .userId = "20047",
          .recordId = "7",
          .answerType = 1,
          .questionDetail = true}},
        {"friend list",
         [&] {
             auto friends = pushed(std::make_shared<ContactsViewController>());
             const auto& sections = friends->dataSource();
             for (size_t s = 0; s < sections.size(); ++s)
                 for (size_t r = 0; r < sections[s].size(); ++r)
                     if (sections[s][r]->username() == senior.user.name) {
                         // The table's section is one past the data source's section s.
                         EXPECT_TRUE(t::selectRow(friends->tableView(), {int64_t(s) + 1, int64_t(r)}));
                     }
         },
         {.chatter = senior.user.name, .title = senior.user.name}},
        {"group list",
         [&] {
             auto groups = pushed(std::make_shared<GroupListViewController>());
             const auto& rows = groups->dataSource();
             for (size_t r = 0; r < rows.size(); ++r)
                 if (rows[r]->groupId() == group->groupId()) {
                     // Groups sit in table section 1 at their data source index.
                     EXPECT_TRUE(t::selectRow(groups->tableView(), {1, int64_t(r)}));
                 }
         },
         {.chatter = group->groupId(), .isGroup = true, .title = "考研数学群"}},
    };

    // Cases run in order on one screen stack; each starts from the root left by the previous one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opener);
        c.open();
        t::runUntilIdle();
        // The chat screen must be the top of the current navigation controller; anything else
        // stops the test.
        auto screen = std::dynamic_pointer_cast<ChatViewController>(currentNav()->viewControllers().back());
        ASSERT_TRUE(screen);
        const auto& e = c.expected;
        EXPECT_EQ(screen->chatter(), e.chatter);
        EXPECT_EQ(screen->isChatGroup(), e.isGroup);
        EXPECT_EQ(screen->navigationItem().title(), e.title);
        EXPECT_EQ(screen->userId(), e.userId);
        EXPECT_EQ(screen->memberId(), e.memberId);
        EXPECT_EQ(screen->memberName(), e.memberName);
        EXPECT_EQ(screen->memberPhone(), e.memberPhone);
        EXPECT_EQ(screen->bIsSysQuestion(), e.sysQuestion);
        // An empty string when the screen holds no question or answer, matching a recordId of "".
        EXPECT_EQ(platform::stringOr(screen->dicQuestion(), "ID"), e.recordId);
        EXPECT_EQ(screen->nAnswerType(), e.answerType);
        EXPECT_EQ(screen->bQuestionDetail(), e.questionDetail);
        EXPECT_EQ(screen->hidesBottomBarWhenPushed(), e.hidesTabBar);
        // Read when the screen loaded: the system questions get no input bar, a question's chat
        // sends the question with its first message.
        EXPECT_EQ(screen->chatToolBar() == nullptr, e.sysQuestion);
        EXPECT_EQ(screen->bIsFirstSend(), e.questionDetail);
        // Without popping, the next opener would push over this chat screen and its tab state.
        currentNav()->popToRootViewController(false);
        t::runUntilIdle();
    }
}

}  // namespace
