/*
 * Every blocking form fills an Error, an optional NBError, through its pointer argument, and most
 * also return the affected group, so the caller checks both. The completion forms take a
 * std::function of a matching type together with a shared queue, and each completion type carries
 * back what that operation produces. The section of optional operations supplies default bodies
 * that forward to the required ones with a fixed group style or flag, so an implementation can
 * leave those defaults in place. NBGroup is handled only through shared pointers, which is why a
 * forward declaration is enough here.
 */
#pragma once
// Groups as the application reaches them: creating, joining, administering, leaving and listing.
// Three call forms: the blocking form runs on the caller's thread (each room step waits up to
// 40 s, the group lists 60 s); an "async" form without completion runs it on a global queue and
// reports through a delegate event; a form with a completion calls it on the given queue (the main
// queue when none) and sends no event. Groups are named by id, users by name.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/IChatManagerBase.h"
#include "sdk/Core/NBError.h"
#include "sdk/Group/NBGroupStyleSetting.h"

class NBGroup;

// IChatManagerBase is a virtual base, so this interface and the other chat manager interfaces can
// be combined in one object that holds a single shared base.
class IChatManagerGroup : public virtual IChatManagerBase {
public:
    using GroupPtr = std::shared_ptr<NBGroup>;
    using Groups = std::vector<GroupPtr>;
    using Usernames = std::vector<std::string>;
    using Error = std::optional<NBError>;
    using GroupQueue = std::shared_ptr<platform::dispatch::Queue>;
    using GroupCompletion = std::function<void(const GroupPtr&, const Error&)>;
    using LeaveCompletion = std::function<void(const GroupPtr&, int64_t reason, const Error&)>;
    using AddOccupantsCompletion =
        std::function<void(const Usernames&, const GroupPtr&, const std::string& welcomeMessage, const Error&)>;
    using ErrorCompletion = std::function<void(const Error&)>;
    using GroupListCompletion = std::function<void(const std::optional<Groups>&, const Error&)>;
    using UsernamesCompletion = std::function<void(const std::optional<Usernames>&, const Error&)>;

    // The groups of the logged-in account's store, which become my groups; none when the store
    // gives nothing. With append2Chat the delegates hear of the new list.
    virtual std::optional<Groups> loadAllMyGroupsFromDatabaseWithAppend2Chat(bool append2Chat) = 0;

    // Creation: the own name among the invitees counts as none; more invitees than the setting's
    // maximum allows fail with 500 before any request. A failed creation still returns the group.
    virtual GroupPtr createGroupWithSubject(const std::string& subject, const std::string& description,
                                            const Usernames& invitees, const std::string& welcomeMessage,
                                            NBGroupStyleSetting& setting, Error* error) = 0;
    // Here the setting is const, so nothing a creation writes into it reaches the caller; the
    // group and any error arrive only through the delegate event.
    virtual void asyncCreateGroupWithSubject(const std::string& subject, const std::string& description,
                                             const Usernames& invitees, const std::string& welcomeMessage,
                                             const NBGroupStyleSetting& setting) = 0;
    // The completion receives the created group and the error. By the header's rule it runs on the
    // given queue, or the main queue when none is given, and no delegate event is sent.
    virtual void asyncCreateGroupWithSubject(const std::string& subject, const std::string& description,
                                             const Usernames& invitees, const std::string& welcomeMessage,
                                             const NBGroupStyleSetting& setting, GroupCompletion completion,
                                             GroupQueue queue) = 0;
    // An anonymous group: style 4 (written back into `setting`), described as "true".
    virtual GroupPtr createAnonymousGroupWithSubject(const std::string& subject, const std::string& description,
                                                     const std::string& welcomeMessage, const std::string& nickname,
                                                     NBGroupStyleSetting& setting, Error* error) = 0;
    // The setting is const in this form, so the style 4 that the blocking form writes back is not
    // visible to the caller.
    virtual void asyncCreateAnonymousGroupWithSubject(const std::string& subject, const std::string& description,
                                                      const std::string& welcomeMessage, const std::string& nickname,
                                                      const NBGroupStyleSetting& setting) = 0;
    // Same as the form above, with the group and error handed to the completion on the given queue
    // instead of a delegate event.
    virtual void asyncCreateAnonymousGroupWithSubject(const std::string& subject, const std::string& description,
                                                      const std::string& welcomeMessage, const std::string& nickname,
                                                      const NBGroupStyleSetting& setting, GroupCompletion completion,
                                                      GroupQueue queue) = 0;

    // Joins an anonymous public group by id under the given nickname and returns the joined group,
    // with any failure reported in error.
    virtual GroupPtr joinAnonymousPublicGroup(const std::string& groupId, const std::string& nickname,
                                              Error* error) = 0;
    virtual void asyncJoinAnonymousPublicGroup(const std::string& groupId, const std::string& nickname) = 0;
    virtual void asyncJoinAnonymousPublicGroup(const std::string& groupId, const std::string& nickname,
                                               GroupCompletion completion, GroupQueue queue) = 0;

    // Leaving (reason 2) and destroying (reason 3) one of my groups.
    virtual GroupPtr leaveGroup(const std::string& groupId, Error* error) = 0;
    // The result of the leave arrives through the delegate event, not a return value.
    virtual void asyncLeaveGroup(const std::string& groupId) = 0;
    // LeaveCompletion also carries the reason code, so a completion shared with destroy can tell
    // the two apart: 2 for a leave and 3 for a destroy.
    virtual void asyncLeaveGroup(const std::string& groupId, LeaveCompletion completion, GroupQueue queue) = 0;
    virtual GroupPtr destroyGroup(const std::string& groupId, Error* error) = 0;
    virtual void asyncDestroyGroup(const std::string& groupId) = 0;
    // Uses the same LeaveCompletion as leaving; here the reason passed to it is 3.
    virtual void asyncDestroyGroup(const std::string& groupId, LeaveCompletion completion, GroupQueue queue) = 0;

    // Members and bans of one of my groups; the own name is left out of every list.
    virtual GroupPtr addOccupants(const Usernames& occupants, const std::string& groupId,
                                  const std::string& welcomeMessage, Error* error) = 0;
    // The result is reported through the delegate event.
    virtual void asyncAddOccupants(const Usernames& occupants, const std::string& groupId,
                                   const std::string& welcomeMessage) = 0;
    // AddOccupantsCompletion hands back the occupant names and the welcome message along with the
    // group and the error.
    virtual void asyncAddOccupants(const Usernames& occupants, const std::string& groupId,
                                   const std::string& welcomeMessage, AddOccupantsCompletion completion,
                                   GroupQueue queue) = 0;
    // Returns the group after the removal, with any failure reported in error.
    virtual GroupPtr removeOccupants(const Usernames& occupants, const std::string& groupId, Error* error) = 0;
    virtual void asyncRemoveOccupants(const Usernames& occupants, const std::string& groupId) = 0;
    virtual void asyncRemoveOccupants(const Usernames& occupants, const std::string& groupId,
                                      GroupCompletion completion, GroupQueue queue) = 0;
    // Bans these occupants from the group. This is distinct from blockGroup, which silences a
    // whole group for oneself.
    virtual GroupPtr blockOccupants(const Usernames& occupants, const std::string& groupId, Error* error) = 0;
    virtual void asyncBlockOccupants(const Usernames& occupants, const std::string& groupId) = 0;
    virtual void asyncBlockOccupants(const Usernames& occupants, const std::string& groupId, GroupCompletion completion,
                                     GroupQueue queue) = 0;
    // Lifts the ban that blockOccupants placed on these occupants.
    virtual GroupPtr unblockOccupants(const Usernames& occupants, const std::string& groupId, Error* error) = 0;
    virtual void asyncUnblockOccupants(const Usernames& occupants, const std::string& groupId) = 0;
    virtual void asyncUnblockOccupants(const Usernames& occupants, const std::string& groupId,
                                       GroupCompletion completion, GroupQueue queue) = 0;

    // Returns the group carrying the new subject, with any failure reported in error.
    virtual GroupPtr changeGroupSubject(const std::string& subject, const std::string& groupId, Error* error) = 0;
    virtual void asyncChangeGroupSubject(const std::string& subject, const std::string& groupId) = 0;
    virtual void asyncChangeGroupSubject(const std::string& subject, const std::string& groupId,
                                         GroupCompletion completion, GroupQueue queue) = 0;
    // Returns the group carrying the new description, with any failure reported in error.
    virtual GroupPtr changeDescription(const std::string& description, const std::string& groupId, Error* error) = 0;
    virtual void asyncChangeDescription(const std::string& description, const std::string& groupId) = 0;
    virtual void asyncChangeDescription(const std::string& description, const std::string& groupId,
                                        GroupCompletion completion, GroupQueue queue) = 0;

    // Invitations and applications.
    virtual GroupPtr acceptInvitationFromGroup(const std::string& groupId, Error* error) = 0;
    // The accepted group arrives through the delegate event.
    virtual void asyncAcceptInvitationFromGroup(const std::string& groupId) = 0;
    // The completion receives the group that was joined by accepting the invitation, together with
    // the error.
    virtual void asyncAcceptInvitationFromGroup(const std::string& groupId, GroupCompletion completion,
                                                GroupQueue queue) = 0;
    // Sends the decline when logged in and the id is not empty; reports nothing.
    virtual void rejectInvitationForGroup(const std::string& groupId, const std::string& inviter,
                                          const std::string& reason) = 0;
    // Returns nothing: the outcome of approving the applicant is known only from error.
    virtual void acceptApplyJoinGroup(const std::string& groupId, const std::string& groupname,
                                      const std::string& applicant, Error* error) = 0;
    virtual void asyncAcceptApplyJoinGroup(const std::string& groupId, const std::string& groupname,
                                           const std::string& applicant) = 0;
    // ErrorCompletion receives only the error, because approving an application produces no group.
    virtual void asyncAcceptApplyJoinGroup(const std::string& groupId, const std::string& groupname,
                                           const std::string& applicant, ErrorCompletion completion,
                                           GroupQueue queue) = 0;
    // Sends the rejection when every address can be made; reports nothing.
    virtual void rejectApplyJoinGroup(const std::string& groupId, const std::string& groupname,
                                      const std::string& applicant, const std::string& reason) = 0;

    // Information of any group; stored only for one of my groups. None on an error.
    virtual GroupPtr fetchGroupInfo(const std::string& groupId, Error* error) = 0;
    // The fetched information is reported through the delegate event.
    virtual void asyncFetchGroupInfo(const std::string& groupId) = 0;
    // When the fetch fails, the group handed to the completion is none, matching the blocking
    // form.
    virtual void asyncFetchGroupInfo(const std::string& groupId, GroupCompletion completion, GroupQueue queue) = 0;
    // The owner first, then the members (members who blocked the group included).
    virtual std::optional<Usernames> fetchOccupantList(const std::string& groupId, Error* error) = 0;
    // The owner-first list is reported through the delegate event.
    virtual void asyncFetchOccupantList(const std::string& groupId) = 0;
    // The optional holds the names only when the fetch succeeded.
    virtual void asyncFetchOccupantList(const std::string& groupId, UsernamesCompletion completion,
                                        GroupQueue queue) = 0;
    // The flag chooses whether the occupant list comes with the group information.
    virtual GroupPtr fetchGroupInfo(const std::string& groupId, bool includesOccupantList, Error* error) = 0;
    virtual void asyncFetchGroupInfo(const std::string& groupId, bool includesOccupantList) = 0;
    // Same as above, with the group handed to the completion on the given queue.
    virtual void asyncFetchGroupInfo(const std::string& groupId, bool includesOccupantList, GroupCompletion completion,
                                     GroupQueue queue) = 0;
    // Only the owner sees the ban list.
    virtual std::optional<Usernames> fetchGroupBansList(const std::string& groupId, Error* error) = 0;
    // For anyone other than the owner, this fetch yields no list.
    virtual void asyncFetchGroupBansList(const std::string& groupId) = 0;
    virtual void asyncFetchGroupBansList(const std::string& groupId, UsernamesCompletion completion,
                                         GroupQueue queue) = 0;

    // My groups and public groups from the server.
    virtual std::optional<Groups> fetchMyGroupsListWithError(Error* error) = 0;
    // The list of my groups is reported through the delegate event.
    virtual void asyncFetchMyGroupsList() = 0;
    // The completion receives the optional list and the error.
    virtual void asyncFetchMyGroupsListWithCompletion(GroupListCompletion completion, GroupQueue queue) = 0;
    // Fetches every public group from the server and returns none when the fetch fails.
    virtual std::optional<Groups> fetchAllPublicGroupsWithError(Error* error) = 0;
    virtual void asyncFetchAllPublicGroups() = 0;
    virtual void asyncFetchAllPublicGroupsWithCompletion(GroupListCompletion completion, GroupQueue queue) = 0;

    // Joins an open public group directly by id.
    virtual GroupPtr joinPublicGroup(const std::string& groupId, Error* error) = 0;
    virtual void asyncJoinPublicGroup(const std::string& groupId) = 0;
    virtual void asyncJoinPublicGroup(const std::string& groupId, GroupCompletion completion, GroupQueue queue) = 0;
    // Sends an application with a message to join the group, which the owner answers with
    // acceptApplyJoinGroup or rejectApplyJoinGroup.
    virtual GroupPtr applyJoinPublicGroup(const std::string& groupId, const std::string& groupname,
                                          const std::string& message, Error* error) = 0;
    // The result is reported through the delegate event.
    virtual void asyncApplyJoinPublicGroup(const std::string& groupId, const std::string& groupname,
                                           const std::string& message) = 0;
    // The completion receives the group and the error.
    virtual void asyncApplyJoinPublicGroup(const std::string& groupId, const std::string& groupname,
                                           const std::string& message, GroupCompletion completion,
                                           GroupQueue queue) = 0;
    // Looks up one public group by its id.
    virtual GroupPtr searchPublicGroupWithGroupId(const std::string& groupId, Error* error) = 0;
    // Only the completion form is declared for the search; there is no form that sends a delegate
    // event.
    virtual void asyncSearchPublicGroupWithGroupId(const std::string& groupId, GroupCompletion completion,
                                                   GroupQueue queue) = 0;

    // Blocking a group's messages for oneself (not for the owner).
    virtual GroupPtr blockGroup(const std::string& groupId, Error* error) = 0;
    // As with the search, blocking and unblocking a group offer only a completion form in
    // asynchronous use.
    virtual void asyncBlockGroup(const std::string& groupId, GroupCompletion completion, GroupQueue queue) = 0;
    virtual GroupPtr unblockGroup(const std::string& groupId, Error* error) = 0;
    // Restores the delivery of the group's messages that blockGroup stopped.
    virtual void asyncUnblockGroup(const std::string& groupId, GroupCompletion completion, GroupQueue queue) = 0;

    // A copy of my groups.
    virtual Groups groupList() = 0;

    // ---- Optional operations

    virtual std::optional<Groups> loadAllMyGroupsFromDatabase() {
        // Passing false loads the stored groups without telling the delegates of the new list.
        return loadAllMyGroupsFromDatabaseWithAppend2Chat(false);
    }
    // Style 0 and style 3 groups with the default maximum.
    virtual GroupPtr createPrivateGroupWithSubject(const std::string& subject, const std::string& description,
                                                   const Usernames& invitees, const std::string& welcomeMessage,
                                                   Error* error) {
        // Style 0 makes a private group. The setting is a local copy, so anything
        // createGroupWithSubject writes into it is dropped once this call returns.
        auto setting = styleSetting(0);
        return createGroupWithSubject(subject, description, invitees, welcomeMessage, setting, error);
    }
    // The temporary style 0 setting binds to the const reference parameter of the delegate-event
    // form.
    virtual void asyncCreatePrivateGroupWithSubject(const std::string& subject, const std::string& description,
                                                    const Usernames& invitees, const std::string& welcomeMessage) {
        asyncCreateGroupWithSubject(subject, description, invitees, welcomeMessage, styleSetting(0));
    }
    virtual void asyncCreatePrivateGroupWithSubject(const std::string& subject, const std::string& description,
                                                    const Usernames& invitees, const std::string& welcomeMessage,
                                                    GroupCompletion completion, GroupQueue queue) {
        // The completion and queue are moved on, because this form only forwards them.
        asyncCreateGroupWithSubject(subject, description, invitees, welcomeMessage, styleSetting(0),
                                    std::move(completion), std::move(queue));
    }
    // The public counterpart of createPrivateGroupWithSubject, differing only in style 3.
    virtual GroupPtr createPublicGroupWithSubject(const std::string& subject, const std::string& description,
                                                  const Usernames& invitees, const std::string& welcomeMessage,
                                                  Error* error) {
        auto setting = styleSetting(3);
        return createGroupWithSubject(subject, description, invitees, welcomeMessage, setting, error);
    }
    virtual void asyncCreatePublicGroupWithSubject(const std::string& subject, const std::string& description,
                                                   const Usernames& invitees, const std::string& welcomeMessage) {
        // Style 3 makes a public group; the result arrives through the delegate event.
        asyncCreateGroupWithSubject(subject, description, invitees, welcomeMessage, styleSetting(3));
    }
    virtual void asyncCreatePublicGroupWithSubject(const std::string& subject, const std::string& description,
                                                   const Usernames& invitees, const std::string& welcomeMessage,
                                                   GroupCompletion completion, GroupQueue queue) {
        // Style 3 again, with the completion and queue moved on to the general creation.
        asyncCreateGroupWithSubject(subject, description, invitees, welcomeMessage, styleSetting(3),
                                    std::move(completion), std::move(queue));
    }
    // Not offered by the service: always 404 "Method does not exist".
    virtual void changePassword(const std::string& password, const std::string& groupId, Error* error) = 0;
    // The 404 reaches the caller through the delegate event.
    virtual void asyncChangePassword(const std::string& password, const std::string& groupId) = 0;
    // The completion receives the 404 error on the given queue.
    virtual void asyncChangePassword(const std::string& password, const std::string& groupId,
                                     ErrorCompletion completion, GroupQueue queue) = 0;
    // Sets the given affiliation value for every named occupant of the group and returns nothing
    // besides error.
    virtual void changeAffiliation(int64_t affiliation, const Usernames& occupants, const std::string& groupId,
                                   Error* error) = 0;
    // The outcome is reported through the delegate event.
    virtual void asyncChangeAffiliation(int64_t affiliation, const Usernames& occupants,
                                        const std::string& groupId) = 0;
    // ErrorCompletion receives only the error.
    virtual void asyncChangeAffiliation(int64_t affiliation, const Usernames& occupants, const std::string& groupId,
                                        ErrorCompletion completion, GroupQueue queue) = 0;
    // The same as my groups.
    virtual std::optional<Groups> fetchAllPrivateGroupsWithError(Error* error) {
        // The error pointer is passed through unchanged, so the caller sees exactly what the fetch
        // of my groups sets.
        return fetchMyGroupsListWithError(error);
    }
    // Forwards to the delegate-event form, so the delegates receive the event of my groups.
    virtual void asyncFetchAllPrivateGroups() { asyncFetchMyGroupsList(); }
    // Forwards to the completion form of my groups, moving in both arguments.
    virtual void asyncFetchAllPrivateGroupsWithCompletion(GroupListCompletion completion, GroupQueue queue) {
        asyncFetchMyGroupsListWithCompletion(std::move(completion), std::move(queue));
    }

private:
    // The setting is default-constructed and only its style is set, so every other field keeps the
    // value NBGroupStyleSetting starts with. Each call returns a fresh value.
    static NBGroupStyleSetting styleSetting(int64_t style) {
        NBGroupStyleSetting setting;
        setting.setGroupStyle(style);
        return setting;
    }
};
