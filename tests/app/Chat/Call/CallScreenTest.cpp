// The call screen on the launched application, opened by the root tab controller's hand-off, over a
// call engine that records what it is asked and reports what the test scripts; the history lines go
// into the member's real store on the local messaging service and into the open chat.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/Chat/CallViewController.h"
#include "app/Chat/ChatNotifications.h"
#include "platform/foundation/Localization.h"
#include "platform/dispatch/Clock.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CallCenter.h"
#include "platform/media/VideoCapture.h"
#include "platform/services/CallEngine.h"
#include "sdk/ChatManager/NBCallSession.h"
#include "sdk/ChatManager/OpenGLView20.h"
#include "tests/app/Chat/Screen/ChatScreenTestSupport.h"

namespace {

using platform::Value;
using platform::media::BiPlanarFrame;
using platform::services::CallError;
using platform::services::CallSessionState;
namespace t = ui::testing;

class CallScreenTest : public chatscreentest::ChatScreenTest {
protected:
    void SetUp() override {
        chatscreentest::ChatScreenTest::SetUp();
        engine = std::make_shared<platform::services::FakeCallEngine>();
        platform::services::CallEngine::setShared(engine);
    }
    void TearDown() override {
        platform::media::CameraFrameSource::setShared(nullptr);
        chatscreentest::ChatScreenTest::TearDown();
    }

    static std::shared_ptr<CallViewController> callScreen() {
        auto chain = t::presented();
        return chain.empty() ? nullptr : std::dynamic_pointer_cast<CallViewController>(chain.back());
    }
    // A call from the peer, as the engine announces one; the screen the tab controller opens.
    std::shared_ptr<CallViewController> callIn(const std::string& id, int64_t type = 0) {
        session = CallSessionState{id, "peer", type, 5};
        engine->report(session, 0);
        EXPECT_TRUE(waitFor([] { return callScreen() != nullptr; }));
        return callScreen();
    }
    // A call to the chatter, as the chat screen's call buttons ask for one.
    std::shared_ptr<CallViewController> callOut(const std::string& chatter, int64_t type = 0) {
        platform::NotificationCenter::defaultCenter().post("callOutWithChatter", nullptr,
                                                           Value{{"chatter", chatter}, {"type", type}});
        EXPECT_TRUE(waitFor([] { return callScreen() != nullptr; }));
        auto screen = callScreen();
        if (screen) session = CallSessionState{screen->callSession()->sessionId(), chatter, type, 1};
        return screen;
    }
    // The engine reports a status of the call on show; the main queue runs what it posts.
    void report(int64_t status, int64_t reason = 0, std::optional<CallError> error = std::nullopt) {
        session.status = status;
        engine->report(session, reason, error);
        t::runUntilIdle();
    }
    std::vector<Value> asked(const std::string& operation) const {
        std::vector<Value> found;
        for (const auto& call : engine->calls())
            if (call["operation"] == operation) found.push_back(call);
        return found;
    }
    static bool shows(const std::shared_ptr<ui::View>& view) { return view && view->superview() && !view->isHidden(); }

    std::shared_ptr<platform::services::FakeCallEngine> engine;
    CallSessionState session;
};

// ---- Layout

TEST_F(CallScreenTest, LayoutOfAnIncomingAndAnOutgoingCall) {
    launch();
    auto in = callIn("in-1");
    ASSERT_TRUE(in);
    EXPECT_EQ(in->view()->bounds(), (ui::Rect{0, 0, 320, 568}));
    EXPECT_EQ(in->topView()->frame(), (ui::Rect{0, 0, 320, 150}));
    EXPECT_EQ(in->statusLabel()->frame(), (ui::Rect{10, 20, 300, 20}));
    EXPECT_EQ(in->timeLabel()->frame(), (ui::Rect{0, 40, 320, 15}));
    EXPECT_EQ(in->timeLabel()->text(), "");
    EXPECT_EQ(in->headerImageView()->frame(), (ui::Rect{135, 60, 50, 50}));
    EXPECT_EQ(in->nameLabel()->frame(), (ui::Rect{0, 115, 320, 20}));
    EXPECT_EQ(in->nameLabel()->text(), "peer");
    EXPECT_EQ(in->actionView()->frame(), (ui::Rect{0, 388, 320, 180}));
    EXPECT_EQ(in->statusLabel()->text(), "等待接听...");
    EXPECT_EQ(in->rejectButton()->frame(), (ui::Rect{30, 115, 100, 40}));
    EXPECT_EQ(in->answerButton()->frame(), (ui::Rect{190, 115, 100, 40}));
    EXPECT_EQ(in->rejectButton()->currentTitle(), "拒接");
    EXPECT_EQ(in->answerButton()->currentTitle(), "接听");
    EXPECT_EQ(in->answerButton()->backgroundColor(), ui::Color::rgb255(191, 48, 49));
    EXPECT_FALSE(in->hangupButton());
    // Mute and speaker wait for the connection; the call rings meanwhile.
    EXPECT_FALSE(shows(in->silenceButton()));
    EXPECT_FALSE(shows(in->speakerOutButton()));
    EXPECT_TRUE(in->isRinging());
    EXPECT_FALSE(in->openGLView());
    in->rejectAction();
    report(0, 4);
    ASSERT_TRUE(t::presented().empty());

    auto out = callOut("bob");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->statusLabel()->text(), "正在建立连接...");
    ASSERT_TRUE(out->hangupButton());
    EXPECT_EQ(out->hangupButton()->frame(), (ui::Rect{60, 115, 200, 40}));
    EXPECT_EQ(out->hangupButton()->currentTitle(), "挂断");
    EXPECT_FALSE(out->answerButton());
    EXPECT_FALSE(out->isRinging());
    // The mute and speaker controls as they will show, made at loading.
    EXPECT_EQ(out->silenceButton()->frame(), (ui::Rect{60, 20, 40, 40}));
    EXPECT_EQ(out->speakerOutButton()->frame(), (ui::Rect{220, 20, 40, 40}));
    EXPECT_EQ(out->silenceLabel()->frame(), (ui::Rect{60, 65, 40, 20}));
    EXPECT_EQ(out->silenceLabel()->text(), "静音");
    EXPECT_EQ(out->speakerOutLabel()->text(), "免提");
    ASSERT_TRUE(out->silenceButton()->image(ui::StateSelected) && ui::Image::named("callBg.png"));
    EXPECT_EQ(out->silenceButton()->image(ui::StateSelected)->name(), "call_silence_h");
}

// ---- Flow: status 6, talk time, and the ends as one table, with the line in the store and the chat

TEST_F(CallScreenTest, EndsWriteOneHistoryLineIntoTheChatAndCloseOnce) {
    launchChatting();
    const std::string chatter = "callpeer";
    auto chatScreen = open(chatter);
    struct Case {
        const char* what;
        int talkSeconds;  // -1: never connected
        int64_t reason;
        const char* line;
    } cases[] = {
        {"connected then ended", 65, 4, "通话结束"},
        {"busy", -1, 5, "正在通话中"},
        {"rejected", -1, 4, "拒接通话"},
        {"cancelled", -1, 3, "取消通话"},
        {"other", -1, 7, "通话结束"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        t::NotificationRecorder posts({"insertCallMessage", "callControllerClose"});
        auto screen = callOut(chatter);
        ASSERT_TRUE(screen);
        if (c.talkSeconds >= 0) {
            report(6);
            EXPECT_EQ(screen->statusLabel()->text(), "可以通话了...");
            EXPECT_TRUE(shows(screen->silenceButton()) && shows(screen->silenceLabel()));
            EXPECT_TRUE(shows(screen->speakerOutButton()) && shows(screen->speakerOutLabel()));
            t::advance(5);
            EXPECT_EQ(screen->timeLabel()->text(), "00:5");
            t::advance(c.talkSeconds - 5);
            EXPECT_EQ(screen->timeLabel()->text(), "1:5");
        }
        report(0, c.reason);
        EXPECT_EQ(screen->statusLabel()->text(), "通话已挂断");
        ASSERT_EQ(posts.posted("insertCallMessage").size(), 1u);
        EXPECT_EQ(posts.posted("callControllerClose").size(), 1u);
        EXPECT_TRUE(t::presented().empty());
        EXPECT_FALSE(screen->isTimerRunning());
        // The line as stored: a text to the chatter from the member, read and delivered.
        auto stored = chat()->conversationForChatter(chatter, false)->loadNumbersOfMessages(1, nowMs() + 60000);
        ASSERT_TRUE(stored && stored->size() == 1);
        auto message = stored->front();
        EXPECT_EQ(std::dynamic_pointer_cast<NBTextMessageBody>(message->messageBodies()[0])->text(), c.line);
        EXPECT_EQ(message->to(), chatter);
        EXPECT_EQ(message->from(), me.name);
        EXPECT_TRUE(message->isRead());
        EXPECT_EQ(message->deliveryState(), NBMessageDeliveryStateDelivered);
        // The open chat appends it.
        EXPECT_TRUE(waitForRows(*chatScreen, [&] { return lastRowText(*chatScreen) == c.line; }));
        // A second end changes nothing.
        report(0, c.reason);
        EXPECT_EQ(posts.posted().size(), 2u);
    }
    EXPECT_EQ(CallViewController::talkTimeText(3605), "1:0:5");
    EXPECT_EQ(CallViewController::talkTimeText(59), "00:59");
    EXPECT_EQ(CallViewController::talkTimeText(60), "1:0");
}

// ---- Buttons

TEST_F(CallScreenTest, ButtonsAskTheEngineAndTheStateFollowsItsReports) {
    launch();
    auto& audio = platform::media::AudioSession::sharedInstance();
    audio.setCategory(platform::media::AVAudioSessionCategoryAmbient);
    auto screen = callIn("in-1");
    ASSERT_TRUE(screen);
    ASSERT_TRUE(t::tap(screen->answerButton()));
    EXPECT_EQ(t::hints(), std::vector<std::string>{"正在初始化通话..."});
    EXPECT_FALSE(screen->isRinging());
    EXPECT_EQ(audio.category(), platform::media::AVAudioSessionCategoryPlayAndRecord);
    EXPECT_TRUE(audio.isActive());
    EXPECT_EQ(asked("answerCall"), (std::vector<Value>{{{"operation", "answerCall"}, {"sessionId", "in-1"}}}));
    EXPECT_EQ(screen->statusLabel()->text(), "等待接听...");  // the engine's report changes it

    // Another session's report changes nothing.
    engine->report(CallSessionState{"in-other", "peer", 0, 6}, 0);
    engine->report(CallSessionState{"in-other", "peer", 0, 0}, 3);
    t::runUntilIdle();
    EXPECT_EQ(screen->statusLabel()->text(), "等待接听...");
    EXPECT_EQ(callScreen(), screen);

    report(6);
    EXPECT_EQ(screen->statusLabel()->text(), "可以通话了...");
    EXPECT_FALSE(shows(screen->answerButton()));
    EXPECT_FALSE(shows(screen->rejectButton()));
    ASSERT_TRUE(shows(screen->hangupButton()));
    EXPECT_EQ(screen->hangupButton()->frame(), (ui::Rect{60, 115, 200, 40}));

    ASSERT_TRUE(t::tap(screen->silenceButton()));
    ASSERT_TRUE(t::tap(screen->silenceButton()));
    const auto silence = asked("markSilence");
    ASSERT_EQ(silence.size(), 2u);
    EXPECT_EQ(silence[0]["silence"], true);
    EXPECT_EQ(silence[1]["silence"], false);
    EXPECT_FALSE(screen->silenceButton()->isSelected());
    ASSERT_TRUE(t::tap(screen->speakerOutButton()));
    EXPECT_TRUE(audio.isOutputOverriddenToSpeaker());
    EXPECT_TRUE(screen->speakerOutButton()->isSelected());
    ASSERT_TRUE(t::tap(screen->speakerOutButton()));
    EXPECT_FALSE(audio.isOutputOverriddenToSpeaker());

    t::advance(3);
    ASSERT_TRUE(t::tap(screen->hangupButton()));
    EXPECT_FALSE(screen->isTimerRunning());
    EXPECT_EQ(t::hints().back(), "正在结束通话...");
    EXPECT_EQ(audio.category(), platform::media::AVAudioSessionCategoryAmbient);
    EXPECT_EQ(asked("endCall").back(), (Value{{"operation", "endCall"}, {"sessionId", "in-1"}, {"reason", 3}}));
    EXPECT_EQ(callScreen(), screen);  // until the engine reports the end
    report(0, 3);
    EXPECT_TRUE(t::presented().empty());
    t::advance(3);  // the hints go

    // Rejecting: the hint and reason 4; the screen waits for the engine.
    auto rejected = callIn("in-2");
    ASSERT_TRUE(rejected);
    ASSERT_TRUE(t::tap(rejected->rejectButton()));
    EXPECT_EQ(t::hints(), std::vector<std::string>{"拒接通话..."});
    EXPECT_FALSE(rejected->isRinging());
    EXPECT_EQ(asked("endCall").back(), (Value{{"operation", "endCall"}, {"sessionId", "in-2"}, {"reason", 4}}));
    EXPECT_EQ(callScreen(), rejected);
}

// ---- Errors, cellular calls and the ring

TEST_F(CallScreenTest, AnErrorWritesOneLineAndTheAlertEndsTheCall) {
    launch();
    t::NotificationRecorder posts({"insertCallMessage", "callControllerClose"});
    // The message is the post's object only while the post runs.
    auto lines = std::make_shared<std::vector<std::shared_ptr<NBMessage>>>();
    platform::NotificationCenter::defaultCenter().addObserver(
        "insertCallMessage", nullptr,
        [lines](const platform::Notification& n) { lines->push_back(chatnotifications::callMessageOf(n)); }, this);
    auto screen = callOut("bob");
    ASSERT_TRUE(screen);
    report(1, 0, CallError{1004, "连接超时"});
    EXPECT_EQ(screen->statusLabel()->text(), "连接失败");
    ASSERT_EQ(lines->size(), 1u);
    ASSERT_TRUE(lines->front());
    EXPECT_EQ(std::dynamic_pointer_cast<NBTextMessageBody>(lines->front()->messageBodies()[0])->text(), "通话失败");
    ASSERT_EQ(t::alerts().size(), 1u);
    EXPECT_EQ(t::alerts()[0]->title(), platform::localizedString("error"));
    EXPECT_EQ(t::alerts()[0]->message(), "连接超时");
    // The engine's end while the alert shows adds nothing: the line is written, the alert closes.
    report(0, 3);
    EXPECT_EQ(posts.posted().size(), 1u);
    EXPECT_EQ(callScreen(), screen);
    ASSERT_TRUE(t::answerAlert(platform::localizedString("ok")));
    t::runUntilIdle();
    EXPECT_EQ(asked("endCall").back(),
              (Value{{"operation", "endCall"}, {"sessionId", session.sessionId}, {"reason", 0}}));
    EXPECT_EQ(posts.posted("callControllerClose").size(), 1u);
    EXPECT_TRUE(t::presented().empty());
    report(0, 0);
    EXPECT_EQ(posts.posted().size(), 2u);
    EXPECT_EQ(lines->size(), 1u);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(CallScreenTest, ACellularCallEndsTheCallOnTheMainQueueAndItsWatchEndsWithTheScreen) {
    launch();
    t::NotificationRecorder posts({"insertCallMessage", "callControllerClose"});
    auto closedOnMain = std::make_shared<std::atomic<bool>>(false);
    platform::NotificationCenter::defaultCenter().addObserver(
        "callControllerClose", nullptr,
        [closedOnMain](const platform::Notification&) { *closedOnMain = platform::dispatch::isMainThread(); }, this);
    auto screen = callIn("in-1");
    ASSERT_TRUE(screen);
    report(6);
    t::advance(2);
    ASSERT_TRUE(screen->isTimerRunning());
    // The platform reports the phone's call on a background thread.
    platform::media::CallCenter::reportCall({"cell-1", platform::media::CTCallStateIncoming});
    ASSERT_TRUE(waitFor([&] { return !posts.posted("callControllerClose").empty(); }));
    EXPECT_TRUE(*closedOnMain);
    EXPECT_FALSE(screen->isTimerRunning());
    EXPECT_EQ(asked("endCall").back(), (Value{{"operation", "endCall"}, {"sessionId", "in-1"}, {"reason", 3}}));
    EXPECT_TRUE(posts.posted("insertCallMessage").empty());
    EXPECT_TRUE(t::presented().empty());
    // After closing, a cellular call (the screen still held) changes nothing.
    const size_t asks = engine->calls().size();
    platform::media::CallCenter::reportCall({"cell-2", platform::media::CTCallStateIncoming});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t::runUntilIdle();
    EXPECT_EQ(engine->calls().size(), asks);
    EXPECT_EQ(posts.posted().size(), 1u);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(CallScreenTest, TheRingStopsWhenTheAudioSessionIsInterrupted) {
    launch();
    auto screen = callIn("in-1");
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->isRinging());
    // It rings on past the sound's length.
    t::advance(10);
    EXPECT_TRUE(waitFor([&] { return screen->isRinging(); }));
    platform::media::AudioSession::sharedInstance().beginInterruption();
    EXPECT_TRUE(waitFor([&] { return !screen->isRinging(); }));
}

// ---- Video

// A front camera whose frames the test sets.
class ScriptedCamera : public platform::media::CameraFrameSource {
public:
    bool hasCamera(platform::media::CapturePosition position) const override {
        return position == platform::media::CapturePosition::Front;
    }
    std::optional<BiPlanarFrame> nextFrame(platform::media::CapturePosition, uint32_t, uint32_t) override {
        std::lock_guard lock(mutex);
        return frame;
    }
    void show(BiPlanarFrame next) {
        std::lock_guard lock(mutex);
        frame = std::move(next);
    }
    std::mutex mutex;
    BiPlanarFrame frame;
};

BiPlanarFrame greyFrame(uint32_t width, uint32_t height, size_t alignment) {
    return BiPlanarFrame::fromRgba(std::vector<uint8_t>(size_t(width) * height * 4, 128), width, height, alignment);
}

TEST_F(CallScreenTest, AVideoCallSendsRotatedFramesOnlyWhileConnected) {
    launch();
    auto camera = std::make_shared<ScriptedCamera>();
    camera->show(greyFrame(352, 288, 64));
    platform::media::CameraFrameSource::setShared(camera);
    auto screen = callOut("bob", 1);
    ASSERT_TRUE(screen);
    // The peer's video fills the screen; the own camera is in the small view at the top right.
    ASSERT_TRUE(screen->openGLView() && screen->openGLHostView());
    EXPECT_EQ(screen->openGLHostView()->frame(), (ui::Rect{0, 0, 320, 568}));
    EXPECT_EQ(screen->smallView()->frame(), (ui::Rect{230, 40, 80, 80 * 568.0 / 320}));
    EXPECT_EQ(screen->previewLayer()->frame(), (ui::Rect{0, 0, 80, 80 * 568.0 / 320}));
    EXPECT_EQ(screen->previewLayer()->contentMode(), ui::ContentMode::ScaleAspectFill);
    auto capture = screen->captureSession();
    ASSERT_TRUE(capture && capture->isRunning());
    EXPECT_EQ(capture->input(), platform::media::CapturePosition::Front);
    EXPECT_EQ(capture->sessionPreset(), OpenGLView20::kSessionPreset640x480);
    auto output = capture->output();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->width, 352u);
    EXPECT_EQ(output->height, 288u);
    EXPECT_EQ(output->pixelFormat, platform::media::kPixelFormat420YpCbCr8BiPlanarVideoRange);
    EXPECT_DOUBLE_EQ(output->minFrameDuration, 1.0 / 15);
    EXPECT_TRUE(output->alwaysDiscardsLateVideoFrames);
    EXPECT_EQ(screen->view()->subviews().back(), screen->actionView());

    auto framesSeen = [&] { return capture->deliveredFrames() + capture->droppedFrames(); };
    auto sent = [&] { return asked("processPreviewData"); };
    // Not connected yet: frames come, none is sent; the preview shows them.
    t::advance(0.5);
    ASSERT_TRUE(waitFor([&] { return framesSeen() >= 3 && screen->previewLayer()->image(); }));
    EXPECT_TRUE(sent().empty());

    report(6);
    t::advance(0.5);
    ASSERT_TRUE(waitFor([&] { return !sent().empty(); }));
    EXPECT_EQ(
        sent().back(),
        (Value{{"operation", "processPreviewData"}, {"bytes", 352 * 288 * 3 / 2}, {"width", 352}, {"height", 288}}));
    // A larger frame later, its rows padded, gets a buffer of its own size.
    camera->show(greyFrame(704, 576, 256));
    t::advance(0.5);
    ASSERT_TRUE(waitFor([&] { return sent().back()["width"] == 704; }));
    EXPECT_EQ(sent().back()["bytes"], 704 * 576 * 3 / 2);

    // The peer's frames reach the peer's view.
    EXPECT_TRUE(engine->drawFrame(session.sessionId, std::vector<uint8_t>(8 * 8 * 3 / 2, 100), 8, 8));
    EXPECT_TRUE(waitFor([&] { return screen->openGLHostView()->image() != nullptr; }));

    // A tap shows and hides the areas.
    ASSERT_TRUE(t::tap(screen->view(), ui::Point{160, 300}));
    EXPECT_TRUE(screen->topView()->isHidden() && screen->actionView()->isHidden());
    screen->viewTapAction();
    EXPECT_FALSE(screen->topView()->isHidden() || screen->actionView()->isHidden());

    ASSERT_TRUE(t::tap(screen->hangupButton()));
    report(0, 3);
    EXPECT_TRUE(t::presented().empty());
    EXPECT_FALSE(capture->isRunning());
    EXPECT_FALSE(capture->input());
    EXPECT_FALSE(screen->captureSession() || screen->previewLayer() || screen->smallView());
    EXPECT_FALSE(screen->openGLHostView()->superview());
}

TEST(CallFrameRotation, AQuarterTurnClockwiseOfEachPlane) {
    // 4 x 2 luma 1..8 in rows padded to 8 bytes; Cb a, b and Cr c, d interleaved.
    BiPlanarFrame frame;
    frame.width = 4;
    frame.height = 2;
    frame.lumaBytesPerRow = frame.chromaBytesPerRow = 8;
    frame.luma = {1, 2, 3, 4, 99, 99, 99, 99, 5, 6, 7, 8, 99, 99, 99, 99};
    frame.chroma = {'a', 'c', 'b', 'd', 99, 99, 99, 99};
    std::vector<uint8_t> planar, rotated;
    ASSERT_TRUE(CallViewController::rotateFrame(frame, planar, rotated));
    // Output row i, column j is input row (h - 1 - j), column i: 2 wide, 4 high.
    EXPECT_EQ(rotated, (std::vector<uint8_t>{5, 1, 6, 2, 7, 3, 8, 4, 'a', 'b', 'c', 'd'}));
    EXPECT_EQ(planar, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 'a', 'b', 'c', 'd'}));

    // A frame whose planes are short of its size is refused, the buffers untouched.
    frame.height = 4;
    EXPECT_FALSE(CallViewController::rotateFrame(frame, planar, rotated));
    EXPECT_EQ(rotated.size(), 12u);
}

}  // namespace
