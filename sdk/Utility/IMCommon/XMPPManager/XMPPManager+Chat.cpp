// Chat stanzas and acknowledgements on the wire, and the classification of incoming messages.
#include <cmath>

#include "platform/xmpp/JID.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPMessage+Nimbrel.h"

using platform::xmpp::Element;
using platform::xmpp::ElementPtr;
using platform::xmpp::JID;
using platform::xmpp::Stream;

namespace {

// Builds outgoing chat and receipt stanzas, and sorts incoming message stanzas into receipts,
// errors, one-to-one chats, chat states and group messages. Chats sent while disconnected wait in
// pendingChats_ until handleBufferedChats resends them after a reconnect, keeping those that fail
// again. Incoming chats pass through isDuplicatedMessage, which remembers the most recent ids up
// to kLastMessagesCapacity, and then chatFromMessage. That call stamps one-to-one chats so that
// equal stamps still sort in arrival order. Results reach delegates through notify.
constexpr size_t kLastMessagesCapacity = 10;

std::optional<JID> parseAddress(const std::string& text) { return JID::parse(text); }

// Text that does not parse gives an empty string rather than an error.
std::string bareOf(const std::string& text) {
    auto jid = parseAddress(text);
    return jid ? jid->bare() : "";
}

}  // namespace

// --- sending

bool XMPPManager::sendMessage(const std::shared_ptr<XMPPChatdata>& chat) {
    // Without a connection the chat is queued for handleBufferedChats and false is returned, even
    // though it will be tried again.
    if (!chat) return false;
    if (!isConnected()) {
        std::lock_guard lock(pendingChatsLock_);
        pendingChats_.push_back(chat);
        return false;
    }
    return sendRawMessage(chat->rawMessage(), chat->toJid(), chat->isGroup(), chat->chatId(), chat->isEncrypted(),
                          chat->isAnonymous());
}

bool XMPPManager::sendRawMessage(const std::string& payload, const std::string& to, bool isGroupChat,
                                 const std::string& messageId, bool needEncrypt, bool isAnonymousChat) {
    auto stream = xmppStream();
    // Nothing is sent for an empty payload or an unauthenticated stream; true means only that the
    // stanza was handed to sendElement.
    if (payload.empty() || !stream || !stream->isAuthenticated()) return false;
    auto message = Element::make("message");
    message->setAttribute("type", isGroupChat ? "groupchat" : "chat");
    message->setAttribute("to", to);
    if (!messageId.empty()) message->setAttribute("id", messageId);
    message->addChild(Element::makeWithText("body", payload));
    // An empty encrypt child marks the body as encrypted, while anonymity is an attribute on the
    // message.
    if (needEncrypt) message->addChild("encrypt");
    if (isAnonymousChat) message->setAttribute("isAnonymous", "true");
    stream->sendElement(message);
    return true;
}

bool XMPPManager::sendAck(const XMPPReceiptResp& receipt) { return sendAcknowledgement(receipt, "acked"); }

bool XMPPManager::sendDelivered(const XMPPReceiptResp& receipt) { return sendAcknowledgement(receipt, "delivery"); }

// With an empty chatId the stanza carries only the receipt child, with no id, body or isAnonymous
// flag. With a chatId, that id appears three times: on the message, as the body text and on the
// receipt child.
bool XMPPManager::sendAcknowledgement(const XMPPReceiptResp& receipt, const char* child) {
    auto stream = xmppStream();
    if (!stream || !stream->isAuthenticated()) return false;
    auto message = Element::make("message");
    if (!receipt.toJid.empty()) message->setAttribute("to", receipt.toJid);
    const bool hasId = !receipt.chatId.empty();
    if (hasId) {
        message->setAttribute("id", receipt.chatId);
        message->addChild(Element::makeWithText("body", receipt.chatId));
        if (receipt.isAnonymous) message->setAttribute("isAnonymous", "true");
    }
    auto ack = message->addChild(child, kXMPPReceiptsNamespace);
    if (hasId) ack->setAttribute("id", receipt.chatId);
    stream->sendElement(message);
    return true;
}

int64_t XMPPManager::remoteChatStateFromMessage(const Element& message) {
    // Composing wins if both children are present; neither gives 0.
    if (message.element("composing", kXMPPChatStatesNamespace)) return 1;
    if (message.element("paused", kXMPPChatStatesNamespace)) return 2;
    return 0;
}

bool XMPPManager::isSentFromMyself(const XMPPChatdata& chat) const {
    auto stream = xmppStream();
    auto own = ownBareJID(stream.get());
    if (!own) return false;
    // For a group chat the sender is groupSenderJid, not the room, and both sides are compared as
    // bare JIDs.
    return own->bare() == bareOf(chat.isGroup() ? chat.groupSenderJid() : chat.fromJid());
}

std::vector<std::shared_ptr<XMPPChatdata>> XMPPManager::pendingChats() const {
    std::lock_guard lock(pendingChatsLock_);
    return pendingChats_;
}

std::optional<NBError> XMPPManager::errorWithXMPPMessage(const Element& message) {
    if (message.type() != "error") return std::nullopt;
    auto error = message.element("error");
    if (!error) return std::nullopt;
    // A missing code becomes 0.
    return NBError(error->attributeInt("code").value_or(0), error->childText("text"));
}

void XMPPManager::handleReconnect() { handleBufferedChats(); }

void XMPPManager::handleBufferedChats() {
    if (!isConnected()) return;
    std::lock_guard lock(pendingChatsLock_);
    std::vector<std::shared_ptr<XMPPChatdata>> kept;
    for (auto& chat : pendingChats_) {
        // A chat held for another account never goes out on this one's stream.
        if (!isSentFromMyself(*chat)) continue;
        if (!sendMessage(chat)) kept.push_back(chat);
    }
    // Chats skipped as another account's are not in kept, so they leave the queue for good.
    pendingChats_ = std::move(kept);
}

// --- receiving

void XMPPManager::xmppStreamDidReceiveMessage(Stream& stream, const ElementPtr& message) {
    if (!message) return;
    const Element& m = *message;
    const std::string type = m.type();
    const bool hasBody = m.element("body") != nullptr;
    // The receipt is sent before any classification, so a message later dropped as a duplicate is
    // still answered.
    if ((type == "chat" && hasBody) || type == "groupchat" || type == "normal")
        stream.sendElement(generateReceiptResponse(m));

    // Receipts are recognised before the type checks, so a receipt stanza is handled as a receipt
    // whatever its type.
    if (XMPPReceiptResp::isXMPPReceiptHasReadResp(&m)) {
        auto receipt = XMPPReceiptResp::createFromXMPPMessage(m);
        notify([receipt](XMPPDelegate& d) { d.xmppDidReceiveHasReadResponse(*sharedInstance(), receipt); });
    } else if (XMPPReceiptResp::isXMPPMessageSendSuccessResp(&m)) {
        auto receipt = XMPPReceiptResp::createFromXMPPMessage(m);
        notify([receipt](XMPPDelegate& d) { d.xmppDidMessageSendSuccess(*sharedInstance(), receipt); });
    } else if (XMPPReceiptResp::isXMPPReceiptHasDeliveredResp(&m)) {
        auto receipt = XMPPReceiptResp::createFromXMPPMessage(m);
        notify([receipt](XMPPDelegate& d) { d.xmppDidReceiveHasDeliveredResponse(*sharedInstance(), receipt); });
    } else if (type == "error") {
        notify([message](XMPPDelegate& d) { d.xmppDidMessageSendFailure(*sharedInstance(), message); });
    } else if (type == "chat") {
        if (hasBody) {
            // Duplicates are dropped silently; a new id is recorded by the check itself.
            if (isDuplicatedMessage(m)) return;
            auto chat = chatFromMessage(m, false);
            notify([chat](XMPPDelegate& d) { d.xmppDidReceiveMessage(*sharedInstance(), chat); });
        } else if (isChatStateMessage(m)) {
            const std::string from = bareOf(m.attributeString("from"));
            const int64_t state = remoteChatStateFromMessage(m);
            notify(
                [from, state](XMPPDelegate& d) { d.xmppChatStateDidChangedNewState(*sharedInstance(), from, state); });
        }
    } else {
        // Every other type, groupchat and normal included, goes to receiveGroupMessage.
        receiveGroupMessage(m);
    }
}

void XMPPManager::receiveGroupMessage(const Element& m) {
    const std::string type = m.type();
    if (type == "groupchat" && !m.childText("subject").empty()) return;  // a room's subject
    if (type == "error" && m.element("subject")) return;                 // a refused subject change
    auto from = parseAddress(m.attributeString("from"));
    const bool hasBody = m.element("body") != nullptr;
    const bool bodyNotEmpty = !m.childText("body").empty();
    // From a full JID, only a groupchat with a non-empty body continues. From a bare or
    // unparseable address, a body element is required, even an empty one.
    if (from && from->isFull()) {
        if (!(type == "groupchat" && bodyNotEmpty)) return;
    } else if (!hasBody) {
        return;
    }
    if (type == "groupchat" && bodyNotEmpty) {
        if (isDuplicatedMessage(m)) return;
        auto chat = chatFromMessage(m, true);
        notify([chat](XMPPDelegate& d) { d.xmppDidReceiveMessage(*sharedInstance(), chat); });
    } else if (type == "groupchat" && isChatStateMessage(m)) {
        // The sender is shown by its room nick at the user's own domain.
        auto own = ownBareJID(xmppStream().get());
        if (!from || !own) return;
        auto sender = JID::make(from->resource(), own->domain());
        if (!sender) return;
        const std::string address = sender->bare();
        const int64_t state = remoteChatStateFromMessage(m);
        notify([address, state](XMPPDelegate& d) {
            d.xmppChatStateDidChangedNewState(*sharedInstance(), address, state);
        });
    }
}

std::shared_ptr<XMPPChatdata> XMPPManager::chatFromMessage(const Element& m, bool isGroup) {
    auto chat = std::make_shared<XMPPChatdata>();
    const std::string fromText = m.attributeString("from");
    auto from = parseAddress(fromText);
    int64_t timestamp = timestampFromMessage(m);
    // Group chats neither use nor reset mTimestamp_ and sameTimestampCount_.
    if (!isGroup) {
        // Chats stamped alike keep their order: T, T+1, T+2, ...
        if (timestamp == mTimestamp_) {
            // Three chats stamped 5000 in a row give 5000, 5001 and 5002, because mTimestamp_
            // keeps the unadjusted stamp.
            ++sameTimestampCount_;
            timestamp += sameTimestampCount_;
        } else {
            sameTimestampCount_ = 0;
            mTimestamp_ = timestamp;
        }
    }
    chat->setTimestamp(timestamp);
    chat->setChatId(m.id());
    chat->setFromJid(from ? from->bare() : "");
    chat->setToJid(bareOf(m.attributeString("to")));
    chat->setIsGroup(isGroup);
    chat->setRawMessage(m.childText("body"));
    chat->setIsEncrypted(isEncryptMessage(m));
    chat->setOfflineMessage(isOfflineMessage(m));
    // In a group the nick is the sender's room resource; a one-to-one chat gets a nick only when
    // it is anonymous.
    if (isGroup) {
        chat->setAnonymousNick(from ? from->resource() : "");
    } else {
        chat->setGroupSenderJid("");
        if (isAnonymousChat(m)) {
            chat->setIsAnonymous(true);
            chat->setAnonymousNick(from ? from->resource() : "");
        }
    }
    return chat;
}

int64_t XMPPManager::timestampFromMessage(const Element& m) const {
    double seconds = platform::Date::now().secondsSince1970;
    if (auto delay = m.element("delay", kXMPPDelayNamespace)) {
        // A stamp that is not a date keeps the arrival time rather than 1970.
        if (auto stamp = parseXMPPDateTime(delay->attributeString("stamp"))) seconds = *stamp;
    }
    // Rounds to the nearest millisecond: 12.0004 s gives 12000.4 + 0.5 = 12000.9, truncated to
    // 12000.
    return int64_t(seconds * 1000.0 + 0.5);
}

bool XMPPManager::isDuplicatedMessage(const Element& m) {
    const std::string id = m.id();
    // An empty id is never a duplicate and is not remembered.
    if (id.empty()) return false;
    {
        std::lock_guard lock(lastMessagesLock_);
        for (const auto& seen : lastMessages_)
            if (seen == id) return true;
    }
    std::lock_guard lock(lastMessagesLock_);
    // At capacity the oldest id is dropped first, so only the last ten ids are checked.
    if (lastMessages_.size() >= kLastMessagesCapacity) lastMessages_.pop_front();
    lastMessages_.push_back(id);
    return false;
}
