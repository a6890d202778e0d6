/*
 * Turns receipt records into message stanzas and back. Both record kinds build their stanza
 * through one helper: it copies the sender, the receiver and the message id onto a jabber:client
 * message and adds one child in the receipts namespace that repeats the id. A request uses the
 * child "received" and a response uses "acked". Parsing keeps only bare addresses. A response
 * starts from the stanza's own id and lets any acked, received or delivery child replace it. The
 * static checks only test for a child of the given name, so a caller picks the record kind before
 * it parses.
 */
#include "sdk/Utility/IMCommon/XMPPManager/XMPPReceipt.h"

#include "platform/xmpp/JID.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPMessage+Nimbrel.h"

using platform::xmpp::Element;
using platform::xmpp::ElementPtr;

namespace {

ElementPtr receiptMessage(const XMPPReceipt& receipt, const char* child) {
    auto message = Element::make("message", "jabber:client");
    message->setAttribute("from", receipt.fromJid);
    message->setAttribute("to", receipt.toJid);
    message->setAttribute("id", receipt.chatId);
    message->addChild(child, kXMPPReceiptsNamespace)->setAttribute("id", receipt.chatId);
    return message;
}

std::string bare(const std::string& address) {
    auto jid = platform::xmpp::JID::parse(address);
    // An address that does not parse yields an empty string; the record is still built.
    return jid ? jid->bare() : "";
}

std::string resource(const std::string& address) {
    auto jid = platform::xmpp::JID::parse(address);
    return jid ? jid->resource() : "";
}

bool hasReceiptChild(const Element* element, const char* name) {
    // A null element counts as having no receipt child, so callers can pass a lookup result
    // without checking it first.
    return element && element->element(name, kXMPPReceiptsNamespace);
}

}  // namespace

ElementPtr XMPPReceiptReq::toXMPPMessage() const { return receiptMessage(*this, "received"); }

std::shared_ptr<XMPPReceiptReq> XMPPReceiptReq::createFromXMPPMessage(const Element& message) {
    auto receipt = std::make_shared<XMPPReceiptReq>();
    receipt->fromJid = bare(message.attributeString("from"));
    receipt->toJid = bare(message.attributeString("to"));
    receipt->chatId = message.id();
    return receipt;
}

bool XMPPReceiptReq::isXMPPReceiptReq(const Element* element) { return hasReceiptChild(element, "received"); }

ElementPtr XMPPReceiptResp::toXMPPMessage() const { return receiptMessage(*this, "acked"); }

std::shared_ptr<XMPPReceiptResp> XMPPReceiptResp::createFromXMPPMessage(const Element& message) {
    auto receipt = std::make_shared<XMPPReceiptResp>();
    const std::string from = message.attributeString("from");
    receipt->fromJid = bare(from);
    receipt->toJid = bare(message.attributeString("to"));
    receipt->chatId = message.id();
    receipt->isAnonymous = isAnonymousChat(message);
    // The children are read in the order acked, received, delivery, and each one overwrites
    // chatId. If several are present, the last one read wins: an acked id "a" together with a
    // delivery id "d" gives "d".
    if (auto acked = message.element("acked", kXMPPReceiptsNamespace)) {
        receipt->chatId = acked->attributeString("id");
        if (receipt->isAnonymous) receipt->anonymousNick = resource(from);
    }
    if (auto received = message.element("received", kXMPPReceiptsNamespace)) {
        // For "received", the acknowledged id is the child's text, not an id attribute.
        receipt->chatId = received->stringValue();
        receipt->mid = received->attributeString("mid");
    }
    if (auto delivery = message.element("delivery", kXMPPReceiptsNamespace)) {
        receipt->chatId = delivery->attributeString("id");
        if (receipt->isAnonymous) receipt->anonymousNick = resource(from);
    }
    // These two fields are always reset here, whatever the stanza carried.
    receipt->timestamp = 0;
    receipt->isGroup = false;
    return receipt;
}

bool XMPPReceiptResp::isXMPPReceiptHasReadResp(const Element* element) { return hasReceiptChild(element, "acked"); }

bool XMPPReceiptResp::isXMPPMessageSendSuccessResp(const Element* element) {
    // The receipt test runs first, so element is only dereferenced once it is known to be
    // non-null.
    return hasReceiptChild(element, "received") && element->element("body");
}

bool XMPPReceiptResp::isXMPPReceiptHasDeliveredResp(const Element* element) {
    return hasReceiptChild(element, "delivery");
}
