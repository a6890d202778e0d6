/*
 * Simulates system sounds. create reads a file's duration and stores it under a fresh id. play
 * counts the play and arms a timer on the global queue for that duration; when it fires, the timer
 * runs whatever completion the id has at that moment. All state lives in one Sounds object guarded
 * by its mutex.
 */
#include "platform/media/SystemSound.h"

#include <map>
#include <mutex>

#include "platform/dispatch/Queue.h"
#include "platform/media/AudioFile.h"

namespace platform::media {
namespace {

struct Sounds {
    std::mutex mutex;
    std::map<SystemSoundID, double> durations;  // live ids
    std::map<SystemSoundID, std::function<void(SystemSoundID)>> completions;
    // Ids count up from just past the vibrate id, so create never hands out the vibrate id.
    SystemSoundID nextId = kSystemSoundID_Vibrate + 1;
    uint64_t played = 0, vibrations = 0;
};

// Never destroyed: a sound's completion runs on a pool thread and may still look up its id while
// the process exits.
Sounds& sounds() {
    static Sounds& instance = *new Sounds;
    return instance;
}

}  // namespace

SystemSoundID SystemSound::create(const std::string& path) {
    auto duration = soundDuration(path);
    if (!duration) return 0;
    auto& s = sounds();
    std::lock_guard lock(s.mutex);
    SystemSoundID id = s.nextId++;
    s.durations[id] = *duration;
    return id;
}

void SystemSound::play(SystemSoundID id) {
    auto& s = sounds();
    double duration = 0;
    {
        std::lock_guard lock(s.mutex);
        // The vibrate id needs no create: it is counted, and its completion, if one was added,
        // runs after zero seconds.
        if (id == kSystemSoundID_Vibrate) {
            ++s.vibrations;
        } else {
            auto it = s.durations.find(id);
            if (it == s.durations.end()) return;
            duration = it->second;
            ++s.played;
        }
    }
    // The completion is looked up when the timer fires, not at play, so one removed or disposed of
    // meanwhile does not run. It is called outside the lock so it may call back into SystemSound.
    dispatch::Queue::global()->after(duration, [id] {
        std::function<void(SystemSoundID)> completion;
        {
            auto& s = sounds();
            std::lock_guard lock(s.mutex);
            if (auto it = s.completions.find(id); it != s.completions.end()) completion = it->second;
        }
        if (completion) completion(id);
    });
}

void SystemSound::dispose(SystemSoundID id) {
    auto& s = sounds();
    std::lock_guard lock(s.mutex);
    s.durations.erase(id);
    s.completions.erase(id);
}

void SystemSound::addCompletion(SystemSoundID id, std::function<void(SystemSoundID)> completion) {
    auto& s = sounds();
    std::lock_guard lock(s.mutex);
    s.completions[id] = std::move(completion);
}

void SystemSound::removeCompletion(SystemSoundID id) {
    auto& s = sounds();
    std::lock_guard lock(s.mutex);
    s.completions.erase(id);
}

uint64_t SystemSound::playedSoundCount() {
    std::lock_guard lock(sounds().mutex);
    return sounds().played;
}

uint64_t SystemSound::vibrationCount() {
    std::lock_guard lock(sounds().mutex);
    return sounds().vibrations;
}

size_t SystemSound::liveSoundCount() {
    std::lock_guard lock(sounds().mutex);
    return sounds().durations.size();
}

}  // namespace platform::media
