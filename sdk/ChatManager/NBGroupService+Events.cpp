// Group events the user did not start: invitations, declines, applications and their answers,
// removal notices (from the session, on chat_queue) and a group's room reporting the user gone.
// Addresses become group ids and user names before they reach the delegates.
#include "platform/dispatch/Queue.h"
#include "sdk/ChatManager/NBGroupService.h"
#include "sdk/ChatManager/NBOfflineMessageBuffer.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Utility/database/DXDBManager.h"

namespace {

using Error = NBGroupService::Error;

}  // namespace

void NBGroupService::xmppDidReceiveGroupInvitationFromInviterMessageError(XMPPManager&, const std::string& room,
                                                                          const std::optional<std::string>& inviter,
                                                                          const std::optional<std::string>& message,
                                                                          const std::optional<NBError>& error) {
    // The room address becomes a group id. A missing inviter becomes an empty name.
    const std::string groupId = context().usernameConverter().key2GroupId(room, nullptr);
    const std::string inviterName = inviter ? context().usernameConverter().key2Username(*inviter, nullptr) : "";
    // With auto-accept on, the listeners hear nothing of the invitation, not even when it carried
    // an error.
    if (isAutoAcceptGroupInvitation()) {
        // Accepted off chat_queue; an invitation that came with an error is dropped.
        if (!error) asyncAcceptInvitationFromGroup(groupId);
        return;
    }
    // Each listener gets the plain callback only when there is no error, and always gets the Error
    // form, with the error or with none. The handlers below follow the same pattern.
    events().invoke([groupId, inviterName, message, error](IChatManagerDelegate& d) {
        if (!error) d.didReceiveGroupInvitationFromInviterMessage(groupId, inviterName, message);
        d.didReceiveGroupInvitationFromInviterMessageError(groupId, inviterName, message, error);
    });
}

void NBGroupService::xmppDidReceiveGroupRejectFromInviteeReasonError(XMPPManager&, const std::string& room,
                                                                     const std::string& invitee,
                                                                     const std::optional<std::string>& reason,
                                                                     const std::optional<NBError>& error) {
    const std::string groupId = context().usernameConverter().key2GroupId(room, nullptr);
    const std::string inviteeName = context().usernameConverter().key2Username(invitee, nullptr);
    events().invoke([groupId, inviteeName, reason, error](IChatManagerDelegate& d) {
        if (!error) d.didReceiveGroupRejectFromInviteeReason(groupId, inviteeName, reason);
        d.didReceiveGroupRejectFromInviteeReasonError(groupId, inviteeName, reason, error);
    });
}

void NBGroupService::xmppDidReceiveApplyJoinGroupFromJIDToGroupnameReasonError(XMPPManager&, const std::string& room,
                                                                               const std::string& applicant,
                                                                               const std::string& groupname,
                                                                               const std::string& reason,
                                                                               const std::optional<NBError>& error) {
    const std::string groupId = context().usernameConverter().key2GroupId(room, nullptr);
    const std::string applicantName = context().usernameConverter().key2Username(applicant, nullptr);
    events().invoke([groupId, groupname, applicantName, reason, error](IChatManagerDelegate& d) {
        if (!error) d.didReceiveApplyToJoinGroupGroupnameApplyUsernameReason(groupId, groupname, applicantName, reason);
        d.didReceiveApplyToJoinGroupGroupnameApplyUsernameReasonError(groupId, groupname, applicantName, reason, error);
    });
}

void NBGroupService::xmppDidReceiveRejectApplyJoinGroupFromToGroupnameReasonError(XMPPManager&,
                                                                                  const std::string& owner,
                                                                                  const std::string& groupname,
                                                                                  const std::string& reason,
                                                                                  const std::optional<NBError>& error) {
    const std::string ownerName = context().usernameConverter().key2Username(owner, nullptr);
    events().invoke([ownerName, groupname, reason, error](IChatManagerDelegate& d) {
        if (!error) d.didReceiveRejectApplyToJoinGroupFromGroupnameReason(ownerName, groupname, reason);
        d.didReceiveRejectApplyToJoinGroupFromGroupnameReasonError(ownerName, groupname, reason, error);
    });
}

void NBGroupService::xmppDidReceiveAcceptApplyJoinGroupFromJIDToGroupnameError(XMPPManager&, const std::string& room,
                                                                               const std::string&,
                                                                               const std::string& groupname,
                                                                               const std::optional<NBError>& error) {
    const std::string groupId = context().usernameConverter().key2GroupId(room, nullptr);
    // An empty group id turns into InvalidGroupId and takes the place of the session's error. A
    // clean acceptance goes on to the join, and the listeners then hear of it only from
    // joinAcceptedGroup.
    Error failure = groupId.empty() ? Error(NBError::make(NBErrorCode::InvalidGroupId)) : error;
    if (!failure) return joinAcceptedGroup(groupId, groupname);
    events().invoke([groupId, groupname, failure](IChatManagerDelegate& d) {
        d.didReceiveAcceptApplyToJoinGroupGroupnameError(groupId, groupname, failure);
    });
}

void NBGroupService::joinAcceptedGroup(const std::string& groupId, const std::string& groupname) {
    // The service becomes the group's delegate before the join, so the room's departure reports
    // reach groupDidLeaveWithReason.
    auto group = NBGroup::groupWithId(groupId, context().ignoredGroupIds());
    auto self = shared(this);
    group->internal()->setDelegate(self);
    // The join and the information request wait up to 40 s each: they run off chat_queue, which
    // acknowledgements, receipts and the groups' departure reports need meanwhile. The outcome is
    // reported back on chat_queue, in order with the other session events.
    platform::dispatch::Queue::global()->async([self, group, groupId, groupname] {
        auto internal = group->internal();
        internal->joinWithNick("");
        const Error infoError = internal->fetchGroupInfo();
        self->context().chatQueue()->async([self, group, groupId, groupname, infoError] {
            // Only a successful information fetch stores the group, adds it to my groups and
            // announces the new list. The table is written under groupListLock_, because other
            // threads read it.
            if (!infoError) {
                self->context().store().replaceGroup(group);
                {
                    std::lock_guard lock(self->groupListLock_);
                    self->loginGroupsDictionary_[groupId] = group;
                }
                self->sendGroupListUpdate();
            }
            // The acceptance reaches the listeners after the store and table updates, on
            // chat_queue, with no error.
            self->events().invoke([groupId, groupname](IChatManagerDelegate& d) {
                d.didReceiveAcceptApplyToJoinGroupGroupname(groupId, groupname);
                d.didReceiveAcceptApplyToJoinGroupGroupnameError(groupId, groupname, std::nullopt);
            });
        });
    });
}

void NBGroupService::xmppDidReceiveBeKickFromGroupFromJIDGroupnameError(XMPPManager&, const std::string& room,
                                                                        const std::string&, const std::string&,
                                                                        const std::optional<NBError>& error) {
    // A notice that carries an error is ignored, and so is one for a group that is not in my
    // groups. Both this notice and the room's own departure report run on chat_queue, so whichever
    // comes second finds the group already removed and is not reported again.
    if (error) return;
    const std::string groupId = context().usernameConverter().key2GroupId(room, nullptr);
    auto group = _loginGroupById(groupId);
    if (!group) return;
    // Passing true deletes the group's row and sends the updated group list to the listeners.
    _removeLoginGroupById(groupId, true);
    events().invoke(
        [group](IChatManagerDelegate& d) { d.groupDidLeaveError(group, NBGroupLeaveReasonBeRemoved, std::nullopt); });
}

void NBGroupService::groupDidLeaveWithReason(const std::shared_ptr<NBGroup>& group, NBGroupLeaveReason reason) {
    if (!group) return;
    auto work = [self = shared(this), group, reason] {
        const std::string groupId = group->groupId();
        // A held group is removed and reported with the room's reason. Otherwise only its
        // conversation is dropped, and only when auto-delete is on and a conversation exists. The
        // offline messages buffered for the group are cleared in either case.
        if (self->_loginGroupById(groupId)) {
            self->_removeLoginGroupById(groupId, true);
            self->events().invoke(
                [group, reason](IChatManagerDelegate& d) { d.groupDidLeaveError(group, reason, std::nullopt); });
        } else if (self->isAutoDeleteConversationWhenLeaveGroup() && self->conversationForChatter(groupId)) {
            self->removeConversationByChatter(groupId, true, true);
        }
        self->offlineMessageBuffer()->clearOfflineMessagesForChatter(groupId);
    };
    // In order with the session's events; the group waits until it is done.
    const auto& chatQueue = context().chatQueue();
    // When the caller is already on chat_queue the work runs inline, because a sync call onto the
    // current serial queue would never start.
    if (chatQueue->isCurrent())
        work();
    else
        chatQueue->sync(work);
}
