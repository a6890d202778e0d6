// The commands the application adds to the scenario language (platform/ui/scenario): scripts reach
// screens that no button of the demo opens, and drive a second messaging client.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "app/Common/CommonHttp.h"
#include "app/Contacts/AddFriendViewController.h"
#include "app/Contacts/ApplyViewController.h"
#include "app/Contacts/ContactSelectionViewController.h"
#include "app/Contacts/ContactsViewController.h"
#include "app/Contacts/GroupBansViewController.h"
#include "app/Contacts/GroupListViewController.h"
#include "app/Contacts/GroupSettingViewController.h"
#include "app/Contacts/GroupSubjectChangingViewController.h"
#include "app/QA/RequestAnswerViewController.h"
#include "app/Seniors/BecomeSeniorFirstViewController.h"
#include "app/Shell/AppDelegate.h"
#include "app/Shell/SystemMessageViewController.h"
#include "app/Views/Pager/PhotoScrollViewController.h"
#include "platform/ui/scenario/Scenario.h"
#include "sdk/ChatManager/IChatManager.h"
#include "sdk/Core/Nimbrel.h"
#include "sdk/Group/NBGroup.h"

namespace {

using ScreenMaker = std::function<std::shared_ptr<ui::ViewController>()>;

// The screens `open <name>` pushes over the selected tab, by name.
const std::map<std::string, ScreenMaker>& openableScreens() {
    // Built once, on the first call, and shared by every later `open`. ApplyViewController goes
    // through shareController, while the others are constructed anew for each call.
    static const std::map<std::string, ScreenMaker> screens = {
        {"ApplyViewController", [] { return ApplyViewController::shareController(); }},
        {"RequestAnswerViewController", [] { return std::make_shared<RequestAnswerViewController>(); }},
        {"SystemMessageViewController",
         [] { return std::make_shared<SystemMessageViewController>("SystemMessageViewController"); }},
        {"BecomeSeniorFirstViewController", [] { return std::make_shared<BecomeSeniorFirstViewController>(); }},
        {"ContactsViewController", [] { return std::make_shared<ContactsViewController>(); }},
        {"AddFriendViewController", [] { return std::make_shared<AddFriendViewController>(); }},
        {"ContactSelectionViewController", [] { return std::make_shared<ContactSelectionViewController>(); }},
        {"GroupListViewController", [] { return std::make_shared<GroupListViewController>(); }},
    };
    return screens;
}

using GroupScreenMaker = std::function<std::shared_ptr<ui::ViewController>(std::shared_ptr<NBGroup>)>;

// The screens of one group, opened with the group's name: `open <screen> <group name>`.
const std::map<std::string, GroupScreenMaker>& openableGroupScreens() {
    static const std::map<std::string, GroupScreenMaker> screens = {
        {"GroupSettingViewController",
         [](std::shared_ptr<NBGroup> group) { return std::make_shared<GroupSettingViewController>(group); }},
        {"GroupBansViewController",
         [](std::shared_ptr<NBGroup> group) { return std::make_shared<GroupBansViewController>(group); }},
        {"GroupSubjectChangingViewController",
         [](std::shared_ptr<NBGroup> group) { return std::make_shared<GroupSubjectChangingViewController>(group); }},
    };
    return screens;
}

// The user's group of that subject in the chat manager's group list.
std::shared_ptr<NBGroup> groupNamed(const std::string& subject) {
    auto chat = Nimbrel::sharedInstance()->chatManager();
    if (!chat) return nullptr;
    // The first group in list order whose subject matches exactly wins. Null entries are passed
    // over, and with a duplicate subject the earlier group is used.
    for (const auto& group : chat->groupList())
        if (group && group->groupSubject() == subject) return group;
    return nullptr;
}

// The photo pager over the pictures of the addresses given, those without a scheme on the API server:
// `open PhotoScrollViewController upload/orig/a.jpg upload/orig/b.jpg`, at the first picture.
std::shared_ptr<ui::ViewController> photoPager(const std::string& addresses) {
    // Each picture becomes a one-element array that holds its address, so two words yield two
    // entries and an empty argument gives an empty source.
    platform::Value source = platform::Value::array();
    std::istringstream words(addresses);
    for (std::string address; words >> address;) {
        // `upload/orig/a.jpg` becomes serverBaseURL() with it appended, with no separator added.
        // An address with a scheme is kept as written.
        if (address.find("://") == std::string::npos) address = CommonHttp::serverBaseURL() + address;
        source.push_back(platform::Value::array({address}));
    }
    return std::make_shared<PhotoScrollViewController>(source, 0);
}

// Returns the empty string when the screen was pushed, otherwise the error text. The line is split
// at its first space, so `GroupSettingViewController Study Group` looks up the subject `Study
// Group`, spaces and all.
std::string openScreen(const std::string& line) {
    const auto space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    std::shared_ptr<ui::ViewController> screen;
    if (name == "PhotoScrollViewController") {
        screen = photoPager(argument);
    } else if (auto groupScreen = openableGroupScreens().find(name); groupScreen != openableGroupScreens().end()) {
        auto group = groupNamed(argument);
        if (!group) return "no group of the user is named \"" + argument + "\"";
        screen = groupScreen->second(group);
    } else if (auto found = openableScreens().find(line); found != openableScreens().end()) {
        screen = found->second();
    } else {
        std::string known;
        // Lists every accepted form for the script. The first plain name gets no comma.
        for (const auto& [screenName, maker] : openableScreens()) known += (known.empty() ? "" : ", ") + screenName;
        for (const auto& [screenName, maker] : openableGroupScreens()) known += ", " + screenName + " <group name>";
        known += ", PhotoScrollViewController <picture address>...";
        return "no screen is named \"" + line + "\" (known: " + known + ")";
    }
    // This is checked after the screen is built, so its constructor has already run when nothing
    // can be pushed.
    if (!AppDelegate::rootNavigationController()) return "no tab is on show to open a screen over";
    screen->setHidesBottomBarWhenPushed(true);
    AppDelegate::pushViewController(screen, false);
    return {};
}

// The second messaging client of `peer <line>`: the SDK client program (BREVANO_PEER_CLIENT) in a
// child process, logged in to the service of BREVANO_IM_SERVICE as BREVANO_PEER_ACCOUNT
// ("name:password"). A line goes to it as it stands ("addBuddy member hi", "send {...}"); its
// answer is the line "reply {json}", with "error" when the command failed.
class ScenarioPeer {
public:
    // Closing both pipes first lets the client see end of input. SIGTERM then stops it, and
    // waitpid reaps it.
    ~ScenarioPeer() {
        if (pid_ <= 0) return;
        ::close(input_);
        ::close(output_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // Started and logged in on first use; the empty text when it went well.
    std::string command(const std::string& line) {
        // A pid of zero or below means no child yet, so the first command pays for start and
        // login. A start error takes the place of the command's result.
        if (pid_ <= 0)
            if (auto failed = start(); !failed.empty()) return failed;
        return request(line);
    }

private:
    std::string start() {
        const char* program = std::getenv("BREVANO_PEER_CLIENT");
        const char* account = std::getenv("BREVANO_PEER_ACCOUNT");
        const char* serviceFile = std::getenv("BREVANO_IM_SERVICE");
        if (!program || !account || !serviceFile)
            return "no peer: BREVANO_PEER_CLIENT, BREVANO_PEER_ACCOUNT and BREVANO_IM_SERVICE name it";
        std::ifstream in(serviceFile);
        const auto env = platform::Value::parse(in, nullptr, false);
        const std::string credentials = account;
        // The account splits at its first colon, so `member:pa:ss` logs in as `member` with
        // password `pa:ss`. A text with no colon is rejected before any fork.
        const auto colon = credentials.find(':');
        if (!env.is_object() || colon == std::string::npos) return "no peer: unreadable service file or account";
        ::signal(SIGPIPE, SIG_IGN);  // a client that died answers the write with an error instead
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) return "no peer: no pipe";
        pid_ = ::fork();
        // In the child, the pipes become standard input and output, so the client reads commands
        // and writes its lines as plain text.
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            // The client's home becomes a `peer` folder under the application's home, so /tmp/h
            // gives /tmp/h/peer and the two clients keep separate data.
            if (const char* home = std::getenv("BREVANO_HOME"))
                ::setenv("BREVANO_HOME", (std::string(home) + "/peer").c_str(), 1);
            ::execl(program, program, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        input_ = toChild[1];
        output_ = fromChild[0];
        // The client must first send a line starting `ready `. A failed fork, or an exec failure
        // (exit 127) that never sends it, ends the start here.
        if (pid_ < 0 || readLine("ready").empty()) return "no peer: the client did not start";
        const std::string rest = env.value("rest_base_url", "");
        auto hostStart = rest.find("://");
        hostStart = hostStart == std::string::npos ? 0 : hostStart + 3;
        const platform::Value params{
            {"NIMBREL_APPKEY", env.value("app_key", "")},
            {"NIMBREL_API_ADDRESS", rest.substr(hostStart, rest.find('/', hostStart) - hostStart)},
            {"NIMBREL_IM_ADDRESS", env.value("host", "127.0.0.1")},
            {"NIMBREL_IM_PORT", env.value("c2s_port", 0)},
            {"NIMBREL_CHAT_DOMAIN", env.value("chat_domain", "")},
            {"NIMBREL_GROUP_DOMAIN", env.value("group_domain", "")}};
        // Trust, then the service settings, then login, each waiting for its reply. The first
        // failure stops the sequence.
        for (const std::string& line : {"trust " + env.value("ca_file", ""), "private " + params.dump(),
                                        "login " + credentials.substr(0, colon) + " " + credentials.substr(colon + 1)})
            if (auto failed = request(line); !failed.empty()) return "peer: " + failed;
        return {};
    }
    std::string request(const std::string& line) {
        const std::string out = line + "\n";
        // A short or failed write means the client is gone. Because SIGPIPE is ignored, the
        // process survives writing to a dead client.
        if (::write(input_, out.data(), out.size()) != ssize_t(out.size())) return "peer: the client is gone";
        const std::string reply = readLine("reply");
        if (reply.empty()) return "peer: no reply to \"" + line + "\"";
        const auto json = platform::Value::parse(reply, nullptr, false);
        // Only an object with a non-null `error` is a failure, reported as that member's JSON. A
        // reply that is not an object counts as success.
        if (json.is_object() && json.contains("error") && !json["error"].is_null())
            return "peer: " + json["error"].dump();
        return {};
    }
    // The JSON of the next line of that kind (other lines, events among them, are skipped); ""
    // when none came within half a minute.
    std::string readLine(const std::string& kind) {
        for (;;) {
            // Complete buffered lines are consumed first, and lines of another kind are dropped. A
            // trailing partial line waits in pending_ for the next read.
            for (size_t newline; (newline = pending_.find('\n')) != std::string::npos;) {
                const std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                // The kind must open the line and be followed by a space: `reply {"ok":1}` gives
                // `{"ok":1}`, while `replyX ...` is skipped.
                if (line.rfind(kind + " ", 0) == 0) return line.substr(kind.size() + 1);
            }
            pollfd ready{output_, POLLIN, 0};
            // The 30 000 ms limit holds for each wait, so a client sending other lines can hold a
            // command longer. Timeouts, poll errors, end of file and read errors all give "".
            if (::poll(&ready, 1, 30000) <= 0) return "";
            char buffer[4096];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) return "";
            pending_.append(buffer, size_t(n));
        }
    }

    // pid_ stays -1 until a fork. input_ is written to the client, output_ is read from it, and
    // pending_ keeps bytes past the last complete line.
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    std::string pending_;
};

std::string peerCommand(const std::string& line) {
    // One client per process, started by the first `peer` command and stopped when static objects
    // are destroyed at exit.
    static ScenarioPeer peer;
    return peer.command(line);
}

}  // namespace

void AppDelegate::installScenarioCommands() {
    ui::scenario::registerCommand("open", openScreen);
    ui::scenario::registerCommand("peer", peerCommand);
}
