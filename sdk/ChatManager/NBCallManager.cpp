/*
 * Bridges the application to the shared call engine: calls are started, answered and ended through
 * engine(), which also makes sure this manager listens to whichever engine is current. Sessions
 * made by makeCall or first seen in an engine report are kept in callSessionsDic_ by id, under
 * callSessionsLock_, until a report gives status 0. Each status report reaches the listeners as a
 * snapshot of the session. The manager must be owned by a shared_ptr, since engine() and
 * registerNotifications take weak or shared references to it.
 */
#include "sdk/ChatManager/NBCallManager.h"

#include "sdk/ChatManager/NBUsernameConverter.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"

namespace {

// Serialises listener registration across the process.
std::mutex registrationLock;

// An absent engine error stays absent; otherwise its code and description are carried over
// unchanged.
std::optional<NBError> toNBError(const std::optional<platform::services::CallError>& error) {
    if (!error) return std::nullopt;
    return NBError(error->code, error->description);
}

}  // namespace

NBCallManager::NBCallManager(std::shared_ptr<XMPPManager> session)
    : session_(std::move(session)),
      usernameConverter_(std::make_shared<NBUsernameConverter>()),
      callQueue_(platform::dispatch::Queue::serial("nb_call_queue")) {}

std::shared_ptr<platform::services::CallEngine> NBCallManager::engine() {
    auto current = platform::services::CallEngine::shared();
    std::lock_guard lock(callSessionsLock_);
    // The shared engine is looked up on every call, but the listener is set only when it differs
    // from the one last seen. A replaced engine is thus picked up once, and it holds the manager
    // only weakly.
    if (current != listenedEngine_) {
        current->setListener(weak_from_this());
        listenedEngine_ = current;
    }
    return current;
}

void NBCallManager::registerNotifications() { session_->addDelegate(shared_from_this(), callQueue_); }

void NBCallManager::unregisterNotifications() { session_->removeDelegate(this); }

void NBCallManager::addDelegate(const std::shared_ptr<NBCallManagerDelegate>& delegate,
                                std::shared_ptr<platform::dispatch::Queue> delegateQueue) {
    std::lock_guard lock(registrationLock);
    delegates_.add(delegate, std::move(delegateQueue));
}

void NBCallManager::removeDelegate(const NBCallManagerDelegate* delegate) {
    if (!delegate) return;
    std::lock_guard lock(registrationLock);
    delegates_.remove(delegate);
}

std::shared_ptr<IUsernameConverter> NBCallManager::usernameConverter() const {
    std::lock_guard lock(callSessionsLock_);
    return usernameConverter_;
}

void NBCallManager::setUsernameConverter(std::shared_ptr<IUsernameConverter> converter) {
    std::lock_guard lock(callSessionsLock_);
    usernameConverter_ = std::move(converter);
}

std::shared_ptr<NBCallSession> NBCallManager::makeCall(const std::string& chatter, int64_t type, int64_t timeout,
                                                       std::optional<NBError>* error) {
    std::optional<platform::services::CallError> failure;
    auto state = engine()->makeCall(chatter, type, timeout, &failure);
    if (!state) {
        // error may be null. Without an engine error the caller still gets code 1.
        if (error) *error = toNBError(failure).value_or(NBError(1, "The call could not be made"));
        return nullptr;
    }
    auto session = std::make_shared<NBCallSession>(state->sessionId, state->chatter, state->type, state->status);
    std::lock_guard lock(callSessionsLock_);
    // A session whose id is already held replaces the older entry.
    callSessionsDic_[session->sessionId()] = session;
    return session;
}

std::shared_ptr<NBCallSession> NBCallManager::asyncMakeVoiceCall(const std::string& chatter, int64_t timeout,
                                                                 std::optional<NBError>* error) {
    return makeCall(chatter, 0, timeout, error);
}

std::shared_ptr<NBCallSession> NBCallManager::asyncMakeVideoCall(const std::string& chatter, int64_t timeout,
                                                                 std::optional<NBError>* error) {
    return makeCall(chatter, 1, timeout, error);
}

void NBCallManager::asyncAnswerCall(const std::string& sessionId) { engine()->answerCall(sessionId); }

void NBCallManager::asyncEndCall(const std::string& sessionId, int64_t reason) { engine()->endCall(sessionId, reason); }

void NBCallManager::markCallSession(const std::string& sessionId, bool asSilence) {
    engine()->markSilence(sessionId, asSilence);
}

void NBCallManager::processPreviewData(const std::vector<uint8_t>& data, int64_t width, int64_t height) {
    engine()->processPreviewData(data, width, height);
}

std::shared_ptr<NBCallSession> NBCallManager::callSessionForId(const std::string& sessionId) const {
    std::lock_guard lock(callSessionsLock_);
    auto it = callSessionsDic_.find(sessionId);
    return it == callSessionsDic_.end() ? nullptr : it->second;
}

void NBCallManager::callSessionStatusChanged(const platform::services::CallSessionState& state, int64_t reason,
                                             const std::optional<platform::services::CallError>& error) {
    std::shared_ptr<NBCallSession> session;
    {
        std::lock_guard lock(callSessionsLock_);
        // operator[] inserts an empty entry for an id not yet known, so calls the engine started
        // on its own, such as incoming ones, are recorded here too.
        auto& known = callSessionsDic_[state.sessionId];
        if (!known) known = std::make_shared<NBCallSession>(state.sessionId, state.chatter, state.type, state.status);
        session = known;
        // Status 0 ends the session: it leaves the table, but the local reference still carries
        // this last report.
        if (state.status == 0) callSessionsDic_.erase(state.sessionId);
    }
    session->setStatus(state.status);
    auto nbError = toNBError(error);
    // Each report holds its own snapshot, so a listener told of status 6 still sees 6 even if
    // status 0 arrives before its queue runs.
    delegates_.invoke([report = session->snapshot(), reason, nbError](NBCallManagerDelegate& d) {
        d.callSessionStatusChanged(report, reason, nbError);
    });
}
