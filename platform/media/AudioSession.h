#pragma once
// The device's shared audio session: its category, whether it is active, the route to the
// loudspeaker, the record permission and interruptions. No sound hardware exists here: the
// session keeps its state, and tests drive what the device would do (refusing a category,
// answering the permission request, an interruption by another application).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/PlatformError.h"

namespace platform::media {

// The categories a session accepts; any other name is refused.
inline constexpr const char* AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* AVAudioSessionCategoryRecord = "AVAudioSessionCategoryRecord";
inline constexpr const char* AVAudioSessionCategoryPlayAndRecord = "AVAudioSessionCategoryPlayAndRecord";

inline constexpr const char* kAudioErrorDomain = "platform.audio";

// Every callback optional; they arrive on a background thread.
class AudioSessionDelegate {
public:
    virtual ~AudioSessionDelegate() = default;
    virtual void beginInterruption() {}
    virtual void endInterruption() {}
};

class AudioSession {
public:
    static AudioSession& sharedInstance();

    // False with an error for a name that is not a category, or one the device refuses.
    bool setCategory(const std::string& category, std::optional<PlatformError>* error = nullptr);
    std::string category() const;
    bool setActive(bool active, std::optional<PlatformError>* error = nullptr);
    bool isActive() const;
    // The older property interface: sound goes to the loudspeaker rather than the receiver.
    void overrideOutputToSpeaker(bool speaker);
    bool isOutputOverriddenToSpeaker() const;

    void setDelegate(std::weak_ptr<AudioSessionDelegate> delegate);
    std::shared_ptr<AudioSessionDelegate> delegate() const;

    // Whether the device asks the user for the microphone; when it does, the handler gets the
    // answer, at once or later as the device decides.
    bool offersRecordPermissionRequest() const;
    void requestRecordPermission(std::function<void(bool granted)> handler);

    // ---- What the device does, driven by tests.

    enum class PermissionAnswer { AtOnce, Later, NotOffered };
    // AtOnce calls the handler inside the request; Later keeps it for answerPendingPermission().
    void setRecordPermissionAnswer(PermissionAnswer answer, bool granted = true);
    void answerPendingPermission();
    void refuseCategory(const std::string& category, bool refuse = true);
    // Another application takes the sound: every recorder and player and the session's delegate
    // hear it; recorders stop taking samples until the interruption ends.
    void beginInterruption();
    void endInterruption();

private:
    AudioSession() = default;

    mutable std::mutex mutex_;
    std::string category_ = AVAudioSessionCategorySoloAmbient;
    bool active_ = false;
    bool speaker_ = false;
    std::weak_ptr<AudioSessionDelegate> delegate_;
    std::set<std::string> refused_;
    PermissionAnswer permissionAnswer_ = PermissionAnswer::AtOnce;
    bool permissionGranted_ = true;
    std::function<void(bool)> pendingPermission_;
};

}  // namespace platform::media
