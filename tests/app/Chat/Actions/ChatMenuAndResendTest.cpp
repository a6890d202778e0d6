// The long press's copy and delete menu, resending a failed message after the service came back
// or after a messaging login that failed, and completions that arrive after their screen went.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "ChatActionsTestSupport.h"
#include "OwnTestService.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "sdk/ChatManager/NBChatSender.h"
#include "sdk/Core/NBConfigManager.h"

namespace {

using namespace chatactionstest;

class ChatMenuTest : public ChatActionsTest {
protected:
    static std::vector<std::string> menuTitles() {
        std::vector<std::string> titles;
        for (const auto& item : ui::MenuController::shared().menuItems()) titles.push_back(item.title);
        return titles;
    }
    // A long press on the bubble of the model's row.
    static bool pressRow(ChatViewController& screen, const MessageModel& model) {
        auto cell = cellOf(screen, model);
        return cell && t::longPress(cell->bubbleView(), 0.6);
    }
    std::shared_ptr<NBMessage> storedMessage(const std::string& id) {
        return chat()->conversationForChatter(peerName, false)->loadMessageWithId(id);
    }
    // The senior's chat holding 25 texts, "第1条" to "第25条", an hour old; the senior stays logged in.
    std::shared_ptr<ChatViewController> openWithTwentyFiveTexts() {
        launchChatting();
        textsPeer = peer("senior");
        peerName = textsPeer.user.name;
        const int64_t start = nowMs() - 3600000;
        for (int i = 1; i <= 25; ++i) storeText(peerName, "第" + std::to_string(i) + "条", start + i * 1000);
        return open(peerName);
    }
    ChatPeerClient textsPeer;
    std::string peerName;
};

// A text offers "copy" and "delete", a place only "delete"; copy puts the text shown on the
// pasteboard (and the desktop's clipboard); delete removes the message from the store and the rows,
// with its time row only when no other message shares it, also in the first row; typing clears the
// menu's items.
TEST_F(ChatMenuTest, LongPressCopiesAndDeletes) {
    launchChatting();
    auto senior = peer("senior");
    peerName = senior.user.name;
    const int64_t start = nowMs() - 600000;
    auto lone = storeText(peerName, "孤单的一条", start);
    auto first = storeText(peerName, "第一条[):]", start + 200000);
    auto second = storeText(peerName, "第二条", start + 201000);
    auto screen = open(peerName);
    ASSERT_EQ(rowTexts(*screen), (std::vector<std::string>{"T", "孤单的一条", "T", "第一条😊", "第二条"}));
    auto place = receive(senior, *screen, {{"location", {{"lat", 1.5}, {"lng", 2.5}, {"address", "某地"}}}});
    ASSERT_TRUE(place);

    std::vector<std::string> copied;
    ui::Pasteboard::general().setObserver([&](const std::string& text) { copied.push_back(text); });
    auto firstModel = modelOf(*screen, first->messageId().value_or(""));
    // Shorter than half a second: no menu.
    ASSERT_TRUE(t::longPress(cellOf(*screen, *firstModel)->bubbleView(), 0.3));
    EXPECT_FALSE(ui::MenuController::shared().isMenuVisible());
    EXPECT_FALSE(screen->longPressIndexPath());
    ASSERT_TRUE(pressRow(*screen, *firstModel));
    EXPECT_EQ(menuTitles(), (std::vector<std::string>{text("copy"), text("delete")}));
    EXPECT_TRUE(ui::MenuController::shared().isMenuVisible());
    EXPECT_EQ(screen->longPressIndexPath(), (ui::IndexPath{0, 3}));
    ASSERT_TRUE(t::tapMenuItem(text("copy")));
    EXPECT_EQ(ui::Pasteboard::general().string(), "第一条😊");
    EXPECT_EQ(copied, (std::vector<std::string>{"第一条😊"}));
    EXPECT_FALSE(screen->longPressIndexPath());
    ui::Pasteboard::general().setObserver(nullptr);

    ASSERT_TRUE(pressRow(*screen, *place));
    EXPECT_EQ(menuTitles(), (std::vector<std::string>{text("delete")}));
    ui::MenuController::shared().setMenuVisible(false, false);

    // One of two under a time row: the time row stays.
    ASSERT_TRUE(pressRow(*screen, *firstModel));
    ASSERT_TRUE(t::tapMenuItem(text("delete")));
    settle(*screen);
    EXPECT_EQ(rowTexts(*screen), (std::vector<std::string>{"T", "孤单的一条", "T", "第二条", "T", "#4"}));
    EXPECT_FALSE(storedMessage(first->messageId().value_or("")));
    // The lone one: its time row goes with it.
    ASSERT_TRUE(pressRow(*screen, *modelOf(*screen, lone->messageId().value_or(""))));
    ASSERT_TRUE(t::tapMenuItem(text("delete")));
    settle(*screen);
    EXPECT_EQ(rowTexts(*screen), (std::vector<std::string>{"T", "第二条", "T", "#4"}));
    EXPECT_EQ(screen->tableView()->numberOfRows(0), 4);
    EXPECT_FALSE(storedMessage(lone->messageId().value_or("")));
    // Still gone once the application is active again.
    platform::NotificationCenter::defaultCenter().post(ui::kApplicationDidBecomeActiveNotification, nullptr);
    settle(*screen);
    EXPECT_EQ(rowTexts(*screen), (std::vector<std::string>{"T", "第二条", "T", "#4"}));

    // A message in the first row (its time row went, the next one came within the minute).
    ASSERT_TRUE(pressRow(*screen, *modelOf(*screen, second->messageId().value_or(""))));
    ASSERT_TRUE(t::tapMenuItem(text("delete")));
    settle(*screen);
    ASSERT_TRUE(pressRow(*screen, *place));
    ASSERT_TRUE(t::tapMenuItem(text("delete")));
    settle(*screen);
    EXPECT_TRUE(screen->dataSource().empty());
    screen->sendTextMessage("新的一条");
    ASSERT_TRUE(waitForRows(*screen, [&] { return rowTexts(*screen) == std::vector<std::string>{"新的一条"}; }));
    auto top = chatRowModel(screen->dataSource()[0]);
    // Delivered first: its delivery's store update is not what this deletion is about.
    ASSERT_TRUE(waitFor([&] { return top->status() == NBMessageDeliveryStateDelivered; }, 30));
    ASSERT_TRUE(pressRow(*screen, *top));
    EXPECT_EQ(screen->longPressIndexPath(), (ui::IndexPath{0, 0}));
    ASSERT_TRUE(t::tapMenuItem(text("copy")));
    EXPECT_EQ(ui::Pasteboard::general().string(), "新的一条");
    ASSERT_TRUE(pressRow(*screen, *top));
    ASSERT_TRUE(t::tapMenuItem(text("delete")));
    settle(*screen);
    EXPECT_TRUE(screen->dataSource().empty());
    EXPECT_FALSE(storedMessage(top->messageId()));

    // Typing: the menu has no items left.
    screen->sendTextMessage("再来一条");
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 1; }));
    ASSERT_TRUE(pressRow(*screen, *chatRowModel(screen->dataSource().back())));
    EXPECT_FALSE(menuTitles().empty());
    ASSERT_TRUE(t::type(screen->chatToolBar()->inputTextView(), "a"));
    EXPECT_TRUE(menuTitles().empty());
}

// The menu over a row goes as soon as the member does anything else in the chat (the input taken,
// the rows scrolled, another row touched, the screen left), and the touched row is not left
// selected; its items act on the message they were shown for wherever its row went.
TEST_F(ChatMenuTest, TheMenuGoesWhenTheChatMovesOnAndActsOnlyOnItsMessage) {
    auto screen = openWithTwentyFiveTexts();
    ASSERT_EQ(lastRowText(*screen), "第25条");
    auto& menu = ui::MenuController::shared();
    auto lastModel = [&] { return chatRowModel(screen->dataSource().back()); };
    // A long press on the last row, scrolled into sight first.
    auto pressLast = [&] {
        t::advance(1);
        settle(*screen);
        const auto rows = int64_t(screen->dataSource().size());
        screen->tableView()->scrollToRow({0, rows - 1}, ui::TableViewScrollPosition::Bottom, false);
        t::runUntilIdle();
        return pressRow(*screen, *lastModel());
    };
    const size_t rows = screen->dataSource().size();

    const std::vector<std::pair<std::string, std::function<void()>>> moves{
        {"the input taken", [&] { ASSERT_TRUE(t::tap(screen->chatToolBar()->inputTextView())); }},
        {"the rows dragged",
         [&] {
             auto table = screen->tableView();
             ASSERT_TRUE(t::drag(table, {160, table->bounds().y() + 200}, 0, 150));
         }},
        {"another row touched",
         [&] { ASSERT_TRUE(t::tap(cellOf(*screen, *chatRowModel(screen->dataSource()[rows - 3])))); }},
    };
    for (const auto& [name, move] : moves) {
        ASSERT_TRUE(pressLast()) << name;
        ASSERT_TRUE(menu.isMenuVisible()) << name;
        move();
        settle(*screen);
        EXPECT_FALSE(menu.isMenuVisible()) << name;
        EXPECT_FALSE(t::tapMenuItem(text("delete"))) << name;
        EXPECT_EQ(screen->dataSource().size(), rows) << name;
        // A tapped row ends editing and is not left selected (grey).
        EXPECT_TRUE(screen->tableView()->indexPathsForSelectedRows().empty()) << name;
        screen->chatToolBar()->endEditing(true);
    }

    // Older rows loaded above the pressed one: delete takes its message, not what now has its index.
    ASSERT_TRUE(pressLast());
    screen->loadMoreMessages();
    settle(*screen);
    ASSERT_GT(screen->dataSource().size(), rows);
    screen->deleteMenuAction();
    settle(*screen);
    EXPECT_EQ(lastRowText(*screen), "第24条");
    const auto texts = rowTexts(*screen);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "第25条"), 0);
    for (int i = 1; i <= 24; ++i)
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "第" + std::to_string(i) + "条"), 1) << i;

    // The screen left.
    ASSERT_TRUE(pressLast());
    ASSERT_TRUE(menu.isMenuVisible());
    screen->back();
    t::runUntilIdle();
    EXPECT_FALSE(menu.isMenuVisible());
}

// With the keyboard up, the first long press on a bubble puts the keyboard away and shows the menu
// for the pressed row, whose item then acts on that row's message.
TEST_F(ChatMenuTest, TheFirstLongPressWithTheKeyboardUpShowsTheMenu) {
    auto screen = openWithTwentyFiveTexts();
    auto& menu = ui::MenuController::shared();
    auto input = screen->chatToolBar()->inputTextView();
    const size_t rows = screen->dataSource().size();
    for (size_t row : {rows - 1, rows - 3}) {
        const std::string pressed = chatRowModel(screen->dataSource()[row])->content();
        SCOPED_TRACE(pressed);
        ASSERT_TRUE(t::tap(input));
        t::advance(1);
        ASSERT_TRUE(input->isFirstResponder());
        auto cell = std::dynamic_pointer_cast<NBChatViewCell>(screen->tableView()->cellForRow({0, int64_t(row)}));
        ASSERT_TRUE(cell);
        ASSERT_TRUE(t::longPress(cell->bubbleView(), 0.6));
        t::advance(1);
        EXPECT_FALSE(input->isFirstResponder());
        ASSERT_TRUE(menu.isMenuVisible());
        EXPECT_EQ(screen->longPressIndexPath(), (ui::IndexPath{0, int64_t(row)}));
        // Over or under the bubble where the keyboard's going left it.
        cell = std::dynamic_pointer_cast<NBChatViewCell>(screen->tableView()->cellForRow({0, int64_t(row)}));
        ASSERT_TRUE(cell);
        const ui::Rect bubble = cell->bubbleView()->convertRect(cell->bubbleView()->bounds(), nullptr);
        const ui::Rect shown = menu.menuView()->frame();
        EXPECT_TRUE(shown.maxY() == bubble.minY() || shown.minY() == bubble.maxY()) << shown.y() << " " << bubble.y();
        ASSERT_TRUE(t::tapMenuItem(text("copy")));
        EXPECT_EQ(ui::Pasteboard::general().string(), pressed);
    }
}

// Sent while the service was down, the message failed; after the restart a tap on the resend
// button sends it again, the row drawn delivering at once and delivered later; the peer gets it once
// and a second tap while it is on its way sends nothing.
TEST_F(ChatMenuTest, ResendAfterTheServiceCameBack) {
    testsupport::OwnTestService own("chat-resend-");
    ASSERT_TRUE(own.started());
    service = own.service();
    me = testservice::registerUser(service, "resend");
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);

    // The peer's reconnections, to know it is back before the resend.
    auto peerConnections = [&] {
        size_t count = 0;
        for (const auto& event : senior.client->events("didConnectionStateChanged")) count += event["state"] == 0;
        return count;
    };
    const size_t peerConnected = peerConnections();
    ASSERT_TRUE(own.stop());
    ASSERT_TRUE(waitFor([] { return !chat()->isConnected(); }, 30));
    screen->sendTextMessage("断线时发的");
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 1; }));
    auto model = chatRowModel(screen->dataSource().back());
    // It waits for the connection a while, then fails.
    testsupport::advanceUntil([&] { return model->status() == NBMessageDeliveryStateFailed; },
                              [] { t::advance(NBChatSender::kSendConnectionWait / 4); }, 0.5);
    ASSERT_EQ(model->status(), NBMessageDeliveryStateFailed);
    // Drawn failed once the chat manager reported it: the resend button shows.
    std::shared_ptr<NBChatViewCell> cell;
    ASSERT_TRUE(waitFor([&] {
        cell = cellOf(*screen, *model);
        return cell && !cell->retryButton()->isHidden();
    }));

    ASSERT_TRUE(own.restart());
    ASSERT_TRUE(testsupport::advanceUntil([] { return chat()->isConnected(); }, [] { t::advance(1); }, 0.5));
    ASSERT_TRUE(waitFor([&] { return peerConnections() > peerConnected; }, 120));
    ASSERT_TRUE(t::tap(cell->retryButton()));
    // Drawn as on its way at once: the resend button gone (the SDK may have delivered it already).
    EXPECT_THAT(model->status(), testing::AnyOf(NBMessageDeliveryStateDelivering, NBMessageDeliveryStateDelivered));
    cell = cellOf(*screen, *model);
    EXPECT_TRUE(cell->retryButton()->isHidden());
    screen->routerEvent(ev::kResendTap, {{ev::kShouldResendCell, cell}});
    ASSERT_TRUE(waitFor([&] { return model->status() == NBMessageDeliveryStateDelivered; }, 30));
    ASSERT_TRUE(waitFor([&] { return !senior.received().empty(); }, 30));
    // Delivered: another tap sends nothing either.
    screen->routerEvent(ev::kResendTap, {{ev::kShouldResendCell, cell}});
    waitFor([] { return false; }, 2);
    const auto received = senior.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["bodies"][0]["text"], "断线时发的");
}

// The messaging login failed (its password refused): a typed text fails at once and keeps its
// conversation when the chat is left. After the log-out and a login that works, the chat shows it
// failed, and a tap on its resend button delivers it.
TEST_F(ChatMenuTest, ATextTypedWhileTheMessagingLoginFailedIsResentAfterALogin) {
    storeChatSession(me.name, "not-the-password");
    launch();
    ASSERT_TRUE(waitFor([] { return !Utility::stringIsNull(DataModel::getModel().UserId()); }, 30));
    // The messaging login named the member, and it is over.
    ASSERT_TRUE(waitFor(
        [&] { return NBConfigManager::shareManager()->loginAccount() == me.name && !chat()->isLoggingIn(); }, 30));
    ASSERT_FALSE(chat()->isLoggedIn());
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    screen->sendTextMessage("登录失败时打的字");
    ASSERT_TRUE(waitForRows(*screen, [&] {
        return messageRowCount(*screen) == 1 &&
               chatRowModel(screen->dataSource().back())->status() == NBMessageDeliveryStateFailed;
    }));
    screen->back();
    t::runUntilIdle();

    CustomerUITab::NimbrelLogoff();
    tab().NimbrelLogin(me.password);
    // The login's panel, which takes the touches while it shows, goes once its answer is handled.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto panel = HUD(tab());
            return chat()->isLoggedIn() && chat()->conversationForChatter(senior.user.name) && panel &&
                   !panel->isShown();
        },
        30));
    t::advance(0.5);
    screen = open(senior.user.name);
    ASSERT_EQ(messageRowCount(*screen), 1u);
    ASSERT_EQ(lastRowText(*screen), "登录失败时打的字");
    auto model = chatRowModel(screen->dataSource().back());
    EXPECT_EQ(model->status(), NBMessageDeliveryStateFailed);
    auto cell = cellOf(*screen, *model);
    ASSERT_TRUE(cell && !cell->retryButton()->isHidden());
    ASSERT_TRUE(t::tap(cell->retryButton()));
    ASSERT_TRUE(waitFor([&] { return model->status() == NBMessageDeliveryStateDelivered; }, 30));
    ASSERT_TRUE(waitFor([&] { return !senior.received().empty(); }, 30));
    EXPECT_EQ(senior.received().at(0)["bodies"][0]["text"], "登录失败时打的字");
}

// Fetches, a playback and the picture's fetch that end after their screen went: nothing shows,
// nothing is held, nothing falls over.
TEST_F(ChatMenuTest, CompletionsAfterTheScreenWentDoNothing) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    auto picture = receive(senior, *screen, {{"image", {320, 240}}});
    auto film = receive(senior, *screen, {{"video", 3}});
    auto thumb = receive(senior, *screen, {{"image", {200, 100}}});
    auto voice = receive(senior, *screen, {{"voice", 2}});
    ASSERT_TRUE(picture && film && thumb && voice);
    auto missing = [](const MessageModel& model) {
        auto body = fileBody(model);
        std::filesystem::remove(body->localPath().value_or(""));
        body->setAttachmentDownloadStatus(NBAttachmentDownloadStatusNotStarted);
    };
    missing(*picture);
    missing(*film);
    auto thumbBody = std::dynamic_pointer_cast<NBImageMessageBody>(fileBody(*thumb));
    std::filesystem::remove(thumbBody->thumbnailLocalPath().value_or(""));
    thumbBody->setThumbnailDownloadStatus(NBAttachmentDownloadStatusNotStarted);

    // Every request starts; the screen goes before any completion ran on the main queue.
    screen->routerEvent(ev::kPhotoBubbleTap, {{ev::kMessageKey, picture}});
    screen->routerEvent(ev::kVideoTap, {{ev::kMessageKey, film}});
    screen->routerEvent(ev::kPhotoBubbleTap, {{ev::kMessageKey, thumb}});
    screen->routerEvent(ev::kAudioTap, {{ev::kMessageKey, voice}});
    ASSERT_TRUE(voice->isPlaying());
    std::weak_ptr<ChatViewController> gone = screen;
    nav()->popViewController(false);
    screen.reset();
    t::runUntilIdle();
    ASSERT_TRUE(gone.expired());

    const size_t hints = t::hints().size();
    ASSERT_TRUE(waitFor([&] {
        return fileBody(*picture)->attachmentDownloadStatus() == NBAttachmentDownloadStatusSucceeded &&
               fileBody(*film)->attachmentDownloadStatus() == NBAttachmentDownloadStatusSucceeded &&
               thumbBody->thumbnailDownloadStatus() == NBAttachmentDownloadStatusSucceeded;
    }));
    t::advance(3);
    waitFor([] { return false; }, 1);
    EXPECT_TRUE(t::presented().empty());
    EXPECT_EQ(t::hints().size(), hints);
    EXPECT_FALSE(readManager().audioMessageModel());
    EXPECT_FALSE(chat()->isPlayingAudio());
}

}  // namespace
