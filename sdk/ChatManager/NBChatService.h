#pragma once
// The common part of the chat manager's services (the conversation table, NBConversationTable;
// the group service, NBGroupService; the sender, NBChatSender; the friends service,
// NBBuddyService; the login service, NBLoginService; the chat manager itself keeps the push
// options, the payload and the media): the shared context, the delegate registration of
// IChatManagerBase, and the few questions one part asks another.
//
// Every service derives from it virtually, and so do the interfaces of IChatManager, so that in
// the chat manager, which derives from all of them, there is one context, one delegate
// registration, and each interface operation and each question below is answered by the one
// service that owns it (there is no list of forwarding methods). A service can also be built on
// its own, against a context of a test's making, by a class that answers the questions.
//
// Threads: the context is fixed at construction; each service guards its own state.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Value.h"
#include "sdk/ChatManager/IChatManagerBase.h"
#include "sdk/ChatManager/NBChatContext.h"
#include "sdk/Core/NBError.h"

class NBChatManagerPayload;
class NBConversation;
class NBMessage;
class NBOfflineMessageBuffer;
class NBPushNotificationOptions;

class NBChatService : public virtual IChatManagerBase, public std::enable_shared_from_this<NBChatService> {
public:
    explicit NBChatService(std::shared_ptr<NBChatContext> context);
    ~NBChatService() override = default;

    void addDelegate(const std::shared_ptr<IChatManagerDelegate>& delegate,
                     std::shared_ptr<platform::dispatch::Queue> queue = nullptr) override;
    void removeDelegate(const IChatManagerDelegate* delegate) override;

    // Error texts the services share.
    static constexpr const char* kNotLoggedText = "Not logged";
    static constexpr const char* kServerTimeoutText = "server timeout.";
    static constexpr const char* kServerNotReachableText = "server not reachable.";

    NBChatContext& context() const { return *context_; }
    const std::shared_ptr<NBChatContext>& contextPointer() const { return context_; }

    // ---- What the services ask one another (each service answers its own; the chat manager the
    //      rest)

    // The login service: the login, its switches.
    virtual bool isLoggedIn() const = 0;
    virtual bool isLoggingIn() const = 0;
    virtual std::optional<platform::Value> loginInfo() const = 0;
    virtual bool isAutoDeleteConversationWhenLeaveGroup() const = 0;
    virtual bool isAutoAcceptGroupInvitation() const = 0;
    virtual bool shouldSendDeliveryNotification() const = 0;
    // The group service: nicknames in my groups, the server's list of my groups, my stored groups.
    virtual std::optional<std::string> nickForAccount(const std::string& account, const std::string& groupId) = 0;
    virtual bool hasFetchedMyGroupsFromServer() const = 0;
    virtual void setHasFetchedMyGroupsFromServer(bool fetched) = 0;
    // My groups from the account's store (announced), which report their departures from then on.
    virtual void loadMyGroupsFromStore() = 0;
    // The friends service: the friends fetched, reported to the delegates.
    virtual void asyncFetchBuddyList() = 0;
    // ---- The sender's and the conversation table's answers (NBChatSender, NBConversationTable)
    // The sender: the payload with the current cryptor, a received message's delivered
    // acknowledgement and its automatic download.
    virtual NBChatManagerPayload payload() = 0;
    virtual void sendHasDeliveredResponseForMessage(const std::shared_ptr<NBMessage>& message) = 0;
    virtual void addMessageToDownloadQueue(const std::shared_ptr<NBMessage>& message) = 0;
    // The conversation table: the chatter's conversation from memory only; the chatter's
    // conversation found or made and kept (as IChatManagerConversation's conversationForChatter);
    // the removal of one; a left group's conversation taken out of the table and emptied; the
    // offline batches.
    virtual std::shared_ptr<NBConversation> conversationForChatter(const std::string& chatter) = 0;
    virtual std::shared_ptr<NBConversation> conversationForChatter(const std::string& chatter, bool isGroup) = 0;
    virtual bool removeConversationByChatter(const std::string& chatter, bool deleteMessages, bool append2Chat) = 0;
    virtual void dropLeftGroupConversation(const std::string& groupId, bool append2Chat) = 0;
    virtual const std::shared_ptr<NBOfflineMessageBuffer>& offlineMessageBuffer() const = 0;
    // ----
    // The chat manager: after a logoff, every service's memory state, then the store closed and
    // the stored login cleared; and the memory state of the account alone (its conversations,
    // messages, pending sends, friends and groups), when another account logs in.
    virtual void _clearForLogoff() = 0;
    virtual void forgetAccountMemory() = 0;
    // ---- What the login service asks: the account's stored conversations into the table after a
    //      login, and the push options sent to the service (the nickname).
    virtual std::optional<std::vector<std::shared_ptr<NBConversation>>> loadAllConversationsFromDatabaseWithAppend2Chat(
        bool append2Chat) = 0;
    virtual void asyncUpdatePushOptions(
        const std::shared_ptr<NBPushNotificationOptions>& options,
        std::function<void(const std::shared_ptr<NBPushNotificationOptions>&, const std::optional<NBError>&)>
            completion,
        std::shared_ptr<platform::dispatch::Queue> queue) = 0;

protected:
    // The delegates, to send events through.
    NBChatContext::Delegates& events() const { return context_->delegates(); }
    // The service as a shared pointer that keeps the whole chat manager alive.
    template <class Service>
    std::shared_ptr<Service> shared(Service* service) {
        return std::shared_ptr<Service>(shared_from_this(), service);
    }
    // The same held weakly; an empty handle while the chat manager is not (or no longer) shared.
    template <class Service>
    std::weak_ptr<Service> weak(Service* service) {
        if (auto owner = weak_from_this().lock()) return std::shared_ptr<Service>(owner, service);
        return {};
    }

private:
    std::shared_ptr<NBChatContext> context_;
};
