// sdk_client: one SDK in a process of its own, for tests with two or three clients (the SDK is a
// process-wide singleton). The test drives it with one command per line on standard input and reads
// one line per answer and per event on standard output (see SdkClient.h for the protocol).
//
// Commands run one after the other on a queue of their own; the main thread runs the main run loop
// (the SDK delivers the application's delegate events there). Extend `commands()` below with what a
// test needs; every command answers exactly one "reply" line.
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <functional>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/SystemApplication.h"
#include "platform/foundation/Value.h"
#include "platform/xmpp/Stream.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Model/NBMessageBodies.h"
#include "sdk/Model/NBMessagePool.h"
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"
#include "sdk/Utility/catagory/NBEncryption.h"
#include "sdk/Utility/database/DXDBManager.h"
#include "sdk/Utility/database/NBReceipt.h"
#include "platform/foundation/HomeFolder.h"

using platform::Value;

namespace {

std::mutex outputMutex;

void writeLine(const std::string& kind, const Value& body) {
    std::lock_guard lock(outputMutex);
    std::cout << kind << ' ' << body.dump(-1, ' ', false, Value::error_handler_t::replace) << std::endl;
}

Value errorValue(const std::optional<NBError>& error) {
    if (!error) return nullptr;
    return {{"code", error->errorCode()}, {"description", error->description()}};
}

Value infoValue(const std::optional<Value>& info) { return info ? *info : Value(nullptr); }

// Steady-clock nanoseconds: one clock for every process of the machine.
int64_t steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void event(const std::string& name, Value body = Value::object()) {
    body["event"] = name;
    body["now"] = steadyNow();
    writeLine("event", body);
}

// A file's bytes as Base64 (null when there is no file).
Value fileValue(const std::optional<std::string>& path) {
    auto bytes = path ? platform::readFileBytes(*path) : std::nullopt;
    return bytes ? Value(nb_base64EncodedString(*bytes)) : Value(nullptr);
}

// A message as a test reads it: addresses, states, flags and each body with its files.
Value messageValue(const std::shared_ptr<NBMessage>& message) {
    if (!message) return nullptr;
    Value bodies = Value::array();
    for (const auto& body : message->messageBodies()) {
        Value b = {{"type", body->messageBodyType()}};
        if (auto text = std::dynamic_pointer_cast<NBTextMessageBody>(body)) b["text"] = text->text().value_or("");
        if (auto file = std::dynamic_pointer_cast<INBFileMessageBody>(body)) {
            b["remote"] = file->remotePath().value_or("");
            b["secret"] = file->secretKey().value_or("");
            b["file"] = fileValue(file->localPath());
        }
        if (auto image = std::dynamic_pointer_cast<NBImageMessageBody>(body)) {
            b["thumbRemote"] = image->thumbnailRemotePath().value_or("");
            b["thumbFile"] = fileValue(image->thumbnailLocalPath());
            b["thumbStatus"] = image->thumbnailDownloadStatus();
        }
        bodies.push_back(b);
    }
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
    for (const auto& m : messages) ids.push_back(m->messageId().value_or(""));
    return ids;
}

Value receiptValue(const std::shared_ptr<NBReceipt>& r) {
    return {{"chatId", r->chatId()}, {"from", r->from()}, {"to", r->to()}, {"chatter", r->conversationChatter()}};
}

// Reports the chat manager's events as lines.
class Reporter : public NBChatManagerDelegate {
public:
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
        event("didUpdateConversationList", {{"count", list.size()}});
    }
    void didReceiveOfflineMessages(const std::vector<MessagePtr>& m) override {
        event("didReceiveOfflineMessages", {{"ids", idsValue(m)}});
    }
    void didFinishedReceiveOfflineMessages(const std::vector<MessagePtr>& m) override {
        event("didFinishedReceiveOfflineMessages", {{"ids", idsValue(m)}});
    }
    void didMessageAttachmentsStatusChanged(const MessagePtr& m, const std::optional<NBError>& e) override {
        event("didMessageAttachmentsStatusChanged", {{"message", messageValue(m)}, {"error", errorValue(e)}});
    }
    void didFetchingMessageAttachments(const MessagePtr& m, float progress) override {
        event("didFetchingMessageAttachments", {{"message", messageValue(m)}, {"progress", progress}});
    }
    void willAutoReconnect() override { event("willAutoReconnect"); }
    void didAutoReconnectFinishedWithError(const std::optional<NBError>& e) override {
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
        event("didRegisterNewAccount", {{"username", username}, {"password", password}, {"error", errorValue(error)}});
    }
    void didConnectionStateChanged(uint64_t state) override { event("didConnectionStateChanged", {{"state", state}}); }
    void willReceiveOfflineMessages() override { event("willReceiveOfflineMessages"); }
    void didUnreadMessagesCountChanged() override { event("didUnreadMessagesCountChanged"); }
    void didReceiveBuddyRequest(const std::string& username, const std::optional<std::string>& message) override {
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
        event("didUpdateBuddyList",
              {{"buddies", buddiesValue(buddies)}, {"changed", buddiesValue(changed)}, {"isAdd", isAdd}});
    }
    void didFetchedBuddyList(const std::optional<BuddyList>& buddies, const std::optional<NBError>& error) override {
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
    static Value buddiesValue(const BuddyList& buddies) {
        Value list = Value::array();
        for (const auto& buddy : buddies)
            list.push_back({{"username", buddy->username()},
                            {"followState", buddy->followState()},
                            {"pending", buddy->isPendingApproval()}});
        return list;
    }
};

std::shared_ptr<NBChatManager> chat() { return NBChatManager::sharedInstance(); }

// The live message of the id, else the stored one.
std::shared_ptr<NBMessage> findMessage(const std::string& id) {
    if (auto pooled = NBMessagePool::messageWithMessageId(id)) return pooled;
    return DXDBManager::sharedInstance().fetchMessageForID(id);
}

// The message a "send" command describes: {"to", "text" | "cmd" | "file" (text of the file) |
// "image" (width and height of a generated picture), "isGroup", "encrypt", "ext"}.
std::shared_ptr<NBMessage> messageFromCommand(const Value& json) {
    NBMessage::Bodies bodies;
    if (json.contains("text"))
        bodies.push_back(
            NBTextMessageBody::initWithChatObject(NBChatText::initWithText(json["text"].get<std::string>())));
    if (json.contains("cmd")) {
        auto command = NBChatCommand::init();
        command->setCmd(json["cmd"].get<std::string>());
        bodies.push_back(NBCommandMessageBody::initWithChatObject(command));
    }
    if (json.contains("file")) {
        const std::string text = json["file"];
        bodies.push_back(NBFileMessageBody::initWithChatObject(
            NBChatFile::initWithData(platform::Bytes(text.begin(), text.end()), "file.txt")));
    }
    if (json.contains("image")) {
        const int width = json["image"][0], height = json["image"][1];
        std::vector<uint8_t> rgba(size_t(width) * height * 4);
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>((i * 31) ^ (i >> 7));
        auto picture = platform::media::Picture::fromPixels(width, height, rgba);
        bodies.push_back(
            NBImageMessageBody::initWithImage(NBChatImage::initWithUIImage(picture, "photo.jpg"), nullptr));
    }
    auto message = NBMessage::initWithReceiver(json.value("to", ""), bodies);
    message->setIsGroup(json.value("isGroup", false));
    message->setRequireEncryption(json.value("encrypt", false));
    if (json.contains("ext")) message->setExt(json["ext"]);
    return message;
}

// One command: its words after the name, the rest of the line as JSON where a command takes one.
using Command = std::function<Value(const std::vector<std::string>& words, const Value& json)>;

std::map<std::string, Command> commands() {
    std::map<std::string, Command> c;
    // trust <CA file>: trust the service's test certificate authority.
    c["trust"] = [](const auto& w, const Value&) {
        platform::xmpp::Stream::addTrustedCertificateAuthorities(w.at(0));
        return Value::object();
    };
    // private {params}: registerPrivateServerWithParams.
    c["private"] = [](const auto&, const Value& json) {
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
        auto info = chat()->loginWithUsername(w.at(0), w.at(1), &error);
        return Value{{"info", infoValue(info)}, {"error", errorValue(error)}};
    };
    c["asyncLogin"] = [](const auto& w, const Value&) {
        chat()->asyncLoginWithUsername(w.at(0), w.at(1));
        return Value::object();
    };
    // logoff [unbind]: the blocking logoff (without unbinding unless asked).
    c["logoff"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        auto info = chat()->logoffWithUnbindDeviceToken(!w.empty() && w[0] == "unbind", &error);
        return Value{{"info", infoValue(info)}, {"error", errorValue(error)}};
    };
    c["registerAccount"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        chat()->registerNewAccount(w.at(0), w.at(1), &error);
        return Value{{"error", errorValue(error)}};
    };
    // state: what the chat manager and the session report now.
    c["state"] = [](const auto&, const Value&) {
        auto manager = chat();
        return Value{{"loggedIn", manager->isLoggedIn()},
                     {"sessionState", XMPPManager::sharedInstance()->loginState()},
                     {"autoLogin", manager->isAutoLoginEnabled()},
                     {"autoAcceptGroupInvitation", manager->isAutoAcceptGroupInvitation()},
                     {"autoFetchBuddyList", manager->isAutoFetchBuddyList()},
                     {"autoDeleteConversationWhenLeaveGroup", manager->isAutoDeleteConversationWhenLeaveGroup()},
                     {"deliveryNotification", manager->shouldSendDeliveryNotification()},
                     {"nickname", manager->apnsNickname() ? Value(*manager->apnsNickname()) : Value(nullptr)},
                     {"loginAccount", NBConfigManager::shareManager()->loginAccount().value_or("")}};
    };
    // set <option> <true|false|text>: one of the options.
    c["set"] = [](const auto& w, const Value&) {
        auto manager = chat();
        const std::string& name = w.at(0);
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
        bool ok = chat()->removeBuddy(w.at(0), w.at(1) == "true", &error);
        return Value{{"ok", ok}, {"error", errorValue(error)}};
    };
    c["buddies"] = [](const auto&, const Value&) {
        Value names = Value::array();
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
        const std::string clientId = message->messageId().value_or("");
        std::optional<NBError> error;
        chat()->sendMessage(message, nullptr, &error);
        return Value{{"clientId", clientId}, {"message", messageValue(message)}, {"error", errorValue(error)}};
    };
    // asyncSend {message}: the delegate form; the message's client id at once.
    c["asyncSend"] = [](const auto&, const Value& json) {
        auto message = chat()->asyncSendMessage(messageFromCommand(json), nullptr);
        return Value{{"clientId", message->messageId().value_or("")}};
    };
    // burst {"to", "count", "size"}: that many texts of `size` bytes sent at once with the
    // delegate form, each stamped with its send time (ext "t0"); their client ids.
    c["burst"] = [](const auto&, const Value& json) {
        Value ids = Value::array();
        const std::string text(json.value("size", 16), 'x');
        for (int i = 0; i < json.value("count", 1); ++i) {
            auto message = messageFromCommand({{"to", json["to"]}, {"text", text}});
            message->setExt(Value{{"t0", steadyNow()}, {"n", i}});
            ids.push_back(message->messageId().value_or(""));
            chat()->asyncSendMessage(message, nullptr);
        }
        return Value{{"ids", ids}};
    };
    // resend <id>: the blocking resend of a known message.
    c["resend"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        auto message = chat()->resendMessage(findMessage(w.at(0)), nullptr, &error);
        return Value{{"message", messageValue(message)}, {"error", errorValue(error)}};
    };
    // conversationIds <chatter>: the ids of the conversation's stored messages, oldest first.
    c["conversationIds"] = [](const auto& w, const Value&) {
        Value ids = Value::array();
        if (auto conversation = chat()->conversationForChatter(w.at(0), false))
            if (auto messages = conversation->internal()->loadAllMessagesFromDB())
                for (const auto& m : *messages) ids.push_back(m->messageId().value_or(""));
        return Value{{"ids", ids}};
    };
    // forward {"id", "to", "ext"}: the blocking forward of a known message.
    c["forward"] = [](const auto&, const Value& json) {
        std::optional<NBError> error;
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
        chat()->sendHasReadResponseForMessage(findMessage(w.at(0)));
        return Value::object();
    };
    // fetch <id> [thumbnail]: the blocking on-demand download.
    c["fetch"] = [](const auto& w, const Value&) {
        std::optional<NBError> error;
        auto message = findMessage(w.at(0));
        if (w.size() > 1 && w[1] == "thumbnail")
            chat()->fetchMessageThumbnail(message, nullptr, &error);
        else
            chat()->fetchMessage(message, nullptr, &error);
        return Value{{"message", messageValue(message)}, {"error", errorValue(error)}};
    };
    return c;
}

void handle(const std::string& line, const std::map<std::string, Command>& table) {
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
        try {
            reply = command->second(words, json);
        } catch (const std::exception& e) {
            reply = {{"error", std::string("bad command: ") + e.what()}};
        }
    }
    reply["command"] = name;
    writeLine("reply", reply);
}

}  // namespace

int main() {
    auto reporter = std::make_shared<Reporter>();
    chat()->addDelegate(reporter, platform::dispatch::Queue::serial("sdk_client.events"));
    const auto table = commands();
    auto commandQueue = platform::dispatch::Queue::serial("sdk_client.commands");
    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty()) continue;
            if (line == "quit") break;
            commandQueue->async([line, &table] { handle(line, table); });
        }
        commandQueue->sync([] {});
        platform::RunLoop::main().stop();
    });
    writeLine("ready", {{"pid", ::getpid()}});
    platform::RunLoop::main().run();
    reader.join();
    std::cout.flush();
    std::_Exit(0);  // the SDK's singletons and their threads end with the process
}
