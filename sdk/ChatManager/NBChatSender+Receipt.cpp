// Read and delivered acknowledgements: sending them for received messages (kept in the receipt
// store while the session is down and sent after the next reconnect), marking the user's messages
// that peers acknowledged, and the handling of the session's reconnects.
//
// Unsent read acknowledgements are stored with type 1, unsent delivered ones with type 2; each is
// replayed as what it is. A group message gets no read acknowledgement: its sender is a member
// of the room, not an account the acknowledgement could be addressed to.
#include "platform/foundation/TextCase.h"
#include "sdk/ChatManager/NBAnonymousHelper.h"
#include "sdk/ChatManager/NBChatSender.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBConversation.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/database/DXDBManager.h"
#include "sdk/Utility/database/NBReceipt.h"

namespace {

DXDBManager::Account receiptAccount() { return NBConfigManager::shareManager()->loginAccount(); }

std::string receiptBareJid(const std::string& jid) { return jid.substr(0, jid.find('/')); }

}  // namespace

// ---- Sending acknowledgements

void NBChatSender::sendHasReadResponseForMessage(const MessagePtr& message) {
    if (!message || message->isReadAcked() || message->isGroup()) return;
    auto receipt = NBReceipt::createFromMessage(message, kReceiptType);
    if (context().session().isConnected() && sendReadAck(receipt)) {
        message->setIsReadAcked(true);
        if (message->messageId()) context().store().updateMessageForIDToReadAcked(*message->messageId(), true);
        return;
    }
    context().store().insertReceipt(receipt);
}

void NBChatSender::sendHasDeliveredResponseForMessage(const MessagePtr& message) {
    if (!message) return;
    auto receipt = NBReceipt::createFromMessage(message, kReceiptType);
    if (context().session().isConnected() && sendDeliveredAck(receipt)) {
        message->setIsDeliveredAcked(true);
        // Not waited for: the flag is the store's own record, the acknowledgement has gone out.
        if (message->messageId()) context().store().asyncUpdateMessageForIDToDelivered(*message->messageId(), true);
        return;
    }
    receipt->setType(kUnsentDeliveredReceiptType);
    context().store().insertReceipt(receipt);
}

namespace {

// The acknowledgement stanza's record for a receipt.
XMPPReceiptResp addressed(IUsernameConverter& converter, const NBReceipt& receipt) {
    XMPPReceiptResp response;
    if (receipt.isGroup()) {
        response.toJid = converter.groupId2Key(receipt.to(), nullptr);
    } else if (receipt.isAnonymous()) {
        std::string groupId, nick;
        NBAnonymousHelper::parseAnonymousChatter(receipt.to(), &groupId, &nick);
        response.toJid = converter.groupId2Key(groupId, nick, nullptr);
    } else {
        response.toJid = converter.username2Key(receipt.to(), nullptr);
    }
    response.fromJid = converter.username2Key(receipt.from(), nullptr);
    response.chatId = receipt.chatId();
    response.isAnonymous = receipt.isAnonymous();
    return response;
}

}  // namespace

bool NBChatSender::sendReadAck(const std::shared_ptr<NBReceipt>& receipt) {
    return receipt && context().session().sendAck(addressed(context().usernameConverter(), *receipt));
}

bool NBChatSender::sendDeliveredAck(const std::shared_ptr<NBReceipt>& receipt) {
    return receipt && context().session().sendDelivered(addressed(context().usernameConverter(), *receipt));
}

// ---- The receipt store

bool NBChatSender::saveReceipt(const std::shared_ptr<NBReceipt>& receipt) {
    return context().store().replaceReceipt(receipt);
}

void NBChatSender::saveReceipts(const std::vector<std::shared_ptr<NBReceipt>>& receipts) {
    context().store().replaceReceipts(receipts);
}

bool NBChatSender::removeReceipt(const std::shared_ptr<NBReceipt>& receipt) {
    return context().store().deleteReceipt(receipt);
}

void NBChatSender::removeReceipts(const std::vector<std::shared_ptr<NBReceipt>>& receipts) {
    context().store().deleteReceipts(receipts);
}

bool NBChatSender::removeAllReceiptsForType(int64_t type) {
    return context().store().deleteAllReceiptsForType(type, receiptAccount());
}

std::shared_ptr<NBReceipt> NBChatSender::loadReceipt(const std::string& receiptId, int64_t type) {
    return context().store().fetchReceiptForID(receiptId, type);
}

std::vector<std::shared_ptr<NBReceipt>> NBChatSender::loadReceipts(const std::vector<std::string>& receiptIds,
                                                                   int64_t type) {
    return context().store().fetchReceiptsForIDs(receiptIds, type).value_or(std::vector<std::shared_ptr<NBReceipt>>{});
}

std::vector<std::shared_ptr<NBReceipt>> NBChatSender::loadAllReceiptsForType(int64_t type) {
    return context()
        .store()
        .fetchReceiptsForType(type, receiptAccount())
        .value_or(std::vector<std::shared_ptr<NBReceipt>>{});
}

// ---- Peers' acknowledgements

namespace {

// The receipt of a peer's acknowledgement, and the conversation in memory it concerns.
std::shared_ptr<NBReceipt> receiptFromResponse(IUsernameConverter& converter, const XMPPReceiptResp& response) {
    auto receipt = NBReceipt::init();
    const std::string to = receiptBareJid(response.toJid);
    const std::string from = receiptBareJid(response.fromJid);
    receipt->setTo(response.isGroup ? converter.key2GroupId(to, nullptr) : converter.key2Username(to, nullptr));
    receipt->setFrom(response.isAnonymous ? NBAnonymousHelper::generateChatterWithGroupID(
                                                converter.key2GroupId(from, nullptr), response.anonymousNick)
                                          : converter.key2Username(from, nullptr));
    receipt->setChatId(response.chatId);
    receipt->setIsAnonymous(response.isAnonymous);
    receipt->setType(NBChatSender::kReceiptType);
    return receipt;
}

}  // namespace

void NBChatSender::xmppDidReceiveHasReadResponse(XMPPManager&, const std::shared_ptr<XMPPReceiptResp>& response) {
    if (!response) return;
    auto receipt = receiptFromResponse(context().usernameConverter(), *response);
    auto conversation = conversationForChatter(platform::lowercaseString(receipt->from()));
    if (!conversation) return;
    conversation->internal()->updateMessageWithIdReadAcked(receipt->chatId(), true);
    receipt->setConversationChatter(conversation->chatter());
    events().invoke([receipt](IChatManagerDelegate& d) { d.didReceiveHasReadResponse(receipt); });
}

void NBChatSender::xmppDidReceiveHasDeliveredResponse(XMPPManager&, const std::shared_ptr<XMPPReceiptResp>& response) {
    if (!response) return;
    auto receipt = receiptFromResponse(context().usernameConverter(), *response);
    auto conversation = conversationForChatter(platform::lowercaseString(receipt->from()));
    if (!conversation) return;
    conversation->internal()->updateMessageWithIdDeliveredAcked(receipt->chatId(), true);
    events().invoke([receipt](IChatManagerDelegate& d) { d.didReceiveHasDeliveredResponse(receipt); });
}

// ---- Reconnects

void NBChatSender::xmppWillReconnect(XMPPManager&) {
    events().invoke([](IChatManagerDelegate& d) { d.willAutoReconnect(); });
}

void NBChatSender::xmppDidReconnect(XMPPManager&) {
    // Stored acknowledgements go out in store order; only those a connected stream took are
    // deleted, the rest wait for the next reconnect.
    for (auto [type, send] : {std::pair{kReceiptType, &NBChatSender::sendReadAck},
                              std::pair{kUnsentDeliveredReceiptType, &NBChatSender::sendDeliveredAck}}) {
        std::vector<std::shared_ptr<NBReceipt>> sent;
        for (const auto& receipt : loadAllReceiptsForType(type))
            if ((this->*send)(receipt)) sent.push_back(receipt);
        if (!sent.empty()) removeReceipts(sent);
    }
    resendMessagesIfNecessary();
    reportSessionBack();
    events().invoke([](IChatManagerDelegate& d) { d.didAutoReconnectFinishedWithError(std::nullopt); });
}

void NBChatSender::reportSessionLost() {
    // Each failed attempt to reconnect is a loss of its own: only the first one is told. A logoff
    // leaves the session not logged in and tells nothing.
    if (!isLoggedIn() || context().session().loginState() == XMPPLoginStateNone) return;
    if (sessionLostReported_.exchange(true)) return;
    events().invoke([](IChatManagerDelegate& d) { d.didConnectionStateChanged(1); });
}

void NBChatSender::reportSessionBack() {
    if (!sessionLostReported_.exchange(false)) return;
    events().invoke([](IChatManagerDelegate& d) { d.didConnectionStateChanged(0); });
}
