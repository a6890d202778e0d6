#pragma once
// The one voice player: plays a file through the platform player and blocks until it ends (at
// most 1200 s). A newer playback cancels the current one, whose call then returns at once with
// 1040 "Play failure".
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/Semaphore.h"
#include "platform/foundation/PlatformError.h"
#include "platform/media/AudioPlayer.h"

class NBAudioPlayer : public platform::media::AudioPlayerDelegate, public std::enable_shared_from_this<NBAudioPlayer> {
public:
    using Error = std::optional<platform::PlatformError>;

    static std::shared_ptr<NBAudioPlayer> init();

    bool isPlaying() const;
    // The file being played, or none.
    std::optional<std::string> playingFilePath() const;
    void cancelCurrentPlaying();
    // Blocks until the file has played, was stopped or cancelled, or failed. Given the count of
    // stops when the playback was asked for, a stop since then ends it before it starts, as a
    // success: a playback asked for in the background does not outlive a stop that came first.
    Error playingWithPath(const std::string& path, std::optional<uint64_t> stopsWhenAsked = std::nullopt);
    // Ends the current playback, or one asked for and not started yet, as a success; always none.
    Error stopPlaying();
    // How many stops there were.
    uint64_t stops() const;

    std::shared_ptr<platform::media::AudioPlayer> player() const;
    bool audioFinishFlag() const;

    void audioPlayerDidFinishPlaying(platform::media::AudioPlayer& player, bool successfully) override;
    void audioPlayerDecodeErrorDidOccur(platform::media::AudioPlayer& player,
                                        const platform::PlatformError& error) override;

    static constexpr double kPlayWaitSeconds = 1200;

private:
    NBAudioPlayer() = default;
    // One playback: its own semaphore and outcome, so that a cancelled call ends on its own.
    struct Playback {
        std::shared_ptr<platform::media::AudioPlayer> player;
        platform::dispatch::Semaphore done{0};
        std::atomic<bool> finishFlag{false};
    };
    std::shared_ptr<Playback> currentFor(const platform::media::AudioPlayer& player) const;

    mutable std::mutex mutex_;
    std::shared_ptr<Playback> current_;
    bool audioFinishFlag_ = false;
    uint64_t stops_ = 0;
};
