/*
 * Records by arithmetic on the platform clock. record() notes a start time, and takeDueSamples()
 * pulls from AudioInput as many samples as the time since then is worth, minus those already
 * taken, and appends them to the WAV writer. Pulls happen in updateMeters() with metering on, in
 * stop(), and at the start of an interruption, always with the recorder's mutex held. stop()
 * finishes and drops the writer, so a recorder records once.
 */
#include "platform/media/AudioRecorder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioInput.h"
#include "platform/media/AudioSession.h"

namespace platform::media {
namespace {

std::atomic<bool> recorderCallbacksHeld{false};
std::mutex recorderRegistryMutex;
std::vector<std::weak_ptr<AudioRecorder>> recorderRegistry;

PlatformError audioError(int64_t code, const std::string& text) {
    PlatformError error{kAudioErrorDomain, code};
    error.userInfo[PlatformError::kLocalizedDescriptionKey] = text;
    return error;
}

// A setting the input cannot give, or none.
std::optional<std::string> unsupportedSetting(const Value& settings) {
    // Settings that are not an object, and keys left out, pass. Only a key that is present with
    // another value is refused.
    if (!settings.is_object()) return std::nullopt;
    auto differs = [&](const char* key, const Value& expected) {
        auto it = settings.find(key);
        return it != settings.end() && *it != expected;
    };
    // The rate is accepted as either the floating 8000.0 or the integer 8000, and is refused only
    // when it equals neither.
    if (differs(AVSampleRateKey, 8000.0) && differs(AVSampleRateKey, 8000)) return AVSampleRateKey;
    if (differs(AVFormatIDKey, kAudioFormatLinearPCM)) return AVFormatIDKey;
    if (differs(AVLinearPCMBitDepthKey, 16)) return AVLinearPCMBitDepthKey;
    if (differs(AVNumberOfChannelsKey, 1)) return AVNumberOfChannelsKey;
    return std::nullopt;
}

// While callbacks are held, the call is dropped for good, not delivered later.
void callBack(std::function<void()> call) {
    if (!recorderCallbacksHeld) dispatch::Queue::global()->async(std::move(call));
}

}  // namespace

std::shared_ptr<AudioRecorder> AudioRecorder::create(const std::string& path, const Value& settings,
                                                     std::optional<PlatformError>* error) {
    auto fail = [&](int64_t code, const std::string& text) -> std::shared_ptr<AudioRecorder> {
        if (error) *error = audioError(code, text);
        return nullptr;
    };
    if (auto setting = unsupportedSetting(settings)) return fail(-50, "Unsupported recording setting " + *setting);
    auto writer = WavWriter::create(path, kInputSampleRate, 1);
    if (!writer) return fail(errno, "Cannot create " + path + ": " + std::strerror(errno));
    std::shared_ptr<AudioRecorder> recorder(new AudioRecorder(path, std::move(writer)));
    std::lock_guard lock(recorderRegistryMutex);
    std::erase_if(recorderRegistry, [](auto& weak) { return weak.expired(); });
    recorderRegistry.push_back(recorder);
    return recorder;
}

AudioRecorder::AudioRecorder(std::string path, std::unique_ptr<WavWriter> writer)
    : path_(std::move(path)), writer_(std::move(writer)) {}

AudioRecorder::~AudioRecorder() = default;

void AudioRecorder::setDelegate(std::weak_ptr<AudioRecorderDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void AudioRecorder::setMeteringEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    metering_ = enabled;
}

bool AudioRecorder::record() {
    std::lock_guard lock(mutex_);
    // The writer is gone after stop(), so a stopped recorder cannot record again.
    if (!writer_) return false;
    if (!recording_) {
        recording_ = true;
        startTime_ = Clock::now();
        taken_ = 0;
        // Lets a WAV source rewind, so each recording hears the file from its start.
        AudioInput::source()->recordingStarted();
    }
    return true;
}

bool AudioRecorder::isRecording() const {
    std::lock_guard lock(mutex_);
    return recording_;
}

bool AudioRecorder::takeDueSamples() {
    // Nothing is due while stopped or interrupted. Once the input has failed it stays failed,
    // nothing more is read, and the false result reaches stop().
    if (!recording_ || interrupted_ || inputFailed_) return !inputFailed_;
    // Example: 2.6 s after the start with 8000 samples already taken, 20800 - 8000 = 12800 samples
    // are due.
    int64_t due = std::llround((Clock::now() - startTime_) * kInputSampleRate) - int64_t(taken_);
    if (due <= 0) return true;
    auto source = AudioInput::source();
    // Reads in chunks of at most 4096 samples, so 12800 due are read as 4096, 4096, 4096 and 512.
    std::vector<int16_t> buffer(std::min<int64_t>(due, 4096));
    int16_t peak = 0;
    while (due > 0) {
        size_t count = size_t(std::min<int64_t>(due, int64_t(buffer.size())));
        if (!source->read(buffer.data(), count)) {
            inputFailed_ = true;
            return false;
        }
        writer_->append(buffer.data(), count);
        for (size_t i = 0; i < count; ++i)
            peak = std::max<int16_t>(peak, int16_t(std::min(32767, std::abs(int(buffer[i])))));
        taken_ += count;
        due -= int64_t(count);
    }
    // The meter shows the peak of this pull only. A pull with nothing due returns earlier and
    // leaves the previous peak.
    peak_ = peak;
    return true;
}

void AudioRecorder::stop() {
    std::unique_lock lock(mutex_);
    if (!recording_) return;
    // The last pull comes before the writer is finished, so the final samples reach the file.
    bool inputWorked = takeDueSamples();
    recording_ = false;
    bool written = writer_->finish();
    writer_.reset();
    auto self = shared_from_this();
    std::weak_ptr<AudioRecorderDelegate> delegate = delegate_;
    lock.unlock();
    callBack([self, delegate, inputWorked, written] {
        auto listener = delegate.lock();
        if (!listener) return;
        if (inputWorked)
            listener->audioRecorderDidFinishRecording(*self, written);
        else
            listener->audioRecorderEncodeErrorDidOccur(*self, audioError(-1, "The audio input failed"));
    });
}

bool AudioRecorder::deleteRecording() {
    std::lock_guard lock(mutex_);
    if (recording_) return false;
    return std::remove(path_.c_str()) == 0;
}

void AudioRecorder::updateMeters() {
    std::lock_guard lock(mutex_);
    if (metering_) takeDueSamples();
}

double AudioRecorder::peakPowerForChannel(int channel) const {
    std::lock_guard lock(mutex_);
    if (!metering_ || channel != 0 || peak_ == 0) return -160;
    // Full scale is 32768: a peak of 3277 gives about -20 dB, and 32767 gives just under 0.
    return 20 * std::log10(double(peak_) / 32768.0);
}

void AudioRecorder::holdCallbacks(bool hold) { recorderCallbacksHeld = hold; }

void AudioRecorder::interruptAll(bool begin) {
    std::vector<std::shared_ptr<AudioRecorder>> recorders;
    {
        std::lock_guard lock(recorderRegistryMutex);
        for (auto& weak : recorderRegistry)
            if (auto recorder = weak.lock()) recorders.push_back(recorder);
    }
    for (auto& recorder : recorders) {
        std::unique_lock lock(recorder->mutex_);
        // The samples due up to the interruption are taken first, so the file holds the audio up
        // to that moment.
        if (begin && recorder->recording_ && !recorder->interrupted_) {
            recorder->takeDueSamples();
            recorder->interrupted_ = true;
        } else if (!begin && recorder->interrupted_) {
            recorder->interrupted_ = false;  // time resumes where the samples stopped
            // Moves the start back so nothing is due at this point. With 16000 samples taken, the
            // start becomes now minus 2.0 s, and the interrupted time adds no samples.
            recorder->startTime_ = Clock::now() - double(recorder->taken_) / kInputSampleRate;
        } else {
            // A begin for a recorder that is not recording or is already interrupted, or an end
            // for one not interrupted, sends no callback.
            continue;
        }
        std::weak_ptr<AudioRecorderDelegate> delegate = recorder->delegate_;
        lock.unlock();
        callBack([recorder, delegate, begin] {
            if (auto listener = delegate.lock()) {
                if (begin)
                    listener->audioRecorderBeginInterruption(*recorder);
                else
                    listener->audioRecorderEndInterruption(*recorder);
            }
        });
    }
}

}  // namespace platform::media
