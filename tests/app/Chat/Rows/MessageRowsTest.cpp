// The rows of the chat screen from real messages: the view model, the cells and bubbles with
// their heights, the router events of taps, the read manager, and pictures of the rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "MessageRowsTestSupport.h"
#include "app/Chat/ChatRouterEvents.h"
#include "app/Chat/Emoji.h"
#include "app/Chat/MessageReadManager.h"
#include "app/Chat/NBChatAudioBubbleView.h"
#include "app/Chat/NBChatImageBubbleView.h"
#include "app/Chat/NBChatLocationBubbleView.h"
#include "app/Chat/NBChatTextBubbleView.h"
#include "app/Chat/NBChatViewCell.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

using namespace rowstest;
namespace t = ui::testing;
namespace ev = chatevents;

// A member's extension: head_id and nickname, as a member's received messages carry them.
const Value kMemberExt = {{"head_id", "20031"}, {"nickname", "学姐"}};

std::shared_ptr<MessageModel> rowsModelOf(const std::shared_ptr<NBMessage>& message) {
    return MessageModelManager::modelWithMessage(message);
}

// A cell laid out for the model at the screen's width, as the chat's table would make it.
std::shared_ptr<NBChatViewCell> rowsCellOf(const std::shared_ptr<MessageModel>& model) {
    auto cell = NBChatViewCell::initWithMessageModel(model, NBChatViewCell::cellIdentifierForMessageModel(*model));
    cell->setFrame({0, 0, 320, NBChatViewCell::tableViewHeightForRow(*model)});
    cell->setMessageModel(model);
    // Both layout calls are made so the subview frames are final when the tests read them.
    cell->layoutIfNeeded();
    cell->layoutSubviews();
    return cell;
}

std::shared_ptr<NBChatViewCell> rowsCellOf(const std::shared_ptr<NBMessage>& message) {
    return rowsCellOf(rowsModelOf(message));
}

// The end of the responder chain: the screen records every event that reaches it.
class RowsEventScreen : public ui::ViewController {
public:
    struct Event {
        std::string name;
        ui::UserInfo info;
    };
    // Records each event instead of acting on it, so a test sees exactly the names, their order
    // and their info.
    void routerEvent(const std::string& name, const ui::UserInfo& info) override { events.push_back({name, info}); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.name);
        return out;
    }
    std::vector<Event> events;
};

std::shared_ptr<MessageModel> rowsEventModel(const RowsEventScreen::Event& event) {
    // at() throws std::out_of_range if the key is missing, and any_cast throws std::bad_any_cast
    // if it holds another type, so a malformed event fails the test.
    return std::any_cast<std::shared_ptr<MessageModel>>(event.info.at(ev::kMessageKey));
}

// Adds nothing to the service fixture.
class MessageRowsTest : public RowsServiceTest {};

TEST_F(MessageRowsTest, ModelsOfRealMessages) {
    auto text = receive({{"text", "早 [:D] 加油"}, {"ext", kMemberExt}});
    auto image = receive({{"image", {1200, 600}}});
    auto video = receive({{"video", 3}});
    auto voice = receive({{"voice", 2}});
    auto place = receive({{"location", {{"lat", 39.9}, {"lng", 116.3}, {"address", "北京大学"}}}});
    auto file = receive({{"file", "notes"}});
    auto own = sendText("好的");
    ASSERT_TRUE(text && image && video && voice && place && file);

    auto m = rowsModelOf(text);
    // Type codes as these checks show them: 1 text, 2 image, 3 video, 4 location, 5 voice, 6 file,
    // 0 no body.
    EXPECT_EQ(m->type(), 1);
    // The "[:D]" code in the text is replaced by the system emoji that the helper returns for it.
    EXPECT_EQ(m->content(), "早 " + ConvertToCommonEmoticonsHelper::convertToSystemEmoticons("[:D]") + " 加油");
    EXPECT_NE(m->content().find("\U0001F603"), std::string::npos);
    EXPECT_FALSE(m->isSender());
    EXPECT_EQ(m->username(), peerUser.name);
    EXPECT_EQ(m->messageId(), text->messageId());
    EXPECT_EQ(m->status(), text->deliveryState());
    EXPECT_EQ(m->message(), text);
    // Built on its own, the model carries no avatar address, even with a head_id in the extension.
    EXPECT_EQ(m->headImageURL(), "");
    EXPECT_TRUE(rowsModelOf(own)->isSender());

    // A received image whose thumbnail is not here: no pictures, the remote address.
    auto imageBody = std::dynamic_pointer_cast<NBImageMessageBody>(image->messageBodies().front());
    // The thumbnail file is deleted so the model finds no local picture to load.
    std::filesystem::remove(imageBody->thumbnailLocalPath().value_or(""));
    m = rowsModelOf(image);
    EXPECT_EQ(m->type(), 2);
    EXPECT_EQ(m->size(), (ui::Size{1200, 600}));
    EXPECT_FALSE(m->thumbnailImage());
    EXPECT_FALSE(m->image());
    // value_or("-") keeps a missing remote path from matching an empty address by accident; the
    // next check rules out the empty address itself.
    EXPECT_EQ(m->imageRemoteURL(), imageBody->remotePath().value_or("-"));
    EXPECT_FALSE(m->imageRemoteURL().empty());

    m = rowsModelOf(video);
    auto videoBody = std::dynamic_pointer_cast<NBVideoMessageBody>(video->messageBodies().front());
    EXPECT_EQ(m->type(), 3);
    // For a video the thumbnail stands in for the picture: same size, same path, same image.
    EXPECT_EQ(m->thumbnailSize(), m->size());
    EXPECT_EQ(m->localPath(), videoBody->thumbnailLocalPath().value_or(""));
    EXPECT_EQ(m->image(), m->thumbnailImage());

    m = rowsModelOf(place);
    EXPECT_EQ(m->type(), 4);
    EXPECT_EQ(m->address(), "北京大学");
    EXPECT_DOUBLE_EQ(m->latitude(), 39.9);
    EXPECT_DOUBLE_EQ(m->longitude(), 116.3);

    m = rowsModelOf(file);
    EXPECT_EQ(m->type(), 6);
    EXPECT_EQ(m->localPath(), "");
    EXPECT_EQ(rowsModelOf(NBMessage::initWithReceiver(peerUser.name, {}))->type(), 0);

    // A voice without an extension is marked unplayed in the store; built again, nothing changes.
    ASSERT_FALSE(voice->ext());
    m = rowsModelOf(voice);
    EXPECT_EQ(m->type(), 5);
    EXPECT_EQ(m->time(), 2);
    EXPECT_FALSE(m->isPlayed());
    EXPECT_FALSE(m->isPlaying());
    EXPECT_TRUE(m->chatVoice());
    EXPECT_FALSE(m->localPath().empty());
    // Building the model wrote {"isPlayed": false} both into the message and into the stored row,
    // and building again from the stored copy leaves it the same.
    EXPECT_EQ(voice->ext(), (Value{{"isPlayed", false}}));
    auto stored = conversation()->loadMessageWithId(voice->messageId().value_or(""));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->ext(), (Value{{"isPlayed", false}}));
    EXPECT_FALSE(rowsModelOf(stored)->isPlayed());
    EXPECT_EQ(stored->ext(), (Value{{"isPlayed", false}}));

    // With other keys only, the extension is left as it is.
    auto voiceWithExt = receive({{"voice", 1}, {"ext", kMemberExt}});
    EXPECT_FALSE(rowsModelOf(voiceWithExt)->isPlayed());
    EXPECT_EQ(voiceWithExt->ext(), kMemberExt);
}

TEST_F(MessageRowsTest, TheUnplayedMarkIsWrittenOnTheMainQueueOnly) {
    auto voice = receive({{"voice", 1}});
    ASSERT_TRUE(voice && !voice->ext());
    // Built on a queue of its own, as the chat builds its rows.
    auto built = std::async(std::launch::async, [&] { return rowsModelOf(voice); }).get();
    EXPECT_FALSE(built->isPlayed());
    EXPECT_FALSE(voice->ext());  // not yet: the main queue has not run
    // Only once the main queue runs does the mark reach the message and the store.
    t::runUntilIdle();
    EXPECT_EQ(voice->ext(), (Value{{"isPlayed", false}}));
    EXPECT_EQ(conversation()->loadMessageWithId(voice->messageId().value_or(""))->ext(), (Value{{"isPlayed", false}}));
}

TEST_F(MessageRowsTest, GroupRowsNameTheirSender) {
    auto message = receive({{"text", "群里好"}});
    ASSERT_TRUE(message);
    // The same message as a group delivers it: the group sender is named under the avatar.
    message->setIsGroup(true);
    message->setGroupSenderName(std::string("小研"));
    auto model = rowsModelOf(message);
    EXPECT_TRUE(model->isChatGroup());
    EXPECT_EQ(model->username(), "小研");
    auto cell = rowsCellOf(model);
    EXPECT_FALSE(cell->nameLabel()->isHidden());
    EXPECT_EQ(cell->nameLabel()->text(), "小研");
    // The label goes under the avatar: the avatar ends at y 8 + 40 = 48, and the label fills 48 to
    // 68.
    EXPECT_EQ(cell->nameLabel()->frame(), (ui::Rect{5, 48, 40, 20}));
    // 58 for a one-line row plus the 20-point name label gives 78.
    EXPECT_EQ(NBChatViewCell::tableViewHeightForRow(*model), 78);
}

TEST_F(MessageRowsTest, RowHeightsComeFromTheModelAlone) {
    auto shortText = receive({{"text", "在吗"}});
    auto wide = receive({{"image", {1200, 600}}});
    auto tall = receive({{"image", {600, 1200}}});
    auto voice = receive({{"voice", 1}});
    auto place = receive({{"location", {{"lat", 1}, {"lng", 2}, {"address", "图书馆"}}}});
    auto file = receive({{"file", "x"}});
    auto own = sendText("在");
    ASSERT_TRUE(shortText && wide && tall && voice && place && file && own);
    auto unknownSize = rowsModelOf(wide);
    // The size cleared on this model alone stands for an image of unknown size.
    unknownSize->setSize({});
    // Every row here fits bubble + 8 with a floor of 58: 76 gives 84, 136 gives 144, and both 40
    // and 41 give 58. With no size, the bubble takes the wider and the taller of the two image
    // cases.
    struct Case {
        std::string what;
        std::shared_ptr<MessageModel> model;
        ui::Size bubble;
        double row;
    } cases[] = {
        {"one-line text", rowsModelOf(shortText), {0, 40}, 58},
        {"own one-line text", rowsModelOf(own), {0, 40}, 58},
        {"1200 x 600", rowsModelOf(wide), {141, 76}, 84},
        {"600 x 1200", rowsModelOf(tall), {81, 136}, 144},
        {"no size", unknownSize, {141, 136}, 144},
        {"voice", rowsModelOf(voice), {81, 41}, 58},
        {"location", rowsModelOf(place), {116, 111}, 119},
        {"file", rowsModelOf(file), {0, 0}, 58},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NBChatViewCell::tableViewHeightForRow(*c.model), c.row);
        auto cell = rowsCellOf(c.model);
        // A bubble height of 0 marks the kind with no bubble view (the file); its bubble height is
        // still reported as 40.
        if (c.bubble.height == 0) {
            EXPECT_FALSE(cell->bubbleView());
            EXPECT_EQ(NBChatViewCell::bubbleViewHeightForMessageModel(*c.model), 40);
            continue;
        }
        ASSERT_TRUE(cell->bubbleView());
        EXPECT_EQ(cell->bubbleView()->frame().height(), c.bubble.height);
        // A width of 0 means the width is not checked, as for text, whose width follows the text.
        if (c.bubble.width > 0) {
            EXPECT_EQ(cell->bubbleView()->frame().width(), c.bubble.width);
        }
    }
    // A text of three lines grows by its lines.
    auto longText = rowsModelOf(receive({{"text", std::string(80, 'a') + "考研"}}));
    const double lines = NBChatTextBubbleView::textSize(*longText).height;
    // The row is the measured text height plus 16 inside the bubble plus 8 for the row, the same
    // bubble + 8 rule as above.
    EXPECT_EQ(NBChatViewCell::tableViewHeightForRow(*longText), lines + 16 + 8);
    EXPECT_GT(lines, 2 * ui::Font::systemFont(14).lineHeight());
}

TEST_F(MessageRowsTest, CellsByIdentifierSideAndDeliveryState) {
    auto received = receive({{"voice", 1}});
    auto own = sendText("明天见");
    ASSERT_TRUE(received && own);
    // The identifier joins the side with the kind; a file, a kind with no suffix here, gets the
    // side alone.
    EXPECT_EQ(NBChatViewCell::cellIdentifierForMessageModel(*rowsModelOf(own)), "MessageCellSenderText");
    EXPECT_EQ(NBChatViewCell::cellIdentifierForMessageModel(*rowsModelOf(received)), "MessageCellReceiverAudio");
    auto file = NBMessage::initWithReceiver(
        peerUser.name, {NBFileMessageBody::initWithChatObject(NBChatFile::initWithData({1}, "a.txt"))});
    // Setting the sender to the member's own name makes this an own message.
    file->setFrom(me.name);
    EXPECT_EQ(NBChatViewCell::cellIdentifierForMessageModel(*rowsModelOf(file)), "MessageCellSender");

    auto receivedCell = rowsCellOf(received);
    // A received row has its avatar at the left edge, 5 in, and its bubble at 5 + 40 + 5 = 50.
    EXPECT_EQ(receivedCell->headImageView()->frame(), (ui::Rect{5, 8, 40, 40}));
    EXPECT_EQ(receivedCell->headImageView()->layer().cornerRadius, 20);
    EXPECT_EQ(receivedCell->bubbleView()->frame().origin, (ui::Point{50, 8}));
    EXPECT_FALSE(receivedCell->activityView());
    EXPECT_TRUE(receivedCell->nameLabel()->isHidden());
    EXPECT_TRUE(receivedCell->canBecomeFirstResponder());

    auto cell = rowsCellOf(own);
    // An own row mirrors this: avatar at 320 - 5 - 40 = 275, bubble ending 5 to its left at 270.
    EXPECT_EQ(cell->headImageView()->frame(), (ui::Rect{275, 8, 40, 40}));
    const ui::Rect bubble = cell->bubbleView()->frame();
    EXPECT_EQ(bubble.maxX(), 270);
    // The status area by delivery state, 5 left of the bubble and centred on it.
    struct Case {
        NBMessageDeliveryState state;
        bool area, resend, spinner;
    } cases[] = {{NBMessageDeliveryStatePending, true, true, false},
                 {NBMessageDeliveryStateDelivering, true, false, true},
                 {NBMessageDeliveryStateDelivered, false, false, false},
                 {NBMessageDeliveryStateFailed, true, true, false}};
    for (const auto& c : cases) {
        own->setDeliveryState(c.state);
        // The layout is redone after each state change so the cell shows the new state.
        cell->layoutSubviews();
        SCOPED_TRACE(int(c.state));
        EXPECT_EQ(!cell->activityView()->isHidden(), c.area);
        EXPECT_EQ(!cell->retryButton()->isHidden(), c.resend);
        EXPECT_EQ(!cell->activtiy()->isHidden(), c.spinner);
        EXPECT_EQ(cell->activtiy()->isAnimating(), c.spinner);
        EXPECT_TRUE(cell->hasRead()->isHidden());
        EXPECT_EQ(cell->activityView()->frame(),
                  (ui::Rect{bubble.x() - 25, bubble.y() + bubble.height() / 2 - 10, 20, 20}));
    }
    // The peer reads it: "已读" beside the bubble, the area as wide as the mark.
    own->setDeliveryState(NBMessageDeliveryStateDelivered);
    // The read mark is checked once the message is Delivered and the peer has read it.
    ASSERT_NO_FATAL_FAILURE(peerReads(own));
    cell->layoutSubviews();
    EXPECT_FALSE(cell->activityView()->isHidden());
    EXPECT_FALSE(cell->hasRead()->isHidden());
    EXPECT_EQ(cell->hasRead()->text(), "已读");
    EXPECT_EQ(cell->activityView()->frame().width(), cell->hasRead()->frame().width());
    // The widened area keeps the same 5-point gap to the bubble.
    EXPECT_EQ(cell->activityView()->frame().maxX(), bubble.x() - 5);
}

TEST_F(MessageRowsTest, AvatarsOfOwnServicePersonaAndMemberRows) {
    // The member's own avatar address, which the own row must take.
    DataModel::getModel().setHeadPic(Value(std::string(kSiteBase) + "me.jpg"));
    auto own = sendText("hi");
    auto member = receive({{"text", "hi"}, {"ext", kMemberExt}});
    auto service =
        receive({{"text", "有新回答"},
                 {"ext", {{"msg_type", "system_message"}, {"sMessageType", "answer"}, {"nickname", "系统"}}}});
    ASSERT_TRUE(own && member && service);

    auto cell = rowsCellOf(own);
    EXPECT_EQ(cell->messageModel()->headImageURL(), std::string(kSiteBase) + "me.jpg");
    ASSERT_TRUE(cell->headImageView()->image());
    // The placeholder picture shows even for the own row, whose address is set.
    EXPECT_EQ(cell->headImageView()->image()->name(), "chatListCellHead");

    cell = rowsCellOf(member);
    // The member's address is built from the head_id in the extension: the site base, then
    // avatar/20031/180x180.jpg.
    EXPECT_EQ(cell->messageModel()->headImageURL(), std::string(kSiteBase) + "avatar/20031/180x180.jpg");
    ASSERT_TRUE(cell->headImageView()->image());  // shown while the member's picture loads
    EXPECT_EQ(cell->headImageView()->image()->name(), "chatListCellHead");

    // A system_message gets no address, and its picture is chosen by its sMessageType.
    cell = rowsCellOf(service);
    EXPECT_EQ(cell->messageModel()->headImageURL(), "");
    ASSERT_TRUE(cell->headImageView()->image());
    EXPECT_EQ(cell->headImageView()->image()->name(), "SysMessage_Answer");

    // The persona's row: its picture and no address; a service message of the persona is a
    // service message first.
    member->setFrom(std::string("0067"));
    EXPECT_EQ(NBChatViewCell::messageIsVarlieMsgByConversation(member.get()), "Varlie");
    cell = rowsCellOf(member);
    EXPECT_EQ(cell->messageModel()->headImageURL(), "");
    EXPECT_EQ(cell->headImageView()->image()->name(), "SysMessage_Service");
    service->setFrom(std::string("0067"));
    // The service check comes before the persona check, so the persona's answer message keeps the
    // answer picture.
    EXPECT_EQ(rowsCellOf(service)->headImageView()->image()->name(), "SysMessage_Answer");
    EXPECT_FALSE(NBChatViewCell::messageIsServiceMsgByConversation(nullptr));
    EXPECT_FALSE(NBChatViewCell::messageIsVarlieMsgByConversation(own.get()));
}

TEST_F(MessageRowsTest, TapsTravelUpTheChainAsRouterEvents) {
    auto text = receive({{"text", "看 http://a.cn 吧"}});
    auto video = receive({{"video", 1}});
    auto voice = receive({{"voice", 1}});
    auto place = receive({{"location", {{"lat", 1}, {"lng", 2}, {"address", "这里"}}}});
    auto image = receive({{"image", {60, 40}}});
    auto failed = sendText("失败");
    ASSERT_TRUE(text && video && voice && place && image && failed);
    auto screen = std::make_shared<RowsEventScreen>();
    t::showInWindow(screen);
    // Puts one cell on the screen, lets it settle, then clears events so each check sees only the
    // events of its own taps.
    auto show = [&](const std::shared_ptr<NBMessage>& message) {
        auto cell = rowsCellOf(message);
        cell->setFrame({0, 80, 320, cell->frame().height()});
        screen->view()->addSubview(cell);
        t::runUntilIdle();
        screen->events.clear();
        return cell;
    };

    auto cell = show(text);
    auto bubble = std::static_pointer_cast<NBChatTextBubbleView>(cell->bubbleView());
    ASSERT_EQ(bubble->links().size(), 1u);
    EXPECT_EQ(bubble->links()[0], (platform::LinkMatch{2, 11, "http://a.cn"}));
    // Label points: "看" 14 wide, the space 7, so the link's first character starts at x 21.
    const ui::Point label = bubble->textLabel()->frame().origin;
    struct Tap {
        double x;
        std::vector<std::string> events;
    } taps[] = {
        {21.5, {ev::kTextURLTap, ev::kTextContentTap}},  // first character
        {40, {ev::kTextURLTap, ev::kTextContentTap}},
        {10, {ev::kTextContentTap}},  // beside the link
    };
    for (const auto& tap : taps) {
        ASSERT_TRUE(t::tap(bubble, ui::Point{label.x + tap.x, label.y + 5}));
        t::runUntilIdle();
        EXPECT_EQ(screen->names(), tap.events) << tap.x;
        // Only link taps send two events; the first carries the address and the row's model.
        if (screen->events.size() == 2) {
            EXPECT_EQ(std::any_cast<std::string>(screen->events[0].info.at(ev::kURLKey)), "http://a.cn");
            EXPECT_EQ(rowsEventModel(screen->events[0]), cell->messageModel());
        }
        screen->events.clear();
    }
    // The point is in bubble coordinates, outside the label, so only the content tap is sent.
    ASSERT_TRUE(t::tap(bubble, ui::Point{2, 2}));  // on the bubble's edge, beside the label
    t::runUntilIdle();
    EXPECT_EQ(screen->names(), std::vector<std::string>{ev::kTextContentTap});
    ASSERT_TRUE(t::tap(cell->headImageView()));
    t::runUntilIdle();
    EXPECT_EQ(screen->names().back(), ev::kAvatarTap);
    EXPECT_EQ(rowsEventModel(screen->events.back()), cell->messageModel());
    cell->removeFromSuperview();

    cell = show(video);
    auto videoBubble = std::static_pointer_cast<NBChatVideoBubbleView>(cell->bubbleView());
    ASSERT_TRUE(t::tap(videoBubble->videoPlayButton()));
    ASSERT_TRUE(t::tap(videoBubble, ui::Point{15, 12}));
    t::runUntilIdle();
    // The names arrive in the order of the taps: the play button, then the cover.
    EXPECT_EQ(screen->names(), (std::vector<std::string>{ev::kVideoTap, ev::kPhotoBubbleTap}));
    EXPECT_EQ(rowsEventModel(screen->events[1])->type(), 3);
    cell->removeFromSuperview();

    for (const auto& [message, name] :
         {std::pair{voice, ev::kAudioTap}, std::pair{place, ev::kLocationTap}, std::pair{image, ev::kPhotoBubbleTap}}) {
        cell = show(message);
        ASSERT_TRUE(t::tap(cell->bubbleView()));
        t::runUntilIdle();
        EXPECT_EQ(screen->names(), std::vector<std::string>{name});
        cell->removeFromSuperview();
    }

    failed->setDeliveryState(NBMessageDeliveryStateFailed);
    cell = show(failed);
    ASSERT_TRUE(t::tap(cell->retryButton()));
    t::runUntilIdle();
    ASSERT_EQ(screen->names(), std::vector<std::string>{ev::kResendTap});
    // The resend event carries the cell itself, so the screen knows which row to send again.
    EXPECT_EQ(std::any_cast<std::shared_ptr<NBChatViewCell>>(screen->events[0].info.at(ev::kShouldResendCell)), cell);

    // A bubble kind without a tap of its own, and events nobody handles.
    auto plain = NBChatBaseBubbleView::make();
    plain->setModel(cell->messageModel());
    cell->contentView()->addSubview(plain);
    screen->events.clear();
    ui::TapGestureRecognizer recognizer;
    // Called directly, with no real tap; the base bubble sends the generic bubble event.
    plain->bubbleViewPressed(recognizer);
    EXPECT_EQ(screen->names(), std::vector<std::string>{ev::kBubbleTap});
    // The cell leaves the screen first, so this event's chain no longer reaches the recording
    // screen.
    cell->removeFromSuperview();
    cell->routerEvent("someoneElsesEvent", {{"message", 1}});  // ends at the top of its chain
}

TEST_F(MessageRowsTest, TheVoiceBubbleShowsLengthDotAndAnimation) {
    auto received = receive({{"voice", 7}});
    auto own = send({NBVoiceMessageBody::initWithChatObject([] {
        auto voice = NBChatVoice::initWithData(platform::Bytes(64, 1), "mine.amr");
        voice->setDuration(3);
        return voice;
    }())});
    ASSERT_TRUE(received && own);
    auto cell = rowsCellOf(received);
    auto bubble = std::static_pointer_cast<NBChatAudioBubbleView>(cell->bubbleView());
    // The length is shown in whole seconds with a trailing apostrophe: 7 gives "7'".
    EXPECT_EQ(bubble->timeLabel()->text(), "7'");
    // A received voice that was never played shows the unplayed dot.
    EXPECT_FALSE(bubble->isReadView()->isHidden());
    EXPECT_EQ(bubble->animationImageView()->image()->name(), "chat_receiver_audio_playing_full");
    ASSERT_EQ(bubble->animationImageView()->animationImages().size(), 4u);
    EXPECT_EQ(bubble->animationImageView()->animationImages()[0]->name(), "chat_receiver_audio_playing000");
    EXPECT_FALSE(bubble->animationImageView()->isAnimating());
    EXPECT_EQ(bubble->animationImageView()->frame(), (ui::Rect{13, 8, 25, 25}));
    EXPECT_EQ(bubble->timeLabel()->frame(), (ui::Rect{48, 13, 30, 15}));
    // The dot sits at x 73 and y -5, so it hangs over the top edge of the 81-wide bubble on the
    // right.
    EXPECT_EQ(bubble->isReadView()->frame(), (ui::Rect{73, -5, 10, 10}));
    // Played: the dot goes; playing: the frames run.
    auto model = cell->messageModel();
    model->setIsPlayed(true);
    model->setIsPlaying(true);
    // The model is set again after each change, and the bubble then shows the new flags.
    cell->setMessageModel(model);
    EXPECT_TRUE(bubble->isReadView()->isHidden());
    EXPECT_TRUE(bubble->animationImageView()->isAnimating());
    model->setIsPlaying(false);
    cell->setMessageModel(model);
    EXPECT_FALSE(bubble->animationImageView()->isAnimating());

    cell = rowsCellOf(own);
    bubble = std::static_pointer_cast<NBChatAudioBubbleView>(cell->bubbleView());
    EXPECT_EQ(bubble->timeLabel()->text(), "3'");
    EXPECT_TRUE(bubble->isReadView()->isHidden());
    EXPECT_EQ(bubble->animationImageView()->image()->name(), "chat_sender_audio_playing_full");
    EXPECT_EQ(bubble->animationImageView()->animationImages()[3]->name(), "chat_sender_audio_playing_003");
    // The own bubble mirrors the received one: the picture on the right at 43, the length on the
    // left at 8.
    EXPECT_EQ(bubble->animationImageView()->frame(), (ui::Rect{43, 8, 25, 25}));
    EXPECT_EQ(bubble->timeLabel()->frame(), (ui::Rect{8, 13, 30, 15}));
}

TEST_F(MessageRowsTest, TheReadManagerSwitchesVoicesAndMarksTheFirstPlay) {
    auto a = receive({{"voice", 1}, {"ext", kMemberExt}});
    auto b = receive({{"voice", 1}});
    auto text = receive({{"text", "不是语音"}});
    ASSERT_TRUE(a && b && text);
    auto& manager = MessageReadManager::defaultManager();
    // Both calls return the same single manager.
    EXPECT_EQ(&manager, &MessageReadManager::defaultManager());
    std::vector<std::pair<std::shared_ptr<MessageModel>, std::shared_ptr<MessageModel>>> updates;
    // The callback gets the model that stops (or null) and the one that starts (or null).
    auto record = [&](const auto& previous, const auto& current) { updates.push_back({previous, current}); };
    EXPECT_FALSE(manager.stopMessageAudioModel());  // nothing plays

    auto ma = rowsModelOf(a), mb = rowsModelOf(b);
    // A model that is not a voice is refused and the callback is not called.
    EXPECT_FALSE(manager.prepareMessageAudioModel(rowsModelOf(text), record));
    EXPECT_TRUE(updates.empty());
    // The first play of A stores "isPlayed", keeping the other keys.
    EXPECT_TRUE(manager.prepareMessageAudioModel(ma, record));
    // Starting from silence gives (null, A), and A becomes both playing and played.
    EXPECT_EQ(updates.back(), std::pair(std::shared_ptr<MessageModel>(), ma));
    EXPECT_TRUE(ma->isPlaying() && ma->isPlayed());
    Value played = kMemberExt;
    // What is stored is the member's extension with isPlayed set to true.
    played["isPlayed"] = true;
    EXPECT_EQ(conversation()->loadMessageWithId(a->messageId().value_or(""))->ext(), played);
    EXPECT_TRUE(rowsModelOf(conversation()->loadMessageWithId(a->messageId().value_or("")))->isPlayed());
    // B while A plays.
    EXPECT_TRUE(manager.prepareMessageAudioModel(mb, record));
    // Starting B while A plays reports (A, B) and stops A.
    EXPECT_EQ(updates.back(), std::pair(ma, mb));
    EXPECT_FALSE(ma->isPlaying());
    EXPECT_TRUE(mb->isPlaying());
    // B again: it stops.
    EXPECT_FALSE(manager.prepareMessageAudioModel(mb, record));
    EXPECT_EQ(updates.back(), std::pair(mb, std::shared_ptr<MessageModel>()));
    EXPECT_FALSE(mb->isPlaying());
    EXPECT_FALSE(manager.audioMessageModel());
    // The screen's stop.
    EXPECT_TRUE(manager.prepareMessageAudioModel(ma, record));
    // The stop returns the voice that was playing; a second stop finds nothing.
    EXPECT_EQ(manager.stopMessageAudioModel(), ma);
    EXPECT_FALSE(ma->isPlaying());
    EXPECT_FALSE(manager.stopMessageAudioModel());
}

TEST_F(MessageRowsTest, TheBrowserShowsThePicturesOfItsLatestShowing) {
    // Sent only so the member is logged in and talking; the result is otherwise unused.
    auto image = sendText("x");  // logged in and talking; the pictures are the app's own
    auto root = std::make_shared<ui::ViewController>();
    t::showInWindow(root);
    auto& manager = MessageReadManager::defaultManager();
    // An empty list presents nothing.
    manager.showBrowserWithImages({});  // nothing to show: no browser
    t::runUntilIdle();
    EXPECT_FALSE(root->presentedViewController());

    auto picture = ui::Image::named("chatListCellHead"), other = ui::Image::named("imageDownloadFail.png");
    ASSERT_TRUE(picture && other);
    // Entries that are not pictures are dropped, so one photo remains out of the two entries.
    manager.showBrowserWithImages({picture, std::string("not a picture")});
    // Advancing the clock lets the presentation finish.
    t::advance(1);
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(root->presentedViewController());
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->modalTransitionStyle(), ui::ModalTransitionStyle::CrossDissolve);
    auto browser = manager.photoBrowser();
    ASSERT_TRUE(browser);
    EXPECT_EQ(nav->topViewController(), browser);
    EXPECT_EQ(browser->photoCount(), 1);
    ASSERT_TRUE(browser->photoViews()[0]);
    EXPECT_EQ(browser->photoViews()[0]->image(), picture);
    EXPECT_EQ(manager.photos().size(), 1u);
    EXPECT_EQ(manager.numberOfPhotosInPhotoBrowser(*browser), 1u);
    // An index past the end gives no photo.
    EXPECT_FALSE(manager.photoAtIndex(*browser, 1));
    // The browser as the manager sets it up.
    EXPECT_TRUE(browser->displayActionButton() && browser->displayNavArrows() && browser->zoomPhotosToFill());
    EXPECT_FALSE(browser->alwaysShowControls());
    EXPECT_EQ(browser->currentPhotoIndex(), 0u);
    EXPECT_TRUE(browser->navigationItem().rightBarButtonItem());
    EXPECT_TRUE(browser->toolbar());
    // Filling the page would cut most of a square picture away: it is shown whole.
    EXPECT_EQ(browser->photoViews()[0]->zoomScale(), 1);

    // The next showing: the same browser and navigation controller, reloaded with the new pictures.
    root->dismissViewController(false);
    t::advance(1);
    manager.showBrowserWithImages({other, picture});
    t::advance(1);
    // The second showing presents the same navigation controller and browser, reloaded with the
    // new list and back at the first picture.
    EXPECT_EQ(root->presentedViewController(), nav);
    EXPECT_EQ(manager.photoBrowser(), browser);
    EXPECT_EQ(browser->photoCount(), 2);
    EXPECT_EQ(browser->title(), "1 / 2");
    EXPECT_EQ(browser->photoViews()[0]->image(), other);

    root->dismissViewController(false);
    t::advance(1);
    // After an earlier showing, an empty list still presents nothing.
    manager.showBrowserWithImages({});  // the earlier pictures are not shown again
    t::advance(1);
    EXPECT_FALSE(root->presentedViewController());
    (void)image;
}

// A copy of a received message that the SDK does not hold: spoiling it cannot race with what the
// SDK still does with the original (a voice file's download writes its row after the message shows).
std::shared_ptr<NBMessage> rowsDetachedCopy(const std::shared_ptr<NBMessage>& message) {
    // A null message gives a null copy.
    if (!message) return nullptr;
    auto dicts = Value::array();
    for (const auto& body : message->messageBodies())
        if (auto dict = NBMessage::createBodyDictFromMessageBody(body)) dicts.push_back(*dict);
    auto copy = NBMessage::initMessageWithID(message->messageId().value_or(""), message->from().value_or(""),
                                             message->to().value_or(""), NBMessage::createMessageBodysFromDicts(dicts));
    // The extension is copied too, since several cases spoil it.
    copy->setExt(message->ext());
    return copy;
}

TEST_F(MessageRowsTest, BadValuesGiveDefaultsAndNoCrash) {
    auto text = rowsDetachedCopy(receive({{"text", "x"}}));
    auto image = rowsDetachedCopy(receive({{"image", {40, 30}}}));
    auto voice = rowsDetachedCopy(receive({{"voice", 1}}));
    auto place = rowsDetachedCopy(receive({{"location", {{"lat", 1}, {"lng", 2}, {"address", "x"}}}}));
    ASSERT_TRUE(text && image && voice && place);
    auto imageBody = std::dynamic_pointer_cast<NBImageMessageBody>(image->messageBodies().front());
    auto voiceBody = std::dynamic_pointer_cast<NBVoiceMessageBody>(voice->messageBodies().front());
    auto placeBody = std::dynamic_pointer_cast<NBLocationMessageBody>(place->messageBodies().front());
    const std::string notAPicture = std::string(std::getenv("BREVANO_HOME")) + "/not-a-picture.jpg";
    std::ofstream(notAPicture) << "no picture here";
    // The spoils add up: cases on the same message run in order on the same copy, so "huge size"
    // starts from the negative size and the last image case from the huge one.
    struct Case {
        std::string what;
        std::shared_ptr<NBMessage> message;
        std::function<void()> spoil;
        std::function<void(const MessageModel&)> check;
    } cases[] = {
        {"ext a list", voice,
         [&] {
             voice->setExt(Value::array({1, 2}));
         },
         [](const MessageModel& m) { EXPECT_FALSE(m.isPlayed()); }},
        {"isPlayed a text", voice,
         [&] {
             voice->setExt(Value{{"isPlayed", "YES"}});
         },
         [](const MessageModel& m) { EXPECT_FALSE(m.isPlayed()); }},
        {"voice -5 s", voice, [&] { voiceBody->setDuration(-5); },
         [](const MessageModel& m) { EXPECT_EQ(m.time(), 0); }},
        {"voice 10^9 s", voice, [&] { voiceBody->setDuration(1000000000); },
         [](const MessageModel& m) { EXPECT_EQ(m.time(), 1000000000); }},
        {"negative size", image,
         [&] {
             imageBody->setSize({-5, 30});
         },
         [](const MessageModel& m) {
             // The negative width becomes 0 and the height is kept.
             EXPECT_EQ(m.size(), (ui::Size{0, 30}));
         }},
        {"huge size", image,
         [&] {
             imageBody->setSize({1e308, 1e308});
         },
         [](const MessageModel&) {}},
        {"latitude 1e308", place, [&] { placeBody->setLatitude(1e308); },
         [](const MessageModel& m) { EXPECT_EQ(m.latitude(), 0); }},
        {"10,000-character address", place, [&] { placeBody->setAddress(std::string(10000, 'a')); },
         [](const MessageModel& m) { EXPECT_EQ(m.address().size(), 10000u); }},
        {"unknown body", text,
         [&] {
             // The unknown type may yield no body; either way the message holds no known body and
             // its model gets type 0.
             auto body = NBMessage::createMessageBodyForChatter(Value{{"type", "hologram"}, {"msg", "?"}}, "x");
             text->setMessageBodies(body ? NBMessage::Bodies{body} : NBMessage::Bodies{});
         },
         [](const MessageModel& m) { EXPECT_EQ(m.type(), 0); }},
        {"thumbnail no picture", image, [&] { imageBody->setThumbnailLocalPath(notAPicture); },
         [](const MessageModel& m) {
             EXPECT_FALSE(m.thumbnailImage());
             // The bubble falls back to the failed-download picture when the thumbnail file is not
             // a picture.
             EXPECT_EQ(NBChatImageBubbleView::pictureOf(m)->name(), "imageDownloadFail.png");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        auto model = rowsModelOf(c.message);
        c.check(*model);
        auto cell = rowsCellOf(model);
        const double height = NBChatViewCell::tableViewHeightForRow(*model);
        EXPECT_TRUE(std::isfinite(height));
        // Every spoiled row keeps the 58-point floor that one-line rows have.
        EXPECT_GE(height, 58);
        if (cell->bubbleView()) {
            EXPECT_TRUE(std::isfinite(cell->bubbleView()->frame().width()));
            EXPECT_TRUE(std::isfinite(cell->bubbleView()->frame().height()));
        }
        // The read manager must accept any model, voice or not, with a null callback; the stop
        // after it leaves nothing playing for the next case.
        MessageReadManager::defaultManager().prepareMessageAudioModel(model, nullptr);
        MessageReadManager::defaultManager().stopMessageAudioModel();
    }
}

}  // namespace
