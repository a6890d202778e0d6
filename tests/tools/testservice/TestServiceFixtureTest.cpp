// The testservice fixture hands a running service to the tests that declare it; without one they
// fail with the reason.
#include "TestService.h"

#include "BuildPaths.h"
#include "ChildProcess.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool acceptsConnections(const std::string& host, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

class TestServiceFixture : public TestServiceTest {};

TEST_F(TestServiceFixture, namesARunningServiceWithItsCaAndAccounts) {
    EXPECT_TRUE(acceptsConnections(service().host, service().c2sPort));
    EXPECT_TRUE(std::filesystem::exists(service().caFile));
    EXPECT_NE(service().chatDomain, service().groupDomain);
    const auto& alice = service().account("alice");
    EXPECT_EQ(alice.jid, "alice@" + service().chatDomain);
    EXPECT_FALSE(alice.password.empty());
    EXPECT_THROW(service().account("nobody"), std::out_of_range);
}

// The first test of the program's suite, as --gtest_list_tests names it ("Suite." then its tests,
// indented), or "" when it has none.
std::string firstTestOf(const std::string& program, const std::string& suite) {
    const auto listed =
        testsupport::runCommand("'" + program + "' --gtest_list_tests --gtest_filter='" + suite + ".*'");
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("  ", 0) == 0) return suite + "." + line.substr(2, line.find_first_of(" \t", 2) - 2);
    return "";
}

// gtest's mark of a skipped test. ctest takes a test whose output holds it for skipped, and passes
// it: a failure of this test never shows the mark, not even in the text of a check.
const std::string kSkipMark = std::string("[  SKIPPED") + " ]";

// A child's output as a failure of this test shows it.
std::string withoutSkipMark(std::string output) {
    for (size_t at; (at = output.find(kSkipMark)) != std::string::npos;)
        output.replace(at, kSkipMark.size(), "[  skipped ]");
    return output;
}

// Service tests run as ctest runs them for scripts/test (a program on one test, the fixture's env
// file named, no skip asked: scripts/test clears that) where the service did not start, and as a
// developer runs them by hand. The base of the SDK's service tests and the chat list, friends and
// messaging screens' fixtures each look for the service: a test of each is run.
TEST(ServiceTestsWithoutTheService, FailWithTheReasonAndSkipOnlyWhenADeveloperAsks) {
    const std::filesystem::path folder = std::filesystem::path(std::getenv("BREVANO_HOME")) / "no-service";
    std::filesystem::create_directories(folder);
    const std::string missing = (folder / "env.json").string();  // the fixture failed before writing it
    const std::string garbled = (folder / "garbled.json").string();
    std::ofstream(garbled) << R"({"host": )";
    struct Run {
        const char* what;
        std::string envFile;
        const char* skipAsked;
        bool skipped;
        std::string reason;
    };
    const Run runs[] = {
        {"through ctest, the fixture not started", missing, "", false, "no env file at " + missing},
        {"through ctest, its env file garbled, a skip asked", garbled, "1", false, "unreadable test service env file"},
        {"by hand without the fixture", "", "", false, "BREVANO_TESTSERVICE_ENV is not set"},
        {"by hand, a skip asked", "", "1", true, "BREVANO_TESTSERVICE_ENV is not set"},
    };
    const std::string tests = std::string(BREVANO_BINARY_DIR) + "/tests/";
    const std::pair<std::string, std::string> programs[] = {
        {std::filesystem::read_symlink("/proc/self/exe").string(), "TestServiceFixture"},
        {tests + "test_app_chat_list", "ChatListScreenTest"},
        {tests + "test_app_friends", "FriendListTest"},
        {tests + "test_app_tab_messaging", "MessagingTest"},
    };
    for (const auto& [program, suite] : programs) {
        const std::string test = firstTestOf(program, suite);
        ASSERT_FALSE(test.empty()) << program << " has no test of " << suite;
        for (const auto& run : runs) {
            SCOPED_TRACE(test + ", " + run.what);
            const auto ran = testsupport::runCommand(
                "BREVANO_TESTSERVICE_ENV='" + run.envFile + "' BREVANO_SKIP_WITHOUT_SERVICE='" + run.skipAsked + "' '" +
                program + "' --gtest_filter='" + test + "' --gtest_also_run_disabled_tests 2>&1");
            const std::string report = withoutSkipMark(ran.output);
            EXPECT_NE(ran.output.find(run.reason), std::string::npos) << report;
            EXPECT_NE(ran.output.find("[ RUN      ] " + test), std::string::npos) << report;
            EXPECT_NE(ran.output.find("[  PASSED  ] 0 tests"), std::string::npos) << report;
            if (run.skipped) {
                EXPECT_EQ(ran.code, 0) << report;
                EXPECT_NE(ran.output.find(kSkipMark + " " + test), std::string::npos) << report;
                EXPECT_EQ(ran.output.find("[  FAILED  ]"), std::string::npos) << report;
            } else {
                EXPECT_EQ(ran.code, 1) << report;
                EXPECT_NE(ran.output.find("[  FAILED  ] " + test), std::string::npos) << report;
                EXPECT_EQ(ran.output.find(kSkipMark), std::string::npos) << report;
            }
        }
    }
}

}  // namespace
