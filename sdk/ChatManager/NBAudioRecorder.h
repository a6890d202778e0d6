#pragma once
// The one voice recorder: records 8 kHz 16-bit mono WAV files through the platform recorder,
// one recording at a time, with a blocking stop that waits for the platform's finish.
//
// States: idle (no recorder) -> recording -> stopping (isRecordStoping while a stop or cancel
// waits) -> idle. A start is refused for recordInterval after the last end. cancelCurrentRecording
// leaves isRecordStoping set with the stopped recorder held, so that starts are refused until a
// cancel-for-duration (which always clears the flag) or a stop or cancel that finds a recording.
// Times are platform-clock seconds.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Value.h"
#include "platform/media/AudioRecorder.h"

class NBAudioRecorder;

class NBAudioRecorderDelegate {
public:
    virtual ~NBAudioRecorderDelegate() = default;
    virtual void audioRecorderBeginInterruption(NBAudioRecorder& recorder) = 0;
    virtual void audioRecorderEncodeErrorDidOccur(NBAudioRecorder& recorder, const platform::PlatformError& error) = 0;
};

class NBAudioRecorder : public platform::media::AudioRecorderDelegate,
                        public std::enable_shared_from_this<NBAudioRecorder> {
public:
    using Error = std::optional<platform::PlatformError>;

    static std::shared_ptr<NBAudioRecorder> init();

    // 8000 Hz, linear PCM, 16 bits, one channel.
    const platform::Value& recordSetting();
    bool isRecording() const;
    // No end is recorded, or recordInterval has passed since it.
    bool isCanRecording() const;
    // Stops the current recorder in the background without waiting for it (see the states above).
    void cancelCurrentRecording();

    // Records into the path with its extension replaced by "wav".
    Error startRecordingWithPreparePath(const std::string& path);
    // Blocks until the platform finished (at most 1200 s); the WAV path, or none with the error.
    std::optional<std::string> stopRecordingForDuration(int64_t* duration, Error* error);
    // Stops, waits and deletes the recorded file.
    void cancelRecording();
    // Stops and waits; the WAV path (kept on disk) when the platform finished successfully.
    std::optional<std::string> cancelRecordingForDuration(int64_t* duration);

    std::shared_ptr<platform::media::AudioRecorder> recorder() const;
    bool recordFinishFlag() const;
    std::optional<double> startDate() const;
    std::optional<double> endDate() const;
    bool isRecordStoping() const;
    std::shared_ptr<NBAudioRecorderDelegate> delegate() const;
    void setDelegate(std::weak_ptr<NBAudioRecorderDelegate> delegate);
    double recordInterval() const;
    void setRecordInterval(double seconds);
    double recordMinDuration() const;
    void setRecordMinDuration(double seconds);

    // The platform recorder's callbacks.
    void audioRecorderDidFinishRecording(platform::media::AudioRecorder& recorder, bool successfully) override;
    void audioRecorderEncodeErrorDidOccur(platform::media::AudioRecorder& recorder,
                                          const platform::PlatformError& error) override;
    void audioRecorderBeginInterruption(platform::media::AudioRecorder& recorder) override;

    static constexpr double kStopWaitSeconds = 1200;

private:
    NBAudioRecorder() = default;
    // Stops the recording recorder and waits for its finish; false when nothing recorded.
    bool stopAndWait(bool clearFlag);
    void deactivateSession();

    mutable std::mutex mutex_;
    std::shared_ptr<platform::media::AudioRecorder> recorder_;
    bool recordFinishFlag_ = false;
    std::optional<double> startDate_;
    bool isRecordStoping_ = false;
    platform::dispatch::Semaphore recordStopSem_{0};
    std::weak_ptr<NBAudioRecorderDelegate> delegate_;
    double recordInterval_ = 1.0;
    double recordMinDuration_ = 0.5;
    std::optional<double> endDate_;
    platform::Value recordSetting_;
};
