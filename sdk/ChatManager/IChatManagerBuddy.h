#pragma once
// Friends and the block list as the application reaches them. Three call forms: the blocking form
// returns on the caller's thread (waits up to 40 s); an "async" form without completion runs it on
// a global queue and reports through a delegate event; a form with a completion calls it on the
// given queue (the main queue when none) and sends no event.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/IChatManagerBase.h"
#include "sdk/ChatManager/NBBuddy.h"
#include "sdk/Core/NBError.h"

class IChatManagerBuddy : public virtual IChatManagerBase {
public:
    using Buddies = std::vector<std::shared_ptr<NBBuddy>>;
    using Usernames = std::vector<std::string>;
    using BuddyListCompletion = std::function<void(const std::optional<Buddies>&, const std::optional<NBError>&)>;
    using BlockedListCompletion = std::function<void(const std::optional<Usernames>&, const std::optional<NBError>&)>;
    using BlockCompletion = std::function<void(const std::string&, const std::optional<NBError>&)>;
    using BuddyQueue = std::shared_ptr<platform::dispatch::Queue>;

    virtual std::optional<Buddies> fetchBuddyListWithError(std::optional<NBError>* error) = 0;
    virtual void asyncFetchBuddyList() = 0;
    virtual void asyncFetchBuddyList(BuddyListCompletion completion, BuddyQueue queue) = 0;
    virtual bool addBuddy(const std::string& username, const std::optional<std::string>& message,
                          std::optional<NBError>* error) = 0;
    virtual bool addBuddy(const std::string& username, const std::optional<std::string>& message,
                          const std::vector<std::string>& groups, std::optional<NBError>* error) = 0;
    virtual bool removeBuddy(const std::string& username, bool removeFromRemote, std::optional<NBError>* error) = 0;
    virtual bool acceptBuddyRequest(const std::string& username, std::optional<NBError>* error) = 0;
    virtual bool rejectBuddyRequest(const std::string& username, const std::optional<std::string>& reason,
                                    std::optional<NBError>* error) = 0;
    virtual std::optional<Usernames> fetchBlockedList(std::optional<NBError>* error) = 0;
    virtual void asyncFetchBlockedList() = 0;
    virtual void asyncFetchBlockedList(BlockedListCompletion completion, BuddyQueue queue) = 0;
    virtual std::optional<NBError> blockBuddy(const std::string& username, int64_t relationship) = 0;
    virtual void asyncBlockBuddy(const std::string& username, int64_t relationship) = 0;
    virtual void asyncBlockBuddy(const std::string& username, int64_t relationship, BlockCompletion completion,
                                 BuddyQueue queue) = 0;
    virtual std::optional<NBError> unblockBuddy(const std::string& username) = 0;
    virtual void asyncUnblockBuddy(const std::string& username) = 0;
    virtual void asyncUnblockBuddy(const std::string& username, BlockCompletion completion, BuddyQueue queue) = 0;
    // The held friends in follow state 2 or 3, in held order.
    virtual Buddies buddyList() = 0;
    // A copy of the held block list; none before the first list arrived.
    virtual std::optional<Usernames> blockedList() = 0;

    // The nickname forms: the nickname is not used.
    virtual bool addBuddy(const std::string& username, const std::string& /*nickname*/,
                          const std::optional<std::string>& message, std::optional<NBError>* error) {
        return addBuddy(username, message, error);
    }
    virtual bool addBuddy(const std::string& username, const std::string& /*nickname*/,
                          const std::optional<std::string>& message, const std::vector<std::string>& groups,
                          std::optional<NBError>* error) {
        return addBuddy(username, message, groups, error);
    }
    virtual void asyncFetchBlockList(BlockedListCompletion completion, BuddyQueue queue) {
        asyncFetchBlockedList(std::move(completion), std::move(queue));
    }
    // Groups of friends are not kept: always none.
    virtual std::optional<Buddies> buddyGroupList() { return std::nullopt; }
};
