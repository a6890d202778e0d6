#pragma once
// The process-wide device manager: the network monitor, voice recording and playback, the
// new-message sound and vibration, the proximity sensor, and a list of listeners, each called on
// its own queue (the main queue when it gave none), in the order the events happened.
//
// Recording, stopping, cancelling and playing block their thread for up to 1200 s each: the
// asynchronous forms run them on a global background queue and report to the listeners or to a
// completion (on the given queue, else the main queue).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/foundation/PlatformError.h"
#include "platform/media/AudioSession.h"
#include "platform/media/CallCenter.h"
#include "sdk/ChatManager/NBAudioPlayer.h"
#include "sdk/ChatManager/NBAudioRecorder.h"
#include "sdk/ChatManager/NBDeviceManagerDelegate.h"
#include "sdk/ChatManager/NBNetworkMonitor.h"

class IDeviceManagerBase {
public:
    virtual ~IDeviceManagerBase() = default;
    virtual void addDelegate(const std::shared_ptr<NBDeviceManagerDelegate>& delegate,
                             std::shared_ptr<platform::dispatch::Queue> queue) = 0;
    virtual void removeDelegate(const NBDeviceManagerDelegate* delegate) = 0;
};

class IDeviceManagerMedia {
public:
    using Error = std::optional<platform::PlatformError>;
    using Queue = std::shared_ptr<platform::dispatch::Queue>;
    using PlayCompletion = std::function<void(const Error&)>;
    using RecordCompletion =
        std::function<void(const std::optional<std::string>& path, int64_t duration, const Error&)>;
    using CancelCompletion = std::function<void(const std::optional<std::string>& path, const std::optional<NBError>&)>;
    using SoundCompletion = std::function<void(uint32_t soundId)>;

    virtual ~IDeviceManagerMedia() = default;
    // Modes: 0 ambient, 1 solo ambient, 2 (and any unknown) playback, 3 record, 4 play and record.
    virtual bool chooseAudioPlaybackMode(int64_t mode) = 0;
    // 0 the earpiece (mode 4), 1 the loudspeaker (mode 2); others are refused.
    virtual bool switchAudioOutputDevice(int64_t device) = 0;
    virtual bool isPlaying() = 0;
    virtual bool isPlayingAudioPath(const std::string& path) = 0;
    virtual void asynPlayingAudioWithPath(const std::string& path) = 0;
    virtual void asynPlayingAudioWithPath(const std::string& path, PlayCompletion completion, Queue queue) = 0;
    virtual Error stopAudioPlaying() = 0;
    virtual Error startRecordingWithPreparePath(const std::string& path) = 0;
    virtual void asynStopRecording() = 0;
    virtual void asynStopRecordingWithCompletion(RecordCompletion completion, Queue queue) = 0;
    virtual void asynCancelRecording() = 0;
    virtual void asynCancelRecordingWithCompletion(CancelCompletion completion, Queue queue) = 0;
    // 0 while nothing records, else the input's peak as a fraction of full scale.
    virtual double peekRecorderVoiceMeter() = 0;
    virtual bool checkMicrophoneAvailability() = 0;

    virtual uint32_t playNewMessageSound() = 0;
    virtual void asyncPlayNewMessageSound() = 0;
    virtual void asyncPlayNewMessageWithCompletion(SoundCompletion completion, Queue queue) = 0;
    virtual void playVibration() = 0;
    virtual void asyncPlayVibration() = 0;
    virtual void asyncPlayVibrationWithCompletion(SoundCompletion completion, Queue queue) = 0;
};

class IDeviceManagerProximitySensor {
public:
    virtual ~IDeviceManagerProximitySensor() = default;
    virtual bool enableProximitySensor() = 0;
    virtual bool disableProximitySensor() = 0;
    virtual bool isSupportProximitySensor() = 0;
    virtual bool isCloseToUser() = 0;
    virtual bool isProximitySensorEnabled() = 0;
};

class NBDeviceManager : public IDeviceManagerBase,
                        public IDeviceManagerMedia,
                        public IDeviceManagerProximitySensor,
                        public NBNetworkMonitorDelegate,
                        public NBAudioRecorderDelegate,
                        public platform::media::AudioSessionDelegate,
                        public std::enable_shared_from_this<NBDeviceManager> {
public:
    // Created on first use: the proximity probe, the audio session's set-up (once per process),
    // the network monitor started, then the proximity and audio-session registrations.
    static std::shared_ptr<NBDeviceManager> sharedInstance();
    ~NBDeviceManager() override;

    void addDelegate(const std::shared_ptr<NBDeviceManagerDelegate>& delegate,
                     std::shared_ptr<platform::dispatch::Queue> queue) override;
    void removeDelegate(const NBDeviceManagerDelegate* delegate) override;

    const std::shared_ptr<NBNetworkMonitor>& networkMonitor() const { return networkMonitor_; }

    // Passes a change of the monitor on to every listener.
    void networkMonitor(NBNetworkMonitor& monitor, int64_t newType, int64_t previousType) override;

    // ---- Media
    int64_t currentPlaybackMode() const;
    bool chooseAudioPlaybackMode(int64_t mode) override;
    bool switchAudioOutputDevice(int64_t device) override;
    bool isPlaying() override;
    // Whether the file exists and is the one playing, both paths taken without their extension.
    bool isPlayingAudioPath(const std::string& path) override;
    void asynPlayingAudioWithPath(const std::string& path) override;
    void asynPlayingAudioWithPath(const std::string& path, PlayCompletion completion, Queue queue) override;
    Error stopAudioPlaying() override;
    Error startRecordingWithPreparePath(const std::string& path) override;
    void asynStopRecording() override;
    void asynStopRecordingWithCompletion(RecordCompletion completion, Queue queue) override;
    void asynCancelRecording() override;
    void asynCancelRecordingWithCompletion(CancelCompletion completion, Queue queue) override;
    double peekRecorderVoiceMeter() override;
    bool checkMicrophoneAvailability() override;

    // Blocking: an AMR file is played through its WAV copy beside it (made once), an MP3 file
    // through a copy named ".mp3", any other file as it is.
    Error playingAudioWithPath(const std::string& path, std::optional<uint64_t> stopsWhenAsked = std::nullopt);
    // Blocking: the recording converted to AMR beside its WAV file; the AMR path.
    std::optional<std::string> stopRecordingForDuration(int64_t* duration, Error* error);
    void cancelRecording();

    std::shared_ptr<NBAudioRecorder> audioRecorder();
    std::shared_ptr<NBAudioPlayer> audioPlayer();
    std::shared_ptr<platform::media::CallCenter> callCenter();

    static bool isAMRAudio(const std::string& path);
    static bool isMP3Audio(const std::string& path);
    // Convert when the source exists; whether the destination exists afterwards.
    static bool convertAMR(const std::string& amrPath, const std::string& wavPath);
    static bool convertWAV(const std::string& wavPath, const std::string& amrPath);

    void audioRecorderBeginInterruption(NBAudioRecorder& recorder) override;
    void audioRecorderEncodeErrorDidOccur(NBAudioRecorder& recorder, const platform::PlatformError& error) override;

    // ---- Sound and vibration
    // The SDK bundle's "in.caf"; 0 (nothing played) when it is missing.
    uint32_t playNewMessageSound() override;
    void asyncPlayNewMessageSound() override;
    void asyncPlayNewMessageWithCompletion(SoundCompletion completion, Queue queue) override;
    void playVibration() override;
    void asyncPlayVibration() override;
    void asyncPlayVibrationWithCompletion(SoundCompletion completion, Queue queue) override;

    // ---- Proximity sensor
    bool enableProximitySensor() override;
    bool disableProximitySensor() override;
    bool isSupportProximitySensor() override { return isSupportProximitySensor_; }
    bool isCloseToUser() override;
    bool isProximitySensorEnabled() override;
    // The platform's proximity-state notification.
    void sensorStateChanged();

private:
    NBDeviceManager() = default;
    void probeProximitySensor();
    static void setUpAudioSession(NBDeviceManager& manager);
    void registerNotifications();
    void sendEvent(std::function<void(NBDeviceManagerDelegate&)> event);
    // Runs `work` on a global background queue.
    static void inBackground(std::function<void()> work);

    mutable std::mutex mediaLock_;
    int64_t currentPlaybackMode_ = 0;
    bool isSupportProximitySensor_ = false;
    std::atomic<bool> isCloseToUser_{false};
    std::shared_ptr<NBAudioRecorder> audioRecorder_;
    std::shared_ptr<NBAudioPlayer> audioPlayer_;
    std::shared_ptr<platform::media::CallCenter> callCenter_;

    std::shared_ptr<NBNetworkMonitor> networkMonitor_;
    std::mutex delegatesLock_;  // registration
    platform::MulticastDelegate<NBDeviceManagerDelegate> delegates_;
};
