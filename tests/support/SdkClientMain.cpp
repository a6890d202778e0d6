// sdk_client: one SDK in a process of its own, for tests with two or three clients (the SDK is a
// process-wide singleton). The test drives it with one command per line on standard input and reads
// one line per answer and per event on standard output (see SdkClient.h for the protocol).
//
// Commands run one after the other on a queue of their own; the main thread runs the main run loop
// (the SDK delivers the application's delegate events there). Extend `commands()` below with what a
// test needs; every command answers exactly one "reply" line.
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <functional>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/SystemApplication.h"
#include "platform/foundation/Value.h"
#include "platform/xmpp/Stream.h"
#include "ProcessMemory.h"
#include "sdk/ChatManager/IUsernameConverter.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/ChatManager/NBPushManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Model/NBMessagePool.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPRoom.h"
#include "sdk/Utility/catagory/NBEncryption.h"
#include "sdk/Utility/database/DXDBManager.h"
#include "sdk/Utility/database/NBReceipt.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/media/AudioFile.h"
#include "sdk/ChatManager/NBVoiceConverter.h"
#include "tools/chatpeer/PeerMessages.h"

using peermessages::messageFromCommand;
using platform::Value;

namespace {

// Held for the whole of each write, so that lines written from the command queue, the events
// queue, the push queue and the main thread never interleave on standard output.
std::mutex outputMutex;

// Writes the kind word, a space, then the body as JSON. An indent of -1 keeps the JSON free of
// newlines, which the one-line-per-answer protocol needs. The replace handler stops a string with
// invalid UTF-8 from aborting the write. std::endl flushes, so the test reads each line as soon as
// it is written.
void writeLine(const std::string& kind, const Value& body) {
    std::lock_guard lock(outputMutex);
    std::cout << kind << ' ' << body.dump(-1, ' ', false, Value::error_handler_t::replace) << std::endl;
}

// No error becomes JSON null, so a test checks "error" against null to see success. An error
// becomes an object with its code and description.
Value errorValue(const std::optional<NBError>& error) {
    if (!error) return nullptr;
    return {{"code", error->errorCode()}, {"description", error->description()}};
}

// An absent login information becomes JSON null rather than an empty object.
Value infoValue(const std::optional<Value>& info) { return info ? *info : Value(nullptr); }

// Steady-clock nanoseconds: one clock for every process of the machine.
int64_t steadyNow() {
    // The count is stamped as "now" on every event and as "t0" on burst messages. A receiver's
    // "now" minus a sender's "t0" therefore gives a latency across the two processes.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The body is taken by value, so the caller's object is left unchanged. Any "event" or "now" key
// already in it is overwritten. The default empty object gives bodiless events an object to stamp.
// Callers such as receiptValue must pass an object.
void event(const std::string& name, Value body = Value::object()) {
    body["event"] = name;
    body["now"] = steadyNow();
    writeLine("event", body);
}

// FNV-1a 64 of a file read in blocks, in hexadecimal; "" when it cannot be read.
std::string fileDigest(const std::string& path) {
    // A file that cannot be opened returns "" at once, so an unreadable path and a readable one
    // are told apart by an empty digest.
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    uint64_t hash = 0xcbf29ce484222325ull;
    // A fixed 65536-byte block (1 << 16) keeps memory use the same whatever the file's size.
    std::vector<char> block(1 << 16);
    // read() fails on the last, partial block, but gcount() still counts its bytes, so the tail is
    // hashed too. For example, a 70000-byte file gives one full block of 65536 bytes, then a
    // failed read with gcount 4464. An empty file never enters the loop and keeps the starting
    // value.
    while (in.read(block.data(), std::streamsize(block.size())) || in.gcount() > 0) {
        // Each byte is first XORed in, then multiplied, in the FNV-1a order. The unsigned 64-bit
        // multiplication wraps modulo 2^64 by design of the type.
        for (std::streamsize i = 0; i < in.gcount(); ++i) hash = (hash ^ uint8_t(block[size_t(i)])) * 0x100000001b3ull;
        // After a short read the stream is in a failed state, so this ends the loop without
        // another read attempt.
        if (!in) break;
    }
    // Sixteen hex digits plus the terminator. %016llx zero-pads, so every digest is exactly 16
    // characters long, even for a small hash value.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// A file's bytes as Base64 (null when there is no file). A large file is reported as its size and
// digest instead, so that reporting it costs no memory of its size.
Value fileValue(const std::optional<std::string>& path) {
    // 16 << 20 is 16777216 bytes. Only files strictly larger than that are reported as size and
    // digest; a file of exactly that size is still sent as Base64.
    constexpr uintmax_t kLargeFile = 16u << 20;
    // The error_code overloads keep a missing or unreadable path from throwing. A failed size
    // query leaves ec set, and the file falls through to the Base64 path below.
    std::error_code ec;
    // Only regular files are sized. A directory or a missing path skips the size check and is
    // handled by readFileBytes below.
    if (path && std::filesystem::is_regular_file(*path, ec)) {
        const uintmax_t size = std::filesystem::file_size(*path, ec);
        if (!ec && size > kLargeFile) return Value{{"size", size}, {"digest", fileDigest(*path)}};
    }
    // An absent path never reaches readFileBytes. When there is no path, or no bytes come back,
    // "file" is null.
    auto bytes = path ? platform::readFileBytes(*path) : std::nullopt;
    return bytes ? Value(nb_base64EncodedString(*bytes)) : Value(nullptr);
}

// A message as a test reads it: addresses, states, flags and each body with its files.
Value messageValue(const std::shared_ptr<NBMessage>& message) {
    // A null message becomes JSON null, so a command whose lookup failed still answers with
    // "message": null.
    if (!message) return nullptr;
    Value bodies = Value::array();
    // One entry per body, in the message's own order. The casts below are separate ifs, so a body
    // whose dynamic type matches more than one cast gets the keys of each. A picture or video body
    // that is also a file body thus carries file keys and thumbnail keys together.
    for (const auto& body : message->messageBodies()) {
        Value b = {{"type", body->messageBodyType()}};
        // Absent texts and paths become "" rather than null throughout, so tests compare plain
        // strings.
        if (auto text = std::dynamic_pointer_cast<NBTextMessageBody>(body)) b["text"] = text->text().value_or("");
        if (auto place = std::dynamic_pointer_cast<NBLocationMessageBody>(body)) {
            b["latitude"] = place->latitude();
            b["longitude"] = place->longitude();
            b["address"] = place->address().value_or("");
        }
        if (auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body)) {
            b["remote"] = file->remotePath().value_or("");
            b["secret"] = file->secretKey().value_or("");
            b["displayName"] = file->displayName().value_or("");
            // "file" holds the content, as Base64 or as size and digest, and "local" holds the
            // path it came from. A test can then check both that a download happened and where it
            // landed.
            b["file"] = fileValue(file->localPath());
            b["local"] = file->localPath().value_or("");
            b["status"] = file->attachmentDownloadStatus();
        }
        // A generic lambda, so one piece of code serves both the picture and the video type, which
        // only need to share these thumbnail accessors. It writes into b by reference.
        auto thumbnail = [&](const auto& media) {  // a picture's thumbnail or a video's cover
            b["thumbRemote"] = media->thumbnailRemotePath().value_or("");
            b["thumbFile"] = fileValue(media->thumbnailLocalPath());
            b["thumbLocal"] = media->thumbnailLocalPath().value_or("");
            b["thumbStatus"] = media->thumbnailDownloadStatus();
        };
        if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body)) thumbnail(image);
        if (auto video = std::dynamic_pointer_cast<NBVideoMessageBody>(body)) thumbnail(video);
        bodies.push_back(b);
    }
    // An absent id, address or chatter becomes "". The ext is copied as it is, or null when the
    // message has none.
    return {{"id", message->messageId().value_or("")},
            {"from", message->from().value_or("")},
            {"to", message->to().value_or("")},
            {"chatter", message->conversationChatter().value_or("")},
            {"state", message->deliveryState()},
            {"isGroup", message->isGroup()},
            {"isOffline", message->isOfflineMessage()},
            {"isReadAcked", message->isReadAcked()},
            {"isDeliveredAcked", message->isDeliveredAcked()},
            {"encrypted", message->isEncryptedOnServer()},
            {"ext", message->ext() ? *message->ext() : Value(nullptr)},
            {"bodies", bodies}};
}

Value idsValue(const std::vector<std::shared_ptr<NBMessage>>& messages) {
    Value ids = Value::array();
    // Ids keep the order of the list given; a message without an id contributes "".
    for (const auto& m : messages) ids.push_back(m->messageId().value_or(""));
    return ids;
}

Value receiptValue(const std::shared_ptr<NBReceipt>& r) {
    // The same four fields serve both read and delivered receipts, so only the event's name tells
    // a test which kind arrived.
    return {{"chatId", r->chatId()}, {"from", r->from()}, {"to", r->to()}, {"chatter", r->conversationChatter()}};
}

// Reports the chat manager's events as lines.
class Reporter : public NBChatManagerDelegate {
public:
    // Each callback becomes one event line whose name mostly matches the callback. main registers
    // this reporter with the serial queue sdk_client.events, shared with GroupReporter.
    void didSendMessage(const MessagePtr& m, const std::optional<NBError>& e) override {
        event("didSendMessage", {{"message", messageValue(m)}, {"error", errorValue(e)}});
    }
    void didReceiveMessage(const MessagePtr& m) override { event("didReceiveMessage", {{"message", messageValue(m)}}); }
    void didReceiveCmdMessage(const MessagePtr& m) override {
        event("didReceiveCmdMessage", {{"message", messageValue(m)}});
    }
    void didReceiveHasReadResponse(const std::shared_ptr<NBReceipt>& r) override {
        event("didReceiveHasReadResponse", receiptValue(r));
    }
    void didReceiveHasDeliveredResponse(const std::shared_ptr<NBReceipt>& r) override {
        event("didReceiveHasDeliveredResponse", receiptValue(r));
    }
    void didUpdateConversationList(const std::vector<std::shared_ptr<NBConversation>>& list) override {
        // Only the list's size is reported, not its conversations; the "chatters" command lists
        // them when a test needs them.
        event("didUpdateConversationList", {{"count", list.size()}});
    }
    void didReceiveOfflineMessages(const std::vector<MessagePtr>& m) override {
        // Offline batches are reported as message ids only, in the order given. A test that needs
        // a message's content asks with the message command.
        event("didReceiveOfflineMessages", {{"ids", idsValue(m)}});
    }
    void didFinishedReceiveOfflineMessages(const std::vector<MessagePtr>& m) override {
        event("didFinishedReceiveOfflineMessages", {{"ids", idsValue(m)}});
    }
    void didMessageAttachmentsStatusChanged(const MessagePtr& m, const std::optional<NBError>& e) override {
        event("didMessageAttachmentsStatusChanged", {{"message", messageValue(m)}, {"error", errorValue(e)}});
    }
    void didFetchingMessageAttachments(const MessagePtr& m, float progress) override {
        // The float progress is written as a JSON number, one event per progress callback.
        event("didFetchingMessageAttachments", {{"message", messageValue(m)}, {"progress", progress}});
    }
    void willAutoReconnect() override { event("willAutoReconnect"); }
    void didAutoReconnectFinishedWithError(const std::optional<NBError>& e) override {
        // The event is named "didAutoReconnectFinished", without the callback's "WithError"
        // suffix. didLogoff below is shortened the same way.
        event("didAutoReconnectFinished", {{"error", errorValue(e)}});
    }
    void willAutoLoginWithInfo(const std::optional<Value>& info, const std::optional<NBError>& error) override {
        event("willAutoLogin", {{"info", infoValue(info)}, {"error", errorValue(error)}});
    }
    void didAutoLoginWithInfo(const std::optional<Value>& info, const std::optional<NBError>& error) override {
        event("didAutoLogin", {{"info", infoValue(info)}, {"error", errorValue(error)}});
    }
    void didLoginWithInfo(const std::optional<Value>& info, const std::optional<NBError>& error) override {
        event("didLogin", {{"info", infoValue(info)}, {"error", errorValue(error)}});
    }
    void didLogoffWithError(const std::optional<NBError>& error) override {
        event("didLogoff", {{"error", errorValue(error)}});
    }
    void didLoginFromOtherDevice() override { event("didLoginFromOtherDevice"); }
    void didRemovedFromServer() override { event("didRemovedFromServer"); }
    void didRegisterNewAccount(const std::string& username, const std::string& password,
                               const std::optional<NBError>& error) override {
        // The password is echoed in the event along with the username, so a test can check what
        // was registered.
        event("didRegisterNewAccount", {{"username", username}, {"password", password}, {"error", errorValue(error)}});
    }
    void didConnectionStateChanged(uint64_t state) override { event("didConnectionStateChanged", {{"state", state}}); }
    void willReceiveOfflineMessages() override { event("willReceiveOfflineMessages"); }
    void didUnreadMessagesCountChanged() override { event("didUnreadMessagesCountChanged"); }
    void didReceiveBuddyRequest(const std::string& username, const std::optional<std::string>& message) override {
        // An absent request message becomes a default Value, which is JSON null.
        event("didReceiveBuddyRequest", {{"username", username}, {"message", message ? Value(*message) : Value()}});
    }
    void didAcceptedByBuddy(const std::string& username) override {
        event("didAcceptedByBuddy", {{"username", username}});
    }
    void didRejectedByBuddy(const std::string& username) override {
        event("didRejectedByBuddy", {{"username", username}});
    }
    void didAcceptBuddySucceed(const std::string& username) override {
        event("didAcceptBuddySucceed", {{"username", username}});
    }
    void didRemovedByBuddy(const std::string& username) override {
        event("didRemovedByBuddy", {{"username", username}});
    }
    void didUpdateBuddyList(const BuddyList& buddies, const BuddyList& changed, bool isAdd) override {
        // Both lists are written in full with buddiesValue. isAdd tells whether "changed" was
        // added or removed.
        event("didUpdateBuddyList",
              {{"buddies", buddiesValue(buddies)}, {"changed", buddiesValue(changed)}, {"isAdd", isAdd}});
    }
    void didFetchedBuddyList(const std::optional<BuddyList>& buddies, const std::optional<NBError>& error) override {
        // A failed fetch gives "buddies": null. A successful empty fetch gives an empty array.
        event("didFetchedBuddyList",
              {{"buddies", buddies ? buddiesValue(*buddies) : Value()}, {"error", errorValue(error)}});
    }
    void didUpdateBlockedList(const std::optional<std::vector<std::string>>& usernames) override {
        event("didUpdateBlockedList", {{"usernames", usernames ? Value(*usernames) : Value()}});
    }
    void didBlockBuddy(const std::string& username, const std::optional<NBError>& error) override {
        event("didBlockBuddy", {{"username", username}, {"error", errorValue(error)}});
    }
    void didUnblockBuddy(const std::string& username, const std::optional<NBError>& error) override {
        event("didUnblockBuddy", {{"username", username}, {"error", errorValue(error)}});
    }

private:
    // Each buddy becomes its username, follow state and pending flag. The "buddies" command's
    // reply leaves out the pending flag.
    static Value buddiesValue(const BuddyList& buddies) {
        Value list = Value::array();
        for (const auto& buddy : buddies)
            list.push_back({{"username", buddy->username()},
                            {"followState", buddy->followState()},
                            {"pending", buddy->isPendingApproval()}});
        return list;
    }
};

// Every command and reporter reaches the SDK through the shared singleton, fetched anew on each
// call rather than held.
std::shared_ptr<NBChatManager> chat() { return NBChatManager::sharedInstance(); }

// The live message of the id, else the stored one.
std::shared_ptr<NBMessage> findMessage(const std::string& id) {
    // The pool comes first, so a command sees the in-memory object the SDK is still updating, such
    // as a message whose sending just finished. The store's row is used only when the pool has
    // none.
    if (auto pooled = NBMessagePool::messageWithMessageId(id)) return pooled;
    return DXDBManager::sharedInstance().fetchMessageForID(id);
}

// One command: its words after the name, the rest of the line as JSON where a command takes one.
using Command = std::function<Value(const std::vector<std::string>& words, const Value& json)>;

// ---- Groups: the group service's commands and events, in a block of their own.

Value groupValue(const std::shared_ptr<NBGroup>& group) {
    // A null group becomes JSON null. Members and admins come from the group's internal part; bans
    // are null when the group has none to report.
    if (!group) return nullptr;
    auto internal = group->internal();
    auto bans = group->bans();
    return {{"id", group->groupId()},
            {"subject", group->groupSubject()},
            {"description", group->groupDescription()},
            {"style", group->groupSetting().groupStyle()},
            {"max", group->groupSetting().groupMaxUsersCount()},
            {"owner", group->owner()},
            {"members", internal->members()},
            {"admins", internal->admins()},
            {"bans", bans ? Value(*bans) : Value()},
            {"isBlocked", group->isBlocked()},
            {"isPublic", group->isPublic()},
            {"online", group->groupOnlineOccupantsCount()}};
}

Value groupsValue(const std::optional<std::vector<std::shared_ptr<NBGroup>>>& groups) {
    // An absent list gives null and an empty list gives [], so a test can tell a failed call from
    // one that found nothing.
    if (!groups) return nullptr;
    Value list = Value::array();
    for (const auto& group : *groups) list.push_back(groupValue(group));
    return list;
}

// Same null-versus-array rule as groupsValue, for lists of usernames.
Value namesValue(const std::optional<std::vector<std::string>>& names) { return names ? Value(*names) : Value(); }

class GroupReporter : public NBChatManagerDelegate {
public:
    // A second delegate on the same events queue as Reporter. Its group events come in order with
    // the chat events. Callbacks with an error variant map to event names ending in "WithError".
    void groupDidCreateWithError(const GroupPtr& g, const Error& e) override {
        event("groupDidCreate", {{"group", groupValue(g)}, {"error", errorValue(e)}});
    }
    void groupDidLeaveError(const GroupPtr& g, int64_t reason, const Error& e) override {
        event("groupDidLeave", {{"group", groupValue(g)}, {"reason", reason}, {"error", errorValue(e)}});
    }
    void groupDidUpdateInfo(const GroupPtr& g, const Error& e) override {
        event("groupDidUpdateInfo", {{"group", groupValue(g)}, {"error", errorValue(e)}});
    }
    void didReceiveGroupInvitationFromInviterMessage(const std::string& id, const std::string& inviter,
                                                     const std::optional<std::string>& message) override {
        // namesOrNull carries a single optional text here, despite its name; an absent invitation
        // message is null.
        event("didReceiveGroupInvitation", {{"id", id}, {"inviter", inviter}, {"message", namesOrNull(message)}});
    }
    void didReceiveGroupInvitationFromInviterMessageError(const std::string& id, const std::string& inviter,
                                                          const std::optional<std::string>& message,
                                                          const Error& e) override {
        event("didReceiveGroupInvitationWithError",
              {{"id", id}, {"inviter", inviter}, {"message", namesOrNull(message)}, {"error", errorValue(e)}});
    }
    void didAcceptInvitationFromGroup(const GroupPtr& g, const Error& e) override {
        event("didAcceptInvitationFromGroup", {{"group", groupValue(g)}, {"error", errorValue(e)}});
    }
    void didReceiveGroupRejectFromInviteeReason(const std::string& id, const std::string& invitee,
                                                const std::optional<std::string>& reason) override {
        event("didReceiveGroupReject", {{"id", id}, {"invitee", invitee}, {"reason", namesOrNull(reason)}});
    }
    void didReceiveGroupRejectFromInviteeReasonError(const std::string& id, const std::string& invitee,
                                                     const std::optional<std::string>& reason,
                                                     const Error& e) override {
        event("didReceiveGroupRejectWithError",
              {{"id", id}, {"invitee", invitee}, {"reason", namesOrNull(reason)}, {"error", errorValue(e)}});
    }
    void didReceiveApplyToJoinGroupGroupnameApplyUsernameReason(const std::string& id, const std::string& name,
                                                                const std::string& applicant,
                                                                const std::string& reason) override {
        event("didReceiveApply", {{"id", id}, {"groupname", name}, {"applicant", applicant}, {"reason", reason}});
    }
    void didReceiveApplyToJoinGroupGroupnameApplyUsernameReasonError(const std::string& id, const std::string& name,
                                                                     const std::string& applicant,
                                                                     const std::string& reason,
                                                                     const Error& e) override {
        event(
            "didReceiveApplyWithError",
            {{"id", id}, {"groupname", name}, {"applicant", applicant}, {"reason", reason}, {"error", errorValue(e)}});
    }
    void didReceiveRejectApplyToJoinGroupFromGroupnameReason(const std::string& owner, const std::string& name,
                                                             const std::string& reason) override {
        event("didReceiveRejectApply", {{"owner", owner}, {"groupname", name}, {"reason", reason}});
    }
    void didReceiveRejectApplyToJoinGroupFromGroupnameReasonError(const std::string& owner, const std::string& name,
                                                                  const std::string& reason, const Error& e) override {
        event("didReceiveRejectApplyWithError",
              {{"owner", owner}, {"groupname", name}, {"reason", reason}, {"error", errorValue(e)}});
    }
    void didReceiveAcceptApplyToJoinGroupGroupname(const std::string& id, const std::string& name) override {
        event("didReceiveAcceptApply", {{"id", id}, {"groupname", name}});
    }
    void didReceiveAcceptApplyToJoinGroupGroupnameError(const std::string& id, const std::string& name,
                                                        const Error& e) override {
        event("didReceiveAcceptApplyWithError", {{"id", id}, {"groupname", name}, {"error", errorValue(e)}});
    }
    void didAcceptApplyJoinGroup(const std::string& id, const std::string& applicant, const Error& e) override {
        event("didAcceptApplyJoinGroup", {{"id", id}, {"applicant", applicant}, {"error", errorValue(e)}});
    }
    void didUpdateGroupList(const std::optional<GroupList>& groups, const Error& e) override {
        // Both the list and the error are reported, so a test sees a partly failed update as it
        // came.
        event("didUpdateGroupList", {{"groups", groupsValue(groups)}, {"error", errorValue(e)}});
    }
    void didFetchAllPublicGroups(const std::optional<GroupList>& groups, const Error& e) override {
        event("didFetchAllPublicGroups", {{"groups", groupsValue(groups)}, {"error", errorValue(e)}});
    }
    void didFetchGroupInfo(const GroupPtr& g, const Error& e) override {
        event("didFetchGroupInfo", {{"group", groupValue(g)}, {"error", errorValue(e)}});
    }
    void didFetchGroupOccupantsList(const std::optional<Usernames>& names, const Error& e) override {
        event("didFetchGroupOccupantsList", {{"usernames", namesValue(names)}, {"error", errorValue(e)}});
    }
    void didFetchGroupBans(const std::string& id, const std::optional<Usernames>& names, const Error& e) override {
        event("didFetchGroupBans", {{"id", id}, {"usernames", namesValue(names)}, {"error", errorValue(e)}});
    }
    void didJoinPublicGroup(const GroupPtr& g, const Error& e) override {
        event("didJoinPublicGroup", {{"group", groupValue(g)}, {"error", errorValue(e)}});
    }
    void didApplyJoinPublicGroup(const GroupPtr& g, const Error& e) override {
        event("didApplyJoinPublicGroup", {{"group", groupValue(g)}, {"error", errorValue(e)}});
    }

private:
    // An absent text becomes a default Value, which is JSON null.
    static Value namesOrNull(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }
};

// The reply of a command that answers a group and an error.
Value groupReply(const std::shared_ptr<NBGroup>& group, const std::optional<NBError>& error) {
    // The common reply of group commands: the group as groupValue gives it (null if none) and the
    // error (null if none).
    return {{"group", groupValue(group)}, {"error", errorValue(error)}};
}

std::vector<std::string> namesIn(const Value& json) {
    // A line without JSON leaves json null, so "names" is absent and the list is empty. A "names"
    // that is not an array of strings makes get() throw, which handle turns into a "bad command"
    // reply.
    return json.contains("names") ? json["names"].get<std::vector<std::string>>() : std::vector<std::string>();
}

// Group commands. Most take a group id as their word, the others a JSON object:
// createGroup {"subject", "description", "invitees", "welcome", "style", "max", "anonymous", "nickname"},
// leaveGroup/destroyGroup/asyncLeaveGroup/asyncDestroyGroup <id>, addOccupants/removeOccupants/
// blockOccupants/unblockOccupants {"id", "names", "welcome"}, subject/description {"id", "text"},
// groupInfo <id> [false], occupants <id>, bans <id>, acceptInvitation <id>, rejectInvitation {"id",
// "inviter", "reason"}, acceptApply/rejectApply {"id", "groupname", "applicant", "reason"},
// joinPublic <id>, joinAnonymous {"id", "nickname"}, apply {"id", "groupname", "message"},
// search <id>, blockGroup/unblockGroup/asyncBlockGroup <id>, groupList, fetchMyGroups,
// asyncFetchMyGroups, fetchPublicGroups, loadGroups, storedGroups, chatters. holdDate <seconds since
// 1970> holds the device's date there (a new group's id is its millisecond); without a date it lets
// the date run again.
void addGroupCommands(std::map<std::string, Command>& c) {
    c["holdDate"] = [](const auto& w, const Value&) {
        // std::stod throws on a non-number, and handle reports that. Fractional seconds are
        // accepted since the value is a double. No word passes nullopt, which releases the held
        // date.
        platform::DeviceSettings::setNow(w.empty() ? std::nullopt : std::optional<double>(std::stod(w[0])));
        return Value::object();
    };
    c["createGroup"] = [](const auto&, const Value& json) {
        NBGroupStyleSetting setting;
        // Absent keys take the defaults: style 0 and the setting type's default maximum.
        setting.setGroupStyle(json.value("style", int64_t(0)));
        setting.setGroupMaxUsersCount(json.value("max", NBGroupStyleSetting::kDefaultMaxUsersCount));
        std::optional<NBError> error;
        std::shared_ptr<NBGroup> group;
        // With "anonymous" true, the nickname is used and "invitees" is ignored. Otherwise the
        // invitees are used and the nickname is not.
        if (json.value("anonymous", false))
            group = chat()->createAnonymousGroupWithSubject(json.value("subject", ""), json.value("description", ""),
                                                            json.value("welcome", ""), json.value("nickname", ""),
                                                            setting, &error);
        else
            group = chat()->createGroupWithSubject(json.value("subject", ""), json.value("description", ""),
                                                   json.value("invitees", std::vector<std::string>()),
                                                   json.value("welcome", ""), setting, &error);
        auto reply = groupReply(group, error);
        // The style is read from the setting after the create call, alongside the group's own
        // style in "group".
        reply["settingStyle"] = setting.groupStyle();
        return reply;
    };
    // c is captured by reference only while addGroupCommands runs. Each stored command captures
    // its operation by value, so it lives on in the table. A missing id word passes "" to the SDK
    // rather than throwing.
    auto byId = [&c](const std::string& name, auto operation) {
        c[name] = [operation](const auto& w, const Value&) {
            std::optional<NBError> error;
            auto group = operation(w.empty() ? std::string() : w[0], &error);
            return groupReply(group, error);
        };
    };
    byId("leaveGroup", [](const std::string& id, auto* e) { return chat()->leaveGroup(id, e); });
    byId("destroyGroup", [](const std::string& id, auto* e) { return chat()->destroyGroup(id, e); });
    byId("acceptInvitation", [](const std::string& id, auto* e) { return chat()->acceptInvitationFromGroup(id, e); });
    byId("joinPublic", [](const std::string& id, auto* e) { return chat()->joinPublicGroup(id, e); });
    byId("search", [](const std::string& id, auto* e) { return chat()->searchPublicGroupWithGroupId(id, e); });
    byId("blockGroup", [](const std::string& id, auto* e) { return chat()->blockGroup(id, e); });
    byId("unblockGroup", [](const std::string& id, auto* e) { return chat()->unblockGroup(id, e); });
    c["asyncLeaveGroup"] = [](const auto& w, const Value&) {
        // w.at(0) throws without an id, which gives a "bad command" reply. The reply says only
        // that the call was made; any outcome comes as delegate events.
        chat()->asyncLeaveGroup(w.at(0));
        return Value::object();
    };
    c["asyncDestroyGroup"] = [](const auto& w, const Value&) {
        chat()->asyncDestroyGroup(w.at(0));
        return Value::object();
    };
    // The completion form; its outcome comes as the event "blockGroupDone".
    c["asyncBlockGroup"] = [](const auto& w, const Value&) {
        // The completion writes its own event line, which may appear before or after this
        // command's reply.
        chat()->asyncBlockGroup(
            w.at(0), [](const auto& group, const auto& error) { event("blockGroupDone", groupReply(group, error)); },
            nullptr);
        return Value::object();
    };
    c["groupInfo"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        // The second argument is false only when the second word is exactly "false". For example,
        // "groupInfo g1 no" still passes true.
        auto group = chat()->fetchGroupInfo(w.at(0), !(w.size() > 1 && w[1] == "false"), &error);
        return groupReply(group, error);
    };
    c["occupants"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        // Unlike groupInfo, a missing id here passes "" to the SDK rather than throwing.
        auto names = chat()->fetchOccupantList(w.empty() ? "" : w[0], &error);
        return Value{{"usernames", namesValue(names)}, {"error", errorValue(error)}};
    };
    c["bans"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        auto names = chat()->fetchGroupBansList(w.empty() ? "" : w[0], &error);
        return Value{{"usernames", namesValue(names)}, {"error", errorValue(error)}};
    };
    auto withNames = [&c](const std::string& name, auto operation) {
        // Every operation gets the names, the "id", the whole JSON and the error slot. Commands
        // that take no names, such as subject, apply and joinAnonymous, ignore the first.
        c[name] = [operation](const auto&, const Value& json) {
            std::optional<NBError> error;
            auto group = operation(namesIn(json), json.value("id", ""), json, &error);
            return groupReply(group, error);
        };
    };
    withNames("addOccupants", [](const auto& names, const std::string& id, const Value& json, auto* e) {
        return chat()->addOccupants(names, id, json.value("welcome", ""), e);
    });
    withNames("removeOccupants", [](const auto& names, const std::string& id, const Value&, auto* e) {
        return chat()->removeOccupants(names, id, e);
    });
    withNames("blockOccupants", [](const auto& names, const std::string& id, const Value&, auto* e) {
        return chat()->blockOccupants(names, id, e);
    });
    withNames("unblockOccupants", [](const auto& names, const std::string& id, const Value&, auto* e) {
        return chat()->unblockOccupants(names, id, e);
    });
    withNames("subject", [](const auto&, const std::string& id, const Value& json, auto* e) {
        return chat()->changeGroupSubject(json.value("text", ""), id, e);
    });
    withNames("description", [](const auto&, const std::string& id, const Value& json, auto* e) {
        return chat()->changeDescription(json.value("text", ""), id, e);
    });
    withNames("joinAnonymous", [](const auto&, const std::string& id, const Value& json, auto* e) {
        return chat()->joinAnonymousPublicGroup(id, json.value("nickname", ""), e);
    });
    withNames("apply", [](const auto&, const std::string& id, const Value& json, auto* e) {
        return chat()->applyJoinPublicGroup(id, json.value("groupname", ""), json.value("message", ""), e);
    });
    c["rejectInvitation"] = [](const auto&, const Value& json) {
        // The call reports no error, so the reply is always an empty object; any outcome comes as
        // events.
        chat()->rejectInvitationForGroup(json.value("id", ""), json.value("inviter", ""), json.value("reason", ""));
        return Value::object();
    };
    c["acceptApply"] = [](const auto&, const Value& json) {
        std::optional<NBError> error;
        chat()->acceptApplyJoinGroup(json.value("id", ""), json.value("groupname", ""), json.value("applicant", ""),
                                     &error);
        // Only the error is answered; the applicant's side sees the outcome as its own event.
        return Value{{"error", errorValue(error)}};
    };
    c["rejectApply"] = [](const auto&, const Value& json) {
        chat()->rejectApplyJoinGroup(json.value("id", ""), json.value("groupname", ""), json.value("applicant", ""),
                                     json.value("reason", ""));
        return Value::object();
    };
    // The groups held in memory now, without asking the server.
    c["groupList"] = [](const auto&, const Value&) { return Value{{"groups", groupsValue(chat()->groupList())}}; };
    c["fetchMyGroups"] = [](const auto&, const Value&) {
        std::optional<NBError> error;
        auto groups = chat()->fetchMyGroupsListWithError(&error);
        return Value{{"groups", groupsValue(groups)}, {"error", errorValue(error)}};
    };
    c["asyncFetchMyGroups"] = [](const auto&, const Value&) {
        chat()->asyncFetchMyGroupsList();
        return Value::object();
    };
    c["fetchPublicGroups"] = [](const auto&, const Value&) {
        std::optional<NBError> error;
        auto groups = chat()->fetchAllPublicGroupsWithError(&error);
        return Value{{"groups", groupsValue(groups)}, {"error", errorValue(error)}};
    };
    // The login's data loading (conversations and groups from the store).
    c["loadData"] = [](const auto&, const Value&) {
        // Answers only the error the load returned.
        return Value{{"error", errorValue(chat()->loadDataFromDatabase())}};
    };
    c["loadGroups"] = [](const auto&, const Value&) {
        // The groups as loaded from the store, with the call's argument set to true.
        return Value{{"groups", groupsValue(chat()->loadAllMyGroupsFromDatabaseWithAppend2Chat(true))}};
    };
    // The store's rows of the logged-in account.
    c["storedGroups"] = [](const auto&, const Value&) {
        // Queries the store directly with the login account and the chat context's ignored group
        // ids.
        auto rows = DXDBManager::sharedInstance().fetchAllGroupsForAccount(
            NBConfigManager::shareManager()->loginAccount(), chat()->context().ignoredGroupIds());
        return Value{{"groups", groupsValue(rows)}};
    };
    // How many of my groups have their room joined.
    c["joinedRooms"] = [](const auto&, const Value&) {
        size_t joined = 0;
        // Groups without a room count as not joined; only rooms that exist and report isJoined are
        // counted.
        for (const auto& group : chat()->groupList())
            if (auto room = group->internal()->xmppRoom(); room && room->isJoined()) ++joined;
        return Value{{"joined", joined}};
    };
    // The chatters of the conversations in memory.
    c["chatters"] = [](const auto&, const Value&) {
        Value chatters = Value::array();
        // Chatters are listed in the order conversations() gives them.
        for (const auto& conversation : chat()->conversations()) chatters.push_back(conversation->chatter());
        return Value{{"chatters", chatters}};
    };
}

// ---- Push: the device token, binding, options and silenced groups.

// Reports the push manager's events as lines.
class PushReporter : public NBPushManagerDelegate {
public:
    void didReceiveRemoteNotification(const Value& payload) override {
        // Registered only by the listenPush command, on a serial queue of its own.
        event("didReceiveRemoteNotification", {{"payload", payload}});
    }
    void didRegisterDeviceWithToken(const std::optional<platform::Bytes>& token,
                                    const std::optional<NBError>& error) override {
        event("didRegisterDeviceWithToken",
              {{"token", token ? Value(NBPushManager::tokenText(*token)) : Value()}, {"error", errorValue(error)}});
    }
    void didBindDeviceWithError(const std::optional<NBError>& error) override {
        event("didBindDevice", {{"error", errorValue(error)}});
    }
};

Value pushState() {
    // A snapshot read at call time. The push options' nickname is null when unset.
    auto push = NBPushManager::sharedInstance();
    auto options = push->pushNotificationOptions();
    return {{"isPushReady", push->isPushReady()},
            {"isBindDevice", push->isBindDevice()},
            {"hasRegisteredDevice", push->hasRegisteredDevice()},
            {"deviceToken", push->deviceToken()},
            {"hasFetched", push->hasFetchedPushConfigFromServer()},
            {"ignored", push->ignoredGroupIds()},
            {"nickname", options->nickname() ? Value(*options->nickname()) : Value()},
            {"displayStyle", options->displayStyle()},
            {"noDisturbStatus", options->noDisturbStatus()}};
}

void addPushCommands(std::map<std::string, Command>& c) {
    // listenPush: report the push manager's events from now on.
    c["listenPush"] = [](const auto&, const Value&) {
        // A function-local static, built on the first listenPush and kept for the life of the
        // process. Every call passes the same object, each with a newly made serial queue.
        static const auto reporter = std::make_shared<PushReporter>();
        NBPushManager::sharedInstance()->addDelegate(reporter, platform::dispatch::Queue::serial("sdk_client.push"));
        return Value::object();
    };
    // certName <name>: the push certificate's name.
    c["certName"] = [](const auto& w, const Value&) {
        // A missing word passes "", which the config manager takes as the name.
        NBConfigManager::shareManager()->setApnsCertName(w.empty() ? "" : w[0]);
        return Value::object();
    };
    // pushToken <hex>: the system granted this push token (through the facade).
    c["pushToken"] = [](const auto& w, const Value&) {
        platform::Bytes token;
        // Hex is read in pairs; for example, "0aff" gives the bytes 0x0a and 0xff. With an odd
        // length the last digit is dropped, since the loop needs two characters. A pair with no
        // leading hex digit makes stoi throw.
        for (size_t i = 0; i + 1 < w.at(0).size(); i += 2)
            token.push_back(uint8_t(std::stoi(w[0].substr(i, 2), nullptr, 16)));
        // The token goes through the same application entry point an application would call, not
        // straight into the push manager.
        Nimbrel::sharedInstance()->applicationDidRegisterForRemoteNotificationsWithDeviceToken(
            platform::SystemApplication::shared(), token);
        return Value::object();
    };
    // loadData: what the application does after a login: the account's data into memory.
    c["loadData"] = [](const auto&, const Value&) {
        // Any later registration of this name in the table replaces the earlier one.
        return Value{{"error", errorValue(chat()->loadDataFromDatabase())}};
    };
    // push: the push manager's state.
    c["push"] = [](const auto&, const Value&) { return pushState(); };
    // ignoreGroup <id> <true|false>: the blocking ignore.
    c["ignoreGroup"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        // Only the exact word "true" ignores; any other second word un-ignores. A missing word
        // throws.
        auto groupIds = chat()->ignoreGroupPushNotification(w.at(0), w.at(1) == "true", &error);
        return Value{{"groupIds", groupIds ? Value(*groupIds) : Value()}, {"error", errorValue(error)}};
    };
    // pushOptions {"displayStyle", "noDisturbStatus", "startH", "endH"}: the blocking update of a
    // new record; the push manager's state after it.
    c["pushOptions"] = [](const auto&, const Value& json) {
        // A new record: only the keys present in the JSON are set. The others keep what a new
        // NBPushNotificationOptions starts with.
        auto options = std::make_shared<NBPushNotificationOptions>();
        if (json.contains("displayStyle")) options->setDisplayStyle(json["displayStyle"]);
        if (json.contains("noDisturbStatus")) options->setNoDisturbStatus(json["noDisturbStatus"]);
        if (json.contains("startH")) options->setNoDisturbingStartH(json["startH"]);
        if (json.contains("endH")) options->setNoDisturbingEndH(json["endH"]);
        std::optional<NBError> error;
        chat()->updatePushOptions(options, &error);
        // The reply is the push state read after the update, with the update's error added.
        Value state = pushState();
        state["error"] = errorValue(error);
        return state;
    };
}

// The full address of the bound session, from the login information the session keeps.
std::string sessionAddress() {
    const Value info = NBConfigManager::shareManager()->loginInfo();
    // Logged off, or information without both keys, gives "". For example, jid "a@host" and
    // resource "r1" give "a@host/r1".
    if (!info.is_object() || !info.contains("jid") || !info.contains("resource")) return "";
    return info["jid"].get<std::string>().append("/").append(info["resource"].get<std::string>());
}

std::map<std::string, Command> commands() {
    // Built once by main and then only read, so the handlers keep no state of their own between
    // commands.
    std::map<std::string, Command> c;
    // trust <CA file>: trust the service's test certificate authority.
    c["trust"] = [](const auto& w, const Value&) {
        // at(0) throws without a path, which gives a "bad command" reply.
        platform::xmpp::Stream::addTrustedCertificateAuthorities(w.at(0));
        return Value::object();
    };
    // private {params}: registerPrivateServerWithParams.
    c["private"] = [](const auto&, const Value& json) {
        // The JSON is passed as it came; without JSON on the line it is null.
        return Value{{"error", errorValue(Nimbrel::sharedInstance()->registerPrivateServerWithParams(json))}};
    };
    // launch [{options}]: the application finished launching.
    c["launch"] = [](const auto&, const Value& json) {
        bool answer = Nimbrel::sharedInstance()->applicationDidFinishLaunchingWithOptions(
            platform::SystemApplication::shared(), json.is_object() ? json : Value::object());
        return Value{{"answer", answer}};
    };
    c["background"] = [](const auto&, const Value&) {
        Nimbrel::sharedInstance()->applicationDidEnterBackground(platform::SystemApplication::shared());
        return Value::object();
    };
    c["foreground"] = [](const auto&, const Value&) {
        Nimbrel::sharedInstance()->applicationWillEnterForeground(platform::SystemApplication::shared());
        return Value::object();
    };
    // login <name> <password>: the blocking login.
    c["login"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        // A missing name or password makes at() throw, which handle turns into a "bad command"
        // reply.
        auto info = chat()->loginWithUsername(w.at(0), w.at(1), &error);
        return Value{{"info", infoValue(info)}, {"error", errorValue(error)}};
    };
    c["asyncLogin"] = [](const auto& w, const Value&) {
        // Returns at once; the outcome arrives as the didLogin event.
        chat()->asyncLoginWithUsername(w.at(0), w.at(1));
        return Value::object();
    };
    // logoff [unbind]: the blocking logoff (without unbinding unless asked).
    c["logoff"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        // Only "unbind" as the first word unbinds; any other word, or none, keeps the binding.
        auto info = chat()->logoffWithUnbindDeviceToken(!w.empty() && w[0] == "unbind", &error);
        return Value{{"info", infoValue(info)}, {"error", errorValue(error)}};
    };
    c["registerAccount"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        // The outcome is also reported as the didRegisterNewAccount event.
        chat()->registerNewAccount(w.at(0), w.at(1), &error);
        return Value{{"error", errorValue(error)}};
    };
    // state: what the chat manager and the session report now; "session" is the full address the
    // session bound, "" when logged off.
    c["state"] = [](const auto&, const Value&) {
        auto manager = chat();
        // Mixes the chat manager's flags with the session's own login state, so a test can compare
        // the two.
        return Value{{"loggedIn", manager->isLoggedIn()},
                     {"sessionState", XMPPManager::sharedInstance()->loginState()},
                     {"autoLogin", manager->isAutoLoginEnabled()},
                     {"autoAcceptGroupInvitation", manager->isAutoAcceptGroupInvitation()},
                     {"autoFetchBuddyList", manager->isAutoFetchBuddyList()},
                     {"autoDeleteConversationWhenLeaveGroup", manager->isAutoDeleteConversationWhenLeaveGroup()},
                     {"deliveryNotification", manager->shouldSendDeliveryNotification()},
                     {"nickname", manager->apnsNickname() ? Value(*manager->apnsNickname()) : Value(nullptr)},
                     {"loginAccount", NBConfigManager::shareManager()->loginAccount().value_or("")},
                     {"session", sessionAddress()}};
    };
    // set <option> <true|false|text>: one of the options.
    c["set"] = [](const auto& w, const Value&) {
        auto manager = chat();
        const std::string& name = w.at(0);
        // A missing value word is "". Only the exact word "true" switches a flag on. For nickname
        // an empty value clears it to nullopt, so "set nickname" alone removes it.
        const std::string value = w.size() > 1 ? w[1] : "";
        const bool on = value == "true";
        if (name == "autoLogin")
            manager->setIsAutoLoginEnabled(on);
        else if (name == "autoAcceptGroupInvitation")
            manager->setIsAutoAcceptGroupInvitation(on);
        else if (name == "autoFetchBuddyList")
            manager->setIsAutoFetchBuddyList(on);
        else if (name == "autoDeleteConversationWhenLeaveGroup")
            manager->setIsAutoDeleteConversationWhenLeaveGroup(on);
        else if (name == "deliveryNotification")
            on ? manager->enableDeliveryNotification() : manager->disableDeliveryNotification();
        else if (name == "nickname")
            manager->setNickname(value.empty() ? std::nullopt : std::optional(value));
        else
            return Value{{"error", "unknown option " + name}};
        return Value::object();
    };
    // Friends: addBuddy <name> [message], acceptBuddy, rejectBuddy <name> [reason],
    // removeBuddy <name> <true|false>, buddies (the held valid list), fetchBuddies (blocking).
    c["addBuddy"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        // Words are split on whitespace, so a request message with spaces keeps only its first
        // word.
        bool ok = chat()->addBuddy(w.at(0), w.size() > 1 ? std::optional(w[1]) : std::nullopt, &error);
        return Value{{"ok", ok}, {"error", errorValue(error)}};
    };
    c["acceptBuddy"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        bool ok = chat()->acceptBuddyRequest(w.at(0), &error);
        return Value{{"ok", ok}, {"error", errorValue(error)}};
    };
    c["rejectBuddy"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        bool ok = chat()->rejectBuddyRequest(w.at(0), w.size() > 1 ? std::optional(w[1]) : std::nullopt, &error);
        return Value{{"ok", ok}, {"error", errorValue(error)}};
    };
    c["removeBuddy"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        // The second word is required; only "true" passes true.
        bool ok = chat()->removeBuddy(w.at(0), w.at(1) == "true", &error);
        return Value{{"ok", ok}, {"error", errorValue(error)}};
    };
    c["buddies"] = [](const auto&, const Value&) {
        Value names = Value::array();
        // The list held now, without the pending flag that buddy events carry.
        for (const auto& buddy : chat()->buddyList())
            names.push_back({{"username", buddy->username()}, {"followState", buddy->followState()}});
        return Value{{"buddies", names}};
    };
    c["fetchBuddies"] = [](const auto&, const Value&) {
        std::optional<NBError> error;
        auto list = chat()->fetchBuddyListWithError(&error);
        Value names = Value::array();
        if (list)
            for (const auto& buddy : *list) names.push_back(buddy->username());
        // A failed fetch gives null; a successful empty one gives [].
        return Value{{"buddies", list ? names : Value()}, {"error", errorValue(error)}};
    };
    // Block list: block <name> <relationship>, unblock <name>, blocked (the held list),
    // fetchBlocked (blocking fetch).
    c["block"] = [](const auto& w, const Value&) {
        return Value{
            {"error", errorValue(chat()->blockBuddy(w.empty() ? "" : w[0], w.size() > 1 ? std::stoll(w[1]) : 0))}};
    };
    c["unblock"] = [](const auto& w, const Value&) {
        return Value{{"error", errorValue(chat()->unblockBuddy(w.empty() ? "" : w[0]))}};
    };
    c["blocked"] = [](const auto&, const Value&) {
        auto list = chat()->blockedList();
        // The held list, or null when there is none.
        return Value{{"usernames", list ? Value(*list) : Value()}};
    };
    c["fetchBlocked"] = [](const auto&, const Value&) {
        std::optional<NBError> error;
        auto list = chat()->fetchBlockedList(&error);
        return Value{{"usernames", list ? Value(*list) : Value()}, {"error", errorValue(error)}};
    };
    // send {message}: the blocking send (see messageFromCommand); the message as it ended.
    c["send"] = [](const auto&, const Value& json) {
        auto message = messageFromCommand(json);
        // The id is read before the send, so the reply carries the id the message was built with
        // as well as the message as the send left it.
        const std::string clientId = message->messageId().value_or("");
        std::optional<NBError> error;
        chat()->sendMessage(message, nullptr, &error);
        return Value{{"clientId", clientId}, {"message", messageValue(message)}, {"error", errorValue(error)}};
    };
    // asyncSend {message}: the delegate form; the message's client id at once.
    c["asyncSend"] = [](const auto&, const Value& json) {
        // Returns once the send is queued; the outcome comes as the didSendMessage event.
        auto message = chat()->asyncSendMessage(messageFromCommand(json), nullptr);
        return Value{{"clientId", message->messageId().value_or("")}};
    };
    // burst {"to", "count", "size"}: that many texts of `size` bytes sent at once with the
    // delegate form, each stamped with its send time (ext "t0"); their client ids.
    c["burst"] = [](const auto&, const Value& json) {
        Value ids = Value::array();
        // Defaults are 16 bytes and one message. For example, count 3 with size 4 sends three
        // texts "xxxx" with ext n 0, 1 and 2, each with its own t0.
        const std::string text(json.value("size", 16), 'x');
        for (int i = 0; i < json.value("count", 1); ++i) {
            auto message = messageFromCommand({{"to", json["to"]}, {"text", text}});
            message->setExt(Value{{"t0", steadyNow()}, {"n", i}});
            ids.push_back(message->messageId().value_or(""));
            chat()->asyncSendMessage(message, nullptr);
        }
        return Value{{"ids", ids}};
    };
    // raw {"to", "payload", "encrypt"}: a chat stanza to the user whose body is the payload (any
    // JSON, written as it is), enciphered with the built-in key when asked, sent past the chat
    // manager: what a peer of another make could send. The stanza's id.
    c["raw"] = [](const auto&, const Value& json) {
        // A string payload is used as it is; any other JSON is sent as its dumped text.
        std::string payload = json["payload"].is_string() ? json["payload"].get<std::string>() : json["payload"].dump();
        const bool encrypt = json.value("encrypt", false);
        if (encrypt)
            payload = nb_base64EncodedString(*NBAES256Encrypt(platform::Bytes(payload.begin(), payload.end())));
        // The id carries the steady-clock nanoseconds, so it differs from one raw send to the next
        // in this process.
        const std::string id = "raw" + std::to_string(steadyNow());
        // The target is converted with the username converter before the session sends it.
        const std::string to = chat()->usernameConverter()->username2Key(json["to"], nullptr);
        bool sent = XMPPManager::sharedInstance()->sendRawMessage(payload, to, false, id, encrypt, false);
        return Value{{"id", id}, {"sent", sent}};
    };
    // clock <factor>: the platform clock runs that many times faster from now on (1: real time).
    c["clock"] = [](const auto& w, const Value&) {
        // stod throws on a missing or non-number factor.
        platform::Clock::useScaled(std::stod(w.at(0)));
        return Value::object();
    };
    // memory: the process's peak and current resident memory.
    c["memory"] = [](const auto&, const Value&) { return testsupport::processMemory(); };
    // resend <id>: the blocking resend of a known message.
    c["resend"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        // A message found in neither the pool nor the store goes to resendMessage as it is.
        auto message = chat()->resendMessage(findMessage(w.at(0)), nullptr, &error);
        return Value{{"message", messageValue(message)}, {"error", errorValue(error)}};
    };
    // conversationIds <chatter>: the ids of the conversation's stored messages, oldest first.
    c["conversationIds"] = [](const auto& w, const Value&) {
        Value ids = Value::array();
        // With no conversation for the chatter, or no stored messages, the reply is an empty
        // array.
        if (auto conversation = chat()->conversationForChatter(w.at(0), false))
            if (auto messages = conversation->internal()->loadAllMessagesFromDB())
                for (const auto& m : *messages) ids.push_back(m->messageId().value_or(""));
        return Value{{"ids", ids}};
    };
    // forward {"id", "to", "ext"}: the blocking forward of a known message.
    c["forward"] = [](const auto&, const Value& json) {
        std::optional<NBError> error;
        // ext is passed only when the key is present; otherwise nullopt.
        auto copy = chat()->forwardMessage(findMessage(json["id"]),
                                           json.contains("ext") ? std::optional(json["ext"]) : std::nullopt, json["to"],
                                           false, nullptr, &error);
        return Value{{"message", messageValue(copy)}, {"error", errorValue(error)}};
    };
    // message <id>: the live or stored message; stored <id>: the store's row only.
    c["message"] = [](const auto& w, const Value&) { return Value{{"message", messageValue(findMessage(w.at(0)))}}; };
    c["stored"] = [](const auto& w, const Value&) {
        return Value{{"message", messageValue(DXDBManager::sharedInstance().fetchMessageForID(w.at(0)))}};
    };
    // read <id>: the read acknowledgement of a received message.
    c["read"] = [](const auto& w, const Value&) {
        // Always answers an empty object; the sender sees the outcome as
        // didReceiveHasReadResponse.
        chat()->sendHasReadResponseForMessage(findMessage(w.at(0)));
        return Value::object();
    };
    // fetch <id> [thumbnail]: the blocking on-demand download.
    c["fetch"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        auto message = findMessage(w.at(0));
        // Only the exact word "thumbnail" fetches the thumbnail. The message is reported after the
        // fetch, so its paths and statuses show the result.
        if (w.size() > 1 && w[1] == "thumbnail")
            chat()->fetchMessageThumbnail(message, nullptr, &error);
        else
            chat()->fetchMessage(message, nullptr, &error);
        return Value{{"message", messageValue(message)}, {"error", errorValue(error)}};
    };
    // Push commands are added last, so where a name is registered by both (loadData), the push
    // version is the one kept.
    addGroupCommands(c);
    addPushCommands(c);
    return c;
}

void handle(const std::string& line, const std::map<std::string, Command>& table) {
    // The first word is the command name. Following words are collected until one starts with { or
    // [. That word plus the rest of the line, spaces included, is parsed as JSON. For example,
    // "groupInfo g1 false" gives the words g1 and false with null JSON.
    std::istringstream in(line);
    std::string name;
    in >> name;
    std::vector<std::string> words;
    Value json = nullptr;
    std::string word;
    while (in >> word) {
        if (word[0] == '{' || word[0] == '[') {
            std::string rest;
            std::getline(in, rest);
            // With exceptions off, malformed JSON yields a discarded value instead of throwing,
            // and the command sees a non-object.
            json = Value::parse(word + rest, nullptr, false);
            break;
        }
        words.push_back(word);
    }
    Value reply;
    auto command = table.find(name);
    if (command == table.end()) {
        reply = {{"error", "unknown command " + name}};
    } else {
        // Exceptions from at(), stod and JSON access become an error reply, so each command still
        // answers exactly one reply line.
        try {
            reply = command->second(words, json);
        } catch (const std::exception& e) {
            reply = {{"error", std::string("bad command: ") + e.what()}};
        }
    }
    // The name is added to every reply, unknown ones included, so a test can match each reply to
    // its command.
    reply["command"] = name;
    writeLine("reply", reply);
}

}  // namespace

int main() {
    // Both reporters are registered before the reader starts and before "ready", so no event
    // caused by a command can be missed.
    auto reporter = std::make_shared<Reporter>();
    auto events = platform::dispatch::Queue::serial("sdk_client.events");
    chat()->addDelegate(reporter, events);
    auto groupReporter = std::make_shared<GroupReporter>();
    chat()->addDelegate(groupReporter, events);
    // Lives until after reader.join, and the queued commands capture it by reference.
    const auto table = commands();
    auto commandQueue = platform::dispatch::Queue::serial("sdk_client.commands");
    // Standard input is read on a thread of its own, because the main thread must run the main run
    // loop.
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            // Empty lines are skipped. "quit", or the end of input, stops the reading.
            if (line.empty()) continue;
            if (line == "quit") break;
            // The line is copied into the task. Commands run one at a time in arrival order, so a
            // blocking command delays later commands but not reading.
            commandQueue->async([line, &table] { handle(line, table); });
        }
        // The empty sync waits until every queued command has run and written its reply before the
        // run loop is stopped.
        commandQueue->sync([] {});
        platform::RunLoop::main().stop();
    });
    // Written after the table is built, so a test that waits for "ready" can send commands at
    // once.
    writeLine("ready", {{"pid", ::getpid()}});
    // Blocks until the reader stops the loop.
    platform::RunLoop::main().run();
    reader.join();
    std::cout.flush();
    // std::_Exit skips static destructors and atexit handlers and does not flush streams, which is
    // why cout is flushed just before.
    std::_Exit(0);  // the SDK's singletons and their threads end with the process
}
