#pragma once
// The progress of one file transfer as a message body's receiver sees it: the fractions the REST
// client reports (on the main queue), then exactly 1.0 after a success or 0.0 after a failure.
// Reports that arrive after the end are dropped, so the end is always the last value.
#include <cstdint>
#include <memory>
#include <mutex>

#include "sdk/ChatManager/INBChatProgressDelegate.h"
#include "sdk/Core/XDHttpManager.h"

class NBTransferProgress : public std::enable_shared_from_this<NBTransferProgress> {
public:
    static std::shared_ptr<NBTransferProgress> make(std::shared_ptr<INBChatProgressDelegate> receiver,
                                                    std::shared_ptr<NBMessage> message,
                                                    std::shared_ptr<INBMessageBody> body) {
        return std::shared_ptr<NBTransferProgress>(
            new NBTransferProgress(std::move(receiver), std::move(message), std::move(body)));
    }

    // The client's progress block: bytes done over the total (0 while the total is unknown).
    XDHttpManager::ProgressBlock block() {
        if (!receiver_) return nullptr;
        return [self = shared_from_this()](uint64_t done, uint64_t total) {
            self->report(total == 0 ? 0.0f
                                    : static_cast<float>(static_cast<double>(done) / static_cast<double>(total)));
        };
    }

    void report(float fraction) {
        std::lock_guard lock(mutex_);
        if (!finished_) deliver(fraction);
    }

    void finish(bool succeeded) {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        deliver(succeeded ? 1.0f : 0.0f);
    }

private:
    NBTransferProgress(std::shared_ptr<INBChatProgressDelegate> receiver, std::shared_ptr<NBMessage> message,
                       std::shared_ptr<INBMessageBody> body)
        : receiver_(std::move(receiver)), message_(std::move(message)), body_(std::move(body)) {}

    void deliver(float fraction) {
        if (receiver_) receiver_->setProgress(fraction, message_, body_);
    }

    std::mutex mutex_;
    bool finished_ = false;
    std::shared_ptr<INBChatProgressDelegate> receiver_;
    std::shared_ptr<NBMessage> message_;
    std::shared_ptr<INBMessageBody> body_;
};
