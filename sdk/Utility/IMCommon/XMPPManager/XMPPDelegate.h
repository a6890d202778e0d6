#pragma once
// The session's listener protocol, in six parts. Every callback is optional (an empty default),
// takes the session first and is delivered asynchronously on the queue the listener registered
// with (XMPPManager::addDelegate), in sending order.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/xmpp/Element.h"
#include "sdk/Core/NBError.h"

class XMPPManager;
class XMPPChatdata;
class XMPPReceiptResp;
class XMPPGroupRoughInfo;
class XMPPCallSession;
class XMPPBuddyData;
class XMPPBuddyGroupData;

class XMPPDelegateBase {
public:
    virtual ~XMPPDelegateBase() = default;
};

// Chats, chat states and acknowledgements.
class XMPPDelegateChat : public virtual XMPPDelegateBase {
public:
    // A peer is typing (1) or paused (2); `from` is the peer's bare address.
    virtual void xmppChatStateDidChangedNewState(XMPPManager&, const std::string& /*from*/, int64_t /*state*/) {}
    // A chat or group chat with a payload arrived (duplicates of the last 10 ids are dropped).
    virtual void xmppDidReceiveMessage(XMPPManager&, const std::shared_ptr<XMPPChatdata>&) {}
    // A message stanza of type "error": the stanza itself.
    virtual void xmppDidMessageSendFailure(XMPPManager&, const platform::xmpp::ElementPtr&) {}
    // The server accepted a sent chat: `chatId` is the client's id, `mid` the server's.
    virtual void xmppDidMessageSendSuccess(XMPPManager&, const std::shared_ptr<XMPPReceiptResp>&) {}
    // A peer read (acked) or received (delivery) one of our messages.
    virtual void xmppDidReceiveHasReadResponse(XMPPManager&, const std::shared_ptr<XMPPReceiptResp>&) {}
    virtual void xmppDidReceiveHasDeliveredResponse(XMPPManager&, const std::shared_ptr<XMPPReceiptResp>&) {}
};

// Login outcomes.
class XMPPDelegateLogin : public virtual XMPPDelegateBase {
public:
    // The outcome of a login: no error on success. `info` is a copy of the login information.
    // Failures: 1003 "server not reachable." (not started or connection lost), 1042 "Connection
    // refused", 1005 with the server's failure element as text, or the wrapped platform error of an
    // authentication that could not start.
    virtual void xmppDidLoginWithInfoError(XMPPManager&, const platform::Value& /*info*/,
                                           const std::optional<NBError>& /*error*/) {}
    virtual void xmppDidLogoff(XMPPManager&) {}
    // The server replaced this stream by a newer login of the account (state is already 0).
    virtual void xmppDidLoginFromOtherDevice(XMPPManager&) {}
    // The account was deleted on the server (state is already 0).
    virtual void xmppDidRemovedFromServer(XMPPManager&) {}
};

// Group notices and room lists. Addresses are texts; `error` is set when the notice itself is a
// message of type "error" (the "code" of its "error" child and the text of that child's "text").
class XMPPDelegateGroup : public virtual XMPPDelegateBase {
public:
    // 1. An invitation: the room's bare address; the inviter's bare address and the reason, none
    //    for an invitation of the conference form.
    virtual void xmppDidReceiveGroupInvitationFromInviterMessageError(XMPPManager&, const std::string& /*room*/,
                                                                      const std::optional<std::string>& /*inviter*/,
                                                                      const std::optional<std::string>& /*message*/,
                                                                      const std::optional<NBError>& /*error*/) {}
    // 2. An invitation was declined: the room's and the invitee's bare addresses.
    virtual void xmppDidReceiveGroupRejectFromInviteeReasonError(XMPPManager&, const std::string& /*room*/,
                                                                 const std::string& /*invitee*/,
                                                                 const std::optional<std::string>& /*reason*/,
                                                                 const std::optional<NBError>& /*error*/) {}
    // 3. An application to join a group we own: the room, the applicant's bare address, the group
    //    name and the reason ("" when none).
    virtual void xmppDidReceiveApplyJoinGroupFromJIDToGroupnameReasonError(XMPPManager&, const std::string& /*room*/,
                                                                           const std::string& /*applicant*/,
                                                                           const std::string& /*groupname*/,
                                                                           const std::string& /*reason*/,
                                                                           const std::optional<NBError>& /*error*/) {}
    // 4. Our application was rejected: the owner who rejected, the group name, the reason ("").
    virtual void xmppDidReceiveRejectApplyJoinGroupFromToGroupnameReasonError(XMPPManager&,
                                                                              const std::string& /*owner*/,
                                                                              const std::string& /*groupname*/,
                                                                              const std::string& /*reason*/,
                                                                              const std::optional<NBError>& /*error*/) {
    }
    // 5. Our application was accepted: the room, the owner who accepted, the group name.
    virtual void xmppDidReceiveAcceptApplyJoinGroupFromJIDToGroupnameError(XMPPManager&, const std::string& /*room*/,
                                                                           const std::string& /*owner*/,
                                                                           const std::string& /*groupname*/,
                                                                           const std::optional<NBError>& /*error*/) {}
    // 6. We were removed from a group: the room, the bare address of the notice's sender (the room
    //    itself), the group name.
    virtual void xmppDidReceiveBeKickFromGroupFromJIDGroupnameError(XMPPManager&, const std::string& /*room*/,
                                                                    const std::string& /*sender*/,
                                                                    const std::string& /*groupname*/,
                                                                    const std::optional<NBError>& /*error*/) {}
    // 7. Whether a room exists (its bare address, none after a time-out).
    virtual void xmppDidCheckIfGroupExistsIsExists(XMPPManager&, const std::optional<std::string>& /*room*/,
                                                   bool /*exists*/) {}
    // 8, 9. The user's rooms and the app's public rooms.
    virtual void xmppDidFetchMyGroupsList(XMPPManager&, const std::vector<XMPPGroupRoughInfo>& /*groups*/) {}
    virtual void xmppDidFetchAllPublicGroups(XMPPManager&, const std::vector<XMPPGroupRoughInfo>& /*groups*/) {}
};

// Friend requests, the roster's friends and groups, and the block list. Addresses are texts.
class XMPPDelegateBuddy : public virtual XMPPDelegateBase {
public:
    using BuddyList = std::vector<std::shared_ptr<XMPPBuddyData>>;
    using BuddyGroupList = std::vector<std::shared_ptr<XMPPBuddyGroupData>>;

    // A friend request: the sender's address as received, the request message (none when empty).
    virtual void xmppDidReceiveBuddyRequest(XMPPManager&, const std::string& /*from*/,
                                            const std::optional<std::string>& /*message*/) {}
    // The peer (bare address) accepted my request; its held record is in state 1 by now.
    virtual void xmppDidAcceptedByBuddy(XMPPManager&, const std::string& /*jid*/) {}
    // A roster update left a held friend in state 2 or 3.
    virtual void xmppDidAcceptBuddySucceed(XMPPManager&, const std::string& /*jid*/) {}
    // A roster update turned a friend awaiting my request's answer into one in state 0.
    virtual void xmppDidRejectedByBuddy(XMPPManager&, const std::string& /*jid*/) {}
    // An "unsubscribed" from the peer; its held record is in state 0 by now.
    virtual void xmppDidRemovedByBuddy(XMPPManager&, const std::string& /*jid*/) {}
    // Any other roster update of a held friend: the record after the update.
    virtual void xmppDidUpdateBuddy(XMPPManager&, const std::shared_ptr<XMPPBuddyData>&) {}
    // After every roster population: the buddy list.
    virtual void xmppDidFetchedBuddyList(XMPPManager&, const BuddyList&) {}
    // The whole list, the changed records (none for the account "admin"), and whether they were
    // added (population or addition) or removed.
    virtual void xmppDidUpdateBuddyList(XMPPManager&, const BuddyList& /*list*/,
                                        const std::optional<BuddyList>& /*changed*/, bool /*isAdd*/) {}
    virtual void xmppDidUpdateGroupList(XMPPManager&, const BuddyGroupList&) {}
    virtual void xmppDidChangedOnlineStatus(XMPPManager&, bool /*online*/, const std::shared_ptr<XMPPBuddyData>&) {}
    // The block list arrived: the blocked addresses.
    virtual void xmppDidFetchBlockedListSucceed(XMPPManager&, const std::vector<std::string>& /*jids*/) {}
    // The block list could not be had: 404 "does not exist", 1004 "server timeout", 1039 "server
    // disconnect", or none for any other refusal.
    virtual void xmppDidFetchBlockedListFailure(XMPPManager&, const std::optional<NBError>&) {}
    // Never sent: a block or unblock is confirmed by the list arriving again.
    virtual void xmppDidBlockBuddySucceed(XMPPManager&, const std::string& /*jid*/) {}
    virtual void xmppDidBlockBuddyFailure(XMPPManager&, const std::string& /*jid*/) {}
    virtual void xmppDidUnblockBuddySucceed(XMPPManager&, const std::string& /*jid*/) {}
    virtual void xmppDidUnblockBuddyFailure(XMPPManager&, const std::string& /*jid*/) {}
};

// Losses and reconnects of a logged-in session.
class XMPPDelegateConnection : public virtual XMPPDelegateBase {
public:
    // The stream connected again; re-authentication starts.
    virtual void xmppWillReconnect(XMPPManager&) {}
    // Re-authenticated (held chats already sent); the session is logged in again.
    virtual void xmppDidReconnect(XMPPManager&) {}
    // Every loss of the stream, before any reconnect decision.
    virtual void xmppDidDisconnect(XMPPManager&) {}
};

// Call signalling: this system has no call-signalling module, so nothing is ever sent here.
class XMPPDelegateJingle : public virtual XMPPDelegateBase {
public:
    virtual void xmppDidCallStatusChangedXmppSessionReasonError(XMPPManager&, int64_t /*status*/,
                                                                const std::shared_ptr<XMPPCallSession>& /*session*/,
                                                                int64_t /*reason*/, const NBError& /*error*/) {}
};

// The parts are virtual bases, so that a listener can be put together from classes that each take
// some of them (the chat manager's services do).
class XMPPDelegate : public virtual XMPPDelegateChat,
                     public virtual XMPPDelegateLogin,
                     public virtual XMPPDelegateGroup,
                     public virtual XMPPDelegateBuddy,
                     public virtual XMPPDelegateConnection,
                     public virtual XMPPDelegateJingle {};
