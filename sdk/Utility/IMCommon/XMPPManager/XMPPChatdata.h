#pragma once
// One chat stanza as a record, in either direction: what the chat manager hands the session to
// send and what the session hands back for every chat it receives. The payload is opaque here.
#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

class XMPPChatdata {
public:
    // Sender address, bare.
    const std::string& fromJid() const { return fromJid_; }
    void setFromJid(const std::string& jid) { fromJid_ = jid; }
    // A user address, a room address, or for an anonymous chat the room address with the
    // receiver's room nick as resource.
    const std::string& toJid() const { return toJid_; }
    void setToJid(const std::string& jid) { toJid_ = jid; }
    // Milliseconds since 1970.
    int64_t timestamp() const { return timestamp_; }
    void setTimestamp(int64_t milliseconds) { timestamp_ = milliseconds; }
    bool isGroup() const { return isGroup_; }
    void setIsGroup(bool on) { isGroup_ = on; }
    // Outgoing group chats: the sender's address.
    const std::string& groupSenderJid() const { return groupSenderJid_; }
    void setGroupSenderJid(const std::string& jid) { groupSenderJid_ = jid; }
    // The message id, the stanza's "id".
    const std::string& chatId() const { return chatId_; }
    void setChatId(const std::string& id) { chatId_ = id; }
    // The whole text of the body element: the payload, or its Base64 cipher text.
    const std::string& rawMessage() const { return rawMessage_; }
    void setRawMessage(const std::string& text) { rawMessage_ = text; }
    bool isEncrypted() const { return isEncrypted_; }
    void setIsEncrypted(bool on) { isEncrypted_ = on; }
    bool isAnonymous() const { return isAnonymous_; }
    void setIsAnonymous(bool on) { isAnonymous_ = on; }
    // The sender's room nick (resource of the sender's full address).
    const std::string& anonymousNick() const { return anonymousNick_; }
    void setAnonymousNick(const std::string& nick) { anonymousNick_ = nick; }
    // The stanza carried a delay mark.
    bool isOfflineMessage() const { return offlineMessage_; }
    void setOfflineMessage(bool on) { offlineMessage_ = on; }

    // Every field with its value on one line, for logs.
    std::string description() const {
        platform::Value fields = {{"fromJid", fromJid_},
                                  {"toJid", toJid_},
                                  {"timestamp", timestamp_},
                                  {"isGroup", isGroup_},
                                  {"groupSenderJid", groupSenderJid_},
                                  {"chatId", chatId_},
                                  {"rawMessage", rawMessage_},
                                  {"isEncrypted", isEncrypted_},
                                  {"isAnonymous", isAnonymous_},
                                  {"anonymousNick", anonymousNick_},
                                  {"offlineMessage", offlineMessage_}};
        return fields.dump(-1, ' ', false, platform::Value::error_handler_t::replace);
    }

private:
    std::string fromJid_;
    std::string toJid_;
    int64_t timestamp_ = 0;
    bool isGroup_ = false;
    std::string groupSenderJid_;
    std::string chatId_;
    std::string rawMessage_;
    bool isEncrypted_ = false;
    bool isAnonymous_ = false;
    std::string anonymousNick_;
    bool offlineMessage_ = false;
};
