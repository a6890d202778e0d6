// The chat manager, the push manager and the call manager of the process, each made once on first
// use. This is the one place that names the session's and the store's singletons: every object
// gets what it drives at construction. The chat manager's context also gets the push manager's
// silenced groups as the source every group record asks for its push flag; every conversation
// the chat manager's table makes or loads reports its unread changes to the table.
#include "sdk/ChatManager/NBCallManager.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/ChatManager/NBPushManager.h"
#include "sdk/ChatManager/NBUsernameConverter.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/database/DXDBManager.h"

std::shared_ptr<NBChatManager> NBChatManager::sharedInstance() {
    static const std::shared_ptr<NBChatManager> shared = [] {
        // Held weakly: groups may still ask while the process exits.
        auto silencedGroups = [push = std::weak_ptr<NBPushManager>(NBPushManager::sharedInstance())] {
            auto manager = push.lock();
            return manager ? manager->ignoredGroupIds() : std::vector<std::string>{};
        };
        auto context = std::make_shared<NBChatContext>(XMPPManager::sharedInstance(), DXDBManager::sharedInstance(),
                                                       std::make_shared<NBUsernameConverter>(),
                                                       Queue::serial("chat_queue"), std::move(silencedGroups));
        std::shared_ptr<NBChatManager> manager(new NBChatManager(std::move(context)));
        manager->finishCreation();
        // The SDK starts here (the facade makes the chat manager first): from now on a token the REST
        // client renews reaches the stored login.
        DXDBManager::keepLoginUpToDateWithNewTokens();
        return manager;
    }();
    return shared;
}

std::shared_ptr<NBPushManager> NBPushManager::sharedInstance() {
    static const std::shared_ptr<NBPushManager> instance(new NBPushManager(DXDBManager::sharedInstance()));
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
