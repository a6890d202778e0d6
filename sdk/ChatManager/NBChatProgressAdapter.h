#pragma once
// Turns a whole-file progress source into a message's progress: every value reaches the receiver
// as the progress of the adapter's own message, with no body, clamped to 0..1.
#include <memory>

#include "sdk/ChatManager/INBChatProgressDelegate.h"

// A source of whole-file progress reports.
class ICloudFileProgress {
public:
    virtual ~ICloudFileProgress() = default;
    virtual void setProgress(float progress) = 0;
    virtual void setProgress(float progress, const std::shared_ptr<NBMessage>& message) = 0;
};

class NBChatProgressAdapter : public ICloudFileProgress {
public:
    NBChatProgressAdapter(std::shared_ptr<INBChatProgressDelegate> chatProgress, std::shared_ptr<NBMessage> message);

    const std::shared_ptr<INBChatProgressDelegate>& chatProgress() const { return chatProgress_; }
    const std::shared_ptr<NBMessage>& message() const { return message_; }

    void setProgress(float progress) override;
    // The message argument is ignored: the adapter reports for its own message.
    void setProgress(float progress, const std::shared_ptr<NBMessage>& message) override;

private:
    std::shared_ptr<INBChatProgressDelegate> chatProgress_;
    std::shared_ptr<NBMessage> message_;
};
