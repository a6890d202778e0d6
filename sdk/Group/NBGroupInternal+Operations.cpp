// The group's operations over its room: the keyed wait they share, creation with the room's
// configuration form, membership and administration, information, and the room events that end
// the waits.
#include <algorithm>
#include <map>

#include "sdk/ChatManager/IUsernameConverter.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/NBSemaphoreTracker.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Group/NBGroupInternal.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPMUC.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoom.h"

using platform::xmpp::Element;
using platform::xmpp::JID;

namespace {

// The logged-in user name, "" when nobody is logged in.
std::string loginAccountOrEmpty() { return NBConfigManager::shareManager()->loginAccount().value_or(""); }

// Exact, case-sensitive match by linear search; an empty list never contains anything.
bool containsUsername(const NBGroupInternal::UsernameList& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Takes the list by value and drops every copy of each name found in `gone`, keeping the rest in
// order: {a, b, a, c} without {a} gives {b, c}.
NBGroupInternal::UsernameList without(NBGroupInternal::UsernameList names, const NBGroupInternal::UsernameList& gone) {
    std::erase_if(names, [&](const std::string& name) { return containsUsername(gone, name); });
    return names;
}

// An error whose code the operation rewrites (both code and text).
std::optional<NBError> rewritten(NBError error, int64_t fromCode, const NBErrorText& text) {
    // Only an error carrying `fromCode` is replaced, and then by the SDK's own code and text; any
    // other error passes unchanged, so the result is never empty.
    if (error.errorCode() == fromCode) error = NBError::make(text);
    return error;
}

// A room's refusal code as the SDK reports it: "registration required" (407) has its own.
int64_t sdkCodeOfRoomCode(int64_t code) {
    // A missing room code arrives here as 0 and stays 0; only 407 is mapped.
    return code == 407 ? static_cast<int64_t>(NBErrorCode::GroupMembersOnly) : code;
}

}  // namespace

// --- the keyed wait

std::string NBGroupInternal::keyForAction(const char* action) const {
    // Waits and signals meet on this string: the action followed by "_" and the room's user part,
    // e.g. action X in room g1@host gives "X_g1". signalAction builds the same form from the room
    // that answers, so both ends must name the same action.
    return std::string(action).append("_").append(xmppRoom_ ? xmppRoom_->roomJID().user() : groupId_);
}

// Runs one request and blocks the caller until a matching signalAction, a cancel or the time-out.
// Without an error in the signal the result is empty, which callers read as success.
NBGroupInternal::Result NBGroupInternal::waitForAction(const char* action, const std::function<void()>& send) {
    // Without a room nothing can go out, so no answer can come.
    if (!xmppRoom_) return NBError::make(NBErrorCode::ServerTimeout);
    // Taken once so that reserve, release and wait all go to the same tracker.
    auto tracker = semaphoreTracker();
    const auto key = keyForAction(action);
    // The wait is entered before the request goes out: an answer on loopback can beat the caller.
    if (!tracker->reserve(key)) return NBError::make(NBErrorCode::Cancelled);
    // Checked after the reservation: an end that arrives later cancels the reserved key, and an
    // end that came earlier is seen here, so the request is never sent for an ended group. The
    // reservation is given back so the key is free again.
    if (ended_) {
        tracker->release(key);
        return NBError::make(NBErrorCode::Cancelled);
    }
    // `send` runs on the calling thread while the key is reserved. The lambdas passed in capture
    // locals by reference, which holds because this call does not return before the wait ends.
    send();
    // Blocks for at most kWaitTimeout.
    const auto outcome = tracker->waitReserved(key, kWaitTimeout);
    // No outcome at all is treated like a time-out.
    if (!outcome || outcome->result() == NBSemaphoreWaitInfo::kTimedOut)
        return NBError::make(NBErrorCode::ServerTimeout);
    if (outcome->result() == NBSemaphoreWaitInfo::kCancelled) return NBError::make(NBErrorCode::Cancelled);
    // A signal without info is a success; with info, its error (possibly empty) is the result.
    return outcome->info() ? outcome->info()->error() : std::nullopt;
}

// Compares bare addresses, so a resource part on either room address does not matter; false while
// this part has no room.
bool NBGroupInternal::isOwnRoom(XMPPRoom& room) const {
    return xmppRoom_ && room.roomJID().isEqual(xmppRoom_->roomJID(), JID::Bare);
}

// Events of other rooms are ignored, so a shared room delegate cannot end this group's waits.
void NBGroupInternal::signalAction(XMPPRoom& room, const char* action, const std::optional<NBError>& error) {
    if (!isOwnRoom(room)) return;
    const auto key = std::string(action).append("_").append(room.roomJID().user());
    // Without an error nothing is attached, which waitForAction reports as success.
    semaphoreTracker()->signal(key, error ? std::optional(NBSemaphoreInfo::withError(*error)) : std::nullopt);
}

// Empty names and names whose key does not parse as an address are dropped without error, so the
// result can be shorter than the input: {"", "bob"} yields at most one address. Callers test for
// empty or compare sizes.
std::vector<JID> NBGroupInternal::addressesOf(const UsernameList& usernames) {
    auto converter = usernameConverter();
    std::vector<JID> addresses;
    for (const auto& name : usernames) {
        if (name.empty()) continue;
        if (auto address = JID::parse(converter->username2Key(name, nullptr))) addresses.push_back(*address);
    }
    return addresses;
}

// --- room answers as errors

NBError NBGroupInternal::_errorWithIQ(const ElementPtr& iq) {
    // A null answer, a missing error element or a missing code all give code 0; the text is ""
    // without a "text" child.
    auto error = iq ? iq->element("error") : nullptr;
    const int64_t code = error ? error->attributeInt("code").value_or(0) : 0;
    auto text = error ? error->element("text") : nullptr;
    return NBError(sdkCodeOfRoomCode(code), text ? text->toString() : std::string());
}

// Takes the error element itself rather than the whole answer; a null element means no error at
// all.
std::optional<NBError> NBGroupInternal::_errorWithElement(const ElementPtr& error) {
    if (!error) return std::nullopt;
    return NBError(sdkCodeOfRoomCode(error->attributeInt("code").value_or(0)), error->childText("text"));
}

// Any role other than owner or admin, including unknown values, maps to "member".
std::string NBGroupInternal::_affiliationForRole(int64_t role) {
    if (role == NBGroupOccupantRoleOwner) return "owner";
    if (role == NBGroupOccupantRoleAdmin) return "admin";
    return "member";
}

// --- creation

namespace {

// First field whose "var" matches; the pointer lives only as long as the form.
Element* findField(const std::string& var, const Element& form) {
    for (const auto& field : form.elements("field"))
        if (field->attributeString("var") == var) return field.get();
    return nullptr;
}

// Sets the text of the field's "value" child; a missing field or value is left out.
void setFieldValue(const std::string& var, const std::string& value, const Element& form) {
    // No field or value is created, so a field the server did not offer keeps the server's
    // default.
    auto* field = findField(var, form);
    auto valueElement = field ? field->element("value") : nullptr;
    if (valueElement) valueElement->setText(value);
}

// Booleans go into the form as "1" or "0".
void setBooleanField(const std::string& var, bool value, const Element& form) {
    setFieldValue(var, value ? "1" : "0", form);
}

}  // namespace

// Fills the room's form in place from the stored configuration and returns that same form; a null
// form passes through untouched. The caller hands in a copy, so the fetched form itself is not
// changed.
NBGroupInternal::ElementPtr NBGroupInternal::_updateConfigurationForm(const ElementPtr& form) const {
    if (!form) return form;
    const auto config = configuration();
    setFieldValue("muc#roomconfig_roomname", config.muc_roomconfig_roomname(), *form);
    setFieldValue("muc#roomconfig_roomdesc", config.muc_roomconfig_roomdesc(), *form);
    setBooleanField("muc#roomconfig_persistentroom", config.is_muc_roomconfig_persistentroom(), *form);
    setBooleanField("muc#roomconfig_publicroom", config.is_muc_roomconfig_publicroom(), *form);
    setBooleanField("public_list", config.is_public_list(), *form);
    setBooleanField("muc#roomconfig_passwordprotectedroom", config.is_muc_roomconfig_passwordprotectedroom(), *form);
    setFieldValue("muc#roomconfig_roomsecret", config.muc_roomconfig_roomsecret(), *form);
    // The maximum user count is written as decimal text.
    setFieldValue("muc#roomconfig_maxusers", std::to_string(config.muc_roomconfig_maxusers()), *form);
    setFieldValue("muc#roomconfig_whois", config.muc_roomconfig_whois(), *form);
    setBooleanField("muc#roomconfig_membersonly", config.is_muc_roomconfig_membersonly(), *form);
    setBooleanField("muc#roomconfig_moderatedroom", config.is_muc_roomconfig_moderatedroom(), *form);
    setBooleanField("members_by_default", config.is_members_by_default(), *form);
    setBooleanField("muc#roomconfig_changesubject", config.is_muc_roomconfig_changesubject(), *form);
    setBooleanField("allow_private_messages", config.is_allow_private_message(), *form);
    setFieldValue("allow_private_messages_from_visitors", config.allow_private_messages_from_visitors(), *form);
    setBooleanField("allow_query_users", config.is_allow_query_users(), *form);
    setBooleanField("muc#roomconfig_allowinvites", config.is_muc_roomconfig_allowinvites(), *form);
    setBooleanField("muc#roomconfig_allowvisitorstatus", config.is_muc_roomconfig_allowvisitorstatus(), *form);
    setBooleanField("muc#roomconfig_allowvisitornickchange", config.is_muc_roomconfig_allowvisitornickchange(), *form);
    return form;
}

// Not anonymous: the nickname is empty, so the room knows the creator by the login name.
NBGroupInternal::Result NBGroupInternal::createGroupWithSubject(const std::string& subject,
                                                                const std::string& description,
                                                                const UsernameList& invitees,
                                                                const std::string& welcomeMessage,
                                                                const std::optional<NBGroupStyleSetting>& setting) {
    return _createGroupWithSubject(subject, description, invitees, "", false, welcomeMessage, setting);
}

// Anonymous groups are created without invitees.
NBGroupInternal::Result NBGroupInternal::createAnonymousGroupWithSubject(
    const std::string& subject, const std::string& description, const std::string& nickname,
    const std::string& welcomeMessage, const std::optional<NBGroupStyleSetting>& setting) {
    return _createGroupWithSubject(subject, description, {}, nickname, true, welcomeMessage, setting);
}

NBGroupInternal::Result NBGroupInternal::_createGroupWithSubject(const std::string& subject,
                                                                 const std::string& description,
                                                                 const UsernameList& invitees,
                                                                 const std::string& nickname, bool isAnonymous,
                                                                 const std::string& welcomeMessage,
                                                                 const std::optional<NBGroupStyleSetting>& setting) {
    // The local subject, description and setting are stored before the request and stay even when
    // creation fails.
    setGroupSubject(subject);
    setGroupDescription(description);
    // Without a setting, a default-constructed style is used.
    const auto style = setting.value_or(NBGroupStyleSetting());
    setGroupSetting(style);

    auto config = configuration();
    config.setMuc_roomconfig_roomname(subject);
    config.setMuc_roomconfig_roomdesc(description);
    config.setIs_muc_roomconfig_persistentroom(true);
    // Taken from the style's own user limit.
    config.setMuc_roomconfig_maxusers(style.groupMaxUsersCount());
    const auto kind = style.groupStyle();
    // Only styles from PrivateOnlyOwnerInvite to PublicAnonymous set these options; any other
    // style leaves them as the stored configuration had them.
    if (kind >= NBGroupStylePrivateOnlyOwnerInvite && kind <= NBGroupStylePublicAnonymous) {
        // Styles up to PublicJoinNeedApproval are members-only and moderated, and styles from
        // PublicJoinNeedApproval on are listed public, so PublicJoinNeedApproval is both. Only
        // PrivateMemberCanInvite allows invites, and only PublicAnonymous allows private messages.
        const bool closed = kind <= NBGroupStylePublicJoinNeedApproval;
        config.setIs_members_by_default(true);
        config.setIs_muc_roomconfig_membersonly(closed);
        config.setIs_muc_roomconfig_moderatedroom(closed);
        config.setIs_muc_roomconfig_allowinvites(kind == NBGroupStylePrivateMemberCanInvite);
        config.setIs_muc_roomconfig_publicroom(kind >= NBGroupStylePublicJoinNeedApproval);
        if (kind == NBGroupStylePublicAnonymous) config.setIs_allow_private_message(true);
    }
    // Stored before the request: the form is filled from it only when the room asks for
    // configuration, after creation.
    setConfiguration(config);

    // As for a join: without a nickname the room knows the user by the login name.
    const auto roomNickname = isAnonymous && !nickname.empty() ? nickname : loginAccountOrEmpty();
    // The wait ends with the configure result or with a failed create, both signalled under
    // kCreateGroupAction.
    auto result = waitForAction(kCreateGroupAction, [&] { xmppRoom_->createRoomWithNickname(roomNickname); });
    // Invited only once the room is configured; their outcome is not the creation's.
    if (!result && !invitees.empty()) invite(invitees, welcomeMessage);
    return result;
}

// --- membership

NBGroupInternal::Result NBGroupInternal::joinWithNick(const std::string& nickname) {
    // Without a room nothing is sent; a room that needs no join counts as joined.
    if (!xmppRoom_) return NBError::make(NBErrorCode::ServerTimeout);
    if (!xmppRoom_->isNeedJoin()) return std::nullopt;
    const auto account = loginAccountOrEmpty();
    const auto nick = nickname.empty() ? account : nickname;
    auto result = waitForAction(kJoinGroupAction, [&] { xmppRoom_->joinRoomUsingNickname(nick); });
    // On failure the room is marked not joined; on success the logged-in user is recorded with the
    // nickname used, keeping any data already held for that occupant.
    if (result) {
        xmppRoom_->setIsJoined(false);  // so that a later join is tried again
    } else {
        std::lock_guard lock(mutex_);
        auto occupant =
            occupantMap_.occupantWithUsername(account).value_or(NBGroupOccupant::occupantWithUsername(account));
        occupant.setNickname(nick);
        occupantMap_.addOccupantToMap(occupant);
    }
    // Cleared whatever the outcome.
    xmppRoom_->setIsJoining(false);
    return result;
}

NBGroupInternal::Result NBGroupInternal::leaveGroup() {
    // Ended by the role-change event of this room.
    return waitForAction(kChangeRoleAction, [&] { xmppRoom_->leaveRoom(); });
}

// The mark is taken under the lock, so a second exit or destroy on the same group fails with
// OperationInProgress. Every failure here clears it again. For a destroy it stays until the room
// reports our destroy or refuses it; for an exit the affiliation events clear it.
NBGroupInternal::Result NBGroupInternal::_checkBeforeExitOrDestroy(bool isDestroy) {
    {
        std::lock_guard lock(mutex_);
        if (isDestroyingOrLeavingGroup_) return NBError::make(NBErrorTexts::OperationInProgress);
        isDestroyingOrLeavingGroup_ = true;
    }
    // The owner is fetched only when not yet known.
    if (owner().empty()) {
        if (auto error = fetchGroupOwner()) {
            setIsDestroyingOrLeavingGroup(false);
            return error;
        }
    }
    const auto account = loginAccountOrEmpty();
    const auto currentOwner = owner();
    // An owner still unknown after the fetch counts as not being us, so a destroy is denied and an
    // exit allowed.
    const bool isOwner = !currentOwner.empty() && currentOwner == account;
    // Exit is for non-owners and destroy for the owner: an owner asking to exit gets
    // PermissionDenied.
    if (isOwner != isDestroy) {
        setIsDestroyingOrLeavingGroup(false);
        return NBError::make(NBErrorCode::PermissionDenied);
    }
    if (isDestroy) return std::nullopt;  // the mark stays for the destroy
    // A member who blocked the group is an admin: made a plain member before giving it up.
    if (containsUsername(admins(), account)) return changeAffiliation(NBGroupOccupantRoleMember, account);
    return std::nullopt;
}

NBGroupInternal::Result NBGroupInternal::exitGroup() {
    if (!xmppRoom_) return NBError::make(NBErrorCode::ServerTimeout);
    if (auto error = _checkBeforeExitOrDestroy(false)) return error;
    // Set before the request, because the room's answer can take us out before the wait returns.
    xmppRoom_->setIsLeavingRoom(true);  // the coming departure is reported as our own leave
    const auto me = addressesOf({loginAccountOrEmpty()});
    // The affiliation "none" takes our own membership away.
    auto result = waitForAction(kChangeAffiliationAction, [&] { xmppRoom_->changeAffiliation("none", me); });
    if (result) {
        // Refused or never sent: still in the room, so a later removal by the owner is not our own
        // leave. After a time-out the answer may still come and take us out.
        if (!result->hasCode(NBErrorCode::ServerTimeout)) xmppRoom_->setIsLeavingRoom(false);
        return result;
    }
    // Only after the membership is given up is the room left; the leave is not waited for.
    xmppRoom_->leaveRoom();
    return std::nullopt;
}

NBGroupInternal::Result NBGroupInternal::destroyGroup() {
    if (!xmppRoom_) return NBError::make(NBErrorCode::ServerTimeout);
    if (auto error = _checkBeforeExitOrDestroy(true)) return error;
    // Ended when the room reports our own destroy, which also consumes the mark, or refuses it.
    return waitForAction(kLeaveGroupAction, [&] { xmppRoom_->destroyRoom(); });
}

NBGroupInternal::Result NBGroupInternal::applyJoinGroupWithGroupSubject(const std::string& groupSubject,
                                                                        const std::string& message) {
    if (!xmppRoom_) return NBError::make(NBErrorCode::ServerTimeout);
    // The applicant's address comes from the login info's "jid" string; a missing or non-string
    // value gives no address and so NotLoggedIn.
    const auto info = NBConfigManager::shareManager()->loginInfo();
    const auto applicant =
        JID::parse(info.is_object() && info.contains("jid") && info["jid"].is_string() ? info["jid"].get<std::string>()
                                                                                       : std::string());
    if (!applicant) return NBError::make(NBErrorCode::NotLoggedIn);
    // One fetch is tried; an owner still unknown after it cannot receive the application.
    if (owner().empty()) {
        if (auto error = fetchGroupOwner()) return error;
        if (owner().empty()) return NBError::make(NBErrorTexts::GroupOwnerUnknown);
    }
    const auto currentOwner = owner();
    // The owner cannot apply to its own group.
    if (currentOwner == loginAccountOrEmpty()) return NBError::make(NBErrorTexts::ApplicationToOwnGroup);
    const auto ownerAddress = addressesOf({currentOwner});
    if (ownerAddress.empty()) return NBError::make(NBErrorTexts::GroupOwnerUnknown);
    // Sent without waiting: success means only that the application went out.
    xmppRoom_->sendApplyJoinFrom(*applicant, ownerAddress.front(), groupSubject, message);
    return std::nullopt;
}

// Each name gets an invitation and then a separate, waited change to member. Only names whose
// change succeeded count as added. Example: three names, one without an address and one refused,
// leave one added, and GroupAddFailed is returned although that one was kept.
NBGroupInternal::Result NBGroupInternal::invite(const UsernameList& usernames, const std::string& message) {
    if (usernames.empty()) return std::nullopt;
    if (!xmppRoom_) return NBError::make(NBErrorCode::ServerTimeout);
    UsernameList added;
    for (const auto& name : usernames) {
        const auto address = addressesOf({name});
        // The invitation is sent before the affiliation change, and a refused change does not take
        // it back.
        if (address.empty()) continue;  // nobody to invite: counted as not added
        xmppRoom_->inviteUser(address.front(), message);
        if (!changeAffiliation(NBGroupOccupantRoleMember, name)) added.push_back(name);
    }
    if (!added.empty()) {
        std::lock_guard lock(mutex_);
        // Added names go into the local member list at most once.
        for (auto& name : added)
            if (!containsUsername(members_, name)) members_.push_back(std::move(name));
    }
    if (added.size() < usernames.size()) return NBError::make(NBErrorCode::GroupAddFailed);
    return std::nullopt;
}

NBGroupInternal::Result NBGroupInternal::changeAffiliation(NBGroupOccupantRole role, const std::string& username) {
    return changeAffiliation(role, UsernameList{username});
}

// Names without an address are dropped and the rest proceed; only when none is left is
// EmptyUsername returned.
NBGroupInternal::Result NBGroupInternal::changeAffiliation(NBGroupOccupantRole role, const UsernameList& usernames) {
    const auto addresses = addressesOf(usernames);
    if (addresses.empty()) return NBError::make(NBErrorCode::EmptyUsername);
    const auto affiliation = _affiliationForRole(role);
    return waitForAction(kChangeAffiliationAction, [&] { xmppRoom_->changeAffiliation(affiliation, addresses); });
}

// In open-join groups the kick goes by name with its address. Names without an address are left
// out, and repeated names collapse into one entry. Other styles kick by address alone.
NBGroupInternal::Result NBGroupInternal::removeOccupants(const UsernameList& usernames) {
    if (!xmppRoom_) return NBError::make(NBErrorCode::ServerTimeout);
    Result result;
    if (groupSetting().groupStyle() == NBGroupStylePublicOpenJoin) {
        std::map<std::string, JID> byName;
        for (const auto& name : usernames) {
            const auto address = addressesOf({name});
            if (!address.empty()) byName.emplace(name, address.front());
        }
        result = waitForAction(kRemoveOccupantAction, [&] { xmppRoom_->kickOccupantsWithUsername(byName); });
    } else {
        const auto addresses = addressesOf(usernames);
        result = waitForAction(kRemoveOccupantAction, [&] { xmppRoom_->kickOccupants(addresses); });
    }
    // 406: the user is no longer an occupant, which is what was asked.
    if (result && result->errorCode() != 406) return result;
    std::lock_guard lock(mutex_);
    admins_ = without(std::move(admins_), usernames);
    members_ = without(std::move(members_), usernames);
    bans_ = without(std::move(bans_), usernames);
    return std::nullopt;
}

// One user is kicked and waited for; the local lists are not changed.
NBGroupInternal::Result NBGroupInternal::removeOccupant(const std::string& username) {
    const auto addresses = addressesOf({username});
    return waitForAction(kRemoveOccupantAction, [&] { xmppRoom_->kickOccupants(addresses); });
}

// On success each name enters the ban list once and leaves the member list, or the admin list when
// it was not a member.
NBGroupInternal::Result NBGroupInternal::blockOccupants(const UsernameList& usernames) {
    const auto addresses = addressesOf(usernames);
    if (addresses.empty()) return NBError::make(NBErrorCode::EmptyUsername);
    if (auto error = waitForAction(kBlockOccupantAction, [&] { xmppRoom_->blockOccupants(addresses); })) return error;
    std::lock_guard lock(mutex_);
    for (const auto& name : usernames) {
        if (!containsUsername(bans_, name)) bans_.push_back(name);
        if (containsUsername(members_, name))
            std::erase(members_, name);
        else
            std::erase(admins_, name);
    }
    return std::nullopt;
}

NBGroupInternal::Result NBGroupInternal::blockOccupant(const std::string& username) {
    return blockOccupants({username});
}

// On success the names leave only the ban list; they are not made members again.
NBGroupInternal::Result NBGroupInternal::unblockOccupants(const UsernameList& usernames) {
    const auto addresses = addressesOf(usernames);
    if (addresses.empty()) return NBError::make(NBErrorCode::EmptyUsername);
    if (auto error = waitForAction(kUnblockOccupantAction, [&] { xmppRoom_->unblockOccupants(addresses); }))
        return error;
    std::lock_guard lock(mutex_);
    bans_ = without(std::move(bans_), usernames);
    return std::nullopt;
}

NBGroupInternal::Result NBGroupInternal::unblockOccupant(const std::string& username) {
    return unblockOccupants({username});
}

// A subject equal to the stored one succeeds without a request.
NBGroupInternal::Result NBGroupInternal::changeSubject(const std::string& subject) {
    if (subject == groupSubject()) return std::nullopt;
    return waitForAction(kChangeSubjectAction, [&] { xmppRoom_->changeRoomName(subject); });
}

// Likewise, an unchanged description sends nothing.
NBGroupInternal::Result NBGroupInternal::changeDescription(const std::string& description) {
    if (description == groupDescription()) return std::nullopt;
    return waitForAction(kChangeDescriptionAction, [&] { xmppRoom_->changeDescription(description); });
}

// --- information

NBGroupInternal::Result NBGroupInternal::fetchGroupInfo() { return fetchGroupInfoWithOccupants(true); }

// Both info fetches share kFetchGroupInfoAction, so they wait on the same key and are ended by
// either room-info event.
NBGroupInternal::Result NBGroupInternal::fetchGroupInfoWithOccupants(bool withOccupants) {
    return waitForAction(kFetchGroupInfoAction, [&] { xmppRoom_->fetchRoomInfoWithOccupants(withOccupants); });
}

NBGroupInternal::Result NBGroupInternal::fetchOccupantsList() {
    return waitForAction(kFetchGroupInfoAction, [&] { xmppRoom_->fetchAllMembersList(); });
}

// Bans and owner share kFetchGroupOccupantAction; the occupants event ends either wait, whatever
// affiliation it brings.
NBGroupInternal::Result NBGroupInternal::fetchGroupBans() {
    return waitForAction(kFetchGroupOccupantAction, [&] { xmppRoom_->fetchBanListOnly(); });
}

NBGroupInternal::Result NBGroupInternal::fetchGroupOwner() {
    return waitForAction(kFetchGroupOccupantAction, [&] { xmppRoom_->fetchOwnerListOnly(); });
}

NBGroupInternal::Result NBGroupInternal::searchGroup() {
    return waitForAction(kSearchPublicGroupAction, [&] { xmppRoom_->searchRoom(); });
}

// Rebuilds the occupant map from the room's current lists and replaces the old one whole. With
// `onlyOwner` the map then holds only owners, while the admin, member and ban lists keep their old
// contents. The owner is the last owner entry; with none, the stored owner is kept. An entry
// without an address gives the name "".
void NBGroupInternal::_updateGroupOccupantsWithOnlyOwner(bool onlyOwner) {
    auto converter = usernameConverter();
    auto usernameOf = [&](const XMPPRoomOccupantNimbrel& entry) {
        return entry.jid() ? converter->key2Username(entry.jid()->bare(), nullptr) : std::string();
    };
    NBGroupOccupantMap map;
    std::optional<std::string> newOwner;
    for (const auto& entry : xmppRoom_->owners()) {
        auto name = usernameOf(entry);
        map.addOccupantToMap(NBGroupOccupant::occupantWithUsername(name, entry.groupNick()));
        newOwner = std::move(name);
    }
    auto collect = [&](const XMPPRoom::OccupantList& list) {
        UsernameList names;
        for (const auto& entry : list) {
            auto name = usernameOf(entry);
            map.addOccupantToMap(NBGroupOccupant::occupantWithUsername(name, entry.groupNick()));
            names.push_back(std::move(name));
        }
        return names;
    };
    std::optional<UsernameList> admins, members, bans;
    if (!onlyOwner) {
        admins = collect(xmppRoom_->admins());
        members = collect(xmppRoom_->members());
        bans = collect(xmppRoom_->bans());
    }
    // All results are stored under one lock, so a reader never sees a mix of old and new lists.
    std::lock_guard lock(mutex_);
    occupantMap_ = std::move(map);
    if (newOwner) owner_ = std::move(*newOwner);
    if (admins) admins_ = std::move(*admins);
    if (members) members_ = std::move(*members);
    if (bans) bans_ = std::move(*bans);
}

// --- room events: creation

void NBGroupInternal::xmppRoomDidCreate(XMPPRoom& room) {
    // Creation goes on in steps: created, then the form is fetched, then filled and sent, and
    // finally configure or not-configure ends the create wait.
    if (isOwnRoom(room)) room.fetchConfigurationForm();
}

void NBGroupInternal::xmppRoomDidFetchConfigurationForm(XMPPRoom& room, const ElementPtr& form) {
    if (!isOwnRoom(room)) return;
    // The fetched form is copied before filling.
    room.configureRoomUsingOptions(_updateConfigurationForm(form ? form->copy() : nullptr));
}

void NBGroupInternal::xmppRoomDidConfigure(XMPPRoom& room, const ElementPtr&) {
    signalAction(room, kCreateGroupAction);
}

// The refusal's code and text become the create error.
void NBGroupInternal::xmppRoomDidNotConfigure(XMPPRoom& room, const ElementPtr& answer) {
    signalAction(room, kCreateGroupAction, _errorWithIQ(answer));
}

// Both kinds of failure report GroupIdTaken.
void NBGroupInternal::xmppRoomDidFailToCreate(XMPPRoom& room, const ElementPtr& error) {
    if (!isOwnRoom(room)) return;
    // A create that went in as a join is somebody else's room: out again. Unasked for, the leave
    // is reported to nobody.
    if (!error) room.leaveRoom();
    signalAction(room, kCreateGroupAction, NBError::make(NBErrorTexts::GroupIdTaken));
}

// --- room events: leaving

void NBGroupInternal::notifyLeave(NBGroupLeaveReason reason) {
    // Off the room's queue: the receiver may wait for its own queue, which may be reading this
    // group's room.
    std::weak_ptr<NBGroupDelegate> delegate;
    // The references are copied under the lock. The task runs later, by which time the record may
    // be gone, and the delegate then gets null.
    std::weak_ptr<NBGroup> group;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
        group = group_;
    }
    // Weak references are captured by value, so the queued task keeps neither the delegate nor the
    // group alive.
    group_queue()->async([delegate, group, reason] {
        if (auto receiver = delegate.lock()) receiver->groupDidLeaveWithReason(group.lock(), reason);
    });
}

void NBGroupInternal::xmppRoomDidLeaveReason(XMPPRoom& room, int64_t reason) {
    if (!isOwnRoom(room)) return;
    // Being kicked, leaving, and a destroy by others map directly to the SDK reasons.
    switch (reason) {
        case XMPPRoomLeaveReasonKicked:
            return notifyLeave(NBGroupLeaveReasonBeRemoved);
        case XMPPRoomLeaveReasonLeft:
            return notifyLeave(NBGroupLeaveReasonUserLeave);
        case XMPPRoomLeaveReasonDestroyedByMe: {
            // The swap reads and clears the mark in one step. Our own pending destroy ends the
            // waiting destroyGroup and is not reported; a destroy by this user not started through
            // this record is reported as Destroyed.
            bool wasDestroying = false;
            {
                std::lock_guard lock(mutex_);
                std::swap(wasDestroying, isDestroyingOrLeavingGroup_);
            }
            if (wasDestroying) return signalAction(room, kLeaveGroupAction);
            return notifyLeave(NBGroupLeaveReasonDestroyed);
        }
        case XMPPRoomLeaveReasonDestroyedByOthers:
            return notifyLeave(NBGroupLeaveReasonDestroyed);
        // Any other reason is neither signalled nor reported.
        default:
            return;
    }
}

void NBGroupInternal::xmppRoomDidNotDestroy(XMPPRoom& room, const ElementPtr& answer) {
    // A refusal ends the destroy at once; without an answer (the room's own time-out) the mark
    // stays as for any destroy that timed out.
    if (!isOwnRoom(room) || !answer) return;
    // The mark is cleared so that a later exit or destroy can start.
    setIsDestroyingOrLeavingGroup(false);
    signalAction(room, kLeaveGroupAction, _errorWithIQ(answer));
}

// Ends the wait of leaveGroup.
void NBGroupInternal::xmppRoomDidChangeRole(XMPPRoom& room, const ElementPtr&) {
    signalAction(room, kChangeRoleAction);
}

// --- room events: membership and administration

void NBGroupInternal::xmppRoomDidSucceedToJoinWithElement(XMPPRoom& room, const ElementPtr&) {
    signalAction(room, kJoinGroupAction);
}

void NBGroupInternal::xmppRoomDidFailToJoinWithElement(XMPPRoom& room, const ElementPtr& error) {
    // A refusal without an error element is still a refusal.
    signalAction(room, kJoinGroupAction, _errorWithElement(error).value_or(NBError()));
}

// Any affiliation answer of this room clears the mark, including answers to invitations and to the
// exit's own change.
void NBGroupInternal::xmppRoomDidChangeAffiliations(XMPPRoom& room, const ElementPtr&) {
    if (!isOwnRoom(room)) return;
    setIsDestroyingOrLeavingGroup(false);
    signalAction(room, kChangeAffiliationAction);
}

void NBGroupInternal::xmppRoomDidNotChangeAffiliations(XMPPRoom& room, const ElementPtr& answer) {
    if (!isOwnRoom(room)) return;
    setIsDestroyingOrLeavingGroup(false);
    signalAction(room, kChangeAffiliationAction, _errorWithIQ(answer));
}

// The single-user answer is handled like the list answer.
void NBGroupInternal::xmppRoomDidChangeAffiliation(XMPPRoom& room, const ElementPtr& answer) {
    xmppRoomDidChangeAffiliations(room, answer);
}

void NBGroupInternal::xmppRoomDidNotChangeAffiliation(XMPPRoom& room, const ElementPtr& answer) {
    xmppRoomDidNotChangeAffiliations(room, answer);
}

void NBGroupInternal::xmppRoomDidKickOccupants(XMPPRoom& room, const ElementPtr&) {
    signalAction(room, kRemoveOccupantAction);
}

void NBGroupInternal::xmppRoomDidNotKickOccupants(XMPPRoom& room, const ElementPtr& answer) {
    signalAction(room, kRemoveOccupantAction, _errorWithIQ(answer));
}

void NBGroupInternal::xmppRoomDidKickOccupant(XMPPRoom& room, const ElementPtr& answer) {
    xmppRoomDidKickOccupants(room, answer);
}

void NBGroupInternal::xmppRoomDidNotKickOccupant(XMPPRoom& room, const ElementPtr& answer) {
    xmppRoomDidNotKickOccupants(room, answer);
}

void NBGroupInternal::xmppRoomDidBlockOccupants(XMPPRoom& room, const ElementPtr&) {
    signalAction(room, kBlockOccupantAction);
}

// A 405 refusal is reported as the ban list being the owner's; other codes pass unchanged.
void NBGroupInternal::xmppRoomDidNotBlockOccupants(XMPPRoom& room, const ElementPtr& answer) {
    signalAction(room, kBlockOccupantAction,
                 rewritten(_errorWithIQ(answer), 405, NBErrorTexts::GroupBlacklistNotOwner));
}

void NBGroupInternal::xmppRoomDidBlockOccupant(XMPPRoom& room, const ElementPtr& answer) {
    xmppRoomDidBlockOccupants(room, answer);
}

void NBGroupInternal::xmppRoomDidNotBlockOccupant(XMPPRoom& room, const ElementPtr& answer) {
    xmppRoomDidNotBlockOccupants(room, answer);
}

void NBGroupInternal::xmppRoomDidUnblockOccupants(XMPPRoom& room, const ElementPtr&) {
    signalAction(room, kUnblockOccupantAction);
}

void NBGroupInternal::xmppRoomDidNotUnblockOccupants(XMPPRoom& room, const ElementPtr& answer) {
    // Same rewrite of 405 as for blocking.
    signalAction(room, kUnblockOccupantAction,
                 rewritten(_errorWithIQ(answer), 405, NBErrorTexts::GroupBlacklistNotOwner));
}

void NBGroupInternal::xmppRoomDidUnblockOccupant(XMPPRoom& room, const ElementPtr& answer) {
    xmppRoomDidUnblockOccupants(room, answer);
}

void NBGroupInternal::xmppRoomDidNotUnblockOccupant(XMPPRoom& room, const ElementPtr& answer) {
    xmppRoomDidNotUnblockOccupants(room, answer);
}

void NBGroupInternal::xmppRoomDidChangeRoomName(XMPPRoom& room, const ElementPtr&) {
    signalAction(room, kChangeSubjectAction);
}

void NBGroupInternal::xmppRoomDidNotChangeRoomName(XMPPRoom& room, const ElementPtr& answer) {
    // A 400 refusal is reported as only the owner changing the subject.
    signalAction(room, kChangeSubjectAction, rewritten(_errorWithIQ(answer), 400, NBErrorTexts::GroupSubjectNotOwner));
}

void NBGroupInternal::xmppRoomDidChangeDescription(XMPPRoom& room, const ElementPtr&) {
    signalAction(room, kChangeDescriptionAction);
}

void NBGroupInternal::xmppRoomDidNotChangeDescription(XMPPRoom& room, const ElementPtr& answer) {
    signalAction(room, kChangeDescriptionAction, _errorWithIQ(answer));
}

// --- room events: information

void NBGroupInternal::xmppRoomDidUpdateRoomInfoIncludesOccupants(XMPPRoom& room, const ElementPtr&,
                                                                 bool includesOccupants) {
    // Without occupants in the answer, only the owners are taken over.
    if (!isOwnRoom(room)) return;
    _updateGroupOccupantsWithOnlyOwner(!includesOccupants);
    signalAction(room, kFetchGroupInfoAction);
}

void NBGroupInternal::xmppRoomDidNotUpdateRoomInfo(XMPPRoom& room, const ElementPtr& answer) {
    signalAction(room, kFetchGroupInfoAction, _errorWithIQ(answer));
}

// A fetched list replaces the stored one for its affiliation. An "owner" list sets the owner to
// its first entry, or "" when the list is empty. An unknown affiliation changes nothing but still
// ends the wait.
void NBGroupInternal::xmppRoomDidFetchOccupantsForType(XMPPRoom& room, const std::vector<JID>& occupants,
                                                       const std::string& affiliation) {
    if (!isOwnRoom(room)) return;
    auto converter = usernameConverter();
    UsernameList names;
    for (const auto& address : occupants) names.push_back(converter->key2Username(address.bare(), nullptr));
    {
        std::lock_guard lock(mutex_);
        if (affiliation == "owner")
            owner_ = names.empty() ? std::string() : names.front();
        else if (affiliation == "admin")
            admins_ = std::move(names);
        else if (affiliation == "member")
            members_ = std::move(names);
        else if (affiliation == "outcast")
            bans_ = std::move(names);
    }
    signalAction(room, kFetchGroupOccupantAction);
}

void NBGroupInternal::xmppRoomDidNotFetchOccupantsForType(XMPPRoom& room, const ElementPtr& answer,
                                                          const std::string&) {
    // The affiliation that failed does not matter: the one wait for occupant fetches ends with the
    // error.
    signalAction(room, kFetchGroupOccupantAction, _errorWithIQ(answer));
}

void NBGroupInternal::xmppRoomDidSearchRoomInfo(XMPPRoom& room, const ElementPtr&) {
    signalAction(room, kSearchPublicGroupAction);
}

void NBGroupInternal::xmppRoomDidNotSearchRoomInfo(XMPPRoom& room, const ElementPtr& answer) {
    // The search wait ends with the room's error; a successful search is signalled without its
    // answer.
    signalAction(room, kSearchPublicGroupAction, _errorWithIQ(answer));
}
