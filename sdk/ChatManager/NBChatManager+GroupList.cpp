// My groups and the public groups of the chat manager: the two tables, loading my groups from the
// store, fetching both lists from the server and reconciling my groups with the answer, removing
// one of my groups, and joining my rooms in the background.
#include <algorithm>
#include <utility>

#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/ChatManager/NBCompletion.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/NBSemaphoreTracker.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace {

using Queue = platform::dispatch::Queue;

// Short name for the shared store used throughout this file.
DXDBManager& store() { return DXDBManager::sharedInstance(); }

// std::map iterates by key, so the groups come out sorted by id; for example, ids "b", "a" come
// out as a, b.
NBChatManager::Groups valuesOf(const std::map<std::string, std::shared_ptr<NBGroup>>& table) {
    NBChatManager::Groups groups;
    groups.reserve(table.size());
    for (const auto& [id, group] : table) groups.push_back(group);
    return groups;
}

}  // namespace

// ---- The tables

NBChatManager::Groups NBChatManager::groupListLocked() const { return valuesOf(loginGroupsDictionary_); }

NBChatManager::Groups NBChatManager::groupList() {
    std::lock_guard lock(groupListLock_);
    // groupListLocked expects the caller to hold groupListLock_; this is the form that takes it.
    return groupListLocked();
}

NBChatManager::GroupPtr NBChatManager::_loginGroupById(const std::string& groupId) {
    // An empty id returns null without taking the lock.
    if (groupId.empty()) return nullptr;
    std::lock_guard lock(groupListLock_);
    auto found = loginGroupsDictionary_.find(groupId);
    return found == loginGroupsDictionary_.end() ? nullptr : found->second;
}

NBChatManager::GroupPtr NBChatManager::_publicGroupById(const std::string& groupId) {
    if (groupId.empty()) return nullptr;
    std::lock_guard lock(publicGroupsLock_);
    auto found = publicGroupsDictionary_.find(groupId);
    return found == publicGroupsDictionary_.end() ? nullptr : found->second;
}

NBChatManager::Groups NBChatManager::_publicGroups() {
    std::lock_guard lock(publicGroupsLock_);
    return valuesOf(publicGroupsDictionary_);
}

// Groups that are null or have an empty id are skipped. When two share an id, the later one wins.
void NBChatManager::_resetLoginGroups(const Groups& groups) {
    std::lock_guard lock(groupListLock_);
    loginGroupsDictionary_.clear();
    for (const auto& group : groups)
        if (group && !group->groupId().empty()) loginGroupsDictionary_[group->groupId()] = group;
}

void NBChatManager::sendGroupListUpdate() {
    // The snapshot is taken before the delegates run, so they receive a fixed list.
    auto groups = groupList();
    delegates_->invoke([groups](IChatManagerDelegate& d) { d.didUpdateGroupList(groups, std::nullopt); });
}

void NBChatManager::_removeLoginGroupById(const std::string& groupId, bool append2Chat) {
    // Does nothing when logged out or given an empty id.
    if (!isLoggedIn() || groupId.empty()) return;
    bool wasHeld = false;
    {
        std::lock_guard lock(groupListLock_);
        wasHeld = loginGroupsDictionary_.erase(groupId) != 0;
    }
    const bool deleteConversation = isAutoDeleteConversationWhenLeaveGroup();
    // The store row is deleted only when the group was in the table.
    if (wasHeld) {
        store().deleteGroup(groupId, deleteConversation);
        if (append2Chat) sendGroupListUpdate();
    }
    // The conversation is removed whenever auto-delete is on, even if the group was not held.
    if (!deleteConversation) return;
    std::shared_ptr<NBConversation> conversation;
    {
        std::lock_guard lock(conversationsLock_);
        auto found = conversationsDictionary_.find(groupId);
        if (found == conversationsDictionary_.end()) return;
        conversation = found->second;
        conversationsDictionary_.erase(found);
    }
    // Counted before removeAllMessages, to decide whether an unread-count event is needed.
    const uint64_t unread = conversation->unreadMessagesCount();
    conversation->removeAllMessages();
    // Without append2Chat, nothing is reported: no count event and no conversation-list update.
    if (!append2Chat) return;
    if (unread > 0 && conversation->enableUnreadMessagesCountEvent()) sendUnreadMessagesCountChanged();
    sendConversationListUpdate(conversations());
}

// ---- Loading from the store and background joins

std::optional<NBChatManager::Groups> NBChatManager::loadAllMyGroupsFromDatabaseWithAppend2Chat(bool append2Chat) {
    // If the store returns nothing, the table is left unchanged and nullopt is returned.
    auto groups = store().fetchAllGroupsForAccount(NBConfigManager::shareManager()->loginAccount());
    if (!groups) return std::nullopt;
    _resetLoginGroups(*groups);
    if (append2Chat) sendGroupListUpdate();
    // The joins start after the table is reset, because each join first checks that its group is
    // still held.
    _asyncJoinMyGroups(*groups);
    return groups;
}

void NBChatManager::_asyncJoinMyGroups(const Groups& groups) {
    // Returns quietly when logged out or disconnected.
    if (!isLoggedIn() || !XMPPManager::sharedInstance()->isConnected()) return;
    // A weak pointer, so a long join loop does not keep the manager alive.
    std::weak_ptr<NBChatManager> weak = weak_from_this();
    Queue::global()->async([weak, groups] {
        for (const auto& group : groups) {
            {
                // The strong reference ends at the closing brace, before the blocking join. A
                // group removed from the table since the list was taken is skipped.
                auto self = weak.lock();
                if (!self) return;
                if (!group || !self->_loginGroupById(group->groupId())) continue;
            }
            group->internal()->joinWithNick("");  // results are not looked at
        }
    });
}

// ---- Room lists from the session (chat_queue)

std::vector<XMPPGroupRoughInfo> NBChatManager::takeRoomList(std::vector<XMPPGroupRoughInfo>& holder) {
    std::lock_guard lock(roomListsLock_);
    // Leaves the holder empty, so the next fetch cannot read this list.
    return std::exchange(holder, {});
}

void NBChatManager::xmppDidFetchMyGroupsList(XMPPManager&, const std::vector<XMPPGroupRoughInfo>& groups) {
    {
        std::lock_guard lock(roomListsLock_);
        // Stored before the signal, so the waiter finds it.
        myRoomsList_ = groups;
    }
    semaphoreTracker_->signal(kFetchMyGroupsKey);
}

void NBChatManager::xmppDidFetchAllPublicGroups(XMPPManager&, const std::vector<XMPPGroupRoughInfo>& groups) {
    {
        std::lock_guard lock(roomListsLock_);
        publicRoomsList_ = groups;
    }
    semaphoreTracker_->signal(kFetchPublicGroupsKey);
}

// ---- My groups from the server

void NBChatManager::reconcileMyGroupsLocked(const std::vector<XMPPGroupRoughInfo>& rooms) {
    // Must run under groupListLock_. Held objects are reused, keeping their settings. For example,
    // old {a, b} and rooms {b, c}: b is reused, c is created, and a is deleted from the store.
    Groups old = groupListLocked();
    loginGroupsDictionary_.clear();
    auto self = shared_from_this();
    for (const auto& room : rooms) {
        const std::string groupId = usernameConverter_->key2GroupId(room.groupJid, nullptr);
        // Rooms whose address converts to an empty id are skipped.
        if (groupId.empty()) continue;
        auto held = std::find_if(old.begin(), old.end(), [&](const auto& g) { return g->groupId() == groupId; });
        GroupPtr group;
        std::optional<NBGroupStyleSetting> setting;
        if (held != old.end()) {
            group = *held;
            setting = group->groupSetting();
            old.erase(held);
        } else {
            group = NBGroup::groupWithId(groupId);
        }
        auto internal = group->internal();
        internal->setGroupSubject(room.groupSubject);
        // The saved setting is put back after the subject is set.
        if (setting) internal->setGroupSetting(*setting);
        internal->setDelegate(self);
        loginGroupsDictionary_[groupId] = group;
    }
    // What the server no longer lists has left the user's groups; its messages are kept.
    for (const auto& gone : old) {
        store().deleteGroup(gone->groupId(), false);
        if (isAutoDeleteConversationWhenLeaveGroup()) removeConversationByChatter(gone->groupId(), false, true);
    }
    // The whole rebuilt table is written to the store.
    store().updateGroupsInfo(groupListLocked());
}

// Not logged in and timeout return nullopt. Not connected and cancellation return the held list
// along with the error. A server error leaves the table as it was but still returns it, together
// with the error.
std::optional<NBChatManager::Groups> NBChatManager::fetchMyGroupsListWithError(Error* error) {
    if (error) error->reset();
    auto fail = [error](NBError failure) {
        if (error) *error = std::move(failure);
    };
    if (!isLoggedIn()) {
        fail(NBError(1002, kNotLoggedText));
        return std::nullopt;
    }
    auto session = XMPPManager::sharedInstance();
    if (!session->isConnected()) {
        fail(NBError(1003, kServerNotReachableText));
        return groupList();
    }
    // Entered before the request, so an answer that comes at once is not lost.
    if (!semaphoreTracker_->reserve(kFetchMyGroupsKey)) {
        fail(NBError(1010, "cancelled"));
        return groupList();
    }
    session->fetchMyGroupsList();
    auto outcome = semaphoreTracker_->waitReserved(kFetchMyGroupsKey, kGroupListWaitTimeout);
    if (!outcome || outcome->result() == NBSemaphoreWaitInfo::kCancelled) {
        fail(NBError(1010, "cancelled"));
        return groupList();
    }
    // Emptied on every path past the wait, before the timeout check.
    auto rooms = takeRoomList(myRoomsList_);
    if (outcome->result() == NBSemaphoreWaitInfo::kTimedOut) {
        fail(NBError(1004, "server timeout"));
        return std::nullopt;
    }
    Error failure = outcome->info() ? outcome->info()->error() : std::nullopt;
    if (!failure) {
        // Set only when the server's answer carried no error.
        hasFetchedMyGroupsFromServer_ = true;
        std::lock_guard lock(groupListLock_);
        reconcileMyGroupsLocked(rooms);
    }
    auto groups = groupList();
    // The held groups are joined even when the fetch failed.
    _asyncJoinMyGroups(groups);
    if (failure) fail(*failure);
    return groups;
}

void NBChatManager::asyncFetchMyGroupsList() {
    // The fetch result and its error go to the delegates through didUpdateGroupList.
    asyncGroupEvent(
        [](NBChatManager& self, Error* error) { return self.fetchMyGroupsListWithError(error); },
        [](IChatManagerDelegate& d, const auto& groups, const Error& error) { d.didUpdateGroupList(groups, error); });
}

void NBChatManager::asyncFetchMyGroupsListWithCompletion(GroupListCompletion completion, GroupQueue queue) {
    asyncGroupCall([](NBChatManager& self, Error* error) { return self.fetchMyGroupsListWithError(error); },
                   [completion, queue](NBChatManager&, const auto& groups, const Error& error) {
                       nb_complete(queue, completion, groups, error);
                   });
}

// ---- Public groups

std::optional<NBChatManager::Groups> NBChatManager::fetchAllPublicGroupsWithError(Error* error) {
    // Unlike my groups, there is no login check here, only a connection check. The table is
    // rebuilt from scratch on each successful answer.
    if (error) error->reset();
    auto fail = [error](NBError failure) {
        if (error) *error = std::move(failure);
    };
    auto session = XMPPManager::sharedInstance();
    if (!session->isConnected()) {
        fail(NBError(1003, kServerNotReachableText));
        return _publicGroups();
    }
    if (!semaphoreTracker_->reserve(kFetchPublicGroupsKey)) {
        fail(NBError(1010, "cancelled"));
        return _publicGroups();
    }
    session->fetchAllPublicGroups();
    auto outcome = semaphoreTracker_->waitReserved(kFetchPublicGroupsKey, kGroupListWaitTimeout);
    if (!outcome || outcome->result() == NBSemaphoreWaitInfo::kCancelled) {
        fail(NBError(1010, "cancelled"));
        return _publicGroups();
    }
    // Emptied before the timeout check, as for my groups.
    auto rooms = takeRoomList(publicRoomsList_);
    if (outcome->result() == NBSemaphoreWaitInfo::kTimedOut) {
        fail(NBError(1004, "server timeout"));
        return std::nullopt;
    }
    {
        std::lock_guard lock(publicGroupsLock_);
        publicGroupsDictionary_.clear();
        for (const auto& room : rooms) {
            const std::string groupId = usernameConverter_->key2GroupId(room.groupJid, nullptr);
            if (groupId.empty()) continue;
            auto group = NBGroup::groupWithId(groupId);
            // A group of mine is this very object and keeps its delegate.
            if (!_loginGroupById(groupId)) group->internal()->setDelegate(nullptr);
            group->internal()->setGroupSubject(room.groupSubject);
            publicGroupsDictionary_[groupId] = group;
        }
    }
    // Returns a fresh snapshot taken under the lock.
    return _publicGroups();
}

void NBChatManager::asyncFetchAllPublicGroups() {
    asyncGroupEvent([](NBChatManager& self, Error* error) { return self.fetchAllPublicGroupsWithError(error); },
                    [](IChatManagerDelegate& d, const auto& groups, const Error& error) {
                        d.didFetchAllPublicGroups(groups, error);
                    });
}

void NBChatManager::asyncFetchAllPublicGroupsWithCompletion(GroupListCompletion completion, GroupQueue queue) {
    asyncGroupCall([](NBChatManager& self, Error* error) { return self.fetchAllPublicGroupsWithError(error); },
                   [completion, queue](NBChatManager&, const auto& groups, const Error& error) {
                       nb_complete(queue, completion, groups, error);
                   });
}
