// Every scenario of scenarios/ walked on its own by the application (build/app/brevano --scenario
// FILE --shots FOLDER), against the two servers as scripts/run starts them: the API server with its
// store in the application's home, registering its members' accounts on the messaging service and
// sending the SMS code the scenarios type, the messaging service with a senior of the home list
// chatting back on the messaging account of its login, the photo library and camera picture of
// scenarios/pictures, and the camera's
// movie, the microphone's sound and the position of scenarios/media. Nothing is arranged for a
// particular scenario beyond the variables its "#env" lines ask for (the loopback call engine). The
// pictures are kept in the build folder ("scenario-shots/walk/<scenario>").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "SdkClientPath.h"  // BREVANO_SDK_CLIENT
#include "tests/app/Shell/Scenario/ScenarioSupport.h"
#include "tools/apiserver/ApiServer.h"

namespace fs = std::filesystem;

namespace {

using scenariotest::MessagingService;
using scenariotest::readFile;

std::vector<std::string> scenarioFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(BREVANO_SOURCE_DIR) / "scenarios"))
        if (entry.path().extension() == ".txt") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The messaging password a member's login at the API server hands it ("" when it fails), with the
// password the fixtures' members log in with.
std::string messagingPasswordOf(const apiserver::ApiServer& api, const std::string& phone) {
    auto reply = httplib::Client("127.0.0.1", api.port())
                     .Post("/member/login", httplib::Params{{"sMobile", phone}, {"sPass", "demo1234"}});
    const auto login = platform::Value::parse(reply ? reply->body : "", nullptr, false);
    if (!login.is_object() || !login.contains("info") || !login["info"].is_object()) return "";
    return login["info"].value("sNimbrelPass", "");
}

class ScenarioWalkTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ScenarioWalkTest, WalksOnItsOwnAgainstTheServersOfTheRunScript) {
    const std::string name = GetParam();
    const std::string stem = fs::path(name).stem().string();
    fs::path folder = fs::path(std::getenv("BREVANO_HOME")) / ("walk-" + stem);
    fs::path shots = fs::path(BREVANO_BINARY_DIR) / "scenario-shots" / "walk" / stem;
    fs::remove_all(shots);
    fs::create_directories(shots);
    fs::create_directories(folder / "home" / "apiserver");

    MessagingService service(folder);
    ASSERT_TRUE(service.started()) << "the messaging service did not start";
    apiserver::ApiServer api;
    const platform::Value& member = (*api.fixture("member/login"))["info"];
    const platform::Value& senior = (*api.fixture("app/page"))["info"]["arrSenior"][0];
    api.setMessagingService(service.env()["rest_base_url"], service.env()["admin_secret"]);
    api.setFixedSmsCode(scenariotest::kSmsCode);
    api.openStore((folder / "home" / "apiserver" / "apiserver.sqlite").string());
    ASSERT_TRUE(api.start());
    // The senior chats with the messaging password of its own login, as scripts/run has it.
    const std::string seniorPassword = messagingPasswordOf(api, senior["sLoginName"]);
    ASSERT_FALSE(seniorPassword.empty()) << "the senior's login at the API server failed";
    const fs::path pictures = fs::path(BREVANO_SOURCE_DIR) / "scenarios" / "pictures";
    setenv("BREVANO_PHOTO_LIBRARY", (pictures / "library").c_str(), 1);
    setenv("BREVANO_CAMERA_PICTURE", (pictures / "camera.jpg").c_str(), 1);
    const fs::path media = fs::path(BREVANO_SOURCE_DIR) / "scenarios" / "media";
    setenv("BREVANO_CAMERA_MOVIE", (media / "movie.mov").c_str(), 1);
    setenv("BREVANO_MICROPHONE", (media / "voice.wav").c_str(), 1);
    setenv("BREVANO_LOCATION", "39.9929,116.3103,北京市海淀区颐和园路5号", 1);
    // The second client of the scenarios' `peer` lines: the senior.
    const std::string seniorName = senior["sLoginName"], seniorId = senior["ID"], seniorNick = senior["sName"];
    const std::string seniorAccount = seniorName + ":" + seniorPassword;
    setenv("BREVANO_PEER_CLIENT", BREVANO_SDK_CLIENT, 1);
    setenv("BREVANO_PEER_ACCOUNT", seniorAccount.c_str(), 1);

    // The senior chatting back as scripts/run starts it: greeting the member, echoing; its account
    // in the environment (a command line is anyone's to read).
    const std::string memberName = member["sLoginName"], peerHome = (folder / "peer").string(),
                      serviceFile = service.envFile();
    const int quiet = ::open((folder / "chatpeer.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto chatPeer = testsupport::ChildProcess::spawn(
        std::string(BREVANO_BINARY_DIR) + "/tools/chatpeer/chatpeer",
        {"--to", memberName, "--head-id", seniorId, "--nickname", seniorNick, "--echo", "--greet",
         "你好，我是" + seniorNick + "，有问题随时问我"},
        {{"BREVANO_HOME", peerHome}, {"BREVANO_IM_SERVICE", serviceFile}, {"BREVANO_PEER_ACCOUNT", seniorAccount}},
        nothing, quiet, quiet);
    ::close(quiet);
    ::close(nothing);

    int rc = scenariotest::walkScenario(name, api.baseURL(), service, folder, shots);
    chatPeer.kill(SIGTERM);
    // The peer leaves on SIGTERM (with 0 once logged in); a failure status or another signal (a
    // crash, a sanitizer's report) fails the walk.
    const auto peerEnd = chatPeer.wait();
    EXPECT_TRUE(peerEnd.code <= 0 && (peerEnd.signal == 0 || peerEnd.signal == SIGTERM))
        << readFile(folder / "chatpeer.log");
    ASSERT_EQ(rc, 0) << readFile(folder / "app.log") << "the chat peer:\n" << readFile(folder / "chatpeer.log");
    EXPECT_FALSE(fs::is_empty(shots)) << "a scenario shows what it walked";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioWalkTest, ::testing::ValuesIn(scenarioFiles()), [](const auto& info) {
    std::string label = fs::path(info.param).stem().string();
    std::replace(label.begin(), label.end(), '-', '_');
    return label;
});

}  // namespace
