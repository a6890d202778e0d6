// A member's page on the launched application against the local API server: its requests, tabs
// and action strip, the header and follow, the three lists with their rows and taps, bad replies.
#include "MemberTestSupport.h"
#include "app/Chat/ChatViewController.h"
#include "app/QA/AnswersCellView.h"
#include "app/QA/QorACellView.h"
#include "app/QA/QuestionDetailViewController.h"
#include "app/Seniors/PublishTrendsInfoViewController.h"
#include "app/Seniors/SeniorPersonPageInfoViewController.h"
#include "app/Seniors/TrendsDetailsViewController.h"
#include "app/Shell/EditPersonalInfoViewController.h"
#include "app/Views/Share/CommonShareView.h"
#include "app/Views/Web/NewWebPageViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueHelpers.h"

namespace {

using namespace membertest;

// Another member's id; kMe is the id used for one's own page.
constexpr const char* kOther = "30003";

// Counts the page's refreshSeniorlist calls, so the tests can check that a page with a follow
// tells its opener once when left and one without tells nobody.
struct PageListener : seniorPersonalInfoDelegate {
    int refreshes = 0;
    void refreshSeniorlist() override { ++refreshes; }
};

// A trend of the given member with no pictures; its share address is built from the id, which the
// share check reads back.
Value pageTrend(const std::string& id, const std::string& memberId) {
    return {{"ID", id},
            {"MemberID", memberId},
            {"sName", "王学长"},
            {"sContent", "今天复习了政治。"},
            {"lZan", "3"},
            {"lView", "10"},
            {"dNewDate", "06-01"},
            {"sShareUrl", "http://s/" + id},
            {"arrPic", Value::array()}};
}

class MemberPageTest : public MemberTest {
protected:
    // Every page gets the same name and phone, so the chat and profile checks can compare against
    // them; the shared listener counts across all pages of one test.
    std::shared_ptr<SeniorPersonPageInfoViewController> open(const std::string& memberId, Value head = Value::object(),
                                                             bool fromHomeAvatar = false) {
        auto page = std::make_shared<SeniorPersonPageInfoViewController>();
        page->setMemberId(memberId);
        page->setMemberName("王学长");
        page->setMemberPhone("13900000000");
        page->setDicHeadInfo(std::move(head));
        page->setBIsMainIndexPage(fromHomeAvatar);
        page->setDelegate(listener);
        push(page);
        return page;
    }
    void replyTrends(std::vector<Value> trends) {
        Value list = Value::array();
        for (auto& trend : trends) list.push_back(trend);
        // The page reads trends from "arrDynamic".
        reply("mydynamic/dynamic", {{"arrDynamic", list}});
    }
    // A tap on a tab once the page's requests are answered and their panels gone.
    bool tapTab(const std::shared_ptr<SeniorPersonPageInfoViewController>& page, int64_t tab) {
        // Waits until idle and then 1.5 seconds so loading panels are gone; at() makes an unknown
        // tab index throw instead of reading past the end.
        if (!waitFor([] { return idle(); })) return false;
        t::advance(1.5);
        return page->tabBar() && t::tap(page->tabBar()->subviews().at(size_t(tab)));
    }
    // The visible chat buttons of the strip, by title.
    static std::vector<std::string> stripButtons(const std::shared_ptr<SeniorPersonPageInfoViewController>& page) {
        std::vector<std::string> titles;
        // Hidden buttons are skipped, and titles keep their subview order.
        for (auto& v : page->viewChatBtBk()->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && !b->isHidden())
                titles.push_back(b->title().value_or(""));
        return titles;
    }
    double hiddenStrip(const std::shared_ptr<SeniorPersonPageInfoViewController>& page) const {
        // The constant used when the strip is pushed below the screen: with a 40-point button it
        // is −54, against 14 when shown.
        return -(page->btChat()->frame().height() + 14);
    }

    std::shared_ptr<PageListener> listener = std::make_shared<PageListener>();
};

TEST_F(MemberPageTest, TrendsThenTheProfileThenEachTabAsksForItsList) {
    auto page = open(kOther);
    // The trends request goes out before the profile: when the profile settles, there is already
    // one trends request for this member, starting at page "0".
    ASSERT_TRUE(settle("member/profile", 1));
    auto trends = server.requestsFor("mydynamic/dynamic");
    ASSERT_EQ(trends.size(), 1u);
    EXPECT_EQ(param(trends[0], "MemberID"), kOther);
    EXPECT_EQ(param(trends[0], "PaginationID"), "0");
    // The profile is asked with the phone number and the member id.
    EXPECT_EQ(lastParam("member/profile", "sLoginName"), "13900000000");
    EXPECT_EQ(lastParam("member/profile", "MemberID"), kOther);
    EXPECT_EQ(page->groupList().size(), 1u);  // the fixture's trend

    ASSERT_TRUE(tapTab(page, 1));
    ASSERT_TRUE(settle("ask/myanswer", 1));
    EXPECT_EQ(lastParam("ask/myanswer", "MemberID"), kOther);
    ASSERT_TRUE(tapTab(page, 2));
    ASSERT_TRUE(settle("ask/myask", 1));
    EXPECT_FALSE(page->groupList().empty());
    // The shown tab again: emptied and asked again.
    server.setReply("ask/myask", apiserver::Reply::status(1, "ok").held());
    ASSERT_TRUE(tapTab(page, 2));
    EXPECT_TRUE(page->groupList().empty());
    server.release("ask/myask");
    ASSERT_TRUE(settle("ask/myask", 2));

    // Logged out, the answers and questions are not asked for.
    logOut();
    ASSERT_TRUE(tapTab(page, 1));
    ASSERT_TRUE(tapTab(page, 2));
    t::runUntilIdle();
    EXPECT_EQ(count("ask/myanswer"), 1u);
    EXPECT_EQ(count("ask/myask"), 2u);
    EXPECT_EQ(count("member/profile"), 1u);
}

TEST_F(MemberPageTest, FromTheHomeAvatarNoProfileAndALateListOfAnotherTabIsDropped) {
    // A page opened from the home avatar asks for trends but never for the profile.
    auto home = open(kOther, Value::object(), true);
    ASSERT_TRUE(settle("mydynamic/dynamic", 1));
    t::advance(1.5);
    EXPECT_EQ(count("member/profile"), 0u);

    auto page = open(kOther);
    // The trends reply comes 0.4 seconds late, so it arrives after the switch to questions below.
    replyAfter("mydynamic/dynamic", {{"arrDynamic", Value::array({pageTrend("1", kOther)})}}, 0.4);
    ASSERT_TRUE(settle("member/profile", 1));
    ASSERT_TRUE(tapTab(page, 0));  // a slow trends reply on its way
    // The loading panel takes the touches: the questions tab is asked for by the tab's own action.
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    page->tabBar()->subviews().at(2)->addGestureRecognizer(tap);
    // btClick is called directly with a recognizer on tab 2's view, because the loading panel
    // takes the touches.
    page->btClick(*tap);
    ASSERT_TRUE(waitForRequests("ask/myask", 1));
    testsupport::runMainUntil([] { return false; }, 1.0);
    // Three trends requests in all: the home page's, this page's first and the one from the tab 0
    // tap.
    EXPECT_EQ(count("mydynamic/dynamic"), 3u);
    EXPECT_EQ(page->curTagIndex(), 2);
    // The late trends reply must not replace the questions: the first row is the fixture's first
    // question.
    EXPECT_EQ(platform::stringOr(page->groupList().at(0), "sDescription"),
              platform::stringOr(server.fixture("ask/myask")->at("info").at("arrAsk").at(0), "sDescription"));
    EXPECT_EQ(count("member/profile"), 1u);  // none after the dropped reply
}

TEST_F(MemberPageTest, TheStripFitsTheTabAndThePage) {
    struct Case {
        const char* what;
        std::string memberId;
        int64_t tab;
        std::vector<std::string> buttons;
        bool shown;
    } cases[] = {
        {"another's trends", kOther, 0, {"随便聊聊", "我要辅导"}, true},
        {"another's answers", kOther, 1, {"向Ta提问"}, true},
        {"another's questions", kOther, 2, {}, false},
        {"own questions", kMe, 2, {}, false},
        {"own trends", kMe, 0, {"发布动态"}, true},
        {"own answers", kMe, 1, {"向Ta提问"}, false},
        {"service trends", "10001", 0, {" 私信聊一聊"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = open(c.memberId);
        if (c.tab != 0) {
            ASSERT_TRUE(tapTab(page, c.tab));
        }
        EXPECT_EQ(stripButtons(page), c.buttons);
        // "own answers" keeps its button in the strip, but the strip is pushed off the screen.
        EXPECT_EQ(page->layoutBtChatBottom().constant, c.shown ? 14 : hiddenStrip(page));
        EXPECT_EQ(page->navigationItem().title(), "王学长的主页");
        const bool editButton = !page->navigationItem().rightBarButtonItems().empty();
        // The right bar button for editing shows only on one's own page.
        EXPECT_EQ(editButton, c.memberId == kMe);
        nav()->popViewController(false);
        t::runUntilIdle();
    }
}

TEST_F(MemberPageTest, ChatButtonsOpenTheChatAndTheOwnPageOpensTheComposerAndTheEditor) {
    auto page = open(kOther);
    ASSERT_TRUE(settle("member/profile", 1));
    t::advance(1.5);
    for (const char* title : {"随便聊聊", "我要辅导"}) {
        SCOPED_TRACE(title);
        std::shared_ptr<ui::Button> button;
        for (auto& v : page->viewChatBtBk()->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && b->title() == title) button = b;
        ASSERT_TRUE(t::tap(button));
        t::advance(0.5);
        auto chat = std::dynamic_pointer_cast<ChatViewController>(top());
        ASSERT_TRUE(chat);
        // The chat is opened with the member's phone, name and id.
        EXPECT_EQ(chat->chatter(), "13900000000");
        EXPECT_EQ(chat->title(), "王学长");
        EXPECT_EQ(chat->userId(), kOther);
        nav()->popViewController(false);
        t::runUntilIdle();
    }
    ASSERT_TRUE(tapTab(page, 1));
    // On the answers tab, btChat opens a chat as well.
    ASSERT_TRUE(tapWhenSettled(page->btChat()));
    t::advance(0.5);
    EXPECT_TRUE(std::dynamic_pointer_cast<ChatViewController>(top()));
    nav()->popViewController(false);

    auto own = open(kMe);
    // The own page is the second page of this test, so it is the second profile request.
    ASSERT_TRUE(settle("member/profile", 2));
    t::advance(1.5);
    ASSERT_TRUE(tapWhenSettled(own->btChat()));
    t::advance(0.5);
    auto composer = std::dynamic_pointer_cast<PublishTrendsInfoViewController>(top());
    ASSERT_TRUE(composer);
    // The composer opened from one's own page has parent type 0.
    EXPECT_EQ(composer->nParentType(), 0);
    nav()->popViewController(false);
    t::advance(0.5);
    ASSERT_TRUE(tapWhenSettled(own->rightBtn()));
    t::advance(0.5);
    EXPECT_TRUE(std::dynamic_pointer_cast<EditPersonalInfoViewController>(top()));
    nav()->popViewController(false);
    t::advance(0.5);

    // A publish from the own page reloads its trends.
    const size_t before = count("mydynamic/dynamic");
    // A refresh notification makes the page ask for its trends once more.
    platform::NotificationCenter::defaultCenter().post(SeniorPersonPageInfoViewController::kRefreshNotification);
    ASSERT_TRUE(settle("mydynamic/dynamic", before + 1));
}

TEST_F(MemberPageTest, TheServiceMemberShowsItsTwoWebPages) {
    auto page = open("10001");
    ASSERT_TRUE(settle("member/profile", 1));
    auto titles = t::texts(page->tabBar());
    // The service member "10001" has three tabs of its own.
    EXPECT_EQ(titles, (std::vector<std::string>{"我的动态", "常见问题", "意见反馈"}));
    const std::pair<int64_t, std::string> pages[] = {{1, "apph5/question"}, {2, "apph5/feedback"}};
    for (const auto& [tab, path] : pages) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(tapTab(page, tab));
        t::advance(0.5);
        auto web = std::dynamic_pointer_cast<NewWebPageViewController>(top());
        ASSERT_TRUE(web);
        // The web page opens the server's path with the session id in its query.
        EXPECT_EQ(web->startPage(), server.baseURL() + path + "?SID=sid-1");
        EXPECT_EQ(web->title(), tab == 1 ? "常见问题" : "意见反馈");
        EXPECT_EQ(page->layoutBtChatBottom().constant, 14);  // left as it was
        nav()->popViewController(false);
        t::advance(0.5);
    }
    // The service tabs ask for neither answers nor questions.
    EXPECT_EQ(count("ask/myanswer") + count("ask/myask"), 0u);
}

TEST_F(MemberPageTest, TheHeaderShowsTheRecordAndTheFollowButtonFollowsOnce) {
    const Value head{{"sName", "王学长"},
                     {"sUniversity", "中国人民大学新闻与传播学院"},
                     {"sSpeciality", "新闻与传播专业硕士研究方向"},
                     {"lFans", "12"},
                     {"StudentTypeID", "senior"},
                     {"bSeniorAuthentication", "1"},
                     {"lLevel", "4"}};
    // The held profile lets the test check the header drawn from the passed record first.
    server.setReply("member/profile", apiserver::Reply::fixture().held());  // the header shows the record first
    auto page = open(kOther, head);
    auto header = page->basicInfoView();
    // The fan count is written after a leading space.
    EXPECT_EQ(header->btAttention()->title(), " 12");
    // The long school line gets two lines and a bottom constant of 5, against one line and 20 in
    // the next test.
    EXPECT_EQ(header->labCollege()->numberOfLines(), 2);
    EXPECT_EQ(header->layoutConstBottom().constant, 5);
    EXPECT_EQ(header->imgViewVip()->image()->name(), "MainIndex_VipFlag_level_4");
    // With no SexID, the male image is shown.
    EXPECT_EQ(header->imageViewSex()->image()->name(), "UserInfo_Sex_male");
    ASSERT_TRUE(page->seniorFlag());
    EXPECT_EQ(page->seniorFlag()->frame().size, (ui::Size{22, 22}));
    // The profile then shows the server's values, with its own defaults.
    server.release("member/profile");
    ASSERT_TRUE(settle("member/profile", 1));
    // The profile fixture's values replace the record's: 36 fans and an expired level 3 badge.
    EXPECT_EQ(header->btAttention()->title(), " 36");
    EXPECT_EQ(header->imgViewVip()->image()->name(), "MainIndex_VipFlagExpire_level_3");

    t::advance(1.5);
    reply("myattention/attent", {{"lFans", "13"}}, "关注成功");
    ASSERT_TRUE(tapWhenSettled(header->btAttention()));
    ASSERT_TRUE(settle("myattention/attent", 1));
    EXPECT_EQ(lastParam("myattention/attent", "AttentionMemberID"), kOther);
    EXPECT_TRUE(toastShows("关注成功"));
    // The title takes the lFans of the follow reply, and the image changes to the followed one.
    EXPECT_EQ(header->btAttention()->title(), " 13");
    EXPECT_EQ(header->btAttention()->image()->name(), "Maindex_psersonPage_attentioned");
    t::advance(1.5);
    ASSERT_TRUE(tapWhenSettled(header->btAttention()));
    // A second follow only shows its toast; no second request is sent.
    EXPECT_TRUE(toastShows("该用户您已关注过！"));
    t::runUntilIdle();
    EXPECT_EQ(count("myattention/attent"), 1u);

    // Leaving tells the opener once.
    t::advance(1.5);
    ASSERT_TRUE(t::tap(page->leftBtn()));
    // Leaving after a follow calls the delegate once.
    EXPECT_EQ(listener->refreshes, 1);
}

TEST_F(MemberPageTest, TheOwnPageFollowsNobodyAndLeavingWithoutAFollowTellsNobody) {
    auto page = open(kMe, {{"bAttention", "0"}, {"sUniversity", "南京大学"}, {"sSpeciality", "法学"}});
    // A school line of one line keeps one line.
    EXPECT_EQ(page->basicInfoView()->labCollege()->numberOfLines(), 1);
    EXPECT_EQ(page->basicInfoView()->layoutConstBottom().constant, 20);
    ASSERT_TRUE(settle("member/profile", 1));
    t::advance(1.5);
    // Following oneself sends nothing, and with no follow the opener is not told.
    ASSERT_TRUE(tapWhenSettled(page->basicInfoView()->btAttention()));
    t::runUntilIdle();
    EXPECT_EQ(count("myattention/attent"), 0u);
    ASSERT_TRUE(t::tap(page->leftBtn()));
    EXPECT_EQ(listener->refreshes, 0);
}

TEST_F(MemberPageTest, AnswersShowTheirSummaryAndQuestionsTheirState) {
    Value answer{{"sAskDescription", "英语一怎么复习？"},
                 {"sDescription", "多做真题。"},
                 {"sSpeciality", "英语"},
                 {"dAskNewDate", "06-01"},
                 {"dNewDate", "06-02"},
                 {"arrPic", Value::array()}};
    reply("ask/myanswer", {{"arrAnswer", Value::array({answer, answer, answer})}, {"lTotal", "5"}, {"lAdopt", "2"}});
    auto page = open(kOther);
    ASSERT_TRUE(settle("member/profile", 1));
    ASSERT_TRUE(tapTab(page, 1));
    ASSERT_TRUE(settle("ask/myanswer", 1));
    auto table = page->tableViewPersonPage();
    // Three answers plus a summary row give four rows; the summary row is 33 high.
    ASSERT_EQ(table->numberOfRows(0), 4);
    EXPECT_EQ(page->rowHeight(0), 33);
    // The summary shows lTotal and lAdopt.
    EXPECT_EQ(t::texts(page->getCellView({0, 0})), (std::vector<std::string>{"回答 5", "采纳 2"}));
    const double hq = double(TrendsCellView::textHeight("英语一怎么复习？", 16));
    const double ha = double(TrendsCellView::textHeight("多做真题。", 16));
    // The row height is the two 16-point text heights plus 156: with both at 21 it is 198.
    EXPECT_EQ(page->rowHeight(1), hq + 177 - 21 + ha);
    auto row = std::dynamic_pointer_cast<AnswersCellView>(page->getCellView({0, 1})->subviews().at(0));
    ASSERT_TRUE(row);
    const double hq15 = double(TrendsCellView::textHeight("英语一怎么复习？"));
    // This constraint uses the one-argument text height, plus 81.
    EXPECT_EQ(row->layoutConstQuestionBottom().constant, hq15 + 81);
    EXPECT_EQ(row->labTime()->text(), "06-01");
    EXPECT_EQ(row->labDate()->text(), "06-02");
    const size_t screens = t::navStack().size();
    for (int64_t r = 0; r < 4; ++r) ASSERT_TRUE(t::selectRow(table, {0, r}));
    t::advance(0.5);
    // Selecting any of the four answer rows pushes nothing.
    EXPECT_EQ(t::navStack().size(), screens);

    Value solved{{"sDescription", "问题一"}, {"bAnswered", "1"}, {"lPrize", "20"}, {"arrPic", Value::array()}};
    Value open2{{"sDescription", "问题二"}, {"bAnswered", "0"}, {"arrPic", Value::array()}};
    reply("ask/myask", {{"arrAsk", Value::array({solved, open2})}});
    ASSERT_TRUE(tapTab(page, 2));
    ASSERT_TRUE(settle("ask/myask", 1));
    auto first = std::dynamic_pointer_cast<QorACellView>(page->getCellView({0, 0})->subviews().at(0));
    auto second = std::dynamic_pointer_cast<QorACellView>(page->getCellView({0, 1})->subviews().at(0));
    // An answered question shows its prize; an open one hides both the prize label and its flag.
    EXPECT_EQ(first->labQuestionStatus()->text(), "已解决");
    EXPECT_EQ(first->labForce()->text(), "20");
    EXPECT_EQ(second->labQuestionStatus()->text(), "待解决");
    EXPECT_TRUE(second->labForce()->isHidden());
    EXPECT_TRUE(second->imagViewPrizeFlag()->isHidden());
    // A question row is its 16-point text height plus 89.
    EXPECT_EQ(page->rowHeight(0), double(TrendsCellView::textHeight("问题一", 16)) + 89);
    ASSERT_TRUE(t::selectRow(table, {0, 1}));
    t::advance(0.5);
    auto detail = std::dynamic_pointer_cast<QuestionDetailViewController>(top());
    ASSERT_TRUE(detail);
    // Selecting a question opens its detail with that record.
    EXPECT_EQ(platform::stringOr(detail->dicQuestion(), "sDescription"), "问题二");
}

TEST_F(MemberPageTest, TrendRowsOpenTheDetailPraiseShareAndDelete) {
    Value pictured = pageTrend("502", kOther);
    pictured["arrPic"] = Value::array({{{"sThumb", "http://x/t.jpg"}, {"sOrigPic", ""}}});
    replyTrends({pageTrend("501", kMe), pictured});
    auto page = open(kMe);
    ASSERT_TRUE(settle("member/profile", 1));
    auto table = page->tableViewPersonPage();
    ASSERT_EQ(table->numberOfRows(0), 2);
    const double h16 = double(TrendsCellView::textHeight("今天复习了政治。", 16));
    // A trend row is its text height plus 124, and pictures add 92; a row past the end is 0 high.
    EXPECT_EQ(page->rowHeight(0), h16 + 124);
    EXPECT_EQ(page->rowHeight(1), h16 + 124 + 92);
    EXPECT_EQ(page->rowHeight(2), 0);

    // Praise: another's trend sends its id; one's own sends nothing.
    auto rowView = [&](int64_t r) {
        // The trend view is the first subview of the row's cell view.
        return std::dynamic_pointer_cast<TrendsCellView>(page->getCellView({0, r})->subviews().at(0));
    };
    auto first = rowView(0);
    auto praise = std::make_shared<ui::TapGestureRecognizer>();
    // The recognizer is attached to the row's praise view, since the page works out the row from
    // the recognizer.
    first->viewPraise()->addGestureRecognizer(praise);
    page->btPraise(*praise);
    t::runUntilIdle();
    // Praising one's own trend sends nothing.
    EXPECT_EQ(count("mydynamic/zan"), 0u);
    auto second = rowView(1);
    second->viewPraise()->addGestureRecognizer(praise);
    page->btPraise(*praise);
    ASSERT_TRUE(settle("mydynamic/zan", 1));
    EXPECT_EQ(lastParam("mydynamic/zan", "MyDynamicID"), "502");
    // Praising another member's trend sends its id, reloads the trends and sets
    // bIsRefreshMainPage.
    ASSERT_TRUE(settle("mydynamic/dynamic", 2));  // praise reloads the trends
    EXPECT_TRUE(page->bIsRefreshMainPage());

    // Share: the trend's address, an empty picture without pictures.
    auto share = std::make_shared<ui::TapGestureRecognizer>();
    first->viewShare()->addGestureRecognizer(share);
    page->btShare(*share);
    auto panel = tab().shareView();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->shareContent(), "[Brevano] 动态分享");
    EXPECT_EQ(panel->shareUrl(), "http://s/501");
    // A trend without pictures shares an empty picture.
    EXPECT_EQ(panel->sharePic(), "");
    EXPECT_EQ(panel->shareTitle(), "[Brevano]");
    // A second share tap closes the open panel.
    page->btShare(*share);  // the second share tap closes the panel
    t::advance(0.5);
    EXPECT_TRUE(panel->isHidden());

    // Delete: cancel sends nothing; confirm sends the id and reloads.
    t::advance(1.5);
    auto own = rowView(0);
    page->btClickDelTrend(*own->btDelTrend());
    ASSERT_EQ(alertMessages(), (std::vector<std::string>{"请确定是否删除该信息！"}));
    ASSERT_TRUE(t::answerAlert("取消"));
    t::runUntilIdle();
    EXPECT_EQ(count("mydynamic/del"), 0u);
    // Cancel sends nothing and keeps no trend id for deletion.
    EXPECT_EQ(page->delTrendId(), "");
    page->btClickDelTrend(*own->btDelTrend());
    ASSERT_TRUE(t::answerAlert("确定"));
    ASSERT_TRUE(settle("mydynamic/del", 1));
    EXPECT_EQ(lastParam("mydynamic/del", "MyDynamicID"), "501");
    // Confirm sends the trend's id and reloads the trends.
    ASSERT_TRUE(settle("mydynamic/dynamic", 3));

    // A tag outside the list does nothing.
    own->btDelTrend()->setTag(7);
    page->btClickDelTrend(*own->btDelTrend());
    EXPECT_TRUE(t::alerts().empty());

    // A row opens the trend's detail.
    t::advance(1.5);
    ASSERT_TRUE(t::selectRow(table, {0, 1}));
    t::advance(0.5);
    auto detail = std::dynamic_pointer_cast<TrendsDetailsViewController>(top());
    ASSERT_TRUE(detail);
    // The detail gets the row's trend id and member name.
    EXPECT_EQ(detail->trendsId(), "502");
    EXPECT_EQ(detail->memberName(), "王学长");
}

TEST_F(MemberPageTest, BadRepliesGiveDefaultsAndEmptyListsWithoutACrash) {
    const std::string longText(10000, 'x');
    // Trend lists that are a text, missing, made of non-records or typed wrongly, with a very long
    // content.
    const Value cases[] = {
        {{"arrDynamic", "no list"}},
        Value::object(),
        {{"arrDynamic", Value::array({1, "text", nullptr, Value::array()})}},
        {{"arrDynamic",
          Value::array({{{"ID", 5}, {"sContent", longText}, {"arrPic", "none"}, {"lZan", 3}, {"sName", 7}}})}},
    };
    server.setReply("member/profile", apiserver::Reply::fixture().held());  // the header shows the record first
    auto page = open(kOther, {{"sName", 5}, {"lFans", 3}, {"SexID", 1}});
    // Wrongly typed head values fall back to " 0" fans and the male image.
    EXPECT_EQ(page->basicInfoView()->btAttention()->title(), " 0");
    EXPECT_EQ(page->basicInfoView()->imageViewSex()->image()->name(), "UserInfo_Sex_male");
    server.release("member/profile");
    ASSERT_TRUE(settle("member/profile", 1));
    // Opening the page has already asked for trends once.
    size_t asked = 1;
    for (const auto& info : cases) {
        SCOPED_TRACE(info.dump().substr(0, 80));
        reply("mydynamic/dynamic", info);
        ASSERT_TRUE(tapTab(page, 0));
        ASSERT_TRUE(settle("mydynamic/dynamic", ++asked));
        auto table = page->tableViewPersonPage();
        for (int64_t r = 0; r < table->numberOfRows(0); ++r) {
            // Every row given, whatever its record, is at least as high as a trend without
            // pictures and has a cell view.
            EXPECT_GE(page->rowHeight(r), 124);
            EXPECT_TRUE(page->getCellView({0, r}));
        }
        t::runUntilIdle();
    }
    // Answers without their list: the summary row alone.
    reply("ask/myanswer", {{"arrAnswer", 3}});
    ASSERT_TRUE(tapTab(page, 1));
    ASSERT_TRUE(settle("ask/myanswer", 1));
    // A number instead of the answer list leaves the summary row alone.
    EXPECT_EQ(page->tableViewPersonPage()->numberOfRows(0), 1);
    // An expired session.
    refuse("ask/myask", -1004, "expired");
    ASSERT_TRUE(tapTab(page, 2));
    // Code −1004 on the questions shows the session toast.
    ASSERT_TRUE(waitFor([] { return toastShows("session失效，请重新登录"); }));
}

TEST_F(MemberPageTest, APoppedPageGetsNoReplyOrEvent) {
    // The trends reply is held, so it is released only after the page is gone.
    server.setReply("mydynamic/dynamic", apiserver::Reply::status(1, "ok").held());
    auto page = open(kOther);
    ASSERT_TRUE(waitForRequests("mydynamic/dynamic", 1));
    std::weak_ptr<SeniorPersonPageInfoViewController> weak = page;
    nav()->popViewController(false);  // not by its back button
    page.reset();
    t::advance(1);
    EXPECT_TRUE(weak.expired());
    server.release("mydynamic/dynamic");
    // The reply and the notification both arrive after the page is gone.
    platform::NotificationCenter::defaultCenter().post(SeniorPersonPageInfoViewController::kRefreshNotification);
    testsupport::runMainUntil([] { return false; }, 0.6);
    // The notification sends no new trends request, so it did not reach the freed page.
    EXPECT_EQ(count("mydynamic/dynamic"), 1u);
}

}  // namespace
