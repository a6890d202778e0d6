// The chat screen's rows: the window of stored messages with its time rows and pages, received
// messages appended and acknowledged, thumbnails fetched, offline batches, and what a peer of
// another make may send.
#include <gtest/gtest.h>

#include <filesystem>

#include "ChatScreenTestSupport.h"
#include "app/Chat/ChatRouterEvents.h"
#include "app/Chat/NBChatViewCell.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/RefreshHeader.h"
#include "sdk/ChatManager/NBAttachmentDownload.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace {

using namespace chatscreentest;

class ChatScreenRowsTest : public ChatScreenTest {
protected:
    // The row at the top of the table now.
    static int64_t topRow(ChatViewController& screen) {
        auto table = screen.tableView();
        for (int64_t row = 0; row < table->numberOfRows(0); ++row)
            if (table->rectForRow({0, row}).maxY() > table->contentOffset().y + 0.5) return row;
        return -1;
    }
    static bool scrolledToEnd(ChatViewController& screen) {
        auto table = screen.tableView();
        return std::abs(table->contentOffset().y -
                        std::max(0.0, table->contentSize().height - table->frame().height())) < 0.5;
    }
    // The read receipts the peer got.
    static size_t readReceipts(ChatPeerClient& peer) { return peer.client->events("didReceiveHasReadResponse").size(); }
    // A picture the peer sent, as received and stored, its thumbnail removed and in `status`; none
    // when it did not come.
    std::shared_ptr<NBMessage> pictureWithoutThumbnail(ChatPeerClient& peer, NBAttachmentDownloadStatus status) {
        const std::string id = peer.send(me.name, {{"image", {400, 300}}})["id"];
        std::shared_ptr<NBMessage> received;
        const bool fetched = waitFor([&] {
            received = chat()->conversationForChatter(peer.user.name, false)->loadMessageWithId(id);
            if (!received) return false;
            auto body = std::dynamic_pointer_cast<NBImageMessageBody>(received->messageBodies().front());
            return body->thumbnailDownloadStatus() != NBAttachmentDownloadStatusDownloading;
        });
        if (!fetched) return nullptr;
        auto body = std::dynamic_pointer_cast<NBImageMessageBody>(received->messageBodies().front());
        std::filesystem::remove(body->thumbnailLocalPath().value_or(""));
        body->setThumbnailDownloadStatus(status);
        return chat()->updateMessageToDB(received) ? received : nullptr;
    }
};

TEST_F(ChatScreenRowsTest, AWindowOfStoredMessagesShowsItsEnd) {
    launchChatting();
    auto senior = peer("senior");
    const int64_t start = nowMs() - 60000;
    for (int i = 0; i < 5; ++i) storeText(senior.user.name, "消息" + std::to_string(i), start + i * 1000);
    auto screen = open(senior.user.name);
    EXPECT_EQ(rowTexts(*screen), (std::vector<std::string>{"T", "消息0", "消息1", "消息2", "消息3", "消息4"}));
    EXPECT_EQ(screen->messages().size(), 5u);
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 6);
    EXPECT_TRUE(std::dynamic_pointer_cast<NBChatViewCell>(screen->cellForRow(*screen->tableView(), {0, 1})));
    EXPECT_FALSE(screen->cellForRow(*screen->tableView(), {0, 6}));
    EXPECT_EQ(*screen->heightForRow(*screen->tableView(), {0, 0}), 40);

    // Enough rows to scroll: the end shows.
    for (int i = 5; i < 14; ++i) storeText(senior.user.name, "消息" + std::to_string(i), start + i * 1000);
    auto longer = open(senior.user.name);
    ASSERT_EQ(messageRowCount(*longer), 14u);
    EXPECT_GT(longer->tableView()->contentSize().height, longer->tableView()->frame().height());
    EXPECT_TRUE(scrolledToEnd(*longer));
}

// A time row stands before a message more than 60 s away from the newest time row, later or
// earlier; exactly 60 s adds none.
TEST_F(ChatScreenRowsTest, TimeRowsAtMoreThanAMinute) {
    launchChatting();
    auto senior = peer("senior");
    const int64_t start = nowMs() - 3600 * 1000;
    storeText(senior.user.name, "a", start);
    storeText(senior.user.name, "b", start + 60000);   // 60 s after the time row: none
    storeText(senior.user.name, "c", start + 121000);  // 61 s after b, 121 s after the row: one
    storeText(senior.user.name, "d", start + 181000);  // 60 s after c's row: none
    auto screen = open(senior.user.name);
    EXPECT_EQ(rowTexts(*screen), (std::vector<std::string>{"T", "a", "b", "T", "c", "d"}));

    // A late message more than 60 s older than the newest time row gets its own.
    auto late = NBMessage::initWithReceiver(me.name, senior.user.name,
                                            {NBTextMessageBody::initWithChatObject(NBChatText::initWithText("迟到"))});
    late->setTimestamp(start + 121000 - 61000);
    screen->addMessage(late);
    auto near = NBMessage::initWithReceiver(me.name, senior.user.name,
                                            {NBTextMessageBody::initWithChatObject(NBChatText::initWithText("近"))});
    near->setTimestamp(start + 60000 + 30000);
    screen->addMessage(near);
    settle(*screen);
    EXPECT_EQ(rowTexts(*screen), (std::vector<std::string>{"T", "a", "b", "T", "c", "d", "T", "迟到", "近"}));
}

// Pulling loads 20 more; the newest of the added rows comes to the top; a pull with everything
// shown keeps the place.
TEST_F(ChatScreenRowsTest, PagesOfTwentyByPulling) {
    launchChatting();
    auto senior = peer("senior");
    const int64_t start = nowMs() - 100000;
    for (int i = 0; i < 45; ++i) storeText(senior.user.name, std::to_string(i), start + i * 1000);
    auto screen = open(senior.user.name);
    ASSERT_EQ(messageRowCount(*screen), 20u);
    EXPECT_EQ(rowTexts(*screen)[1], "25");

    // The header starting to refresh, without a finger still moving the table.
    screen->refreshControl()->beginRefreshing();
    screen->refreshControl()->sendActionsForControlEvents(ui::ValueChanged);
    settle(*screen);
    ASSERT_EQ(messageRowCount(*screen), 40u);
    EXPECT_EQ(rowTexts(*screen)[1], "5");
    EXPECT_FALSE(screen->refreshControl()->isRefreshing());
    // 41 rows now, 21 before: row 19 (message "23", the newest added) at the top.
    EXPECT_EQ(topRow(*screen), 19);
    EXPECT_EQ(rowTexts(*screen)[19], "23");

    // A real pull from the top.
    screen->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(t::pull(screen->tableView(), 120));
    settle(*screen);
    ASSERT_EQ(messageRowCount(*screen), 45u);
    const double offset = screen->tableView()->contentOffset().y;
    screen->loadMoreMessages();  // everything shown: no row added
    settle(*screen);
    EXPECT_EQ(messageRowCount(*screen), 45u);
    EXPECT_EQ(screen->tableView()->contentOffset().y, offset);
}

// A received text is appended and acknowledged at once; pictures, voices, places and videos are
// drawn and wait to be opened; other conversations change nothing; a command shows a hint.
TEST_F(ChatScreenRowsTest, ReceivingWhileOpen) {
    launchChatting();
    auto senior = peer("senior");
    auto other = peer("other");
    auto screen = open(senior.user.name);
    senior.send(me.name, {{"text", "你好"}, {"ext", {{"head_id", "20031"}, {"nickname", "陈思远"}}}});
    ASSERT_TRUE(waitForRows(*screen, [&] { return lastRowText(*screen) == "你好"; }));
    ASSERT_TRUE(senior.client->waitForEvent("didReceiveHasReadResponse").is_object());
    EXPECT_EQ(chatRowModel(screen->dataSource().back())->message()->ext().value()["nickname"], "陈思远");

    senior.send(me.name, {{"image", {400, 300}}});
    senior.send(me.name, {{"voice", 2}});
    senior.send(me.name, {{"location", {{"lat", 34.2}, {"lng", 108.9}, {"address", "西安交通大学"}}}});
    senior.send(me.name, {{"video", 3}});
    other.send(me.name, {{"text", "别的会话"}});
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 5; }));
    auto texts = rowTexts(*screen);
    EXPECT_EQ(std::vector<std::string>(texts.end() - 4, texts.end()),
              (std::vector<std::string>{"#2", "#5", "#4", "#3"}));
    for (int64_t row = 0; row < screen->tableView()->numberOfRows(0); ++row)
        EXPECT_TRUE(screen->cellForRow(*screen->tableView(), {0, row}));

    senior.send(me.name, {{"cmd", "refresh"}});
    EXPECT_TRUE(waitFor([] {
        auto hints = t::hints();
        return std::find(hints.begin(), hints.end(), "收到一条命令消息") != hints.end();
    }));
    // Only the text's and the place's receipts.
    waitFor([] { return false; }, 1);
    EXPECT_EQ(readReceipts(senior), 2u);
    EXPECT_EQ(messageRowCount(*screen), 5u);
}

TEST_F(ChatScreenRowsTest, WhatIsAcknowledged) {
    launchChatting();
    auto screen = open("13800000003");
    auto make = [&](const std::string& from, std::shared_ptr<INBMessageBody> body, bool group) {
        auto message = NBMessage::initWithReceiver(me.name, from, {std::move(body)});
        message->setIsGroup(group);
        return message;
    };
    auto text = [] { return NBTextMessageBody::initWithChatObject(NBChatText::initWithText("x")); };
    auto place = [] { return NBLocationMessageBody::initWithChatObject(NBChatLocation::initWithLatitude(1, 2, "a")); };
    auto voice = [] { return NBVoiceMessageBody::initWithChatObject(NBChatVoice::initWithFile("/nothing.amr", "v")); };
    struct Case {
        std::shared_ptr<NBMessage> message;
        bool atOnce, opened;
    } cases[] = {
        {make("13800000003", text(), false), true, true},
        {make("13800000003", place(), false), true, true},
        {make("13800000003", voice(), false), false, true},
        {make(me.name, text(), false), false, false},       // the member's own account
        {make("13800000003", text(), true), false, false},  // a group message
    };
    for (const auto& c : cases) {
        EXPECT_EQ(screen->shouldAckMessage(*c.message, false), c.atOnce);
        EXPECT_EQ(screen->shouldAckMessage(*c.message, true), c.opened);
    }
    cases[0].message->setIsReadAcked(true);
    EXPECT_FALSE(screen->shouldAckMessage(*cases[0].message, true));
}

// Beside an own text of any length its status (the read mark, or the resend button) stands wholly on
// the 320-point screen; a received text keeps the full width; every bubble lies within its row.
TEST_F(ChatScreenRowsTest, AnOwnTextsStatusStaysOnTheScreen) {
    launchChatting();
    ASSERT_EQ(t::keyWindow()->bounds().width(), 320);
    // A received text's line holds 17 wide characters.
    auto lines = [](int count) {
        std::string text;
        for (int i = 0; i < 17 * count; ++i) text += "字";
        return text;
    };
    struct Case {
        const char* name;
        int lines;
        NBMessageDeliveryState state;
    } cases[] = {{"a line, read", 1, NBMessageDeliveryStateDelivered},
                 {"3 lines, read", 3, NBMessageDeliveryStateDelivered},
                 {"20 lines, read", 20, NBMessageDeliveryStateDelivered},
                 {"20 lines, failed", 20, NBMessageDeliveryStateFailed}};
    int conversation = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chatter = "1390000010" + std::to_string(conversation++);
        storeText(chatter, lines(c.lines), nowMs() - 2000);
        auto own = NBMessage::initWithReceiver(
            chatter, me.name, {NBTextMessageBody::initWithChatObject(NBChatText::initWithText(lines(c.lines)))});
        own->setTimestamp(nowMs() - 1000);
        own->setDeliveryState(c.state);
        own->setIsReadAcked(c.state == NBMessageDeliveryStateDelivered);
        ASSERT_TRUE(chat()->insertMessageToDB(own, true));
        auto screen = open(chatter);
        ASSERT_EQ(messageRowCount(*screen), 2u);

        for (int64_t row = 0; row < int64_t(screen->dataSource().size()); ++row) {
            auto model = chatRowModel(screen->dataSource()[size_t(row)]);
            if (!model) continue;
            screen->tableView()->scrollToRow({0, row}, ui::TableViewScrollPosition::Middle, false);
            t::runUntilIdle();
            auto cell = std::dynamic_pointer_cast<NBChatViewCell>(screen->tableView()->cellForRow({0, row}));
            ASSERT_TRUE(cell);
            const ui::Rect bubble = cell->bubbleView()->frame();
            EXPECT_LE(bubble.maxY(), cell->contentView()->bounds().height());
            if (!model->isSender()) {
                EXPECT_EQ(bubble.width(), 17 * 14 + 24);
                continue;
            }
            auto status = c.state == NBMessageDeliveryStateDelivered
                              ? std::static_pointer_cast<ui::View>(cell->hasRead())
                              : cell->retryButton();
            ASSERT_FALSE(status->isHidden() || cell->activityView()->isHidden());
            for (const auto& view : {status, cell->activityView()}) {
                const ui::Rect inWindow = view->convertRect(view->bounds(), nullptr);
                EXPECT_GE(inWindow.x(), 0);
                EXPECT_LE(inWindow.maxX(), 320);
                EXPECT_LT(inWindow.maxX(), bubble.x() + 0.5);  // left of the bubble
            }
        }
    }
}

// A missing thumbnail is fetched after a load and its row rebuilt; a failing one shows one hint
// per request.
TEST_F(ChatScreenRowsTest, MissingThumbnailsAreFetched) {
    launchChatting();
    auto senior = peer("senior");
    auto received = pictureWithoutThumbnail(senior, NBAttachmentDownloadStatusNotStarted);
    ASSERT_TRUE(received);

    auto screen = open(senior.user.name);
    ASSERT_TRUE(waitForRows(*screen, [&] {
        auto model = chatRowModel(screen->dataSource().back());
        return model && model->thumbnailImage();
    }));

    const size_t hintsBefore = t::hints().size();
    auto body = std::dynamic_pointer_cast<NBImageMessageBody>(
        chatRowModel(screen->dataSource().back())->message()->messageBodies().front());
    std::filesystem::remove(body->thumbnailLocalPath().value_or(""));
    body->setThumbnailRemotePath(body->thumbnailRemotePath().value_or("") + "-gone");
    body->setThumbnailDownloadStatus(NBAttachmentDownloadStatusFailed);
    screen->downloadMessageAttachments(chatRowModel(screen->dataSource().back()));
    ASSERT_TRUE(waitFor([&] { return t::hints().size() == hintsBefore + 1; }));
    EXPECT_EQ(t::hints().back(), platform::localizedString("message.thumImageFail"));
    waitFor([] { return false; }, 1);
    EXPECT_EQ(t::hints().size(), hintsBefore + 1);
}

// Past the day's budget of automatic downloads of the conversation, a missing thumbnail is not
// fetched as its row shows (the hint of a thumbnail that did not come) but on the user's tap.
TEST_F(ChatScreenRowsTest, PastTheDaysBudgetAThumbnailComesOnlyOnATap) {
    launchChatting();
    auto senior = peer("senior");
    auto received = pictureWithoutThumbnail(senior, NBAttachmentDownloadStatusFailed);
    ASSERT_TRUE(received);
    auto body = std::dynamic_pointer_cast<NBImageMessageBody>(received->messageBodies().front());
    NBAutomaticDownloadBudget::shared().count(received->conversationChatter().value_or(""),
                                              NBAutomaticDownloadBudget::kConversationBytes);

    const size_t hintsBefore = t::hints().size();
    auto screen = open(senior.user.name);
    ASSERT_TRUE(waitFor([&] { return t::hints().size() == hintsBefore + 1; }));
    EXPECT_EQ(t::hints().back(), platform::localizedString("message.thumImageFail"));
    auto model = chatRowModel(screen->dataSource().back());
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->thumbnailImage());
    EXPECT_FALSE(std::filesystem::exists(body->thumbnailLocalPath().value_or("")));

    screen->routerEvent(chatevents::kPhotoBubbleTap, {{chatevents::kMessageKey, model}});
    ASSERT_TRUE(waitForRows(*screen, [&] {
        auto rebuilt = chatRowModel(screen->dataSource().back());
        return rebuilt && rebuilt->thumbnailImage();
    }));
    EXPECT_EQ(t::hints().size(), hintsBefore + 1);
}

// Offline messages that arrive while the chat is open reload the window, ending at the bottom.
TEST_F(ChatScreenRowsTest, OfflineMessagesReloadAtTheBottom) {
    launchChatting();
    auto senior = peer("senior");
    const int64_t start = nowMs() - 100000;
    for (int i = 0; i < 3; ++i) storeText(senior.user.name, "在线" + std::to_string(i), start + i * 1000);
    auto screen = open(senior.user.name);
    std::vector<std::shared_ptr<NBMessage>> batch;
    for (int i = 0; i < 12; ++i)
        batch.push_back(storeText(senior.user.name, "离线" + std::to_string(i), start + 10000 + i));
    screen->didReceiveOfflineMessages(batch);
    settle(*screen);
    EXPECT_EQ(messageRowCount(*screen), 15u);
    EXPECT_EQ(lastRowText(*screen), "离线11");
    EXPECT_TRUE(scrolledToEnd(*screen));
}

// A load that read a message just sent, and that message's own append: one row.
TEST_F(ChatScreenRowsTest, ALoadRacingAnAppendShowsOneRow) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    for (int i = 0; i < 15; ++i) {
        screen->loadMoreMessages();
        screen->sendTextMessage("第" + std::to_string(i));
        if (i % 3 == 0) settle(*screen);
    }
    settle(*screen);
    std::set<std::string> ids;
    for (const auto& row : screen->dataSource()) {
        if (auto model = chatRowModel(row)) {
            EXPECT_TRUE(ids.insert(model->messageId()).second) << model->content();
        }
    }
    EXPECT_EQ(ids.size(), 15u) << testing::PrintToString(rowTexts(*screen));
    EXPECT_EQ(screen->messages().size(), 15u);
}

// What a peer of another make may send: the screen shows what it can and never falls over.
TEST_F(ChatScreenRowsTest, BadInputFromThePeer) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    const std::string longText(100000, 'x');
    const std::string from = senior.user.name, to = me.name;
    const Value payloads[] = {
        {{"from", from}, {"to", to}, {"bodies", {{{"type", "txt"}, {"msg", "列表"}}}}, {"ext", {1, 2}}},
        {{"from", from},
         {"to", to},
         {"bodies", {{{"type", "txt"}, {"msg", "对象"}}}},
         {"ext", {{"head_id", {{"a", 1}}}}}},
        {{"from", from}, {"to", to}, {"bodies", {{{"type", "txt"}, {"msg", longText}}}}},
        {{"from", from}, {"to", to}, {"bodies", Value::array()}},
        {{"from", from}, {"to", to}},
        {{"from", from}, {"to", to}, {"bodies", {{{"type", "hologram"}, {"msg", "?"}}}}},
        {{"from", from}, {"to", to}, {"bodies", {{{"type", "txt"}, {"msg", "结束"}}}}},
    };
    for (const auto& payload : payloads)
        EXPECT_TRUE(senior.client->request("raw", Value{{"to", to}, {"payload", payload}})["sent"].get<bool>());
    ASSERT_TRUE(waitForRows(
        *screen, [&] { return lastRowText(*screen) == "结束"; }, 30));
    const auto texts = rowTexts(*screen);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "列表"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "对象"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), longText), texts.end());
    for (int64_t row = 0; row < screen->tableView()->numberOfRows(0); ++row) {
        auto cell = screen->cellForRow(*screen->tableView(), {0, row});
        EXPECT_GT(*screen->heightForRow(*screen->tableView(), {0, row}), 0);
        EXPECT_TRUE(cell);
    }
    screen->reloadData();
    settle(*screen);
}

}  // namespace
