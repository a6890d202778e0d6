/*
 * Records one voice clip at a time into a WAV file through the platform recorder and the shared
 * audio session. startRecordingWithPreparePath checks the stopping flag and the interval since the
 * last end, replaces any recorder, then records and notes startDate_. The stop and cancel forms go
 * through stopAndWait, which sets isRecordStoping_, stops the recorder and blocks on
 * recordStopSem_. The finish or encode-error callback for that same recorder signals the
 * semaphore. The caller then measures the length by the clock, drops the recorder, clears the flag
 * and deactivates the session, with mutex_ released before any blocking wait.
 */
#include "sdk/ChatManager/NBAudioRecorder.h"

#include <cmath>
#include <filesystem>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/media/AudioSession.h"
#include "sdk/ChatManager/NBDeviceError.h"

using platform::Clock;
using platform::media::AudioSession;

std::shared_ptr<NBAudioRecorder> NBAudioRecorder::init() {
    return std::shared_ptr<NBAudioRecorder>(new NBAudioRecorder());
}

const platform::Value& NBAudioRecorder::recordSetting() {
    std::lock_guard lock(mutex_);
    // Built on the first call and reused afterwards; the reference returned is to the member
    // itself.
    if (recordSetting_.is_null())
        recordSetting_ = {{platform::media::AVSampleRateKey, 8000.0},
                          {platform::media::AVFormatIDKey, platform::media::kAudioFormatLinearPCM},
                          {platform::media::AVLinearPCMBitDepthKey, 16},
                          {platform::media::AVNumberOfChannelsKey, 1}};
    return recordSetting_;
}

bool NBAudioRecorder::isRecording() const {
    std::lock_guard lock(mutex_);
    return recorder_ && recorder_->isRecording();
}

bool NBAudioRecorder::isCanRecording() const {
    std::lock_guard lock(mutex_);
    // Example: with recordInterval_ 1.0 and the last end at 10.0, a start at 10.6 is refused and
    // one at 11.0 is allowed. endDate_ is set by a stop, or by a cancel-for-duration that found a
    // recording.
    return !endDate_ || Clock::now() - *endDate_ >= recordInterval_;
}

// Recorder_ stays in place and isRecordStoping_ ends true, so the next start is refused with
// RecordingNotOver. The brief false is set and replaced inside one locked section, so no reader
// sees it. Clearing the delegate first means the stopped recorder's finish never signals
// recordStopSem_.
void NBAudioRecorder::cancelCurrentRecording() {
    std::lock_guard lock(mutex_);
    if (!recorder_) return;
    isRecordStoping_ = false;
    recorder_->setDelegate({});
    platform::dispatch::Queue::global(platform::dispatch::Queue::Priority::Background)->async([recorder = recorder_] {
        recorder->stop();
    });
    isRecordStoping_ = true;
}

NBAudioRecorder::Error NBAudioRecorder::startRecordingWithPreparePath(const std::string& path) {
    // Refusals come in this order: stopping, then interval, then empty path. Each check takes the
    // lock on its own.
    if (isRecordStoping()) return NBDeviceError(NBErrorCode::RecordingNotOver);
    if (!isCanRecording()) return NBDeviceError(NBErrorTexts::OperationInProgress);
    if (path.empty()) return NBDeviceError(NBErrorCode::FileError);
    cancelCurrentRecording();

    // Example: "a/b.amr" becomes "a/b.wav", and "a/b" becomes "a/b.wav".
    std::string wavPath = std::filesystem::path(path).replace_extension("wav").string();
    auto recorder = platform::media::AudioRecorder::create(wavPath, recordSetting(), nullptr);
    if (!recorder) return NBDeviceError(NBErrorTexts::RecorderNotCreated);
    auto& session = AudioSession::sharedInstance();
    Error error;
    if (!session.setCategory(platform::media::AVAudioSessionCategoryRecord, &error)) {
        // On a category failure only the new recorder's file is removed; recorder_ still holds
        // whatever was there before.
        recorder->deleteRecording();
        return error;
    }
    recorder->setMeteringEnabled(true);
    recorder->setDelegate(weak_from_this());
    // Held to the end, so readers see recorder_ and startDate_ change together.
    std::lock_guard lock(mutex_);
    recorder_ = recorder;
    recorder->record();
    session.setActive(true);
    startDate_ = Clock::now();
    return std::nullopt;
}

// Returns false without waiting when no recorder is recording, which includes one
// cancelCurrentRecording already stopped. With clearFlag the flag is reset first, so an earlier
// recording's true cannot pass for this one. If the bounded wait times out, the flag stays false.
bool NBAudioRecorder::stopAndWait(bool clearFlag) {
    std::shared_ptr<platform::media::AudioRecorder> recorder;
    {
        std::lock_guard lock(mutex_);
        if (!recorder_ || !recorder_->isRecording()) return false;
        recorder = recorder_;
        isRecordStoping_ = true;
        if (clearFlag) recordFinishFlag_ = false;
    }
    // Called after the lock is released, because the finish callback takes mutex_.
    recorder->stop();
    recordStopSem_.wait(kStopWaitSeconds);
    return true;
}

std::optional<std::string> NBAudioRecorder::stopRecordingForDuration(int64_t* duration, Error* error) {
    auto fail = [&](platform::PlatformError failure) -> std::optional<std::string> {
        if (error) *error = std::move(failure);
        return std::nullopt;
    };
    if (!stopAndWait(true)) return fail(NBDeviceError(NBErrorCode::RecordingNotStarted));
    std::unique_lock lock(mutex_);
    endDate_ = Clock::now();
    // Measured from start to this moment after the wait, so the wait for the finish counts too.
    // With no startDate_ the length is 0.
    double seconds = *endDate_ - startDate_.value_or(*endDate_);
    std::string path = recorder_ ? recorder_->path() : std::string();
    recorder_.reset();
    isRecordStoping_ = false;
    bool finished = recordFinishFlag_ && !path.empty();
    // StartDate_ is kept after a failed recording.
    if (finished) startDate_.reset();
    double minimum = recordMinDuration_;
    lock.unlock();
    deactivateSession();

    if (!finished) return fail(NBDeviceError(NBErrorTexts::RecordingFailed));
    // Example: with recordMinDuration_ 0.5, a 0.4 s clip reports 0 and fails with
    // RecordingTooShort. A 1.6 s clip passes and reports 2, because the short case truncates and
    // the accepted case rounds half up.
    if (seconds < minimum) {
        if (duration) *duration = int64_t(seconds);
        return fail(NBDeviceError(NBErrorCode::RecordingTooShort));
    }
    if (duration) *duration = int64_t(seconds + 0.5);
    return path;
}

void NBAudioRecorder::cancelRecording() {
    // Does nothing when no recording runs. endDate_ is not set, so no interval starts.
    if (!stopAndWait(false)) return;
    std::unique_lock lock(mutex_);
    auto recorder = std::move(recorder_);
    isRecordStoping_ = false;
    lock.unlock();
    if (recorder) recorder->deleteRecording();
    deactivateSession();
}

std::optional<std::string> NBAudioRecorder::cancelRecordingForDuration(int64_t* duration) {
    // Always clears recorder_ and isRecordStoping_, even when nothing was recording, which is the
    // way out of the state cancelCurrentRecording leaves. A path and rounded duration come back
    // only after a successful finish, with no minimum length applied.
    if (duration) *duration = 0;
    bool stopped = stopAndWait(true);
    std::unique_lock lock(mutex_);
    std::optional<std::string> path;
    if (stopped && recorder_) {
        endDate_ = Clock::now();
        if (recordFinishFlag_) {
            if (duration) *duration = int64_t(*endDate_ - startDate_.value_or(*endDate_) + 0.5);
            startDate_.reset();
            path = recorder_->path();
        }
    }
    recorder_.reset();
    isRecordStoping_ = false;
    lock.unlock();
    deactivateSession();
    return path;
}

void NBAudioRecorder::deactivateSession() { AudioSession::sharedInstance().setActive(false); }

void NBAudioRecorder::audioRecorderDidFinishRecording(platform::media::AudioRecorder& recorder, bool successfully) {
    {
        std::lock_guard lock(mutex_);
        // Callbacks from any recorder other than recorder_ are ignored, so a replaced recorder
        // cannot signal a newer wait.
        if (&recorder != recorder_.get()) return;
        recordFinishFlag_ = successfully;
    }
    recordStopSem_.signal();
}

void NBAudioRecorder::audioRecorderEncodeErrorDidOccur(platform::media::AudioRecorder& recorder,
                                                       const platform::PlatformError& error) {
    {
        std::lock_guard lock(mutex_);
        if (&recorder != recorder_.get()) return;
        recordFinishFlag_ = false;
    }
    recordStopSem_.signal();
    // With a listener, the error is forwarded on this thread. Without one, the recorder is
    // cancelled on a background queue, which keeps this object alive until that runs.
    if (auto listener = delegate())
        listener->audioRecorderEncodeErrorDidOccur(*this, error);
    else
        platform::dispatch::Queue::global(platform::dispatch::Queue::Priority::Background)
            ->async([self = shared_from_this()] { self->cancelCurrentRecording(); });
}

// An interruption cancels at once; the delegate is not told.
void NBAudioRecorder::audioRecorderBeginInterruption(platform::media::AudioRecorder&) { cancelCurrentRecording(); }

std::shared_ptr<platform::media::AudioRecorder> NBAudioRecorder::recorder() const {
    std::lock_guard lock(mutex_);
    return recorder_;
}
bool NBAudioRecorder::recordFinishFlag() const {
    std::lock_guard lock(mutex_);
    return recordFinishFlag_;
}
std::optional<double> NBAudioRecorder::startDate() const {
    std::lock_guard lock(mutex_);
    return startDate_;
}
std::optional<double> NBAudioRecorder::endDate() const {
    std::lock_guard lock(mutex_);
    return endDate_;
}
bool NBAudioRecorder::isRecordStoping() const {
    std::lock_guard lock(mutex_);
    return isRecordStoping_;
}
std::shared_ptr<NBAudioRecorderDelegate> NBAudioRecorder::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}
void NBAudioRecorder::setDelegate(std::weak_ptr<NBAudioRecorderDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}
double NBAudioRecorder::recordInterval() const {
    std::lock_guard lock(mutex_);
    return recordInterval_;
}
void NBAudioRecorder::setRecordInterval(double seconds) {
    std::lock_guard lock(mutex_);
    recordInterval_ = seconds;
}
double NBAudioRecorder::recordMinDuration() const {
    std::lock_guard lock(mutex_);
    return recordMinDuration_;
}
void NBAudioRecorder::setRecordMinDuration(double seconds) {
    std::lock_guard lock(mutex_);
    recordMinDuration_ = seconds;
}
