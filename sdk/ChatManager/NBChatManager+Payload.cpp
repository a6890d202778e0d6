#include "sdk/ChatManager/NBChatManager+Payload.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/foundation/Logging.h"
#include "platform/foundation/TextCase.h"
#include "sdk/ChatManager/NBAnonymousHelper.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Model/NBMessageJsonReads.h"
#include "sdk/Utility/catagory/NBEncryption.h"
#include "sdk/Utility/catagory/NSString+nbdecoration.h"

using platform::Value;

namespace {

// Builds the value of a payload text as the library's own builder does (a key given twice keeps
// its first place and takes its last value), with differences that only show in the cost:
// nesting beyond the limit stops the parse before anything deeper is built; the members of an
// object are gathered first and moved into it at once, since the order-keeping object copies
// every member it holds each time it grows; and the parser's buffer of the text being read is
// made large enough once, at the first key, so that no later text grows it again.
class PayloadBuilder {
public:
    PayloadBuilder(Value& root, size_t textLength) : root_(root), textLength_(textLength) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Value::number_integer_t value) { return put(value); }
    bool number_unsigned(Value::number_unsigned_t value) { return put(value); }
    bool number_float(Value::number_float_t value, const Value::string_t&) { return put(value); }
    // The text is copied, not moved: moving would take the parser's buffer, which the next long
    // text would then have to grow again step by step.
    bool string(Value::string_t& value) { return put(std::as_const(value)); }
    bool binary(Value::binary_t& value) { return put(Value::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Value::value_t::object); }
    bool start_array(std::size_t) { return open(Value::value_t::array); }

    bool key(Value::string_t& name) {
        if (!within()) return false;
        if (!bufferSized_) {
            // `name` is the parser's buffer, in which every later text of the payload is read.
            name.reserve(std::min(textLength_, kBufferReserve));
            bufferSized_ = true;
        }
        Members& members = gathered_[depth_ - 1];
        auto same =
            std::find_if(members.begin(), members.end(), [&](const auto& member) { return member.first == name; });
        slot_ = same != members.end() ? &same->second : &members.emplace_back(std::as_const(name), nullptr).second;
        return true;
    }

    bool end_object() {
        Members& members = gathered_[depth_ - 1];
        auto& object = open_[--depth_]->get_ref<Value::object_t&>();
        object.reserve(members.size());
        for (auto& [name, value] : members) object.emplace_back(std::move(name), std::move(value));
        members.clear();
        return true;
    }

    bool end_array() {
        --depth_;
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return false;
    }

private:
    using Members = std::vector<std::pair<std::string, Value>>;

    bool within() const { return depth_ <= kLimit; }

    // The members gathered for each open object (by depth), kept by the thread from parse to parse
    // so that gathering them allocates nothing once warm.
    static std::vector<Members>& gatheredMembers() {
        thread_local std::vector<Members> gathered;
        return gathered;
    }

    // Puts a value where the text has it: the root, the end of the open array, or the slot of the
    // key just read in the open object.
    Value* place(Value value) {
        if (depth_ == 0) {
            root_ = std::move(value);
            return &root_;
        }
        if (open_[depth_ - 1]->is_array()) {
            auto& array = open_[depth_ - 1]->get_ref<Value::array_t&>();
            array.push_back(std::move(value));
            return &array.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    template <class Scalar>
    bool put(Scalar&& value) {
        if (!within()) return false;
        place(Value(std::forward<Scalar>(value)));
        return true;
    }

    bool open(Value::value_t kind) {
        if (!within()) return false;
        open_[depth_] = place(Value(kind));
        ++depth_;
        if (kind != Value::value_t::object) return true;
        if (gathered_.size() < size_t(depth_)) gathered_.resize(depth_);
        gathered_[depth_ - 1].clear();
        return true;
    }

    static constexpr int kLimit = NBChatManagerPayload::kMaxPayloadDepth;
    // No text of the payload is longer than the payload; longer texts than this grow the buffer.
    static constexpr size_t kBufferReserve = 4096;

    Value& root_;
    const size_t textLength_;
    bool bufferSized_ = false;
    std::array<Value*, kLimit + 1> open_{};  // the containers being filled, innermost last
    int depth_ = 0;                          // how many are open
    Value* slot_ = nullptr;                  // the value of the key just read
    std::vector<Members>& gathered_ = gatheredMembers();
};

// The payload as a JSON object in `parsed`; false for text that is not one (ill-formed UTF-8
// included) and for nesting beyond the limit, which is refused before any deeper value is built.
bool parsePayloadObject(const std::string& text, Value& parsed) {
    PayloadBuilder builder(parsed, text.size());
    if (!Value::sax_parse(text, &builder) || !parsed.is_object()) return false;
    auto wrongKind = [&](const char* key, Value::value_t kind) {
        auto found = parsed.find(key);
        return found != parsed.end() && found->type() != kind;
    };
    return !(wrongKind("from", Value::value_t::string) || wrongKind("to", Value::value_t::string) ||
             wrongKind("bodies", Value::value_t::array));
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
    if (auto ext = message->ext()) envelope["ext"] = std::move(*ext);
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
    // A bare JID, the usual kind, is handed over without a copy.
    if (jid.find('/') == std::string::npos) return converter_->key2Username(jid, nullptr);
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

    // Received files go to the folders of the chatter the message is filed under, under names of
    // the message's own (a fresh identity is not known yet).
    const std::string chatter = platform::lowercaseString(sender);
    const std::string_view fileNameId = freshIdentity ? std::string_view() : std::string_view(chatdata->chatId());
    NBMessage::Bodies bodies;
    if (auto list = envelope.find("bodies"); list != envelope.end() && list->is_array()) {
        for (Value& object : *list)
            if (auto body = NBMessage::createMessageBodyForChatter(std::move(object), chatter, fileNameId))
                bodies.push_back(std::move(body));
    }

    std::shared_ptr<NBMessage> message;
    if (freshIdentity) {
        message = NBMessage::initWithReceiver(receiver, bodies);
        message->setFrom(sender);
    } else {
        message = NBMessage::initMessageWithID(chatdata->chatId(), sender, receiver, bodies);
    }
    if (auto ext = envelope.find("ext"); ext != envelope.end() && !ext->is_null()) {
        // Readers take the extension for a dictionary: another kind is left out, the message kept.
        if (ext->is_object())
            message->setExt(std::move(*ext));
        else
            platform::logError(
                "chat payload %s from %s: its \"ext\" is a %s, not an object; the message is kept "
                "without it",
                chatdata->chatId().c_str(), sender.c_str(), ext->type_name());
    }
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
