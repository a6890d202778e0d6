#include "sdk/ChatManager/NBChatManager.h"

#include "sdk/ChatManager/NBBuddy.h"
#include "sdk/ChatManager/NBChatCryptor.h"
#include "sdk/ChatManager/LBSCommandProcessor.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/ChatManager/NBMessageSendBuffer.h"
#include "sdk/ChatManager/NBOfflineMessageBuffer.h"
#include "sdk/ChatManager/NBPushManager.h"
#include "sdk/ChatManager/NBUsernameConverter.h"
#include "sdk/Core/NBSemaphoreTracker.h"
#include "sdk/Group/GroupCommandProcessor.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Model/NBMessagePool.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace {

std::shared_ptr<ConversationDelegate> chatManagerForConversations() { return NBChatManager::sharedInstance(); }

}  // namespace

// Creation in this order: delegate list, keyed waits, cryptor, user-name converter, the queues,
// the buffers; the switches as they were before the settings are read; then the stored switches.
NBChatManager::NBChatManager()
    : semaphoreTracker_(std::make_shared<NBSemaphoreTracker>()),
      chatCryptor_(std::make_shared<NBChatCryptor>()),
      usernameConverter_(std::make_shared<NBUsernameConverter>()),
      chatQueue_(Queue::serial("chat_queue")),
      sendMessageQueue_(Queue::concurrent("sendMessageQueue")),
      offlineMessageBuffer_(NBOfflineMessageBuffer::initWithDelegate(delegates_)),
      messageSendBuffer_(
          NBMessageSendBuffer::initWithNetworkMonitor(NBDeviceManager::sharedInstance()->networkMonitor())),
      commandProcessors_{std::make_shared<LBSCommandProcessor>(), std::make_shared<GroupCommandProcessor>()} {}

NBChatManager::~NBChatManager() {
    semaphoreTracker_->removeAll();
    unregisterNotifications();
}

std::shared_ptr<NBChatManager> NBChatManager::sharedInstance() {
    static const std::shared_ptr<NBChatManager> shared = [] {
        std::shared_ptr<NBChatManager> manager(new NBChatManager());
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

void NBChatManager::finishCreation() {
    messageSendBuffer_->activeWithChatManager(*this);
    loadSDKOptionsFromDatabase();
    registerNotifications();
}

void NBChatManager::registerNotifications() {
    unregisterNotifications();
    auto self = shared_from_this();
    XMPPManager::sharedInstance()->addDelegate(self, chatQueue_);
    NBDeviceManager::sharedInstance()->addDelegate(self, chatQueue_);
    NBPushManager::sharedInstance()->addDelegate(self, Queue::main());
}

void NBChatManager::unregisterNotifications() {
    XMPPManager::sharedInstance()->removeDelegate(this);
    NBDeviceManager::sharedInstance()->removeDelegate(this);
    NBPushManager::sharedInstance()->removeDelegate(this);
}

void NBChatManager::addDelegate(const std::shared_ptr<IChatManagerDelegate>& delegate, std::shared_ptr<Queue> queue) {
    std::lock_guard lock(delegatesLock_);
    delegates_->add(delegate, queue ? std::move(queue) : Queue::main());
}

void NBChatManager::removeDelegate(const IChatManagerDelegate* delegate) {
    if (!delegate) return;
    std::lock_guard lock(delegatesLock_);
    delegates_->remove(delegate);
}

std::shared_ptr<INBChatCryptor> NBChatManager::chatCryptor() const {
    std::lock_guard lock(cryptorLock_);
    return chatCryptor_;
}

void NBChatManager::setChatCryptor(std::shared_ptr<INBChatCryptor> cryptor) {
    std::lock_guard lock(cryptorLock_);
    chatCryptor_ = std::move(cryptor);
}

// ---- Clean-up

void NBChatManager::changeAllDeliveringMessageToFailed() {
    for (const auto& message : NBMessagePool::allCachedMessages())
        if (message) message->updateMessageStatusFailedToDB();
    NBMessagePool::clearPool();
}

void NBChatManager::_clearMemoryInfo() {
    changeAllDeliveringMessageToFailed();
    messageSendBuffer_->clearAllBuffer();
    {
        std::lock_guard lock(conversationsLock_);
        conversationsDictionary_.clear();
    }
    {
        std::lock_guard lock(buddyListLock_);
        buddyList_.clear();
        blockedList_.reset();
    }
    Groups groups;
    {
        std::lock_guard lock(groupListLock_);
        groups = groupListLocked();
        loginGroupsDictionary_.clear();
    }
    // Outside the lock: a group's room may be reporting to us meanwhile.
    for (const auto& group : groups) {
        auto internal = group->internal();
        internal->setDelegate(nullptr);
        internal->unregisterNotifications();
    }
    {
        std::lock_guard lock(publicGroupsLock_);
        publicGroupsDictionary_.clear();
    }
    hasFetchedMyGroupsFromServer_ = false;
    isLoggingIn_ = false;
    isLoggingOff_ = false;
    {
        std::lock_guard lock(optionsLock_);
        apnsNickname_.reset();
    }
    offlineMessageBuffer_->resetOfflineMessageBuffer();
}

void NBChatManager::_clearForLogoff() {
    _clearMemoryInfo();
    DXDBManager::closeNimbrelDatabase();
    DXDBManager::deleteLoginInfo();
}

// ---- Download status

void NBChatManager::saveMessageDownloadStatus(const std::shared_ptr<NBMessage>& message, bool fullDownload,
                                              int64_t status) {
    if (!message) return;
    const auto downloadStatus = static_cast<NBAttachmentDownloadStatus>(status);
    const auto bodies = message->messageBodies();
    for (const auto& body : bodies) {
        if (!body) continue;
        switch (body->messageBodyType()) {
            case NBMessageBodyTypeImage:
                if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body)) {
                    if (fullDownload)
                        image->setAttachmentDownloadStatus(downloadStatus);
                    else
                        image->setThumbnailDownloadStatus(downloadStatus);
                }
                break;
            case NBMessageBodyTypeVideo:
                if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body)) {
                    if (fullDownload)
                        video->setAttachmentDownloadStatus(downloadStatus);
                    else
                        video->setThumbnailDownloadStatus(downloadStatus);
                }
                break;
            case NBMessageBodyTypeVoice:
            case NBMessageBodyTypeFile:
                if (auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body))
                    file->setAttachmentDownloadStatus(downloadStatus);
                break;
            default:
                break;
        }
    }
    if (status != NBAttachmentDownloadStatusDownloading && message->messageId())
        DXDBManager::sharedInstance().updateMessageForIDToBodies(*message->messageId(), bodies);
}

std::shared_ptr<NBConversation> NBChatManager::conversationForChatter(const std::string& chatter) {
    if (chatter.empty()) return nullptr;
    std::lock_guard lock(conversationsLock_);
    auto found = conversationsDictionary_.find(chatter);
    return found == conversationsDictionary_.end() ? nullptr : found->second;
}
