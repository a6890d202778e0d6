// Voice recording and playback of the device manager, over its one recorder and one player.
#include <atomic>
#include <cmath>
#include <filesystem>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/HomeFolder.h"
#include "sdk/ChatManager/NBDeviceError.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/ChatManager/NBVoiceConverter.h"

namespace fs = std::filesystem;
using platform::media::AudioSession;

namespace {

// Swaps or strips the extension; an empty extension removes it. For example, "v/1.amr" becomes
// "v/1.wav" with "wav" and "v/1" with "".
std::string withExtension(const std::string& path, const char* extension) {
    return fs::path(path).replace_extension(extension).string();
}

// The error_code overload never throws. Missing paths, directories and failed lookups all count as
// absent.
bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Only modes 0, 1, 3 and 4 have their own category. Mode 2, and any other value, falls to
// Playback. That is why setUpAudioSession and switchAudioOutputDevice(1) both use 2.
const char* categoryForMode(int64_t mode) {
    switch (mode) {
        case 0:
            return platform::media::AVAudioSessionCategoryAmbient;
        case 1:
            return platform::media::AVAudioSessionCategorySoloAmbient;
        case 3:
            return platform::media::AVAudioSessionCategoryRecord;
        case 4:
            return platform::media::AVAudioSessionCategoryPlayAndRecord;
        default:
            return platform::media::AVAudioSessionCategoryPlayback;
    }
}

}  // namespace

// Returns at once; the work runs asynchronously on the global background-priority queue.
void NBDeviceManager::inBackground(std::function<void()> work) {
    platform::dispatch::Queue::global(platform::dispatch::Queue::Priority::Background)->async(std::move(work));
}

// The once_flag is static, so this runs once per process, not once per manager. Only the first
// manager passed records mode 2. Mode 2 resets the Playback category and activates the session
// after the speaker override.
void NBDeviceManager::setUpAudioSession(NBDeviceManager& manager) {
    static std::once_flag once;
    std::call_once(once, [&] {
        auto& session = AudioSession::sharedInstance();
        session.setCategory(platform::media::AVAudioSessionCategoryPlayback);
        session.overrideOutputToSpeaker(true);
        manager.chooseAudioPlaybackMode(2);
    });
}

// ---- Companions, made once on first use

std::shared_ptr<NBAudioRecorder> NBDeviceManager::audioRecorder() {
    // Taken so that concurrent first calls make a single recorder and a single call center.
    std::lock_guard lock(mediaLock_);
    if (!audioRecorder_) {
        audioRecorder_ = NBAudioRecorder::init();
        // The delegate is a weak reference, so the recorder does not keep the manager alive.
        audioRecorder_->setDelegate(weak_from_this());
        // Every incoming phone call is reported, whether or not a recording runs.
        callCenter_ = platform::media::CallCenter::create();
        // The handler holds the manager weakly. Once the manager is gone, calls are ignored.
        std::weak_ptr<NBDeviceManager> weak = weak_from_this();
        callCenter_->setCallEventHandler([weak](const platform::media::CellularCall& call) {
            auto self = weak.lock();
            // Only the incoming state raises the event; other call states are dropped.
            if (self && call.callState == platform::media::CTCallStateIncoming)
                self->sendEvent([](NBDeviceManagerDelegate& d) { d.didInterruptionRecordAudio(); });
        });
    }
    return audioRecorder_;
}

std::shared_ptr<NBAudioPlayer> NBDeviceManager::audioPlayer() {
    std::lock_guard lock(mediaLock_);
    if (!audioPlayer_) audioPlayer_ = NBAudioPlayer::init();
    return audioPlayer_;
}

// Calls audioRecorder first only for its side effect of making callCenter_. It must come before
// this lock, because audioRecorder takes mediaLock_ itself and std::mutex is not recursive.
std::shared_ptr<platform::media::CallCenter> NBDeviceManager::callCenter() {
    audioRecorder();
    std::lock_guard lock(mediaLock_);
    return callCenter_;
}

// ---- Playback mode and output

int64_t NBDeviceManager::currentPlaybackMode() const {
    // Locked because chooseAudioPlaybackMode writes the mode from other threads.
    std::lock_guard lock(mediaLock_);
    return currentPlaybackMode_;
}

// The session calls run outside the lock. setActive runs even when setCategory failed. On failure
// the stored mode keeps its previous value.
bool NBDeviceManager::chooseAudioPlaybackMode(int64_t mode) {
    auto& session = AudioSession::sharedInstance();
    bool set = session.setCategory(categoryForMode(mode));
    session.setActive(true);
    if (!set) return false;
    std::lock_guard lock(mediaLock_);
    currentPlaybackMode_ = mode;
    return true;
}

// Device 0 selects PlayAndRecord (mode 4) and device 1 selects Playback (mode 2). Any other value
// returns false without touching the session.
bool NBDeviceManager::switchAudioOutputDevice(int64_t device) {
    if (device == 0) return chooseAudioPlaybackMode(4);
    if (device == 1) return chooseAudioPlaybackMode(2);
    return false;
}

// ---- Playback

bool NBDeviceManager::isPlaying() { return audioPlayer()->isPlaying(); }

// Compares paths without their extensions. So while "v/1.wav", converted from "v/1.amr", plays,
// asking about "v/1.amr" answers true, provided that file exists.
bool NBDeviceManager::isPlayingAudioPath(const std::string& path) {
    auto playing = audioPlayer()->playingFilePath();
    return playing && fileExists(path) && withExtension(*playing, "") == withExtension(path, "");
}

NBDeviceManager::Error NBDeviceManager::playingAudioWithPath(const std::string& path,
                                                             std::optional<uint64_t> stopsWhenAsked) {
    // Playback is refused while recording, since both share the session.
    if (audioRecorder()->isRecording()) return NBDeviceError(NBErrorTexts::IsRecording);
    auto player = audioPlayer();
    // The current playback is cancelled before the path is checked. A bad path still stops what
    // was playing.
    if (player->isPlaying()) player->cancelCurrentPlaying();
    if (path.empty() || !fileExists(path)) return NBDeviceError(NBErrorCode::FileError);

    std::string file = path;
    // AMR content is played from a sibling .wav, for example "v/1.amr" to "v/1.wav". An existing
    // .wav is reused without converting again.
    if (isAMRAudio(path)) {
        file = withExtension(path, "wav");
        if (!fileExists(file) && !convertAMR(path, file)) return NBDeviceError(NBErrorCode::FileConversionFailed);
    } else if (isMP3Audio(path)) {
        // Content detected as MP3 is copied once to a sibling with the .mp3 extension and played
        // from there. An existing copy is reused.
        file = withExtension(path, "mp3");
        if (!fileExists(file)) platform::copyFilePrivately(path, file);
    }
    // stopsWhenAsked goes to the player, which uses it to tell whether a stop came after it was
    // taken.
    return player->playingWithPath(file, stopsWhenAsked);
}

void NBDeviceManager::asynPlayingAudioWithPath(const std::string& path) {
    // A stop that comes before the background starts the playback ends it unplayed.
    inBackground([self = shared_from_this(), path, stops = audioPlayer()->stops()] {
        Error error = self->playingAudioWithPath(path, stops);
        // The delegate gets the path as asked, not the converted file actually played.
        self->sendEvent([path, error](NBDeviceManagerDelegate& d) { d.didPlayAudio(path, error); });
    });
}

void NBDeviceManager::asynPlayingAudioWithPath(const std::string& path, PlayCompletion completion, Queue queue) {
    inBackground(
        [self = shared_from_this(), path, completion = std::move(completion), queue, stops = audioPlayer()->stops()] {
            Error error = self->playingAudioWithPath(path, stops);
            // The completion is only dispatched when one was given. It carries the same error the
            // delegate variant would report.
            if (completion) platform::dispatch::asyncOrMain(queue, [completion, error] { completion(error); });
        });
}

NBDeviceManager::Error NBDeviceManager::stopAudioPlaying() { return audioPlayer()->stopPlaying(); }

// ---- Recording

NBDeviceManager::Error NBDeviceManager::startRecordingWithPreparePath(const std::string& path) {
    // Playback is stopped first so the recorder can take the session.
    audioPlayer()->stopPlaying();
    return audioRecorder()->startRecordingWithPreparePath(path);
}

// The recorder produces a WAV, which is converted to an AMR sibling; for example "r/5.wav" becomes
// "r/5.amr". The duration comes from the recorder even when conversion then fails.
std::optional<std::string> NBDeviceManager::stopRecordingForDuration(int64_t* duration, Error* error) {
    auto wavPath = audioRecorder()->stopRecordingForDuration(duration, error);
    if (!wavPath) return std::nullopt;
    std::string amrPath = withExtension(*wavPath, "amr");
    if (!convertWAV(*wavPath, amrPath)) {
        // error is optional; a null pointer skips reporting.
        if (error) *error = NBDeviceError(NBErrorCode::FileConversionFailed);
        return std::nullopt;
    }
    return amrPath;
}

void NBDeviceManager::asynStopRecording() {
    inBackground([self = shared_from_this()] {
        int64_t duration = 0;
        Error error;
        auto path = self->stopRecordingForDuration(&duration, &error);
        // Captures the path, duration and error by value, because the locals end with this block.
        self->sendEvent([=](NBDeviceManagerDelegate& d) { d.didRecordAudio(path, duration, error); });
    });
}

void NBDeviceManager::asynStopRecordingWithCompletion(RecordCompletion completion, Queue queue) {
    inBackground([self = shared_from_this(), completion = std::move(completion), queue] {
        int64_t duration = 0;
        Error error;
        auto path = self->stopRecordingForDuration(&duration, &error);
        if (completion) platform::dispatch::asyncOrMain(queue, [=] { completion(path, duration, error); });
    });
}

void NBDeviceManager::cancelRecording() { audioRecorder()->cancelRecording(); }

void NBDeviceManager::asynCancelRecording() {
    inBackground([self = shared_from_this()] {
        int64_t duration = 0;
        // The duration is read but not reported. The event carries only the path, with no error.
        auto path = self->audioRecorder()->cancelRecordingForDuration(&duration);
        self->sendEvent([path](NBDeviceManagerDelegate& d) { d.didCancelRecordAudio(path, std::nullopt); });
    });
}

void NBDeviceManager::asynCancelRecordingWithCompletion(CancelCompletion completion, Queue queue) {
    inBackground([self = shared_from_this(), completion = std::move(completion), queue] {
        int64_t duration = 0;
        auto path = self->audioRecorder()->cancelRecordingForDuration(&duration);
        if (completion) platform::dispatch::asyncOrMain(queue, [completion, path] { completion(path, std::nullopt); });
    });
}

// Returns 0 when nothing records.
double NBDeviceManager::peekRecorderVoiceMeter() {
    auto recorder = audioRecorder();
    auto platformRecorder = recorder->recorder();
    if (!platformRecorder || !platformRecorder->isRecording()) return 0;
    platformRecorder->updateMeters();
    // Converts peak power in decibels to linear amplitude, 10^(dB/20). For example, -20 dB gives
    // 0.1 and 0 dB gives 1.0.
    return std::pow(10.0, 0.05 * platformRecorder->peakPowerForChannel(0));
}

bool NBDeviceManager::checkMicrophoneAvailability() {
    auto& session = AudioSession::sharedInstance();
    // Answers true without asking when the session offers no permission request.
    if (!session.offersRecordPermissionRequest()) return true;
    // Shared so the callback may outlive this call. The return reads whatever the flag holds at
    // that moment: false until the callback has set it.
    auto granted = std::make_shared<std::atomic<bool>>(false);
    session.requestRecordPermission([granted](bool answer) { *granted = answer; });
    return *granted;
}

// ---- Files

bool NBDeviceManager::isAMRAudio(const std::string& path) { return NBVoiceConverter::isAMRFile(path) == 1; }

bool NBDeviceManager::isMP3Audio(const std::string& path) { return NBVoiceConverter::isMP3File(path) == 1; }

bool NBDeviceManager::convertAMR(const std::string& amrPath, const std::string& wavPath) {
    // Converts only when the source exists. Success is judged by the target's existence, so an
    // already present .wav also counts.
    if (fileExists(amrPath)) NBVoiceConverter::amrToWav(amrPath, wavPath);
    return fileExists(wavPath);
}

bool NBDeviceManager::convertWAV(const std::string& wavPath, const std::string& amrPath) {
    if (fileExists(wavPath)) NBVoiceConverter::wavToAmr(wavPath, amrPath);
    return fileExists(amrPath);
}

// ---- The recorder's reports

void NBDeviceManager::audioRecorderBeginInterruption(NBAudioRecorder&) {
    // A recorder interruption is reported with the same event as an incoming phone call.
    sendEvent([](NBDeviceManagerDelegate& d) { d.didInterruptionRecordAudio(); });
}

void NBDeviceManager::audioRecorderEncodeErrorDidOccur(NBAudioRecorder&, const platform::PlatformError&) {}
