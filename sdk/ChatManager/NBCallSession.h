#pragma once
// A call session as the call engine keeps it: its id (the key of every call operation), the peer,
// the type (0 voice, 1 video) and the status the engine last reported (0 over, 5 ringing, 6
// connected; other values are the engine's).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class OpenGLView20;

class NBCallSession {
public:
    NBCallSession(std::string sessionId, std::string sessionChatter, int64_t type, int64_t status);

    const std::string& sessionId() const { return sessionId_; }
    const std::string& sessionChatter() const { return sessionChatter_; }
    int64_t type() const { return type_; }
    int64_t status() const;
    void setStatus(int64_t status);
    // The view where the engine draws the peer's decoded frames.
    void setDisplayView(const std::shared_ptr<OpenGLView20>& view);
    std::shared_ptr<OpenGLView20> displayView() const;
    // A copy as it stands now, so that each status report keeps its own status.
    std::shared_ptr<NBCallSession> snapshot() const;

private:
    const std::string sessionId_;
    const std::string sessionChatter_;
    const int64_t type_;
    mutable std::mutex mutex_;
    int64_t status_;
    std::weak_ptr<OpenGLView20> displayView_;
};
