#pragma once
// The voice and video call engine, an outside component: it makes, answers and ends calls, mutes
// them, carries their media and reports every status change of a call session to its listener.
// No such engine exists here: the production engine does nothing and refuses to make a call, unless
// BREVANO_CALL_ENGINE is "loopback" (scenarios and the demo), where every call connects to nobody;
// tests install a fake that records what it was asked and reports the status changes they script.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace platform::services {

// A call session as the engine reports it. Types: 0 voice, 1 video. Statuses the application
// knows: 0 over, 5 an incoming call rings, 6 connected.
struct CallSessionState {
    std::string sessionId;
    std::string chatter;
    int64_t type = 0;
    int64_t status = 0;
};

struct CallError {
    int64_t code = 0;
    std::string description;
};

class CallEngineListener {
public:
    virtual ~CallEngineListener() = default;
    virtual void callSessionStatusChanged(const CallSessionState& session, int64_t reason,
                                          const std::optional<CallError>& error) = 0;
};

// Where the engine draws a session's decoded remote video: planar YUV 4:2:0 frames.
using VideoFrameSink = std::function<void(const uint8_t* data, size_t length, uint32_t width, uint32_t height)>;

class CallEngine {
public:
    virtual ~CallEngine() = default;

    // The engine in use: the production one (the loopback one with BREVANO_CALL_ENGINE=loopback)
    // unless a test installed another.
    static std::shared_ptr<CallEngine> shared();
    static void setShared(std::shared_ptr<CallEngine> engine);

    void setListener(std::weak_ptr<CallEngineListener> listener);

    // A new session, or none with the error.
    virtual std::optional<CallSessionState> makeCall(const std::string& chatter, int64_t type, int64_t timeout,
                                                     std::optional<CallError>* error) = 0;
    virtual void answerCall(const std::string& sessionId) = 0;
    virtual void endCall(const std::string& sessionId, int64_t reason) = 0;
    virtual void markSilence(const std::string& sessionId, bool silence) = 0;
    // One camera frame to send to the peer.
    virtual void processPreviewData(const std::vector<uint8_t>& frame, int64_t width, int64_t height) = 0;
    virtual void setVideoFrameSink(const std::string& sessionId, VideoFrameSink sink) = 0;

protected:
    void reportStatus(const CallSessionState& session, int64_t reason, const std::optional<CallError>& error);

private:
    std::mutex mutex_;
    std::weak_ptr<CallEngineListener> listener_;
};

// This device has no call engine.
class NullCallEngine : public CallEngine {
public:
    std::optional<CallSessionState> makeCall(const std::string& chatter, int64_t type, int64_t timeout,
                                             std::optional<CallError>* error) override;
    void answerCall(const std::string&) override {}
    void endCall(const std::string&, int64_t) override {}
    void markSilence(const std::string&, bool) override {}
    void processPreviewData(const std::vector<uint8_t>&, int64_t, int64_t) override {}
    void setVideoFrameSink(const std::string&, VideoFrameSink) override {}
};

// Calls to nobody: every call is accepted, connects 2 s later and ends when asked (reported
// with the reason given); answering connects at once. No media is carried.
class LoopbackCallEngine : public CallEngine, public std::enable_shared_from_this<LoopbackCallEngine> {
public:
    static constexpr double kConnectDelay = 2;
    static constexpr int64_t kStatusCalling = 1;

    std::optional<CallSessionState> makeCall(const std::string& chatter, int64_t type, int64_t timeout,
                                             std::optional<CallError>* error) override;
    void answerCall(const std::string& sessionId) override;
    void endCall(const std::string& sessionId, int64_t reason) override;
    void markSilence(const std::string&, bool) override {}
    void processPreviewData(const std::vector<uint8_t>&, int64_t, int64_t) override {}
    void setVideoFrameSink(const std::string&, VideoFrameSink) override {}

private:
    // Reports the new status of a live session; nothing once it is over.
    void moveTo(const std::string& sessionId, int64_t status, int64_t reason);

    std::mutex mutex_;
    std::map<std::string, CallSessionState> live_;
    int next_ = 1;
};

// Records every request as {"operation": name, ...arguments} and reports what a test scripts.
class FakeCallEngine : public CallEngine {
public:
    std::optional<CallSessionState> makeCall(const std::string& chatter, int64_t type, int64_t timeout,
                                             std::optional<CallError>* error) override;
    void answerCall(const std::string& sessionId) override;
    void endCall(const std::string& sessionId, int64_t reason) override;
    void markSilence(const std::string& sessionId, bool silence) override;
    void processPreviewData(const std::vector<uint8_t>& frame, int64_t width, int64_t height) override;
    void setVideoFrameSink(const std::string& sessionId, VideoFrameSink sink) override;

    std::vector<Value> calls() const;
    // The next make fails with this error.
    void refuseNextCall(CallError error);
    // Reports a status change of the session to the listener.
    void report(const CallSessionState& session, int64_t reason, const std::optional<CallError>& error = std::nullopt);
    // Draws a frame into the session's sink; false when it has none.
    bool drawFrame(const std::string& sessionId, const std::vector<uint8_t>& frame, uint32_t width, uint32_t height);

private:
    void record(Value call);

    mutable std::mutex mutex_;
    std::vector<Value> calls_;
    std::optional<CallError> refusal_;
    std::map<std::string, VideoFrameSink> sinks_;
    int next_ = 1;
};

}  // namespace platform::services
