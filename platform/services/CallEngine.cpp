/*
 * Keeps the process's installed call engine and implements three engines that report session
 * changes to one weakly held listener. shared() and setShared() read and swap the installed engine
 * under a file-wide mutex, and fall back to an engine chosen by an environment variable.
 * NullCallEngine refuses every call. LoopbackCallEngine tracks live sessions and changes their
 * status on a delay or on request. FakeCallEngine records each operation as a Value, refuses a
 * call on demand and feeds frames to registered sinks.
 */
#include "platform/services/CallEngine.h"

#include <cstdlib>

#include "platform/dispatch/Queue.h"

namespace platform::services {
namespace {

std::mutex sharedMutex;
// Reads the environment each time it runs, so setShared(nullptr) sees the current value. Only the
// exact value "loopback" selects the loopback engine; unset or any other value gives the null
// engine.
std::shared_ptr<CallEngine> productionEngine() {
    const char* name = std::getenv("BREVANO_CALL_ENGINE");
    if (name && std::string(name) == "loopback") return std::make_shared<LoopbackCallEngine>();
    return std::make_shared<NullCallEngine>();
}

std::shared_ptr<CallEngine>& installed() {
    // Built on first use. Readers and writers still take sharedMutex, because the pointer itself
    // is replaced.
    static std::shared_ptr<CallEngine> engine = productionEngine();
    return engine;
}

}  // namespace

std::shared_ptr<CallEngine> CallEngine::shared() {
    std::lock_guard lock(sharedMutex);
    // Returns a copy of the pointer, so the caller's engine stays alive even if setShared replaces
    // it afterwards.
    return installed();
}

void CallEngine::setShared(std::shared_ptr<CallEngine> engine) {
    std::lock_guard lock(sharedMutex);
    // Passing null restores the environment-chosen engine, so the slot never stays empty.
    installed() = engine ? std::move(engine) : productionEngine();
}

void CallEngine::setListener(std::weak_ptr<CallEngineListener> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void CallEngine::reportStatus(const CallSessionState& session, int64_t reason, const std::optional<CallError>& error) {
    std::shared_ptr<CallEngineListener> listener;
    {
        std::lock_guard lock(mutex_);
        // The listener is locked into a strong reference under mutex_ and called only after
        // unlocking, so it may call back into this engine. An expired listener is skipped.
        listener = listener_.lock();
    }
    if (listener) listener->callSessionStatusChanged(session, reason, error);
}

std::optional<CallSessionState> NullCallEngine::makeCall(const std::string&, int64_t, int64_t,
                                                         std::optional<CallError>* error) {
    // The error out-parameter may be null; the call is refused either way.
    if (error) *error = CallError{1, "Calls are not available on this device"};
    return std::nullopt;
}

std::optional<CallSessionState> LoopbackCallEngine::makeCall(const std::string& chatter, int64_t type, int64_t,
                                                             std::optional<CallError>*) {
    CallSessionState session;
    {
        std::lock_guard lock(mutex_);
        // Ids come from next_, which is incremented under the lock, so concurrent calls get
        // distinct ids.
        session = CallSessionState{"loopback-" + std::to_string(next_++), chatter, type, kStatusCalling};
        live_[session.sessionId] = session;
    }
    // The delayed block holds only a weak reference. If the engine is gone by then, or was never
    // owned by a shared_ptr, the move to status 6 never happens.
    std::weak_ptr<LoopbackCallEngine> weak = weak_from_this();
    dispatch::Queue::global()->after(kConnectDelay, [weak, id = session.sessionId] {
        if (auto self = weak.lock()) self->moveTo(id, 6, 0);
    });
    return session;
}

// Makes the same move as the delayed block. Whichever runs second finds status 6 already set and
// reports nothing.
void LoopbackCallEngine::answerCall(const std::string& sessionId) { moveTo(sessionId, 6, 0); }

void LoopbackCallEngine::endCall(const std::string& sessionId, int64_t reason) { moveTo(sessionId, 0, reason); }

void LoopbackCallEngine::moveTo(const std::string& sessionId, int64_t status, int64_t reason) {
    CallSessionState session;
    {
        std::lock_guard lock(mutex_);
        auto it = live_.find(sessionId);
        // A connection due after the end, or a second end, changes nothing.
        if (it == live_.end() || it->second.status == status) return;
        it->second.status = status;
        session = it->second;
        // Status 0 ends the session. Erasing it makes any later move for that id a no-op.
        if (status == 0) live_.erase(it);
    }
    // Reports a copy taken under the lock, after the lock is released.
    reportStatus(session, reason, std::nullopt);
}

void FakeCallEngine::record(Value call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<Value> FakeCallEngine::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void FakeCallEngine::refuseNextCall(CallError error) {
    std::lock_guard lock(mutex_);
    refusal_ = std::move(error);
}

std::optional<CallSessionState> FakeCallEngine::makeCall(const std::string& chatter, int64_t type, int64_t timeout,
                                                         std::optional<CallError>* error) {
    // Recorded before the refusal is checked, so refused calls also appear in calls(). record
    // takes mutex_ itself, so the lock comes after it.
    record({{"operation", "makeCall"}, {"chatter", chatter}, {"type", type}, {"timeout", timeout}});
    std::lock_guard lock(mutex_);
    if (refusal_) {
        if (error) *error = *refusal_;
        // A refusal covers only the next call.
        refusal_.reset();
        return std::nullopt;
    }
    return CallSessionState{"fake-" + std::to_string(next_++), chatter, type, 1};
}

void FakeCallEngine::answerCall(const std::string& sessionId) {
    record({{"operation", "answerCall"}, {"sessionId", sessionId}});
}

void FakeCallEngine::endCall(const std::string& sessionId, int64_t reason) {
    record({{"operation", "endCall"}, {"sessionId", sessionId}, {"reason", reason}});
}

void FakeCallEngine::markSilence(const std::string& sessionId, bool silence) {
    record({{"operation", "markSilence"}, {"sessionId", sessionId}, {"silence", silence}});
}

void FakeCallEngine::processPreviewData(const std::vector<uint8_t>& frame, int64_t width, int64_t height) {
    record({{"operation", "processPreviewData"}, {"bytes", frame.size()}, {"width", width}, {"height", height}});
}

void FakeCallEngine::setVideoFrameSink(const std::string& sessionId, VideoFrameSink sink) {
    // Recorded first because record locks mutex_, which the map update below also needs.
    record({{"operation", "setVideoFrameSink"}, {"sessionId", sessionId}});
    std::lock_guard lock(mutex_);
    sinks_[sessionId] = std::move(sink);
}

void FakeCallEngine::report(const CallSessionState& session, int64_t reason, const std::optional<CallError>& error) {
    reportStatus(session, reason, error);
}

bool FakeCallEngine::drawFrame(const std::string& sessionId, const std::vector<uint8_t>& frame, uint32_t width,
                               uint32_t height) {
    VideoFrameSink sink;
    {
        std::lock_guard lock(mutex_);
        auto it = sinks_.find(sessionId);
        // An unknown session or an empty sink gives false without calling anything.
        if (it == sinks_.end() || !it->second) return false;
        sink = it->second;
    }
    // Called outside the lock, so the sink may re-enter the engine.
    sink(frame.data(), frame.size(), width, height);
    return true;
}

}  // namespace platform::services
