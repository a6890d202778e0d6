// The device manager's voice recording and playback, sounds, vibration and proximity sensor, on
// the platform's audio stand-ins and a virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "LoopbackTestSupport.h"
#include "VoiceTestFiles.h"
#include "platform/dispatch/Clock.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioInput.h"
#include "platform/media/AudioRecorder.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CallCenter.h"
#include "platform/media/Proximity.h"
#include "platform/media/SystemSound.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/ChatManager/NBVoiceConverter.h"

namespace fs = std::filesystem;
using namespace platform::media;
using platform::Clock;
using Error = std::optional<platform::PlatformError>;

namespace {

// Collects every delegate event the manager raises. The delegate is added with no queue, and the
// tests poll it from the main thread while the events arrive, so each callback appends under the
// one mutex.
struct Listener : NBDeviceManagerDelegate {
    std::mutex mutex;
    std::vector<uint32_t> sounds;
    std::vector<bool> proximity;
    int interruptions = 0;
    // One entry per didRecordAudio call: the path handed over, the duration in whole seconds and
    // the error, in the order of arrival.
    std::vector<std::tuple<std::optional<std::string>, int64_t, Error>> recorded;

    void didPlaySystemSound(uint32_t id) override {
        std::lock_guard lock(mutex);
        sounds.push_back(id);
    }
    void proximitySensorChanged(bool close) override {
        std::lock_guard lock(mutex);
        proximity.push_back(close);
    }
    void didInterruptionRecordAudio() override {
        std::lock_guard lock(mutex);
        ++interruptions;
    }
    void didRecordAudio(const std::optional<std::string>& path, int64_t duration, const Error& error) override {
        std::lock_guard lock(mutex);
        recorded.emplace_back(path, duration, error);
    }
    // Runs `f` under the lock and returns its result, so that a predicate polled by waitOnMain
    // reads a size or a counter while no callback is appending.
    template <class F>
    auto read(F f) {
        std::lock_guard lock(mutex);
        return f();
    }
};

// Runs the main queue until `done` holds, giving up after 5. The listener events and the
// completions given no queue are awaited this way.
bool waitOnMain(const std::function<bool()>& done) { return testsupport::runMainUntil(done, 5); }
// Lets queued events arrive, for checks that nothing more came.
void settle() {
    // The predicate is never true, so the main queue runs for the whole 0.1 and the false result
    // is dropped.
    testsupport::runMainUntil([] { return false; }, 0.1);
}

// PlatformError's `domain` carries the message text that these tests compare. The ASSERT only
// leaves this helper, so a missing error skips the two EXPECTs and the test goes on.
void expectError(const Error& error, int64_t code, const std::string& text) {
    ASSERT_TRUE(error) << "expected " << code;
    EXPECT_EQ(error->code, code);
    EXPECT_EQ(error->domain, text);
}

// Recording and playback write their WAV or MP3 copies beside the given file, so "voice.amr" and
// "voice.wav" end up in the same temporary folder.
std::string fileIn(const std::string& name) { return voicetest::tempPath(name); }

// Advances the virtual clock in steps of `step` until `done`, for waits that start on another
// thread, as many steps as that thread needs. With a zero step the clock stands still and only that
// thread's work is awaited. 30 s of real time catch a hang (the first media file also loads the
// media libraries).
bool advanceUntil(const std::function<bool()>& done, double step) {
    // Each 0.002 poll moves the clock on by `step`. With a step of 100, a 1200 s wait on another
    // thread runs out after 12 polls, in about 24 ms of real time.
    return testsupport::advanceUntil(
        done, [step] { Clock::advance(step); }, 0.002, 30);
}

class DeviceManagerMedia : public ::testing::Test {
protected:
    void SetUp() override {
        // The virtual clock makes every recorded and played length exactly what the test advances.
        // The tone source feeds the recorder, and the 0.1 meter reading below comes from it.
        Clock::useVirtual();
        AudioInput::setSource(std::make_shared<ToneSource>(1000, -20));
        // The manager is shared, so its state carries over from one test to the next. This
        // includes the interval after a recording's end and the current playback mode.
        manager = NBDeviceManager::sharedInstance();
        manager->addDelegate(listener, nullptr);
    }
    std::shared_ptr<NBDeviceManager> manager;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>();
};

// These checks see what the shared manager's creation left behind, because no test before them
// changes the session.
TEST_F(DeviceManagerMedia, CreationSetsThePlaybackSessionUp) {
    auto& session = AudioSession::sharedInstance();
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
    EXPECT_TRUE(session.isOutputOverriddenToSpeaker());
    EXPECT_EQ(manager->currentPlaybackMode(), 2);
    EXPECT_EQ(session.delegate().get(), static_cast<AudioSessionDelegate*>(manager.get()));
}

TEST_F(DeviceManagerMedia, RecordsConvertsAndRefusesWhatItMust) {
    int64_t duration = -1;
    Error error;
    // With no recording the meter reads 0, and a stop fails with 1030 rather than reporting a
    // duration.
    EXPECT_EQ(manager->peekRecorderVoiceMeter(), 0);
    EXPECT_FALSE(manager->stopRecordingForDuration(&duration, &error));
    expectError(error, 1030, "Recording has not yet begun");

    // Too short: the duration truncated, the WAV left on disk.
    const std::string path = fileIn("voice.amr");
    // A start returns an empty error on success, hence ASSERT_FALSE.
    ASSERT_FALSE(manager->startRecordingWithPreparePath(path));
    Clock::advance(0.3);
    error.reset();
    // 0.3 s is below the minimum length, so the stop fails with 1029 and the duration is 0. The
    // recording still counts as an end, so the start right after it is refused with 1010.
    EXPECT_FALSE(manager->stopRecordingForDuration(&duration, &error));
    expectError(error, 1029, "Recording time is too short");
    EXPECT_EQ(duration, 0);
    EXPECT_TRUE(fs::exists(fileIn("voice.wav")));
    expectError(manager->startRecordingWithPreparePath(path), 1010, "Operation is already in progress");

    Clock::advance(1.01);  // the interval after the last end
    ASSERT_FALSE(manager->startRecordingWithPreparePath(path));
    // While recording, the session is in the Record category and active.
    EXPECT_EQ(AudioSession::sharedInstance().category(), AVAudioSessionCategoryRecord);
    EXPECT_TRUE(AudioSession::sharedInstance().isActive());
    Clock::advance(1.0);
    EXPECT_NEAR(manager->peekRecorderVoiceMeter(), 0.1, 0.001);
    // 1.0 + 1.6 s makes 2.6 s of recording, reported as a duration of 3.
    Clock::advance(1.6);
    error.reset();
    auto amr = manager->stopRecordingForDuration(&duration, &error);
    EXPECT_FALSE(error);
    ASSERT_TRUE(amr);
    EXPECT_EQ(*amr, path);
    EXPECT_EQ(duration, 3);
    // 8000 samples a second for 2.6 s gives 20,800 samples. At 160 samples a frame that is 130
    // frames of 32 bytes, after the same 6-byte "#!AMR\n" header that is written by hand further
    // down.
    EXPECT_EQ(fs::file_size(path), 6u + 130 * 32);  // 2.6 s = 20,800 samples = 130 frames
    // The WAV holds a 44-byte header and 2 bytes for each sample.
    EXPECT_EQ(fs::file_size(fileIn("voice.wav")), 44u + 20800 * 2);
    EXPECT_FALSE(AudioSession::sharedInstance().isActive());
    EXPECT_EQ(manager->peekRecorderVoiceMeter(), 0);
    expectError(manager->startRecordingWithPreparePath(path), 1010, "Operation is already in progress");
    // The interval check comes before the path check. An empty path is refused with 1010 inside
    // the interval and with 1011 only once 1.01 s have passed.
    expectError(manager->startRecordingWithPreparePath(""), 1010, "Operation is already in progress");
    Clock::advance(1.01);
    expectError(manager->startRecordingWithPreparePath(""), 1011, "File not exist");
}

TEST_F(DeviceManagerMedia, RecordingFailures) {
    int64_t duration = 0;
    Error error;
    // A path in a folder that does not exist fails when the recorder is created, with 1038.
    expectError(manager->startRecordingWithPreparePath(fileIn("missing-folder/a.amr")), 1038,
                "Failed to initialize AVAudioRecorder");

    AudioSession::sharedInstance().refuseCategory(AVAudioSessionCategoryRecord);
    // When the session refuses the Record category, the start returns the session's own error in
    // the audio domain and nothing records.
    Error refused = manager->startRecordingWithPreparePath(fileIn("a.amr"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->domain, kAudioErrorDomain);
    EXPECT_FALSE(manager->audioRecorder()->isRecording());
    AudioSession::sharedInstance().refuseCategory(AVAudioSessionCategoryRecord, false);

    // The input fails: the platform's encode error makes the stop a failure.
    ASSERT_FALSE(manager->startRecordingWithPreparePath(fileIn("a.amr")));
    Clock::advance(1);
    // The source is swapped while the recording runs, so the encode error surfaces at the stop as
    // 1040.
    AudioInput::setSource(std::make_shared<FailingSource>());
    EXPECT_FALSE(manager->stopRecordingForDuration(&duration, &error));
    expectError(error, 1040, "Recording failure");
    AudioInput::setSource(nullptr);

    // The conversion cannot write its AMR file.
    Clock::advance(1.01);
    // A directory sits at the AMR path. The recording itself succeeds, and only the conversion
    // written at the stop fails, with 1014.
    fs::create_directories(fileIn("b.amr"));
    ASSERT_FALSE(manager->startRecordingWithPreparePath(fileIn("b.amr")));
    Clock::advance(1);
    error.reset();
    EXPECT_FALSE(manager->stopRecordingForDuration(&duration, &error));
    expectError(error, 1014, "File format conversion failed");
}

TEST_F(DeviceManagerMedia, StartsAreRefusedWhileAStopWaitsAndAfterAnInterruptionUntilACancel) {
    // The platform never answers: the stop waits its whole 1200 s and fails.
    AudioRecorder::holdCallbacks(true);
    ASSERT_FALSE(manager->startRecordingWithPreparePath(fileIn("c.amr")));
    Clock::advance(1);
    std::atomic<bool> stopped{false};
    Error stopError;
    manager->asynStopRecordingWithCompletion(
        [&](const std::optional<std::string>& path, int64_t, const Error& error) {
            EXPECT_FALSE(path);
            stopError = error;
            stopped = true;
        },
        nullptr);
    // A zero step holds the clock still until the background stop reaches its stopping state. Only
    // then is the refused start checked.
    ASSERT_TRUE(advanceUntil([&] { return manager->audioRecorder()->isRecordStoping(); }, 0));
    expectError(manager->startRecordingWithPreparePath(fileIn("d.amr")), 1028, "Record voice is not over yet");
    // A step of 100 lets the held stop's 1200 s wait run out after 12 polls.
    ASSERT_TRUE(advanceUntil([&] { return stopped.load(); }, 100));
    expectError(stopError, 1040, "Recording failure");
    AudioRecorder::holdCallbacks(false);

    // An interruption cancels the recording without an event; starts wait for a cancel.
    Clock::advance(1.01);
    ASSERT_FALSE(manager->startRecordingWithPreparePath(fileIn("e.amr")));
    // The interruption puts the recorder in the stopping state, as the held stop did. Starts stay
    // refused with 1028 until the cancel below clears it.
    AudioSession::sharedInstance().beginInterruption();
    ASSERT_TRUE(advanceUntil([&] { return manager->audioRecorder()->isRecordStoping(); }, 0));
    expectError(manager->startRecordingWithPreparePath(fileIn("e.amr")), 1028, "Record voice is not over yet");
    std::atomic<bool> cancelled{false};
    manager->asynCancelRecordingWithCompletion(
        [&](const std::optional<std::string>& path, const std::optional<NBError>& error) {
            EXPECT_FALSE(path);
            EXPECT_FALSE(error);
            cancelled = true;
        },
        nullptr);
    ASSERT_TRUE(waitOnMain([&] { return cancelled.load(); }));
    // After the cancel a start succeeds. cancelRecording then removes that recording's WAV.
    EXPECT_FALSE(manager->startRecordingWithPreparePath(fileIn("e.amr")));
    manager->cancelRecording();
    EXPECT_FALSE(fs::exists(fileIn("e.wav")));
    // A session interruption raises no didInterruptionRecordAudio. Only the incoming call further
    // down does.
    EXPECT_EQ(listener->read([&] { return listener->interruptions; }), 0);
}

TEST_F(DeviceManagerMedia, AsynchronousStopReportsToTheListeners) {
    ASSERT_FALSE(manager->startRecordingWithPreparePath(fileIn("f.amr")));
    // 1.2 s is reported as a duration of 1 through the delegate's didRecordAudio, not through a
    // completion.
    Clock::advance(1.2);
    manager->asynStopRecording();
    ASSERT_TRUE(waitOnMain([&] { return listener->read([&] { return listener->recorded.size(); }) == 1; }));
    auto [path, duration, error] = listener->recorded[0];
    EXPECT_EQ(path, fileIn("f.amr"));
    EXPECT_EQ(duration, 1);
    EXPECT_FALSE(error);
}

TEST_F(DeviceManagerMedia, MicrophoneCheck) {
    auto& session = AudioSession::sharedInstance();
    // Each answer mode is followed by the result checkMicrophoneAvailability gives. The pending
    // "Later" request is answered before the mode is changed again.
    session.setRecordPermissionAnswer(AudioSession::PermissionAnswer::AtOnce, true);
    EXPECT_TRUE(manager->checkMicrophoneAvailability());
    session.setRecordPermissionAnswer(AudioSession::PermissionAnswer::Later, true);
    EXPECT_FALSE(manager->checkMicrophoneAvailability());
    session.answerPendingPermission();
    session.setRecordPermissionAnswer(AudioSession::PermissionAnswer::NotOffered);
    EXPECT_TRUE(manager->checkMicrophoneAvailability());
}

// Plays the file in the background; the completion's error lands in `result`.
struct Playback {
    // `done` is set after `error` is written, so a reader that sees `done` also sees the error.
    std::atomic<bool> done{false};
    Error error;
    void start(NBDeviceManager& manager, const std::string& path) {
        manager.asynPlayingAudioWithPath(
            path,
            [this](const Error& e) {
                error = e;
                done = true;
            },
            nullptr);
    }
};

TEST_F(DeviceManagerMedia, PlaysAmrThroughAWavCopyMadeOnceAndMp3ThroughACopy) {
    // 8000 samples, 1 s at the 8000-a-second rate, so advancing 1.0 below ends the playback.
    voicetest::writeFile(fileIn("one.wav"), voicetest::wav(voicetest::tone(8000)));
    ASSERT_EQ(NBVoiceConverter::wavToAmr(fileIn("one.wav"), fileIn("message.amr")), 0);

    Playback first;
    first.start(*manager, fileIn("message.amr"));
    // Converting from AMR to WAV runs in the background with the clock held. The test waits until
    // the playback has started before moving time on.
    ASSERT_TRUE(advanceUntil([&] { return manager->isPlaying(); }, 0));
    EXPECT_TRUE(fs::exists(fileIn("message.wav")));
    EXPECT_TRUE(manager->isPlayingAudioPath(fileIn("message.amr")));
    EXPECT_FALSE(manager->isPlayingAudioPath(fileIn("one.amr")));
    Clock::advance(1.0);
    ASSERT_TRUE(waitOnMain([&] { return first.done.load(); }));
    EXPECT_FALSE(first.error);

    // The WAV copy is reused: a 2 s file put in its place plays for 2 s.
    voicetest::writeFile(fileIn("message.wav"), voicetest::wav(voicetest::tone(16000)));
    Playback second;
    second.start(*manager, fileIn("message.amr"));
    ASSERT_TRUE(advanceUntil([&] { return manager->isPlaying(); }, 0));
    Clock::advance(1.5);
    settle();
    EXPECT_FALSE(second.done);
    Clock::advance(0.5);
    ASSERT_TRUE(waitOnMain([&] { return second.done.load(); }));
    EXPECT_FALSE(second.error);
    // 44 + 16,000 × 2 bytes: the second play did not write the copy again.
    EXPECT_EQ(fs::file_size(fileIn("message.wav")), 44u + 32000);

    std::string song = fileIn("song.bin");
    // Makes a 1 s MP3 under a ".bin" name. The "song.mp3" copy below shows that the MP3 is told
    // apart by its content and played through a copy with that extension.
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i sine=duration=1 -f mp3 '" + song + "'").c_str()), 0);
    Playback mp3;
    mp3.start(*manager, song);
    ASSERT_TRUE(advanceUntil([&] { return manager->isPlaying(); }, 0));
    EXPECT_TRUE(fs::exists(fileIn("song.mp3")));
    // A stop returns no error, and the stopped playback's completion reports none either.
    EXPECT_EQ(manager->stopAudioPlaying(), std::nullopt);
    ASSERT_TRUE(waitOnMain([&] { return mp3.done.load(); }));
    EXPECT_FALSE(mp3.error);
}

TEST_F(DeviceManagerMedia, PlaybackRefusalsAndANewerPlaybackEndingTheOlder) {
    voicetest::writeFile(fileIn("two.wav"), voicetest::wav(voicetest::tone(16000)));
    expectError(manager->playingAudioWithPath(fileIn("none.wav")), 1011, "File not exist");

    // Neither AMR nor MP3: played as it is. A newer playback ends the older call at once.
    Playback older, newer;
    older.start(*manager, fileIn("two.wav"));
    ASSERT_TRUE(advanceUntil([&] { return manager->isPlaying(); }, 0));
    // The second start ends the first call at once with 1040, while the newer one goes on playing
    // for its own 2 s.
    newer.start(*manager, fileIn("two.wav"));
    ASSERT_TRUE(waitOnMain([&] { return older.done.load(); }));
    expectError(older.error, 1040, "Play failure");
    EXPECT_FALSE(newer.done);
    ASSERT_TRUE(advanceUntil([&] { return manager->isPlaying(); }, 0));
    Clock::advance(2);
    ASSERT_TRUE(waitOnMain([&] { return newer.done.load(); }));
    EXPECT_FALSE(newer.error);

    // An AMR file that converts to nothing.
    voicetest::writeFile(fileIn("bad.amr"), voicetest::Bytes{'#', '!', 'A', 'M', 'R', '\n', 0x44, 0, 0, 0, 0, 0});
    expectError(manager->playingAudioWithPath(fileIn("bad.amr")), 1014, "File format conversion failed");

    // A decode error and a wait that runs out both fail the playback.
    Playback broken;
    broken.start(*manager, fileIn("two.wav"));
    ASSERT_TRUE(advanceUntil([&] { return manager->isPlaying(); }, 0));
    platform::media::AudioPlayer::failPlayingWithDecodeError();
    ASSERT_TRUE(waitOnMain([&] { return broken.done.load(); }));
    expectError(broken.error, 1040, "Play failure");
    // With the player's callbacks held, the playback never reports its end. Steps of 100 run its
    // wait out, and it fails with 1040.
    platform::media::AudioPlayer::holdCallbacks(true);
    Playback silent;
    silent.start(*manager, fileIn("two.wav"));
    ASSERT_TRUE(advanceUntil([&] { return silent.done.load(); }, 100));
    expectError(silent.error, 1040, "Play failure");
    platform::media::AudioPlayer::holdCallbacks(false);

    ASSERT_FALSE(manager->startRecordingWithPreparePath(fileIn("g.amr")));
    // Playback is refused with 1010 while a recording runs. The cancel leaves the shared manager
    // idle for the next test.
    expectError(manager->playingAudioWithPath(fileIn("two.wav")), 1010, "Is recording");
    manager->cancelRecording();
}

// A stop that comes while the background still converts the voice: it never plays (the clock
// stands still here, so a playback started after the stop would never end).
TEST_F(DeviceManagerMedia, AStopBeforeThePlaybackStartedEndsItUnplayed) {
    voicetest::writeFile(fileIn("late.wav"), voicetest::wav(voicetest::tone(16000)));
    ASSERT_EQ(NBVoiceConverter::wavToAmr(fileIn("late.wav"), fileIn("late.amr")), 0);
    // With the WAV removed, the playback has to convert the AMR again. The stop therefore lands
    // while that conversion is still running.
    fs::remove(fileIn("late.wav"));
    Playback playback;
    playback.start(*manager, fileIn("late.amr"));
    EXPECT_EQ(manager->stopAudioPlaying(), std::nullopt);
    // A zero step: the completion has to come from the stop alone, without any playback time
    // passing.
    ASSERT_TRUE(advanceUntil([&] { return playback.done.load(); }, 0));
    EXPECT_FALSE(playback.error);
    EXPECT_FALSE(manager->isPlaying());
}

TEST_F(DeviceManagerMedia, PlaybackModesOutputDevicesAndIncomingCalls) {
    auto& session = AudioSession::sharedInstance();
    struct Case {
        int64_t mode;
        const char* category;
    } cases[] = {{0, AVAudioSessionCategoryAmbient},  {1, AVAudioSessionCategorySoloAmbient},
                 {3, AVAudioSessionCategoryRecord},   {4, AVAudioSessionCategoryPlayAndRecord},
                 {7, AVAudioSessionCategoryPlayback}, {2, AVAudioSessionCategoryPlayback}};
    for (auto& c : cases) {
        EXPECT_TRUE(manager->chooseAudioPlaybackMode(c.mode));
        EXPECT_EQ(session.category(), c.category) << c.mode;
        EXPECT_EQ(manager->currentPlaybackMode(), c.mode);
    }
    // Device 2 is refused and the mode stays 2. Device 0 switches to PlayAndRecord, which is mode
    // 4.
    EXPECT_FALSE(manager->switchAudioOutputDevice(2));
    EXPECT_EQ(manager->currentPlaybackMode(), 2);
    EXPECT_TRUE(manager->switchAudioOutputDevice(0));
    EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayAndRecord);
    session.refuseCategory(AVAudioSessionCategoryPlayback);
    // With Playback refused, the switch to device 1 fails and the mode stays 4.
    EXPECT_FALSE(manager->switchAudioOutputDevice(1));
    EXPECT_EQ(manager->currentPlaybackMode(), 4);

    ASSERT_TRUE(manager->callCenter());
    // A dialing call raises no interruption and an incoming one raises one. settle gives a second
    // event time to arrive before the count is checked.
    CallCenter::reportCall({"a", CTCallStateDialing});
    CallCenter::reportCall({"b", CTCallStateIncoming});
    ASSERT_TRUE(waitOnMain([&] { return listener->read([&] { return listener->interruptions; }) == 1; }));
    settle();
    EXPECT_EQ(listener->interruptions, 1);
}

TEST_F(DeviceManagerMedia, SoundsAndVibrations) {
    // Each new-message sound gets its own nonzero id. After 1 s both have played, and their ids
    // are disposed of once the polls run.
    manager->asyncPlayNewMessageSound();
    manager->asyncPlayNewMessageSound();
    ASSERT_TRUE(waitOnMain([&] { return listener->read([&] { return listener->sounds.size(); }) == 2; }));
    EXPECT_NE(listener->sounds[0], 0u);
    EXPECT_NE(listener->sounds[0], listener->sounds[1]);
    EXPECT_EQ(SystemSound::playedSoundCount(), 2u);
    Clock::advance(1);  // both played: their ids are disposed of
    EXPECT_TRUE(advanceUntil([] { return SystemSound::liveSoundCount() == 0; }, 0.1));

    manager->asyncPlayVibration();
    std::atomic<uint32_t> vibrated{0};
    auto queue = platform::dispatch::Queue::serial("test");
    manager->asyncPlayVibrationWithCompletion([&](uint32_t id) { vibrated = id; }, queue);
    ASSERT_TRUE(waitOnMain([&] { return listener->read([&] { return listener->sounds.size(); }) == 3 && vibrated; }));
    // A vibration is reported with the id 4095, both to the listener and to the completion on its
    // own queue.
    EXPECT_EQ(listener->sounds[2], 4095u);
    EXPECT_EQ(vibrated, 4095u);
    EXPECT_EQ(SystemSound::vibrationCount(), 2u);
}

TEST_F(DeviceManagerMedia, WithoutTheBundleSoundNothingPlaysOrIsReported) {
    // The resources folder now points at the temporary folder, which holds no bundle sound. The
    // synchronous play returns 0, and the asynchronous one reports nothing.
    setenv("BREVANO_RESOURCES", fs::path(fileIn("x")).parent_path().c_str(), 1);
    EXPECT_EQ(manager->playNewMessageSound(), 0u);
    manager->asyncPlayNewMessageSound();
    manager->asyncPlayVibration();  // a marker behind it on the listener's queue
    // The vibration's event comes after the sound's on the same queue. Once it has arrived, a
    // sound event would already have been recorded.
    ASSERT_TRUE(waitOnMain([&] { return listener->read([&] { return listener->sounds.size(); }) == 1; }));
    EXPECT_EQ(listener->sounds[0], 4095u);
    EXPECT_EQ(SystemSound::playedSoundCount(), 0u);
}

TEST_F(DeviceManagerMedia, NoProximitySensor) {
    EXPECT_FALSE(manager->isSupportProximitySensor());
    EXPECT_FALSE(manager->enableProximitySensor());
    EXPECT_FALSE(manager->disableProximitySensor());
    EXPECT_FALSE(manager->isProximitySensorEnabled());
}

TEST(DeviceManagerProximity, NearAndFarEventsAndDisablingWhileNear) {
    // With no sensor installed, every call answers false. Here the sensor is installed first so
    // that the probe finds it.
    Proximity::installSensor();  // before the manager probes it
    auto manager = NBDeviceManager::sharedInstance();
    auto listener = std::make_shared<Listener>();
    manager->addDelegate(listener, nullptr);
    EXPECT_TRUE(manager->isSupportProximitySensor());
    // The probe switches the sensor on and then off again, so it reads as disabled until it is
    // enabled explicitly.
    EXPECT_FALSE(manager->isProximitySensorEnabled());  // switched off again after the probe
    EXPECT_TRUE(manager->enableProximitySensor());
    EXPECT_TRUE(manager->isProximitySensorEnabled());
    Proximity::moveTo(true);
    ASSERT_TRUE(waitOnMain([&] { return listener->read([&] { return listener->proximity.size(); }) == 1; }));
    EXPECT_TRUE(manager->isCloseToUser());
    Proximity::moveTo(false);
    ASSERT_TRUE(waitOnMain([&] { return listener->read([&] { return listener->proximity.size(); }) == 2; }));
    EXPECT_EQ(listener->proximity, (std::vector<bool>{true, false}));
    Proximity::moveTo(true);
    ASSERT_TRUE(waitOnMain([&] { return manager->isCloseToUser(); }));
    // Disabling the sensor while near clears isCloseToUser without raising an event, so the count
    // stays at 3.
    EXPECT_TRUE(manager->disableProximitySensor());
    EXPECT_FALSE(manager->isCloseToUser());
    settle();
    EXPECT_EQ(listener->read([&] { return listener->proximity.size(); }), 3u);
}

}  // namespace
