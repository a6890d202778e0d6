#pragma once
// The listener protocol a call-signalling module would report to the session through. No such
// module exists in this system, so nothing ever calls it; it is declared for a module to come.
#include "platform/xmpp/Element.h"
#include "sdk/Core/NBError.h"

class IXMPPJingle;  // the call-signalling module

class XMPPJingleDelegate {
public:
    using ElementPtr = platform::xmpp::ElementPtr;
    virtual ~XMPPJingleDelegate() = default;

    virtual void jingleDidSendInitSessionToPeer(IXMPPJingle&, const ElementPtr& /*iq*/) {}
    virtual void jingleDidNotSendInitSessionToPeer(IXMPPJingle&, const ElementPtr& /*iq*/) {}
    virtual void jingleDidSendAcceptInit(IXMPPJingle&, const ElementPtr& /*iq*/) {}
    virtual void jingleDidNotSendAcceptInit(IXMPPJingle&, const ElementPtr& /*iq*/) {}
    virtual void jingleDidSendAcceptSession(IXMPPJingle&, const ElementPtr& /*iq*/) {}
    virtual void jingleDidNotSendAcceptSession(IXMPPJingle&, const ElementPtr& /*iq*/) {}
    virtual void jingleDidSendTerminateSessionForPeer(IXMPPJingle&, const ElementPtr& /*iq*/) {}
    virtual void jingleDidNotSendTerminateSessionForPeer(IXMPPJingle&, const ElementPtr& /*iq*/) {}
    virtual void jingleDidReceiveSessionInitError(IXMPPJingle&, const ElementPtr& /*iq*/, const NBError&) {}
    virtual void jingleDidReceiveInitAcceptError(IXMPPJingle&, const ElementPtr& /*iq*/, const NBError&) {}
    virtual void jingleDidReceiveSessionAcceptError(IXMPPJingle&, const ElementPtr& /*iq*/, const NBError&) {}
    virtual void jingleDidReceiveSessionTerminateError(IXMPPJingle&, const ElementPtr& /*iq*/, const NBError&) {}
};
