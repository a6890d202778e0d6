// The chat screen's frame, its leaving, the notifications it follows and the group events: the
// member logged in on the launched application, peers on the local messaging service.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "ChatScreenTestSupport.h"
#include "app/Chat/ChatNotifications.h"
#include "app/Common/DbChatInfoMap.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/ViewController.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Group/NBGroupInternal.h"

namespace {

using namespace chatscreentest;
namespace cn = chatnotifications;

// The image name of a bar button item's custom button.
std::string chatFrameButtonImage(const std::shared_ptr<ui::BarButtonItem>& item) {
    auto button = item ? std::dynamic_pointer_cast<ui::Button>(item->customView()) : nullptr;
    auto image = button ? button->image() : nullptr;
    return image ? image->name() : "";
}

class ChatScreenFrameTest : public ChatScreenTest {};

TEST_F(ChatScreenFrameTest, LayoutOfOneToOneGroupAndSystemQuestion) {
    launchChatting();
    platform::UserDefaults::standardUserDefaults().setBool(true, ChatViewController::kShowPickerDefaultsKey);
    auto single = open("13800000001");
    EXPECT_EQ(single->view()->bounds().height(), 504);
    EXPECT_EQ(single->tableView()->frame(), (ui::Rect{0, 0, 320, 458}));
    EXPECT_EQ(single->tableView()->backgroundColor(), ui::Color::rgb255(248, 248, 248));
    EXPECT_EQ(single->tableView()->separatorStyle(), ui::TableViewSeparatorStyle::None);
    ASSERT_TRUE(single->chatToolBar());
    EXPECT_EQ(single->chatToolBar()->frame(), (ui::Rect{0, 458, 320, 46}));
    EXPECT_EQ(single->chatToolBar()->moreView()->frame().y(), 46);
    EXPECT_EQ(chatFrameButtonImage(single->navigationItem().leftBarButtonItem()), "back.png");
    EXPECT_EQ(chatFrameButtonImage(single->navigationItem().rightBarButtonItem()), "delete");
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().boolForKey(ChatViewController::kShowPickerDefaultsKey));
    EXPECT_TRUE(single->refreshControl()->superview() == single->tableView());

    auto group = open("1700000000001", true);
    EXPECT_EQ(chatFrameButtonImage(group->navigationItem().rightBarButtonItem()), "group_detail");
    EXPECT_EQ(group->navigationItem().rightBarButtonItem()->customView()->frame().width(), 60);

    auto system = open("系统消息", false, [](ChatViewController& s) { s.setBIsSysQuestion(true); });
    EXPECT_FALSE(system->chatToolBar());
    EXPECT_EQ(system->tableView()->frame(), (ui::Rect{0, 0, 320, 504}));
    EXPECT_EQ(chatFrameButtonImage(system->navigationItem().rightBarButtonItem()), "delete");
}

TEST_F(ChatScreenFrameTest, LeavingRemovesOnlyAnEmptyConversation) {
    launchChatting();
    auto senior = peer("senior");
    auto empty = open("13800000002");
    ASSERT_TRUE(t::tap(empty->navigationItem().leftBarButtonItem()));
    t::runUntilIdle();
    EXPECT_NE(nav()->topViewController(), empty);
    for (const auto& c : chat()->conversations()) EXPECT_NE(c->chatter(), "13800000002");

    auto full = open(senior.user.name);
    full->sendTextMessage("在吗");
    ASSERT_TRUE(waitForRows(*full, [&] { return messageRowCount(*full) == 1; }));
    full->back();
    t::runUntilIdle();
    bool kept = false;
    for (const auto& c : chat()->conversations()) kept |= c->chatter() == senior.user.name;
    EXPECT_TRUE(kept);
}

TEST_F(ChatScreenFrameTest, NotificationsRebuildMarkReadAppendAndLeave) {
    launchChatting();
    auto senior = peer("senior");
    storeText(senior.user.name, "一", nowMs() - 5000);
    auto screen = open(senior.user.name);
    ASSERT_EQ(rowTexts(*screen), (std::vector<std::string>{"T", "一"}));

    // Becoming active rebuilds the rows from the messages, time rows afresh.
    storeText(senior.user.name, "未载入", nowMs() - 4000);
    platform::NotificationCenter::defaultCenter().post(ui::kApplicationDidBecomeActiveNotification);
    settle(*screen);
    EXPECT_EQ(rowTexts(*screen), (std::vector<std::string>{"T", "一"}));

    // The background marks all read.
    storeText(senior.user.name, "未读", nowMs() - 3000)->setIsRead(false);
    screen->conversation()->markAllMessagesAsRead(false);
    platform::NotificationCenter::defaultCenter().post(ui::kApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(screen->conversation()->unreadMessagesCount(), 0u);

    // A call-history message of this chat is appended; one of another chat, or a post without one,
    // changes nothing.
    auto callLine = [](const std::string& chatter, const std::string& text) {
        return NBMessage::initWithReceiver(chatter,
                                           {NBTextMessageBody::initWithChatObject(NBChatText::initWithText(text))});
    };
    cn::postInsertCallMessage(callLine(senior.user.name, "通话时长 00:12"));
    cn::postInsertCallMessage(callLine("13800000002", "通话时长 00:34"));
    cn::postInsertCallMessage(nullptr);
    settle(*screen);
    EXPECT_EQ(lastRowText(*screen), "通话时长 00:12");
    EXPECT_EQ(messageRowCount(*screen), 2u);

    // "ExitGroup" of a group is no business of a one-to-one chat.
    cn::postGroupNotification(cn::kExitGroup, senior.user.name);
    t::runUntilIdle();
    EXPECT_EQ(nav()->topViewController(), screen);
}

// "ExitGroup" names its group: only that group's chat screens leave, with what lies above them;
// a chat already taken off the stack does nothing.
TEST_F(ChatScreenFrameTest, ExitGroupLeavesOnlyThatGroupsChats) {
    launchChatting();
    const size_t root = nav()->viewControllers().size();
    auto other = open("1700000000002", true);
    auto first = open("1700000000003", true);
    auto above = std::make_shared<ui::ViewController>();
    nav()->pushViewController(above, false);
    auto second = open("1700000000003", true);
    t::runUntilIdle();

    cn::postGroupNotification(cn::kExitGroup, "1700000000003");
    t::runUntilIdle();
    ASSERT_EQ(nav()->viewControllers().size(), root + 1);
    EXPECT_EQ(nav()->topViewController(), other);

    // A subject change retitles that group's chat only.
    auto group = NBGroup::groupWithId("1700000000002");
    group->internal()->setGroupSubject("考研英语");
    other->groupDidUpdateInfo(group, std::nullopt);
    EXPECT_EQ(other->title(), "考研英语");
    auto stranger = NBGroup::groupWithId("1700000000009");
    stranger->internal()->setGroupSubject("别的群");
    other->groupDidUpdateInfo(stranger, std::nullopt);
    other->groupDidUpdateInfo(group, NBError(1002, "Not logged"));
    EXPECT_EQ(other->title(), "考研英语");

    // Leaving the group pops what is above its chat, then the chat.
    nav()->pushViewController(std::make_shared<ui::ViewController>(), false);
    other->groupDidLeaveError(NBGroup::groupWithId("1700000000009"), 2, std::nullopt);
    EXPECT_EQ(nav()->viewControllers().size(), root + 2);
    other->groupDidLeaveError(group, 2, std::nullopt);
    EXPECT_EQ(nav()->viewControllers().size(), root);
}

// The peer goes into the chat-peer table of the member's own id: once per screen, again when its
// title or member id changed; a screen opened without a member id keeps the stored one.
TEST_F(ChatScreenFrameTest, ChatPeerRowsPerScreenNotPerMessage) {
    launchChatting();
    auto senior = peer("senior");
    auto rows = [&] {
        std::vector<std::vector<std::string>> found;
        SQLite::Database db(DBOperate::dbPath());
        SQLite::Statement query(db, "SELECT userId, userPhone, userName FROM \"KvChat_10086\" ORDER BY rowid");
        while (query.executeStep())
            found.push_back(
                {query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getString()});
        return found;
    };
    auto screen = open(senior.user.name, false, [](ChatViewController& s) {
        s.setTitle("陈思远");
        s.setUserId("20031");
    });
    screen->sendTextMessage("一");
    screen->sendTextMessage("二");
    senior.send(me.name, {{"text", "三"}});
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 3; }));
    const std::vector<std::string> row = {"20031", senior.user.name, "陈思远"};
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{row}));

    screen->setTitle("陈学长");
    screen->sendTextMessage("四");
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"20031", senior.user.name, "陈学长"}}));

    // The friend list opens without a member id: the stored one stays.
    auto friendChat = open(senior.user.name);
    friendChat->sendTextMessage("五");
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"20031", senior.user.name, senior.user.name}}));
    EXPECT_EQ(DbChatInfoMap::chatPeerByPhone("10086", senior.user.name)->memberId, "20031");
}

// A chat opened with the chatter in capitals still gets its conversation's messages.
TEST_F(ChatScreenFrameTest, AChatOpenedInCapitalsReceives) {
    launchChatting();
    auto senior = peer("alice");
    std::string upper = senior.user.name;
    for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    auto screen = open(upper);
    EXPECT_EQ(screen->conversation()->chatter(), senior.user.name);
    senior.send(me.name, {{"text", "hello"}});
    EXPECT_TRUE(waitForRows(*screen, [&] { return lastRowText(*screen) == "hello"; }));
}

// A popped screen is gone at once, and nothing that was queued for it reaches it.
TEST_F(ChatScreenFrameTest, APoppedScreenGetsNoEventBlockOrRow) {
    launchChatting();
    auto senior = peer("senior");
    for (int i = 0; i < 30; ++i) storeText(senior.user.name, "旧" + std::to_string(i), nowMs() - 100000 + i);
    std::weak_ptr<ChatViewController> gone;
    const void* raw = nullptr;
    {
        auto screen = std::make_shared<ChatViewController>(senior.user.name, false);
        nav()->pushViewController(screen, false);
        screen->loadMoreMessages();
        screen->sendTextMessage("走了");
        screen->reloadData();
        gone = screen;
        raw = screen.get();
        nav()->popViewController(false);
    }
    senior.send(me.name, {{"text", "还在吗"}});
    senior.send(me.name, {{"image", {400, 300}}});
    waitFor([] { return false; }, 2);
    t::runUntilIdle();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(raw), 0u);
}

}  // namespace
