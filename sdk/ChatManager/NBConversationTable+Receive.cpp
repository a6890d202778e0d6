// Receiving: a chat record from the session becomes a stored message (command messages are not
// stored) with its events, its offline batching, its delivered acknowledgement and its automatic
// download. Records are parsed on chat_queue, one at a time, in the session's order, and their rows
// handed to the store without waiting, so that a burst is stored in a few group commits. Each
// message is announced, and acknowledged to the service, only once its row is committed: the rest
// of its handling runs on chat_queue after the commit, in the session's order.
#include "platform/foundation/TextCase.h"
#include "sdk/ChatManager/NBChatManager+Payload.h"
#include "sdk/ChatManager/NBConversationTable.h"
#include "sdk/ChatManager/NBOfflineMessageBuffer.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessagePool.h"
#include "sdk/Utility/database/DXDBManager.h"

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
    auto announce = [self = shared(this), message, offline, isCommand](
                        const std::shared_ptr<NBConversationInternal>& conversation, bool stored) {
        self->context().chatQueue()->async([self, message, offline, isCommand, conversation, stored] {
            if (conversation) conversation->didStoreMessage(message, stored, !offline);
            self->announceReceivedMessage(message, offline, isCommand);
        });
    };
    // The conversation shows it is receiving from before it is listed until the message is in
    // memory, so that nobody takes it for an empty one meanwhile.
    auto conversation = isCommand ? nullptr : findOrMakeConversation(chatter, message->isGroup(), true, nullptr, true);
    if (!conversation) return context().store().asyncAfterWrites([announce] { announce(nullptr, false); });
    auto internal = conversation->internal();
    // Pooled before its row can be read: a read of the conversation before the announcement then
    // finds this very object, which the rest of its handling (its automatic download) updates,
    // rather than making a copy of its row that nothing would update. A message not stored (its id
    // was already) leaves the pool as it found it.
    NBMessagePool::addMessageToPool(message);
    auto stored = [announce, internal, message](bool inserted) {
        if (!inserted) NBMessagePool::removePooledMessage(message);
        announce(internal, inserted);
    };
    context().store().asyncInsertMessage(message, chatter, NBConfigManager::shareManager()->loginAccount(), stored);
}

void NBConversationTable::announceReceivedMessage(const std::shared_ptr<NBMessage>& message, bool offline,
                                                  bool isCommand) {
    // An offline message is announced in a batch even when the window that its arrival opened (or
    // found open) closed while it was being stored.
    if (offline) {
        offlineMessageBuffer_->startReceiveOfflineMessage();
        offlineMessageBuffer_->addMessageToBuffer(message, isCommand);
    } else if (offlineMessageBuffer_->offlineMessageStatus() == NBOfflineMessageStatusReceiving) {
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
