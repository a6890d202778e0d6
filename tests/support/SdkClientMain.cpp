// sdk_client: one SDK in a process of its own, for tests with two or three clients (the SDK is a
// process-wide singleton). The test drives it with one command per line on standard input and reads
// one line per answer and per event on standard output (see SdkClient.h for the protocol).
//
// Commands run one after the other on a queue of their own; the main thread runs the main run loop
// (the SDK delivers the application's delegate events there). Extend `commands()` below with what a
// test needs; every command answers exactly one "reply" line.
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
#include "sdk/Utility/IMCommon/XMPPManager/XMPPManager.h"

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

void event(const std::string& name, Value body = Value::object()) {
    body["event"] = name;
    writeLine("event", body);
}

// Reports the chat manager's events as lines.
class Reporter : public NBChatManagerDelegate {
public:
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
