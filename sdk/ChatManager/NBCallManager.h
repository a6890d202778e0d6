#pragma once
// The call manager: the object on which the application makes, answers and ends calls, and the
// list of listeners that hear every status change of a call session. The calls themselves are the
// call engine's (platform/services): the manager hands each operation to it, keeps the sessions it
// reports by id, and passes their status changes on to the listeners, in order, each on its own
// queue (the main queue when it gave none), each report with the session as it stood then. It also listens to the XMPP
// session on its own queue, "nb_call_queue", for the call signalling to come; none of those callbacks is handled yet.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/services/CallEngine.h"
#include "sdk/ChatManager/IUsernameConverter.h"
#include "sdk/ChatManager/NBCallManagerDelegate.h"
#include "sdk/ChatManager/NBCallSession.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPDelegate.h"

class ICallManagerBase {
public:
    virtual ~ICallManagerBase() = default;
    virtual void addDelegate(const std::shared_ptr<NBCallManagerDelegate>& delegate,
                             std::shared_ptr<platform::dispatch::Queue> delegateQueue) = 0;
    virtual void removeDelegate(const NBCallManagerDelegate* delegate) = 0;
};

class ICallManagerCall {
public:
    virtual ~ICallManagerCall() = default;
    // A new session, or none with the engine's error.
    virtual std::shared_ptr<NBCallSession> asyncMakeVoiceCall(const std::string& chatter, int64_t timeout,
                                                              std::optional<NBError>* error) = 0;
    virtual std::shared_ptr<NBCallSession> asyncMakeVideoCall(const std::string& chatter, int64_t timeout,
                                                              std::optional<NBError>* error) = 0;
    virtual void asyncAnswerCall(const std::string& sessionId) = 0;
    virtual void asyncEndCall(const std::string& sessionId, int64_t reason) = 0;
    virtual void markCallSession(const std::string& sessionId, bool asSilence) = 0;
    // One camera frame (planar YUV 4:2:0) to send to the peer.
    virtual void processPreviewData(const std::vector<uint8_t>& data, int64_t width, int64_t height) = 0;
};

class ICallManager : public ICallManagerBase, public ICallManagerCall {};

class NBCallManager : public ICallManager,
                      public XMPPDelegate,
                      public platform::services::CallEngineListener,
                      public std::enable_shared_from_this<NBCallManager> {
public:
    // Made once, under a lock, and kept for the process (NBSharedInstances.cpp builds it).
    static std::shared_ptr<NBCallManager> sharedInstance();
    NBCallManager(const NBCallManager&) = delete;
    NBCallManager& operator=(const NBCallManager&) = delete;

    void addDelegate(const std::shared_ptr<NBCallManagerDelegate>& delegate,
                     std::shared_ptr<platform::dispatch::Queue> delegateQueue) override;
    void removeDelegate(const NBCallManagerDelegate* delegate) override;

    std::shared_ptr<IUsernameConverter> usernameConverter() const;
    void setUsernameConverter(std::shared_ptr<IUsernameConverter> converter);

    std::shared_ptr<NBCallSession> asyncMakeVoiceCall(const std::string& chatter, int64_t timeout,
                                                      std::optional<NBError>* error) override;
    std::shared_ptr<NBCallSession> asyncMakeVideoCall(const std::string& chatter, int64_t timeout,
                                                      std::optional<NBError>* error) override;
    void asyncAnswerCall(const std::string& sessionId) override;
    void asyncEndCall(const std::string& sessionId, int64_t reason) override;
    void markCallSession(const std::string& sessionId, bool asSilence) override;
    void processPreviewData(const std::vector<uint8_t>& data, int64_t width, int64_t height) override;

    // The live sessions by id (a session leaves when it is over).
    std::shared_ptr<NBCallSession> callSessionForId(const std::string& sessionId) const;
    const std::shared_ptr<platform::dispatch::Queue>& callQueue() const { return callQueue_; }
    bool isOnCallQueue() const { return callQueue_->isCurrent(); }
    float callVolume() const { return callVolume_; }

    void registerNotifications();
    void unregisterNotifications();

    // The engine's report: the session's status is updated and the listeners hear of it.
    void callSessionStatusChanged(const platform::services::CallSessionState& state, int64_t reason,
                                  const std::optional<platform::services::CallError>& error) override;

private:
    explicit NBCallManager(std::shared_ptr<XMPPManager> session);
    std::shared_ptr<NBCallSession> makeCall(const std::string& chatter, int64_t type, int64_t timeout,
                                            std::optional<NBError>* error);
    std::shared_ptr<platform::services::CallEngine> engine();

    std::shared_ptr<XMPPManager> session_;
    platform::MulticastDelegate<NBCallManagerDelegate> delegates_;
    std::shared_ptr<IUsernameConverter> usernameConverter_;
    std::shared_ptr<platform::dispatch::Queue> callQueue_;
    float callVolume_ = 1.0f;
    mutable std::mutex callSessionsLock_;
    std::map<std::string, std::shared_ptr<NBCallSession>> callSessionsDic_;
    std::shared_ptr<platform::services::CallEngine> listenedEngine_;  // the engine this manager listens to
};
