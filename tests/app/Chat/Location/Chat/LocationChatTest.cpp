// A place from the chat's more panel: the picking screen over the chat, the place sent to a peer on
// the local messaging service, and a picking screen (and its geocoder's answer) that outlives its
// chat.
#include <gtest/gtest.h>

#include "../LocationTestSupport.h"
#include "app/Chat/DXChatBarMoreView.h"
#include "app/Chat/DXMessageTextView.h"
#include "tests/app/Chat/Screen/ChatScreenTestSupport.h"

namespace {

using namespace chatscreentest;
using namespace locationtest;

class LocationChatTest : public ChatScreenTest {
protected:
    void SetUp() override {
        ChatScreenTest::SetUp();
        source = ScriptedPositionSource::install();
    }
    void TearDown() override {
        PositionSource::setShared(nullptr);
        ChatScreenTest::TearDown();
    }
    static std::shared_ptr<DXChatBarMoreView> moreView(ChatViewController& screen) {
        return std::dynamic_pointer_cast<DXChatBarMoreView>(screen.chatToolBar()->moreView());
    }
    static std::shared_ptr<LocationViewController> topLocationScreen() {
        return std::dynamic_pointer_cast<LocationViewController>(nav()->topViewController());
    }

    std::shared_ptr<ScriptedPositionSource> source;
};

TEST_F(LocationChatTest, APlacePickedFromTheMorePanelReachesThePeer) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);

    // The action ends editing before the picking screen comes.
    ASSERT_TRUE(t::type(screen->chatToolBar()->inputTextView(), "我在"));
    ASSERT_TRUE(screen->chatToolBar()->inputTextView()->isFirstResponder());
    screen->moreViewLocationAction(*moreView(*screen));
    t::advance(0.5);
    EXPECT_FALSE(screen->chatToolBar()->inputTextView()->isFirstResponder());
    ASSERT_TRUE(topLocationScreen());
    EXPECT_TRUE(topLocationScreen()->isSendLocation());
    ASSERT_TRUE(t::tap(topLocationScreen()->backButton()));
    t::advance(0.5);
    ASSERT_EQ(nav()->topViewController(), screen);

    // The user's road: the more panel's location button, a named position, send.
    ASSERT_TRUE(t::tap(screen->chatToolBar()->moreButton()));
    t::advance(0.5);
    ASSERT_TRUE(t::tap(moreView(*screen)->locationButton()));
    t::advance(0.5);
    auto picking = topLocationScreen();
    ASSERT_TRUE(picking);
    EXPECT_TRUE(picking->delegate());
    source->moveTo(39.9929, 116.3103);
    ASSERT_EQ(source->asked.size(), 1u);
    source->answer(0, "北京市海淀区颐和园路5号");
    ASSERT_TRUE(t::tap(picking->sendButton()));
    t::advance(0.5);
    EXPECT_EQ(nav()->topViewController(), screen);

    senior.client->waitForEvent("didReceiveMessage", 1);
    auto received = senior.received();
    ASSERT_EQ(received.size(), 1u);
    const auto& body = received[0]["bodies"][0];
    EXPECT_EQ(body["type"], 4);
    EXPECT_EQ(body["latitude"], 39.9929);
    EXPECT_EQ(body["longitude"], 116.3103);
    EXPECT_EQ(body["address"], "北京市海淀区颐和园路5号");
    EXPECT_EQ(received[0]["ext"]["head_id"], "10086");
    ASSERT_TRUE(waitForRows(*screen, [&] { return lastRowText(*screen) == "#4"; }));
}

// The chat goes while its picking screen is still held (and its geocoding unanswered): the late
// answer lands on the picking screen, its send reaches nobody, and once it goes too nothing follows
// the device.
TEST_F(LocationChatTest, APickingScreenThatOutlivesItsChatSendsNothing) {
    launchChatting();
    auto senior = peer("senior");
    std::shared_ptr<LocationViewController> picking;
    std::weak_ptr<ChatViewController> chatGone;
    {
        auto screen = open(senior.user.name);
        screen->moreViewLocationAction(*moreView(*screen));
        t::advance(0.5);
        picking = topLocationScreen();
        ASSERT_TRUE(picking);
        source->moveTo(39.9929, 116.3103);
        chatGone = screen;
        nav()->popToRootViewController(false);
    }
    ASSERT_TRUE(waitFor([&] { return chatGone.expired(); }, 20));

    source->answer(0, "北京市海淀区颐和园路5号");
    EXPECT_TRUE(picking->sendButton()->isEnabled());
    picking->sendLocation();
    std::weak_ptr<LocationViewController> pickingGone = picking;
    picking.reset();
    t::runUntilIdle();
    EXPECT_TRUE(pickingGone.expired());
    EXPECT_FALSE(source->isFollowed());
    source->moveTo(40, 116);
    EXPECT_EQ(source->asked.size(), 1u);
    EXPECT_FALSE(chat()->conversationForChatter(senior.user.name, false)->latestMessage());
}

}  // namespace
