/*
 * Forwards each media call to the shared device manager and turns the recorder's path and duration
 * into voice payloads. Recording starts at a path from _generateAudioChatFilename, and stopping or
 * cancelling reports that file back, which voiceAt wraps. The delegate forms pass a null queue
 * down and report through delegates(), while the completion forms hand their queue through
 * unchanged. Vibration is put on a background global queue here instead of going through an
 * asynchronous device call.
 */
#include "sdk/ChatManager/NBChatManager+Media.h"

#include <cmath>

#include "platform/foundation/Date.h"
#include "platform/media/SystemSound.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/Core/DirectoryUtils.h"
#include "sdk/Model/NBChatObjects.h"
#include "sdk/Utility/catagory/NSDate+NBCategory.h"

namespace {

// Looks up the singleton on every call; nothing is cached in this file.
std::shared_ptr<NBDeviceManager> device() { return NBDeviceManager::sharedInstance(); }

// Null when the recorder reported no path. The duration is set only if initWithFile produced a
// voice, and cancelled recordings keep the default 0 because the cancel callback carries no
// duration.
std::shared_ptr<NBChatVoice> voiceAt(const std::optional<std::string>& path, const char* displayName,
                                     int64_t duration = 0) {
    if (!path) return nullptr;
    auto voice = NBChatVoice::initWithFile(*path, std::string(displayName));
    if (voice) voice->setDuration(duration);
    return voice;
}

}  // namespace

bool IChatManagerMedia::isPlayingAudioChat(const Voice& voice) {
    // A null voice, or one without a local path, counts as not playing without asking the device.
    auto path = voice ? voice->localPath() : std::nullopt;
    return path && device()->isPlayingAudioPath(*path);
}

bool IChatManagerMedia::isPlayingAudio() { return device()->isPlaying(); }

void IChatManagerMedia::asyncPlayAudio(const Voice& voice) {
    // A null voice or a missing local path goes down as an empty path, and whatever error the
    // device manager reports for it reaches the delegates.
    device()->asynPlayingAudioWithPath(
        voice ? voice->localPath().value_or("") : "",
        [this, voice](const MediaError& error) {
            delegates().invoke([voice, error](IChatManagerDelegate& d) { d.didPlayAudio(voice, error); });
        },
        nullptr);
}

void IChatManagerMedia::asyncPlayAudio(const Voice& voice, std::function<void(const MediaError&)> completion,
                                       MediaQueue queue) {
    device()->asynPlayingAudioWithPath(
        voice ? voice->localPath().value_or("") : "",
        [completion](const MediaError& error) {
            if (completion) completion(error);
        },
        std::move(queue));
}

bool IChatManagerMedia::stopPlayingAudio() {
    device()->stopAudioPlaying();
    return true;
}

void IChatManagerMedia::startRecordingAudioWithError(MediaError* error) {
    MediaError result = device()->startRecordingWithPreparePath(_generateAudioChatFilename());
    if (error) *error = result;
}

void IChatManagerMedia::asyncStopRecordingAudio() {
    device()->asynStopRecordingWithCompletion(
        [this](const std::optional<std::string>& path, int64_t duration, const MediaError& error) {
            // On an error the voice is null even when a path came back; otherwise it carries the
            // recorder's duration.
            auto voice = error ? nullptr : voiceAt(path, "audio chat", duration);
            delegates().invoke([voice, error](IChatManagerDelegate& d) { d.didRecordAudio(voice, error); });
        },
        nullptr);
}

void IChatManagerMedia::asyncStopRecordingAudioWithCompletion(
    std::function<void(const Voice&, const MediaError&)> completion, MediaQueue queue) {
    device()->asynStopRecordingWithCompletion(
        [completion](const std::optional<std::string>& path, int64_t duration, const MediaError& error) {
            if (completion) completion(error ? nullptr : voiceAt(path, "audio chat", duration), error);
        },
        std::move(queue));
}

void IChatManagerMedia::asyncCancelRecordingAudio() {
    device()->asynCancelRecordingWithCompletion(
        [this](const std::optional<std::string>& path, const std::optional<NBError>& error) {
            // Unlike the completion form below, the delegates still get the cancelled file's voice
            // alongside an error.
            auto voice = voiceAt(path, "cancelled audio chat");
            delegates().invoke([voice, error](IChatManagerDelegate& d) { d.didCancelRecordAudio(voice, error); });
        },
        nullptr);
}

void IChatManagerMedia::asyncCancelRecordingAudioWithCompletion(
    std::function<void(const Voice&, const std::optional<NBError>&)> completion, MediaQueue queue) {
    device()->asynCancelRecordingWithCompletion(
        [completion](const std::optional<std::string>& path, const std::optional<NBError>& error) {
            if (completion) completion(error ? nullptr : voiceAt(path, "cancelled audio chat"), error);
        },
        std::move(queue));
}

double IChatManagerMedia::peekRecorderVoiceMeter() { return device()->peekRecorderVoiceMeter(); }

uint32_t IChatManagerMedia::playNewMessageSound() { return device()->playNewMessageSound(); }

void IChatManagerMedia::asyncPlayNewMessageSound() { device()->asyncPlayNewMessageSound(); }

void IChatManagerMedia::asyncPlayNewMessageWithCompletion(std::function<void(uint32_t)> completion, MediaQueue queue) {
    device()->asyncPlayNewMessageWithCompletion(std::move(completion), std::move(queue));
}

void IChatManagerMedia::playVibration() { device()->playVibration(); }

void IChatManagerMedia::asyncPlayVibration() {
    // `this` is captured raw, so the manager must outlive the queued task. The delegates are
    // invoked on this background queue, not on the main queue.
    platform::dispatch::Queue::global(platform::dispatch::Queue::Priority::Background)->async([this] {
        playVibration();
        delegates().invoke(
            [](IChatManagerDelegate& d) { d.didPlaySystemSound(platform::media::kSystemSoundID_Vibrate); });
    });
}

void IChatManagerMedia::asyncPlayVibrationWithCompletion(std::function<void(uint32_t)> completion, MediaQueue queue) {
    platform::dispatch::Queue::global(platform::dispatch::Queue::Priority::Background)
        ->async([this, completion = std::move(completion), queue] {
            playVibration();
            // The sound id handed over is always the vibrate id, since vibration has no id of its
            // own from the device.
            if (completion)
                platform::dispatch::asyncOrMain(queue,
                                                [completion] { completion(platform::media::kSystemSoundID_Vibrate); });
        });
}

std::string IChatManagerMedia::_generateAudioChatFilename() {
    // Rounds the fractional milliseconds to the nearest integer, e.g. 12345.6 becomes "12346" and
    // gives "<dir>/<uuid>_12346.amr". The UUID part keeps two names made in the same millisecond
    // apart.
    auto milliseconds = std::llround(nb_timeIntervalSince1970InMilliSecond(platform::Date::now()));
    return DirectoryUtils::chatBufferDir() + "/" + DirectoryUtils::generateTrimmedUUID() + "_" +
           std::to_string(milliseconds) + ".amr";
}
