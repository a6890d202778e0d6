// The group service of the chat manager: checks each request, drives the group's own operations,
// keeps my groups in memory and in the store, and reports. Every operation's two asynchronous
// forms come from its blocking form through asyncGroupCall.
#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/NBCompletion.h"
#include "sdk/ChatManager/NBGroupService.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/catagory/NSDate+NBCategory.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace {

using Error = NBGroupService::Error;
using GroupPtr = NBGroupService::GroupPtr;
using Usernames = NBGroupService::Usernames;

// Caps the loop in _createGroup: at most three fresh ids are tried, and when the third also comes
// back as GroupIdTaken, that error is what the caller receives.
constexpr int kCreateAttempts = 3;  // ids tried by one create

// Takes the login account from the config manager on each call, so it follows the current login;
// with no account it yields an empty string rather than failing.
std::string ownName() { return NBConfigManager::shareManager()->loginAccount().value_or(""); }

// Writes the error (when the caller wants it) and answers `result`.
template <class Result>
Result failWith(Error* error, NBError failure, Result result) {
    // A null `error` means the caller does not want the error, so it is skipped and only `result`
    // carries the failure.
    if (error) *error = std::move(failure);
    return result;
}

// Shorthand for the many checks whose failure answers with an empty group pointer.
GroupPtr fail(Error* error, NBError failure) { return failWith(error, std::move(failure), GroupPtr()); }

// Keeps the order of `names` and drops every copy of the login name. Other duplicates stay, so
// {"a", "me", "a"} becomes {"a", "a"}.
Usernames withoutOwnName(const Usernames& names) {
    // Built fresh so the caller's list is left untouched for its own completion, as
    // asyncAddOccupants passes the original occupants on.
    Usernames others;
    const std::string own = ownName();
    for (const auto& name : names)
        if (name != own) others.push_back(name);
    return others;
}

// A linear scan; the lists it sees are member, admin and ban lists held by one group.
bool contains(const Usernames& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The completion form of an operation whose completion takes its result and error.
template <class Completion>
auto completeWith(Completion completion, NBGroupService::GroupQueue queue) {
    // Adapts a caller's completion to the (service, result, error) shape asyncGroupCall hands
    // back. The completion and queue are captured by value because the lambda outlives this call.
    return [completion, queue](NBGroupService&, const auto& result, const Error& error) {
        // nb_complete receives the queue, so the queue decides where the caller's completion runs.
        nb_complete(queue, completion, result, error);
    };
}

}  // namespace

// ---- Checks

GroupPtr NBGroupService::checkedLoginGroup(const std::string& groupId, const NBErrorText& notHeld, Error* error) {
    // Cleared first, so a group returned from here always comes with an empty error.
    if (error) error->reset();
    // The checks run in a fixed order: login, then id, then membership. A logged-out call with an
    // empty id therefore reports NotLoggedIn.
    if (!isLoggedIn()) return fail(error, NBError::make(NBErrorCode::NotLoggedIn));
    if (groupId.empty()) return fail(error, NBError::make(NBErrorCode::InvalidGroupId));
    auto group = _loginGroupById(groupId);
    // The caller picks the "not held" text: leave and destroy say the group does not exist, while
    // member and subject changes say the user is not a member.
    if (!group) return fail(error, NBError::make(notHeld));
    return group;
}

// ---- Creation

std::string NBGroupService::nextGroupId() {
    // Milliseconds since 1970, rounded to the nearest whole by adding 0.5 before truncation:
    // 1000.6 becomes 1001.
    const auto now = static_cast<int64_t>(nb_timeIntervalSince1970InMilliSecond(platform::Date::now()) + 0.5);
    auto last = lastGroupId_.load();
    int64_t id;
    do {
        // Ids rise strictly even within one millisecond. With now = 1000 and last = 1000 the id is
        // 1001, and a clock that moved back still gets last + 1.
        id = std::max(now, last + 1);
    } while (!lastGroupId_.compare_exchange_weak(last, id));
    return std::to_string(id);
}

GroupPtr NBGroupService::_createGroup(const std::string& subject, const std::string& description,
                                      const Usernames& invitees, const std::string& welcomeMessage,
                                      NBGroupStyleSetting& setting, const std::string& nickname, bool isAnonymous,
                                      Error* error) {
    // The error is reset up front because every path below either fails early or writes the last
    // attempt's result at the end.
    if (error) error->reset();
    if (!isLoggedIn()) return fail(error, NBError::make(NBErrorCode::NotLoggedIn));
    // The creator is never invited to their own group, whatever the caller passed.
    const Usernames others = withoutOwnName(invitees);
    // The limit counts the invitees plus the creator. With a maximum of 3, {"a", "b", "me"} leaves
    // 2 others (2 + 1 = 3, allowed), while {"a", "b", "c"} gives 4 and fails before any request.
    // The comparison is done in unsigned 64-bit.
    if (static_cast<uint64_t>(setting.groupMaxUsersCount()) < others.size() + 1)
        return fail(error, NBError::make(NBErrorTexts::GroupMembersLimitReached));

    // `setting` is the caller's own object by reference, so the caller sees the anonymous style
    // afterwards; the async forms pass a copy for this reason.
    if (isAnonymous) setting.setGroupStyle(NBGroupStylePublicAnonymous);
    // For anonymous groups the text "true" is sent and stored as the description in place of the
    // caller's; the normal create keeps the caller's description.
    const std::string storedDescription = isAnonymous ? "true" : description;
    GroupPtr group;
    Error result;
    // A room already there (somebody made a group in the same millisecond) turns the create away;
    // it is tried again under a later millisecond.
    for (int attempt = 1;; ++attempt) {
        // Each attempt builds a new group object under a new id, so a rejected id leaves nothing
        // behind in the service.
        group = NBGroup::groupWithId(nextGroupId(), context().ignoredGroupIds());
        auto internal = group->internal();
        // The delegate is set before the create request so that room events arriving during
        // creation are routed to the service.
        internal->setDelegate(groupDelegate());
        // The anonymous create takes the nickname and no invitees. The normal create takes the
        // invitees without the creator and ignores the nickname.
        result = isAnonymous ? internal->createAnonymousGroupWithSubject(subject, storedDescription, nickname,
                                                                         welcomeMessage, setting)
                             : internal->createGroupWithSubject(subject, description, others, welcomeMessage, setting);
        // Any result other than GroupIdTaken ends the loop at once, success included; the third
        // GroupIdTaken ends it as well.
        if (result != NBError::make(NBErrorTexts::GroupIdTaken) || attempt == kCreateAttempts) break;
    }
    // An empty result means success; only then is the group held, given its local fields, stored
    // and announced.
    if (!result) {
        auto internal = group->internal();
        {
            // The dictionary of held groups is shared across threads and every write to it in this
            // file happens under groupListLock_.
            std::lock_guard lock(groupListLock_);
            loginGroupsDictionary_[group->groupId()] = group;
        }
        // Owner, subject, description and setting are set locally before the store insert, so the
        // stored row carries them.
        internal->setOwner(ownName());
        internal->setGroupSubject(subject);
        internal->setGroupDescription(storedDescription);
        internal->setGroupSetting(setting);
        context().store().insertGroup(group);
        // Listeners hear about the new group only after it is both held and stored.
        sendGroupListUpdate();
    }
    // On failure the last attempt's group is still returned, so callers must judge success by the
    // error, not by a null pointer.
    if (error) *error = result;
    return group;
}

GroupPtr NBGroupService::createGroupWithSubject(const std::string& subject, const std::string& description,
                                                const Usernames& invitees, const std::string& welcomeMessage,
                                                NBGroupStyleSetting& setting, Error* error) {
    return _createGroup(subject, description, invitees, welcomeMessage, setting, "", false, error);
}

void NBGroupService::asyncCreateGroupWithSubject(const std::string& subject, const std::string& description,
                                                 const Usernames& invitees, const std::string& welcomeMessage,
                                                 const NBGroupStyleSetting& setting) {
    asyncGroupEvent(
        [=](NBGroupService& self, Error* error) {
            // The setting is captured const by value; the copy gives createGroupWithSubject the
            // mutable reference it takes without touching the captured setting.
            auto copy = setting;
            return self.createGroupWithSubject(subject, description, invitees, welcomeMessage, copy, error);
        },
        [](IChatManagerDelegate& d, const GroupPtr& group, const Error& error) {
            // The delegate form reports through groupDidCreateWithError with the same group and
            // error that the blocking form produced.
            d.groupDidCreateWithError(group, error);
        });
}

void NBGroupService::asyncCreateGroupWithSubject(const std::string& subject, const std::string& description,
                                                 const Usernames& invitees, const std::string& welcomeMessage,
                                                 const NBGroupStyleSetting& setting, GroupCompletion completion,
                                                 GroupQueue queue) {
    // Same work as the delegate form above; only the reporting differs, going to the caller's
    // completion on the caller's queue.
    asyncGroupCall(
        [=](NBGroupService& self, Error* error) {
            auto copy = setting;
            return self.createGroupWithSubject(subject, description, invitees, welcomeMessage, copy, error);
        },
        completeWith(completion, queue));
}

GroupPtr NBGroupService::createAnonymousGroupWithSubject(const std::string& subject, const std::string& description,
                                                         const std::string& welcomeMessage, const std::string& nickname,
                                                         NBGroupStyleSetting& setting, Error* error) {
    // Anonymous groups take no invitees, so the member limit checks only the creator against the
    // setting.
    return _createGroup(subject, description, {}, welcomeMessage, setting, nickname, true, error);
}

void NBGroupService::asyncCreateAnonymousGroupWithSubject(const std::string& subject, const std::string& description,
                                                          const std::string& welcomeMessage,
                                                          const std::string& nickname,
                                                          const NBGroupStyleSetting& setting) {
    asyncGroupEvent(
        [=](NBGroupService& self, Error* error) {
            auto copy = setting;
            // The copy takes the anonymous style that _createGroup writes, leaving the captured
            // setting as the caller gave it.
            return self.createAnonymousGroupWithSubject(subject, description, welcomeMessage, nickname, copy, error);
        },
        [](IChatManagerDelegate& d, const GroupPtr& group, const Error& error) {
            d.groupDidCreateWithError(group, error);
        });
}

void NBGroupService::asyncCreateAnonymousGroupWithSubject(const std::string& subject, const std::string& description,
                                                          const std::string& welcomeMessage,
                                                          const std::string& nickname,
                                                          const NBGroupStyleSetting& setting,
                                                          GroupCompletion completion, GroupQueue queue) {
    asyncGroupCall(
        [=](NBGroupService& self, Error* error) {
            auto copy = setting;
            return self.createAnonymousGroupWithSubject(subject, description, welcomeMessage, nickname, copy, error);
        },
        completeWith(completion, queue));
}

// ---- Leaving and destroying

GroupPtr NBGroupService::_checkBeforeExitOrDestroyGroup(const std::string& groupId, Error* error) {
    // Both leave and destroy need a held group and report GroupDoesNotExist when the group is not
    // held.
    auto group = checkedLoginGroup(groupId, NBErrorTexts::GroupDoesNotExist, error);
    // Our own departure is reported by the operation, not again by the room.
    if (group) group->internal()->setDelegate(nullptr);
    return group;
}

GroupPtr NBGroupService::leaveGroup(const std::string& groupId, Error* error) {
    // Returns null only when the checks fail; after a request the group is returned whatever the
    // outcome.
    auto group = _checkBeforeExitOrDestroyGroup(groupId, error);
    if (!group) return nullptr;
    auto result = group->internal()->exitGroup();
    // The group is dropped from the held groups only when the server accepted the exit.
    if (!result) _removeLoginGroupById(groupId, true);
    if (error) *error = result;
    return group;
}

void NBGroupService::asyncLeaveGroup(const std::string& groupId) {
    asyncGroupEvent([=](NBGroupService& self, Error* error) { return self.leaveGroup(groupId, error); },
                    [](IChatManagerDelegate& d, const GroupPtr& group, const Error& error) {
                        // The delegate form tells the delegate why the group is gone: the user
                        // left.
                        d.groupDidLeaveError(group, NBGroupLeaveReasonUserLeave, error);
                    });
}

void NBGroupService::asyncLeaveGroup(const std::string& groupId, LeaveCompletion completion, GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self, Error* error) { return self.leaveGroup(groupId, error); },
                   [completion, queue](NBGroupService&, const GroupPtr& group, const Error& error) {
                       // The reason is handed over as an int64_t so the completion sees the same
                       // value the delegate form passes.
                       nb_complete(queue, completion, group, int64_t(NBGroupLeaveReasonUserLeave), error);
                   });
}

GroupPtr NBGroupService::destroyGroup(const std::string& groupId, Error* error) {
    auto group = _checkBeforeExitOrDestroyGroup(groupId, error);
    if (!group) return nullptr;
    // Unlike leaveGroup this asks for the whole room to be destroyed; the bookkeeping afterwards
    // is the same.
    auto result = group->internal()->destroyGroup();
    if (!result) _removeLoginGroupById(groupId, true);
    if (error) *error = result;
    return group;
}

void NBGroupService::asyncDestroyGroup(const std::string& groupId) {
    asyncGroupEvent([=](NBGroupService& self, Error* error) { return self.destroyGroup(groupId, error); },
                    [](IChatManagerDelegate& d, const GroupPtr& group, const Error& error) {
                        // Reported through the same groupDidLeaveError callback as a leave, told
                        // apart by the Destroyed reason.
                        d.groupDidLeaveError(group, NBGroupLeaveReasonDestroyed, error);
                    });
}

void NBGroupService::asyncDestroyGroup(const std::string& groupId, LeaveCompletion completion, GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self, Error* error) { return self.destroyGroup(groupId, error); },
                   [completion, queue](NBGroupService&, const GroupPtr& group, const Error& error) {
                       nb_complete(queue, completion, group, int64_t(NBGroupLeaveReasonDestroyed), error);
                   });
}

// ---- Members, bans, subject and description

namespace {

// Shared reporter for every operation whose delegate form ends in groupDidUpdateInfo, including
// the operations that are not offered.
void sendGroupUpdate(IChatManagerDelegate& d, const GroupPtr& group, const Error& error) {
    d.groupDidUpdateInfo(group, error);
}

}  // namespace

GroupPtr NBGroupService::addOccupants(const Usernames& occupants, const std::string& groupId,
                                      const std::string& welcomeMessage, Error* error) {
    // Only held groups can invite; others answer NotGroupMember.
    auto group = checkedLoginGroup(groupId, NBErrorTexts::NotGroupMember, error);
    if (!group) return nullptr;
    // The own name is stripped, but unlike changeMembers an empty list is still passed on to
    // invite.
    auto result = group->internal()->invite(withoutOwnName(occupants), welcomeMessage);
    if (error) *error = result;
    return group;
}

void NBGroupService::asyncAddOccupants(const Usernames& occupants, const std::string& groupId,
                                       const std::string& welcomeMessage) {
    asyncGroupEvent([=](NBGroupService& self,
                        Error* error) { return self.addOccupants(occupants, groupId, welcomeMessage, error); },
                    sendGroupUpdate);
}

void NBGroupService::asyncAddOccupants(const Usernames& occupants, const std::string& groupId,
                                       const std::string& welcomeMessage, AddOccupantsCompletion completion,
                                       GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self,
                       Error* error) { return self.addOccupants(occupants, groupId, welcomeMessage, error); },
                   [=](NBGroupService&, const GroupPtr& group, const Error& error) {
                       // The completion receives the occupants exactly as the caller passed them,
                       // own name included, together with the welcome message.
                       nb_complete(queue, completion, occupants, group, welcomeMessage, error);
                   });
}

// Shared path for remove, block and unblock. `operation` runs against the held group's internal
// object with the own name already taken out.
GroupPtr NBGroupService::changeMembers(const Usernames& occupants, const std::string& groupId, Error* error,
                                       const std::function<Error(NBGroupInternal&, const Usernames&)>& operation) {
    auto group = checkedLoginGroup(groupId, NBErrorTexts::NotGroupMember, error);
    // An empty list returns the held group with the error cleared by checkedLoginGroup, and no
    // request is sent.
    if (!group || occupants.empty()) return group;
    const Usernames others = withoutOwnName(occupants);
    // A list made only of the user's own name ends the same way, as a success with no request.
    if (others.empty()) return group;
    auto result = operation(*group->internal(), others);
    if (error) *error = result;
    return group;
}

GroupPtr NBGroupService::removeOccupants(const Usernames& occupants, const std::string& groupId, Error* error) {
    return changeMembers(occupants, groupId, error, [this](NBGroupInternal& internal, const Usernames& names) {
        auto result = internal.removeOccupants(names);
        // Only removal rewrites the stored group, and only when the server accepted it; block and
        // unblock leave the store as it was.
        if (!result) context().store().replaceGroup(internal.group());
        return result;
    });
}

void NBGroupService::asyncRemoveOccupants(const Usernames& occupants, const std::string& groupId) {
    asyncGroupEvent([=](NBGroupService& self, Error* error) { return self.removeOccupants(occupants, groupId, error); },
                    sendGroupUpdate);
}

void NBGroupService::asyncRemoveOccupants(const Usernames& occupants, const std::string& groupId,
                                          GroupCompletion completion, GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self, Error* error) { return self.removeOccupants(occupants, groupId, error); },
                   completeWith(completion, queue));
}

GroupPtr NBGroupService::blockOccupants(const Usernames& occupants, const std::string& groupId, Error* error) {
    return changeMembers(occupants, groupId, error, [](NBGroupInternal& internal, const Usernames& names) {
        // Blocking and unblocking change only what the group's internal object holds; this service
        // keeps nothing for them.
        return internal.blockOccupants(names);
    });
}

void NBGroupService::asyncBlockOccupants(const Usernames& occupants, const std::string& groupId) {
    asyncGroupEvent([=](NBGroupService& self, Error* error) { return self.blockOccupants(occupants, groupId, error); },
                    sendGroupUpdate);
}

void NBGroupService::asyncBlockOccupants(const Usernames& occupants, const std::string& groupId,
                                         GroupCompletion completion, GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self, Error* error) { return self.blockOccupants(occupants, groupId, error); },
                   completeWith(completion, queue));
}

GroupPtr NBGroupService::unblockOccupants(const Usernames& occupants, const std::string& groupId, Error* error) {
    return changeMembers(occupants, groupId, error, [](NBGroupInternal& internal, const Usernames& names) {
        return internal.unblockOccupants(names);
    });
}

void NBGroupService::asyncUnblockOccupants(const Usernames& occupants, const std::string& groupId) {
    asyncGroupEvent(
        [=](NBGroupService& self, Error* error) { return self.unblockOccupants(occupants, groupId, error); },
        sendGroupUpdate);
}

void NBGroupService::asyncUnblockOccupants(const Usernames& occupants, const std::string& groupId,
                                           GroupCompletion completion, GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self, Error* error) { return self.unblockOccupants(occupants, groupId, error); },
                   completeWith(completion, queue));
}

GroupPtr NBGroupService::changeGroupSubject(const std::string& subject, const std::string& groupId, Error* error) {
    auto group = checkedLoginGroup(groupId, NBErrorTexts::NotGroupMember, error);
    // Setting the subject the group already has is a success with no request.
    if (!group || group->groupSubject() == subject) return group;
    auto result = group->internal()->changeSubject(subject);
    if (error) *error = result;
    return group;
}

void NBGroupService::asyncChangeGroupSubject(const std::string& subject, const std::string& groupId) {
    asyncGroupEvent(
        [=](NBGroupService& self, Error* error) { return self.changeGroupSubject(subject, groupId, error); },
        sendGroupUpdate);
}

void NBGroupService::asyncChangeGroupSubject(const std::string& subject, const std::string& groupId,
                                             GroupCompletion completion, GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self, Error* error) { return self.changeGroupSubject(subject, groupId, error); },
                   completeWith(completion, queue));
}

GroupPtr NBGroupService::changeDescription(const std::string& description, const std::string& groupId, Error* error) {
    auto group = checkedLoginGroup(groupId, NBErrorTexts::NotGroupMember, error);
    // Same rule as the subject: an unchanged description sends nothing and reports no error.
    if (!group || group->groupDescription() == description) return group;
    auto result = group->internal()->changeDescription(description);
    if (error) *error = result;
    return group;
}

void NBGroupService::asyncChangeDescription(const std::string& description, const std::string& groupId) {
    asyncGroupEvent(
        [=](NBGroupService& self, Error* error) { return self.changeDescription(description, groupId, error); },
        sendGroupUpdate);
}

void NBGroupService::asyncChangeDescription(const std::string& description, const std::string& groupId,
                                            GroupCompletion completion, GroupQueue queue) {
    asyncGroupCall(
        [=](NBGroupService& self, Error* error) { return self.changeDescription(description, groupId, error); },
        completeWith(completion, queue));
}

// ---- Information, members and bans of any group

GroupPtr NBGroupService::fetchGroupInfo(const std::string& groupId, Error* error) {
    // The short forms include the occupant list.
    return fetchGroupInfo(groupId, true, error);
}

void NBGroupService::asyncFetchGroupInfo(const std::string& groupId) { asyncFetchGroupInfo(groupId, true); }

void NBGroupService::asyncFetchGroupInfo(const std::string& groupId, GroupCompletion completion, GroupQueue queue) {
    asyncFetchGroupInfo(groupId, true, std::move(completion), std::move(queue));
}

GroupPtr NBGroupService::fetchGroupInfo(const std::string& groupId, bool includesOccupantList, Error* error) {
    if (error) error->reset();
    if (groupId.empty()) return fail(error, NBError::make(NBErrorCode::InvalidGroupId));
    // Looked up in order: held groups, then public groups, then a new object for the id. Any group
    // can be fetched, held or not.
    auto held = _loginGroupById(groupId);
    auto group = held ? held : _publicGroupById(groupId);
    if (!group) group = NBGroup::groupWithId(groupId, context().ignoredGroupIds());
    // A fetch error returns null, unlike most operations here, which hand back the group along
    // with the error.
    if (auto result = group->internal()->fetchGroupInfoWithOccupants(includesOccupantList)) return fail(error, *result);
    // Only held groups are written back to the store; public or new objects stay in memory only.
    if (held) context().store().replaceGroup(held);
    return group;
}

void NBGroupService::asyncFetchGroupInfo(const std::string& groupId, bool includesOccupantList) {
    asyncGroupEvent(
        [=](NBGroupService& self, Error* error) { return self.fetchGroupInfo(groupId, includesOccupantList, error); },
        [](IChatManagerDelegate& d, const GroupPtr& group, const Error& error) { d.didFetchGroupInfo(group, error); });
}

void NBGroupService::asyncFetchGroupInfo(const std::string& groupId, bool includesOccupantList,
                                         GroupCompletion completion, GroupQueue queue) {
    asyncGroupCall(
        [=](NBGroupService& self, Error* error) { return self.fetchGroupInfo(groupId, includesOccupantList, error); },
        completeWith(completion, queue));
}

std::optional<Usernames> NBGroupService::fetchOccupantList(const std::string& groupId, Error* error) {
    if (error) error->reset();
    // The empty optional marks failure, while an engaged empty list means the group has no owner
    // and no members.
    if (groupId.empty()) return failWith(error, NBError::make(NBErrorCode::InvalidGroupId), std::optional<Usernames>());
    auto held = _loginGroupById(groupId);
    // Public groups are not consulted here; a group that is not held is fetched through a new
    // object.
    auto group = held ? held : NBGroup::groupWithId(groupId, context().ignoredGroupIds());
    if (auto result = group->internal()->fetchOccupantsList())
        return failWith(error, *result, std::optional<Usernames>());
    // Only the occupants of a held group are stored.
    if (held) context().store().updateGroupOccupants(held);
    Usernames occupants;
    // The owner goes first, then members in their own order: owner "a" with members {"b", "c"}
    // gives {"a", "b", "c"}. Admins are not part of this list, and an empty owner is left out.
    if (auto owner = group->owner(); !owner.empty()) occupants.push_back(owner);
    // group->members() is iterated and its elements are moved into the result.
    for (auto& member : group->members()) occupants.push_back(std::move(member));
    return occupants;
}

void NBGroupService::asyncFetchOccupantList(const std::string& groupId) {
    asyncGroupEvent([=](NBGroupService& self, Error* error) { return self.fetchOccupantList(groupId, error); },
                    [](IChatManagerDelegate& d, const std::optional<Usernames>& list, const Error& error) {
                        d.didFetchGroupOccupantsList(list, error);
                    });
}

void NBGroupService::asyncFetchOccupantList(const std::string& groupId, UsernamesCompletion completion,
                                            GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self, Error* error) { return self.fetchOccupantList(groupId, error); },
                   completeWith(completion, queue));
}

std::optional<Usernames> NBGroupService::fetchGroupBansList(const std::string& groupId, Error* error) {
    if (error) error->reset();
    if (groupId.empty()) return failWith(error, NBError::make(NBErrorCode::InvalidGroupId), std::optional<Usernames>());
    auto held = _loginGroupById(groupId);
    auto group = held ? held : _publicGroupById(groupId);
    if (!group) group = NBGroup::groupWithId(groupId, context().ignoredGroupIds());
    auto internal = group->internal();
    // Called only when the owner is not yet known.
    if (internal->owner().empty()) internal->fetchGroupOwner();  // its error shows as "not the owner"
    // Only the owner may read the ban list, so this is checked before any ban request goes out.
    if (internal->owner() != ownName())
        return failWith(error, NBError::make(NBErrorTexts::GroupBlacklistNotOwner), std::optional<Usernames>());
    if (auto result = internal->fetchGroupBans()) return failWith(error, *result, std::optional<Usernames>());
    // Bans are stored only for held groups; the list is returned either way.
    if (held) context().store().updateGroupBans(held);
    return internal->bans();
}

void NBGroupService::asyncFetchGroupBansList(const std::string& groupId) {
    asyncGroupEvent([=](NBGroupService& self, Error* error) { return self.fetchGroupBansList(groupId, error); },
                    [groupId](IChatManagerDelegate& d, const std::optional<Usernames>& list, const Error& error) {
                        d.didFetchGroupBans(groupId, list, error);
                    });
}

void NBGroupService::asyncFetchGroupBansList(const std::string& groupId, UsernamesCompletion completion,
                                             GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self, Error* error) { return self.fetchGroupBansList(groupId, error); },
                   completeWith(completion, queue));
}

// ---- Joining and applying

GroupPtr NBGroupService::_joinPublicGroup(const std::string& groupId, const std::string& nickname, Error* error) {
    if (error) error->reset();
    // Checks run in order: login, id, then not already held. Joining a held group fails with
    // GroupAlreadyJoined and sends nothing.
    if (!isLoggedIn()) return fail(error, NBError::make(NBErrorCode::NotLoggedIn));
    if (groupId.empty()) return fail(error, NBError::make(NBErrorCode::InvalidGroupId));
    if (_loginGroupById(groupId)) return fail(error, NBError::make(NBErrorCode::GroupAlreadyJoined));
    auto group = _publicGroupById(groupId);
    if (!group) group = NBGroup::groupWithId(groupId, context().ignoredGroupIds());
    auto internal = group->internal();
    // Held before any request, so that the room's first messages find it.
    {
        std::lock_guard lock(groupListLock_);
        // The entry is written before the info and join requests and is taken out again below if
        // the join fails.
        loginGroupsDictionary_[groupId] = group;
    }
    internal->setDelegate(groupDelegate());
    // The info fetch is made without occupants. Its error does not stop the join and only surfaces
    // as the reported error once the join succeeds.
    auto infoError = internal->fetchGroupInfoWithOccupants(false);
    if (auto joinError = internal->joinWithNick(nickname)) {
        std::lock_guard lock(groupListLock_);
        auto entry = loginGroupsDictionary_.find(groupId);
        // The entry is erased only when it still holds this same group object, so an entry written
        // meanwhile for the id by another call is left alone.
        if (entry != loginGroupsDictionary_.end() && entry->second == group) loginGroupsDictionary_.erase(entry);
        return fail(error, *joinError);
    }
    // The group is stored and announced only after a successful join.
    context().store().replaceGroup(group);
    sendGroupListUpdate();
    // A successful join still reports infoError, so a returned group may arrive with the error
    // from the info fetch.
    if (error) *error = infoError;
    return group;
}

GroupPtr NBGroupService::joinPublicGroup(const std::string& groupId, Error* error) {
    // A normal join uses the login name as the nickname; the anonymous join takes one from the
    // caller.
    return _joinPublicGroup(groupId, ownName(), error);
}

void NBGroupService::asyncJoinPublicGroup(const std::string& groupId) {
    asyncGroupEvent(
        [=](NBGroupService& self, Error* error) { return self.joinPublicGroup(groupId, error); },
        [](IChatManagerDelegate& d, const GroupPtr& group, const Error& error) { d.didJoinPublicGroup(group, error); });
}

void NBGroupService::asyncJoinPublicGroup(const std::string& groupId, GroupCompletion completion, GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self, Error* error) { return self.joinPublicGroup(groupId, error); },
                   completeWith(completion, queue));
}

GroupPtr NBGroupService::joinAnonymousPublicGroup(const std::string& groupId, const std::string& nickname,
                                                  Error* error) {
    return _joinPublicGroup(groupId, nickname, error);
}

void NBGroupService::asyncJoinAnonymousPublicGroup(const std::string& groupId, const std::string& nickname) {
    asyncGroupEvent(
        [=](NBGroupService& self, Error* error) { return self.joinAnonymousPublicGroup(groupId, nickname, error); },
        [](IChatManagerDelegate& d, const GroupPtr& group, const Error& error) { d.didJoinPublicGroup(group, error); });
}

void NBGroupService::asyncJoinAnonymousPublicGroup(const std::string& groupId, const std::string& nickname,
                                                   GroupCompletion completion, GroupQueue queue) {
    asyncGroupCall(
        [=](NBGroupService& self, Error* error) { return self.joinAnonymousPublicGroup(groupId, nickname, error); },
        completeWith(completion, queue));
}

GroupPtr NBGroupService::applyJoinPublicGroup(const std::string& groupId, const std::string& groupname,
                                              const std::string& message, Error* error) {
    if (error) error->reset();
    if (!isLoggedIn()) return fail(error, NBError::make(NBErrorCode::NotLoggedIn));
    const auto login = loginInfo();
    // A login without a "username" entry fails with its own error before the id is checked.
    if (!login || !login->contains("username"))
        return fail(error, NBError::make(NBErrorTexts::NotLoggedInWithoutUsername));
    if (groupId.empty()) return fail(error, NBError::make(NBErrorCode::InvalidGroupId));
    // An already held group is returned together with GroupAlreadyJoined.
    if (auto held = _loginGroupById(groupId))
        return failWith(error, NBError::make(NBErrorCode::GroupAlreadyJoined), held);
    // Fetching without occupants also writes the error; when it fails, this returns null with that
    // error.
    auto group = fetchGroupInfo(groupId, false, error);
    if (!group) return nullptr;
    auto internal = group->internal();
    // The ban list is fetched so that a banned user is turned away here rather than after
    // applying.
    if (auto result = internal->fetchGroupBans()) return failWith(error, *result, group);
    // Being banned answers NotAllowedToJoinGroup with the group and sends no application.
    if (contains(internal->bans(), ownName()))
        return failWith(error, NBError::make(NBErrorTexts::NotAllowedToJoinGroup), group);
    // `groupname` goes out as the group subject in the application; the outcome is whatever this
    // request returns.
    auto result = internal->applyJoinGroupWithGroupSubject(groupname, message);
    if (error) *error = result;
    return group;
}

void NBGroupService::asyncApplyJoinPublicGroup(const std::string& groupId, const std::string& groupname,
                                               const std::string& message) {
    asyncGroupEvent([=](NBGroupService& self,
                        Error* error) { return self.applyJoinPublicGroup(groupId, groupname, message, error); },
                    [](IChatManagerDelegate& d, const GroupPtr& group, const Error& error) {
                        d.didApplyJoinPublicGroup(group, error);
                    });
}

void NBGroupService::asyncApplyJoinPublicGroup(const std::string& groupId, const std::string& groupname,
                                               const std::string& message, GroupCompletion completion,
                                               GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self,
                       Error* error) { return self.applyJoinPublicGroup(groupId, groupname, message, error); },
                   completeWith(completion, queue));
}

// ---- Invitations

GroupPtr NBGroupService::acceptInvitationFromGroup(const std::string& groupId, Error* error) {
    if (error) error->reset();
    if (!isLoggedIn()) return fail(error, NBError::make(NBErrorCode::NotLoggedIn));
    if (groupId.empty()) return fail(error, NBError::make(NBErrorCode::InvalidGroupId));
    if (auto held = _loginGroupById(groupId)) {
        // An already held group gets the service delegate again and is returned with
        // AlreadyGroupMember.
        held->internal()->setDelegate(groupDelegate());
        return failWith(error, NBError::make(NBErrorTexts::AlreadyGroupMember), held);
    }
    // A fresh object is used because the group is not held yet; it becomes held only after the
    // join.
    auto group = NBGroup::groupWithId(groupId, context().ignoredGroupIds());
    auto internal = group->internal();
    internal->setDelegate(groupDelegate());
    // If the info fetch fails, the group is returned with that error and no join is tried.
    if (auto result = internal->fetchGroupInfo()) return failWith(error, *result, group);
    // Invitations are accepted with an empty nickname.
    auto joinError = internal->joinWithNick("");
    // A join left unanswered still counts: the user is a member and the room may come back.
    if (!joinError || joinError->hasCode(NBErrorCode::ServerTimeout)) {
        // Stored before it is held and announced, in the reverse order of _createGroup.
        context().store().replaceGroup(group);
        {
            std::lock_guard lock(groupListLock_);
            loginGroupsDictionary_[groupId] = group;
        }
        sendGroupListUpdate();
    } else if (isAutoDeleteConversationWhenLeaveGroup()) {
        removeConversationByChatter(groupId, true, true);
    }
    // The join error is reported even when a timeout was counted as joined, so a held group can
    // come back with ServerTimeout.
    if (error) *error = joinError;
    return group;
}

void NBGroupService::asyncAcceptInvitationFromGroup(const std::string& groupId) {
    asyncGroupEvent([=](NBGroupService& self, Error* error) { return self.acceptInvitationFromGroup(groupId, error); },
                    [](IChatManagerDelegate& d, const GroupPtr& group, const Error& error) {
                        d.didAcceptInvitationFromGroup(group, error);
                    });
}

void NBGroupService::asyncAcceptInvitationFromGroup(const std::string& groupId, GroupCompletion completion,
                                                    GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self, Error* error) { return self.acceptInvitationFromGroup(groupId, error); },
                   completeWith(completion, queue));
}

void NBGroupService::rejectInvitationForGroup(const std::string& groupId, const std::string& inviter,
                                              const std::string& reason) {
    // Fails without a word: there is no error output, so logged-out calls and empty ids are simply
    // dropped.
    if (!isLoggedIn() || groupId.empty()) return;
    // The session takes converted keys, not the plain group id and user name.
    context().session().rejectInvitationForGroup(context().usernameConverter().groupId2Key(groupId, nullptr),
                                                 context().usernameConverter().username2Key(inviter, nullptr), reason);
}

// ---- Applications to my groups

void NBGroupService::acceptApplyJoinGroup(const std::string& groupId, const std::string& groupname,
                                          const std::string& applicant, Error* error) {
    if (error) error->reset();
    // The void casts let the GroupPtr-returning fail() serve a method that returns nothing; only
    // the error reports the outcome.
    if (!isLoggedIn()) return (void)fail(error, NBError::make(NBErrorCode::NotLoggedIn));
    if (groupId.empty()) return (void)fail(error, NBError::make(NBErrorCode::InvalidGroupId));
    if (applicant.empty()) return (void)fail(error, NBError::make(NBErrorCode::EmptyUsername));
    auto& session = context().session();
    // The key is computed before the group is touched because the session checks it first.
    const std::string applicantJid = context().usernameConverter().username2Key(applicant, nullptr);
    // When the session matches this key, the acceptance is refused with InvalidApplication before
    // any request.
    if (session.roomJidIsEqualToUserJidStr(applicantJid))
        return (void)fail(error, NBError::make(NBErrorCode::InvalidApplication));
    auto group = _loginGroupById(groupId);
    // A group that is not held is fetched through a new object with the service delegate set.
    if (!group) group = NBGroup::groupWithId(groupId, context().ignoredGroupIds());
    auto internal = group->internal();
    internal->setDelegate(groupDelegate());
    if (auto result = internal->fetchGroupInfo()) return (void)fail(error, *result);
    // The applicant is made a member before the acceptance notice is sent; if this fails, no
    // notice goes out.
    if (auto result = internal->changeAffiliation(NBGroupOccupantRoleMember, applicant))
        return (void)fail(error, *result);
    const std::string roomJid = context().usernameConverter().groupId2Key(groupId, nullptr);
    // The acceptance is sent only when both keys are non-empty; an empty key answers InvalidId.
    if (roomJid.empty() || applicantJid.empty()) return (void)fail(error, NBError::make(NBErrorTexts::InvalidId));
    // The session call returns nothing, so a successful acceptance leaves the error as reset at
    // the top.
    session.acceptApplyJoinGroup(roomJid, groupname, applicantJid, "");
}

void NBGroupService::asyncAcceptApplyJoinGroup(const std::string& groupId, const std::string& groupname,
                                               const std::string& applicant) {
    asyncGroupEvent(
        [=](NBGroupService& self, Error* error) {
            self.acceptApplyJoinGroup(groupId, groupname, applicant, error);
            // The operation yields no value, so the lambda returns 0 to give asyncGroupEvent a
            // result type; the reporting side takes it as an unnamed int and never reads it.
            return 0;
        },
        [groupId, applicant](IChatManagerDelegate& d, int, const Error& error) {
            d.didAcceptApplyJoinGroup(groupId, applicant, error);
        });
}

void NBGroupService::asyncAcceptApplyJoinGroup(const std::string& groupId, const std::string& groupname,
                                               const std::string& applicant, ErrorCompletion completion,
                                               GroupQueue queue) {
    asyncGroupCall(
        [=](NBGroupService& self, Error* error) {
            self.acceptApplyJoinGroup(groupId, groupname, applicant, error);
            return 0;
        },
        [completion, queue](NBGroupService&, int, const Error& error) { nb_complete(queue, completion, error); });
}

void NBGroupService::rejectApplyJoinGroup(const std::string& groupId, const std::string& groupname,
                                          const std::string& applicant, const std::string& reason) {
    // Like the other reject, every failed check returns with no report; rejecting an application
    // from the user's own name is also dropped.
    if (!isLoggedIn() || groupId.empty() || applicant.empty() || applicant == ownName()) return;
    const std::string roomJid = context().usernameConverter().groupId2Key(groupId, nullptr);
    const std::string applicantJid = context().usernameConverter().username2Key(applicant, nullptr);
    // Nothing is sent unless both names convert to non-empty keys.
    if (roomJid.empty() || applicantJid.empty()) return;
    context().session().rejectApplyJoinGroup(roomJid, groupname, applicantJid, reason);
}

// ---- Search

GroupPtr NBGroupService::searchPublicGroupWithGroupId(const std::string& groupId, Error* error) {
    if (error) error->reset();
    if (!isLoggedIn()) return fail(error, NBError::make(NBErrorCode::NotLoggedIn));
    if (groupId.empty()) return fail(error, NBError::make(NBErrorCode::InvalidGroupId));
    // Search always builds a new object and ignores held and public groups with the same id.
    auto group = NBGroup::groupWithId(groupId, context().ignoredGroupIds());
    auto result = group->internal()->searchGroup();
    // A group the search did not mark as public answers GroupSearchFailed, and that error replaces
    // whatever searchGroup returned.
    if (!group->isPublic()) return fail(error, NBError::make(NBErrorCode::GroupSearchFailed));
    // A public result is returned with the search's own error, which may be set.
    if (error) *error = result;
    return group;
}

void NBGroupService::asyncSearchPublicGroupWithGroupId(const std::string& groupId, GroupCompletion completion,
                                                       GroupQueue queue) {
    asyncGroupCall(
        [=](NBGroupService& self, Error* error) { return self.searchPublicGroupWithGroupId(groupId, error); },
        completeWith(completion, queue));
}

// ---- Blocking a group's messages

GroupPtr NBGroupService::setGroupBlocked(const std::string& groupId, bool blocked, Error* error) {
    if (error) error->reset();
    if (!isLoggedIn()) return fail(error, NBError::make(NBErrorCode::NotLoggedIn));
    if (groupId.empty()) return fail(error, NBError::make(NBErrorCode::InvalidGroupId));
    // Looked up in order: held, then public, then a new object for the id.
    auto group = _loginGroupById(groupId);
    if (!group) group = _publicGroupById(groupId);
    if (!group) group = NBGroup::groupWithId(groupId, context().ignoredGroupIds());
    auto internal = group->internal();
    // The owner is fetched only when not known yet, and unlike fetchGroupBansList a failed fetch
    // stops here with its error.
    if (internal->owner().empty())
        if (auto result = internal->fetchGroupOwner()) return fail(error, *result);
    const std::string own = ownName();
    // The owner cannot block their own group.
    if (internal->owner() == own) return fail(error, NBError::make(NBErrorTexts::BlockingOwnGroup));
    // Blocking is done by changing the user's own affiliation: admin while blocked, member
    // otherwise.
    const auto role = blocked ? NBGroupOccupantRoleAdmin : NBGroupOccupantRoleMember;
    if (auto result = internal->changeAffiliation(role, own)) return fail(error, *result);
    // Blocked members are admins; the name is moved from one list to the other, once.
    auto from = blocked ? internal->members() : internal->admins();
    auto to = blocked ? internal->admins() : internal->members();
    // Every copy of the own name leaves the source list, and it joins the target only if absent.
    // Blocking with members {"me", "b"} and admins {} gives members {"b"} and admins {"me"}; a
    // second block changes nothing.
    from.erase(std::remove(from.begin(), from.end(), own), from.end());
    if (!contains(to, own)) to.push_back(own);
    if (blocked) {
        internal->setMembers(std::move(from));
        internal->setAdmins(std::move(to));
    } else {
        internal->setAdmins(std::move(from));
        internal->setMembers(std::move(to));
    }
    // Only the in-memory lists change here; the store is not written.
    return group;
}

GroupPtr NBGroupService::blockGroup(const std::string& groupId, Error* error) {
    return setGroupBlocked(groupId, true, error);
}

void NBGroupService::asyncBlockGroup(const std::string& groupId, GroupCompletion completion, GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self, Error* error) { return self.blockGroup(groupId, error); },
                   completeWith(completion, queue));
}

GroupPtr NBGroupService::unblockGroup(const std::string& groupId, Error* error) {
    return setGroupBlocked(groupId, false, error);
}

void NBGroupService::asyncUnblockGroup(const std::string& groupId, GroupCompletion completion, GroupQueue queue) {
    asyncGroupCall([=](NBGroupService& self, Error* error) { return self.unblockGroup(groupId, error); },
                   completeWith(completion, queue));
}

// ---- Operations the service does not offer

namespace {

// Every operation not offered answers this same error.
NBError methodDoesNotExist() { return NBError::make(NBErrorTexts::MethodDoesNotExist); }

// The blocking form behind the delegate forms of the operations not offered: no group, 404.
GroupPtr unoffered(NBGroupService&, Error* error) {
    *error = methodDoesNotExist();
    return nullptr;
}

}  // namespace

void NBGroupService::changePassword(const std::string&, const std::string&, Error* error) {
    // No request is sent; the only effect is the error.
    if (error) *error = methodDoesNotExist();
}

void NBGroupService::asyncChangePassword(const std::string&, const std::string&) {
    // The delegate hears groupDidUpdateInfo with a null group and the MethodDoesNotExist error.
    asyncGroupEvent(unoffered, sendGroupUpdate);
}

void NBGroupService::asyncChangePassword(const std::string&, const std::string&, ErrorCompletion completion,
                                         GroupQueue queue) {
    // The completion form skips asyncGroupCall: nothing runs in the background, and nb_complete is
    // handed the error at once with the caller's queue.
    nb_complete(queue, completion, Error(methodDoesNotExist()));
}

void NBGroupService::changeAffiliation(int64_t, const Usernames&, const std::string&, Error* error) {
    if (error) *error = methodDoesNotExist();
}

void NBGroupService::asyncChangeAffiliation(int64_t, const Usernames&, const std::string&) {
    // Same as asyncChangePassword: unoffered fills the error and the delegate hears
    // groupDidUpdateInfo with no group.
    asyncGroupEvent(unoffered, sendGroupUpdate);
}

void NBGroupService::asyncChangeAffiliation(int64_t, const Usernames&, const std::string&, ErrorCompletion completion,
                                            GroupQueue queue) {
    // Like the password form, the completion is handed to nb_complete directly with
    // MethodDoesNotExist.
    nb_complete(queue, completion, Error(methodDoesNotExist()));
}
