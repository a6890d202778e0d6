/*
 * Builds chat messages and guards the state several threads share. A new message gets a sender, a
 * lower-cased receiver, a rounded millisecond timestamp and an id made from that timestamp, unique
 * within the process. The id, group sender name and extension are read and written under a fields
 * lock, and the body list under a bodies lock; each is picked by the message's address from a
 * static table of 64 mutexes. Joining bodies links each one back to the message through
 * shared_from_this, so a message must already be owned by the shared pointer from init before any
 * body is joined.
 */
#include "sdk/Model/NBMessage.h"

#include <array>
#include <charconv>

#include "platform/foundation/Date.h"
#include "platform/foundation/Logging.h"
#include "platform/foundation/TextCase.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Utility/catagory/NSDate+NBCategory.h"

namespace {

std::optional<std::string> lowercased(const std::optional<std::string>& text) {
    // None stays none instead of becoming an empty string.
    if (!text) return std::nullopt;
    return platform::lowercaseString(*text);
}

// Adding 0.5 before truncation rounds half up for times after 1970; for example, 1000.5 ms becomes
// 1001 and 1000.4 becomes 1000.
int64_t currentMilliseconds() { return int64_t(nb_timeIntervalSince1970InMilliSecond(platform::Date::now()) + 0.5); }

// The highest id value handed out lately in this process: a message made in a millisecond whose
// value is taken gets the next value above it, so a burst of messages costs the same for each. A
// clock set back by more than a minute starts again from its own time.
std::mutex lastIdValueLock;
// The lowest possible start value means the first timestamp seen is normally used as it is.
int64_t lastIdValue = INT64_MIN;
// One minute: an earlier value that falls within this window of the last one handed out is moved
// past it.
constexpr int64_t kIdMemoryMilliseconds = 60000;

}  // namespace

std::string NBMessage::nextMessageId(int64_t timestamp) {
    int64_t value = timestamp;
    {
        std::lock_guard lock(lastIdValueLock);
        // Example: with the last value 1000, a timestamp of 1000 or 995 becomes 1001, and 1001 is
        // stored as the new last. A timestamp of 900 with the last at 70000 is more than a minute
        // behind, so 900 is kept and the last value drops to 900.
        if (value <= lastIdValue && value > lastIdValue - kIdMemoryMilliseconds) value = lastIdValue + 1;
        lastIdValue = value;
    }
    // Sixteen hex digits cover any 64-bit value, and the one extra byte is spare room; the output
    // has no terminator because only the range up to the end pointer is copied.
    char text[17];
    // std::to_chars with base 16 writes lower-case digits without leading zeros; for example, 255
    // becomes "ff".
    auto end = std::to_chars(text, text + sizeof text, uint64_t(value), 16).ptr;
    return std::string(text, end);
}

NBMessage::Rare& NBMessage::rare() {
    // The storage is allocated on first use and then kept; callers must already hold fieldsLock.
    if (!rare_) rare_ = std::make_unique<Rare>();
    return *rare_;
}

std::mutex& NBMessage::bodiesLock() const {
    // Body lists change rarely and briefly, and no code holds two of them at once: a small table
    // of locks shared by all messages serves as well as one lock in every message.
    static std::array<std::mutex, 64> locks;
    // Dividing by the alignment keeps neighbouring messages from all mapping to the same few
    // slots. Two messages can still share a mutex, which is harmless only while no code holds two
    // body locks at once.
    return locks[(reinterpret_cast<uintptr_t>(this) / alignof(NBMessage)) % locks.size()];
}

std::mutex& NBMessage::fieldsLock() const {
    // As the body lists' locks; only the id and the rare fields are read or written under one.
    static std::array<std::mutex, 64> locks;
    return locks[(reinterpret_cast<uintptr_t>(this) / alignof(NBMessage)) % locks.size()];
}

std::optional<std::string> NBMessage::messageId() const {
    std::lock_guard lock(fieldsLock());
    // The id is returned as a copy, so the caller keeps a stable value even if setMessageId runs
    // later.
    return messageId_;
}

void NBMessage::setMessageId(std::optional<std::string> messageId) {
    std::lock_guard lock(fieldsLock());
    messageId_ = std::move(messageId);
}

std::optional<std::string> NBMessage::groupSenderName() const {
    std::lock_guard lock(fieldsLock());
    return rare_ ? rare_->groupSenderName : std::nullopt;
}

void NBMessage::setGroupSenderName(std::optional<std::string> name) {
    std::lock_guard lock(fieldsLock());
    // Assigning none to a message that never had rare fields allocates nothing, so rare_ stays
    // null.
    if (name || rare_) rare().groupSenderName = std::move(name);
}

std::optional<platform::Value> NBMessage::ext() const {
    std::lock_guard lock(fieldsLock());
    return rare_ ? rare_->ext : std::nullopt;
}

void NBMessage::setExt(std::optional<platform::Value> ext) {
    std::lock_guard lock(fieldsLock());
    // Assigning none to a message that never had rare fields allocates nothing, so rare_ stays
    // null.
    if (ext || rare_) rare().ext = std::move(ext);
}

std::shared_ptr<NBMessage> NBMessage::init() { return nb_makeShared<NBMessage>(); }

std::shared_ptr<NBMessage> NBMessage::initWithReceiver(const std::string& receiver, const Bodies& bodies) {
    auto message = init();
    message->setFrom(NBConfigManager::shareManager()->loginAccount().value_or(""));
    message->setTo(receiver);
    // The chatter is lower-cased here; the overload that takes a sender replaces it with the
    // receiver exactly as given.
    message->conversationChatter_ = platform::lowercaseString(receiver);
    {
        std::lock_guard lock(message->bodiesLock());
        message->bodies_.reserve(bodies.size());
        // The bodies are joined under the message's bodies lock, because joinBodies expects its
        // caller to hold it.
        message->joinBodies(bodies);
    }
    message->timestamp_ = currentMilliseconds();
    // The id is made from the same timestamp the message stores, so the two agree unless
    // nextMessageId had to move the value past an earlier one.
    message->messageId_ = nextMessageId(message->timestamp_);
    return message;
}

std::shared_ptr<NBMessage> NBMessage::initWithReceiver(const std::string& receiver, const std::string& sender,
                                                       const Bodies& bodies) {
    auto message = initWithReceiver(receiver, bodies);
    message->setFrom(sender);
    // This overrides the lower-cased chatter that the other overload set.
    message->conversationChatter_ = receiver;
    platform::logInfo("%s", message->messageId_->c_str());
    return message;
}

std::shared_ptr<NBMessage> NBMessage::initMessageWithID(const std::string& messageId, const std::string& sender,
                                                        const std::string& receiver, const Bodies& bodies) {
    auto message = init();
    // No timestamp is set, so it stays 0, and nextMessageId is not used.
    message->messageId_ = messageId;
    message->setFrom(sender);
    message->setTo(receiver);
    // to_ has already been lower-cased by setTo, so the chatter is lower-cased as well.
    message->conversationChatter_ = message->to_;
    std::lock_guard lock(message->bodiesLock());
    message->bodies_.reserve(bodies.size());
    message->joinBodies(bodies);
    return message;
}

void NBMessage::setFrom(std::optional<std::string> from) { from_ = lowercased(from); }

void NBMessage::setTo(std::optional<std::string> to) { to_ = lowercased(to); }

void NBMessage::joinBodies(const Bodies& bodies) {
    // shared_from_this throws std::bad_weak_ptr if the message is not owned by a shared_ptr, which
    // is why messages are made through init.
    auto self = shared_from_this();
    for (const auto& body : bodies) {
        if (!body) continue;
        // Bodies are not checked for duplicates, so the same body passed twice appears twice in
        // the list.
        bodies_.push_back(body);
        body->setMessage(self);
    }
}

NBMessage::Bodies NBMessage::messageBodies() const {
    std::lock_guard lock(bodiesLock());
    return bodies_;
}

void NBMessage::setMessageBodies(const Bodies& bodies) {
    std::lock_guard lock(bodiesLock());
    // The old bodies are unlinked before the list is cleared, so none is left pointing at this
    // message; a body that is also in the new list is linked again by joinBodies.
    for (const auto& body : bodies_) body->setMessage(nullptr);
    bodies_.clear();
    joinBodies(bodies);
}

NBMessage::Bodies NBMessage::addMessageBody(const std::shared_ptr<INBMessageBody>& body) {
    std::lock_guard lock(bodiesLock());
    if (body) joinBodies({body});
    // The list is returned by value, which gives the caller a copy taken while the lock is held.
    return bodies_;
}

NBMessage::Bodies NBMessage::removeMessageBody(const std::shared_ptr<INBMessageBody>& body) {
    std::lock_guard lock(bodiesLock());
    if (body) {
        body->setMessage(nullptr);
        // std::erase removes every entry equal to this pointer, so a body that was joined twice is
        // removed completely.
        std::erase(bodies_, body);
    }
    return bodies_;
}

std::string NBMessage::description() const {
    platform::Value object = platform::Value::object();
    if (from_) object["from"] = *from_;
    if (to_) object["to"] = *to_;
    if (auto id = messageId()) object["messageId"] = *id;
    object["requireEncryption"] = requireEncryption_;
    object["timestamp"] = timestamp_;
    object["isGroup"] = isGroup_;
    // groupSenderName is called twice, and each call takes the fields lock on its own.
    if (isGroup_ && groupSenderName()) object["groupSenderName"] = *groupSenderName();
    if (ext()) object["ext"] = *ext();
    object["isAcked"] = isReadAcked_.load();
    platform::Value bodies = platform::Value::array();
    {
        std::lock_guard lock(bodiesLock());
        // The body descriptions are gathered while the bodies lock is held, so the list cannot
        // change partway through.
        for (const auto& body : bodies_) bodies.push_back(body->description());
    }
    object["bodies"] = std::move(bodies);
    // Texts from peers may hold ill-formed UTF-8: replaced, not thrown.
    return object.dump(-1, ' ', false, platform::Value::error_handler_t::replace);
}
