#pragma once
// Tests and helpers on message stanzas: the service's marks (group chat, encryption, anonymous,
// offline) and the delivery receipts of XEP-0184.
#include <optional>
#include <string>

#include "platform/xmpp/Element.h"

inline constexpr const char* kXMPPReceiptsNamespace = "urn:xmpp:receipts";
inline constexpr const char* kXMPPDelayNamespace = "urn:xmpp:delay";
inline constexpr const char* kXMPPChatStatesNamespace = "http://jabber.org/protocol/chatstates";

// --- the service's marks
bool isGroupchatMessage(const platform::xmpp::Element& message);
bool isNormalStateMessage(const platform::xmpp::Element& message);  // a missing type is not "normal"
// "composing" or "paused" present, and not a chat with a body.
bool isChatStateMessage(const platform::xmpp::Element& message);
bool isEncryptMessage(const platform::xmpp::Element& message);
bool isAnonymousChat(const platform::xmpp::Element& message);   // isAnonymous="true" in any letter case
bool isOfflineMessage(const platform::xmpp::Element& message);  // carries a delay mark

// --- XEP-0184
bool hasReceiptRequest(const platform::xmpp::Element& message);
bool hasReceiptResponse(const platform::xmpp::Element& message);
std::string receiptResponseID(const platform::xmpp::Element& message);
void addReceiptRequest(platform::xmpp::Element& message);
// The "received" answer to `message`: to its sender, with its id on the message and the child.
platform::xmpp::ElementPtr generateReceiptResponse(const platform::xmpp::Element& message);

// An XEP-0082 date-time ("2024-05-01T08:30:00.250Z", "…+08:00") as seconds since 1970; none when the
// text is not one.
std::optional<double> parseXMPPDateTime(const std::string& text);
