// The chat screen's more panel and clearing: the pickers with "isShowPicker", pictures and movies
// as the peer receives them (the movies converted to MPEG-4), a movie that does not convert, the
// delete button and the group's "RemoveAllMessages", and pickers or conversions that end after
// the screen went.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/Chat/ChatNotifications.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Picture.h"
#include "platform/media/Video.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/Widgets.h"
#include "tests/app/Chat/Screen/ChatScreenTestSupport.h"

namespace {

using namespace chatscreentest;
namespace fs = std::filesystem;
namespace cn = chatnotifications;

std::shared_ptr<ui::Image> chatPanelPicture(int width, int height) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 180);
    return ui::Image::fromPixels(width, height, rgba);
}

// The picker's library and camera: one library picture, the camera's picture, and movies that are
// fresh copies of a chosen file, as the real camera's are.
class ChatPanelPictureSource : public ui::PictureSource {
public:
    std::shared_ptr<ui::Image> libraryPicture = chatPanelPicture(64, 48);
    std::shared_ptr<ui::Image> cameraPicture = chatPanelPicture(80, 60);
    std::string movie;                  // what the camera records; "" records nothing
    std::vector<std::string> recorded;  // the copies handed out

    bool hasCamera() const override { return true; }
    std::vector<std::shared_ptr<ui::Image>> library() const override { return {libraryPicture}; }
    std::shared_ptr<ui::Image> takePicture() override { return cameraPicture; }
    bool canRecordMovie() const override { return !movie.empty(); }
    std::optional<std::string> recordMovie() override {
        if (movie.empty()) return std::nullopt;
        fs::path folder = fs::path(std::getenv("BREVANO_HOME")) / ("capture-" + std::to_string(recorded.size()));
        fs::create_directories(folder);
        const fs::path copy = folder / fs::path(movie).filename();
        fs::copy_file(movie, copy, fs::copy_options::overwrite_existing);
        recorded.push_back(copy.string());
        return copy.string();
    }
};

// A movie made by the command-line tool in the test's home.
std::string chatPanelMovie(const std::string& name, const std::string& codecs) {
    const std::string path = std::string(std::getenv("BREVANO_HOME")) + "/" + name;
    const std::string command =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15 -f lavfi -i "
        "sine=frequency=440 -t 1 " +
        codecs + " '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

bool chatPanelShowPicker() {
    return platform::UserDefaults::standardUserDefaults().boolForKey(ChatViewController::kShowPickerDefaultsKey);
}

class ChatPanelTest : public ChatScreenTest {
protected:
    void SetUp() override {
        ChatScreenTest::SetUp();
        ui::ImagePicker::setPictureSource(source);
    }
    void TearDown() override {
        ui::ImagePicker::setPictureSource(nullptr);
        ChatScreenTest::TearDown();
    }

    static std::shared_ptr<DXChatBarMoreView> moreView(ChatViewController& screen) {
        return std::dynamic_pointer_cast<DXChatBarMoreView>(screen.chatToolBar()->moreView());
    }
    // The more panel opened with the bar's button, then one of its buttons tapped.
    using PanelButton = const std::shared_ptr<ui::Button>& (DXChatBarMoreView::*)() const;
    static void tapPanel(ChatViewController& screen, PanelButton button) {
        auto more = moreView(screen);
        if (!more->superview()) {
            ASSERT_TRUE(t::tap(screen.chatToolBar()->moreButton()));
        }
        t::runUntilIdle();
        ASSERT_TRUE(t::tap(((*more).*button)()));
        t::runUntilIdle();
    }
    static bool pickerShown(ChatViewController& screen) {
        auto presented = t::presented();
        return screen.imagePicker() &&
               std::find(presented.begin(), presented.end(), screen.imagePicker()) != presented.end();
    }
    // The picker's own screen: the library's tiles, or the camera's shutter (tag 1).
    static std::shared_ptr<ui::Button> pickerButton(ChatViewController& screen, int64_t tag) {
        auto top = screen.imagePicker()->topViewController();
        for (const auto& button : t::find<ui::Button>(top->view()))
            if (button->tag() == tag) return button;
        return nullptr;
    }
    // What the peer received, once there are `count`.
    static std::vector<Value> receivedBy(ChatPeerClient& peer, size_t count) {
        peer.client->waitForEvent("didReceiveMessage", count);
        return peer.received();
    }
    // The peer's copy of the received message's file, downloaded.
    static Value fetched(ChatPeerClient& peer, const Value& message) {
        auto reply = peer.client->request("fetch " + message["id"].get<std::string>());
        EXPECT_TRUE(reply["error"].is_null()) << reply.dump();
        return reply["message"]["bodies"][0];
    }
    static size_t hintCount(const std::string& text) {
        auto hints = t::hints();
        return size_t(std::count(hints.begin(), hints.end(), text));
    }
    static bool hinted(const std::string& text) { return hintCount(text) > 0; }
    // The conversion's progress panel is gone (it takes the screen's touches while it shows).
    static bool converted(ChatViewController& screen) {
        auto hud = HUD(screen);
        return !hud || !hud->isShown();
    }

    std::shared_ptr<ChatPanelPictureSource> source = std::make_shared<ChatPanelPictureSource>();
};

// "isShowPicker" is YES exactly while a picker is up: after each action, until its pick or
// cancel; every action ends editing first.
TEST_F(ChatPanelTest, IsShowPickerWhileAPickerIsUp) {
    launchChatting();
    source->movie = chatPanelMovie("clip.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac");
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    using Action = void (ChatViewController::*)(DXChatBarMoreView&);
    struct Case {
        const char* what;
        PanelButton button;
        Action action;
        int64_t choice;  // the tile or shutter tapped; -1 cancels
    } cases[] = {
        {"library, pick", &DXChatBarMoreView::photoButton, &ChatViewController::moreViewPhotoAction, 0},
        {"library, cancel", &DXChatBarMoreView::photoButton, &ChatViewController::moreViewPhotoAction, -1},
        {"camera, pick", &DXChatBarMoreView::takePicButton, &ChatViewController::moreViewTakePicAction, 1},
        {"camera, cancel", &DXChatBarMoreView::takePicButton, &ChatViewController::moreViewTakePicAction, -1},
        {"video, pick", &DXChatBarMoreView::videoButton, &ChatViewController::moreViewVideoAction, 1},
        {"video, cancel", &DXChatBarMoreView::videoButton, &ChatViewController::moreViewVideoAction, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tapPanel(*screen, c.button);
        EXPECT_TRUE(pickerShown(*screen));
        EXPECT_TRUE(chatPanelShowPicker());
        if (c.choice < 0) {
            screen->imagePicker()->cancel();
        } else {
            auto button = pickerButton(*screen, c.choice);
            ASSERT_TRUE(button);
            ASSERT_TRUE(t::tap(button));
        }
        t::runUntilIdle();
        EXPECT_FALSE(pickerShown(*screen));
        EXPECT_FALSE(chatPanelShowPicker());
        ASSERT_TRUE(waitFor([&] { return converted(*screen); }, 60));

        // Editing ends before the picker comes.
        screen->chatToolBar()->inputTextView()->becomeFirstResponder();
        ASSERT_TRUE(screen->chatToolBar()->inputTextView()->isFirstResponder());
        ((*screen).*(c.action))(*moreView(*screen));
        EXPECT_FALSE(screen->chatToolBar()->inputTextView()->isFirstResponder());
        EXPECT_TRUE(chatPanelShowPicker());
        screen->imagePicker()->cancel();
        t::runUntilIdle();
    }
    // The picks sent two pictures and a movie.
    EXPECT_EQ(receivedBy(senior, 3).size(), 3u);

    // Appearing writes NO whatever was left.
    platform::UserDefaults::standardUserDefaults().setBool(true, ChatViewController::kShowPickerDefaultsKey);
    screen->viewWillAppear(false);
    EXPECT_FALSE(chatPanelShowPicker());
}

// A library and a camera picture reach the peer as JPEGs named "image.jpg" of their sizes; a
// cancelled picker sends nothing.
TEST_F(ChatPanelTest, PicturesReachThePeerAsJpegs) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);

    tapPanel(*screen, &DXChatBarMoreView::photoButton);
    screen->imagePicker()->cancel();
    tapPanel(*screen, &DXChatBarMoreView::photoButton);
    ASSERT_TRUE(t::tap(pickerButton(*screen, 0)));
    tapPanel(*screen, &DXChatBarMoreView::takePicButton);
    screen->imagePicker()->cancel();
    tapPanel(*screen, &DXChatBarMoreView::takePicButton);
    ASSERT_TRUE(t::tap(pickerButton(*screen, 1)));

    auto received = receivedBy(senior, 2);
    ASSERT_EQ(received.size(), 2u);
    // The two uploads may finish in either order.
    std::vector<std::pair<int, int>> sizes;
    for (const auto& message : received) {
        auto body = fetched(senior, message);
        EXPECT_EQ(body["type"], int(NBMessageBodyTypeImage));
        EXPECT_EQ(body["displayName"], "image.jpg");
        auto picture = platform::media::Picture::fromFile(body["local"].get<std::string>());
        ASSERT_TRUE(picture) << body.dump();
        sizes.emplace_back(picture->width(), picture->height());
        std::ifstream file(body["local"].get<std::string>(), std::ios::binary);
        EXPECT_EQ(file.get(), 0xFF);  // the JPEG signature
        EXPECT_EQ(file.get(), 0xD8);
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{64, 48}, {80, 60}}));
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 2; }));
    waitFor([] { return false; }, 1);
    EXPECT_EQ(senior.received().size(), 2u);
}

// A ".mov" and an ".mp4" movie reach the peer as MPEG-4 "video.mp4" files that decode, the picked
// file gone; a movie that does not convert sends nothing, hints and leaves no file behind.
TEST_F(ChatPanelTest, MoviesAreConvertedToMpeg4) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    struct Case {
        std::string movie;
        bool converts;
    } cases[] = {
        {chatPanelMovie("clip.mov", "-c:v mjpeg -c:a pcm_s16le"), true},
        // An ".mp4" whose copy would take its own name.
        {chatPanelMovie("clip.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac"), true},
        {std::string(std::getenv("BREVANO_HOME")) + "/broken.mov", false},
        {chatPanelMovie("sound.m4a", "-map 1 -c:a aac"), false},
    };
    std::ofstream(cases[2].movie) << "not a movie at all";
    size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movie);
        source->movie = c.movie;
        tapPanel(*screen, &DXChatBarMoreView::videoButton);
        auto shutter = pickerButton(*screen, 1);
        ASSERT_TRUE(shutter);
        ASSERT_TRUE(t::tap(shutter));
        EXPECT_FALSE(pickerShown(*screen));
        const fs::path picked = source->recorded.back();
        ASSERT_TRUE(waitFor([&] { return !fs::exists(picked) && converted(*screen); }, 60));
        if (c.converts) {
            auto received = receivedBy(senior, ++sent);
            ASSERT_EQ(received.size(), sent);
            auto body = fetched(senior, received.back());
            EXPECT_EQ(body["type"], int(NBMessageBodyTypeVideo));
            EXPECT_EQ(body["displayName"], "video.mp4");
            const std::string local = body["local"];
            std::ifstream file(local, std::ios::binary);
            char head[8] = {};
            file.read(head, 8);
            EXPECT_EQ(std::string(head + 4, 4), "ftyp");
            auto asset = platform::media::VideoAsset::open(local);
            ASSERT_TRUE(asset);
            EXPECT_NEAR(asset->duration(), 1.0, 0.2);
            auto frame = asset->frameAt(0.5);
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->width(), 160);
            EXPECT_EQ(frame->height(), 120);
        } else {
            ASSERT_TRUE(waitFor([] { return hinted("视频处理失败"); }, 30));
            // Only the picked file was in its folder, and nothing is left there.
            EXPECT_TRUE(fs::is_empty(picked.parent_path()));
        }
    }
    waitFor([] { return false; }, 1);
    EXPECT_EQ(senior.received().size(), 2u);
}

// Clearing: with no rows only the hint; the delete button asks, "cancel" keeps everything, "ok"
// empties the rows and the store. "RemoveAllMessages" clears this group's chat with the hint; another
// group's changes nothing and shows nothing.
TEST_F(ChatPanelTest, ClearingTheConversation) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    ASSERT_TRUE(t::tap(screen->navigationItem().rightBarButtonItem()));
    EXPECT_TRUE(hinted("没有聊天记录"));
    EXPECT_TRUE(t::alerts().empty());

    screen->sendTextMessage("一");
    screen->sendTextMessage("二");
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 2; }));
    for (const char* answer : {"取消", "确定"}) {
        ASSERT_TRUE(t::tap(screen->navigationItem().rightBarButtonItem()));
        ASSERT_EQ(t::alerts().size(), 1u);
        EXPECT_EQ(t::alerts()[0]->title(), "提示");
        EXPECT_EQ(t::alerts()[0]->message(), "确定删除全部聊天记录？");
        ASSERT_TRUE(t::answerAlert(answer));
        settle(*screen);
    }
    EXPECT_TRUE(screen->dataSource().empty());
    EXPECT_TRUE(screen->messages().empty());
    EXPECT_FALSE(screen->conversation()->latestMessage());
    // New rows start with a time row again.
    screen->sendTextMessage("三");
    ASSERT_TRUE(waitForRows(*screen, [&] { return !screen->dataSource().empty(); }));
    EXPECT_EQ(rowTexts(*screen), (std::vector<std::string>{"T", "三"}));

    // The group's chat.
    auto group = open("1700000000041", true);
    group->sendTextMessage("群里的话");
    ASSERT_TRUE(waitForRows(*group, [&] { return messageRowCount(*group) == 1; }));
    const size_t hintsBefore = hintCount("没有聊天记录");
    cn::postGroupNotification(cn::kRemoveAllMessages, "1700000000042");
    group->removeAllMessagesOfGroup("1700000000042");
    settle(*group);
    EXPECT_EQ(messageRowCount(*group), 1u);
    EXPECT_LE(hintCount("没有聊天记录"), hintsBefore);
    cn::postGroupNotification(cn::kRemoveAllMessages, "1700000000041");
    settle(*group);
    EXPECT_TRUE(group->dataSource().empty());
    EXPECT_FALSE(group->conversation()->latestMessage());
    EXPECT_TRUE(hinted("没有聊天记录"));
    // The one-to-one chat is no group: the notification leaves it alone.
    cn::postGroupNotification(cn::kRemoveAllMessages, senior.user.name);
    settle(*screen);
    EXPECT_EQ(messageRowCount(*screen), 1u);
}

// A picker that picks, and a conversion that ends, after the chat screen went: nothing is sent and
// nothing is touched (AddressSanitizer watches the builds that run under it).
TEST_F(ChatPanelTest, PickerAndConversionOutliveTheScreen) {
    launchChatting();
    auto senior = peer("senior");
    source->movie = chatPanelMovie("late.mov", "-c:v mjpeg -c:a pcm_s16le");
    std::weak_ptr<ChatViewController> gone;
    std::shared_ptr<ui::ImagePicker> picker;
    {
        auto screen = open(senior.user.name);
        gone = screen;
        tapPanel(*screen, &DXChatBarMoreView::photoButton);
        picker = screen->imagePicker();
        ASSERT_TRUE(pickerShown(*screen));
        nav()->popViewController(false);
    }
    t::runUntilIdle();
    ASSERT_TRUE(gone.expired());
    picker->pick(source->libraryPicture);
    // Without the screen the picker closes itself.
    picker->cancel();
    t::runUntilIdle();
    EXPECT_TRUE(t::presented().empty());

    // The conversion starts, then the screen goes.
    {
        auto screen = open(senior.user.name);
        gone = screen;
        tapPanel(*screen, &DXChatBarMoreView::videoButton);
        ASSERT_TRUE(t::tap(pickerButton(*screen, 1)));
        nav()->popViewController(false);
    }
    t::runUntilIdle();
    ASSERT_TRUE(waitFor([&] { return gone.expired() && !fs::exists(source->recorded.back()); }, 30));
    // Its copy went too: nobody sends it.
    ASSERT_TRUE(waitFor([&] { return fs::is_empty(fs::path(source->recorded.back()).parent_path()); }, 30));
    waitFor([] { return false; }, 1);
    EXPECT_TRUE(senior.received().empty());
}

}  // namespace
