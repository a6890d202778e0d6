#pragma once
// What the chat manager's services share, and nothing more: built once by whoever builds the chat
// manager (for the process, NBChatManager::sharedInstance in NBSharedInstances.cpp, the one place
// that names the session's and the store's singletons) and handed to every service at
// construction (NBChatService holds it):
//  - the application's delegates, with their registration;
//  - chat_queue, the serial queue every session, device-manager and push event is handled on;
//  - the user-name converter;
//  - the keyed waits of the requests that wait for a session report (friend, block and group lists);
//  - the session and the store the services drive;
//  - the source of the ignored group ids (the push manager's), handed to every group record the
//    services make or load.
// The conversation table is a service of its own (NBConversationTable), reached through the
// questions of NBChatService.
//
// Threads: everything is fixed at construction, except the keyed waits (replaced only by tests,
// before any wait). Delegate registration takes its own lock; the delegate list is thread-safe.
#include <memory>
#include <mutex>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"
#include "sdk/ChatManager/IUsernameConverter.h"
#include "sdk/Group/NBIgnoredGroupIds.h"

class DXDBManager;
class NBSemaphoreTracker;
class XMPPManager;

class NBChatContext {
public:
    using Delegates = platform::MulticastDelegate<IChatManagerDelegate>;
    using Queue = platform::dispatch::Queue;

    NBChatContext(std::shared_ptr<XMPPManager> session, DXDBManager& store,
                  std::shared_ptr<IUsernameConverter> usernameConverter, std::shared_ptr<Queue> chatQueue,
                  NBIgnoredGroupIdsSource ignoredGroupIds);
    NBChatContext(const NBChatContext&) = delete;
    NBChatContext& operator=(const NBChatContext&) = delete;

    XMPPManager& session() const { return *session_; }
    const std::shared_ptr<XMPPManager>& sessionPointer() const { return session_; }
    DXDBManager& store() const { return store_; }

    // Every event of the chat manager goes out through this list.
    Delegates& delegates() const { return *delegates_; }
    const std::shared_ptr<Delegates>& delegatesList() const { return delegates_; }
    // Held weakly and called on `queue` (the main queue when none).
    void addDelegate(const std::shared_ptr<IChatManagerDelegate>& delegate, std::shared_ptr<Queue> queue);
    void removeDelegate(const IChatManagerDelegate* delegate);

    const std::shared_ptr<Queue>& chatQueue() const { return chatQueue_; }
    IUsernameConverter& usernameConverter() const { return *usernameConverter_; }
    const std::shared_ptr<IUsernameConverter>& usernameConverterPointer() const { return usernameConverter_; }

    // What each group record asks for its push flag.
    const NBIgnoredGroupIdsSource& ignoredGroupIds() const { return ignoredGroupIds_; }

    const std::shared_ptr<NBSemaphoreTracker>& semaphoreTracker() const { return semaphoreTracker_; }
    void setSemaphoreTracker(std::shared_ptr<NBSemaphoreTracker> tracker) { semaphoreTracker_ = std::move(tracker); }

private:
    std::shared_ptr<XMPPManager> session_;
    DXDBManager& store_;
    std::mutex delegatesLock_;  // registration
    std::shared_ptr<Delegates> delegates_ = std::make_shared<Delegates>();
    std::shared_ptr<Queue> chatQueue_;
    std::shared_ptr<IUsernameConverter> usernameConverter_;
    std::shared_ptr<NBSemaphoreTracker> semaphoreTracker_;
    NBIgnoredGroupIdsSource ignoredGroupIds_;
};
