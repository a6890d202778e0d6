#pragma once
// Builders of call-signalling elements (sessions of "urn:xmpp:jingle:1" with ICE-UDP transports),
// for the call signalling to come.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/xmpp/Element.h"

// 1 "session-initiate" ... 16 "transport-replace"; none for any other number.
std::optional<std::string> actionType2String(int64_t action);
// The element has a child "jingle" in "urn:xmpp:jingle:1".
bool isJinglePacket(const platform::xmpp::Element& element);
// That child's "sid", or none.
std::optional<std::string> jingleSidFromIQ(const platform::xmpp::Element& iq);
// A "jingle" element with the action's text when it has one, the initiator and responder when
// given, and the given session id or a new one.
platform::xmpp::ElementPtr jingleElementWithAction(int64_t action, const std::optional<std::string>& initiator,
                                                   const std::optional<std::string>& responder,
                                                   const std::optional<std::string>& sid);
// A "content" element without a namespace; each attribute only when given.
platform::xmpp::ElementPtr jingleContentWithCreator(const std::optional<std::string>& creator,
                                                    const std::optional<std::string>& disposition,
                                                    const std::optional<std::string>& name,
                                                    const std::optional<std::string>& senders);
platform::xmpp::ElementPtr jingleContentDescription();
platform::xmpp::ElementPtr jingleContentSecurity();
platform::xmpp::ElementPtr jingleContentTransportWithPwd(const std::optional<std::string>& pwd,
                                                         const std::optional<std::string>& ufrag);
// The last 8 characters of the current time in milliseconds in lower-case hexadecimal.
std::string generateJingleSID();
// The same 8 characters: the prefix "can" falls outside them.
std::string generateCandidateId();
