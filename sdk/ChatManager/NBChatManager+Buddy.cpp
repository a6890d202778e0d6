// Friends and the block list of the chat manager: the session's roster and privacy-list reports
// become the held lists and the buddy events; the blocking forms wait for the list to come back.
#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/NBCompletion.h"
#include "sdk/ChatManager/NBBuddy.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/NBSemaphoreTracker.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"

namespace {

using Queue = platform::dispatch::Queue;
using Buddies = IChatManagerBuddy::Buddies;

// The error every entry point returns when no one is logged in: code 1002, with the manager's
// shared not-logged text.
NBError notLogged() { return NBError(1002, NBChatManager::kNotLoggedText); }

// Only buddies whose follow state is NBBuddyFollowStateFrom or higher count as friends. Entries
// below that stay in the held list but are filtered out of what the application sees.
bool isValid(const NBBuddy& buddy) { return buddy.followState() >= NBBuddyFollowStateFrom; }

// Keeps the held order and copies only the shared pointers. The returned entries are therefore the
// same objects as the held ones, and later state changes made through setHeldBuddyState show in
// them.
Buddies validOf(const Buddies& buddies) {
    Buddies valid;
    for (const auto& buddy : buddies)
        if (isValid(*buddy)) valid.push_back(buddy);
    return valid;
}

// Maps the caller's relationship number to the word the session's block request takes. For
// example, 2 gives "to" and 1 gives "from"; 0, 3 or any negative value falls through to "both".
const char* relationshipName(int64_t relationship) {
    if (relationship == 2) return "to";
    if (relationship == 1) return "from";
    return "both";
}

}  // namespace

// --- friends

std::shared_ptr<NBBuddy> NBChatManager::buddyFromSessionRecord(const XMPPBuddyData& record) const {
    // The session's address becomes a user name through the converter, and the session's pending
    // flag and subscription state are copied onto the buddy unchanged.
    auto buddy = NBBuddy::buddyWithUsername(context().usernameConverter().key2Username(record.jid(), nullptr));
    buddy->setIsPendingApproval(record.isPendingApproval());
    buddy->setFollowState(record.subscriptionState());
    return buddy;
}

// The shared shape of the friend requests. The login check comes first, so a logged-out call never
// reaches the session or the converter. A false answer from the request becomes error 1003. The
// error pointer may be null, in which case only the return value reports the outcome.
bool NBChatManager::friendOperation(const std::string& username, std::optional<NBError>* error,
                                    const std::function<bool(XMPPManager&, const std::string& jid)>& call) {
    if (!isLoggedIn()) {
        if (error) *error = notLogged();
        return false;
    }
    // The request gets the converted key, not the application's user name.
    if (!call(*XMPPManager::sharedInstance(), context().usernameConverter().username2Key(username, nullptr))) {
        if (error) *error = NBError(1003, "server not reachable.");
        return false;
    }
    // Clears an error left in a reused optional, so the caller reads success from it.
    if (error) error->reset();
    return true;
}

bool NBChatManager::addBuddy(const std::string& username, const std::optional<std::string>& message,
                             std::optional<NBError>* error) {
    // Same request with an empty group list.
    return addBuddy(username, message, {}, error);
}

bool NBChatManager::addBuddy(const std::string& username, const std::optional<std::string>& message,
                             const std::vector<std::string>& groups, std::optional<NBError>* error) {
    // An absent message is sent as an empty string. The lambda captures by reference, which holds
    // because friendOperation runs it before returning.
    return friendOperation(username, error, [&](XMPPManager& session, const std::string& jid) {
        return session.addBuddy(jid, message.value_or(""), groups);
    });
}

bool NBChatManager::removeBuddy(const std::string& username, bool removeFromRemote, std::optional<NBError>* error) {
    // The session is asked first. The held list is pruned only when the request was accepted.
    bool removed = friendOperation(username, error, [&](XMPPManager& session, const std::string& jid) {
        return session.removeBuddy(jid, removeFromRemote);
    });
    if (removed) {
        std::lock_guard lock(buddyListLock_);
        auto it = std::find_if(buddyList_.begin(), buddyList_.end(),
                               [&](const auto& buddy) { return buddy->username() == username; });
        // Only the first entry with that user name is erased; an unknown name leaves the list as
        // it is.
        if (it != buddyList_.end()) buddyList_.erase(it);
    }
    return removed;
}

bool NBChatManager::acceptBuddyRequest(const std::string& username, std::optional<NBError>* error) {
    return friendOperation(username, error, [](XMPPManager& session, const std::string& jid) {
        return session.acceptBuddyRequest(jid, true);
    });
}

bool NBChatManager::rejectBuddyRequest(const std::string& username, const std::optional<std::string>& reason,
                                       std::optional<NBError>* error) {
    return friendOperation(username, error, [&](XMPPManager& session, const std::string& jid) {
        // An absent reason is sent as an empty string.
        return session.rejectBuddyRequest(jid, reason.value_or(""));
    });
}

// Returns a filtered copy taken under the list lock, so callers may iterate it while session
// events replace buddyList_.
NBChatManager::Buddies NBChatManager::buddyList() {
    std::lock_guard lock(buddyListLock_);
    return validOf(buddyList_);
}

std::optional<NBChatManager::Buddies> NBChatManager::fetchBuddyListWithError(std::optional<NBError>* error) {
    // Reset up front, so every return that does not set a failure leaves the caller's optional
    // empty.
    if (error) error->reset();
    if (!isLoggedIn()) {
        if (error) *error = notLogged();
        return std::nullopt;
    }
    // Entered before the request goes out, so a population that ends at once is not missed.
    const bool reserved = context().semaphoreTracker()->reserve(kFetchBuddyListKey);
    // Only kErrorBuddyListRequested is singled out: a request is already pending, so the
    // reservation is given back and the held list is returned without waiting.
    auto requestError = XMPPManager::sharedInstance()->fetchBuddyList();
    if (requestError && requestError->errorCode() == XMPPManager::kErrorBuddyListRequested) {
        if (reserved) context().semaphoreTracker()->release(kFetchBuddyListKey);
        return buddyList();
    }
    std::optional<NBSemaphoreWaitInfo> outcome;
    // A reservation that could not be taken is reported the same way as a cancelled wait, as error
    // 1010, without waiting.
    if (reserved) {
        outcome = context().semaphoreTracker()->waitReserved(kFetchBuddyListKey, int64_t(kBuddyWaitTimeout));
    } else {
        outcome.emplace();
        outcome->setResult(NBSemaphoreWaitInfo::kCancelled);
    }
    std::optional<NBError> failure;
    // Timeout gives 1004 and cancellation gives 1010. Otherwise the error, if any, comes from the
    // info passed to signal. xmppDidFetchedBuddyList signals without one.
    if (outcome->result() == NBSemaphoreWaitInfo::kTimedOut)
        failure = NBError(1004, "server timeout");
    else if (outcome->result() == NBSemaphoreWaitInfo::kCancelled)
        failure = NBError(1010, "cancelled");
    else if (outcome->info())
        failure = outcome->info()->error();
    if (failure) {
        if (error) *error = failure;
        return std::nullopt;
    }
    // The answer is the list xmppDidUpdateBuddyList stored, filtered to valid entries.
    return buddyList();
}

void NBChatManager::asyncFetchBuddyList() {
    // The shared pointer keeps the manager alive until the background block has run and reported.
    auto self = shared(this);
    Queue::global()->async([self] {
        std::optional<NBError> error;
        // The blocking fetch runs on the global queue. Its list, which is nullopt on failure, and
        // its error go to every delegate through didFetchedBuddyList.
        auto buddies = self->fetchBuddyListWithError(&error);
        self->events().invoke([buddies, error](IChatManagerDelegate& d) { d.didFetchedBuddyList(buddies, error); });
    });
}

void NBChatManager::asyncFetchBuddyList(BuddyListCompletion completion, BuddyQueue queue) {
    auto self = shared(this);
    Queue::global()->async([self, completion, queue] {
        std::optional<NBError> error;
        auto buddies = self->fetchBuddyListWithError(&error);
        // The same fetch, handed to the given completion on the given queue instead of the
        // delegates.
        nb_complete(queue, completion, buddies, error);
    });
}

// --- session friend events

void NBChatManager::setHeldBuddyState(const std::string& username, int64_t state) {
    // Changes only the first held entry with that name; an unknown name changes nothing. Any new
    // state other than NBBuddyFollowStateTo also clears the pending-approval flag. Setting To
    // leaves the flag as it was.
    std::lock_guard lock(buddyListLock_);
    for (auto& buddy : buddyList_) {
        if (buddy->username() != username) continue;
        buddy->setFollowState(state);
        if (state != NBBuddyFollowStateTo) buddy->setIsPendingApproval(false);
        return;
    }
}

void NBChatManager::xmppDidReceiveBuddyRequest(XMPPManager&, const std::string& from,
                                               const std::optional<std::string>& message) {
    // The sender's address is converted before delegates see it; the message is passed through as
    // received, absent or not.
    auto username = context().usernameConverter().key2Username(from, nullptr);
    events().invoke([username, message](IChatManagerDelegate& d) { d.didReceiveBuddyRequest(username, message); });
}

void NBChatManager::xmppDidAcceptedByBuddy(XMPPManager&, const std::string& jid) {
    auto username = context().usernameConverter().key2Username(jid, nullptr);
    // Being accepted sets the held entry to To before the delegates are told.
    setHeldBuddyState(username, NBBuddyFollowStateTo);
    events().invoke([username](IChatManagerDelegate& d) { d.didAcceptedByBuddy(username); });
}

void NBChatManager::xmppDidRejectedByBuddy(XMPPManager&, const std::string& jid) {
    auto username = context().usernameConverter().key2Username(jid, nullptr);
    // A rejection sets the held entry back to None.
    setHeldBuddyState(username, NBBuddyFollowStateNone);
    events().invoke([username](IChatManagerDelegate& d) { d.didRejectedByBuddy(username); });
}

void NBChatManager::xmppDidAcceptBuddySucceed(XMPPManager&, const std::string& jid) {
    auto username = context().usernameConverter().key2Username(jid, nullptr);
    // Accepting someone's request successfully sets the held entry to Both.
    setHeldBuddyState(username, NBBuddyFollowStateBoth);
    events().invoke([username](IChatManagerDelegate& d) { d.didAcceptBuddySucceed(username); });
}

void NBChatManager::xmppDidRemovedByBuddy(XMPPManager&, const std::string& jid) {
    auto username = context().usernameConverter().key2Username(jid, nullptr);
    // Being removed by the other side sets the held entry to None, which also clears its pending
    // flag.
    setHeldBuddyState(username, NBBuddyFollowStateNone);
    events().invoke([username](IChatManagerDelegate& d) { d.didRemovedByBuddy(username); });
}

// The list argument is not used: the held list is rebuilt wholesale from the session's own
// buddyList(). The delegates get the valid part of it, plus the valid part of the changed records.
void NBChatManager::xmppDidUpdateBuddyList(XMPPManager& session, const XMPPDelegateBuddy::BuddyList&,
                                           const std::optional<XMPPDelegateBuddy::BuddyList>& changed, bool isAdd) {
    Buddies held;
    for (const auto& record : session.buddyList()) held.push_back(buddyFromSessionRecord(*record));
    Buddies changedBuddies;
    if (changed)
        for (const auto& record : *changed) changedBuddies.push_back(buddyFromSessionRecord(*record));
    // Filtered before the move on the next lines, which empties held.
    Buddies valid = validOf(held);
    {
        std::lock_guard lock(buddyListLock_);
        buddyList_ = std::move(held);
    }
    events().invoke([valid, changedValid = validOf(changedBuddies), isAdd](IChatManagerDelegate& d) {
        d.didUpdateBuddyList(valid, changedValid, isAdd);
    });
}

void NBChatManager::xmppDidUpdateBuddy(XMPPManager&, const std::shared_ptr<XMPPBuddyData>& record) {
    // A null record is ignored without an event.
    if (!record) return;
    auto username = context().usernameConverter().key2Username(record->jid(), nullptr);
    std::shared_ptr<NBBuddy> entry;
    bool isAdd = false;
    Buddies valid;
    {
        std::lock_guard lock(buddyListLock_);
        for (auto& buddy : buddyList_)
            if (buddy->username() == username) {
                entry = buddy;
                break;
            }
        // A record with no held entry changes nothing the application holds: no event.
        if (!entry) return;
        // Read before the entry is updated below, because it compares old and new states. For
        // example, an entry held below From that gets a record at From or higher gives isAdd true;
        // an entry already at From or higher gives false.
        isAdd = record->subscriptionState() >= NBBuddyFollowStateFrom && entry->followState() < NBBuddyFollowStateFrom;
        entry->setIsPendingApproval(record->isPendingApproval());
        entry->setFollowState(record->subscriptionState());
        // Taken under the lock, so the snapshot matches the update just made.
        valid = validOf(buddyList_);
    }
    // Unlike the full-list event, the changed entry is passed unfiltered, even when its new state
    // is below From.
    events().invoke([valid, entry, isAdd](IChatManagerDelegate& d) { d.didUpdateBuddyList(valid, {entry}, isAdd); });
}

void NBChatManager::xmppDidFetchedBuddyList(XMPPManager&, const XMPPDelegateBuddy::BuddyList&) {
    // Wakes a waiter in fetchBuddyListWithError, signalled with no error info.
    context().semaphoreTracker()->signal(kFetchBuddyListKey);
}

// --- block list

std::optional<NBChatManager::Usernames> NBChatManager::blockedList() {
    // Nullopt until a list has arrived, and again after the server answers 404. It shares the
    // buddy list's lock.
    std::lock_guard lock(buddyListLock_);
    return blockedList_;
}

std::optional<NBError> NBChatManager::waitForBlockedList() {
    // No outcome, or a cancelled one, gives 1010 and a timeout gives 1004. Otherwise the error
    // carried by the signal info, if any, is returned.
    auto outcome = context().semaphoreTracker()->waitReserved(kFetchBlockedListKey, int64_t(kBuddyWaitTimeout));
    if (!outcome || outcome->result() == NBSemaphoreWaitInfo::kCancelled) return NBError(1010, "cancelled");
    if (outcome->result() == NBSemaphoreWaitInfo::kTimedOut) return NBError(1004, "server timeout.");
    return outcome->info() ? outcome->info()->error() : std::nullopt;
}

// Callers pass 1 to fetch, 2 to block and 3 to unblock. The atomic admits one operation at a time:
// a second call made while one runs gets 1010 at once instead of queueing.
std::optional<NBError> NBChatManager::runBlockListOperation(int64_t operation,
                                                            const std::function<std::optional<NBError>()>& request) {
    int64_t idle = 0;
    if (!blockListOperation_.compare_exchange_strong(idle, operation)) return NBError(1010, "cancelled");
    // The wait is entered before the request, so a list that comes back at once is not lost. A
    // change is confirmed only by a list reported after it: the session holds its reports from
    // here until the change has its answer, and the wait is entered on the event queue behind the
    // lists reported earlier, so that none of those ends it.
    auto session = XMPPManager::sharedInstance();
    // A fetch changes nothing, so only block and unblock hold the session's reports.
    const bool change = operation != 1;
    if (change) session->holdBlockListReportsForNextChange();
    bool reserved = false;
    auto reserve = [&] { reserved = context().semaphoreTracker()->reserve(kFetchBlockedListKey); };
    // Reserving on chat_queue places it behind the reports already queued there. Calling sync from
    // the queue itself would wait on itself, so a call already on it reserves directly.
    if (context().chatQueue()->isCurrent())
        reserve();
    else
        context().chatQueue()->sync(reserve);
    std::optional<NBError> error;
    if (!reserved) {
        // Without a reservation nothing will answer the change, so the session's hold is dropped
        // rather than left in place.
        if (change) session->dropBlockListHold();
        error = NBError(1010, "cancelled");
    } else if ((error = request())) {
        // A request refused at once gives its reservation back and skips the wait.
        context().semaphoreTracker()->release(kFetchBlockedListKey);
    } else {
        error = waitForBlockedList();
    }
    // Reached on every path once the compare-exchange succeeded, so the next operation can start.
    blockListOperation_ = 0;
    return error;
}

bool NBChatManager::isBlocked(const std::string& username) {
    // With no list ever fetched, nobody counts as blocked.
    auto held = blockedList();
    return held && std::find(held->begin(), held->end(), username) != held->end();
}

std::optional<NBError> NBChatManager::blockBuddy(const std::string& username, int64_t relationship) {
    if (!isLoggedIn()) return notLogged();
    auto session = XMPPManager::sharedInstance();
    if (!session->isConnected()) return NBError(1003, "server not reachable.");
    if (username.empty()) return NBError(1026, "Username can not be empty");
    // An absent login account compares as an empty string, which the check above already rejects.
    if (username == NBConfigManager::shareManager()->loginAccount().value_or(""))
        return NBError(1025, "You can not blacklist yourself");
    // A duplicate block is refused with 1037 before any request goes out.
    if (isBlocked(username)) return NBError(1037, "already exist in black list.");
    auto error = runBlockListOperation(2, [&] {
        return session->blockBuddy(context().usernameConverter().username2Key(username, nullptr),
                                   relationshipName(relationship));
    });
    // The answer alone is not trusted: the list that ended the wait must now contain the name, or
    // the call fails with 1040.
    if (!error && !isBlocked(username)) error = NBError(1040, "block buddy failed");
    return error;
}

std::optional<NBError> NBChatManager::unblockBuddy(const std::string& username) {
    if (!isLoggedIn()) return notLogged();
    auto session = XMPPManager::sharedInstance();
    if (!session->isConnected()) return NBError(1003, "server not reachable.");
    if (username.empty()) return NBError(1026, "Username can not be empty");
    // There is no duplicate check here: unblocking a name that is not listed still sends the
    // request, and then passes because the name is absent.
    auto error = runBlockListOperation(
        3, [&] { return session->unblockBuddy(context().usernameConverter().username2Key(username, nullptr)); });
    if (!error && isBlocked(username)) error = NBError(1040, "unblock buddy failed");
    return error;
}

std::optional<NBChatManager::Usernames> NBChatManager::fetchBlockedList(std::optional<NBError>* error) {
    if (error) error->reset();
    auto failure = isLoggedIn()
                       ? runBlockListOperation(1, [] { return XMPPManager::sharedInstance()->fetchBlockedJids(); })
                       : notLogged();
    if (failure) {
        if (error) *error = failure;
        return std::nullopt;
    }
    // The result can be nullopt with no error, when the server's 404 answer reset the held list.
    return blockedList();
}

void NBChatManager::asyncFetchBlockedList() {
    auto self = shared(this);
    Queue::global()->async([self] {
        // Errors are dropped; the delegates receive only the list, or nullopt.
        auto list = self->fetchBlockedList(nullptr);
        self->events().invoke([list](IChatManagerDelegate& d) { d.didUpdateBlockedList(list); });
    });
}

void NBChatManager::asyncFetchBlockedList(BlockedListCompletion completion, BuddyQueue queue) {
    auto self = shared(this);
    Queue::global()->async([self, completion, queue] {
        std::optional<NBError> error;
        auto list = self->fetchBlockedList(&error);
        nb_complete(queue, completion, list, error);
    });
}

void NBChatManager::asyncBlockBuddy(const std::string& username, int64_t relationship) {
    auto self = shared(this);
    Queue::global()->async([self, username, relationship] {
        // The blocking call runs off the caller's thread. Its error, or nullopt, goes to
        // didBlockBuddy with the user name.
        auto error = self->blockBuddy(username, relationship);
        self->events().invoke([username, error](IChatManagerDelegate& d) { d.didBlockBuddy(username, error); });
    });
}

void NBChatManager::asyncBlockBuddy(const std::string& username, int64_t relationship, BlockCompletion completion,
                                    BuddyQueue queue) {
    auto self = shared(this);
    Queue::global()->async([self, username, relationship, completion, queue] {
        nb_complete(queue, completion, username, self->blockBuddy(username, relationship));
    });
}

void NBChatManager::asyncUnblockBuddy(const std::string& username) {
    auto self = shared(this);
    Queue::global()->async([self, username] {
        // Same as the block form, reported through didUnblockBuddy.
        auto error = self->unblockBuddy(username);
        self->events().invoke([username, error](IChatManagerDelegate& d) { d.didUnblockBuddy(username, error); });
    });
}

void NBChatManager::asyncUnblockBuddy(const std::string& username, BlockCompletion completion, BuddyQueue queue) {
    auto self = shared(this);
    Queue::global()->async([self, username, completion, queue] {
        nb_complete(queue, completion, username, self->unblockBuddy(username));
    });
}

// --- session block-list events

void NBChatManager::deliverBlockedList(const std::optional<NBSemaphoreInfo>& info) {
    // Read before signalling, because the woken waiter resets blockListOperation_ to 0. If a fetch
    // (1) was woken, its caller gets the list, so no event is sent. A list that woke a block or
    // unblock, or one that arrived unrequested, goes to the delegates.
    const int64_t operation = blockListOperation_.load();
    const bool waited = context().semaphoreTracker()->signal(kFetchBlockedListKey, info);
    if (waited && operation == 1) return;
    auto list = blockedList();
    events().invoke([list](IChatManagerDelegate& d) { d.didUpdateBlockedList(list); });
}

void NBChatManager::xmppDidFetchBlockedListSucceed(XMPPManager&, const std::vector<std::string>& jids) {
    Usernames usernames;
    for (const auto& jid : jids) {
        auto username = context().usernameConverter().key2Username(jid, nullptr);
        // Addresses that convert to an empty user name are dropped.
        if (!username.empty()) usernames.push_back(std::move(username));
    }
    {
        std::lock_guard lock(buddyListLock_);
        // Stored before deliverBlockedList signals, so the woken waiter reads the new list.
        blockedList_ = std::move(usernames);
    }
    deliverBlockedList(std::nullopt);
}

void NBChatManager::xmppDidFetchBlockedListFailure(XMPPManager&, const std::optional<NBError>& error) {
    NBSemaphoreInfo info;
    // A 404 means there is no list: the held list becomes nullopt and the waiter is signalled with
    // no error. Any other error travels in the info under "error". A null error changes nothing
    // and signals empty info.
    if (error && error->errorCode() == 404) {
        std::lock_guard lock(buddyListLock_);
        blockedList_.reset();
    } else if (error) {
        info.set("error", *error);
    }
    deliverBlockedList(info);
}
