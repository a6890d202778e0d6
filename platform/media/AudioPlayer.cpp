/*
 * Players are only timers. create() reads the file's duration, builds the player and adds a weak
 * reference to a process-wide registry. play() queues a finish on the global queue after that
 * duration, and stop() bumps the playback counter so the queued finish finds itself stale. The
 * test hooks walk the registry through livePlayers(); every delegate call is made with the
 * player's mutex released and is skipped while callbacksHeld is set.
 */
#include "platform/media/AudioPlayer.h"

#include <atomic>
#include <functional>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/media/AudioFile.h"
#include "platform/media/AudioSession.h"

namespace platform::media {
namespace {

// Shared by every player and read just before a delegate call is made or queued, not when play()
// scheduled it.
std::atomic<bool> callbacksHeld{false};
std::mutex registryMutex;
std::vector<std::weak_ptr<AudioPlayer>> registry;

// The snapshot is taken under the registry lock, so callers can lock each player's own mutex
// without holding the registry one. Expired entries are skipped here, not removed.
std::vector<std::shared_ptr<AudioPlayer>> livePlayers() {
    std::lock_guard lock(registryMutex);
    std::vector<std::shared_ptr<AudioPlayer>> players;
    for (auto& weak : registry)
        if (auto player = weak.lock()) players.push_back(player);
    return players;
}

}  // namespace

std::shared_ptr<AudioPlayer> AudioPlayer::create(const std::string& path, std::optional<PlatformError>* error) {
    auto duration = soundDuration(path);
    if (!duration) {
        if (error) {
            *error = PlatformError{kAudioErrorDomain, 1954115647};  // the file's type is not supported
            (*error)->userInfo[PlatformError::kLocalizedDescriptionKey] = "Cannot play " + path;
        }
        return nullptr;
    }
    std::shared_ptr<AudioPlayer> player(new AudioPlayer(path, *duration));
    std::lock_guard lock(registryMutex);
    std::erase_if(registry, [](auto& weak) { return weak.expired(); });
    registry.push_back(player);
    return player;
}

void AudioPlayer::setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

bool AudioPlayer::play() {
    std::lock_guard lock(mutex_);
    if (playing_) return true;
    playing_ = true;
    // Each play gets a fresh number, and the queued finish carries it. Example: play (1), stop
    // (2), play (3): the first timer sees 3, not 1, and returns without a callback.
    uint64_t playback = ++playback_;
    std::weak_ptr<AudioPlayer> weak = weak_from_this();
    dispatch::Queue::global()->after(duration_, [weak, playback] {
        auto self = weak.lock();
        if (!self) return;
        std::unique_lock lock(self->mutex_);
        if (self->playback_ != playback || !self->playing_) return;
        self->playing_ = false;
        auto delegate = self->delegate_.lock();
        // The lock is dropped before the delegate runs, so the delegate may call play() or stop()
        // on this player without deadlocking.
        lock.unlock();
        if (delegate && !callbacksHeld) delegate->audioPlayerDidFinishPlaying(*self, true);
    });
    return true;
}

void AudioPlayer::stop() {
    std::lock_guard lock(mutex_);
    playing_ = false;
    ++playback_;
}

bool AudioPlayer::isPlaying() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

void AudioPlayer::failPlayingWithDecodeError() {
    for (auto& player : livePlayers()) {
        std::unique_lock lock(player->mutex_);
        if (!player->playing_) continue;
        player->playing_ = false;
        // Bumping the counter also voids the finish already queued by play(), so only the decode
        // error is reported.
        ++player->playback_;
        auto delegate = player->delegate_.lock();
        lock.unlock();
        if (!delegate || callbacksHeld) continue;
        dispatch::Queue::global()->async([player, delegate] {
            PlatformError error{kAudioErrorDomain, -1};
            error.userInfo[PlatformError::kLocalizedDescriptionKey] = "The sound could not be decoded";
            delegate->audioPlayerDecodeErrorDidOccur(*player, error);
        });
    }
}

void AudioPlayer::interruptAll() {
    for (auto& player : livePlayers()) {
        auto delegate = [&] {
            std::lock_guard lock(player->mutex_);
            return player->delegate_.lock();
        }();
        if (delegate && !callbacksHeld)
            dispatch::Queue::global()->async([player, delegate] { delegate->audioPlayerBeginInterruption(*player); });
    }
}

void AudioPlayer::holdCallbacks(bool hold) { callbacksHeld = hold; }

}  // namespace platform::media
