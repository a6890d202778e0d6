// The new-message sound and the vibration, each played from a serial queue of its own.
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Resources.h"
#include "platform/media/SystemSound.h"
#include "sdk/ChatManager/NBDeviceManager.h"

#include <filesystem>

using platform::dispatch::Queue;
using platform::media::SystemSound;

namespace {

// Function-local statics make one serial queue per process, created on first use. New-message
// sounds play one after another, apart from the vibrations.
const std::shared_ptr<Queue>& soundQueue() {
    static const auto queue = Queue::serial("com.nimbrel.soundQueue");
    return queue;
}

const std::shared_ptr<Queue>& vibrateQueue() {
    static const auto queue = Queue::serial("com.nimbrel.vibrateQueue");
    return queue;
}

// Every sound id is disposed of once it has played.
void disposeWhenPlayed(platform::media::SystemSoundID id) {
    // The completion first unregisters itself, then frees the sound. Each id is released exactly
    // after it finishes.
    SystemSound::addCompletion(id, [](platform::media::SystemSoundID played) {
        SystemSound::removeCompletion(played);
        SystemSound::dispose(played);
    });
}

}  // namespace

// Returns 0 when the resource bundle is not a directory or the sound cannot be created. Otherwise
// it returns the id, which is disposed of once played.
uint32_t NBDeviceManager::playNewMessageSound() {
    std::error_code ec;
    std::string bundle = platform::resourcePath("Nimbrel.bundle");
    if (!std::filesystem::is_directory(bundle, ec)) return 0;
    platform::media::SystemSoundID id = SystemSound::create(bundle + "/in.caf");
    if (id == 0) return 0;
    disposeWhenPlayed(id);
    SystemSound::play(id);
    return id;
}

void NBDeviceManager::asyncPlayNewMessageSound() {
    soundQueue()->async([self = shared_from_this()] {
        uint32_t id = self->playNewMessageSound();
        // The delegate hears only of sounds that were actually created; an id of 0 sends nothing.
        if (id != 0) self->sendEvent([id](NBDeviceManagerDelegate& d) { d.didPlaySystemSound(id); });
    });
}

void NBDeviceManager::asyncPlayNewMessageWithCompletion(SoundCompletion completion, Queue queue) {
    soundQueue()->async([self = shared_from_this(), completion = std::move(completion), queue] {
        uint32_t id = self->playNewMessageSound();
        if (id != 0 && completion) platform::dispatch::asyncOrMain(queue, [completion, id] { completion(id); });
    });
}

void NBDeviceManager::playVibration() {
    // Vibration uses the shared system id rather than a created one. A completion is still
    // registered on it before playing.
    disposeWhenPlayed(platform::media::kSystemSoundID_Vibrate);
    SystemSound::play(platform::media::kSystemSoundID_Vibrate);
}

void NBDeviceManager::asyncPlayVibration() {
    vibrateQueue()->async([self = shared_from_this()] {
        self->playVibration();
        // Unlike the sound, the event is always sent, since playing vibration reports no failure.
        self->sendEvent(
            [](NBDeviceManagerDelegate& d) { d.didPlaySystemSound(platform::media::kSystemSoundID_Vibrate); });
    });
}

void NBDeviceManager::asyncPlayVibrationWithCompletion(SoundCompletion completion, Queue queue) {
    vibrateQueue()->async([self = shared_from_this(), completion = std::move(completion), queue] {
        self->playVibration();
        if (completion)
            platform::dispatch::asyncOrMain(queue,
                                            [completion] { completion(platform::media::kSystemSoundID_Vibrate); });
    });
}
