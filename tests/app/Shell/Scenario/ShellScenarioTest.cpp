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
#include "ScenarioSupport.h"
#include "platform/foundation/Value.h"
#include "tools/apiserver/ApiServer.h"

namespace fs = std::filesystem;

namespace {

using scenariotest::MessagingService;
using scenariotest::readFile;

TEST(ShellScenarioTest, FirstLaunchIntroHomeLoginPromptLoginAndTabs) {
    fs::path folder = fs::path(std::getenv("BREVANO_HOME")) / "scenario";
    fs::create_directories(folder / "shots");
    MessagingService service(folder);
    ASSERT_TRUE(service.started()) << "the messaging service did not start";
    ASSERT_TRUE(service.addAccount("13800138000", "nb_8c1f2e7a"));
    apiserver::ApiServer api;
    ASSERT_TRUE(api.start());

    int rc = scenariotest::walkScenario("shell-login.txt", api.baseURL(), service, folder, folder / "shots");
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
