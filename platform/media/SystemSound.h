#pragma once
// Short system sounds by id: a sound file opened once under a new id, played asynchronously, with
// an optional completion per id, and the vibrate id. There is no loudspeaker or motor: a sound
// plays for its file's duration on the platform clock and a vibration is counted; completions run
// on a background thread.
#include <cstdint>
#include <functional>
#include <string>

namespace platform::media {

using SystemSoundID = uint32_t;
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 4095;

class SystemSound {
public:
    // 0 when the file is missing or does not decode.
    static SystemSoundID create(const std::string& path);
    // An id not created (or already disposed of) is ignored, except the vibrate id.
    static void play(SystemSoundID id);
    static void dispose(SystemSoundID id);
    // Replaces the id's completion; it runs after every play of the id.
    static void addCompletion(SystemSoundID id, std::function<void(SystemSoundID)> completion);
    static void removeCompletion(SystemSoundID id);

    // ---- Seen by tests.
    static uint64_t playedSoundCount();  // file sounds started
    static uint64_t vibrationCount();
    static size_t liveSoundCount();  // ids created and not disposed of
};

}  // namespace platform::media
