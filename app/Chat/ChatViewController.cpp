#include "app/Chat/ChatViewController.h"

#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Model/NBConversation.h"

ChatViewController::ChatViewController(const std::string& chatter, bool isGroup)
    : chatter_(chatter), isGroup_(isGroup) {
    if (auto chat = Nimbrel::sharedInstance()->chatManager())
        conversation_ = chat->conversationForChatter(chatter, isGroup);
    if (conversation_) conversation_->markAllMessagesAsRead(true);
}

void ChatViewController::setTitle(const std::string& title) { BaseViewController::setTitle(title); }
