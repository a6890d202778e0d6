#pragma once
// A receiver of transfer progress for a message: fractions from 0 to 1 per file body, and
// optionally per message or plain.
#include <memory>

class NBMessage;
class INBMessageBody;

class INBChatProgressDelegate {
public:
    virtual ~INBChatProgressDelegate() = default;
    virtual void setProgress(float progress, const std::shared_ptr<NBMessage>& message,
                             const std::shared_ptr<INBMessageBody>& body) = 0;
    virtual void setProgress(float /*progress*/, const std::shared_ptr<NBMessage>& /*message*/) {}
    virtual void setProgress(float /*progress*/) {}
};
