// Pictures of the chat's rows, own and received, of every kind, and of the input bar in each of its
// modes, drawn into the build folder (build/scenario-shots/chat-rows) for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "BuildPaths.h"
#include "MessageRowsTestSupport.h"
#include "app/Chat/DXChatBarMoreView.h"
#include "app/Chat/DXMessageToolBar.h"
#include "app/Chat/DXRecordView.h"
#include "app/Chat/NBChatImageBubbleView.h"
#include "app/Chat/NBChatTimeCell.h"
#include "app/Chat/NBChatViewCell.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "app/Chat/MessageReadManager.h"
#include "platform/ui/render/Renderer.h"

namespace {

using namespace rowstest;
namespace t = ui::testing;
namespace fs = std::filesystem;

// Fixture for the picture tests: on top of the service fixture it sets up text measuring, the
// output folder and one grey screen shown in the key window, which every test draws into.
class MessageRowsPicturesTest : public RowsServiceTest {
protected:
    void SetUp() override {
        RowsServiceTest::SetUp();
        // Returns early if the base setup skipped the test or failed fatally, so the text metrics,
        // the folder and the screen are never set up for a test that will not run.
        if (IsSkipped() || HasFatalFailure()) return;
        // Installed before any cell is built, so every text size measured during layout comes from
        // these metrics.
        ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
        shots = fs::path(BREVANO_BINARY_DIR) / "scenario-shots" / "chat-rows";
        // create_directories makes missing parents and does nothing if the folder exists, so each
        // run overwrites the PNGs of the same names.
        fs::create_directories(shots);
        screen = std::make_shared<ui::ViewController>();
        t::showInWindow(screen);
        screen->view()->setBackgroundColor(ui::Color::rgb255(235, 235, 235));
    }
    // Stacks the rows under the status bar, a time row first, and draws the screen.
    void drawRows(const std::string& name, const std::vector<std::shared_ptr<NBMessage>>& messages) {
        // Iterates over a copy of the subview list, because removeFromSuperview changes the live
        // list while it is being walked.
        for (const auto& v : std::vector<std::shared_ptr<ui::View>>(screen->view()->subviews()))
            v->removeFromSuperview();
        auto time = std::make_shared<NBChatTimeCell>();
        time->setFrame({0, 20, 320, NBChatTimeCell::kHeight});
        time->textLabel()->setText("今天 09:30");
        screen->view()->addSubview(time);
        // y is the top of the next row; it starts right under the time row, which sits below the
        // 20-point status bar.
        double y = 20 + NBChatTimeCell::kHeight;
        for (const auto& message : messages) {
            auto model = MessageModelManager::modelWithMessage(message);
            auto cell =
                NBChatViewCell::initWithMessageModel(model, NBChatViewCell::cellIdentifierForMessageModel(*model));
            // The row height comes from the model alone, before the cell is laid out; the frame
            // then gives the cell exactly that height.
            const double height = NBChatViewCell::tableViewHeightForRow(*model);
            cell->setFrame({0, y, 320, height});
            // A clear cell lets the grey screen show between the bubbles.
            cell->setBackgroundColor(ui::Color::clearColor());
            cell->setMessageModel(model);
            screen->view()->addSubview(cell);
            y += height;
        }
        // 568 is the screen height used throughout these pictures; an overflow fails the check,
        // but the picture is still written so it can be looked at.
        EXPECT_LE(y, 568) << name << " does not fit the screen";
        draw(name);
    }
    void draw(const std::string& name) {
        // Lets pending main-queue work, such as layout, run first so the PNG shows its settled
        // state.
        t::runUntilIdle();
        std::string error;
        // writePNG reports a failure through the error string, which is printed with the failed
        // check.
        EXPECT_TRUE(ui::render::Renderer().writePNG(*t::keyWindow(), (shots / (name + ".png")).string(), &error))
            << error;
    }

    fs::path shots;
    std::shared_ptr<ui::ViewController> screen;
};

TEST_F(MessageRowsPicturesTest, RowsOfEveryKindAndTheInputBarInEachMode) {
    DataModel::getModel().setHeadPic(Value(std::string(kSiteBase) + "me.jpg"));
    const Value ext = {{"head_id", "20031"}, {"nickname", "学姐"}};
    auto textOne = receive({{"text", "在吗？[:D]"}, {"ext", ext}});
    auto textThree =
        receive({{"text", "复试资料在 www.kaoyan.cn/fushi 上，记得先看去年的真题和导师的论文，有问题随时问我。"},
                 {"ext", ext}});
    auto image = receive({{"image", {1200, 600}}, {"ext", ext}});
    auto voice = receive({{"voice", 7}, {"ext", ext}});
    auto video = receive({{"video", 4}, {"ext", ext}});
    auto place = receive(
        {{"location", {{"lat", 39.99}, {"lng", 116.31}, {"address", "北京市海淀区颐和园路5号"}}}, {"ext", ext}});
    auto file = receive({{"file", "笔记"}, {"ext", ext}});
    ASSERT_TRUE(textOne && textThree && image && voice && video && place && file);
    drawRows("received-text-image-voice", {textOne, textThree, image, voice});
    drawRows("received-video-location-file", {video, place, file});

    auto ownOne = sendText("在的 \U0001F604");
    auto ownThree = sendText("好的，谢谢学姐！我今晚先把 http://a.cn/list 上的书单看完，明天再来请教复试的问题。");
    auto ownImage = send({NBImageMessageBody::initWithImage(
        NBChatImage::initWithUIImage(
            platform::media::Picture::fromPixels(600, 1200, std::vector<uint8_t>(600 * 1200 * 4, 200)), "tall.jpg"),
        nullptr)});
    auto ownVoice = send({NBVoiceMessageBody::initWithChatObject([] {
        auto v = NBChatVoice::initWithData(platform::Bytes(64, 1), "mine.amr");
        v->setDuration(12);
        return v;
    }())});
    ASSERT_TRUE(ownOne && ownThree && ownImage && ownVoice);
    ASSERT_NO_FATAL_FAILURE(peerReads(ownOne));
    ownVoice->setDeliveryState(NBMessageDeliveryStateFailed);
    drawRows("own-text-read-image", {ownOne, ownThree, ownImage});
    ownThree->setDeliveryState(NBMessageDeliveryStateDelivering);
    drawRows("own-voice-failed-delivering", {ownVoice, ownThree});

    // The input bar: typing with the keyboard, holding to talk, the emoji and the more panels.
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>(screen->view()->subviews())) v->removeFromSuperview();
    // Placed at the screen's bottom: 568 - 46 = 522 for the top of a 46-point-high bar.
    auto bar = std::make_shared<DXMessageToolBar>(ui::Rect{0, 568 - 46, 320, 46});
    // In the bar's own coordinates the more panel starts at y 46, right under the bar's 46-point
    // height.
    bar->setMoreView(DXChatBarMoreView::initWithFrame({0, 46, 320, 80}, DXChatBarMoreView::kKindChat));
    screen->view()->addSubview(bar);
    t::runUntilIdle();
    draw("bar-idle");
    // The steps run in order and each picture shows the state left by the step before it: typed
    // text, then the emoji panel, then the more panel, then the switch to hold-to-talk.
    ASSERT_TRUE(t::type(bar->inputTextView(), "明天几点见？"));
    draw("bar-typing");
    ASSERT_TRUE(t::tap(bar->faceButton()));
    draw("bar-emoji");
    ASSERT_TRUE(t::tap(bar->moreButton()));
    draw("bar-more");
    ASSERT_TRUE(t::tap(bar->styleChangeButton()));
    auto& window = *t::keyWindow();
    // A point inside the record button, converted to window coordinates because the window's touch
    // calls take those.
    const auto talk = bar->recordButton()->convertPoint({80, 18}, nullptr);
    window.touchDown(talk);
    // The record view is put on the screen so it appears in the pictures taken while the finger is
    // down.
    screen->view()->addSubview(bar->recordView());
    // A fixed meter level keeps the drawn level the same on every run.
    static_cast<DXRecordView&>(*bar->recordView()).setMeterSource([] { return 0.42; });
    // Moves the test clock 0.2 s forward so timed updates of the holding state happen before the
    // picture.
    t::advance(0.2);
    draw("bar-voice-holding");
    // The finger is dragged 150 points up from where it went down; the next picture is named for
    // the cancel state.
    window.touchMove({talk.x, talk.y - 150});
    draw("bar-voice-cancel");
    window.touchUp({talk.x, talk.y - 150});
    draw("bar-voice");
    // The last PNG must exist on disk, showing that the final write went through.
    EXPECT_TRUE(fs::exists(shots / "bar-voice.png"));
}

// A received video shows its cover as a sent one does, whether the peer sent the movie or
// forwarded the member's own (as the echoing senior does): the cover is drawn in the bubble.
TEST_F(MessageRowsPicturesTest, AReceivedVideoShowsItsCover) {
    const std::string movie = std::string(BREVANO_SOURCE_DIR) + "/scenarios/media/movie.mov";
    // The member's own sent video; its model gives the cover size the received ones are compared
    // with.
    auto sent = send({NBVideoMessageBody::initWithChatObject(NBChatVideo::initWithFile(movie, "video.mp4"))});
    // The peer's side reports the sent message; its id there names the peer's copy that the second
    // case forwards back.
    auto onPeer = peer->waitForEvent("didReceiveMessage");
    ASSERT_FALSE(onPeer.is_null());
    const std::string peersCopy = onPeer["message"]["id"];
    // The peer fetches its copy first, and the request must come back without an error.
    ASSERT_TRUE(peer->request("fetch " + peersCopy)["error"].is_null());
    struct Case {
        const char* name;
        std::shared_ptr<NBMessage> message;
    } cases[] = {
        {"sent by the peer", receive({{"videoFile", movie}})},
        {"the member's own forwarded back", receiveFromPeer("forward", {{"id", peersCopy}, {"to", me.name}})},
    };
    // The sent row comes first, so the picture puts the own cover next to the received ones.
    std::vector<std::shared_ptr<NBMessage>> shown{sent};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.message);
        auto body = std::dynamic_pointer_cast<NBVideoMessageBody>(c.message->messageBodies().at(0));
        ASSERT_TRUE(body);
        // Polls by reloading the message from the conversation each time, until its thumbnail
        // download has succeeded and the thumbnail file exists.
        ASSERT_TRUE(waitFor([&] {
            auto stored = conversation()->loadMessageWithId(c.message->messageId().value_or(""));
            auto video =
                stored ? std::dynamic_pointer_cast<NBVideoMessageBody>(stored->messageBodies().at(0)) : nullptr;
            return video && video->thumbnailDownloadStatus() == NBAttachmentDownloadStatusSucceeded &&
                   fs::exists(video->thumbnailLocalPath().value_or(""));
        }));
        // The model is built from the stored copy after the wait, so it sees the downloaded
        // thumbnail.
        auto stored = conversation()->loadMessageWithId(c.message->messageId().value_or(""));
        auto model = MessageModelManager::modelWithMessage(stored);
        ASSERT_TRUE(model->thumbnailImage());
        // The cover's size: the first frame fitted into 120 x 90, as the sender made it.
        EXPECT_EQ(model->size(), MessageModelManager::modelWithMessage(sent)->size());
        shown.push_back(stored);
    }
    drawRows("received-videos", shown);
    // Every bubble draws its cover, none the picture of a failed download.
    auto bubbles = t::find<NBChatVideoBubbleView>(screen->view());
    // One video bubble per shown row: the sent one plus the two received cases.
    ASSERT_EQ(bubbles.size(), shown.size());
    // Records the draw operations of the whole window once; each cover must then appear as a
    // Picture operation holding that same image object.
    const auto ops = ui::render::Renderer().record(*t::keyWindow()).ops;
    for (const auto& bubble : bubbles) {
        auto cover = bubble->imageView()->image();
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover, bubble->model()->thumbnailImage());
        EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [&](const ui::render::DrawOp& op) {
            return op.kind == ui::render::DrawOp::Kind::Picture && op.image == cover;
        }));
    }
    const auto failed = ui::Image::named("imageDownloadFail.png");
    // The picture for a failed download must appear in no Picture operation at all.
    for (const auto& op : ops) EXPECT_FALSE(op.kind == ui::render::DrawOp::Kind::Picture && op.image == failed);
}

TEST_F(MessageRowsPicturesTest, ThePhotoBrowserOverTheScreen) {
    auto image = receive({{"image", {1200, 600}}});
    ASSERT_TRUE(image);
    auto model = MessageModelManager::modelWithMessage(image);
    // Uses the full image if the model has one, otherwise its thumbnail.
    auto wide = model->image() ? model->image() : model->thumbnailImage();
    ASSERT_TRUE(wide);
    // A tall grey 300 x 900 picture, the opposite shape of the wide 1200 x 600 one.
    auto tall = ui::Image::fromPixels(300, 900, std::vector<uint8_t>(300 * 900 * 4, 160));
    auto& manager = MessageReadManager::defaultManager();
    manager.showBrowserWithImages({wide, tall});
    t::advance(6);  // the controls fade out as the browser opens and come back
    draw("browser-first");
    auto browser = manager.photoBrowser();
    // Tapping next moves to the second picture; the title reads index over count.
    ASSERT_TRUE(t::tap(browser->nextButton()));
    draw("browser-second");
    EXPECT_EQ(browser->title(), "2 / 2");
}

}  // namespace
