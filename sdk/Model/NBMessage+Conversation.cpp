/*
 * Finds the stored conversation of this message's chatter under the logged-in account and builds
 * it from that row, reporting to the given delegate.
 */
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Utility/database/DXDBManager.h"

std::shared_ptr<NBConversation> NBMessage::conversation(const std::shared_ptr<ConversationDelegate>& delegate) const {
    // A missing or empty chatter gives no conversation, and the store is not queried.
    if (!conversationChatter_ || conversationChatter_->empty()) return nullptr;
    auto row = DXDBManager::sharedInstance().fetchConversationForChatter(
        *conversationChatter_, NBConfigManager::shareManager()->loginAccount());
    // No row gives null; no conversation is created or written.
    return row ? NBConversation::fromRow(*row, delegate) : nullptr;
}
