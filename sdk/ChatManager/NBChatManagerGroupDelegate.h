#pragma once
// Group events of the chat manager. Every callback is optional; each delegate gets them on the
// queue it registered with. Groups are reported by id and users by name, never by address.
// Where the service sends a short callback and one with the error, the short one comes first and
// only for an event without error.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/ChatManager/NBChatManagerDelegateBase.h"
#include "sdk/Core/NBError.h"

class NBGroup;

class NBChatManagerGroupDelegate : public virtual NBChatManagerDelegateBase {
public:
    using GroupPtr = std::shared_ptr<NBGroup>;
    using GroupList = std::vector<GroupPtr>;
    using Usernames = std::vector<std::string>;
    using Error = std::optional<NBError>;

    // The delegate forms of every create operation.
    virtual void groupDidCreateWithError(const GroupPtr& /*group*/, const Error& /*error*/) {}
    // Reason 1 removed by the owner, 2 left, 3 destroyed.
    virtual void groupDidLeaveError(const GroupPtr& /*group*/, int64_t /*reason*/, const Error& /*error*/) {}
    // The delegate forms of member, ban, subject, description, password and affiliation changes.
    virtual void groupDidUpdateInfo(const GroupPtr& /*group*/, const Error& /*error*/) {}
    // An invitation while automatic acceptance is off.
    virtual void didReceiveGroupInvitationFromInviterMessage(const std::string& /*groupId*/,
                                                             const std::string& /*inviter*/,
                                                             const std::optional<std::string>& /*message*/) {}
    // Never sent.
    virtual void didAutoAcceptedGroupInvitationFrom(const std::string& /*groupId*/, const std::string& /*inviter*/,
                                                    const std::optional<std::string>& /*message*/) {}
    virtual void didAcceptInvitationFromGroup(const GroupPtr& /*group*/, const Error& /*error*/) {}
    virtual void didReceiveGroupInvitationFromInviterMessageError(const std::string& /*groupId*/,
                                                                  const std::string& /*inviter*/,
                                                                  const std::optional<std::string>& /*message*/,
                                                                  const Error& /*error*/) {}
    // An invitee declined.
    virtual void didReceiveGroupRejectFromInviteeReason(const std::string& /*groupId*/, const std::string& /*invitee*/,
                                                        const std::optional<std::string>& /*reason*/) {}
    virtual void didReceiveGroupRejectFromInviteeReasonError(const std::string& /*groupId*/,
                                                             const std::string& /*invitee*/,
                                                             const std::optional<std::string>& /*reason*/,
                                                             const Error& /*error*/) {}
    // Someone applies to join one of the user's groups.
    virtual void didReceiveApplyToJoinGroupGroupnameApplyUsernameReason(const std::string& /*groupId*/,
                                                                        const std::string& /*groupname*/,
                                                                        const std::string& /*applicant*/,
                                                                        const std::string& /*reason*/) {}
    virtual void didReceiveApplyToJoinGroupGroupnameApplyUsernameReasonError(const std::string& /*groupId*/,
                                                                             const std::string& /*groupname*/,
                                                                             const std::string& /*applicant*/,
                                                                             const std::string& /*reason*/,
                                                                             const Error& /*error*/) {}
    // The user's application was rejected: the rejecting owner's name (no group id comes with it).
    virtual void didReceiveRejectApplyToJoinGroupFromGroupnameReason(const std::string& /*owner*/,
                                                                     const std::string& /*groupname*/,
                                                                     const std::string& /*reason*/) {}
    virtual void didReceiveRejectApplyToJoinGroupFromGroupnameReasonError(const std::string& /*owner*/,
                                                                          const std::string& /*groupname*/,
                                                                          const std::string& /*reason*/,
                                                                          const Error& /*error*/) {}
    // The user's application was accepted.
    virtual void didReceiveAcceptApplyToJoinGroupGroupname(const std::string& /*groupId*/,
                                                           const std::string& /*groupname*/) {}
    virtual void didReceiveAcceptApplyToJoinGroupGroupnameError(const std::string& /*groupId*/,
                                                                const std::string& /*groupname*/,
                                                                const Error& /*error*/) {}
    // The delegate form of accepting someone's application.
    virtual void didAcceptApplyJoinGroup(const std::string& /*groupId*/, const std::string& /*applicant*/,
                                         const Error& /*error*/) {}
    // My groups changed, or the delegate form of fetching them ended.
    virtual void didUpdateGroupList(const std::optional<GroupList>& /*groups*/, const Error& /*error*/) {}
    virtual void didFetchAllPublicGroups(const std::optional<GroupList>& /*groups*/, const Error& /*error*/) {}
    virtual void didFetchGroupInfo(const GroupPtr& /*group*/, const Error& /*error*/) {}
    virtual void didFetchGroupOccupantsList(const std::optional<Usernames>& /*usernames*/, const Error& /*error*/) {}
    virtual void didFetchGroupBans(const std::string& /*groupId*/, const std::optional<Usernames>& /*usernames*/,
                                   const Error& /*error*/) {}
    virtual void didJoinPublicGroup(const GroupPtr& /*group*/, const Error& /*error*/) {}
    virtual void didApplyJoinPublicGroup(const GroupPtr& /*group*/, const Error& /*error*/) {}
    // Never asked.
    virtual std::optional<std::string> nicknameForAccount(const std::string& /*account*/,
                                                          const std::string& /*groupId*/) {
        return std::nullopt;
    }
};
