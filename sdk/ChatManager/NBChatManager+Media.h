#pragma once
// The chat manager's voice messages, sounds and vibration, over the device manager. Recordings go
// to the chat buffer folder under a generated name; results come back as voice payloads
// (NBChatVoice). Recording and playback errors are the device layer's own, passed on unchanged.
// The asynchronous forms report to the chat manager's delegates, or, in their completion forms,
// only to the completion (on the given queue, else the main queue).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/PlatformError.h"
#include "sdk/ChatManager/IChatManagerBase.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"
#include "sdk/Core/NBError.h"

class NBChatVoice;

class IChatManagerMedia : public virtual IChatManagerBase {
public:
    using MediaError = std::optional<platform::PlatformError>;
    using MediaQueue = std::shared_ptr<platform::dispatch::Queue>;
    using Voice = std::shared_ptr<NBChatVoice>;

    bool isPlayingAudioChat(const Voice& voice);
    bool isPlayingAudio();
    void asyncPlayAudio(const Voice& voice);
    void asyncPlayAudio(const Voice& voice, std::function<void(const MediaError&)> completion, MediaQueue queue);
    // Always true.
    bool stopPlayingAudio();
    void startRecordingAudioWithError(MediaError* error);
    void asyncStopRecordingAudio();
    void asyncStopRecordingAudioWithCompletion(std::function<void(const Voice&, const MediaError&)> completion,
                                               MediaQueue queue);
    void asyncCancelRecordingAudio();
    void asyncCancelRecordingAudioWithCompletion(
        std::function<void(const Voice&, const std::optional<NBError>&)> completion, MediaQueue queue);
    double peekRecorderVoiceMeter();

    uint32_t playNewMessageSound();
    // Reported to the device manager's listeners.
    void asyncPlayNewMessageSound();
    void asyncPlayNewMessageWithCompletion(std::function<void(uint32_t soundId)> completion, MediaQueue queue);
    void playVibration();
    void asyncPlayVibration();
    void asyncPlayVibrationWithCompletion(std::function<void(uint32_t soundId)> completion, MediaQueue queue);

    // <chat buffer>/<UUID without dashes>_<milliseconds since 1970>.amr
    std::string _generateAudioChatFilename();

    // The chat manager's delegates, which hear the events.
    virtual platform::MulticastDelegate<IChatManagerDelegate>& delegates() = 0;
};
