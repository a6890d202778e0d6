// The audio stand-ins: recording the simulated input into WAV files over platform-clock time,
// playing sound files for their duration, the session, system sounds, cellular calls and the
// proximity sensor.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LoopbackTestSupport.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Resources.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioInput.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CallCenter.h"
#include "platform/media/Proximity.h"
#include "platform/media/SystemSound.h"

using namespace platform::media;
using platform::Clock;

namespace {

// Every file these tests make or read lives in the documents folder.
std::string pathOf(const std::string& name) { return platform::documentsPath() + "/" + name; }

// Waits in real time for something another thread does.
bool eventually(const std::function<bool()>& done, double seconds = 5) {
    // Polls every 2 ms until the condition holds or the deadline passes, and returns false only on
    // timeout.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The counters are atomic because the callbacks can come from another thread while the test polls
// them through eventually.
struct RecorderEvents : AudioRecorderDelegate {
    std::atomic<int> finished{0}, finishedOk{0}, encodeErrors{0}, interruptions{0};
    void audioRecorderDidFinishRecording(AudioRecorder&, bool ok) override {
        // Adding the bool counts 1 for a successful finish and 0 otherwise, so finishedOk never
        // exceeds finished.
        finishedOk += ok;
        ++finished;
    }
    void audioRecorderEncodeErrorDidOccur(AudioRecorder&, const platform::PlatformError&) override { ++encodeErrors; }
    void audioRecorderBeginInterruption(AudioRecorder&) override { ++interruptions; }
};

struct PlayerEvents : AudioPlayerDelegate {
    std::atomic<int> finished{0}, decodeErrors{0};
    void audioPlayerDidFinishPlaying(AudioPlayer&, bool) override { ++finished; }
    void audioPlayerDecodeErrorDidOccur(AudioPlayer&, const platform::PlatformError&) override { ++decodeErrors; }
};

// 8 kHz, 16-bit linear PCM, mono: the format these recordings use and the one the refusal test
// changes one key of.
const platform::Value kVoiceSettings = {{AVSampleRateKey, 8000.0},
                                        {AVFormatIDKey, kAudioFormatLinearPCM},
                                        {AVLinearPCMBitDepthKey, 16},
                                        {AVNumberOfChannelsKey, 1}};

TEST(AudioRecorder, RecordsWhatTheClockTimeIsWorthAndMetersItsPeak) {
    // With the virtual clock, the recording's length follows Clock::advance, not wall time.
    Clock::useVirtual();
    AudioInput::setSource(std::make_shared<ToneSource>(1000, -20));
    auto events = std::make_shared<RecorderEvents>();
    auto recorder = AudioRecorder::create(pathOf("voice.wav"), kVoiceSettings, nullptr);
    ASSERT_TRUE(recorder);
    recorder->setDelegate(events);
    recorder->setMeteringEnabled(true);
    // Before anything is recorded or metered, the peak is the -160 floor.
    EXPECT_EQ(recorder->peakPowerForChannel(0), -160);
    ASSERT_TRUE(recorder->record());
    Clock::advance(1.3);
    recorder->updateMeters();
    // After metering, the peak matches the tone source's -20 dB level.
    EXPECT_NEAR(recorder->peakPowerForChannel(0), -20, 0.01);
    Clock::advance(1.3);
    recorder->stop();
    ASSERT_TRUE(eventually([&] { return events->finished == 1; }));
    EXPECT_EQ(events->finishedOk, 1);
    auto wav = readWav(pathOf("voice.wav"));
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, 8000);
    EXPECT_EQ(wav->channels, 1);
    // Two advances of 1.3 s make 2.6 s at 8000 samples a second: 20800 samples.
    EXPECT_EQ(wav->samples.size(), 20800u);
    // A 1000 Hz tone at 8000 Hz has an 8-sample period, so sample 2 is its peak, and -20 dB is 0.1
    // of 32767, which rounds to 3277.
    EXPECT_EQ(std::abs(wav->samples[2]), 3277);  // a quarter period in: the tone's peak
    EXPECT_TRUE(recorder->deleteRecording());
    EXPECT_FALSE(std::filesystem::exists(pathOf("voice.wav")));
}

TEST(AudioRecorder, RefusesFormatsAndPlacesItCannotRecordTo) {
    std::optional<platform::PlatformError> error;
    auto settings = kVoiceSettings;
    // With only the sample rate changed to 16000, creation fails and fills in the error.
    settings[AVSampleRateKey] = 16000.0;
    EXPECT_FALSE(AudioRecorder::create(pathOf("a.wav"), settings, &error));
    EXPECT_TRUE(error);
    error.reset();
    // The folder "missing" does not exist, so the file cannot be created there.
    EXPECT_FALSE(AudioRecorder::create(pathOf("missing/a.wav"), kVoiceSettings, &error));
    EXPECT_TRUE(error);
}

TEST(AudioRecorder, InputFailureAndInterruptionsReachTheDelegate) {
    Clock::useVirtual();
    auto events = std::make_shared<RecorderEvents>();
    auto recorder = AudioRecorder::create(pathOf("a.wav"), kVoiceSettings, nullptr);
    recorder->setDelegate(events);
    recorder->record();
    Clock::advance(1);
    AudioSession::sharedInstance().beginInterruption();
    ASSERT_TRUE(eventually([&] { return events->interruptions == 1; }));
    // Time that passes during the interruption adds no samples to the recording.
    Clock::advance(5);  // no samples while interrupted
    AudioSession::sharedInstance().endInterruption();
    Clock::advance(1);
    // Swapping in a failing input before stop makes the recorder report an encode error, and no
    // finish callback follows.
    AudioInput::setSource(std::make_shared<FailingSource>());
    recorder->stop();
    ASSERT_TRUE(eventually([&] { return events->encodeErrors == 1; }));
    EXPECT_EQ(events->finished, 0);
}

TEST(AudioInput, WavFileSourceGivesItsSamplesThenSilence) {
    Clock::useVirtual();
    auto writer = WavWriter::create(pathOf("in.wav"), 8000, 1);
    std::vector<int16_t> samples = {1, -2, 3, -4};
    writer->append(samples.data(), samples.size());
    ASSERT_TRUE(writer->finish());
    auto source = WavFileSource::open(pathOf("in.wav"));
    ASSERT_TRUE(source);
    int16_t out[6];
    ASSERT_TRUE(source->read(out, 6));
    // After its four samples, the file source pads the rest of the read with silence.
    EXPECT_EQ(std::vector<int16_t>(out, out + 6), (std::vector<int16_t>{1, -2, 3, -4, 0, 0}));
    auto stereo = WavWriter::create(pathOf("stereo.wav"), 8000, 2);
    stereo->finish();
    // The file source accepts only mono files and refuses this stereo one.
    EXPECT_FALSE(WavFileSource::open(pathOf("stereo.wav")));
}

TEST(AudioPlayer, PlaysWavMp3AndCafForTheirDuration) {
    Clock::useVirtual();
    auto writer = WavWriter::create(pathOf("one.wav"), 8000, 1);
    // 8000 samples at 8000 Hz make exactly one second, hence the 1e-9 tolerance below.
    std::vector<int16_t> second(8000, 100);
    writer->append(second.data(), second.size());
    writer->finish();
    std::string mp3 = pathOf("tone.mp3");
    ASSERT_EQ(
        std::system(("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=2 '" + mp3 + "'").c_str()), 0);
    EXPECT_NEAR(*soundDuration(pathOf("one.wav")), 1.0, 1e-9);
    EXPECT_NEAR(*soundDuration(mp3), 2.0, 0.06);
    EXPECT_NEAR(*soundDuration(platform::resourcePath("Nimbrel.bundle/in.caf")), 0.3, 0.001);

    auto events = std::make_shared<PlayerEvents>();
    auto player = AudioPlayer::create(mp3, nullptr);
    ASSERT_TRUE(player);
    player->setDelegate(events);
    ASSERT_TRUE(player->play());
    // At 1.5 s of 2 s the player is still playing; the next 0.6 s takes it past the end, which
    // brings the finish callback.
    Clock::advance(1.5);
    EXPECT_TRUE(player->isPlaying());
    Clock::advance(0.6);
    ASSERT_TRUE(eventually([&] { return events->finished == 1; }));
    EXPECT_FALSE(player->isPlaying());

    // A stop ends without a callback; a decode error is reported.
    player->play();
    // The stop, followed by 3 s more, must not add a finish callback; finished stays 1 below.
    player->stop();
    Clock::advance(3);
    player->play();
    // The decode error goes to the delegate of the player that is playing, and it is not counted
    // as a finish.
    AudioPlayer::failPlayingWithDecodeError();
    ASSERT_TRUE(eventually([&] { return events->decodeErrors == 1; }));
    EXPECT_EQ(events->finished, 1);

    std::optional<platform::PlatformError> error;
    EXPECT_FALSE(AudioPlayer::create(pathOf("missing.wav"), &error));
    EXPECT_TRUE(error);
    std::ofstream(pathOf("text.mp3")) << "not a sound at all";
    // A text file with an mp3 name is refused, so the file's contents decide, not its extension.
    EXPECT_FALSE(AudioPlayer::create(pathOf("text.mp3"), nullptr));
}

TEST(AudioSession, CategoriesPermissionAndSpeaker) {
    auto& session = AudioSession::sharedInstance();
    std::optional<platform::PlatformError> error;
    for (const char* category :
         {AVAudioSessionCategoryAmbient, AVAudioSessionCategorySoloAmbient, AVAudioSessionCategoryPlayback,
          AVAudioSessionCategoryRecord, AVAudioSessionCategoryPlayAndRecord}) {
        EXPECT_TRUE(session.setCategory(category, &error)) << category;
        EXPECT_EQ(session.category(), category);
    }
    // An unsupported category is refused and fills in the error.
    EXPECT_FALSE(session.setCategory("AVAudioSessionCategoryMultiRoute", &error));
    EXPECT_TRUE(error);
    // Once a category is refused, setting it fails and the previous category stays.
    session.refuseCategory(AVAudioSessionCategoryRecord);
    EXPECT_FALSE(session.setCategory(AVAudioSessionCategoryRecord));
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayAndRecord);

    bool answered = false, granted = false;
    // With the Later answer, the callback is held until answerPendingPermission and then receives
    // the preset grant.
    session.setRecordPermissionAnswer(AudioSession::PermissionAnswer::Later, true);
    session.requestRecordPermission([&](bool g) { answered = true, granted = g; });
    EXPECT_FALSE(answered);
    session.answerPendingPermission();
    EXPECT_TRUE(answered && granted);
    session.setRecordPermissionAnswer(AudioSession::PermissionAnswer::NotOffered);
    EXPECT_FALSE(session.offersRecordPermissionRequest());

    session.overrideOutputToSpeaker(true);
    EXPECT_TRUE(session.isOutputOverriddenToSpeaker());
}

TEST(SystemSound, SoundsPlayTheirFileAndVibrationsAreCounted) {
    Clock::useVirtual();
    // A missing file gives the id 0.
    EXPECT_EQ(SystemSound::create(pathOf("missing.caf")), 0u);
    SystemSoundID id = SystemSound::create(platform::resourcePath("Nimbrel.bundle/in.caf"));
    ASSERT_NE(id, 0u);
    std::atomic<int> completions{0};
    SystemSound::addCompletion(id, [&](SystemSoundID done) { completions += done == id; });
    SystemSound::play(id);
    EXPECT_EQ(SystemSound::playedSoundCount(), 1u);
    // in.caf lasts 0.3 s, so after 0.2 s it has not completed, and after 0.4 s it has.
    Clock::advance(0.2);
    EXPECT_EQ(completions, 0);
    Clock::advance(0.2);
    ASSERT_TRUE(eventually([&] { return completions == 1; }));
    SystemSound::dispose(id);
    // Playing a disposed id does nothing and is not counted.
    SystemSound::play(id);  // gone: nothing
    EXPECT_EQ(SystemSound::playedSoundCount(), 1u);
    EXPECT_EQ(SystemSound::liveSoundCount(), 0u);

    std::atomic<int> buzzed{0};
    // Vibration gets completion callbacks like a sound but is counted separately.
    SystemSound::addCompletion(kSystemSoundID_Vibrate, [&](SystemSoundID) { ++buzzed; });
    SystemSound::play(kSystemSoundID_Vibrate);
    ASSERT_TRUE(eventually([&] { return buzzed == 1; }));
    EXPECT_EQ(SystemSound::vibrationCount(), 1u);
}

TEST(CallCenter, EveryCentreHearsReportedCalls) {
    auto center = CallCenter::create();
    std::mutex mutex;
    std::vector<std::string> states;
    // The handler can run off the test thread, so states is guarded by the same mutex that the
    // poll below takes.
    center->setCallEventHandler([&](const CellularCall& call) {
        std::lock_guard lock(mutex);
        states.push_back(call.callState);
    });
    // The call is reported through the static reportCall and reaches the handler set on this
    // centre.
    CallCenter::reportCall({"1", CTCallStateIncoming});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return states.size() == 1;
    }));
    EXPECT_EQ(states[0], CTCallStateIncoming);
}

TEST(Proximity, NoSensorStaysOffAnInstalledOneReportsOnTheMainThread) {
    // With no sensor installed, enabling monitoring has no effect.
    Proximity::setMonitoringEnabled(true);
    EXPECT_FALSE(Proximity::isMonitoringEnabled());
    Proximity::installSensor();
    Proximity::setMonitoringEnabled(true);
    EXPECT_TRUE(Proximity::isMonitoringEnabled());
    int posts = 0;
    bool onMain = false;
    // The observer counts posts and records whether it ran on the main thread.
    platform::NotificationCenter::defaultCenter().addObserver(kProximityStateDidChangeNotification, nullptr,
                                                              [&](const platform::Notification&) {
                                                                  ++posts;
                                                                  onMain = platform::dispatch::isMainThread();
                                                              });
    Proximity::moveTo(true);
    // The main thread is pumped until the post arrives or 5 s pass.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return posts == 1; }, 5));
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(Proximity::state());
    // Turning monitoring off also resets the state to false.
    Proximity::setMonitoringEnabled(false);
    EXPECT_FALSE(Proximity::state());
    Proximity::moveTo(false);  // not monitoring: nothing
    // The main thread is pumped for 50 ms with a condition that never holds, so any stray post
    // would have time to arrive before the count is checked.
    testsupport::runMainUntil([] { return false; }, 0.05);
    EXPECT_EQ(posts, 1);
}

}  // namespace
