#pragma once
// A stream module that knows the presences of multi-user-chat rooms: the roster leaves those alone.
#include "platform/xmpp/Element.h"

class XMPPRoomPresenceRecognizer {
public:
    virtual ~XMPPRoomPresenceRecognizer() = default;
    virtual bool isMUCRoomPresence(const platform::xmpp::Element& presence) const = 0;
};
