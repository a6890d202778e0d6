/*
 * Holds one call session's fixed id, peer and type, plus a status and display view that can
 * change. Those two are guarded by mutex_, and snapshot copies them for status reports.
 */
#include "sdk/ChatManager/NBCallSession.h"

#include "platform/services/CallEngine.h"
#include "sdk/ChatManager/OpenGLView20.h"

NBCallSession::NBCallSession(std::string sessionId, std::string sessionChatter, int64_t type, int64_t status)
    : sessionId_(std::move(sessionId)), sessionChatter_(std::move(sessionChatter)), type_(type), status_(status) {}

int64_t NBCallSession::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void NBCallSession::setStatus(int64_t status) {
    std::lock_guard lock(mutex_);
    status_ = status;
}

void NBCallSession::setDisplayView(const std::shared_ptr<OpenGLView20>& view) {
    {
        std::lock_guard lock(mutex_);
        displayView_ = view;
    }
    // The engine's sink captures only a weak pointer, so it never keeps the view alive. Frames
    // that arrive after the view is gone, or after a null view was set, are dropped.
    std::weak_ptr<OpenGLView20> weak = view;
    platform::services::CallEngine::shared()->setVideoFrameSink(
        sessionId_, [weak](const uint8_t* data, size_t length, uint32_t width, uint32_t height) {
            if (auto target = weak.lock()) target->displayYUV420pData(data, length, width, height);
        });
}

std::shared_ptr<OpenGLView20> NBCallSession::displayView() const {
    std::lock_guard lock(mutex_);
    return displayView_.lock();
}

std::shared_ptr<NBCallSession> NBCallSession::snapshot() const {
    std::lock_guard lock(mutex_);
    // The copy is taken under the lock, so its status and view belong to one moment.
    auto copy = std::make_shared<NBCallSession>(sessionId_, sessionChatter_, type_, status_);
    copy->displayView_ = displayView_;
    return copy;
}
