#pragma once
// The group service of the chat manager (IChatManagerGroup): checks each request, drives the
// group's own operations (NBGroupInternal, which waits for the room's answers), keeps my groups and
// the last fetched public groups, stores my groups, and reports to the delegates. It also takes the
// session's group notices and room lists (on chat_queue) and a group's report that this client is
// out of it. Its files: NBGroupService.cpp (the operations), NBGroupService+List.cpp (my and
// public groups, loading, fetching, reconciling, background joins), NBGroupService+Events.cpp
// (notices and departures).
//
// Every operation's two asynchronous forms come from its blocking form (asyncGroupCall): they run
// it on a global queue and then send the delegate event or queue the completion.
//
// Threads: my groups are guarded by groupListLock_, the public groups by publicGroupsLock_, the
// session's last room lists by roomListsLock_. Each is held for one lookup or change, never while
// a room request waits; the reconciliation of my groups with the server's list holds
// groupListLock_ throughout, its store writes and conversation removals included. Events are
// posted to each delegate on its own queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/IChatManagerGroup.h"
#include "sdk/ChatManager/NBChatService.h"
#include "sdk/Group/NBGroupDelegate.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPDelegate.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoomRoughInfo.h"

class NBGroup;
class NBGroupInternal;

class NBGroupService : public virtual NBChatService,
                       public virtual IChatManagerGroup,
                       public virtual XMPPDelegateGroup,
                       public NBGroupDelegate {
public:
    using Usernames = IChatManagerGroup::Usernames;
    explicit NBGroupService(std::shared_ptr<NBChatContext> context);

    static constexpr int64_t kGroupListWaitTimeout = 60;
    static constexpr const char* kFetchMyGroupsKey = "fetch_myGroups_action";
    static constexpr const char* kFetchPublicGroupsKey = "fetch_publicGroups_action";

    std::optional<Groups> loadAllMyGroupsFromDatabaseWithAppend2Chat(bool append2Chat) override;
    GroupPtr createGroupWithSubject(const std::string& subject, const std::string& description,
                                    const Usernames& invitees, const std::string& welcomeMessage,
                                    NBGroupStyleSetting& setting, Error* error) override;
    void asyncCreateGroupWithSubject(const std::string& subject, const std::string& description,
                                     const Usernames& invitees, const std::string& welcomeMessage,
                                     const NBGroupStyleSetting& setting) override;
    void asyncCreateGroupWithSubject(const std::string& subject, const std::string& description,
                                     const Usernames& invitees, const std::string& welcomeMessage,
                                     const NBGroupStyleSetting& setting, GroupCompletion completion,
                                     GroupQueue queue) override;
    GroupPtr createAnonymousGroupWithSubject(const std::string& subject, const std::string& description,
                                             const std::string& welcomeMessage, const std::string& nickname,
                                             NBGroupStyleSetting& setting, Error* error) override;
    void asyncCreateAnonymousGroupWithSubject(const std::string& subject, const std::string& description,
                                              const std::string& welcomeMessage, const std::string& nickname,
                                              const NBGroupStyleSetting& setting) override;
    void asyncCreateAnonymousGroupWithSubject(const std::string& subject, const std::string& description,
                                              const std::string& welcomeMessage, const std::string& nickname,
                                              const NBGroupStyleSetting& setting, GroupCompletion completion,
                                              GroupQueue queue) override;
    GroupPtr joinAnonymousPublicGroup(const std::string& groupId, const std::string& nickname, Error* error) override;
    void asyncJoinAnonymousPublicGroup(const std::string& groupId, const std::string& nickname) override;
    void asyncJoinAnonymousPublicGroup(const std::string& groupId, const std::string& nickname,
                                       GroupCompletion completion, GroupQueue queue) override;
    GroupPtr leaveGroup(const std::string& groupId, Error* error) override;
    void asyncLeaveGroup(const std::string& groupId) override;
    void asyncLeaveGroup(const std::string& groupId, LeaveCompletion completion, GroupQueue queue) override;
    GroupPtr destroyGroup(const std::string& groupId, Error* error) override;
    void asyncDestroyGroup(const std::string& groupId) override;
    void asyncDestroyGroup(const std::string& groupId, LeaveCompletion completion, GroupQueue queue) override;
    GroupPtr addOccupants(const Usernames& occupants, const std::string& groupId, const std::string& welcomeMessage,
                          Error* error) override;
    void asyncAddOccupants(const Usernames& occupants, const std::string& groupId,
                           const std::string& welcomeMessage) override;
    void asyncAddOccupants(const Usernames& occupants, const std::string& groupId, const std::string& welcomeMessage,
                           AddOccupantsCompletion completion, GroupQueue queue) override;
    GroupPtr removeOccupants(const Usernames& occupants, const std::string& groupId, Error* error) override;
    void asyncRemoveOccupants(const Usernames& occupants, const std::string& groupId) override;
    void asyncRemoveOccupants(const Usernames& occupants, const std::string& groupId, GroupCompletion completion,
                              GroupQueue queue) override;
    GroupPtr blockOccupants(const Usernames& occupants, const std::string& groupId, Error* error) override;
    void asyncBlockOccupants(const Usernames& occupants, const std::string& groupId) override;
    void asyncBlockOccupants(const Usernames& occupants, const std::string& groupId, GroupCompletion completion,
                             GroupQueue queue) override;
    GroupPtr unblockOccupants(const Usernames& occupants, const std::string& groupId, Error* error) override;
    void asyncUnblockOccupants(const Usernames& occupants, const std::string& groupId) override;
    void asyncUnblockOccupants(const Usernames& occupants, const std::string& groupId, GroupCompletion completion,
                               GroupQueue queue) override;
    GroupPtr changeGroupSubject(const std::string& subject, const std::string& groupId, Error* error) override;
    void asyncChangeGroupSubject(const std::string& subject, const std::string& groupId) override;
    void asyncChangeGroupSubject(const std::string& subject, const std::string& groupId, GroupCompletion completion,
                                 GroupQueue queue) override;
    GroupPtr changeDescription(const std::string& description, const std::string& groupId, Error* error) override;
    void asyncChangeDescription(const std::string& description, const std::string& groupId) override;
    void asyncChangeDescription(const std::string& description, const std::string& groupId, GroupCompletion completion,
                                GroupQueue queue) override;
    GroupPtr acceptInvitationFromGroup(const std::string& groupId, Error* error) override;
    void asyncAcceptInvitationFromGroup(const std::string& groupId) override;
    void asyncAcceptInvitationFromGroup(const std::string& groupId, GroupCompletion completion,
                                        GroupQueue queue) override;
    void rejectInvitationForGroup(const std::string& groupId, const std::string& inviter,
                                  const std::string& reason) override;
    void acceptApplyJoinGroup(const std::string& groupId, const std::string& groupname, const std::string& applicant,
                              Error* error) override;
    void asyncAcceptApplyJoinGroup(const std::string& groupId, const std::string& groupname,
                                   const std::string& applicant) override;
    void asyncAcceptApplyJoinGroup(const std::string& groupId, const std::string& groupname,
                                   const std::string& applicant, ErrorCompletion completion, GroupQueue queue) override;
    void rejectApplyJoinGroup(const std::string& groupId, const std::string& groupname, const std::string& applicant,
                              const std::string& reason) override;
    GroupPtr fetchGroupInfo(const std::string& groupId, Error* error) override;
    void asyncFetchGroupInfo(const std::string& groupId) override;
    void asyncFetchGroupInfo(const std::string& groupId, GroupCompletion completion, GroupQueue queue) override;
    std::optional<Usernames> fetchOccupantList(const std::string& groupId, Error* error) override;
    void asyncFetchOccupantList(const std::string& groupId) override;
    void asyncFetchOccupantList(const std::string& groupId, UsernamesCompletion completion, GroupQueue queue) override;
    GroupPtr fetchGroupInfo(const std::string& groupId, bool includesOccupantList, Error* error) override;
    void asyncFetchGroupInfo(const std::string& groupId, bool includesOccupantList) override;
    void asyncFetchGroupInfo(const std::string& groupId, bool includesOccupantList, GroupCompletion completion,
                             GroupQueue queue) override;
    std::optional<Usernames> fetchGroupBansList(const std::string& groupId, Error* error) override;
    void asyncFetchGroupBansList(const std::string& groupId) override;
    void asyncFetchGroupBansList(const std::string& groupId, UsernamesCompletion completion, GroupQueue queue) override;
    std::optional<Groups> fetchMyGroupsListWithError(Error* error) override;
    void asyncFetchMyGroupsList() override;
    void asyncFetchMyGroupsListWithCompletion(GroupListCompletion completion, GroupQueue queue) override;
    std::optional<Groups> fetchAllPublicGroupsWithError(Error* error) override;
    void asyncFetchAllPublicGroups() override;
    void asyncFetchAllPublicGroupsWithCompletion(GroupListCompletion completion, GroupQueue queue) override;
    GroupPtr joinPublicGroup(const std::string& groupId, Error* error) override;
    void asyncJoinPublicGroup(const std::string& groupId) override;
    void asyncJoinPublicGroup(const std::string& groupId, GroupCompletion completion, GroupQueue queue) override;
    GroupPtr applyJoinPublicGroup(const std::string& groupId, const std::string& groupname, const std::string& message,
                                  Error* error) override;
    void asyncApplyJoinPublicGroup(const std::string& groupId, const std::string& groupname,
                                   const std::string& message) override;
    void asyncApplyJoinPublicGroup(const std::string& groupId, const std::string& groupname, const std::string& message,
                                   GroupCompletion completion, GroupQueue queue) override;
    GroupPtr searchPublicGroupWithGroupId(const std::string& groupId, Error* error) override;
    void asyncSearchPublicGroupWithGroupId(const std::string& groupId, GroupCompletion completion,
                                           GroupQueue queue) override;
    GroupPtr blockGroup(const std::string& groupId, Error* error) override;
    void asyncBlockGroup(const std::string& groupId, GroupCompletion completion, GroupQueue queue) override;
    GroupPtr unblockGroup(const std::string& groupId, Error* error) override;
    void asyncUnblockGroup(const std::string& groupId, GroupCompletion completion, GroupQueue queue) override;
    Groups groupList() override;
    void changePassword(const std::string& password, const std::string& groupId, Error* error) override;
    void asyncChangePassword(const std::string& password, const std::string& groupId) override;
    void asyncChangePassword(const std::string& password, const std::string& groupId, ErrorCompletion completion,
                             GroupQueue queue) override;
    void changeAffiliation(int64_t affiliation, const Usernames& occupants, const std::string& groupId,
                           Error* error) override;
    void asyncChangeAffiliation(int64_t affiliation, const Usernames& occupants, const std::string& groupId) override;
    void asyncChangeAffiliation(int64_t affiliation, const Usernames& occupants, const std::string& groupId,
                                ErrorCompletion completion, GroupQueue queue) override;

    // The group tables; each lookup or change holds its lock for that step alone.
    GroupPtr _loginGroupById(const std::string& groupId);
    GroupPtr _publicGroupById(const std::string& groupId);
    Groups _publicGroups();
    void _resetLoginGroups(const Groups& groups);
    // Takes one of my groups out of the table and the store, with its conversation by option.
    void _removeLoginGroupById(const std::string& groupId, bool append2Chat);
    // Joins the rooms of the groups still held, one after the other, on a global queue.
    void _asyncJoinMyGroups(const Groups& groups);

    // Session group events (on chat_queue) and a group's room departures.
    void xmppDidReceiveGroupInvitationFromInviterMessageError(XMPPManager&, const std::string& room,
                                                              const std::optional<std::string>& inviter,
                                                              const std::optional<std::string>& message,
                                                              const std::optional<NBError>& error) override;
    void xmppDidReceiveGroupRejectFromInviteeReasonError(XMPPManager&, const std::string& room,
                                                         const std::string& invitee,
                                                         const std::optional<std::string>& reason,
                                                         const std::optional<NBError>& error) override;
    void xmppDidReceiveApplyJoinGroupFromJIDToGroupnameReasonError(XMPPManager&, const std::string& room,
                                                                   const std::string& applicant,
                                                                   const std::string& groupname,
                                                                   const std::string& reason,
                                                                   const std::optional<NBError>& error) override;
    void xmppDidReceiveRejectApplyJoinGroupFromToGroupnameReasonError(XMPPManager&, const std::string& owner,
                                                                      const std::string& groupname,
                                                                      const std::string& reason,
                                                                      const std::optional<NBError>& error) override;
    void xmppDidReceiveAcceptApplyJoinGroupFromJIDToGroupnameError(XMPPManager&, const std::string& room,
                                                                   const std::string& owner,
                                                                   const std::string& groupname,
                                                                   const std::optional<NBError>& error) override;
    void xmppDidReceiveBeKickFromGroupFromJIDGroupnameError(XMPPManager&, const std::string& room,
                                                            const std::string& sender, const std::string& groupname,
                                                            const std::optional<NBError>& error) override;
    void xmppDidFetchMyGroupsList(XMPPManager&, const std::vector<XMPPGroupRoughInfo>& groups) override;
    void xmppDidFetchAllPublicGroups(XMPPManager&, const std::vector<XMPPGroupRoughInfo>& groups) override;
    void groupDidLeaveWithReason(const std::shared_ptr<NBGroup>& group, NBGroupLeaveReason reason) override;

    // ---- Answers to the other services

    // The user's nickname in one of the user's groups: "" for an empty group id, none when the
    // group or the member is not known.
    std::optional<std::string> nickForAccount(const std::string& account, const std::string& groupId) override;
    bool hasFetchedMyGroupsFromServer() const override { return hasFetchedMyGroupsFromServer_.load(); }
    void setHasFetchedMyGroupsFromServer(bool fetched) override { hasFetchedMyGroupsFromServer_ = fetched; }
    void loadMyGroupsFromStore() override;
    // Forgets my groups (which stop reporting here) and the public groups: termination and logoff.
    void clearGroups();

private:
    // The two asynchronous forms of a group operation: `blocking(self, &error)` runs on a global
    // queue, then `deliver(self, result, error)` sends the delegate event or queues the completion.
    template <class Blocking, class Deliver>
    void asyncGroupCall(Blocking blocking, Deliver deliver) {
        platform::dispatch::Queue::global()->async([self = shared(this), blocking, deliver] {
            Error error;
            auto result = blocking(*self, &error);
            deliver(*self, result, error);
        });
    }
    // The same with a delegate event made by `event(delegate, result, error)`.
    template <class Blocking, class Event>
    void asyncGroupEvent(Blocking blocking, Event event) {
        asyncGroupCall(blocking, [event](NBGroupService& self, const auto& result, const Error& error) {
            self.events().invoke([event, result, error](IChatManagerDelegate& d) { event(d, result, error); });
        });
    }
    // This service as what my groups report to.
    std::shared_ptr<NBGroupDelegate> groupDelegate() { return shared<NBGroupDelegate>(this); }
    Groups groupListLocked() const;  // groupListLock_ held by the caller
    void sendGroupListUpdate();
    // Checks of the operations on one of my groups: logged in, an id, and the group held (404 with
    // `notHeld`); the group, or null with the error.
    GroupPtr checkedLoginGroup(const std::string& groupId, const NBErrorText& notHeld, Error* error);
    // A new group's id: the current millisecond, later than any id this process gave before.
    std::string nextGroupId();
    GroupPtr _createGroup(const std::string& subject, const std::string& description, const Usernames& invitees,
                          const std::string& welcomeMessage, NBGroupStyleSetting& setting, const std::string& nickname,
                          bool isAnonymous, Error* error);
    GroupPtr _checkBeforeExitOrDestroyGroup(const std::string& groupId, Error* error);
    GroupPtr _joinPublicGroup(const std::string& groupId, const std::string& nickname, Error* error);
    // Removing, banning or unbanning members: `operation` runs with the list left after the checks.
    GroupPtr changeMembers(const Usernames& occupants, const std::string& groupId, Error* error,
                           const std::function<Error(NBGroupInternal&, const Usernames&)>& operation);
    GroupPtr setGroupBlocked(const std::string& groupId, bool blocked, Error* error);
    // My groups reconciled with the server's list (groupListLock_ held by the caller).
    void reconcileMyGroupsLocked(const std::vector<XMPPGroupRoughInfo>& rooms);
    // The received room list of a holder, which is left empty.
    std::vector<XMPPGroupRoughInfo> takeRoomList(std::vector<XMPPGroupRoughInfo>& holder);
    // The accepted application's join and information request (off chat_queue), then its events.
    void joinAcceptedGroup(const std::string& groupId, const std::string& groupname);

    // My groups and the last fetched public groups, by group id.
    mutable std::mutex groupListLock_;
    std::map<std::string, std::shared_ptr<NBGroup>> loginGroupsDictionary_;
    std::atomic<int64_t> lastGroupId_{0};
    std::atomic<bool> hasFetchedMyGroupsFromServer_{false};
    std::mutex publicGroupsLock_;
    std::map<std::string, std::shared_ptr<NBGroup>> publicGroupsDictionary_;
    // The last received lists of my rooms and of public rooms; written on chat_queue, taken by the
    // fetch that waited for them.
    std::mutex roomListsLock_;
    std::vector<XMPPGroupRoughInfo> myRoomsList_;
    std::vector<XMPPGroupRoughInfo> publicRoomsList_;
};
