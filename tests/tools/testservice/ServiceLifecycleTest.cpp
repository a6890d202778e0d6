// Starting, restarting and stopping the local messaging service: as a non-root user,
// keeping its data across a restart (also one after a stop), and leaving no process or folder
// behind once removed.
#include "ServiceClient.h"

#include "BuildPaths.h"
#include "ChildProcess.h"
#include "ProcFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "FakeXmppServer.h"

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

class ServiceLifecycle : public TestServiceTest {};

TEST_F(ServiceLifecycle, FixtureServiceRunsAsANonRootUser) {
    const auto env = readJson(std::getenv("BREVANO_TESTSERVICE_ENV"));
    const long pid = env.at("pid").get<long>();
    ASSERT_TRUE(alive(pid));
    const long uid = uidOf(pid);
    EXPECT_GT(uid, 0);
    EXPECT_GT(env.at("startup_seconds").get<double>(), 0.0);
}

// The output of `start` (kept by ctest in a log anyone may read) names the service but not its
// administrative credential, which only the owner's env file holds.
TEST_F(ServiceLifecycle, StartsAndStopsLeavingNothingBehind) {
    const auto envFile = std::filesystem::temp_directory_path() / uniqueName("testservice-env-") / "env.json";
    const auto started =
        testsupport::runCommand(kScripts + "start --app-key acme#chat --env-file " + envFile.string() + " 2>&1");
    ASSERT_EQ(started.code, 0) << started.output;

    const auto env = readJson(envFile);
    const auto secret = env.at("admin_secret").get<std::string>();
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(started.output.find(secret), std::string::npos) << started.output;
    EXPECT_NE(started.output.find(env.at("rest_base_url").get<std::string>()), std::string::npos) << started.output;
    EXPECT_EQ(std::filesystem::status(envFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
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

// Another server took the service's client port, as a parallel test's service would, and answers a
// stream header for the chat domain: the restart must not take it for its own and hand its clients
// to it.
TEST_F(ServiceLifecycle, ARestartOntoPortsAnotherServerTookFailsAndTheServiceStaysStopped) {
    OwnService own;
    const auto before = readJson(own.envFile);
    ASSERT_EQ(std::system((kScripts + "stop --env-file " + own.envFile.string()).c_str()), 0);
    platform::xmpp::testing::FakeXmppServer::Options taken;
    taken.domain = "im.brevano.test";
    taken.port = before.at("c2s_port").get<uint16_t>();
    platform::xmpp::testing::FakeXmppServer other(taken);
    ASSERT_EQ(other.port(), taken.port);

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
