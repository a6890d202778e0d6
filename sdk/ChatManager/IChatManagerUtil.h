#pragma once
// Downloading a received message's files on demand: the full files of all its file bodies, or
// the thumbnails of its image and video bodies. The asynchronous forms run on a background queue
// and report to the delegates (didFetchMessage / didFetchMessageThumbnail) or, with a completion,
// only to it, on its queue (the main queue when none is given).
//
// What a screen fetches as it shows a received message, without the user asking, it fetches with
// asyncAutoFetchMessage: an automatic download like those the SDK starts when a message arrives.
#include <functional>
#include <memory>
#include <optional>

#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/IChatManagerBase.h"
#include "sdk/ChatManager/INBChatProgressDelegate.h"
#include "sdk/Core/NBError.h"

class NBMessage;

class IChatManagerUtil : public virtual IChatManagerBase {
public:
    using MessagePtr = std::shared_ptr<NBMessage>;
    using Progress = std::shared_ptr<INBChatProgressDelegate>;
    using QueuePtr = std::shared_ptr<platform::dispatch::Queue>;
    using FetchCompletion = std::function<void(const MessagePtr&, const std::optional<NBError>&)>;

    virtual MessagePtr fetchMessage(const MessagePtr& message, Progress progress, std::optional<NBError>* error) = 0;
    virtual void asyncFetchMessage(const MessagePtr& message, Progress progress) = 0;
    virtual void asyncFetchMessage(const MessagePtr& message, Progress progress, FetchCompletion completion,
                                   QueuePtr queue) = 0;
    virtual MessagePtr fetchMessageThumbnail(const MessagePtr& message, Progress progress,
                                             std::optional<NBError>* error) = 0;
    virtual void asyncFetchMessageThumbnail(const MessagePtr& message, Progress progress) = 0;
    virtual void asyncFetchMessageThumbnail(const MessagePtr& message, Progress progress, FetchCompletion completion,
                                            QueuePtr queue) = 0;
    // Fetches the thumbnails of the message's image and video bodies and the files of its voice
    // bodies within the ceilings and the day's budget of automatic downloads: past the budget the
    // fetch fails (DownloadBudgetSpent, the state failed) and the file comes on a fetch the user
    // asks for. The completion, when there is one, runs on the queue (the main queue when none).
    virtual void asyncAutoFetchMessage(const MessagePtr& message, FetchCompletion completion, QueuePtr queue) = 0;
};
