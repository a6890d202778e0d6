#pragma once
// The working half of a group, one per NBGroup: the group's room, its known state (subject,
// description, style, counts, owner, admins, members, bans, occupant map), its keyed waits and
// every group operation. The record that owns it is held weakly.
//
// Every field is read and written under the part's own lock, from any thread: the store's
// callers, the room's listeners and the application read and write one group at the same time.
// Reads return copies; each list update replaces the list whole.
//
// Operations block their caller: each hands one request to the room and waits (at most 40 s) for
// the room's answer, registering its wait before the request goes out, so that an answer can never
// be missed. Result: none on success, else the error: 1004 "server timeout" without an answer,
// 1010 "cancelled" when the group ended meanwhile or another caller already waits on the same
// action of this group, otherwise the server's code and text (407 becomes 1020). The room's events
// reach this part on the room's own serial queue, in order. A part without a room (empty group id)
// sends nothing and answers 1004 at once.
//
// Life: the part listens to the session and to its room, and keeps the room active on the session,
// from its creation (non-empty id) until the group ends: when its record ends (or is given another
// part) it cancels every pending wait, stops listening and deactivates the room at once. That may
// happen on any thread, the room's queue included.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/xmpp/Element.h"
#include "sdk/Core/NBError.h"
#include "sdk/Group/NBGroupDelegate.h"
#include "sdk/Group/NBGroupOccupantMap.h"
#include "sdk/Group/NBGroupStyleSetting.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPChatroomConfigInfo.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPDelegate.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoomDelegate.h"

class IUsernameConverter;
class NBGroup;
class NBSemaphoreTracker;
class XMPPRoom;

class NBGroupInternal : public XMPPDelegate,
                        public XMPPRoomDelegate,
                        public std::enable_shared_from_this<NBGroupInternal> {
public:
    using UsernameList = std::vector<std::string>;
    using ElementPtr = platform::xmpp::ElementPtr;
    using Result = std::optional<NBError>;  // none: success

    static constexpr int64_t kWaitTimeout = 40;  // seconds, every operation
    // Wait actions; a wait's key is "<action>_<user part of the room address>".
    static constexpr const char* kCreateGroupAction = "create_group_action";
    static constexpr const char* kJoinGroupAction = "join_group_action";
    static constexpr const char* kChangeRoleAction = "change_role_action";
    static constexpr const char* kChangeAffiliationAction = "change_affiliation_action";
    static constexpr const char* kLeaveGroupAction = "leave_group_action";
    static constexpr const char* kRemoveOccupantAction = "remove_occupant_action";
    static constexpr const char* kBlockOccupantAction = "block_occupant_action";
    static constexpr const char* kUnblockOccupantAction = "unblock_occupant_action";
    static constexpr const char* kChangeSubjectAction = "change_subject_action";
    static constexpr const char* kChangeDescriptionAction = "change_description_action";
    static constexpr const char* kFetchGroupInfoAction = "fetch_group_info_action";
    static constexpr const char* kFetchGroupOccupantAction = "fetch_group_occupant_action";
    static constexpr const char* kSearchPublicGroupAction = "search_public_group_action";

    // A part for `groupId` owned by `group` (held weakly), with an empty occupant map, the
    // default style setting, empty texts and lists and zero counts. With a non-empty id it also
    // makes the group's room and starts listening (registerNotifications).
    static std::shared_ptr<NBGroupInternal> initWithGroupId(const std::string& groupId,
                                                            const std::shared_ptr<NBGroup>& group);
    // Ends the group if end() has not: see end().
    ~NBGroupInternal() override;
    NBGroupInternal(const NBGroupInternal&) = delete;
    NBGroupInternal& operator=(const NBGroupInternal&) = delete;

    const std::string& groupId() const { return groupId_; }

    // Listens to the session and the room on the room's queue and activates the room on the
    // session (after undoing an earlier registration). Nothing without a room.
    void registerNotifications();
    // Deactivates the room on the session and stops listening to it and to the session.
    void unregisterNotifications();
    // The group's end: cancels every pending wait (each returns 1010 "cancelled"), then
    // unregisters. Idempotent; called when the owning record ends or replaces this part. Safe on
    // any thread, the room's queue and the session's threads included.
    void end();

    // --- creation
    // Creates the room under the login user name, configures it for `setting` (default: style 0,
    // 200 members) and, once configured, invites `invitees` with `welcomeMessage` (their outcome
    // is not reported). Error: the join's, the configuration's, or 1004 when the server made no
    // new room.
    Result createGroupWithSubject(const std::string& subject, const std::string& description,
                                  const UsernameList& invitees, const std::string& welcomeMessage,
                                  const std::optional<NBGroupStyleSetting>& setting);
    // The same under `nickname` (the login user name when empty), inviting nobody.
    Result createAnonymousGroupWithSubject(const std::string& subject, const std::string& description,
                                           const std::string& nickname, const std::string& welcomeMessage,
                                           const std::optional<NBGroupStyleSetting>& setting);

    // --- membership and administration
    // Joins under `nickname` (the login user name when empty); none at once when already joined
    // or joining. On success the login user's occupant entry takes the nickname.
    Result joinWithNick(const std::string& nickname);
    // Leaves the room, keeping the affiliation.
    Result leaveGroup();
    // Gives up membership (affiliation none), then leaves. 1008 "Non-owner permissions" for the
    // owner; 1010 "Operation is already in progress" while an exit or destroy runs. A member who
    // blocked the group is made a plain member first.
    Result exitGroup();
    // Destroys the group; owner only (1008 "Non-owner permissions"), 1010 "Operation is already in
    // progress" while an exit or destroy runs. A refusal returns the server's error at once.
    Result destroyGroup();
    // Sends an application to the owner (fetched when unknown) and returns without waiting.
    // 1022 "fetch owner fail" / "Invalid application group, does not apply to yourself".
    Result applyJoinGroupWithGroupSubject(const std::string& groupSubject, const std::string& message);
    // Invites each user and makes it a member, one wait each; the added ones join `members`.
    // 1024 "Added to group failed" when any was not added.
    Result invite(const UsernameList& usernames, const std::string& message);
    // One affiliation request for the user(s); lists unchanged.
    Result changeAffiliation(NBGroupOccupantRole role, const std::string& username);
    Result changeAffiliation(NBGroupOccupantRole role, const UsernameList& usernames);
    // Removes users (style 3: by address and user name); 406 counts as success; the names leave
    // admins, members and bans.
    Result removeOccupants(const UsernameList& usernames);
    // Removes one user by address; errors unchanged; lists unchanged.
    Result removeOccupant(const std::string& username);
    // Bans users: they join `bans` (once) and leave `members`, else `admins`. 1026 "Username can
    // not be empty" when no name has an address; a 405 refusal becomes 1008 with the blacklist text.
    Result blockOccupants(const UsernameList& usernames);
    Result blockOccupant(const std::string& username);
    // Unbans users: they leave `bans` (not put back into `members`). Errors as for banning.
    Result unblockOccupants(const UsernameList& usernames);
    Result unblockOccupant(const std::string& username);
    // Renames the group; none without a request when unchanged. A 400 refusal becomes 1008 with
    // the subject text.
    Result changeSubject(const std::string& subject);
    // Changes the description; none without a request when unchanged. Errors unchanged.
    Result changeDescription(const std::string& description);

    // --- information
    // Room information with all member lists: fills owner, admins, members, bans, occupant map.
    Result fetchGroupInfo();
    // With false: information and the owners only (occupant map = owners; other lists kept).
    Result fetchGroupInfoWithOccupants(bool withOccupants);
    // The member lists alone (same effect as fetchGroupInfo on the lists).
    Result fetchOccupantsList();
    // The ban list alone (empty answer: no bans).
    Result fetchGroupBans();
    // The owner list alone: owner = its first name ("" when empty).
    Result fetchGroupOwner();
    // Subject, description and style of a public room not necessarily joined.
    Result searchGroup();

    // --- the room and its helpers
    std::shared_ptr<XMPPRoom> xmppRoom() const;
    // The queue leave reports are delivered on (the global queue of default priority). The room's
    // and the session's events reach this part on the room's own serial queue instead.
    std::shared_ptr<platform::dispatch::Queue> group_queue() const;
    std::shared_ptr<IUsernameConverter> usernameConverter();
    XMPPChatroomConfigInfo configuration() const;
    void setConfiguration(XMPPChatroomConfigInfo configuration);
    // Receiver of leave events (held weakly).
    std::shared_ptr<NBGroupDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<NBGroupDelegate>& delegate);
    // An exit or destroy of this group is under way.
    bool isDestroyingOrLeavingGroup() const;
    void setIsDestroyingOrLeavingGroup(bool value);

    // The owning record, or null once it has ended.
    std::shared_ptr<NBGroup> group() const;
    void setGroup(const std::shared_ptr<NBGroup>& group);

    std::string groupSubject() const;
    void setGroupSubject(std::string subject);
    std::string groupDescription() const;
    void setGroupDescription(std::string description);
    NBGroupStyleSetting groupSetting() const;
    void setGroupSetting(const NBGroupStyleSetting& setting);
    int64_t groupOccupantsCount() const;
    void setGroupOccupantsCount(int64_t count);
    int64_t groupOnlineOccupantsCount() const;
    void setGroupOnlineOccupantsCount(int64_t count);

    // The owner's user name; "" while unknown.
    std::string owner() const;
    void setOwner(std::string owner);
    // Users with the admin affiliation: here, members who blocked the group's messages.
    UsernameList admins() const;
    void setAdmins(UsernameList admins);
    UsernameList members() const;
    void setMembers(UsernameList members);
    // Banned users.
    UsernameList bans() const;
    void setBans(UsernameList bans);

    NBGroupOccupantMap occupantMap() const;
    void setOccupantMap(NBGroupOccupantMap map);
    void addOccupantToMap(const NBGroupOccupant& occupant);
    std::optional<NBGroupOccupant> occupantWithUsername(const std::string& username) const;

    // This group's keyed waits, made on first use.
    std::shared_ptr<NBSemaphoreTracker> semaphoreTracker();
    void setSemaphoreTracker(std::shared_ptr<NBSemaphoreTracker> tracker);

    // --- room events (on the room's queue)
    void xmppRoomDidCreate(XMPPRoom& room) override;
    void xmppRoomDidFetchConfigurationForm(XMPPRoom& room, const ElementPtr& form) override;
    void xmppRoomDidConfigure(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidNotConfigure(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidLeaveReason(XMPPRoom& room, int64_t reason) override;
    void xmppRoomDidSucceedToJoinWithElement(XMPPRoom& room, const ElementPtr& none) override;
    void xmppRoomDidFailToJoinWithElement(XMPPRoom& room, const ElementPtr& error) override;
    void xmppRoomDidFailToCreate(XMPPRoom& room, const ElementPtr& error) override;
    void xmppRoomDidChangeRole(XMPPRoom& room, const ElementPtr& presence) override;
    void xmppRoomDidChangeAffiliation(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidNotChangeAffiliation(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidChangeAffiliations(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidNotChangeAffiliations(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidKickOccupant(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidNotKickOccupant(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidKickOccupants(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidNotKickOccupants(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidBlockOccupant(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidNotBlockOccupant(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidBlockOccupants(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidNotBlockOccupants(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidUnblockOccupant(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidNotUnblockOccupant(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidUnblockOccupants(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidNotUnblockOccupants(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidChangeRoomName(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidNotChangeRoomName(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidChangeDescription(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidNotChangeDescription(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidNotDestroy(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidUpdateRoomInfoIncludesOccupants(XMPPRoom& room, const ElementPtr& answer,
                                                    bool includesOccupants) override;
    void xmppRoomDidNotUpdateRoomInfo(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidFetchOccupantsForType(XMPPRoom& room, const std::vector<platform::xmpp::JID>& occupants,
                                          const std::string& affiliation) override;
    void xmppRoomDidNotFetchOccupantsForType(XMPPRoom& room, const ElementPtr& answer,
                                             const std::string& affiliation) override;
    void xmppRoomDidSearchRoomInfo(XMPPRoom& room, const ElementPtr& answer) override;
    void xmppRoomDidNotSearchRoomInfo(XMPPRoom& room, const ElementPtr& answer) override;

    // Room answers as errors: the IQ's "error" child (code, 407 -> 1020; text = the markup of its
    // "text" child) / a presence's "error" element (text = the content of its "text" child).
    static NBError _errorWithIQ(const ElementPtr& iq);
    static std::optional<NBError> _errorWithElement(const ElementPtr& error);
    // "owner" for 2, "admin" for 1, "member" otherwise.
    static std::string _affiliationForRole(int64_t role);
    // Fills the owner configuration form from configuration(); fields missing from the form are
    // left out. Returns the same element.
    ElementPtr _updateConfigurationForm(const ElementPtr& form) const;

private:
    NBGroupInternal(std::string groupId, const std::shared_ptr<NBGroup>& group);

    // The keyed wait of every operation: reserves the action's key, sends, waits, maps the outcome.
    Result waitForAction(const char* action, const std::function<void()>& send);
    std::string keyForAction(const char* action) const;
    // The room event is about this group's room.
    bool isOwnRoom(XMPPRoom& room) const;
    void signalAction(XMPPRoom& room, const char* action, const std::optional<NBError>& error = std::nullopt);
    Result _createGroupWithSubject(const std::string& subject, const std::string& description,
                                   const UsernameList& invitees, const std::string& nickname, bool isAnonymous,
                                   const std::string& welcomeMessage,
                                   const std::optional<NBGroupStyleSetting>& setting);
    Result _checkBeforeExitOrDestroy(bool isDestroy);
    void _updateGroupOccupantsWithOnlyOwner(bool onlyOwner);
    // Addresses of the names, leaving out names without one.
    std::vector<platform::xmpp::JID> addressesOf(const UsernameList& usernames);
    void notifyLeave(NBGroupLeaveReason reason);

    const std::string groupId_;
    std::shared_ptr<XMPPRoom> xmppRoom_;  // set once at creation; null for an empty id
    std::atomic<bool> ended_{false};
    std::atomic<bool> registered_{false};

    mutable std::mutex mutex_;
    std::weak_ptr<NBGroup> group_;
    NBGroupOccupantMap occupantMap_;
    std::string groupSubject_;
    std::string groupDescription_;
    std::shared_ptr<NBSemaphoreTracker> semaphoreTracker_;
    NBGroupStyleSetting groupSetting_;
    int64_t groupOccupantsCount_ = 0;
    int64_t groupOnlineOccupantsCount_ = 0;
    UsernameList members_;
    UsernameList admins_;
    UsernameList bans_;
    std::string owner_;
    std::shared_ptr<IUsernameConverter> usernameConverter_;
    XMPPChatroomConfigInfo configuration_;
    std::weak_ptr<NBGroupDelegate> delegate_;
    bool isDestroyingOrLeavingGroup_ = false;
};
