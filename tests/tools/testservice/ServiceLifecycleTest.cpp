// Starting, restarting and stopping the local messaging service: as a non-root user,
// keeping its data across a restart (also one after a stop), and leaving no process or folder
// behind once removed.
#include "ServiceClient.h"

#include "BuildPaths.h"
#include "ProcFiles.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace testservice;

namespace {

nlohmann::json readJson(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

// The real user id of a running process, or -1 when it is gone.
long uidOf(long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Uid:", 0) == 0) return std::stol(line.substr(4));
    return -1;
}

// Running: the process exists and is not a zombie waiting for its reaper (the daemon's parent is
// the machine's init, which reaps in its own time).
bool alive(long pid) {
    const std::string text = testsupport::readProcFile("/proc/" + std::to_string(pid) + "/stat");
    const auto end = text.rfind(')');
    if (text.empty() || end == std::string::npos || end + 2 >= text.size()) return false;
    return text[end + 2] != 'Z' && text[end + 2] != 'X';
}

const std::string kScripts = std::string(BREVANO_SOURCE_DIR) + "/tools/testservice/";

// The scripts wait for the service with deadlines of their own and fail past them.
void run(const std::string& command) { EXPECT_EQ(std::system(command.c_str()), 0) << command; }

// A service of the test's own (one it may restart), stopped at the end of the test.
struct OwnService {
    std::filesystem::path envFile =
        std::filesystem::temp_directory_path() / uniqueName("testservice-env-") / "env.json";
    TestService service;

    OwnService() {
        run(kScripts + "start --env-file " + envFile.string() + " >/dev/null");
        service = TestService::read(envFile);
    }
    ~OwnService() {
        std::system((kScripts + "stop --remove --env-file " + envFile.string()).c_str());
        std::filesystem::remove_all(envFile.parent_path());
    }
    void restart() { run(kScripts + "restart --env-file " + envFile.string() + " >/dev/null"); }
};

// Another server on a service's two ports, as a parallel test's service would be: it answers a
// stream header for the chat domain on the first.
class PortSquatter {
public:
    PortSquatter(int streamPort, int httpPort) : stream_(listenOn(streamPort)), http_(listenOn(httpPort)) {
        answering_ = std::thread([this] {
            while (!done_) {
                pollfd incoming{stream_, POLLIN, 0};
                if (::poll(&incoming, 1, 50) <= 0) continue;
                const int client = ::accept(stream_, nullptr, nullptr);
                if (client < 0) continue;
                char header[1024];
                (void)::recv(client, header, sizeof header, 0);
                const std::string features =
                    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                    "xmlns:stream='http://etherx.jabber.org/streams' from='im.brevano.test' id='other' "
                    "version='1.0'><stream:features></stream:features>";
                (void)::send(client, features.data(), features.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    ~PortSquatter() {
        done_ = true;
        answering_.join();
        ::close(stream_);
        ::close(http_);
    }
    bool listening() const { return stream_ >= 0 && http_ >= 0; }

private:
    static int listenOn(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    int stream_, http_;
    std::atomic<bool> done_{false};
    std::thread answering_;
};

class ServiceLifecycle : public TestServiceTest {};

TEST_F(ServiceLifecycle, FixtureServiceRunsAsANonRootUser) {
    const auto env = readJson(std::getenv("BREVANO_TESTSERVICE_ENV"));
    const long pid = env.at("pid").get<long>();
    ASSERT_TRUE(alive(pid));
    const long uid = uidOf(pid);
    EXPECT_GT(uid, 0);
    EXPECT_GT(env.at("startup_seconds").get<double>(), 0.0);
}

TEST_F(ServiceLifecycle, StartsAndStopsLeavingNothingBehind) {
    const auto envFile = std::filesystem::temp_directory_path() / uniqueName("testservice-env-") / "env.json";
    run(kScripts + "start --app-key acme#chat --env-file " + envFile.string() + " >/dev/null");

    const auto env = readJson(envFile);
    const long pid = env.at("pid").get<long>();
    const std::string folder = env.at("data_dir");
    EXPECT_TRUE(alive(pid));
    EXPECT_GT(uidOf(pid), 0);
    EXPECT_EQ(env.at("rest_base_url").get<std::string>(),
              "http://127.0.0.1:" + std::to_string(env.at("http_port").get<int>()) + "/acme/chat");
    // The app key given on the command line names the REST path and the accounts.
    auto made = rest(platform::net::Method::Post, env.at("rest_base_url").get<std::string>() + "/users",
                     {{"username", "zoe"}, {"password", "pw"}});
    EXPECT_EQ(made.status, 200);

    ASSERT_EQ(std::system((kScripts + "stop --remove --env-file " + envFile.string()).c_str()), 0);
    EXPECT_FALSE(alive(pid));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(std::filesystem::exists(envFile));
    std::filesystem::remove_all(envFile.parent_path());
}

TEST_F(ServiceLifecycle, StopKeepsTheEnvFileMarkedStoppedSoThatRestartBringsTheServiceBack) {
    OwnService own;
    const auto before = readJson(own.envFile);
    const long pid = before.at("pid").get<long>();
    auto zoe = registerUser(own.service, "zoe");

    ASSERT_EQ(std::system((kScripts + "stop --env-file " + own.envFile.string()).c_str()), 0);
    EXPECT_FALSE(alive(pid));
    ASSERT_TRUE(std::filesystem::exists(own.envFile));
    auto stopped = readJson(own.envFile);
    EXPECT_EQ(stopped.value("stopped", false), true);
    EXPECT_EQ(stopped.at("c2s_port"), before.at("c2s_port"));
    EXPECT_TRUE(std::filesystem::exists(before.at("data_dir").get<std::string>()));

    own.restart();
    const auto after = readJson(own.envFile);
    EXPECT_FALSE(after.contains("stopped"));
    EXPECT_TRUE(alive(after.at("pid").get<long>()));
    EXPECT_EQ(after.at("c2s_port"), before.at("c2s_port"));
    // The account made before the stop logs in.
    EXPECT_TRUE(Client::login(own.service, zoe)->loggedIn());
}

// The server that holds the ports answers a stream header as a service would: the restart must not
// take it for its own and hand its clients to it.
TEST_F(ServiceLifecycle, ARestartOntoPortsAnotherServerTookFailsAndTheServiceStaysStopped) {
    OwnService own;
    const auto before = readJson(own.envFile);
    ASSERT_EQ(std::system((kScripts + "stop --env-file " + own.envFile.string()).c_str()), 0);
    PortSquatter other(before.at("c2s_port").get<int>(), before.at("http_port").get<int>());
    ASSERT_TRUE(other.listening());

    EXPECT_NE(std::system((kScripts + "restart --env-file " + own.envFile.string() + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(readJson(own.envFile).value("stopped", false), true);
}

TEST_F(ServiceLifecycle, RestartKeepsTheDataAndTheServerIdsOfAcknowledgedChats) {
    OwnService own;
    const auto& service = own.service;
    const auto before = readJson(own.envFile);
    auto alice = registerUser(service, "alice"), bob = registerUser(service, "bob"),
         carol = registerUser(service, "carol");
    auto aliceClient = Client::login(service, alice);
    auto bobClient = Client::login(service, bob);
    ASSERT_TRUE(aliceClient->loggedIn() && bobClient->loggedIn());
    const auto chat = [](const User& to, const std::string& id, const std::string& body) {
        return "<message type='chat' to='" + to.jid + "' id='" + id + "'><body>" + body + "</body></message>";
    };
    const auto serverId = [](const ElementPtr& ack) {
        return ack ? ack->element("received", kReceipts)->attributeString("mid") : "";
    };

    // Before: a chat delivered live, one stored for an offline account, a block list.
    aliceClient->send(chat(bob, "live", "delivered before"));
    aliceClient->send(chat(carol, "stored", "stored before"));
    const auto liveId = serverId(aliceClient->waitFor(acknowledgementOf("live")));
    const auto storedId = serverId(aliceClient->waitFor(acknowledgementOf("stored")));
    ASSERT_FALSE(liveId.empty() || storedId.empty());
    ASSERT_TRUE(bobClient->waitFor(messageWithBody("delivered before")));
    auto listSet = bobClient->request(
        "<iq type='set'><query xmlns='jabber:iq:privacy'><list name='special'><item type='jid' value='" + carol.jid +
        "' action='deny' order='2'><message/></item></list></query></iq>");
    ASSERT_TRUE(listSet && listSet->type() == "result");

    own.restart();
    const auto after = readJson(own.envFile);
    EXPECT_NE(after.at("pid"), before.at("pid"));
    EXPECT_TRUE(alive(after.at("pid").get<long>()));
    EXPECT_EQ(after.at("c2s_port"), before.at("c2s_port"));
    EXPECT_EQ(after.at("http_port"), before.at("http_port"));
    // Connected clients saw the server go away.
    ASSERT_TRUE(aliceClient->waitForEvent("disconnect"));
    auto shutdown = aliceClient->streamError();
    EXPECT_TRUE(shutdown && shutdown->element("system-shutdown", "urn:ietf:params:xml:ns:xmpp-streams"));

    // After: the resends keep their server ids and are not delivered again; the stored chat and
    // the block list are still there.
    aliceClient = Client::login(service, alice);
    bobClient = Client::login(service, bob);
    ASSERT_TRUE(aliceClient->loggedIn() && bobClient->loggedIn());
    aliceClient->send(chat(bob, "live", "delivered before"));
    aliceClient->send(chat(carol, "stored", "stored before"));
    EXPECT_EQ(serverId(aliceClient->waitFor(acknowledgementOf("live"))), liveId);
    EXPECT_EQ(serverId(aliceClient->waitFor(acknowledgementOf("stored"))), storedId);
    auto carolClient = Client::login(service, carol);
    auto stored = carolClient->waitFor(messageWithBody("stored before"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id(), storedId);
    EXPECT_TRUE(stored->element("delay", "urn:xmpp:delay"));
    EXPECT_FALSE(bobClient->waitFor(messageWithBody("delivered before"), 1));
    EXPECT_EQ(carolClient->received(messageWithBody("stored before")).size(), 1u);
    auto list =
        bobClient->request("<iq type='get'><query xmlns='jabber:iq:privacy'><list name='special'/></query></iq>");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->type(), "result");
    EXPECT_NE(list->toString().find(carol.jid), std::string::npos);
}

}  // namespace
