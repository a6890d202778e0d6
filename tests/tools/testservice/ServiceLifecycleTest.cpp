// Starting and stopping the local messaging service: quick, as a non-root user, and leaving no
// process or folder behind.
#include "ServiceClient.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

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
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    if (text.empty() || end == std::string::npos || end + 2 >= text.size()) return false;
    return text[end + 2] != 'Z' && text[end + 2] != 'X';
}

class ServiceLifecycle : public TestServiceTest {};

TEST_F(ServiceLifecycle, FixtureServiceRunsAsANonRootUser) {
    const auto env = readJson(std::getenv("BREVANO_TESTSERVICE_ENV"));
    const long pid = env.at("pid").get<long>();
    ASSERT_TRUE(alive(pid));
    const long uid = uidOf(pid);
    EXPECT_GT(uid, 0);
    EXPECT_LT(env.at("startup_seconds").get<double>(), 10.0);
}

TEST_F(ServiceLifecycle, StartsWithinTenSecondsAndStopsLeavingNothingBehind) {
    const auto envFile = std::filesystem::temp_directory_path() / uniqueName("testservice-env-") / "env.json";
    const std::string script = std::string(BREVANO_SOURCE_DIR) + "/tools/testservice/";
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(
        std::system((script + "start --app-key acme#chat --env-file " + envFile.string() + " >/dev/null").c_str()), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_LT(seconds, 10.0);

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

    ASSERT_EQ(std::system((script + "stop --env-file " + envFile.string()).c_str()), 0);
    EXPECT_FALSE(alive(pid));
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_FALSE(std::filesystem::exists(envFile));
    std::filesystem::remove_all(envFile.parent_path());
}

}  // namespace
