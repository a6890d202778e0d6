/*
 * Plays one audio file at a time and holds the calling thread until that playback ends.
 * playingWithPath cancels any running playback and sets up the shared audio session. It then
 * stores a new Playback as current_ under the mutex and waits on that Playback's own semaphore.
 * The player's finish and decode-error callbacks, stopPlaying and cancelCurrentPlaying each set
 * that Playback's finishFlag and signal it. Callbacks are matched to current_ by player identity,
 * and the stops_ counter lets a caller that read stops() earlier drop a playback if a stop came in
 * between.
 */
#include "sdk/ChatManager/NBAudioPlayer.h"

#include <filesystem>

#include "platform/dispatch/Queue.h"
#include "platform/media/AudioSession.h"
#include "sdk/ChatManager/NBDeviceError.h"

using platform::media::AudioSession;

// The constructor is private, so make_shared cannot reach it. Shared ownership is required because
// playingWithPath registers weak_from_this() as the player's delegate.
std::shared_ptr<NBAudioPlayer> NBAudioPlayer::init() { return std::shared_ptr<NBAudioPlayer>(new NBAudioPlayer()); }

bool NBAudioPlayer::isPlaying() const {
    std::lock_guard lock(mutex_);
    return current_ && current_->player->isPlaying();
}

std::optional<std::string> NBAudioPlayer::playingFilePath() const {
    std::lock_guard lock(mutex_);
    if (!current_) return std::nullopt;
    return current_->player->path();
}

std::shared_ptr<platform::media::AudioPlayer> NBAudioPlayer::player() const {
    std::lock_guard lock(mutex_);
    return current_ ? current_->player : nullptr;
}

bool NBAudioPlayer::audioFinishFlag() const {
    std::lock_guard lock(mutex_);
    return audioFinishFlag_;
}

// Only a playback whose player still reports playing is cancelled; one that already ended stays in
// current_ for its own waiting call to clear. Moving it out under the lock means a newer
// playingWithPath can install itself at once.
void NBAudioPlayer::cancelCurrentPlaying() {
    std::shared_ptr<Playback> cancelled;
    {
        std::lock_guard lock(mutex_);
        if (!current_ || !current_->player->isPlaying()) return;
        cancelled = std::move(current_);
    }
    // The player is detached before stopping so its late callbacks cannot reach the newer
    // playback. The stop itself runs on a background queue, so this call does not wait for it.
    cancelled->player->setDelegate({});
    platform::dispatch::Queue::global(platform::dispatch::Queue::Priority::Background)
        ->async([player = cancelled->player] { player->stop(); });
    AudioSession::sharedInstance().setActive(false);
    // The cancelled call ends now, as a failure, whatever the newer playback does.
    cancelled->finishFlag = false;
    // Wakes the playingWithPath call blocked on this Playback. That call finds current_ is no
    // longer its own, leaves the player and session alone, and returns PlayFailed.
    cancelled->done.signal();
}

uint64_t NBAudioPlayer::stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
}

NBAudioPlayer::Error NBAudioPlayer::playingWithPath(const std::string& path, std::optional<uint64_t> stopsWhenAsked) {
    // Cancelled before the path is checked, so even a bad path ends the earlier playback.
    cancelCurrentPlaying();
    std::error_code ec;
    // The error_code overload makes a filesystem error read as a missing file instead of throwing.
    if (path.empty() || !std::filesystem::exists(path, ec)) return NBDeviceError(NBErrorCode::FileError);
    auto player = platform::media::AudioPlayer::create(path, nullptr);
    if (!player) return NBDeviceError(NBErrorTexts::PlayerNotCreated);
    auto& session = AudioSession::sharedInstance();
    // A session already in play-and-record keeps that category; any other category becomes
    // playback.
    const bool playAndRecord = session.category() == platform::media::AVAudioSessionCategoryPlayAndRecord;
    Error error;
    if (!session.setCategory(playAndRecord ? platform::media::AVAudioSessionCategoryPlayAndRecord
                                           : platform::media::AVAudioSessionCategoryPlayback,
                             &error))
        return error;

    auto playback = std::make_shared<Playback>();
    playback->player = player;
    {
        std::lock_guard lock(mutex_);
        // Example: the caller read stops() as 4, then a stopPlaying raised stops_ to 5. Since 5 !=
        // 4, this returns no error without playing. Because the check shares the lock stopPlaying
        // uses, a stop is either counted here or finds this playback current.
        if (stopsWhenAsked && *stopsWhenAsked != stops_) return std::nullopt;
        current_ = playback;
    }
    session.setActive(true);
    player->setDelegate(weak_from_this());
    player->prepareToPlay();
    player->play();
    // The wait is bounded by kPlayWaitSeconds and its result is ignored. On a timeout finishFlag
    // is still false, so the call returns PlayFailed.
    playback->done.wait(kPlayWaitSeconds);

    bool stillCurrent = false;
    {
        std::lock_guard lock(mutex_);
        // Records the outcome of whichever call ended last, including the false of a cancelled
        // one.
        audioFinishFlag_ = playback->finishFlag;
        // Current_ is still this playback after a normal finish, because callbacks never clear it.
        // Only that call stops the player and deactivates the session; a cancelled call must not
        // touch the session the newer playback uses.
        if (current_ == playback) {
            current_.reset();
            stillCurrent = true;
        }
    }
    if (stillCurrent) {
        player->setDelegate({});
        player->stop();
        session.setActive(false);
    }
    if (!playback->finishFlag) return NBDeviceError(NBErrorTexts::PlayFailed);
    return std::nullopt;
}

// Stops_ is counted even when nothing plays. The playback stays in current_, marked successful, so
// its own waiting call clears it and returns no error. Unlike cancel, the stop here runs on this
// thread.
NBAudioPlayer::Error NBAudioPlayer::stopPlaying() {
    std::shared_ptr<Playback> playback;
    {
        std::lock_guard lock(mutex_);
        ++stops_;
        if (!current_ || !current_->player->isPlaying()) return std::nullopt;
        playback = current_;
    }
    playback->player->stop();
    playback->finishFlag = true;
    playback->done.signal();
    AudioSession::sharedInstance().setActive(false);
    return std::nullopt;
}

std::shared_ptr<NBAudioPlayer::Playback> NBAudioPlayer::currentFor(const platform::media::AudioPlayer& player) const {
    std::lock_guard lock(mutex_);
    return current_ && current_->player.get() == &player ? current_ : nullptr;
}

// Only a finish from the current player counts; a replaced player no longer matches, so its late
// finish cannot end a newer call.
void NBAudioPlayer::audioPlayerDidFinishPlaying(platform::media::AudioPlayer& player, bool successfully) {
    if (auto playback = currentFor(player)) {
        playback->finishFlag = successfully;
        playback->done.signal();
    }
}

void NBAudioPlayer::audioPlayerDecodeErrorDidOccur(platform::media::AudioPlayer& player,
                                                   const platform::PlatformError&) {
    if (auto playback = currentFor(player)) {
        // A decode error ends the waiting call as a failure.
        playback->finishFlag = false;
        playback->done.signal();
    }
}
