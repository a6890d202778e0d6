#pragma once
// Recording the device's input (AudioInput) into an 8000 Hz 16-bit mono WAV file. The samples
// are those the elapsed platform-clock time is worth (2.6 s: 20,800 samples); they are taken as
// the meters are read and when the recording stops. Every stop calls the delegate back (finished,
// or an encode error when the input failed) on a background thread, unless a test holds the
// callbacks.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Value.h"

namespace platform::media {

class AudioRecorder;
class SampleSource;
class WavWriter;

class AudioRecorderDelegate {
public:
    virtual ~AudioRecorderDelegate() = default;
    virtual void audioRecorderDidFinishRecording(AudioRecorder& /*recorder*/, bool /*successfully*/) {}
    virtual void audioRecorderEncodeErrorDidOccur(AudioRecorder& /*recorder*/, const PlatformError& /*error*/) {}
    virtual void audioRecorderBeginInterruption(AudioRecorder& /*recorder*/) {}
    virtual void audioRecorderEndInterruption(AudioRecorder& /*recorder*/) {}
};

// Setting keys of create(); the input records 8000 Hz, 16-bit, mono linear PCM only.
inline constexpr const char* AVSampleRateKey = "AVSampleRateKey";
inline constexpr const char* AVFormatIDKey = "AVFormatIDKey";
inline constexpr const char* AVLinearPCMBitDepthKey = "AVLinearPCMBitDepthKey";
inline constexpr const char* AVNumberOfChannelsKey = "AVNumberOfChannelsKey";
inline constexpr const char* kAudioFormatLinearPCM = "lpcm";

class AudioRecorder : public std::enable_shared_from_this<AudioRecorder> {
public:
    // Creates the file. Null with an error when the settings ask for another format or the file
    // cannot be created.
    static std::shared_ptr<AudioRecorder> create(const std::string& path, const Value& settings,
                                                 std::optional<PlatformError>* error);
    ~AudioRecorder();

    const std::string& path() const { return path_; }
    void setDelegate(std::weak_ptr<AudioRecorderDelegate> delegate);
    void setMeteringEnabled(bool enabled);

    bool record();
    bool isRecording() const;
    // Takes the remaining samples, closes the file and calls the delegate back.
    void stop();
    bool deleteRecording();

    // Takes the samples due; the peak of those becomes the meter's value.
    void updateMeters();
    // Decibels below full scale of the last metered peak (-160 for silence or no metering).
    double peakPowerForChannel(int channel) const;

    // ---- Driven by tests: while held, no recorder calls its delegate back.
    static void holdCallbacks(bool hold);
    // The audio session's interruption reaches every recorder.
    static void interruptAll(bool begin);

private:
    AudioRecorder(std::string path, std::unique_ptr<WavWriter> writer);
    // Pulls the samples due up to now; false when the input failed.
    bool takeDueSamples();
    void finishLocked(std::unique_lock<std::mutex>& lock);

    const std::string path_;
    mutable std::mutex mutex_;
    std::unique_ptr<WavWriter> writer_;
    std::weak_ptr<AudioRecorderDelegate> delegate_;
    bool recording_ = false, interrupted_ = false, metering_ = false;
    double startTime_ = 0;
    uint64_t taken_ = 0;  // samples taken since start
    int16_t peak_ = 0;    // of the samples taken at the last meter update
    bool inputFailed_ = false;
};

}  // namespace platform::media
