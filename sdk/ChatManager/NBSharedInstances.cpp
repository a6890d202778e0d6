// The chat manager, the push manager and the call manager of the process, each made once on first
// use. This is the one place that names the session's and the store's singletons: every object
// gets what it drives at construction.
#include "sdk/ChatManager/NBCallManager.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/ChatManager/NBPushManager.h"
#include "sdk/ChatManager/NBUsernameConverter.h"
#include "sdk/Group/NBGroupInternal.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace {

std::shared_ptr<ConversationDelegate> chatManagerForConversations() { return NBChatManager::sharedInstance(); }

}  // namespace

std::shared_ptr<NBChatManager> NBChatManager::sharedInstance() {
    static const std::shared_ptr<NBChatManager> shared = [] {
        auto context =
            std::make_shared<NBChatContext>(XMPPManager::sharedInstance(), DXDBManager::sharedInstance(),
                                            std::make_shared<NBUsernameConverter>(), Queue::serial("chat_queue"));
        std::shared_ptr<NBChatManager> manager(new NBChatManager(std::move(context)));
        manager->finishCreation();
        // The SDK starts here (the facade makes the chat manager first): from now on a token the REST
        // client renews reaches the stored login, and every new conversation reports its unread
        // changes to the chat manager.
        DXDBManager::keepLoginUpToDateWithNewTokens();
        NBConversationInternal::setDefaultDelegateProvider(&chatManagerForConversations);
        return manager;
    }();
    return shared;
}

std::shared_ptr<NBPushManager> NBPushManager::sharedInstance() {
    static const std::shared_ptr<NBPushManager> instance = [] {
        std::shared_ptr<NBPushManager> made(new NBPushManager(DXDBManager::sharedInstance()));
        // A group's push flag asks the silenced groups held here.
        NBGroupInternal::setIgnoredGroupIdsSource([weak = std::weak_ptr<NBPushManager>(made)] {
            auto push = weak.lock();
            return push ? push->ignoredGroupIds() : std::vector<std::string>{};
        });
        return made;
    }();
    return instance;
}

std::shared_ptr<NBCallManager> NBCallManager::sharedInstance() {
    static const std::shared_ptr<NBCallManager> instance = [] {
        std::shared_ptr<NBCallManager> manager(new NBCallManager(XMPPManager::sharedInstance()));
        manager->engine();
        manager->registerNotifications();
        return manager;
    }();
    return instance;
}
