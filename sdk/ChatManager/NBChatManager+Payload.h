#pragma once
// The chat manager's side of the chat payload: the envelope {"from", "to", "bodies", "ext"} that
// travels as the body text of a chat stanza, the outgoing chat record built around it (addresses,
// flags, optional encipherment) and the message built back from a received record.
//
// The chat manager owns one of these; it supplies the cryptor and the nickname lookup in its list
// of the user's groups. Every operation is safe on any queue as long as the cryptor is not being
// replaced at the same time.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/ChatManager/INBChatCryptor.h"
#include "sdk/ChatManager/IUsernameConverter.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPChatdata.h"

class NBChatManagerPayload {
public:
    // A member's nickname in one of the logged-in user's groups (account, group id); "" for an
    // empty group id, none when the group or the member is not known.
    using NickLookup = std::function<std::optional<std::string>(const std::string&, const std::string&)>;

    // Received payloads nested deeper than this, or longer than this, are refused whole.
    static constexpr int kMaxPayloadDepth = 64;
    static constexpr size_t kMaxPayloadBytes = 1 << 20;

    NBChatManagerPayload(std::shared_ptr<INBChatCryptor> cryptor, std::shared_ptr<IUsernameConverter> converter,
                         NickLookup nickForAccount);

    const std::shared_ptr<INBChatCryptor>& chatCryptor() const { return cryptor_; }
    void setChatCryptor(std::shared_ptr<INBChatCryptor> cryptor) { cryptor_ = std::move(cryptor); }

    // The envelope as JSON text; none when it cannot be written (a text that is not UTF-8).
    std::optional<std::string> messageToRawString(const std::shared_ptr<NBMessage>& message) const;
    // The envelope's "from": in an anonymous chat the sender's anonymous chatter in the group, in a
    // group the sender's nickname there (or the sender when it has none), else the sender.
    // None for a message without a sender.
    std::optional<std::string> fromInMessage(const std::shared_ptr<NBMessage>& message) const;
    // The outgoing chat record; null for no message. A message that asks for encryption gets its
    // payload enciphered as unwrapped Base64; when the cryptor fails the payload is left empty so
    // that nothing (and never the plain text) is sent.
    std::shared_ptr<XMPPChatdata> serializeChat(const std::shared_ptr<NBMessage>& message) const;
    // The message a received record carries: receiver, sender, bodies, extension and group fields.
    // Null when the payload is too long, does not decipher, is not a JSON object or gives one of
    // its keys a value of the wrong kind ("from" and "to" texts, "bodies" an array), and for a
    // one-to-one or anonymous record without a sender address. An "ext" that is not an object is
    // logged and left out: the message comes without an extension. The sender is always the
    // stanza's, never the payload's "from", and received files go to that sender's (or the
    // group's) folders.
    std::shared_ptr<NBMessage> chatdataToMessage(const std::shared_ptr<XMPPChatdata>& chatdata) const;
    // chatdataToMessage, then the record's flags, id and time, and the sender as conversation.
    std::shared_ptr<NBMessage> deserializeChat(const std::shared_ptr<XMPPChatdata>& chatdata) const;

private:
    // chatdataToMessage's message, with a fresh id and time of its own or, for deserializeChat,
    // made at once with the record's id (and no time, which the record gives).
    std::shared_ptr<NBMessage> messageOfRecord(const std::shared_ptr<XMPPChatdata>& chatdata, bool freshIdentity) const;
    std::optional<std::string> decipheredPayload(const XMPPChatdata& chatdata) const;
    // The user name of a record's address (without resource).
    std::string usernameOf(const std::string& jid) const;

    std::shared_ptr<INBChatCryptor> cryptor_;
    std::shared_ptr<IUsernameConverter> converter_;
    NickLookup nickForAccount_;
};
