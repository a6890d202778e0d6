#pragma once
// Acknowledgement records: what the session reports for the server's and the peers'
// acknowledgements, and what the chat manager hands it to send.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/xmpp/Element.h"

class XMPPReceipt {
public:
    virtual ~XMPPReceipt() = default;

    std::string fromJid;
    std::string toJid;
    std::string chatId;  // the acknowledged message id
    std::string mid;     // the server's id of an acknowledged sent message
    bool isGroup = false;
    int64_t timestamp = 0;
    bool isAnonymous = false;
    std::string anonymousNick;

    // The stanza of this record; none for the base record.
    virtual platform::xmpp::ElementPtr toXMPPMessage() const { return nullptr; }
};

// A request: "received" with the message id.
class XMPPReceiptReq : public XMPPReceipt {
public:
    platform::xmpp::ElementPtr toXMPPMessage() const override;
    // Bare sender and receiver, the stanza's id.
    static std::shared_ptr<XMPPReceiptReq> createFromXMPPMessage(const platform::xmpp::Element& message);
    static bool isXMPPReceiptReq(const platform::xmpp::Element* element);
};

// A response: "acked" with the message id.
class XMPPReceiptResp : public XMPPReceipt {
public:
    platform::xmpp::ElementPtr toXMPPMessage() const override;
    // The record of a read, delivered or server acknowledgement: the acknowledged id from "acked"
    // or "delivery" ("id") or from "received" (its text, with the server's id in "mid").
    static std::shared_ptr<XMPPReceiptResp> createFromXMPPMessage(const platform::xmpp::Element& message);
    static bool isXMPPReceiptHasReadResp(const platform::xmpp::Element* element);
    // "received" together with a body: the server's acknowledgement of a sent chat.
    static bool isXMPPMessageSendSuccessResp(const platform::xmpp::Element* element);
    static bool isXMPPReceiptHasDeliveredResp(const platform::xmpp::Element* element);
};
