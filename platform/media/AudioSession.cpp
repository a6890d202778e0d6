/*
 * Keeps the session's state behind one mutex and calls out only after releasing it. Permission
 * handlers run outside the lock, and delegate calls go through the global queue. The test hooks
 * set what the device answers. An interruption reaches every recorder first, then every player,
 * then the session delegate.
 */
#include "platform/media/AudioSession.h"

#include "platform/dispatch/Queue.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioRecorder.h"

namespace platform::media {
namespace {

// A name counts as a category only when it equals one of the five names exactly.
bool isCategory(const std::string& name) {
    for (const char* category :
         {AVAudioSessionCategoryAmbient, AVAudioSessionCategorySoloAmbient, AVAudioSessionCategoryPlayback,
          AVAudioSessionCategoryRecord, AVAudioSessionCategoryPlayAndRecord})
        if (name == category) return true;
    return false;
}

}  // namespace

AudioSession& AudioSession::sharedInstance() {
    // Created once, on first use; C++ makes that initialisation thread-safe.
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(const std::string& category, std::optional<PlatformError>* error) {
    std::lock_guard lock(mutex_);
    // A refused name fails even though it is a real category, and the current category stays as it
    // was.
    if (!isCategory(category) || refused_.contains(category)) {
        if (error) {
            *error = PlatformError{kAudioErrorDomain, -50};
            (*error)->userInfo[PlatformError::kLocalizedDescriptionKey] = "The category " + category + " was refused";
        }
        return false;
    }
    category_ = category;
    return true;
}

std::string AudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

// The error argument is never written, and the call always succeeds.
bool AudioSession::setActive(bool active, std::optional<PlatformError>*) {
    std::lock_guard lock(mutex_);
    active_ = active;
    return true;
}

bool AudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

void AudioSession::overrideOutputToSpeaker(bool speaker) {
    std::lock_guard lock(mutex_);
    speaker_ = speaker;
}

bool AudioSession::isOutputOverriddenToSpeaker() const {
    std::lock_guard lock(mutex_);
    return speaker_;
}

void AudioSession::setDelegate(std::weak_ptr<AudioSessionDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<AudioSessionDelegate> AudioSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

bool AudioSession::offersRecordPermissionRequest() const {
    std::lock_guard lock(mutex_);
    return permissionAnswer_ != PermissionAnswer::NotOffered;
}

void AudioSession::requestRecordPermission(std::function<void(bool)> handler) {
    std::unique_lock lock(mutex_);
    // A later request replaces an unanswered pending handler, which then never runs.
    if (permissionAnswer_ == PermissionAnswer::Later) {
        pendingPermission_ = std::move(handler);
        return;
    }
    // AtOnce and NotOffered both answer here, inside the request, with the current granted value.
    bool granted = permissionGranted_;
    // The handler runs unlocked, so it may call back into the session.
    lock.unlock();
    if (handler) handler(granted);
}

void AudioSession::setRecordPermissionAnswer(PermissionAnswer answer, bool granted) {
    std::lock_guard lock(mutex_);
    permissionAnswer_ = answer;
    permissionGranted_ = granted;
}

void AudioSession::answerPendingPermission() {
    std::unique_lock lock(mutex_);
    auto handler = std::move(pendingPermission_);
    pendingPermission_ = nullptr;
    // The answer is the granted value at answering time, not at request time. With nothing
    // pending, no handler is called.
    bool granted = permissionGranted_;
    lock.unlock();
    if (handler) handler(granted);
}

void AudioSession::refuseCategory(const std::string& category, bool refuse) {
    std::lock_guard lock(mutex_);
    if (refuse)
        refused_.insert(category);
    else
        refused_.erase(category);
}

void AudioSession::beginInterruption() {
    AudioRecorder::interruptAll(true);
    AudioPlayer::interruptAll();
    if (auto listener = delegate()) dispatch::Queue::global()->async([listener] { listener->beginInterruption(); });
}

void AudioSession::endInterruption() {
    // Players hear only the start of an interruption. The end resumes recorders and tells the
    // session delegate.
    AudioRecorder::interruptAll(false);
    if (auto listener = delegate()) dispatch::Queue::global()->async([listener] { listener->endInterruption(); });
}

}  // namespace platform::media
