/*
 * Builds and inspects call-signalling elements: a "jingle" element in "urn:xmpp:jingle:1" carrying
 * an action, parties and a session id, its "content" child, and description, security and ICE-UDP
 * transport children, each with a fixed namespace. Each optional argument becomes an attribute
 * only when present, through setIfGiven. Session and candidate ids are both cut from the current
 * time in milliseconds, so two made in the same millisecond are equal.
 */
#include "sdk/ChatManager/JingleElement.h"

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "platform/foundation/Date.h"
#include "sdk/Utility/catagory/NSDate+NBCategory.h"

using platform::xmpp::Element;
using platform::xmpp::ElementPtr;

namespace {

constexpr const char* kJingleNamespace = "urn:xmpp:jingle:1";

// An empty string is still present and is written as an empty attribute; only an absent value
// leaves the attribute out.
void setIfGiven(Element& element, const char* name, const std::optional<std::string>& value) {
    if (value) element.setAttribute(name, *value);
}

// Formats the time as an unsigned 64-bit number, at most 16 hex digits plus any prefix, within the
// 40-byte buffer. For example 1700000000000 ms gives "18bcfe56800" and keeps "cfe56800".
std::string lastEight(const char* format) {
    uint64_t now = uint64_t(nb_timeIntervalSince1970InMilliSecond(platform::Date::now()));
    char text[40];
    std::snprintf(text, sizeof text, format, now);
    std::string all(text);
    return all.size() > 8 ? all.substr(all.size() - 8) : all;
}

}  // namespace

std::optional<std::string> actionType2String(int64_t action) {
    static const std::array<const char*, 16> texts = {
        "session-initiate", "session-accept", "call-accept",      "session-terminate",
        "session-info",     "content-accept", "content-add",      "content-modify",
        "content-reject",   "content-remove", "description-info", "security-info",
        "transport-accept", "transport-info", "transport-reject", "transport-replace"};
    // The range check runs before the index is computed, so zero, negative and oversized actions
    // never reach the array; action 1 reads index 0.
    if (action < 1 || action > int64_t(texts.size())) return std::nullopt;
    return texts[size_t(action - 1)];
}

bool isJinglePacket(const Element& element) { return element.element("jingle", kJingleNamespace) != nullptr; }

std::optional<std::string> jingleSidFromIQ(const Element& iq) {
    auto jingle = iq.element("jingle", kJingleNamespace);
    // None both when there is no jingle child and when that child has no "sid".
    return jingle ? jingle->attribute("sid") : std::nullopt;
}

ElementPtr jingleElementWithAction(int64_t action, const std::optional<std::string>& initiator,
                                   const std::optional<std::string>& responder, const std::optional<std::string>& sid) {
    auto jingle = Element::make("jingle", kJingleNamespace);
    setIfGiven(*jingle, "action", actionType2String(action));
    setIfGiven(*jingle, "initiator", initiator);
    setIfGiven(*jingle, "responder", responder);
    // value_or evaluates its argument first, so a new id is generated on every call and discarded
    // when a sid is given.
    jingle->setAttribute("sid", sid.value_or(generateJingleSID()));
    return jingle;
}

ElementPtr jingleContentWithCreator(const std::optional<std::string>& creator,
                                    const std::optional<std::string>& disposition,
                                    const std::optional<std::string>& name, const std::optional<std::string>& senders) {
    auto content = Element::make("content");
    setIfGiven(*content, "creator", creator);
    setIfGiven(*content, "disposition", disposition);
    setIfGiven(*content, "name", name);
    setIfGiven(*content, "senders", senders);
    return content;
}

ElementPtr jingleContentDescription() { return Element::make("description", "urn:xmpp:jingle:apps:rtp:1"); }

ElementPtr jingleContentSecurity() { return Element::make("security", "urn:xmpp:jingle:security:xtls:0"); }

ElementPtr jingleContentTransportWithPwd(const std::optional<std::string>& pwd,
                                         const std::optional<std::string>& ufrag) {
    auto transport = Element::make("transport", "urn:xmpp:jingle:transports:ice-udp:1");
    setIfGiven(*transport, "pwd", pwd);
    setIfGiven(*transport, "ufrag", ufrag);
    return transport;
}

std::string generateJingleSID() { return lastEight("%" PRIx64); }

std::string generateCandidateId() { return lastEight("can%" PRIx64); }
