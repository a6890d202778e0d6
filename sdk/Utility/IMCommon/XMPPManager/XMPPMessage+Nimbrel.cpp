/*
 * Implements the stanza tests and receipt helpers as direct checks on a stanza's type, children
 * and attributes, plus a strict parser of XEP-0082 date-times. The tests keep no state and never
 * change the stanza they read; generateReceiptResponse builds a new reply instead. The parser
 * moves one position through the text using two local helpers and stops at the first missing or
 * malformed field. It converts the fields with timegm, so the local time zone never enters the
 * result.
 */
#include "sdk/Utility/IMCommon/XMPPManager/XMPPMessage+Nimbrel.h"

#include <cctype>
#include <ctime>

#include "platform/foundation/TextCase.h"

using platform::xmpp::Element;
using platform::xmpp::ElementPtr;

bool isGroupchatMessage(const Element& message) { return message.type() == "groupchat"; }

bool isNormalStateMessage(const Element& message) { return message.type() == "normal"; }

bool isChatStateMessage(const Element& message) {
    // A chat with a body counts as a real message even when it also carries a chat-state mark.
    if (message.type() == "chat" && message.element("body")) return false;
    return message.element("composing", kXMPPChatStatesNamespace) ||
           message.element("paused", kXMPPChatStatesNamespace);
}

bool isEncryptMessage(const Element& message) { return message.element("encrypt") != nullptr; }

bool isAnonymousChat(const Element& message) {
    return platform::lowercaseString(message.attributeString("isAnonymous")) == "true";
}

bool isOfflineMessage(const Element& message) { return message.element("delay", kXMPPDelayNamespace) != nullptr; }

bool hasReceiptRequest(const Element& message) { return message.element("request", kXMPPReceiptsNamespace) != nullptr; }

bool hasReceiptResponse(const Element& message) {
    return message.element("received", kXMPPReceiptsNamespace) != nullptr;
}

std::string receiptResponseID(const Element& message) {
    auto received = message.element("received", kXMPPReceiptsNamespace);
    return received ? received->attributeString("id") : "";
}

void addReceiptRequest(Element& message) { message.addChild("request", kXMPPReceiptsNamespace); }

ElementPtr generateReceiptResponse(const Element& message) {
    // The reply keeps the stanza's name and namespace. Without a "from" it gets no "to", and
    // without an id neither the reply nor its "received" child gets one.
    auto reply = Element::make(message.name(), message.xmlns());
    if (auto from = message.attribute("from")) reply->setAttribute("to", *from);
    auto id = message.attribute("id");
    if (id) reply->setAttribute("id", *id);
    auto received = reply->addChild("received", kXMPPReceiptsNamespace);
    if (id) received->setAttribute("id", *id);
    return reply;
}

namespace {

// Reads exactly `count` digits at `pos`.
bool digits(const std::string& text, size_t& pos, size_t count, int& value) {
    // The length check comes first, so a short text fails instead of reading past its end.
    if (pos + count > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = text[pos + i];
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool literal(const std::string& text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

std::optional<double> parseXMPPDateTime(const std::string& text) {
    size_t pos = 0;
    int year, month, day, hour, minute, second;
    if (!digits(text, pos, 4, year) || !literal(text, pos, '-') || !digits(text, pos, 2, month) ||
        !literal(text, pos, '-') || !digits(text, pos, 2, day) || !literal(text, pos, 'T') ||
        !digits(text, pos, 2, hour) || !literal(text, pos, ':') || !digits(text, pos, 2, minute) ||
        !literal(text, pos, ':') || !digits(text, pos, 2, second))
        return std::nullopt;
    // A second of 60 is accepted so a leap second parses.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    double fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        double scale = 0.1;
        size_t start = pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            // Only the first nine fraction digits add to the value; later ones are consumed but
            // ignored. For example, ".250" gives 0.2 + 0.05 = 0.25.
            if (pos - start < 9) fraction += (text[pos] - '0') * scale, scale /= 10;
            ++pos;
        }
        // A dot with no digit after it is rejected.
        if (pos == start) return std::nullopt;
    }
    int offset = 0;
    // "Z" leaves the offset at 0, any other zone must be ±hh:mm, and a missing zone is rejected.
    if (literal(text, pos, 'Z')) {
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos++] == '-' ? -1 : 1, oh, om;
        if (!digits(text, pos, 2, oh) || !literal(text, pos, ':') || !digits(text, pos, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // For example, "+08:00" gives 28800, which is subtracted below, so 08:30+08:00 becomes
        // 00:30 UTC.
        offset = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    // Trailing text after the zone rejects the whole string.
    if (pos != text.size()) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC. For example, "1970-01-01T00:00:01.5Z" gives 1 - 0 + 0.5 =
    // 1.5.
    return double(timegm(&tm)) - offset + fraction;
}
