#pragma once
// The friends service of the chat manager (IChatManagerBuddy): friend requests and their answers,
// the held friends, and the block list. The session's roster and privacy-list reports (on
// chat_queue) become the held lists and the buddy events; the blocking forms wait (40 s at most)
// on the context's keyed waits for the list to come back.
//
// Threads: the held friends and the block list are guarded by buddyListLock_, held for one lookup
// or change, never while a request waits. One block-list operation runs at a time
// (blockListOperation_, claimed atomically); a second one is cancelled. Events are posted to each
// delegate on its own queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/ChatManager/IChatManagerBuddy.h"
#include "sdk/ChatManager/NBChatService.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPDelegate.h"

class NBSemaphoreInfo;
class XMPPBuddyData;

class NBBuddyService : public virtual NBChatService,
                       public virtual IChatManagerBuddy,
                       public virtual XMPPDelegateBuddy {
public:
    using Usernames = IChatManagerBuddy::Usernames;
    explicit NBBuddyService(std::shared_ptr<NBChatContext> context);

    static constexpr double kBuddyWaitTimeout = 40;
    static constexpr const char* kFetchBuddyListKey = "fetch_buddyList_action";
    static constexpr const char* kFetchBlockedListKey = "fetch_blockedList_action";

    std::optional<Buddies> fetchBuddyListWithError(std::optional<NBError>* error) override;
    void asyncFetchBuddyList() override;
    void asyncFetchBuddyList(BuddyListCompletion completion, BuddyQueue queue) override;
    using IChatManagerBuddy::addBuddy;
    bool addBuddy(const std::string& username, const std::optional<std::string>& message,
                  std::optional<NBError>* error) override;
    bool addBuddy(const std::string& username, const std::optional<std::string>& message,
                  const std::vector<std::string>& groups, std::optional<NBError>* error) override;
    bool removeBuddy(const std::string& username, bool removeFromRemote, std::optional<NBError>* error) override;
    bool acceptBuddyRequest(const std::string& username, std::optional<NBError>* error) override;
    bool rejectBuddyRequest(const std::string& username, const std::optional<std::string>& reason,
                            std::optional<NBError>* error) override;
    std::optional<Usernames> fetchBlockedList(std::optional<NBError>* error) override;
    void asyncFetchBlockedList() override;
    void asyncFetchBlockedList(BlockedListCompletion completion, BuddyQueue queue) override;
    std::optional<NBError> blockBuddy(const std::string& username, int64_t relationship) override;
    void asyncBlockBuddy(const std::string& username, int64_t relationship) override;
    void asyncBlockBuddy(const std::string& username, int64_t relationship, BlockCompletion completion,
                         BuddyQueue queue) override;
    std::optional<NBError> unblockBuddy(const std::string& username) override;
    void asyncUnblockBuddy(const std::string& username) override;
    void asyncUnblockBuddy(const std::string& username, BlockCompletion completion, BuddyQueue queue) override;
    Buddies buddyList() override;
    std::optional<Usernames> blockedList() override;

    // Session friend and block-list events (on chat_queue).
    void xmppDidReceiveBuddyRequest(XMPPManager&, const std::string& from,
                                    const std::optional<std::string>& message) override;
    void xmppDidAcceptedByBuddy(XMPPManager&, const std::string& jid) override;
    void xmppDidAcceptBuddySucceed(XMPPManager&, const std::string& jid) override;
    void xmppDidRejectedByBuddy(XMPPManager&, const std::string& jid) override;
    void xmppDidRemovedByBuddy(XMPPManager&, const std::string& jid) override;
    void xmppDidUpdateBuddy(XMPPManager&, const std::shared_ptr<XMPPBuddyData>& buddy) override;
    void xmppDidFetchedBuddyList(XMPPManager&, const XMPPDelegateBuddy::BuddyList&) override;
    void xmppDidUpdateBuddyList(XMPPManager&, const XMPPDelegateBuddy::BuddyList& list,
                                const std::optional<XMPPDelegateBuddy::BuddyList>& changed, bool isAdd) override;
    void xmppDidFetchBlockedListSucceed(XMPPManager&, const std::vector<std::string>& jids) override;
    void xmppDidFetchBlockedListFailure(XMPPManager&, const std::optional<NBError>& error) override;

    // Forgets the friends and the block list: termination and logoff.
    void clearBuddies();

private:
    std::shared_ptr<NBBuddy> buddyFromSessionRecord(const XMPPBuddyData& record) const;
    // Sets the state (and clears the pending flag unless it is 1) of the first held entry of the user.
    void setHeldBuddyState(const std::string& username, int64_t state);
    // One block-list operation at a time (1 fetch, 2 block, 3 unblock): claims it, enters the wait,
    // sends the request and waits for the list unless the request failed.
    std::optional<NBError> runBlockListOperation(int64_t operation,
                                                 const std::function<std::optional<NBError>()>& request);
    bool isBlocked(const std::string& username);
    // Waits on the reserved block-list key: 1010, the signal's error, or 1004 "server timeout.".
    std::optional<NBError> waitForBlockedList();
    // Ends a block-list wait; the event goes out when nothing waited or the operation was not a fetch.
    void deliverBlockedList(const std::optional<NBSemaphoreInfo>& info);
    bool friendOperation(const std::string& username, std::optional<NBError>* error,
                         const std::function<bool(XMPPManager&, const std::string& jid)>& call);
    // The checks of a block-list change: logged in, connected, a user name.
    std::optional<NBError> checkBlockListChange(const std::string& username) const;

    std::mutex buddyListLock_;
    std::vector<std::shared_ptr<NBBuddy>> buddyList_;
    std::optional<std::vector<std::string>> blockedList_;
    // The block-list operation running: 0 none, 1 fetch, 2 block, 3 unblock.
    std::atomic<int64_t> blockListOperation_{0};
};
