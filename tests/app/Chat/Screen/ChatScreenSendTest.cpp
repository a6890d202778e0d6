// Sending from the chat screen: the application's extension as the peer receives it, the first
// message of a chat about a question or an answer, and the states of a sent message's row.
#include <gtest/gtest.h>

#include "ChatScreenTestSupport.h"
#include "app/Chat/ChatSendHelper.h"
#include "app/Chat/NBChatViewCell.h"
#include "platform/media/Picture.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace {

using namespace chatscreentest;

const std::string kSendSmiley = "\U0001F603";

class ChatScreenSendTest : public ChatScreenTest {
protected:
    // The peer's copies of what it received, once there are `count`.
    static std::vector<Value> receivedBy(ChatPeerClient& peer, size_t count) {
        peer.client->waitForEvent("didReceiveMessage", count);
        return peer.received();
    }
    static std::shared_ptr<ui::Image> sendPicture() {
        std::vector<uint8_t> rgba(size_t(64) * 48 * 4, 200);
        return ui::Image::fromPixels(64, 48, rgba);
    }
    // The cell the table would draw for the screen's last row.
    static std::shared_ptr<NBChatViewCell> lastCell(ChatViewController& screen) {
        const int64_t last = screen.tableView()->numberOfRows(0) - 1;
        auto cell = std::dynamic_pointer_cast<NBChatViewCell>(screen.cellForRow(*screen.tableView(), {0, last}));
        if (cell) {
            cell->setFrame({0, 0, 320, *screen.heightForRow(*screen.tableView(), {0, last})});
            cell->layoutSubviews();
        }
        return cell;
    }
};

TEST_F(ChatScreenSendTest, TypedTextCarriesTheSendersIdAndName) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    // Two Returns: the second finds the field empty and sends nothing.
    ASSERT_TRUE(t::type(screen->chatToolBar()->inputTextView(), "加油" + kSendSmiley + "\n\n"));
    auto received = receivedBy(senior, 1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["bodies"][0]["text"], "加油[:D]");
    EXPECT_EQ(received[0]["ext"], (Value{{"head_id", "10086"}, {"nickname", "林晓雨"}}));
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 1; }));
    screen->didSendText("");
    waitFor([] { return false; }, 1);
    EXPECT_EQ(senior.received().size(), 1u);

    // Without a display name there is no "nickname".
    DataModel::getModel().setUserName(std::nullopt);
    screen->sendTextMessage("二");
    received = receivedBy(senior, 2);
    EXPECT_EQ(received.at(1)["ext"], (Value{{"head_id", "10086"}}));
}

// Opened from a question or an answer, the first message carries its text and first picture; the
// following ones only the sender.
TEST_F(ChatScreenSendTest, TheFirstMessageAboutAQuestionOrAnswer) {
    launchChatting();
    auto senior = peer("senior");
    const Value withPictures = {{"sDescription", "线代第三题怎么做？"},
                                {"arrPic",
                                 {{{"sThumb", "http://x/t1.jpg"}, {"sOrigPic", "http://x/o1.jpg"}},
                                  {{"sThumb", "http://x/t2.jpg"}, {"sOrigPic", "http://x/o2.jpg"}}}}};
    const Value withoutPictures = {{"sDescription", "复试要准备什么？"}, {"arrPic", Value::array()}};
    struct Case {
        Value record;
        int64_t type;
        Value firstExt;
    } cases[] = {
        {withPictures,
         0,
         {{"question_image", "http://x/o1.jpg"},
          {"question_content", "线代第三题怎么做？"},
          {"head_id", "10086"},
          {"nickname", "林晓雨"}}},
        {withoutPictures,
         0,
         {{"question_image", ""},
          {"question_content", "复试要准备什么？"},
          {"head_id", "10086"},
          {"nickname", "林晓雨"}}},
        {withPictures,
         1,
         {{"answer_image", "http://x/o1.jpg"},
          {"answer_content", "线代第三题怎么做？"},
          {"head_id", "10086"},
          {"nickname", "林晓雨"}}},
    };
    size_t count = 0;
    for (const auto& c : cases) {
        auto screen = open(senior.user.name, false, [&](ChatViewController& s) {
            s.setDicQuestion(c.record);
            s.setNAnswerType(c.type);
            s.setBQuestionDetail(true);
        });
        EXPECT_TRUE(screen->bIsFirstSend());
        screen->sendImageMessage(sendPicture());
        screen->sendTextMessage("谢谢");
        auto received = receivedBy(senior, count += 2);
        ASSERT_EQ(received.size(), count);
        // The picture may arrive after the text: tell them by kind.
        const bool pictureFirst = received[count - 2]["bodies"][0]["type"] == 2;
        const Value& picture = received[pictureFirst ? count - 2 : count - 1];
        const Value& text = received[pictureFirst ? count - 1 : count - 2];
        EXPECT_EQ(picture["bodies"][0]["type"], 2);
        EXPECT_EQ(picture["ext"], c.firstExt) << c.type;
        EXPECT_EQ(text["ext"], (Value{{"head_id", "10086"}, {"nickname", "林晓雨"}}));
        EXPECT_FALSE(screen->bIsFirstSend());
    }
}

// A sent row: delivering, delivered on the service's acknowledgement, "已读" once the peer reads;
// failed by id shows the resend button.
TEST_F(ChatScreenSendTest, StatesOfASentRow) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    screen->sendTextMessage("收到请回复");
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 1; }));
    auto model = chatRowModel(screen->dataSource().back());
    EXPECT_TRUE(model->status() == NBMessageDeliveryStateDelivering ||
                model->status() == NBMessageDeliveryStateDelivered);
    ASSERT_TRUE(waitFor([&] { return model->status() == NBMessageDeliveryStateDelivered; }));
    EXPECT_TRUE(lastCell(*screen)->hasRead()->isHidden());

    auto received = receivedBy(senior, 1);
    senior.client->request("read " + received[0]["id"].get<std::string>());
    ASSERT_TRUE(waitFor([&] { return model->message()->isReadAcked(); }));
    EXPECT_FALSE(lastCell(*screen)->hasRead()->isHidden());
    EXPECT_EQ(lastCell(*screen)->hasRead()->text(), "已读");

    // A failure reported by id: the row fails and offers the resend button; an unknown id or
    // another chatter changes nothing.
    screen->didReceiveMessageId("no-such-id", senior.user.name, NBError(1008, "refused"));
    screen->didReceiveMessageId(model->messageId(), "someone-else", NBError(1008, "refused"));
    settle(*screen);
    EXPECT_EQ(model->status(), NBMessageDeliveryStateDelivered);
    screen->didReceiveMessageId(model->messageId(), senior.user.name, NBError(1008, "refused"));
    settle(*screen);
    auto failed = chatRowModel(screen->dataSource().back());
    EXPECT_EQ(failed->status(), NBMessageDeliveryStateFailed);
    EXPECT_FALSE(lastCell(*screen)->retryButton()->isHidden());
}

// Nobody logged in to the messaging service: the send fails at once, and the row shows it.
TEST_F(ChatScreenSendTest, LoggedOffASendFailsAtOnce) {
    launch();
    ASSERT_FALSE(chat()->isLoggedIn());
    auto screen = open("13800000004");
    screen->sendTextMessage("断线了");
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 1; }));
    // The chat manager refused it (1002) before it was stamped as delivering.
    auto model = chatRowModel(screen->dataSource().back());
    EXPECT_NE(model->status(), NBMessageDeliveryStateDelivering);
    EXPECT_NE(model->status(), NBMessageDeliveryStateDelivered);
}

TEST_F(ChatScreenSendTest, HelperBuildsOneBodyPerKind) {
    launchChatting();
    auto senior = peer("senior");
    const Value ext = {{"head_id", "10086"}};
    auto text = ChatSendHelper::sendTextMessageWithString("早" + kSendSmiley, senior.user.name, false, false, ext);
    auto place = ChatSendHelper::sendLocationLatitude(34.25, 108.98, "大雁塔", senior.user.name, false, false, ext);
    auto picture = ChatSendHelper::sendImageMessageWithImage(
        std::make_shared<platform::media::Picture>(*sendPicture()->picture()), senior.user.name, false, false, ext);
    ASSERT_TRUE(text && place && picture);
    EXPECT_EQ(text->messageBodies().size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<NBTextMessageBody>(text->messageBodies()[0])->text(), "早[:D]");
    EXPECT_EQ(text->to(), senior.user.name);
    EXPECT_EQ(text->ext(), ext);
    auto image = std::dynamic_pointer_cast<NBImageMessageBody>(picture->messageBodies()[0]);
    ASSERT_TRUE(image);
    auto options = std::dynamic_pointer_cast<ChatImageOptions>(
        std::dynamic_pointer_cast<NBChatImage>(image->chatObject())->imageOptions());
    ASSERT_TRUE(options);
    EXPECT_DOUBLE_EQ(options->compressionQuality(), 0.6);
    auto received = receivedBy(senior, 3);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1]["bodies"][0]["type"], 4);
    EXPECT_EQ(received[2]["bodies"][0]["type"], 2);
}

}  // namespace
