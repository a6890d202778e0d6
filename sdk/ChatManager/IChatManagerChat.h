#pragma once
// Sending, resending and forwarding messages, and the read acknowledgement of a received one.
//
// Every operation comes in three forms: blocking ("...error"), reporting to the delegates
// (willSendMessage/didSendMessage), and with blocks called on the given queues (the main queue
// when none is given) and no delegate events. Each returns the message it works on (a forward:
// the new message).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"
#include "sdk/ChatManager/IChatManagerBase.h"
#include "sdk/ChatManager/INBChatProgressDelegate.h"
#include "sdk/Core/NBError.h"

class NBMessage;

class IChatManagerChat : public virtual IChatManagerBase {
public:
    using MessagePtr = std::shared_ptr<NBMessage>;
    using Progress = std::shared_ptr<INBChatProgressDelegate>;
    using QueuePtr = std::shared_ptr<platform::dispatch::Queue>;
    using MessageBlock = std::function<void(const MessagePtr&, const std::optional<NBError>&)>;
    using Ext = std::optional<platform::Value>;

    virtual MessagePtr sendMessage(const MessagePtr& message, Progress progress, std::optional<NBError>* error) = 0;
    virtual MessagePtr asyncSendMessage(const MessagePtr& message, Progress progress) = 0;
    virtual MessagePtr asyncSendMessage(const MessagePtr& message, Progress progress, MessageBlock prepare,
                                        QueuePtr prepareQueue, MessageBlock completion, QueuePtr completionQueue) = 0;

    // Tells the sender that the user read this received message (once).
    virtual void sendHasReadResponseForMessage(const MessagePtr& message) = 0;

    // A failed message again, with its id, receiver and time.
    virtual MessagePtr resendMessage(const MessagePtr& message, Progress progress, std::optional<NBError>* error) = 0;
    virtual MessagePtr asyncResendMessage(const MessagePtr& message, Progress progress) = 0;
    virtual MessagePtr asyncResendMessage(const MessagePtr& message, Progress progress, MessageBlock prepare,
                                          QueuePtr prepareQueue, MessageBlock completion, QueuePtr completionQueue) = 0;

    // A new message with copies of the bodies (and of their files) and only the given ext.
    virtual MessagePtr forwardMessage(const MessagePtr& message, const Ext& ext, const std::string& to, bool isGroup,
                                      Progress progress, std::optional<NBError>* error) = 0;
    virtual MessagePtr asyncForwardMessage(const MessagePtr& message, const Ext& ext, const std::string& to,
                                           bool isGroup, Progress progress) = 0;
    virtual MessagePtr asyncForwardMessage(const MessagePtr& message, const Ext& ext, const std::string& to,
                                           bool isGroup, Progress progress, MessageBlock prepare, QueuePtr prepareQueue,
                                           MessageBlock completion, QueuePtr completionQueue) = 0;

    // The same without an ext.
    MessagePtr forwardMessage(const MessagePtr& message, const std::string& to, bool isGroup, Progress progress,
                              std::optional<NBError>* error) {
        return forwardMessage(message, std::nullopt, to, isGroup, std::move(progress), error);
    }
    MessagePtr asyncForwardMessage(const MessagePtr& message, const std::string& to, bool isGroup, Progress progress) {
        return asyncForwardMessage(message, std::nullopt, to, isGroup, std::move(progress));
    }
    MessagePtr asyncForwardMessage(const MessagePtr& message, const std::string& to, bool isGroup, Progress progress,
                                   MessageBlock prepare, QueuePtr prepareQueue, MessageBlock completion,
                                   QueuePtr completionQueue) {
        return asyncForwardMessage(message, std::nullopt, to, isGroup, std::move(progress), std::move(prepare),
                                   std::move(prepareQueue), std::move(completion), std::move(completionQueue));
    }
};
