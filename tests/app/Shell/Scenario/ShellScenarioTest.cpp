// scenarios/shell-login.txt walked headless by the application itself (build/app/brevano), against
// the local API server and a messaging service of its own with the login reply's member.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "BuildPaths.h"
#include "platform/foundation/Value.h"
#include "tools/apiserver/ApiServer.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A messaging service with the application's app key, stopped with the test.
class MessagingService {
public:
    explicit MessagingService(const fs::path& folder) : envFile_((folder / "im.json").string()) {
        started_ = run("start --app-key 'Tlifeth#Dvdlmpu'") == 0;
        if (started_) env_ = platform::Value::parse(readFile(envFile_), nullptr, false);
    }
    ~MessagingService() {
        if (started_) run("stop");
    }
    bool started() const { return started_ && env_.is_object(); }
    const std::string& envFile() const { return envFile_; }
    const platform::Value& env() const { return env_; }

    // An account as the SDK registers one: through the REST API.
    bool addAccount(const std::string& name, const std::string& password) {
        httplib::Client client("127.0.0.1", env_["http_port"].get<int>());
        std::string path = env_["rest_base_url"].get<std::string>();
        path = path.substr(path.find('/', path.find("://") + 3)) + "/users";
        auto body = platform::Value{{"username", name}, {"password", password}}.dump();
        auto reply = client.Post(path, body, "application/json");
        return reply && reply->status == 200;
    }

private:
    int run(const std::string& command) {
        return std::system((std::string(BREVANO_SOURCE_DIR) + "/tools/testservice/" + command + " --env-file " +
                            envFile_ + " >/dev/null")
                               .c_str());
    }
    std::string envFile_;
    bool started_ = false;
    platform::Value env_;
};

TEST(ShellScenarioTest, FirstLaunchIntroHomeLoginPromptLoginAndTabs) {
    fs::path folder = fs::path(std::getenv("BREVANO_HOME")) / "scenario";
    fs::create_directories(folder / "shots");
    MessagingService service(folder);
    ASSERT_TRUE(service.started()) << "the messaging service did not start";
    ASSERT_TRUE(service.addAccount("13800138000", "nb_8c1f2e7a"));
    apiserver::ApiServer api;
    ASSERT_TRUE(api.start());

    std::string command = std::string("BREVANO_API_BASE=") + api.baseURL() +
                          " BREVANO_IM_SERVICE=" + service.envFile() + " BREVANO_HOME=" + (folder / "home").string() +
                          " " + BREVANO_BINARY_DIR + "/app/brevano --scenario " + BREVANO_SOURCE_DIR +
                          "/scenarios/shell-login.txt --shots " + (folder / "shots").string() + " >" +
                          (folder / "app.log").string() + " 2>&1";
    int rc = std::system(command.c_str());
    ASSERT_EQ(rc, 0) << readFile(folder / "app.log");

    for (const char* shot : {"intro-1", "intro-2", "intro-3", "home", "personal", "login", "login-typed", "logged-in",
                             "messages", "circle", "home-logged-in"})
        EXPECT_GT(fs::file_size(folder / "shots" / (std::string(shot) + ".png")), 1000u) << shot;

    // The version check at launch and the login with what was typed.
    EXPECT_EQ(api.requestsFor("version/check").size(), 1u);
    auto logins = api.requestsFor("member/login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].formParams, (apiserver::Pairs{{"sMobile", "13800138000"}, {"sPass", "demo1234"}}));
    // And the messaging login with the reply's messaging password.
    std::string log = readFile(service.env()["log_file"].get<std::string>());
    EXPECT_NE(log.find("Authenticated as tlifeth#dvdlmpu_13800138000@"), std::string::npos);
}

}  // namespace
