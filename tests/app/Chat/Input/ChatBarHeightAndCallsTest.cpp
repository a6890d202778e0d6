// The chat screen under its input bar: the table ends where the bar begins, whatever the bar shows,
// and the more panel's call buttons hand the call to the root tab controller.
#include <gtest/gtest.h>

#include "app/Chat/DXChatBarMoreView.h"
#include "platform/services/CallEngine.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Responder.h"
#include "platform/ui/TextInput.h"
#include "tests/app/Chat/Screen/ChatScreenTestSupport.h"

namespace {

using namespace chatscreentest;

class ChatBarHeightTest : public ChatScreenTest {
protected:
    static std::shared_ptr<DXChatBarMoreView> morePanel(ChatViewController& screen) {
        return std::dynamic_pointer_cast<DXChatBarMoreView>(screen.chatToolBar()->moreView());
    }
    static double bottomOffset(ChatViewController& screen) {
        auto table = screen.tableView();
        return std::max(0.0, table->contentSize().height - table->frame().height());
    }
};

// The bar's height as the more panel, the keyboard and the emoji panel come and go: the table
// ends at the bar's top after a 0.3 s animation, scrolled to its last row.
TEST_F(ChatBarHeightTest, TheTableEndsAtTheBarsTopScrolledToTheBottom) {
    launchChatting();
    const int64_t now = nowMs();
    for (int i = 0; i < 12; ++i) storeText("13800000021", "第" + std::to_string(i) + "条", now - (12 - i) * 1000);
    auto screen = open("13800000021");
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 12; }));
    const double viewHeight = screen->view()->bounds().height();
    auto bar = screen->chatToolBar();
    struct Step {
        const char* what;
        std::function<void()> act;
        double barHeight;
    } steps[] = {
        {"more panel", [&] { t::tap(bar->moreButton()); }, 46 + 150},
        {"emoji panel", [&] { t::tap(bar->faceButton()); }, 46 + 200},
        {"keyboard", [&] { t::tap(bar->faceButton()); }, 46 + ui::TextInput::keyboardFrame().height()},
        {"nothing", [&] { t::tap(screen->tableView()); }, 46},
    };
    for (const auto& step : steps) {
        ui::View::clearAnimationLog();
        step.act();
        t::advance(0.5);
        EXPECT_EQ(bar->frame().height(), step.barHeight) << step.what;
        EXPECT_EQ(screen->tableView()->frame(), (ui::Rect{0, 0, 320, viewHeight - step.barHeight})) << step.what;
        EXPECT_EQ(screen->tableView()->contentOffset().y, bottomOffset(*screen)) << step.what;
        bool animated = false;
        for (const auto& record : ui::View::animationLog()) animated |= record.duration == 0.3;
        EXPECT_TRUE(animated) << step.what;
    }
    // A height given straight: the table's y comes back to 0 too.
    screen->tableView()->setFrame({0, 30, 320, 100});
    screen->didChangeFrameToHeight(100);
    EXPECT_EQ(screen->tableView()->frame(), (ui::Rect{0, 0, 320, viewHeight - 100}));
}

class ChatCallButtonsTest : public ChatScreenTest {};

// The call buttons post the chatter and the kind of call, the keyboard gone first; the root tab
// controller meets this device's engine, which refuses, and says so. A group's panel has none.
TEST_F(ChatCallButtonsTest, CallButtonsHandTheCallToTheShell) {
    launchChatting();
    auto screen = open("13800000022");
    auto panel = std::dynamic_pointer_cast<DXChatBarMoreView>(screen->chatToolBar()->moreView());
    ASSERT_TRUE(panel && panel->audioCallButton() && panel->videoCallButton());
    struct Case {
        std::shared_ptr<ui::Button> button;
        int64_t type;
    } cases[] = {{panel->audioCallButton(), 0}, {panel->videoCallButton(), 1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(t::type(screen->chatToolBar()->inputTextView(), "稍等"));
        ASSERT_TRUE(ui::Responder::firstResponder());
        t::NotificationRecorder calls({"callOutWithChatter"});
        // The panel's own tap reaches the screen as a finger's would once the panel shows.
        ASSERT_TRUE(t::tap(screen->chatToolBar()->moreButton()));
        t::advance(0.5);
        ASSERT_TRUE(t::tap(c.button));
        EXPECT_FALSE(ui::Responder::firstResponder());
        ASSERT_EQ(calls.posted().size(), 1u);
        EXPECT_EQ(calls.posted()[0].userInfo, (Value{{"chatter", "13800000022"}, {"type", c.type}}));
        ASSERT_EQ(t::alerts().size(), 1u);
        EXPECT_EQ(t::alerts()[0]->message(), "Calls are not available on this device");
        EXPECT_TRUE(t::answerAlert(0));
        // The direct call ends editing before posting, too.
        ASSERT_TRUE(t::type(screen->chatToolBar()->inputTextView(), "!"));
        c.type == 0 ? screen->moreViewAudioCallAction(*panel) : screen->moreViewVideoCallAction(*panel);
        EXPECT_FALSE(ui::Responder::firstResponder());
        EXPECT_EQ(calls.posted().size(), 2u);
        ASSERT_EQ(t::alerts().size(), 1u);
        EXPECT_TRUE(t::answerAlert(0));
        t::advance(0.5);
    }

    auto group = open("1700000000022", true);
    auto groupPanel = std::dynamic_pointer_cast<DXChatBarMoreView>(group->chatToolBar()->moreView());
    ASSERT_TRUE(groupPanel);
    EXPECT_FALSE(groupPanel->audioCallButton());
    EXPECT_FALSE(groupPanel->videoCallButton());
    EXPECT_EQ(groupPanel->frame().height(), 80);
    EXPECT_EQ(t::find<ui::Button>(groupPanel).size(), 4u);
}

}  // namespace
