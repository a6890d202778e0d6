#include "sdk/ChatManager/NBChatManager.h"

namespace {

std::shared_ptr<ConversationDelegate> chatManagerForConversations() { return NBChatManager::sharedInstance(); }

}  // namespace

NBChatManager::NBChatManager()
    : chatQueue_(Queue::serial("chat_queue")), sendMessageQueue_(Queue::concurrent("sendMessageQueue")) {}

std::shared_ptr<NBChatManager> NBChatManager::sharedInstance() {
    static const std::shared_ptr<NBChatManager> shared = [] {
        std::shared_ptr<NBChatManager> manager(new NBChatManager());
        // From now on every new conversation reports its unread changes to the chat manager.
        NBConversationInternal::setDefaultDelegateProvider(&chatManagerForConversations);
        return manager;
    }();
    return shared;
}

void NBChatManager::addDelegate(const std::shared_ptr<IChatManagerDelegate>& delegate, std::shared_ptr<Queue> queue) {
    delegates_.add(delegate, std::move(queue));
}

void NBChatManager::removeDelegate(const IChatManagerDelegate* delegate) {
    if (delegate) delegates_.remove(delegate);
}

std::shared_ptr<NBConversation> NBChatManager::conversationForChatter(const std::string& chatter) {
    if (chatter.empty()) return nullptr;
    std::lock_guard lock(conversationsLock_);
    auto found = conversationsDictionary_.find(chatter);
    return found == conversationsDictionary_.end() ? nullptr : found->second;
}
