// My groups and the public groups of the chat manager: the two tables, loading my groups from the
// store, fetching both lists from the server and reconciling my groups with the answer, removing
// one of my groups, and joining my rooms in the background.
#include <algorithm>
#include <utility>

#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/NBCompletion.h"
#include "sdk/ChatManager/NBGroupService.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/NBSemaphoreTracker.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace {

using Queue = platform::dispatch::Queue;

// Copies the groups in key order, that is, by group id. The caller must hold the lock that guards
// the table.
NBGroupService::Groups valuesOf(const std::map<std::string, std::shared_ptr<NBGroup>>& table) {
    NBGroupService::Groups groups;
    groups.reserve(table.size());
    for (const auto& [id, group] : table) groups.push_back(group);
    return groups;
}

}  // namespace

NBGroupService::NBGroupService(std::shared_ptr<NBChatContext> context) : NBChatService(std::move(context)) {}

// ---- The tables

NBGroupService::Groups NBGroupService::groupListLocked() const { return valuesOf(loginGroupsDictionary_); }

// Returns a copy. Later changes to the table do not show in it.
NBGroupService::Groups NBGroupService::groupList() {
    std::lock_guard lock(groupListLock_);
    return groupListLocked();
}

// An empty id is answered as not found without taking the lock.
NBGroupService::GroupPtr NBGroupService::_loginGroupById(const std::string& groupId) {
    if (groupId.empty()) return nullptr;
    std::lock_guard lock(groupListLock_);
    auto found = loginGroupsDictionary_.find(groupId);
    return found == loginGroupsDictionary_.end() ? nullptr : found->second;
}

NBGroupService::GroupPtr NBGroupService::_publicGroupById(const std::string& groupId) {
    if (groupId.empty()) return nullptr;
    std::lock_guard lock(publicGroupsLock_);
    auto found = publicGroupsDictionary_.find(groupId);
    return found == publicGroupsDictionary_.end() ? nullptr : found->second;
}

NBGroupService::Groups NBGroupService::_publicGroups() {
    std::lock_guard lock(publicGroupsLock_);
    return valuesOf(publicGroupsDictionary_);
}

// Groups that are null or have an empty id are skipped. When an id repeats, the last group with it
// wins.
void NBGroupService::_resetLoginGroups(const Groups& groups) {
    std::lock_guard lock(groupListLock_);
    loginGroupsDictionary_.clear();
    for (const auto& group : groups)
        if (group && !group->groupId().empty()) loginGroupsDictionary_[group->groupId()] = group;
}

void NBGroupService::sendGroupListUpdate() {
    auto groups = groupList();
    events().invoke([groups](IChatManagerDelegate& d) { d.didUpdateGroupList(groups, std::nullopt); });
}

// Does nothing when logged out or when the id is empty. The store row is deleted and the list
// update sent only when the table actually held the group. With auto-delete on, the conversation
// is dropped either way.
void NBGroupService::_removeLoginGroupById(const std::string& groupId, bool append2Chat) {
    if (!isLoggedIn() || groupId.empty()) return;
    bool wasHeld = false;
    {
        std::lock_guard lock(groupListLock_);
        wasHeld = loginGroupsDictionary_.erase(groupId) != 0;
    }
    const bool deleteConversation = isAutoDeleteConversationWhenLeaveGroup();
    if (wasHeld) {
        context().store().deleteGroup(groupId, deleteConversation);
        if (append2Chat) sendGroupListUpdate();
    }
    if (deleteConversation) dropLeftGroupConversation(groupId, append2Chat);
}

// Empties both tables and marks my groups as not yet fetched from the server.
void NBGroupService::clearGroups() {
    Groups groups;
    {
        std::lock_guard lock(groupListLock_);
        groups = groupListLocked();
        loginGroupsDictionary_.clear();
    }
    // Outside the lock: a group's room may be reporting to us meanwhile.
    for (const auto& group : groups) {
        auto internal = group->internal();
        // Once its delegate is cleared and its notifications are unregistered, a dropped group can
        // no longer report a departure to this service.
        internal->setDelegate(nullptr);
        internal->unregisterNotifications();
    }
    {
        std::lock_guard lock(publicGroupsLock_);
        publicGroupsDictionary_.clear();
    }
    hasFetchedMyGroupsFromServer_ = false;
}

std::optional<std::string> NBGroupService::nickForAccount(const std::string& account, const std::string& groupId) {
    // An empty group id gives an empty nickname rather than none. The result is none when the
    // group is not mine or the account is not one of its occupants.
    if (groupId.empty()) return std::string();
    auto group = _loginGroupById(groupId);
    if (!group) return std::nullopt;
    auto occupant = group->occupantWithUsername(account);
    if (!occupant) return std::nullopt;
    return occupant->nickname();
}

// ---- Loading from the store and background joins

void NBGroupService::loadMyGroupsFromStore() {
    // The store load replaces my groups, announces the list and starts the background joins. Each
    // loaded group then gets groupDelegate as its delegate.
    if (auto groups = loadAllMyGroupsFromDatabaseWithAppend2Chat(true))
        for (const auto& group : *groups) group->internal()->setDelegate(groupDelegate());
}

std::optional<NBGroupService::Groups> NBGroupService::loadAllMyGroupsFromDatabaseWithAppend2Chat(bool append2Chat) {
    // When the store returns none, the function returns none before touching the table, announcing
    // anything or joining.
    auto groups = context().store().fetchAllGroupsForAccount(NBConfigManager::shareManager()->loginAccount(),
                                                             context().ignoredGroupIds());
    if (!groups) return std::nullopt;
    _resetLoginGroups(*groups);
    if (append2Chat) sendGroupListUpdate();
    _asyncJoinMyGroups(*groups);
    return groups;
}

void NBGroupService::_asyncJoinMyGroups(const Groups& groups) {
    // Skipped when logged out or disconnected. The joins run one after another on a global queue.
    if (!isLoggedIn() || !context().session().isConnected()) return;
    Queue::global()->async([service = weak(this), groups] {
        for (const auto& group : groups) {
            {
                // The strong reference lasts only for the check and is released before the
                // blocking join, so a join does not keep the service alive. A group that left my
                // groups in the meantime is skipped.
                auto self = service.lock();
                if (!self) return;
                if (!group || !self->_loginGroupById(group->groupId())) continue;
            }
            group->internal()->joinWithNick("");  // results are not looked at
        }
    });
}

// ---- Room lists from the session (chat_queue)

std::vector<XMPPGroupRoughInfo> NBGroupService::takeRoomList(std::vector<XMPPGroupRoughInfo>& holder) {
    // Moves the list out and leaves an empty one, so a reply is used by one fetch at most.
    std::lock_guard lock(roomListsLock_);
    return std::exchange(holder, {});
}

void NBGroupService::xmppDidFetchMyGroupsList(XMPPManager&, const std::vector<XMPPGroupRoughInfo>& groups) {
    {
        std::lock_guard lock(roomListsLock_);
        // The rooms are stored before the signal, so the waiting fetch finds them when it wakes.
        myRoomsList_ = groups;
    }
    context().semaphoreTracker()->signal(kFetchMyGroupsKey);
}

void NBGroupService::xmppDidFetchAllPublicGroups(XMPPManager&, const std::vector<XMPPGroupRoughInfo>& groups) {
    {
        std::lock_guard lock(roomListsLock_);
        publicRoomsList_ = groups;
    }
    context().semaphoreTracker()->signal(kFetchPublicGroupsKey);
}

// ---- My groups from the server

void NBGroupService::reconcileMyGroupsLocked(const std::vector<XMPPGroupRoughInfo>& rooms) {
    // The caller holds groupListLock_. A group the table already held is reused with its style
    // setting kept, and a new one is created for every other listed room. Example: held {A, B} and
    // the server lists {B, C}: B is reused, C is created, and A is deleted from the store.
    Groups old = groupListLocked();
    loginGroupsDictionary_.clear();
    auto self = groupDelegate();
    for (const auto& room : rooms) {
        const std::string groupId = context().usernameConverter().key2GroupId(room.groupJid, nullptr);
        if (groupId.empty()) continue;
        auto held = std::find_if(old.begin(), old.end(), [&](const auto& g) { return g->groupId() == groupId; });
        GroupPtr group;
        std::optional<NBGroupStyleSetting> setting;
        if (held != old.end()) {
            group = *held;
            setting = group->groupSetting();
            old.erase(held);
        } else {
            group = NBGroup::groupWithId(groupId, context().ignoredGroupIds());
        }
        auto internal = group->internal();
        internal->setGroupSubject(room.groupSubject);
        if (setting) internal->setGroupSetting(*setting);
        internal->setDelegate(self);
        loginGroupsDictionary_[groupId] = group;
    }
    // What the server no longer lists has left the user's groups; its messages are kept.
    for (const auto& gone : old) {
        // Passing false deletes only the group's row. Its conversation is removed only when
        // auto-delete is on.
        context().store().deleteGroup(gone->groupId(), false);
        if (isAutoDeleteConversationWhenLeaveGroup()) removeConversationByChatter(gone->groupId(), false, true);
    }
    // The reconciled list is written back to the store while the lock is still held.
    context().store().updateGroupsInfo(groupListLocked());
}

std::optional<NBGroupService::Groups> NBGroupService::fetchMyGroupsListWithError(Error* error) {
    // Clears the error first. Outcomes: logged out gives none; disconnected or cancelled gives the
    // cached list with an error; a timeout gives none; a server error gives the cached list with
    // that error, and the rooms are discarded.
    if (error) error->reset();
    auto fail = [error](NBError failure) {
        if (error) *error = std::move(failure);
    };
    if (!isLoggedIn()) {
        fail(NBError::make(NBErrorCode::NotLoggedIn));
        return std::nullopt;
    }
    auto& session = context().session();
    if (!session.isConnected()) {
        fail(NBError::make(NBErrorCode::ServerNotReachable));
        return groupList();
    }
    // Entered before the request, so an answer that comes at once is not lost.
    if (!context().semaphoreTracker()->reserve(kFetchMyGroupsKey)) {
        fail(NBError::make(NBErrorCode::Cancelled));
        return groupList();
    }
    session.fetchMyGroupsList();
    // Blocks for up to kGroupListWaitTimeout until xmppDidFetchMyGroupsList signals the key.
    auto outcome = context().semaphoreTracker()->waitReserved(kFetchMyGroupsKey, kGroupListWaitTimeout);
    if (!outcome || outcome->result() == NBSemaphoreWaitInfo::kCancelled) {
        fail(NBError::make(NBErrorCode::Cancelled));
        return groupList();
    }
    // The list is taken before the timeout check, so a reply that arrived by now is not reused by
    // the next fetch.
    auto rooms = takeRoomList(myRoomsList_);
    if (outcome->result() == NBSemaphoreWaitInfo::kTimedOut) {
        fail(NBError::make(NBErrorCode::ServerTimeout));
        return std::nullopt;
    }
    // The server's error, if any, comes with the wait's info. Only a clean answer marks my groups
    // as fetched and reconciles the table.
    Error failure = outcome->info() ? outcome->info()->error() : std::nullopt;
    if (!failure) {
        hasFetchedMyGroupsFromServer_ = true;
        std::lock_guard lock(groupListLock_);
        reconcileMyGroupsLocked(rooms);
    }
    auto groups = groupList();
    // Joins whatever list results, which after a server error is the unchanged cached list.
    _asyncJoinMyGroups(groups);
    if (failure) fail(*failure);
    return groups;
}

void NBGroupService::asyncFetchMyGroupsList() {
    asyncGroupEvent(
        [](NBGroupService& self, Error* error) { return self.fetchMyGroupsListWithError(error); },
        [](IChatManagerDelegate& d, const auto& groups, const Error& error) { d.didUpdateGroupList(groups, error); });
}

void NBGroupService::asyncFetchMyGroupsListWithCompletion(GroupListCompletion completion, GroupQueue queue) {
    // The completion is delivered through nb_complete on the given queue.
    asyncGroupCall([](NBGroupService& self, Error* error) { return self.fetchMyGroupsListWithError(error); },
                   [completion, queue](NBGroupService&, const auto& groups, const Error& error) {
                       nb_complete(queue, completion, groups, error);
                   });
}

// ---- Public groups

std::optional<NBGroupService::Groups> NBGroupService::fetchAllPublicGroupsWithError(Error* error) {
    // Works like the fetch of my groups, except that it does not require login and it rebuilds the
    // public table without touching the store.
    if (error) error->reset();
    auto fail = [error](NBError failure) {
        if (error) *error = std::move(failure);
    };
    auto& session = context().session();
    if (!session.isConnected()) {
        fail(NBError::make(NBErrorCode::ServerNotReachable));
        return _publicGroups();
    }
    if (!context().semaphoreTracker()->reserve(kFetchPublicGroupsKey)) {
        fail(NBError::make(NBErrorCode::Cancelled));
        return _publicGroups();
    }
    session.fetchAllPublicGroups();
    auto outcome = context().semaphoreTracker()->waitReserved(kFetchPublicGroupsKey, kGroupListWaitTimeout);
    if (!outcome || outcome->result() == NBSemaphoreWaitInfo::kCancelled) {
        fail(NBError::make(NBErrorCode::Cancelled));
        return _publicGroups();
    }
    auto rooms = takeRoomList(publicRoomsList_);
    if (outcome->result() == NBSemaphoreWaitInfo::kTimedOut) {
        fail(NBError::make(NBErrorCode::ServerTimeout));
        return std::nullopt;
    }
    {
        std::lock_guard lock(publicGroupsLock_);
        // The table is rebuilt from nothing, and rooms whose id is empty are skipped.
        // _loginGroupById takes groupListLock_ while publicGroupsLock_ is held, so any code that
        // needs both locks must take them in this order.
        publicGroupsDictionary_.clear();
        for (const auto& room : rooms) {
            const std::string groupId = context().usernameConverter().key2GroupId(room.groupJid, nullptr);
            if (groupId.empty()) continue;
            auto group = NBGroup::groupWithId(groupId, context().ignoredGroupIds());
            // A group of mine is this very object and keeps its delegate.
            if (!_loginGroupById(groupId)) group->internal()->setDelegate(nullptr);
            group->internal()->setGroupSubject(room.groupSubject);
            publicGroupsDictionary_[groupId] = group;
        }
    }
    // Returns a copy taken after the lock is released.
    return _publicGroups();
}

void NBGroupService::asyncFetchAllPublicGroups() {
    asyncGroupEvent([](NBGroupService& self, Error* error) { return self.fetchAllPublicGroupsWithError(error); },
                    [](IChatManagerDelegate& d, const auto& groups, const Error& error) {
                        d.didFetchAllPublicGroups(groups, error);
                    });
}

void NBGroupService::asyncFetchAllPublicGroupsWithCompletion(GroupListCompletion completion, GroupQueue queue) {
    asyncGroupCall([](NBGroupService& self, Error* error) { return self.fetchAllPublicGroupsWithError(error); },
                   [completion, queue](NBGroupService&, const auto& groups, const Error& error) {
                       nb_complete(queue, completion, groups, error);
                   });
}
