#pragma once
// The session's listener protocol, in six parts. Every callback is optional (an empty default),
// takes the session first and is delivered asynchronously on the queue the listener registered
// with (XMPPManager::addDelegate), in sending order.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/xmpp/Element.h"
#include "sdk/Core/NBError.h"

class XMPPManager;
class XMPPChatdata;
class XMPPReceiptResp;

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

// Group invitations, applications and room lists: filled in with the group rooms.
class XMPPDelegateGroup : public virtual XMPPDelegateBase {};

// Friend requests, roster and block list: filled in with the friends.
class XMPPDelegateBuddy : public virtual XMPPDelegateBase {};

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
class XMPPDelegateJingle : public virtual XMPPDelegateBase {};

class XMPPDelegate : public XMPPDelegateChat,
                     public XMPPDelegateLogin,
                     public XMPPDelegateGroup,
                     public XMPPDelegateBuddy,
                     public XMPPDelegateConnection,
                     public XMPPDelegateJingle {};
