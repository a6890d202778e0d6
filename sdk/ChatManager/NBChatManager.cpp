#include "sdk/ChatManager/NBChatManager.h"

#include "sdk/ChatManager/NBChatCryptor.h"
#include "sdk/ChatManager/NBBuddy.h"
#include "sdk/ChatManager/LBSCommandProcessor.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/ChatManager/NBMessageSendBuffer.h"
#include "sdk/ChatManager/NBPushManager.h"
#include "sdk/Core/NBSemaphoreTracker.h"
#include "sdk/Group/GroupCommandProcessor.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/database/DXDBManager.h"

// Creation in this order: the context (delegate list, keyed waits, user-name converter, chat
// queue), the services (the conversation table with the offline batches, the group service, the
// sender with the cryptor, the send queue and the send buffer), the command processors; the
// switches as they were before the settings are read; then the stored switches.
NBChatManager::NBChatManager(std::shared_ptr<NBChatContext> context)
    : NBChatService(context),
      NBLoginService(context),
      NBBuddyService(context),
      NBConversationTable(context),
      NBGroupService(context),
      NBChatSender(context),
      commandProcessors_{std::make_shared<LBSCommandProcessor>(), std::make_shared<GroupCommandProcessor>()} {}

NBChatManager::~NBChatManager() {
    context().semaphoreTracker()->removeAll();
    unregisterNotifications();
}

void NBChatManager::finishCreation() {
    messageSendBuffer()->activeWithChatManager(*this);
    loadSDKOptionsFromDatabase();
    registerNotifications();
}

void NBChatManager::registerNotifications() {
    unregisterNotifications();
    auto self = shared(this);
    context().session().addDelegate(self, chatQueue());
    NBDeviceManager::sharedInstance()->addDelegate(self, chatQueue());
    auto push = NBPushManager::sharedInstance();
    push->addDelegate(self, Queue::main());
    pushManager_ = push;
}

void NBChatManager::unregisterNotifications() {
    context().session().removeDelegate(this);
    NBDeviceManager::sharedInstance()->removeDelegate(this);
    if (auto push = pushManager_.lock()) push->removeDelegate(this);
}

// ---- Clean-up

void NBChatManager::_clearMemoryInfo() {
    forgetAccountMemory();
    clearLoginState();
}

void NBChatManager::forgetAccountMemory() {
    clearSendState();
    clearConversations();
    clearBuddies();
    clearGroups();
}

void NBChatManager::_clearForLogoff() {
    _clearMemoryInfo();
    context().store().closeNimbrelDatabase();
    context().store().deleteLoginInfo();
}
