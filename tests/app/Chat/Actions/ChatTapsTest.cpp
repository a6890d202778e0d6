// The cells' taps as the chat screen answers them: links, avatars and the system question by event
// name; voices played, switched and stopped with the proximity sensor; pictures, films and places
// opened, their files fetched first when missing.
#include <gtest/gtest.h>

#include <filesystem>

#include "BuildPaths.h"
#include "ChatActionsTestSupport.h"
#include "app/Chat/LocationViewController.h"
#include "app/QA/QuestionDetailViewController.h"
#include "app/Views/UIViewController+HUD.h"
#include "app/Seniors/SeniorPersonPageInfoViewController.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Proximity.h"
#include "platform/ui/Application.h"
#include "platform/ui/MoviePlayer.h"
#include "platform/ui/PhotoAlbum.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/Core/Nimbrel.h"

namespace {

using namespace chatactionstest;
using platform::media::Proximity;

// A smooth picture, as a JPEG.
platform::Bytes gradientJpeg(int width, int height) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / width), p[1] = uint8_t(y * 255 / height), p[2] = 128, p[3] = 255;
        }
    return ui::Image::fromPixels(width, height, std::move(rgba))->jpegData(0.8);
}

class ChatTapsTest : public ChatActionsTest {
protected:
    void SetUp() override {
        ChatActionsTest::SetUp();
        // Before the device manager looks for one at launch.
        Proximity::installSensor();
    }
    void TearDown() override {
        Proximity::installSensor(false);
        ChatActionsTest::TearDown();
    }
    static std::shared_ptr<ui::ViewController> top() { return nav()->topViewController(); }
    template <class T>
    static std::shared_ptr<T> presentedOf() {
        for (const auto& controller : t::presented())
            if (auto found = std::dynamic_pointer_cast<T>(controller)) return found;
        return nullptr;
    }
    static bool browserShown() {
        auto photos = readManager().photoNavigationController();
        for (const auto& controller : t::presented())
            if (controller == photos) return true;
        return false;
    }
    static void dismissPresented() {
        if (auto presented = tab().presentedViewController()) presented->dismissViewController(false);
        t::runUntilIdle();
    }
};

TEST_F(ChatTapsTest, EventsByNameLinksAvatarsAndTheSystemQuestion) {
    launchChatting();
    auto senior = peer("senior");
    auto theirs = storeText(senior.user.name, "看这个 https://example.com/a", nowMs() - 2000);
    auto own = NBMessage::initWithReceiver(senior.user.name, me.name,
                                           {NBTextMessageBody::initWithChatObject(NBChatText::initWithText("我的"))});
    own->setTimestamp(nowMs() - 1000);
    ASSERT_TRUE(chat()->insertMessageToDB(own, true));
    auto screen = open(senior.user.name, false, [](ChatViewController& s) {
        s.setMemberId("20031");
        s.setMemberName("陈思远");
        s.setMemberPhone("13912345678");
    });
    ASSERT_EQ(messageRowCount(*screen), 2u);
    auto theirModel = modelOf(*screen, theirs->messageId().value_or(""));
    auto ownModel = modelOf(*screen, own->messageId().value_or(""));
    ASSERT_TRUE(theirModel && ownModel);

    // Links: the application opens web addresses only.
    struct Link {
        std::string url;
        bool opens;
    } links[] = {{"https://example.com/a", true}, {"http://example.com/b", true}, {"tel:10086", false},
                 {"javascript:alert(1)", false},  {"file:///etc/passwd", false},  {"", false}};
    for (const auto& link : links) {
        const size_t before = ui::Application::shared().openedURLs().size();
        screen->routerEvent(ev::kTextURLTap, {{ev::kMessageKey, theirModel}, {ev::kURLKey, link.url}});
        EXPECT_EQ(ui::Application::shared().openedURLs().size(), before + (link.opens ? 1 : 0)) << link.url;
    }
    // No address, an unknown event and a text tap outside the system question: nothing.
    const size_t stack = t::navStack().size();
    screen->routerEvent(ev::kTextURLTap, {{ev::kMessageKey, theirModel}});
    screen->routerEvent("kSomethingElse", {{ev::kMessageKey, theirModel}});
    screen->routerEvent(ev::kBubbleTap, {{ev::kMessageKey, theirModel}});
    tapEvent(*screen, ev::kTextContentTap, theirModel);
    tapEvent(*screen, ev::kAudioTap, nullptr);
    EXPECT_EQ(t::navStack().size(), stack);
    EXPECT_TRUE(t::hints().empty());

    // Avatars: the peer's opens the page the opener named, the member's own opens the own page.
    ASSERT_TRUE(t::tap(cellOf(*screen, *theirModel)->headImageView()));
    settle(*screen);
    auto page = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->memberId(), "20031");
    EXPECT_EQ(page->memberName(), "陈思远");
    EXPECT_EQ(page->memberPhone(), "13912345678");
    EXPECT_TRUE(page->hidesBottomBarWhenPushed());
    nav()->popViewController(false);
    settle(*screen);
    tapEvent(*screen, ev::kAvatarTap, ownModel);
    page = std::dynamic_pointer_cast<SeniorPersonPageInfoViewController>(top());
    ASSERT_TRUE(page);
    const auto& profile = DataModel::getModel();
    EXPECT_EQ(page->memberId(), Utility::convertToString(profile.UserId()));
    EXPECT_EQ(page->memberName(), Utility::convertToString(profile.userName()));
    EXPECT_EQ(page->memberPhone(), Utility::convertToString(profile.loginName()));
    nav()->popViewController(false);
    settle(*screen);

    // The system question: the avatar and the text open the question by its id.
    auto system = open("系统消息", false, [](ChatViewController& s) {
        s.setBIsSysQuestion(true);
        s.setMemberId("7788");
    });
    for (const char* event : {ev::kAvatarTap, ev::kTextContentTap}) {
        tapEvent(*system, event, theirModel);
        auto question = std::dynamic_pointer_cast<QuestionDetailViewController>(top());
        ASSERT_TRUE(question) << event;
        EXPECT_TRUE(question->bSystemMsgFlag());
        EXPECT_EQ(question->objectId(), "7788");
        EXPECT_TRUE(question->hidesBottomBarWhenPushed());
        nav()->popViewController(false);
        settle(*system);
    }
}

// A tap plays (animation, sensor on), a second stops; B while A plays keeps B playing when A's end
// comes; the end redraws and switches the sensor off. The first play is acknowledged once and
// stored, so the dot stays away after reopening.
TEST_F(ChatTapsTest, VoicesPlayStopSwitchAndAreAcknowledgedOnce) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    auto a = receive(senior, *screen, {{"voice", 2}});
    auto b = receive(senior, *screen, {{"voice", 2}});
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->isPlayed());
    auto device = Nimbrel::sharedInstance()->deviceManager();

    // Through the bubble's own tap.
    auto cell = cellOf(*screen, *a);
    ASSERT_TRUE(cell && t::tap(cell->bubbleView()));
    settle(*screen);
    EXPECT_TRUE(a->isPlaying());
    EXPECT_TRUE(a->isPlayed());
    EXPECT_TRUE(screen->isPlayingAudio());
    EXPECT_TRUE(Proximity::isMonitoringEnabled());
    EXPECT_EQ(readManager().audioMessageModel(), a);
    ASSERT_TRUE(waitFor([] { return chat()->isPlayingAudio(); }));
    // The same voice again: stopped.
    tapEvent(*screen, ev::kAudioTap, a);
    ASSERT_TRUE(waitFor([&] { return !Proximity::isMonitoringEnabled(); }));
    EXPECT_FALSE(a->isPlaying());
    EXPECT_FALSE(screen->isPlayingAudio());
    EXPECT_FALSE(readManager().audioMessageModel());

    // A, then B while A plays: A's end (its player stopped for B) leaves B playing.
    tapEvent(*screen, ev::kAudioTap, a);
    ASSERT_TRUE(waitFor([] { return chat()->isPlayingAudio(); }));
    tapEvent(*screen, ev::kAudioTap, b);
    waitFor([] { return false; }, 0.5);
    settle(*screen);
    EXPECT_FALSE(a->isPlaying());
    EXPECT_TRUE(b->isPlaying());
    EXPECT_TRUE(screen->isPlayingAudio());
    EXPECT_TRUE(Proximity::isMonitoringEnabled());
    EXPECT_EQ(readManager().audioMessageModel(), b);
    // The end of an older playback changes nothing in the read manager either.
    EXPECT_FALSE(readManager().stopMessageAudioModel(a));
    EXPECT_TRUE(b->isPlaying());
    // B's own end: redrawn, nothing plays, the sensor off.
    t::advance(3);
    ASSERT_TRUE(waitFor([&] { return !screen->isPlayingAudio(); }));
    EXPECT_FALSE(b->isPlaying());
    EXPECT_FALSE(Proximity::isMonitoringEnabled());
    EXPECT_FALSE(readManager().audioMessageModel());

    // One receipt per voice however often it was played; "isPlayed" stored.
    ASSERT_TRUE(waitFor([&] { return readReceipts(senior) >= 2; }));
    waitFor([] { return false; }, 1);
    EXPECT_EQ(readReceipts(senior), 2u);
    nav()->popViewController(false);
    screen.reset();
    settle(*open(senior.user.name));
    auto again = std::dynamic_pointer_cast<ChatViewController>(top());
    EXPECT_TRUE(modelOf(*again, a->messageId())->isPlayed());
    EXPECT_TRUE(modelOf(*again, b->messageId())->isPlayed());
    (void)device;
}

// By the voice file's state: downloading shows the hint; failed or never fetched shows it and
// fetches again, neither played nor acknowledged (the dot stays); a voice playing when the screen
// goes stops.
TEST_F(ChatTapsTest, VoiceFileStatesAndLeaving) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    struct Case {
        NBAttachmentDownloadStatus status;
        bool fetches;
    } cases[] = {{NBAttachmentDownloadStatusDownloading, false},
                 {NBAttachmentDownloadStatusFailed, true},
                 {NBAttachmentDownloadStatusNotStarted, true}};
    for (const auto& c : cases) {
        auto voice = receive(senior, *screen, {{"voice", 1}});
        ASSERT_TRUE(voice);
        auto body = fileBody(*voice);
        std::filesystem::remove(body->localPath().value_or(""));
        body->setAttachmentDownloadStatus(c.status);
        const size_t hints = t::hints().size();
        tapEvent(*screen, ev::kAudioTap, voice);
        ASSERT_EQ(t::hints().size(), hints + 1) << c.status;
        EXPECT_EQ(t::hints().back(), text("message.downloadingAudio"));
        EXPECT_FALSE(voice->isPlaying());
        EXPECT_FALSE(voice->isPlayed());
        EXPECT_FALSE(screen->isPlayingAudio());
        EXPECT_FALSE(voice->message()->isReadAcked());
        if (c.fetches) {
            EXPECT_TRUE(waitFor([&] {
                return body->attachmentDownloadStatus() == NBAttachmentDownloadStatusSucceeded &&
                       std::filesystem::exists(body->localPath().value_or(""));
            })) << c.status;
        } else {
            EXPECT_EQ(body->attachmentDownloadStatus(), NBAttachmentDownloadStatusDownloading);
        }
    }
    waitFor([] { return false; }, 1);
    EXPECT_EQ(readReceipts(senior), 0u);

    // Fetched, the next tap plays; leaving stops it and lets go of the voice.
    auto voice = modelOf(*screen, chatRowModel(screen->dataSource().back())->messageId());
    tapEvent(*screen, ev::kAudioTap, voice);
    ASSERT_TRUE(voice->isPlaying());
    ASSERT_TRUE(waitFor([] { return chat()->isPlayingAudio(); }));
    nav()->popViewController(false);
    screen.reset();
    t::runUntilIdle();
    EXPECT_TRUE(waitFor([] { return !chat()->isPlayingAudio(); }));
    EXPECT_FALSE(readManager().audioMessageModel());
    EXPECT_FALSE(voice->isPlaying());
    EXPECT_FALSE(Proximity::isMonitoringEnabled());
}

// Near the ear the earpiece (the session set to play and record), away the speaker (playback);
// away with nothing playing also ends the sensor.
TEST_F(ChatTapsTest, TheProximitySensorChoosesTheOutput) {
    using namespace platform::media;
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    auto voice = receive(senior, *screen, {{"voice", 5}});
    ASSERT_TRUE(voice);
    auto& session = AudioSession::sharedInstance();
    tapEvent(*screen, ev::kAudioTap, voice);
    ASSERT_TRUE(waitFor([] { return chat()->isPlayingAudio(); }));
    ASSERT_TRUE(Proximity::isMonitoringEnabled());
    Proximity::moveTo(true);
    ASSERT_TRUE(waitFor([&] { return session.category() == AVAudioSessionCategoryPlayAndRecord; }));
    Proximity::moveTo(false);
    ASSERT_TRUE(waitFor([&] { return session.category() == AVAudioSessionCategoryPlayback; }));
    EXPECT_TRUE(Proximity::isMonitoringEnabled());  // the voice still plays
    Proximity::moveTo(true);
    ASSERT_TRUE(waitFor([&] { return session.category() == AVAudioSessionCategoryPlayAndRecord; }));
    screen->stopAudioPlaying();
    ASSERT_TRUE(waitFor([&] { return !screen->isPlayingAudio(); }));
    EXPECT_FALSE(voice->isPlaying());
    // Nothing plays: at the ear the earpiece, the sensor kept; away the speaker and the sensor off.
    Proximity::setMonitoringEnabled(true);
    screen->proximitySensorChanged(true);
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayAndRecord);
    EXPECT_TRUE(Proximity::isMonitoringEnabled());
    screen->proximitySensorChanged(false);
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
    EXPECT_FALSE(Proximity::isMonitoringEnabled());
}

// The full picture: fetched behind the indicator when missing, then the browser; there, the browser
// at once; a failed fetch hints. Acknowledged only once opened; no scroll on return. A missing
// thumbnail is fetched and its row rebuilt, or hints.
TEST_F(ChatTapsTest, PicturesOpenInTheBrowser) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    auto picture = receive(senior, *screen, {{"image", {640, 480}}});
    ASSERT_TRUE(picture);
    auto body = std::dynamic_pointer_cast<NBImageMessageBody>(fileBody(*picture));
    ASSERT_EQ(body->thumbnailDownloadStatus(), NBAttachmentDownloadStatusSucceeded);
    waitFor([] { return false; }, 0.5);
    EXPECT_EQ(readReceipts(senior), 0u);

    // Missing: the indicator, then the browser with that picture.
    std::filesystem::remove(body->localPath().value_or(""));
    body->setAttachmentDownloadStatus(NBAttachmentDownloadStatusNotStarted);
    tapEvent(*screen, ev::kPhotoBubbleTap, picture);
    auto hud = HUD(*screen);
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->labelText(), text("message.downloadingImage"));
    ASSERT_TRUE(waitFor(browserShown));
    EXPECT_FALSE(HUD(*screen)->isShown());
    ASSERT_EQ(readManager().photos().size(), 1u);
    auto shown = std::get<std::shared_ptr<ui::Image>>(readManager().photos()[0]);
    EXPECT_EQ(shown->pixelWidth(), 640);
    EXPECT_FALSE(screen->isScrollToBottom());
    ASSERT_TRUE(waitFor([&] { return readReceipts(senior) == 1; }));

    // Back to the chat through the browser's back button: no scroll; the file there opens the
    // browser at once.
    screen->tableView()->setContentOffset({0, 0}, false);
    readManager().photoBrowser()->dismissClick(*ui::Button::withType(ui::ButtonType::Custom));
    t::advance(1);
    EXPECT_FALSE(browserShown());
    EXPECT_EQ(screen->tableView()->contentOffset().y, 0);
    EXPECT_TRUE(screen->isScrollToBottom());
    tapEvent(*screen, ev::kPhotoBubbleTap, picture);
    EXPECT_TRUE(browserShown());
    EXPECT_FALSE(HUD(*screen) && HUD(*screen)->isShown());
    dismissPresented();

    // A fetch that fails: the hint, no browser.
    std::filesystem::remove(body->localPath().value_or(""));
    body->setAttachmentDownloadStatus(NBAttachmentDownloadStatusFailed);
    body->setRemotePath(body->remotePath().value_or("") + "-gone");
    tapEvent(*screen, ev::kPhotoBubbleTap, picture);
    ASSERT_TRUE(waitFor([&] { return !t::hints().empty(); }));
    EXPECT_EQ(t::hints().back(), text("message.imageFail"));
    EXPECT_FALSE(browserShown());

    // A missing thumbnail: fetched and the row rebuilt with it; one that cannot come hints.
    auto second = receive(senior, *screen, {{"image", {300, 200}}});
    ASSERT_TRUE(second);
    auto secondBody = std::dynamic_pointer_cast<NBImageMessageBody>(fileBody(*second));
    std::filesystem::remove(secondBody->thumbnailLocalPath().value_or(""));
    secondBody->setThumbnailDownloadStatus(NBAttachmentDownloadStatusNotStarted);
    tapEvent(*screen, ev::kPhotoBubbleTap, second);
    EXPECT_FALSE(browserShown());
    ASSERT_TRUE(waitForRows(*screen, [&] {
        auto rebuilt = modelOf(*screen, second->messageId());
        return rebuilt && rebuilt != second && rebuilt->thumbnailImage();
    }));
    const size_t hints = t::hints().size();
    auto rebuilt = modelOf(*screen, second->messageId());
    secondBody = std::dynamic_pointer_cast<NBImageMessageBody>(fileBody(*rebuilt));
    std::filesystem::remove(secondBody->thumbnailLocalPath().value_or(""));
    secondBody->setThumbnailRemotePath(secondBody->thumbnailRemotePath().value_or("") + "-gone");
    secondBody->setThumbnailDownloadStatus(NBAttachmentDownloadStatusFailed);
    tapEvent(*screen, ev::kPhotoBubbleTap, rebuilt);
    ASSERT_TRUE(waitFor([&] { return t::hints().size() > hints; }));
    EXPECT_EQ(t::hints().back(), text("message.thumImageFail"));
}

// The browser's download icon and "保存到手机" put the picture into the album as it came (its file's
// bytes: the whole picture, not the copy decoded for the screen) and tell so over the browser: a
// received picture larger than the screen, an own one (as the SDK sent it), and a picture the
// browser loaded from an address.
TEST_F(ChatTapsTest, TheBrowserSavesThePictureAsItCame) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    const platform::Bytes large = gradientJpeg(4000, 3000);
    auto received = receivePictureFile(senior, *screen, large);
    ASSERT_TRUE(received);
    screen->sendImageMessage(ui::Image::fromPixels(1600, 1200, std::vector<uint8_t>(size_t(1600) * 1200 * 4, 200)));
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 2; }));
    auto own = chatRowModel(screen->dataSource().back());
    ASSERT_TRUE(own && own->isSender());

    // Saved through the browser's bar as a person does it; the album's newest picture.
    auto saveShown = [&]() -> platform::Bytes {
        t::advance(6);  // the bar fades out as the browser opens and comes back
        auto bar = readManager().photoNavigationController()->navigationBar();
        if (bar->rightViews().size() != 1 || !t::tap(bar->rightViews()[0]) || !t::answerSheet("保存到手机")) return {};
        const auto shown = t::texts(t::keyWindow());
        EXPECT_NE(std::find(shown.begin(), shown.end(), "图片已保存至相册。"), shown.end());
        const auto album = ui::PhotoAlbum::savedPictures();
        EXPECT_EQ(album.size(), 1u);
        t::advance(2);
        readManager().photoBrowser()->dismissClick(*ui::Button::withType(ui::ButtonType::Custom));
        t::advance(1);
        return album.empty() ? platform::Bytes{} : album.back();
    };
    struct Case {
        const char* name;
        std::shared_ptr<MessageModel> model;
    } cases[] = {{"received", received}, {"own", own}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::PhotoAlbum::clear();
        ASSERT_TRUE(t::tap(cellOf(*screen, *c.model)->bubbleView()));
        ASSERT_TRUE(waitFor(browserShown));
        // On show at most as large as the screen.
        auto shown = std::get<std::shared_ptr<ui::Image>>(readManager().photos()[0]);
        EXPECT_LE(shown->pixelWidth(), 1136);
        const auto file = platform::readFileBytes(fileBody(*c.model)->localPath().value_or(""));
        ASSERT_TRUE(file);
        EXPECT_EQ(saveShown(), *file);
    }
    // The received file is the picture as its sender uploaded it, whole.
    EXPECT_EQ(platform::readFileBytes(fileBody(*received)->localPath().value_or("")), large);
    EXPECT_EQ(ui::Image::sizeInHeader(large), (ui::Size{4000, 3000}));

    // From an address of the API server: the bytes it sent, once its picture came.
    ui::PhotoAlbum::clear();
    server.setReply("pictures/large.jpg", apiserver::Reply::raw(std::string(large.begin(), large.end()), "image/jpeg"));
    readManager().showBrowserWithImages({server.baseURL() + "pictures/large.jpg"});
    auto page = [] { return readManager().photoBrowser()->photoViews().at(0); };
    // The loading picture goes once the page has its picture.
    ASSERT_TRUE(waitFor([&] { return page() && readManager().photoBrowser()->loadingView()->isHidden(); }));
    EXPECT_EQ(page()->image()->pixelWidth(), 1136);
    EXPECT_EQ(saveShown(), large);
}

// Zoomed in, the browser's picture is decoded again from its file at the size it is shown, up to
// the largest zoom; zoomed out, the screen's copy comes back.
TEST_F(ChatTapsTest, TheBrowserDecodesTheDetailItsZoomReaches) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    auto received = receivePictureFile(senior, *screen, gradientJpeg(4000, 3000));
    ASSERT_TRUE(received);
    tapEvent(*screen, ev::kPhotoBubbleTap, received);
    ASSERT_TRUE(waitFor(browserShown));
    auto page = readManager().photoBrowser()->photoViews().at(0);
    ASSERT_TRUE(page);
    const auto first = page->image();
    ASSERT_EQ(first->size(), (ui::Size{1136, 852}));

    // The page shows the picture 320 x 240 points unzoomed, at 2 pixels a point.
    struct Step {
        double pinch, zoom;
        ui::Size pixels;
    } steps[] = {{2, 2, {1280, 960}}, {1.5, 3, {1920, 1440}}, {2, 3, {1920, 1440}}, {1.0 / 3, 1, {1136, 852}}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.zoom);
        ASSERT_TRUE(t::pinch(page, {step.pinch}));
        EXPECT_DOUBLE_EQ(page->zoomScale(), step.zoom);
        EXPECT_TRUE(waitFor([&] { return page->image()->size() == step.pixels; })) << page->image()->size();
    }
    EXPECT_EQ(page->image(), first);
}

// A film: fetched behind the indicator, then the player on its first frame, which leaves after the
// film's length or on "完成"; the file there plays at once; a failed fetch hints. A place: the
// location screen on its coordinate, no scroll on return.
TEST_F(ChatTapsTest, FilmsPlayAndPlacesShow) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = open(senior.user.name);
    const std::string movie = std::string(BREVANO_SOURCE_DIR) + "/scenarios/media/movie.mov";
    auto film = receive(senior, *screen, {{"videoFile", movie}});
    ASSERT_TRUE(film);
    auto body = fileBody(*film);
    std::filesystem::remove(body->localPath().value_or(""));
    body->setAttachmentDownloadStatus(NBAttachmentDownloadStatusNotStarted);

    tapEvent(*screen, ev::kVideoTap, film);
    ASSERT_TRUE(HUD(*screen));
    EXPECT_EQ(HUD(*screen)->labelText(), text("message.downloadingVideo"));
    ASSERT_TRUE(waitFor([] { return presentedOf<ui::MoviePlayerViewController>() != nullptr; }));
    auto player = presentedOf<ui::MoviePlayerViewController>();
    EXPECT_EQ(player->movieSourceType(), ui::MovieSourceType::File);
    EXPECT_EQ(player->contentURL(), "file://" + body->localPath().value_or(""));
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(player->frameView()->image());
    EXPECT_GT(player->duration(), 0);
    EXPECT_FALSE(screen->isScrollToBottom());
    ASSERT_TRUE(waitFor([&] { return readReceipts(senior) == 1; }));
    // It leaves when the film ends.
    t::advance(player->duration() + 1);
    EXPECT_FALSE(presentedOf<ui::MoviePlayerViewController>());

    // There: the player at once; "完成" leaves.
    tapEvent(*screen, ev::kVideoTap, film);
    player = presentedOf<ui::MoviePlayerViewController>();
    ASSERT_TRUE(player);
    EXPECT_FALSE(HUD(*screen) && HUD(*screen)->isShown());
    ASSERT_TRUE(t::tap(player->doneButton()));
    t::advance(1);
    EXPECT_FALSE(presentedOf<ui::MoviePlayerViewController>());
    EXPECT_FALSE(player->isPlaying());

    // A fetch that fails: the hint.
    std::filesystem::remove(body->localPath().value_or(""));
    body->setAttachmentDownloadStatus(NBAttachmentDownloadStatusFailed);
    body->setRemotePath(body->remotePath().value_or("") + "-gone");
    tapEvent(*screen, ev::kVideoTap, film);
    ASSERT_TRUE(waitFor([&] { return !t::hints().empty(); }));
    EXPECT_EQ(t::hints().back(), text("message.videoFail"));
    EXPECT_FALSE(presentedOf<ui::MoviePlayerViewController>());

    // A place.
    auto place =
        receive(senior, *screen, {{"location", {{"lat", 34.25}, {"lng", 108.98}, {"address", "西安交通大学"}}}});
    ASSERT_TRUE(place);
    tapEvent(*screen, ev::kLocationTap, place);
    t::advance(1);
    auto map = std::dynamic_pointer_cast<LocationViewController>(top());
    ASSERT_TRUE(map);
    EXPECT_DOUBLE_EQ(map->currentLocationCoordinate().latitude, 34.25);
    EXPECT_DOUBLE_EQ(map->currentLocationCoordinate().longitude, 108.98);
    screen->tableView()->setContentOffset({0, 0}, false);
    nav()->popViewController(false);
    settle(*screen);
    EXPECT_EQ(screen->tableView()->contentOffset().y, 0);
}

}  // namespace
