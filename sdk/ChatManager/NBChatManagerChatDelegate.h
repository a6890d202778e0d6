#pragma once
// The chat events of the chat manager: sends, received messages, receipts, automatic attachment
// downloads, conversations and offline batches. Every event is optional.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/ChatManager/NBChatManagerDelegateBase.h"
#include "sdk/Core/NBError.h"

class NBConversation;
class NBMessage;
class NBReceipt;

class NBChatManagerChatDelegate : public virtual NBChatManagerDelegateBase {
public:
    using MessagePtr = std::shared_ptr<NBMessage>;

    // Asynchronous sends and resends: after preparation (with its error), and when the send ended.
    virtual void willSendMessage(const MessagePtr& /*message*/, const std::optional<NBError>& /*error*/) {}
    virtual void didSendMessage(const MessagePtr& /*message*/, const std::optional<NBError>& /*error*/) {}
    // An online message without, or with, a command body.
    virtual void didReceiveMessage(const MessagePtr& /*message*/) {}
    virtual void didReceiveCmdMessage(const MessagePtr& /*message*/) {}
    // The server refused a group send: the message id, the group id, error 1008.
    virtual void didReceiveMessageId(const std::string& /*messageId*/, const std::string& /*chatter*/,
                                     const std::optional<NBError>& /*error*/) {}
    // Automatic attachment downloads: progress, and the start (no error) and the end.
    virtual void didFetchingMessageAttachments(const MessagePtr& /*message*/, float /*progress*/) {}
    virtual void didMessageAttachmentsStatusChanged(const MessagePtr& /*message*/,
                                                    const std::optional<NBError>& /*error*/) {}
    // A peer read, or received, one of the user's messages.
    virtual void didReceiveHasReadResponse(const std::shared_ptr<NBReceipt>& /*receipt*/) {}
    virtual void didReceiveHasDeliveredResponse(const std::shared_ptr<NBReceipt>& /*receipt*/) {}

    // The set of conversations in memory changed; the list is a snapshot of them.
    virtual void didUpdateConversationList(const std::vector<std::shared_ptr<NBConversation>>& /*conversations*/) {}
    // Some unread count changed: recompute what is shown.
    virtual void didUnreadMessagesCountChanged() {}

    // Stored ("offline") messages after a login or reconnect: a phase begins, then one batch per
    // 3 s window that saw messages (command messages apart), then the two finishing events with
    // whatever was still waiting (possibly nothing).
    virtual void willReceiveOfflineMessages() {}
    virtual void didReceiveOfflineMessages(const std::vector<MessagePtr>& /*messages*/) {}
    virtual void didReceiveOfflineCmdMessages(const std::vector<MessagePtr>& /*messages*/) {}
    virtual void didFinishedReceiveOfflineMessages(const std::vector<MessagePtr>& /*messages*/) {}
    virtual void didFinishedReceiveOfflineCmdMessages(const std::vector<MessagePtr>& /*messages*/) {}
};
