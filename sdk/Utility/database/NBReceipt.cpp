/*
 * Builds the receipt that answers a received message.
 */
#include "sdk/Utility/database/NBReceipt.h"

#include "sdk/Model/NBMessage.h"

// Each absent optional of the message (its id, its parties or its chatter) becomes "" in the
// receipt.
std::shared_ptr<NBReceipt> NBReceipt::createFromMessage(const std::shared_ptr<NBMessage>& message, int64_t type) {
    if (!message) return nullptr;
    auto receipt = init();
    receipt->setChatId(message->messageId().value_or(""));
    receipt->setFrom(message->to().value_or(""));
    receipt->setTo(message->from().value_or(""));
    receipt->setConversationChatter(message->conversationChatter().value_or(""));
    receipt->setIsAnonymous(message->isAnonymous());
    receipt->setType(type);
    return receipt;
}
