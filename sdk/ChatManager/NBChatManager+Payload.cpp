#include "sdk/ChatManager/NBChatManager+Payload.h"

#include <cstring>

#include "platform/foundation/TextCase.h"
#include "sdk/ChatManager/NBAnonymousHelper.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBMessageJsonReads.h"
#include "sdk/Utility/catagory/NBEncryption.h"
#include "sdk/Utility/catagory/NSString+nbdecoration.h"

using platform::Value;

namespace {

// Whether the JSON text nests deeper than the limit: a value, key or container lies inside more
// than `limit` open containers. Strings are stepped over; the text need not be well-formed.
bool nestsDeeperThan(std::string_view text, int limit) {
    int open = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    for (; at < end; ++at) {
        switch (*at) {
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case ',':
            case ':':
                continue;
            case ']':
            case '}':
                --open;
                continue;
        }
        if (open > limit) return true;
        if (*at == '[' || *at == '{') {
            ++open;
        } else if (*at == '"') {
            // To the closing quote, escaped characters stepped over.
            for (++at;; ++at) {
                at = static_cast<const char*>(std::memchr(at, '"', size_t(end - at)));
                if (!at) return false;
                const char* backslashes = at;
                while (backslashes[-1] == '\\') --backslashes;
                if ((at - backslashes) % 2 == 0) break;  // not escaped
            }
        }
    }
    return false;
}

// The payload as a JSON object in `parsed`; false for text that is not one (ill-formed UTF-8
// included) and for nesting beyond the limit, which is refused before any value is built.
bool parsePayloadObject(const std::string& text, Value& parsed) {
    if (nestsDeeperThan(text, NBChatManagerPayload::kMaxPayloadDepth)) return false;
    parsed = Value::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return false;
    auto wrongKind = [&](const char* key, Value::value_t kind) {
        auto found = parsed.find(key);
        return found != parsed.end() && found->type() != kind;
    };
    return !(wrongKind("from", Value::value_t::string) || wrongKind("to", Value::value_t::string) ||
             wrongKind("bodies", Value::value_t::array) || wrongKind("ext", Value::value_t::object));
}

std::string withoutResource(const std::string& jid) { return jid.substr(0, jid.find('/')); }

std::string loginAccount() { return NBConfigManager::shareManager()->loginAccount().value_or(""); }

}  // namespace

NBChatManagerPayload::NBChatManagerPayload(std::shared_ptr<INBChatCryptor> cryptor,
                                           std::shared_ptr<IUsernameConverter> converter, NickLookup nickForAccount)
    : cryptor_(std::move(cryptor)), converter_(std::move(converter)), nickForAccount_(std::move(nickForAccount)) {}

// ---- Sending

std::optional<std::string> NBChatManagerPayload::messageToRawString(const std::shared_ptr<NBMessage>& message) const {
    if (!message) return std::nullopt;
    Value envelope = Value::object();
    if (auto from = fromInMessage(message)) envelope["from"] = *from;
    if (message->to()) envelope["to"] = *message->to();
    Value bodies = Value::array();
    for (const auto& body : message->messageBodies())
        if (auto object = message->createMessageBodyDictFromBody(body)) bodies.push_back(std::move(*object));
    envelope["bodies"] = std::move(bodies);
    if (message->ext()) envelope["ext"] = *message->ext();
    try {
        return envelope.dump();
    } catch (const Value::exception&) {  // a text that is not UTF-8
        return std::nullopt;
    }
}

std::optional<std::string> NBChatManagerPayload::fromInMessage(const std::shared_ptr<NBMessage>& message) const {
    if (!message || !message->from()) return std::nullopt;
    const std::string& from = *message->from();
    const std::string to = message->to().value_or("");
    auto nickIn = [&](const std::string& groupId) {
        return nickForAccount_ ? nickForAccount_(from, groupId) : std::nullopt;
    };
    if (message->isAnonymous()) {
        // Without a known nickname the chatter carries an empty one: naming the account here
        // would unmask the sender.
        std::string groupId;
        NBAnonymousHelper::parseAnonymousChatter(to, &groupId, nullptr);
        return NBAnonymousHelper::generateChatterWithGroupID(groupId, nickIn(groupId).value_or(""));
    }
    if (message->isGroup()) {
        auto nick = nickIn(to);
        return nick && !nick->empty() ? *nick : from;
    }
    return from;
}

std::shared_ptr<XMPPChatdata> NBChatManagerPayload::serializeChat(const std::shared_ptr<NBMessage>& message) const {
    if (!message) return nullptr;
    auto record = std::make_shared<XMPPChatdata>();
    const std::string to = message->to().value_or("");
    record->setFromJid(converter_->username2Key(message->from().value_or(""), nullptr));
    if (message->isGroup()) {
        record->setToJid(converter_->groupId2Key(to, nullptr));
    } else if (message->isAnonymous()) {
        std::string groupId, nick;
        NBAnonymousHelper::parseAnonymousChatter(to, &groupId, &nick);
        record->setToJid(converter_->groupId2Key(groupId, nick, nullptr));
    } else {
        record->setToJid(converter_->username2Key(to, nullptr));
    }
    record->setIsAnonymous(message->isAnonymous());
    record->setIsGroup(message->isGroup());
    if (message->isGroup()) record->setGroupSenderJid(record->fromJid());
    record->setChatId(message->messageId().value_or(""));
    record->setTimestamp(message->timestamp());

    std::string payload = messageToRawString(message).value_or("");
    if (message->requireEncryption()) {
        auto cipher =
            cryptor_ ? cryptor_->encryptData(platform::Bytes(payload.begin(), payload.end()), {message}) : std::nullopt;
        payload = cipher ? nb_base64EncodedString(*cipher) : std::string();
        record->setIsEncrypted(true);
    }
    record->setRawMessage(payload);
    return record;
}

// ---- Receiving

std::string NBChatManagerPayload::usernameOf(const std::string& jid) const {
    return converter_->key2Username(withoutResource(jid), nullptr);
}

std::optional<std::string> NBChatManagerPayload::decipheredPayload(const XMPPChatdata& chatdata) const {
    auto cipher = nb_dataWithBase64EncodedString(chatdata.rawMessage());
    if (!cipher || !cryptor_) return std::nullopt;
    // The cryptor learns whose payload it is from a provisional message.
    auto scratch = NBMessage::init();
    scratch->setFrom(chatdata.isGroup() ? converter_->key2GroupId(withoutResource(chatdata.fromJid()), nullptr)
                                        : usernameOf(chatdata.fromJid()));
    scratch->setTo(usernameOf(chatdata.toJid()));
    scratch->setMessageId(chatdata.chatId());
    auto plain = cryptor_->decryptData(*cipher, {scratch});
    if (!plain) return std::nullopt;
    return std::string(plain->begin(), plain->end());
}

std::shared_ptr<NBMessage> NBChatManagerPayload::chatdataToMessage(
    const std::shared_ptr<XMPPChatdata>& chatdata) const {
    return messageOfRecord(chatdata, /*freshIdentity=*/true);
}

std::shared_ptr<NBMessage> NBChatManagerPayload::messageOfRecord(const std::shared_ptr<XMPPChatdata>& chatdata,
                                                                 bool freshIdentity) const {
    if (!chatdata || chatdata->rawMessage().size() > kMaxPayloadBytes) return nullptr;
    std::optional<std::string> deciphered;
    if (chatdata->isEncrypted()) {
        deciphered = decipheredPayload(*chatdata);
        if (!deciphered) return nullptr;
    }
    Value envelope;
    if (!parsePayloadObject(deciphered ? *deciphered : chatdata->rawMessage(), envelope)) return nullptr;

    // The sides are named by the stanza wherever it names them: the payload's "from" is only
    // the sender's own claim.
    const std::string& fromJid = chatdata->fromJid();
    std::string sender, receiver;
    if (chatdata->isGroup()) {
        receiver = loginAccount();
        sender = fromJid.empty() ? nb_jsonString(envelope, "to").value_or("")
                                 : converter_->key2GroupId(withoutResource(fromJid), nullptr);
    } else {
        if (fromJid.empty()) return nullptr;
        sender = chatdata->isAnonymous()
                     ? NBAnonymousHelper::generateChatterWithGroupID(
                           converter_->key2GroupId(withoutResource(fromJid), nullptr), chatdata->anonymousNick())
                     : usernameOf(fromJid);
        receiver = nb_jsonString(envelope, "to").value_or("");
    }
    sender = nb_stringByStrippingWhitespace(sender);
    receiver = nb_stringByStrippingWhitespace(receiver);

    // Received files go to the folders of the chatter the message is filed under.
    const std::string chatter = platform::lowercaseString(sender);
    Value filesOf = Value::object();
    filesOf[chatdata->isGroup() ? "to" : "from"] = chatter;
    NBMessage::Bodies bodies;
    if (auto list = envelope.find("bodies"); list != envelope.end() && list->is_array()) {
        for (const Value& object : *list)
            if (auto body = NBMessage::createMessageBodyFromBodyDict(object, filesOf, chatdata->isGroup()))
                bodies.push_back(std::move(body));
    }

    std::shared_ptr<NBMessage> message;
    if (freshIdentity) {
        message = NBMessage::initWithReceiver(receiver, bodies);
        message->setFrom(sender);
    } else {
        message = NBMessage::initMessageWithID(chatdata->chatId(), sender, receiver, bodies);
    }
    if (auto ext = envelope.find("ext"); ext != envelope.end() && ext->is_object()) message->setExt(std::move(*ext));
    if (chatdata->isGroup()) {
        message->setIsGroup(true);
        message->setGroupSenderName(chatdata->anonymousNick().empty() ? nb_jsonString(envelope, "from")
                                                                      : chatdata->anonymousNick());
    }
    return message;
}

std::shared_ptr<NBMessage> NBChatManagerPayload::deserializeChat(const std::shared_ptr<XMPPChatdata>& chatdata) const {
    auto message = messageOfRecord(chatdata, /*freshIdentity=*/false);
    if (!message) return nullptr;
    message->setIsOfflineMessage(chatdata->isOfflineMessage());
    message->setIsGroup(chatdata->isGroup());
    message->setTimestamp(chatdata->timestamp());
    message->setIsEncryptedOnServer(chatdata->isEncrypted());
    message->setIsAnonymous(chatdata->isAnonymous());
    message->setConversationChatter(message->from());
    return message;
}
