// Group events the user did not start: invitations, declines, applications and their answers,
// removal notices (from the session, on chat_queue) and a group's room reporting the user gone.
// Addresses become group ids and user names before they reach the delegates.
#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/ChatManager/NBOfflineMessageBuffer.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace {

using Error = NBChatManager::Error;

}  // namespace

void NBChatManager::xmppDidReceiveGroupInvitationFromInviterMessageError(XMPPManager&, const std::string& room,
                                                                         const std::optional<std::string>& inviter,
                                                                         const std::optional<std::string>& message,
                                                                         const std::optional<NBError>& error) {
    // The room address becomes a group id; an absent inviter is passed on as an empty name.
    const std::string groupId = usernameConverter_->key2GroupId(room, nullptr);
    const std::string inviterName = inviter ? usernameConverter_->key2Username(*inviter, nullptr) : "";
    // With auto-accept on, the delegates hear nothing of the invitation.
    if (isAutoAcceptGroupInvitation()) {
        // Accepted off chat_queue; an invitation that came with an error is dropped.
        if (!error) asyncAcceptInvitationFromGroup(groupId);
        return;
    }
    // The plain callback fires only without an error. The callback that takes an error always
    // fires, with nullopt on success.
    delegates_->invoke([groupId, inviterName, message, error](IChatManagerDelegate& d) {
        if (!error) d.didReceiveGroupInvitationFromInviterMessage(groupId, inviterName, message);
        d.didReceiveGroupInvitationFromInviterMessageError(groupId, inviterName, message, error);
    });
}

void NBChatManager::xmppDidReceiveGroupRejectFromInviteeReasonError(XMPPManager&, const std::string& room,
                                                                    const std::string& invitee,
                                                                    const std::optional<std::string>& reason,
                                                                    const std::optional<NBError>& error) {
    // Same two-callback pattern as invitations, with the invitee's address converted to a user
    // name.
    const std::string groupId = usernameConverter_->key2GroupId(room, nullptr);
    const std::string inviteeName = usernameConverter_->key2Username(invitee, nullptr);
    delegates_->invoke([groupId, inviteeName, reason, error](IChatManagerDelegate& d) {
        if (!error) d.didReceiveGroupRejectFromInviteeReason(groupId, inviteeName, reason);
        d.didReceiveGroupRejectFromInviteeReasonError(groupId, inviteeName, reason, error);
    });
}

void NBChatManager::xmppDidReceiveApplyJoinGroupFromJIDToGroupnameReasonError(XMPPManager&, const std::string& room,
                                                                              const std::string& applicant,
                                                                              const std::string& groupname,
                                                                              const std::string& reason,
                                                                              const std::optional<NBError>& error) {
    // Same pattern for an application to join: the room becomes a group id and the applicant
    // becomes a user name. The group name and reason are passed through as received.
    const std::string groupId = usernameConverter_->key2GroupId(room, nullptr);
    const std::string applicantName = usernameConverter_->key2Username(applicant, nullptr);
    delegates_->invoke([groupId, groupname, applicantName, reason, error](IChatManagerDelegate& d) {
        if (!error) d.didReceiveApplyToJoinGroupGroupnameApplyUsernameReason(groupId, groupname, applicantName, reason);
        d.didReceiveApplyToJoinGroupGroupnameApplyUsernameReasonError(groupId, groupname, applicantName, reason, error);
    });
}

void NBChatManager::xmppDidReceiveRejectApplyJoinGroupFromToGroupnameReasonError(XMPPManager&, const std::string& owner,
                                                                                 const std::string& groupname,
                                                                                 const std::string& reason,
                                                                                 const std::optional<NBError>& error) {
    // This notice names no room, so only the owner's address is converted.
    const std::string ownerName = usernameConverter_->key2Username(owner, nullptr);
    delegates_->invoke([ownerName, groupname, reason, error](IChatManagerDelegate& d) {
        if (!error) d.didReceiveRejectApplyToJoinGroupFromGroupnameReason(ownerName, groupname, reason);
        d.didReceiveRejectApplyToJoinGroupFromGroupnameReasonError(ownerName, groupname, reason, error);
    });
}

void NBChatManager::xmppDidReceiveAcceptApplyJoinGroupFromJIDToGroupnameError(XMPPManager&, const std::string& room,
                                                                              const std::string&,
                                                                              const std::string& groupname,
                                                                              const std::optional<NBError>& error) {
    const std::string groupId = usernameConverter_->key2GroupId(room, nullptr);
    // An empty group id replaces whatever error the session gave, as 1018.
    Error failure = groupId.empty() ? Error(NBError(1018, "Invalid Group ID")) : error;
    // Without a failure, joinAcceptedGroup reports on its own later; nothing is sent here.
    if (!failure) return joinAcceptedGroup(groupId, groupname);
    delegates_->invoke([groupId, groupname, failure](IChatManagerDelegate& d) {
        d.didReceiveAcceptApplyToJoinGroupGroupnameError(groupId, groupname, failure);
    });
}

void NBChatManager::joinAcceptedGroup(const std::string& groupId, const std::string& groupname) {
    auto group = NBGroup::groupWithId(groupId);
    auto self = shared_from_this();
    // Set before the join, so the group's own reports, such as leaving, reach this manager.
    group->internal()->setDelegate(self);
    // The join and the information request wait up to 40 s each: they run off chat_queue, which
    // acknowledgements, receipts and the groups' departure reports need meanwhile. The outcome is
    // reported back on chat_queue, in order with the other session events.
    platform::dispatch::Queue::global()->async([self, group, groupId, groupname] {
        auto internal = group->internal();
        // The join's result is not checked.
        internal->joinWithNick("");
        // Only the information request decides whether the group is stored and listed.
        const Error infoError = internal->fetchGroupInfo();
        self->chatQueue_->async([self, group, groupId, groupname, infoError] {
            // On success the group goes to the store and into the table, and the group list is
            // sent in that order. On failure these steps are skipped, but the delegates below
            // still hear of a successful acceptance with no error.
            if (!infoError) {
                DXDBManager::sharedInstance().replaceGroup(group);
                {
                    std::lock_guard lock(self->groupListLock_);
                    self->loginGroupsDictionary_[groupId] = group;
                }
                self->sendGroupListUpdate();
            }
            self->delegates_->invoke([groupId, groupname](IChatManagerDelegate& d) {
                d.didReceiveAcceptApplyToJoinGroupGroupname(groupId, groupname);
                d.didReceiveAcceptApplyToJoinGroupGroupnameError(groupId, groupname, std::nullopt);
            });
        });
    });
}

void NBChatManager::xmppDidReceiveBeKickFromGroupFromJIDGroupnameError(XMPPManager&, const std::string& room,
                                                                       const std::string&, const std::string&,
                                                                       const std::optional<NBError>& error) {
    // A removal notice that carries an error is ignored.
    if (error) return;
    const std::string groupId = usernameConverter_->key2GroupId(room, nullptr);
    // A group not in the table gives no event, so a second notice for the same group stays silent.
    auto group = _loginGroupById(groupId);
    if (!group) return;
    // Deletes the group from the table and the store, and sends the new group list before the
    // leave callback.
    _removeLoginGroupById(groupId, true);
    delegates_->invoke(
        [group](IChatManagerDelegate& d) { d.groupDidLeaveError(group, NBGroupLeaveReasonBeRemoved, std::nullopt); });
}

// Called by a group when it reports leaving.
void NBChatManager::groupDidLeaveWithReason(const std::shared_ptr<NBGroup>& group, NBGroupLeaveReason reason) {
    if (!group) return;
    auto work = [self = shared_from_this(), group, reason] {
        const std::string groupId = group->groupId();
        // A held group is removed and reported with the given reason. Otherwise only a leftover
        // conversation is removed, and only when auto-delete is on. Offline messages for the id
        // are cleared in both cases.
        if (self->_loginGroupById(groupId)) {
            self->_removeLoginGroupById(groupId, true);
            self->delegates_->invoke(
                [group, reason](IChatManagerDelegate& d) { d.groupDidLeaveError(group, reason, std::nullopt); });
        } else if (self->isAutoDeleteConversationWhenLeaveGroup() && self->conversationForChatter(groupId)) {
            self->removeConversationByChatter(groupId, true, true);
        }
        self->offlineMessageBuffer_->clearOfflineMessagesForChatter(groupId);
    };
    // In order with the session's events; the group waits until it is done.
    if (chatQueue_->isCurrent())
        work();
    else
        chatQueue_->sync(work);
}
