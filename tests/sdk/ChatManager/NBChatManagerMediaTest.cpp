// The chat manager's voice messages, over the device manager and the audio stand-ins.
#include "sdk/ChatManager/NBChatManager+Media.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "LoopbackTestSupport.h"
#include "VoiceTestFiles.h"
#include "platform/dispatch/Clock.h"
#include "platform/media/AudioInput.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Model/NBChatObjects.h"

namespace fs = std::filesystem;
using platform::Clock;
using MediaError = std::optional<platform::PlatformError>;

namespace {

// Exercises NBChatManager's voice recording, playback, cancelling and vibration over
// NBDeviceManager, with a ToneSource as the audio input and a virtual clock that only moves when
// the test advances it. Events is a delegate that stores each callback under a mutex and notes
// whether recording events arrive on the main thread. mainUntil runs the main loop until a
// condition holds, with a limit of 5. The plain calls report through delegate events, while the
// completion forms answer only through the completion on the caller's queue.
struct Events : NBChatManagerDelegate {
    std::mutex mutex;
    std::vector<std::pair<std::shared_ptr<NBChatVoice>, MediaError>> recorded, played;
    std::vector<std::pair<std::shared_ptr<NBChatVoice>, std::optional<NBError>>> cancelled;
    std::vector<uint32_t> sounds;
    bool onMain = true;

    // onMain starts true and turns false for good once didRecordAudio runs off the main thread.
    void note() { onMain = onMain && platform::dispatch::isMainThread(); }
    void didRecordAudio(const std::shared_ptr<NBChatVoice>& voice, const MediaError& error) override {
        std::lock_guard lock(mutex);
        note();
        recorded.emplace_back(voice, error);
    }
    void didPlayAudio(const std::shared_ptr<NBChatVoice>& voice, const MediaError& error) override {
        std::lock_guard lock(mutex);
        played.emplace_back(voice, error);
    }
    void didCancelRecordAudio(const std::shared_ptr<NBChatVoice>& voice, const std::optional<NBError>& error) override {
        std::lock_guard lock(mutex);
        cancelled.emplace_back(voice, error);
    }
    void didPlaySystemSound(uint32_t id) override {
        std::lock_guard lock(mutex);
        sounds.push_back(id);
    }
    // Reads a list's size under the mutex, because events are appended from the delegate
    // callbacks.
    size_t count(const auto& list) {
        std::lock_guard lock(mutex);
        return list.size();
    }
};

bool mainUntil(const std::function<bool()>& done) { return testsupport::runMainUntil(done, 5); }

class ChatManagerMedia : public ::testing::Test {
protected:
    void SetUp() override {
        // The virtual clock moves only through Clock::advance, so the test sets the recorded
        // durations.
        Clock::useVirtual();
        platform::media::AudioInput::setSource(std::make_shared<platform::media::ToneSource>(440, -6));
        chat = NBChatManager::sharedInstance();
        chat->addDelegate(events);
    }
    std::shared_ptr<NBChatManager> chat;
    std::shared_ptr<Events> events = std::make_shared<Events>();
};

TEST_F(ChatManagerMedia, RecordsIntoTheChatBufferAndReportsVoicePayloads) {
    MediaError error;
    chat->startRecordingAudioWithError(&error);
    ASSERT_FALSE(error);
    // The recorder writes a WAV file into the chat buffer directory. Its name is 32 hex digits, an
    // underscore and a 13-digit number starting with 1.
    auto wav = NBDeviceManager::sharedInstance()->audioRecorder()->recorder()->path();
    EXPECT_EQ(fs::path(wav).parent_path(), fs::path(DirectoryUtils::chatBufferDir()));
    EXPECT_TRUE(std::regex_match(fs::path(wav).filename().string(), std::regex("[0-9A-Fa-f]{32}_1[0-9]{12}\\.wav")))
        << wav;
    Clock::advance(2.6);
    chat->asyncStopRecordingAudio();
    ASSERT_TRUE(mainUntil([&] { return events->count(events->recorded) == 1; }));
    auto [voice, recordError] = events->recorded[0];
    EXPECT_FALSE(recordError);
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->displayName(), "audio chat");
    // 2.6 s of clock time is reported as a duration of 3; further down, 1.5 s gives 2.
    EXPECT_EQ(voice->duration(), 3);
    ASSERT_TRUE(voice->localPath());
    EXPECT_EQ(fs::file_size(*voice->localPath()), 6u + 130 * 32);
    EXPECT_TRUE(events->onMain);

    // Played back: the payload's file plays through its WAV copy.
    chat->asyncPlayAudio(voice);
    ASSERT_TRUE(mainUntil([&] { return chat->isPlayingAudio(); }));
    EXPECT_TRUE(chat->isPlayingAudioChat(voice));
    Clock::advance(2.6);
    ASSERT_TRUE(mainUntil([&] { return events->count(events->played) == 1; }));
    EXPECT_EQ(events->played[0].first, voice);
    EXPECT_FALSE(events->played[0].second);
    EXPECT_TRUE(chat->stopPlayingAudio());

    Clock::advance(1.01);
    chat->startRecordingAudioWithError(&error);
    ASSERT_FALSE(error);
    Clock::advance(1.2);
    // Cancelling a recording still hands over a payload, named "cancelled audio chat", with no
    // error.
    chat->asyncCancelRecordingAudio();
    ASSERT_TRUE(mainUntil([&] { return events->count(events->cancelled) == 1; }));
    ASSERT_TRUE(events->cancelled[0].first);
    EXPECT_EQ(events->cancelled[0].first->displayName(), "cancelled audio chat");
    EXPECT_FALSE(events->cancelled[0].second);
}

TEST_F(ChatManagerMedia, CompletionFormsAnswerOnTheirQueueWithoutEvents) {
    auto queue = platform::dispatch::Queue::serial("caller");
    std::atomic<int> calls{0};
    std::atomic<bool> onQueue{true};
    MediaError stopError;
    // Nothing records: the device's error comes through unchanged.
    chat->asyncStopRecordingAudioWithCompletion(
        [&](const std::shared_ptr<NBChatVoice>& voice, const MediaError& error) {
            onQueue = onQueue && queue->isCurrent() && !voice;
            stopError = error;
            ++calls;
        },
        queue);
    ASSERT_TRUE(mainUntil([&] { return calls == 1; }));
    ASSERT_TRUE(stopError);
    // The device's error carries code 1030, with its text in the domain field.
    EXPECT_EQ(stopError->code, 1030);
    EXPECT_EQ(stopError->domain, "Recording has not yet begun");

    MediaError error;
    chat->startRecordingAudioWithError(&error);
    ASSERT_FALSE(error);
    Clock::advance(1.5);
    std::shared_ptr<NBChatVoice> recorded;
    chat->asyncStopRecordingAudioWithCompletion(
        [&](const std::shared_ptr<NBChatVoice>& voice, const MediaError& e) {
            onQueue = onQueue && queue->isCurrent() && !e;
            recorded = voice;
            ++calls;
        },
        queue);
    ASSERT_TRUE(mainUntil([&] { return calls == 2; }));
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->duration(), 2);

    chat->asyncCancelRecordingAudioWithCompletion(
        [&](const std::shared_ptr<NBChatVoice>& voice, const std::optional<NBError>& e) {
            onQueue = onQueue && queue->isCurrent() && !voice && !e;  // nothing recorded: no payload
            ++calls;
        },
        queue);
    // Vibration completes with sound id 4095 on the caller's queue; calls only counts it when both
    // hold.
    chat->asyncPlayVibrationWithCompletion([&](uint32_t id) { calls += id == 4095 && queue->isCurrent(); }, queue);
    ASSERT_TRUE(mainUntil([&] { return calls == 4; }));
    EXPECT_TRUE(onQueue);
    // Running the main loop 0.1 more gives any stray delegate event time to arrive before the
    // check that the completion forms raised none.
    testsupport::runMainUntil([] { return false; }, 0.1);
    EXPECT_EQ(events->count(events->recorded) + events->count(events->cancelled) + events->count(events->sounds), 0u);

    // Without a completion, the same vibration arrives as a didPlaySystemSound event.
    chat->asyncPlayVibration();
    ASSERT_TRUE(mainUntil([&] { return events->count(events->sounds) == 1; }));
    EXPECT_EQ(events->sounds[0], 4095u);
}

}  // namespace
