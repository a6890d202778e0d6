// chatpeer: a person at the terminal chatting with a member of the application, as another account
// of the messaging service named by BREVANO_IM_SERVICE. It prints what it receives, tells the sender
// at once that it read it, and sends what is typed:
//
//   a line                      a text
//   /picture FILE               a picture
//   /voice SECONDS              a voice message (a tone of that length)
//   /location LAT LON ADDRESS   a place
//   /video FILE                 a video
//   /group SUBJECT              a group of that name with the member invited
//   /g TEXT                     a text in that group
//
//   chatpeer [--account NAME:PASSWORD] --to MEMBER [--head-id ID] [--nickname NAME] [--echo]
//            [--greet TEXT]
//
// Without --account the account is BREVANO_PEER_ACCOUNT's ("NAME:PASSWORD"), which keeps the
// password off the command line, where every user of the machine can read it.
// Every message carries "head_id" and "nickname" as the application's own do. With --echo it
// answers each message with one of its kind ("收到：" and the text, the same picture, voice, video
// or place; not in the group); --greet sends a text first. It ends with its input (Ctrl-D) or on SIGTERM.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/xmpp/Stream.h"
#include "sdk/ChatManager/NBChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Group/NBGroupStyleSetting.h"
#include "sdk/Model/NBMessage.h"
#include "sdk/Model/NBMessageBodies.h"
#include "tools/chatpeer/PeerMessages.h"

namespace {

using platform::Value;

struct Options {
    std::string username, password, to, headId, nickname, greeting;
    bool echo = false;
};

std::mutex printMutex;

void say(const std::string& line) {
    std::lock_guard lock(printMutex);
    std::cout << line << std::endl;
}

std::shared_ptr<NBChatManager> chat() { return NBChatManager::sharedInstance(); }

// What a message shows in the terminal.
std::string summary(const NBMessage& message) {
    auto bodies = message.messageBodies();
    if (bodies.empty()) return "(nothing)";
    const auto& body = bodies.front();
    if (auto text = std::dynamic_pointer_cast<NBTextMessageBody>(body)) return text->text().value_or("");
    if (auto place = std::dynamic_pointer_cast<NBLocationMessageBody>(body))
        return "[位置] " + place->address().value_or("");
    if (auto voice = std::dynamic_pointer_cast<NBVoiceMessageBody>(body))
        return "[语音] " + std::to_string(voice->duration()) + "\"";
    if (std::dynamic_pointer_cast<NBImageMessageBody>(body)) return "[图片]";
    if (std::dynamic_pointer_cast<NBVideoMessageBody>(body)) return "[视频]";
    return "[其他]";
}

class Peer : public NBChatManagerDelegate {
public:
    explicit Peer(Options options)
        : options_(std::move(options)), work_(platform::dispatch::Queue::serial("chatpeer")) {}

    // The description of a typed line ("" for nothing to send); an error text starts with "!".
    Value describe(const std::string& line) const {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "/picture" || command == "/video") {
            std::string file;
            std::getline(in >> std::ws, file);
            return {{command == "/picture" ? "imageFile" : "videoFile", file}};
        }
        if (command == "/group" || command == "/g") {
            std::string rest;
            std::getline(in >> std::ws, rest);
            if (rest.empty()) return command == "/g" ? "!usage: /g TEXT" : "!usage: /group SUBJECT";
            if (command == "/group") return {{"group", rest}};
            return {{"text", rest}, {"isGroup", true}};
        }
        if (command == "/voice") {
            int seconds = 0;
            if (!(in >> seconds) || seconds <= 0) return "!usage: /voice SECONDS";
            return {{"voice", seconds}};
        }
        if (command == "/location") {
            double lat = 0, lon = 0;
            std::string address;
            if (!(in >> lat >> lon)) return "!usage: /location LAT LON ADDRESS";
            std::getline(in >> std::ws, address);
            return {{"location", {{"lat", lat}, {"lng", lon}, {"address", address}}}};
        }
        return {{"text", line}};
    }

    // Sends a description to the member (or into the group) with the peer's extension, or creates
    // the group, on the peer's own queue.
    void send(Value description) {
        work_->async([this, description = std::move(description)]() mutable {
            if (description.contains("group")) {
                createGroup(description["group"].get<std::string>());
                return;
            }
            const bool inGroup = description.value("isGroup", false);
            if (inGroup && groupId_.empty()) {
                say("! no group yet: /group SUBJECT first");
                return;
            }
            description["to"] = inGroup ? groupId_ : options_.to;
            description["ext"] = extension();
            std::optional<NBError> error;
            auto message = chat()->sendMessage(peermessages::messageFromCommand(description), nullptr, &error);
            say(error ? "! not sent: " + error->description() : "→ " + summary(*message));
        });
    }

    void didReceiveMessage(const MessagePtr& message) override {
        if (!message) return;
        say(message->from().value_or("?") + ": " + summary(*message));
        chat()->sendHasReadResponseForMessage(message);
        if (options_.echo && !message->isGroup()) work_->async([this, message] { echo(message); });
    }
    void didReceiveOfflineMessages(const std::vector<MessagePtr>& messages) override {
        for (const auto& message : messages) didReceiveMessage(message);
    }
    void didReceiveHasReadResponse(const std::shared_ptr<NBReceipt>&) override { say("(已读)"); }
    void didLoginFromOtherDevice() override { say("! logged in elsewhere: this session ended"); }

private:
    Value extension() const {
        Value ext = Value::object();
        if (!options_.headId.empty()) ext["head_id"] = options_.headId;
        if (!options_.nickname.empty()) ext["nickname"] = options_.nickname;
        return ext;
    }

    // A private group whose members may invite, with the member invited; "/g" writes in it.
    void createGroup(const std::string& subject) {
        NBGroupStyleSetting setting;
        setting.setGroupStyle(NBGroupStylePrivateMemberCanInvite);
        std::optional<NBError> error;
        auto group = chat()->createGroupWithSubject(subject, "", {options_.to}, "", setting, &error);
        if (error || !group) {
            say("! group not created: " + (error ? error->description() : std::string("no group")));
            return;
        }
        groupId_ = group->groupId();
        say("→ [群组] " + subject + " (" + groupId_ + ")");
    }

    // One of its kind back: the text acknowledged, any other the same content (its files fetched
    // first).
    void echo(const MessagePtr& message) {
        auto bodies = message->messageBodies();
        if (bodies.empty()) return;
        std::optional<NBError> error;
        if (auto text = std::dynamic_pointer_cast<NBTextMessageBody>(bodies.front())) {
            send({{"text", "收到：" + text->text().value_or("")}});
            return;
        }
        if (std::dynamic_pointer_cast<INBFileMessageBody>(bodies.front()))
            chat()->fetchMessage(message, nullptr, &error);
        if (error) {
            say("! could not fetch what came: " + error->description());
            return;
        }
        auto copy = chat()->forwardMessage(message, extension(), options_.to, false, nullptr, &error);
        say(error || !copy ? "! not echoed" : "→ " + summary(*copy));
    }

    Options options_;
    std::shared_ptr<platform::dispatch::Queue> work_;
    std::string groupId_;  // the group of "/group", on work_ only
};

// The service of BREVANO_IM_SERVICE (its address file): its addresses and its certificate authority.
bool useService() {
    const char* path = std::getenv("BREVANO_IM_SERVICE");
    if (!path || !*path) return false;
    std::ifstream in(path);
    const auto env = Value::parse(in, nullptr, false);
    if (!env.is_object()) return false;
    const std::string rest = env.value("rest_base_url", "");
    auto hostStart = rest.find("://");
    hostStart = hostStart == std::string::npos ? 0 : hostStart + 3;
    platform::xmpp::Stream::addTrustedCertificateAuthorities(env.value("ca_file", ""));
    auto error = Nimbrel::sharedInstance()->registerPrivateServerWithParams(
        {{Nimbrel::kAppkey, env.value("app_key", "")},
         {Nimbrel::kApiAddress, rest.substr(hostStart, rest.find('/', hostStart) - hostStart)},
         {Nimbrel::kImAddress, env.value("host", "127.0.0.1")},
         {Nimbrel::kImPort, env.value("c2s_port", 0)},
         {Nimbrel::kChatDomain, env.value("chat_domain", "")},
         {Nimbrel::kGroupDomain, env.value("group_domain", "")}});
    return !error;
}

// "NAME:PASSWORD" into the options; false when there is no colon.
bool readAccount(const std::string& account, Options& options) {
    const auto colon = account.find(':');
    if (colon == std::string::npos) return false;
    options.username = account.substr(0, colon);
    options.password = account.substr(colon + 1);
    return true;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--account") {
            if (!readAccount(next(), options)) return false;
        } else if (arg == "--to") {
            options.to = next();
        } else if (arg == "--head-id") {
            options.headId = next();
        } else if (arg == "--nickname") {
            options.nickname = next();
        } else if (arg == "--greet") {
            options.greeting = next();
        } else if (arg == "--echo") {
            options.echo = true;
        } else {
            return false;
        }
    }
    const char* account = std::getenv("BREVANO_PEER_ACCOUNT");
    if (options.username.empty() && account && !readAccount(account, options)) return false;
    return !options.username.empty() && !options.to.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: chatpeer [--account NAME:PASSWORD] --to MEMBER [--head-id ID] [--nickname NAME] "
                     "[--echo] [--greet TEXT]\n(without --account: BREVANO_PEER_ACCOUNT=NAME:PASSWORD)\n");
        return 2;
    }
    if (!useService()) {
        std::fprintf(stderr, "chatpeer: BREVANO_IM_SERVICE names no readable service file\n");
        return 2;
    }
    std::optional<NBError> error;
    chat()->loginWithUsername(options.username, options.password, &error);
    if (error) {
        std::fprintf(stderr, "chatpeer: login as %s failed: %s\n", options.username.c_str(),
                     error->description().c_str());
        return 1;
    }
    auto peer = std::make_shared<Peer>(options);
    chat()->addDelegate(peer, platform::dispatch::Queue::serial("chatpeer.events"));
    say("chatpeer: " + options.username + " chatting with " + options.to + (options.echo ? " (echo)" : ""));
    if (!options.greeting.empty()) peer->send({{"text", options.greeting}});

    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    std::thread reader([peer] {
        for (std::string line; std::getline(std::cin, line);) {
            if (line.empty()) continue;
            Value description = peer->describe(line);
            if (description.is_string())
                say(description.get<std::string>().substr(1));
            else
                peer->send(std::move(description));
        }
        platform::dispatch::Queue::main()->async([] { platform::RunLoop::main().stop(); });
    });
    // Without a terminal (in the background) the input ends at once: keep chatting until killed.
    const bool interactive = ::isatty(0);
    platform::RunLoop::main().run();
    if (!interactive) platform::RunLoop::main().run();
    reader.join();
    std::_Exit(0);  // the SDK's singletons and their threads end with the process
}
