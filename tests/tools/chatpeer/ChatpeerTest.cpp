// The console chat peer (tools/chatpeer) in a child process, typed to through a pipe, with the
// member as an SDK client on the local messaging service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "BuildPaths.h"
#include "ChildProcess.h"
#include "SdkClient.h"
#include "TestService.h"
#include "tests/tools/testservice/ServiceClient.h"

namespace {

using testsupport::ChildProcess;
using testsupport::SdkClient;

class ChatpeerTest : public TestServiceTest {};

TEST_F(ChatpeerTest, GroupInvitesTheMemberAndGWritesInTheGroup) {
    const std::string home = std::getenv("BREVANO_HOME");
    const auto member = testservice::registerUser(service(), "member");
    const auto senior = testservice::registerUser(service(), "senior");
    auto client = SdkClient::start(home + "/member");
    ASSERT_TRUE(client->useService(service())["error"].is_null());
    ASSERT_TRUE(client->request("login " + member.name + " " + member.password)["error"].is_null());

    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The account in the environment, as scripts/run gives it (a command line is anyone's to read).
    auto peer = ChildProcess::spawn(std::string(BREVANO_BINARY_DIR) + "/tools/chatpeer/chatpeer", {"--to", member.name},
                                    {{"BREVANO_HOME", home + "/senior"},
                                     {"BREVANO_IM_SERVICE", service().envFile},
                                     {"BREVANO_PEER_ACCOUNT", senior.name + ":" + senior.password}},
                                    input[0], quiet, quiet);
    ::close(input[0]);
    ::close(quiet);
    auto type = [&](const std::string& line) {
        const std::string out = line + "\n";
        ASSERT_EQ(::write(input[1], out.data(), out.size()), ssize_t(out.size()));
    };

    // Before "/group" there is no group to write in: nothing is sent.
    type("/g 太早了");
    type("/group 考研学习群");
    std::string id;
    for (int i = 0; i < 300 && id.empty(); ++i) {
        const auto groups = client->request("groupList");
        for (const auto& group : groups["groups"])
            if (group.value("subject", "") == "考研学习群" && group.value("owner", "") == senior.name)
                id = group.value("id", "");
        if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(id.empty()) << "the member never joined the group";

    type("/g 大家好");
    const auto received = client->waitForEvent("didReceiveMessage", 1, 30);
    ASSERT_FALSE(received.is_null());
    const auto& message = received["message"];
    EXPECT_TRUE(message.value("isGroup", false));
    EXPECT_EQ(message.value("chatter", ""), id);
    EXPECT_EQ(message["bodies"][0].value("text", ""), "大家好");

    ::close(input[1]);
    peer.kill(SIGTERM);
    const auto end = peer.wait();
    EXPECT_TRUE(end.code <= 0 && (end.signal == 0 || end.signal == SIGTERM));
}

}  // namespace
