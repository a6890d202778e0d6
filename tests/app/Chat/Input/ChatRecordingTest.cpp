// Holding the talk button of the chat screen: the voice the peer receives, the hints of a short or
// unstarted recording, releasing outside, the meter, the record permission, and the background or
// an interruption while the button is held. The member is logged in on the launched application,
// the peer on the local messaging service; the microphone reads our sample voice or a test tone.
#include <gtest/gtest.h>

#include "BuildPaths.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/Chat/DXRecordView.h"
#include "platform/foundation/Localization.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioInput.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CallCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/Window.h"
#include "platform/ui/scenario/Scenario.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/ChatManager/NBVoiceConverter.h"
#include "tests/app/Chat/Screen/ChatScreenTestSupport.h"

namespace {

using namespace chatscreentest;
using platform::media::AudioInput;
using platform::media::AudioSession;

const std::string kSampleVoice = std::string(BREVANO_SOURCE_DIR) + "/scenarios/media/voice.wav";

class ChatRecordingTest : public ChatScreenTest {
protected:
    // The screen of a chat with the peer, switched to voice: the talk button in the input's place.
    std::shared_ptr<ChatViewController> openTalking(const std::string& chatter) {
        auto screen = open(chatter);
        EXPECT_TRUE(t::tap(screen->chatToolBar()->styleChangeButton()));
        t::advance(0.3);
        EXPECT_FALSE(screen->chatToolBar()->recordButton()->isHidden());
        return screen;
    }
    static std::shared_ptr<ui::Button> talkButton(ChatViewController& screen) {
        return screen.chatToolBar()->recordButton();
    }
    static std::shared_ptr<DXRecordView> recordView(ChatViewController& screen) {
        return std::dynamic_pointer_cast<DXRecordView>(screen.chatToolBar()->recordView());
    }
    static std::string meterPicture(ChatViewController& screen) {
        auto image = recordView(screen)->recordAnimationView()->image();
        return image ? image->name() : "";
    }
    // Holds the talk button for that long (virtual time) and lets the stop's outcome land. A
    // recording starts only a second after the last one ended: call it a second apart.
    static void hold(ChatViewController& screen, double seconds, const std::function<void()>& meanwhile = {}) {
        ASSERT_TRUE(t::touchAndHold(talkButton(screen), [&] {
            t::advance(seconds / 2);
            if (meanwhile) meanwhile();
            t::advance(seconds / 2);
        }));
        waitFor([] { return !recorder()->isRecordStoping() && !recorder()->isRecording(); });
    }
    static std::shared_ptr<NBAudioRecorder> recorder() { return NBDeviceManager::sharedInstance()->audioRecorder(); }
    // The offset of the hint reading the text, while it shows.
    static std::optional<double> hintOffset(const std::string& text) {
        for (const auto& hud : t::find<ui::ProgressHUD>(t::keyWindow()))
            if (hud->labelText() == text && hud->superview()) return hud->yOffset();
        return std::nullopt;
    }
    // The peer's voice decoded (8000 Hz mono), fetched on demand.
    std::vector<int16_t> receivedVoice(ChatPeerClient& peer, const Value& message) {
        auto reply = peer.client->request("fetch " + message["id"].get<std::string>());
        const std::string amr = reply["message"]["bodies"][0]["local"];
        const std::string wav =
            std::string(std::getenv("BREVANO_HOME")) + "/received-" + message["id"].get<std::string>() + ".wav";
        EXPECT_EQ(NBVoiceConverter::amrToWav(amr, wav), 0) << reply.dump();
        auto audio = platform::media::readWav(wav);
        return audio ? audio->samples : std::vector<int16_t>();
    }
    static double rms(const std::vector<int16_t>& samples, size_t from, size_t count) {
        double sum = 0;
        for (size_t i = from; i < std::min(samples.size(), from + count); ++i) sum += double(samples[i]) * samples[i];
        return count ? std::sqrt(sum / double(count)) : 0;
    }
    // The peer has received that many messages; the main queue runs meanwhile (the voice's upload
    // needs it).
    static bool receivedBy(ChatPeerClient& peer, size_t count) {
        return waitFor([&] { return peer.received().size() >= count; }, 30);
    }
    // Nothing more arrives at the peer while the loop runs a little.
    static void letDeliveriesLand() {
        waitFor([] { return false; }, 1.5);
    }
};

// Held 3 s through the scenario's `press`: the peer gets a 3 s voice saying the microphone's file,
// from its start again at the second recording.
TEST_F(ChatRecordingTest, HeldThreeSecondsThePeerGetsTheVoice) {
    ::setenv("BREVANO_MICROPHONE", kSampleVoice.c_str(), 1);
    launchChatting();
    auto senior = peer("senior");
    auto screen = openTalking(senior.user.name);

    const auto shots = std::filesystem::path(BREVANO_BINARY_DIR) / "scenario-shots" / "chat-recording";
    ui::scenario::ScenarioRunner runner(shots.string());
    auto walked = runner.run("press 按住 说话 3 shot chat-recording-held\n");
    ASSERT_TRUE(walked.ok) << walked.error;
    ASSERT_EQ(walked.shots.size(), 1u);
    ASSERT_TRUE(receivedBy(senior, 1));
    auto received = senior.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["bodies"][0]["type"], 5);
    EXPECT_EQ(received[0]["ext"], (Value{{"head_id", "10086"}, {"nickname", "林晓雨"}}));
    auto voice = receivedVoice(senior, received[0]);
    EXPECT_NEAR(double(voice.size()), 3 * 8000.0, 2 * 160.0);
    EXPECT_GT(rms(voice, 0, 8000), 1000) << "the first second is the sample's speech";
    ASSERT_TRUE(waitForRows(*screen, [&] { return messageRowCount(*screen) == 1; }));
    auto sent = std::dynamic_pointer_cast<NBVoiceMessageBody>(screen->messages().back()->messageBodies()[0]);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->duration(), 3);

    t::advance(1.1);
    hold(*screen, 2);
    ASSERT_TRUE(receivedBy(senior, 2));
    received = senior.received();
    ASSERT_EQ(received.size(), 2u);
    auto again = receivedVoice(senior, received[1]);
    EXPECT_NEAR(double(again.size()), 2 * 8000.0, 2 * 160.0);
    EXPECT_GT(rms(again, 0, 8000), 1000) << "the second recording hears the file from its start";
}

// A hold too short, a release with no recording begun (a start within a second of the last end
// fails and is only logged), and a release outside the button: hints or nothing, never a voice.
TEST_F(ChatRecordingTest, ShortUnstartedAndReleasedOutsideSendNothing) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = openTalking(senior.user.name);

    hold(*screen, 0.3);
    ASSERT_TRUE(waitFor([] { return hintOffset("Recording time is too short").has_value(); }));
    EXPECT_EQ(*hintOffset("Recording time is too short"), 200);
    t::advance(2.5);

    hold(*screen, 3);
    ASSERT_TRUE(receivedBy(senior, 1));
    // At once again: the start fails, silently; its release finds nothing begun.
    bool hintWhileHeld = false;
    hold(*screen, 1, [&] { hintWhileHeld = !t::hints().empty(); });
    EXPECT_FALSE(hintWhileHeld);
    ASSERT_TRUE(waitFor([] { return hintOffset("Recording has not yet begun").has_value(); }));
    EXPECT_EQ(*hintOffset("Recording has not yet begun"), 160);
    t::advance(2.5);

    // Dragged out of the button and released there: the toolbar cancels.
    auto window = t::keyWindow();
    const ui::Point inside = talkButton(*screen)->convertPoint(talkButton(*screen)->bounds().center(), nullptr);
    const ui::Point outside{inside.x, inside.y - 200};
    window->touchDown(inside);
    t::advance(1.5);
    window->touchMove({inside.x, inside.y - 100});
    window->touchMove(outside);
    t::runUntilIdle();
    EXPECT_EQ(recordView(*screen)->textLabel()->text(),
              platform::localizedString("message.toolBar.record.loosenCancel"));
    t::advance(1.5);
    window->touchUp(outside);
    t::runUntilIdle();
    EXPECT_FALSE(recordView(*screen)->superview());
    waitFor([] { return !recorder()->isRecording(); });
    letDeliveriesLand();
    EXPECT_EQ(senior.received().size(), 1u);
    EXPECT_TRUE(t::hints().empty());
    EXPECT_EQ(messageRowCount(*screen), 1u);
}

// The record view sits in the middle of the chat while held; its meter follows the input: a
// 1 kHz tone 9 dB below full scale (a level of 0.355) shows picture 9, 3 dB below (0.708) picture
// 16, at full scale picture 20.
TEST_F(ChatRecordingTest, TheMeterFollowsTheInput) {
    launchChatting();
    auto screen = openTalking("13800000011");
    struct Case {
        std::shared_ptr<platform::media::SampleSource> input;
        std::string picture;
    } cases[] = {
        {std::make_shared<platform::media::ToneSource>(1000, -9), "VoiceSearchFeedback009"},
        {std::make_shared<platform::media::ToneSource>(1000, -3), "VoiceSearchFeedback016"},
        {std::make_shared<platform::media::ToneSource>(1000, 0), "VoiceSearchFeedback020"},
    };
    for (const auto& c : cases) {
        AudioInput::setSource(c.input);
        std::string shown;
        ui::Point centre;
        bool onScreen = false;
        hold(*screen, 1, [&] {
            shown = meterPicture(*screen);
            onScreen = recordView(*screen)->superview() == screen->view();
            centre = recordView(*screen)->center();
        });
        EXPECT_EQ(shown, c.picture);
        EXPECT_TRUE(onScreen);
        EXPECT_EQ(centre, screen->view()->bounds().center());
        t::advance(2.5);
    }
}

// The record permission: granted at once, refused, answered later; before system version 7
// nobody asks. Refused, a hold shows no record view and records nothing.
TEST_F(ChatRecordingTest, RecordPermission) {
    launchChatting();
    auto screen = openTalking("13800000012");
    auto& session = AudioSession::sharedInstance();
    using Answer = AudioSession::PermissionAnswer;
    session.setRecordPermissionAnswer(Answer::AtOnce, true);
    EXPECT_TRUE(screen->canRecord());
    session.setRecordPermissionAnswer(Answer::AtOnce, false);
    EXPECT_FALSE(screen->canRecord());
    // Asked again while the answer is pending: the last one known holds until it comes.
    session.setRecordPermissionAnswer(Answer::Later, true);
    EXPECT_FALSE(screen->canRecord());
    session.answerPendingPermission();
    EXPECT_TRUE(screen->canRecord());
    session.setRecordPermissionAnswer(Answer::Later, false);
    EXPECT_TRUE(screen->canRecord());
    session.answerPendingPermission();
    ui::Device::setSystemVersion("6.1");
    EXPECT_TRUE(screen->canRecord());
    ui::Device::setSystemVersion("7.1");

    session.setRecordPermissionAnswer(Answer::AtOnce, false);
    bool shown = true, recording = true;
    hold(*screen, 2, [&] {
        shown = recordView(*screen)->superview() != nullptr;
        recording = recorder()->isRecording();
    });
    EXPECT_FALSE(shown);
    EXPECT_FALSE(recording);
}

// Going to the background or an incoming phone call while the button is held: the record view
// goes, the recording stops, and the release sends nothing and shows no hint. Recording works
// again afterwards.
TEST_F(ChatRecordingTest, BackgroundOrInterruptionWhileHeldCancels) {
    launchChatting();
    auto senior = peer("senior");
    auto screen = openTalking(senior.user.name);
    auto& app = ui::Application::shared();
    struct Case {
        const char* what;
        std::function<void()> interrupt, after;
    } cases[] = {
        {"background", [&] { app.enterBackground(); }, [&] { app.enterForeground(); }},
        {"phone call",
         [] {
             platform::media::CallCenter::reportCall({"call-1", platform::media::CTCallStateIncoming});
         },
         [] {}},
    };
    for (const auto& c : cases) {
        bool viewGone = false, stopped = false;
        hold(*screen, 3, [&] {
            ASSERT_TRUE(recorder()->isRecording()) << c.what;
            c.interrupt();
            viewGone = waitFor([&] { return !recordView(*screen)->superview(); });
            stopped = waitFor([] { return !recorder()->isRecording() && !recorder()->isRecordStoping(); });
        });
        EXPECT_TRUE(viewGone) << c.what;
        EXPECT_TRUE(stopped) << c.what;
        letDeliveriesLand();
        EXPECT_TRUE(t::hints().empty()) << c.what;
        EXPECT_TRUE(senior.received().empty()) << c.what;
        c.after();
        t::advance(1.1);
    }
    hold(*screen, 2);
    ASSERT_TRUE(receivedBy(senior, 1));
    EXPECT_EQ(senior.received().size(), 1u);
}

}  // namespace
