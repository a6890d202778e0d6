#pragma once
// Playing a sound file: WAV, or MP3, CAF and the other formats the FFmpeg libraries decode. There
// is no sound device: the samples go nowhere, and a playback lasts the file's duration on the
// platform clock, after which the delegate hears that it finished (on a background thread). A
// stop ends it without a callback, as a stopped player does.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/PlatformError.h"

namespace platform::media {

class AudioPlayer;

class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& /*player*/, bool /*successfully*/) {}
    virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer& /*player*/, const PlatformError& /*error*/) {}
    virtual void audioPlayerBeginInterruption(AudioPlayer& /*player*/) {}
};

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    // Null with an error when the file is missing or does not decode.
    static std::shared_ptr<AudioPlayer> create(const std::string& path, std::optional<PlatformError>* error);

    const std::string& path() const { return path_; }
    double duration() const { return duration_; }
    void setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate);

    bool prepareToPlay() { return true; }
    bool play();
    void stop();
    bool isPlaying() const;

    // ---- Driven by tests.
    // Every playing player stops with a decode error.
    static void failPlayingWithDecodeError();
    // The audio session's interruption reaches every player (playback goes on).
    static void interruptAll();
    // While held, no player calls its delegate back.
    static void holdCallbacks(bool hold);

private:
    AudioPlayer(std::string path, double duration) : path_(std::move(path)), duration_(duration) {}

    const std::string path_;
    const double duration_;
    mutable std::mutex mutex_;
    std::weak_ptr<AudioPlayerDelegate> delegate_;
    bool playing_ = false;
    uint64_t playback_ = 0;  // counts plays and stops: a finish due for an older playback is dropped
};

}  // namespace platform::media
