// Receiving: a chat record from the session becomes a stored message (command messages are not
// stored) with its events, its offline batching, its delivered acknowledgement and its automatic
// download. Runs on chat_queue, one record at a time, in the session's order.
#include "platform/foundation/TextCase.h"
#include "sdk/ChatManager/NBChatManager+Payload.h"
#include "sdk/ChatManager/NBConversationTable.h"
#include "sdk/ChatManager/NBOfflineMessageBuffer.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBMessage.h"

namespace {

bool hasBodyOfType(const NBMessage& message, std::initializer_list<NBMessageBodyType> types) {
    for (const auto& body : message.messageBodies())
        if (body && std::find(types.begin(), types.end(), body->messageBodyType()) != types.end()) return true;
    return false;
}

}  // namespace

bool NBConversationTable::_didContainsCommandInMessage(const NBMessage& message) {
    return hasBodyOfType(message, {NBMessageBodyTypeCommand});
}

bool NBConversationTable::_needDownloadForMessage(const NBMessage& message) {
    return hasBodyOfType(message, {NBMessageBodyTypeImage, NBMessageBodyTypeVideo, NBMessageBodyTypeVoice});
}

void NBConversationTable::xmppDidReceiveMessage(XMPPManager&, const std::shared_ptr<XMPPChatdata>& chat) {
    auto message = payload().deserializeChat(chat);
    if (!message) return;
    const std::string account = platform::lowercaseString(NBConfigManager::shareManager()->loginAccount().value_or(""));
    // The room echoes the user's own group messages.
    if (message->isGroup() && platform::lowercaseString(message->groupSenderName().value_or("")) == account) return;

    // Filed under the peer (one-to-one) or the group, whatever the payload names as receiver: the
    // conversation keeps only messages whose chatter is its own.
    const std::string chatter = message->conversationChatter().value_or("");
    message->setDeliveryState(NBMessageDeliveryStateDelivered);
    const bool offline = message->isOfflineMessage();
    const bool isCommand = _didContainsCommandInMessage(*message);
    if (offline) offlineMessageBuffer_->startReceiveOfflineMessage();
    if (!isCommand)
        if (auto conversation = conversationForChatter(chatter, message->isGroup()))
            conversation->internal()->insertMessage(message, true, !offline);

    // An offline message is announced in a batch even when the window that its arrival opened (or
    // found open) closed while it was being stored.
    if (offline)
        offlineMessageBuffer_->addMessageToBuffer(message, isCommand);
    else if (offlineMessageBuffer_->offlineMessageStatus() == NBOfflineMessageStatusReceiving) {
        // The batch's end reaches the delegates before this message does.
        offlineMessageBuffer_->manualFinishedReceiveOfflineMessage();
        offlineMessageBuffer_->bufferQueue()->sync([] {});
    }
    if (shouldSendDeliveryNotification() && !message->isGroup()) sendHasDeliveredResponseForMessage(message);
    if (!offline) {
        if (isCommand)
            events().invoke([message](IChatManagerDelegate& d) { d.didReceiveCmdMessage(message); });
        else
            events().invoke([message](IChatManagerDelegate& d) { d.didReceiveMessage(message); });
    }
    if (_needDownloadForMessage(*message)) addMessageToDownloadQueue(message);
}
