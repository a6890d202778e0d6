// The friends service: the session's roster and privacy-list reports become the held lists and the
// buddy events; the blocking forms wait for the list to come back.
#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/NBCompletion.h"
#include "sdk/ChatManager/NBBuddy.h"
#include "sdk/ChatManager/NBBuddyService.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/NBSemaphoreTracker.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"

namespace {

using Queue = platform::dispatch::Queue;
using Buddies = IChatManagerBuddy::Buddies;

NBError notLogged() { return NBError::make(NBErrorCode::NotLoggedIn); }

// Valid means the peer follows the user, which is state 2 or 3. Entries in state 0 or 1 are held
// but left out of validOf's result.
bool isValid(const NBBuddy& buddy) { return buddy.followState() >= NBBuddyFollowStateFrom; }

Buddies validOf(const Buddies& buddies) {
    Buddies valid;
    for (const auto& buddy : buddies)
        if (isValid(*buddy)) valid.push_back(buddy);
    return valid;
}

// Example: 2 gives "to", 1 gives "from", and any other value, 0 and 3 included, gives "both".
const char* relationshipName(int64_t relationship) {
    if (relationship == 2) return "to";
    if (relationship == 1) return "from";
    return "both";
}

}  // namespace

NBBuddyService::NBBuddyService(std::shared_ptr<NBChatContext> context) : NBChatService(std::move(context)) {}

// --- friends

std::shared_ptr<NBBuddy> NBBuddyService::buddyFromSessionRecord(const XMPPBuddyData& record) const {
    auto buddy = NBBuddy::buddyWithUsername(context().usernameConverter().key2Username(record.jid(), nullptr));
    buddy->setIsPendingApproval(record.isPendingApproval());
    // The session's subscription state is copied as the follow state unchanged.
    buddy->setFollowState(record.subscriptionState());
    return buddy;
}

// Shared path for the four friend requests. Not logged in gives NotLoggedIn, a false from the
// session call gives ServerNotReachable, and success resets *error. The held list is not touched
// here.
bool NBBuddyService::friendOperation(const std::string& username, std::optional<NBError>* error,
                                     const std::function<bool(XMPPManager&, const std::string& jid)>& call) {
    if (!isLoggedIn()) {
        if (error) *error = notLogged();
        return false;
    }
    if (!call(context().session(), context().usernameConverter().username2Key(username, nullptr))) {
        if (error) *error = NBError::make(NBErrorCode::ServerNotReachable);
        return false;
    }
    if (error) error->reset();
    return true;
}

bool NBBuddyService::addBuddy(const std::string& username, const std::optional<std::string>& message,
                              std::optional<NBError>* error) {
    return addBuddy(username, message, {}, error);
}

bool NBBuddyService::addBuddy(const std::string& username, const std::optional<std::string>& message,
                              const std::vector<std::string>& groups, std::optional<NBError>* error) {
    return friendOperation(username, error, [&](XMPPManager& session, const std::string& jid) {
        // An absent message is sent as an empty string.
        return session.addBuddy(jid, message.value_or(""), groups);
    });
}

bool NBBuddyService::removeBuddy(const std::string& username, bool removeFromRemote, std::optional<NBError>* error) {
    bool removed = friendOperation(username, error, [&](XMPPManager& session, const std::string& jid) {
        return session.removeBuddy(jid, removeFromRemote);
    });
    // The held entry is erased only after the session call succeeded, and only the first match
    // goes.
    if (removed) {
        std::lock_guard lock(buddyListLock_);
        auto it = std::find_if(buddyList_.begin(), buddyList_.end(),
                               [&](const auto& buddy) { return buddy->username() == username; });
        if (it != buddyList_.end()) buddyList_.erase(it);
    }
    return removed;
}

bool NBBuddyService::acceptBuddyRequest(const std::string& username, std::optional<NBError>* error) {
    return friendOperation(username, error, [](XMPPManager& session, const std::string& jid) {
        return session.acceptBuddyRequest(jid, true);
    });
}

bool NBBuddyService::rejectBuddyRequest(const std::string& username, const std::optional<std::string>& reason,
                                        std::optional<NBError>* error) {
    return friendOperation(username, error, [&](XMPPManager& session, const std::string& jid) {
        return session.rejectBuddyRequest(jid, reason.value_or(""));
    });
}

NBBuddyService::Buddies NBBuddyService::buddyList() {
    std::lock_guard lock(buddyListLock_);
    // Returns a copy of the valid entries, but the NBBuddy objects are shared, so later state
    // changes show through it.
    return validOf(buddyList_);
}

std::optional<NBBuddyService::Buddies> NBBuddyService::fetchBuddyListWithError(std::optional<NBError>* error) {
    if (error) error->reset();
    if (!isLoggedIn()) {
        if (error) *error = notLogged();
        return std::nullopt;
    }
    // Entered before the request goes out, so a population that ends at once is not missed.
    const bool reserved = context().semaphoreTracker()->reserve(kFetchBuddyListKey);
    auto requestError = context().session().fetchBuddyList();
    // BuddyListRequested means no wait: the reservation is given back and the held list is
    // returned with no error.
    if (requestError && requestError->hasCode(NBErrorCode::BuddyListRequested)) {
        if (reserved) context().semaphoreTracker()->release(kFetchBuddyListKey);
        return buddyList();
    }
    std::optional<NBSemaphoreWaitInfo> outcome;
    if (reserved) {
        // The timeout is truncated to whole units. A failed reservation is treated as a cancelled
        // wait.
        outcome = context().semaphoreTracker()->waitReserved(kFetchBuddyListKey, int64_t(kBuddyWaitTimeout));
    } else {
        outcome.emplace();
        outcome->setResult(NBSemaphoreWaitInfo::kCancelled);
    }
    std::optional<NBError> failure;
    // Timeout gives ServerTimeout, cancellation gives Cancelled, and otherwise any error carried
    // in the signal's info is used. A plain signal returns the held list.
    if (outcome->result() == NBSemaphoreWaitInfo::kTimedOut)
        failure = NBError::make(NBErrorCode::ServerTimeout);
    else if (outcome->result() == NBSemaphoreWaitInfo::kCancelled)
        failure = NBError::make(NBErrorCode::Cancelled);
    else if (outcome->info())
        failure = outcome->info()->error();
    if (failure) {
        if (error) *error = failure;
        return std::nullopt;
    }
    return buddyList();
}

void NBBuddyService::asyncFetchBuddyList() {
    auto self = shared(this);
    // Runs on the global queue, kept alive by self, and reports to the delegates through
    // didFetchedBuddyList.
    Queue::global()->async([self] {
        std::optional<NBError> error;
        auto buddies = self->fetchBuddyListWithError(&error);
        self->events().invoke([buddies, error](IChatManagerDelegate& d) { d.didFetchedBuddyList(buddies, error); });
    });
}

void NBBuddyService::asyncFetchBuddyList(BuddyListCompletion completion, BuddyQueue queue) {
    auto self = shared(this);
    Queue::global()->async([self, completion, queue] {
        std::optional<NBError> error;
        auto buddies = self->fetchBuddyListWithError(&error);
        // Same fetch, but the result goes to the given completion on the given queue.
        nb_complete(queue, completion, buddies, error);
    });
}

// --- session friend events

void NBBuddyService::setHeldBuddyState(const std::string& username, int64_t state) {
    std::lock_guard lock(buddyListLock_);
    // Only the first held entry with that name changes, and an unheld name changes nothing. State
    // 1 keeps pending approval as it was; any other state clears it.
    for (auto& buddy : buddyList_) {
        if (buddy->username() != username) continue;
        buddy->setFollowState(state);
        if (state != NBBuddyFollowStateTo) buddy->setIsPendingApproval(false);
        return;
    }
}

void NBBuddyService::xmppDidReceiveBuddyRequest(XMPPManager&, const std::string& from,
                                                const std::optional<std::string>& message) {
    auto username = context().usernameConverter().key2Username(from, nullptr);
    events().invoke([username, message](IChatManagerDelegate& d) { d.didReceiveBuddyRequest(username, message); });
}

void NBBuddyService::xmppDidAcceptedByBuddy(XMPPManager&, const std::string& jid) {
    auto username = context().usernameConverter().key2Username(jid, nullptr);
    // Being accepted sets state 1, which validOf still leaves out.
    setHeldBuddyState(username, NBBuddyFollowStateTo);
    events().invoke([username](IChatManagerDelegate& d) { d.didAcceptedByBuddy(username); });
}

void NBBuddyService::xmppDidRejectedByBuddy(XMPPManager&, const std::string& jid) {
    auto username = context().usernameConverter().key2Username(jid, nullptr);
    setHeldBuddyState(username, NBBuddyFollowStateNone);
    events().invoke([username](IChatManagerDelegate& d) { d.didRejectedByBuddy(username); });
}

void NBBuddyService::xmppDidAcceptBuddySucceed(XMPPManager&, const std::string& jid) {
    auto username = context().usernameConverter().key2Username(jid, nullptr);
    // Accepting the peer's request sets state 3, both.
    setHeldBuddyState(username, NBBuddyFollowStateBoth);
    events().invoke([username](IChatManagerDelegate& d) { d.didAcceptBuddySucceed(username); });
}

void NBBuddyService::xmppDidRemovedByBuddy(XMPPManager&, const std::string& jid) {
    auto username = context().usernameConverter().key2Username(jid, nullptr);
    setHeldBuddyState(username, NBBuddyFollowStateNone);
    events().invoke([username](IChatManagerDelegate& d) { d.didRemovedByBuddy(username); });
}

void NBBuddyService::xmppDidUpdateBuddyList(XMPPManager& session, const XMPPDelegateBuddy::BuddyList&,
                                            const std::optional<XMPPDelegateBuddy::BuddyList>& changed, bool isAdd) {
    Buddies held;
    // Rebuilds from the session's full roster, not from the event's list argument. Entries of
    // every state are kept, while the event carries only the valid ones of both the whole list and
    // the changed records.
    for (const auto& record : session.buddyList()) held.push_back(buddyFromSessionRecord(*record));
    Buddies changedBuddies;
    if (changed)
        for (const auto& record : *changed) changedBuddies.push_back(buddyFromSessionRecord(*record));
    Buddies valid = validOf(held);
    {
        std::lock_guard lock(buddyListLock_);
        // Built outside the lock and swapped in whole.
        buddyList_ = std::move(held);
    }
    events().invoke([valid, changedValid = validOf(changedBuddies), isAdd](IChatManagerDelegate& d) {
        d.didUpdateBuddyList(valid, changedValid, isAdd);
    });
}

void NBBuddyService::xmppDidUpdateBuddy(XMPPManager&, const std::shared_ptr<XMPPBuddyData>& record) {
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
        isAdd = record->subscriptionState() >= NBBuddyFollowStateFrom && entry->followState() < NBBuddyFollowStateFrom;
        entry->setIsPendingApproval(record->isPendingApproval());
        entry->setFollowState(record->subscriptionState());
        valid = validOf(buddyList_);
    }
    // The changed entry is passed even when it is not valid.
    events().invoke([valid, entry, isAdd](IChatManagerDelegate& d) { d.didUpdateBuddyList(valid, {entry}, isAdd); });
}

void NBBuddyService::xmppDidFetchedBuddyList(XMPPManager&, const XMPPDelegateBuddy::BuddyList&) {
    // The event's list is not read here; the waiting fetch returns the held list.
    context().semaphoreTracker()->signal(kFetchBuddyListKey);
}

// --- block list

void NBBuddyService::clearBuddies() {
    std::lock_guard lock(buddyListLock_);
    buddyList_.clear();
    // The blocked list becomes absent, not empty, so blockedList returns none and isBlocked
    // returns false.
    blockedList_.reset();
}

std::optional<NBBuddyService::Usernames> NBBuddyService::blockedList() {
    std::lock_guard lock(buddyListLock_);
    return blockedList_;
}

std::optional<NBError> NBBuddyService::waitForBlockedList() {
    auto outcome = context().semaphoreTracker()->waitReserved(kFetchBlockedListKey, int64_t(kBuddyWaitTimeout));
    // A missing outcome counts as cancelled. A plain signal gives no error.
    if (!outcome || outcome->result() == NBSemaphoreWaitInfo::kCancelled) return NBError::make(NBErrorCode::Cancelled);
    if (outcome->result() == NBSemaphoreWaitInfo::kTimedOut)
        return NBError::make(NBErrorTexts::ServerTimeoutWithPeriod);
    return outcome->info() ? outcome->info()->error() : std::nullopt;
}

std::optional<NBError> NBBuddyService::runBlockListOperation(int64_t operation,
                                                             const std::function<std::optional<NBError>()>& request) {
    int64_t idle = 0;
    // Allows one block-list operation at a time: 1 fetch, 2 block, 3 unblock, as the callers pass.
    // A second caller meanwhile gets Cancelled without waiting.
    if (!blockListOperation_.compare_exchange_strong(idle, operation)) return NBError::make(NBErrorCode::Cancelled);
    // The wait is entered before the request, so a list that comes back at once is not lost. A
    // change is confirmed only by a list reported after it: the session holds its reports from
    // here until the change has its answer, and the wait is entered on the event queue behind the
    // lists reported earlier, so that none of those ends it.
    auto& session = context().session();
    const bool change = operation != 1;
    if (change) session.holdBlockListReportsForNextChange();
    bool reserved = false;
    auto reserve = [&] { reserved = context().semaphoreTracker()->reserve(kFetchBlockedListKey); };
    // Reserving on chatQueue places the wait behind events already queued. When already on that
    // queue it runs inline, so the queue does not wait on itself.
    if (context().chatQueue()->isCurrent())
        reserve();
    else
        context().chatQueue()->sync(reserve);
    std::optional<NBError> error;
    if (!reserved) {
        // Without a reservation the hold is dropped so reports flow again.
        if (change) session.dropBlockListHold();
        error = NBError::make(NBErrorCode::Cancelled);
    } else if ((error = request())) {
        context().semaphoreTracker()->release(kFetchBlockedListKey);
    } else {
        error = waitForBlockedList();
    }
    // Reset on every path past the exchange.
    blockListOperation_ = 0;
    return error;
}

std::optional<NBError> NBBuddyService::checkBlockListChange(const std::string& username) const {
    // Checked in order: login, connection, then empty name.
    if (!isLoggedIn()) return notLogged();
    if (!context().session().isConnected()) return NBError::make(NBErrorCode::ServerNotReachable);
    if (username.empty()) return NBError::make(NBErrorCode::EmptyUsername);
    return std::nullopt;
}

bool NBBuddyService::isBlocked(const std::string& username) {
    auto held = blockedList();
    return held && std::find(held->begin(), held->end(), username) != held->end();
}

std::optional<NBError> NBBuddyService::blockBuddy(const std::string& username, int64_t relationship) {
    if (auto failure = checkBlockListChange(username)) return failure;
    // An absent login account compares as "", which never matches because an empty name was
    // already refused.
    if (username == NBConfigManager::shareManager()->loginAccount().value_or(""))
        return NBError::make(NBErrorTexts::BlockingYourself);
    if (isBlocked(username)) return NBError::make(NBErrorCode::AlreadyBlocked);
    auto error = runBlockListOperation(2, [&] {
        return context().session().blockBuddy(context().usernameConverter().username2Key(username, nullptr),
                                              relationshipName(relationship));
    });
    // Success is judged by the list held after the wait: the name must now be in it.
    if (!error && !isBlocked(username)) error = NBError::make(NBErrorTexts::BlockBuddyFailed);
    return error;
}

std::optional<NBError> NBBuddyService::unblockBuddy(const std::string& username) {
    if (auto failure = checkBlockListChange(username)) return failure;
    auto error = runBlockListOperation(3, [&] {
        return context().session().unblockBuddy(context().usernameConverter().username2Key(username, nullptr));
    });
    // Likewise, the name must now be gone from the held list.
    if (!error && isBlocked(username)) error = NBError::make(NBErrorTexts::UnblockBuddyFailed);
    return error;
}

std::optional<NBBuddyService::Usernames> NBBuddyService::fetchBlockedList(std::optional<NBError>* error) {
    if (error) error->reset();
    // Not logged in gives NotLoggedIn without starting an operation.
    auto failure = isLoggedIn() ? runBlockListOperation(1, [this] { return context().session().fetchBlockedJids(); })
                                : notLogged();
    if (failure) {
        if (error) *error = failure;
        return std::nullopt;
    }
    return blockedList();
}

void NBBuddyService::asyncFetchBlockedList() {
    auto self = shared(this);
    Queue::global()->async([self] {
        // Passing nullptr drops the error; delegates get the list, or none.
        auto list = self->fetchBlockedList(nullptr);
        self->events().invoke([list](IChatManagerDelegate& d) { d.didUpdateBlockedList(list); });
    });
}

void NBBuddyService::asyncFetchBlockedList(BlockedListCompletion completion, BuddyQueue queue) {
    auto self = shared(this);
    Queue::global()->async([self, completion, queue] {
        std::optional<NBError> error;
        auto list = self->fetchBlockedList(&error);
        nb_complete(queue, completion, list, error);
    });
}

void NBBuddyService::asyncBlockBuddy(const std::string& username, int64_t relationship) {
    auto self = shared(this);
    Queue::global()->async([self, username, relationship] {
        auto error = self->blockBuddy(username, relationship);
        self->events().invoke([username, error](IChatManagerDelegate& d) { d.didBlockBuddy(username, error); });
    });
}

void NBBuddyService::asyncBlockBuddy(const std::string& username, int64_t relationship, BlockCompletion completion,
                                     BuddyQueue queue) {
    auto self = shared(this);
    Queue::global()->async([self, username, relationship, completion, queue] {
        // The error from blockBuddy goes to the completion along with the username.
        nb_complete(queue, completion, username, self->blockBuddy(username, relationship));
    });
}

void NBBuddyService::asyncUnblockBuddy(const std::string& username) {
    auto self = shared(this);
    Queue::global()->async([self, username] {
        auto error = self->unblockBuddy(username);
        self->events().invoke([username, error](IChatManagerDelegate& d) { d.didUnblockBuddy(username, error); });
    });
}

void NBBuddyService::asyncUnblockBuddy(const std::string& username, BlockCompletion completion, BuddyQueue queue) {
    auto self = shared(this);
    Queue::global()->async([self, username, completion, queue] {
        // Same pattern for unblocking.
        nb_complete(queue, completion, username, self->unblockBuddy(username));
    });
}

// --- session block-list events

void NBBuddyService::deliverBlockedList(const std::optional<NBSemaphoreInfo>& info) {
    // Read before signalling, because the woken caller resets blockListOperation_ to 0. When
    // signal returns true during a fetch, the list goes to that call alone. Otherwise, whether
    // after a block, an unblock or an unawaited report, the delegates get didUpdateBlockedList.
    const int64_t operation = blockListOperation_.load();
    const bool waited = context().semaphoreTracker()->signal(kFetchBlockedListKey, info);
    if (waited && operation == 1) return;
    auto list = blockedList();
    events().invoke([list](IChatManagerDelegate& d) { d.didUpdateBlockedList(list); });
}

void NBBuddyService::xmppDidFetchBlockedListSucceed(XMPPManager&, const std::vector<std::string>& jids) {
    Usernames usernames;
    for (const auto& jid : jids) {
        auto username = context().usernameConverter().key2Username(jid, nullptr);
        // Names that convert to empty are dropped, and the held list is replaced whole.
        if (!username.empty()) usernames.push_back(std::move(username));
    }
    {
        std::lock_guard lock(buddyListLock_);
        blockedList_ = std::move(usernames);
    }
    deliverBlockedList(std::nullopt);
}

void NBBuddyService::xmppDidFetchBlockedListFailure(XMPPManager&, const std::optional<NBError>& error) {
    NBSemaphoreInfo info;
    // NotFound means no list: the held one is cleared and the waiter is signalled with no error,
    // so a fetch returns none without an error. Any other error travels in the info and the held
    // list is kept.
    if (error && error->hasCode(NBErrorCode::NotFound)) {
        std::lock_guard lock(buddyListLock_);
        blockedList_.reset();
    } else if (error) {
        info.set("error", *error);
    }
    deliverBlockedList(info);
}
