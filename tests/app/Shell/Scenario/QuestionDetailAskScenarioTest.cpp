// scenarios/question-detail-ask.txt walked headless by the application itself (build/app/brevano),
// against the local API server and a messaging service of its own, with a camera that hands out one
// generated picture. Its pictures are kept in the build folder ("scenario-shots/question-detail-ask").
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BuildPaths.h"
#include "ScenarioSupport.h"
#include "tools/apiserver/ApiServer.h"
#include "tools/apiserver/Pictures.h"

namespace fs = std::filesystem;

namespace {

using scenariotest::MessagingService;
using scenariotest::param;
using scenariotest::readFile;

TEST(QuestionDetailAskScenarioTest, DetailBountyAskThroughCameraAndCropPostAndHistory) {
    fs::path folder = fs::path(std::getenv("BREVANO_HOME")) / "question-detail-ask";
    fs::path shots = fs::path(BREVANO_BINARY_DIR) / "scenario-shots" / "question-detail-ask";
    fs::remove_all(shots);
    fs::create_directories(shots);
    fs::create_directories(folder);

    // The camera's picture: what the application's camera takes on every shot.
    auto shot = apiserver::pictureForPath("/upload/orig/camera-shot.jpg");
    ASSERT_TRUE(shot);
    const fs::path cameraPicture = folder / "camera-shot.jpg";
    std::ofstream(cameraPicture, std::ios::binary) << shot->body;
    ::setenv("BREVANO_CAMERA_PICTURE", cameraPicture.c_str(), 1);

    MessagingService service(folder);
    ASSERT_TRUE(service.started()) << "the messaging service did not start";
    ASSERT_TRUE(service.addAccount("13800138000", "nb_8c1f2e7a"));
    apiserver::ApiServer api;
    ASSERT_TRUE(api.start());
    ASSERT_EQ(scenariotest::walkScenario("question-detail-ask.txt", api.baseURL(), service, folder, shots), 0)
        << readFile(folder / "app.log");

    for (const char* name : {"question-detail", "answer-with-picture", "bounty-sheet", "bounty-raised", "ask",
                             "picture-sheet", "camera", "crop", "ask-with-picture", "subject-grid", "subject-chosen",
                             "posted", "questions-after-post", "history-questions", "history-answers"})
        EXPECT_GT(fs::file_size(shots / (std::string(name) + ".png")), 1000u) << name;

    // The own question's answers and its bounty raise.
    auto answers = api.requestsFor("ask/answerlist");
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(param(answers.front(), "AskID"), "9001");
    auto raises = api.requestsFor("ask/setprize");
    ASSERT_EQ(raises.size(), 1u);
    EXPECT_EQ(param(raises[0], "AskID"), "9001");
    EXPECT_EQ(param(raises[0], "lPrize"), "");

    // The camera's picture went up as an "Ask" picture before the post, which carries its id.
    auto uploads = api.requestsFor("attach/uploadpic");
    ASSERT_FALSE(uploads.empty());
    EXPECT_EQ(param(uploads.back(), "sType"), "Ask");
    auto posts = api.requestsFor("ask/ask");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(param(posts[0], "sDescription"), "复试的英语口语要准备哪些话题？");
    EXPECT_EQ(param(posts[0], "sAttach"), "20150601093012_4f7a.jpg");
    EXPECT_EQ(param(posts[0], "SpecialityID"), "politics");
    EXPECT_EQ(param(posts[0], "lPrize"), "");
    // The list reloaded after the post; the history asked both of the member's lists.
    EXPECT_GE(api.requestsFor("ask/asklist").size(), 2u);
    ASSERT_FALSE(api.requestsFor("ask/myask").empty());
    EXPECT_EQ(param(api.requestsFor("ask/myask")[0], "MemberID"), "10086");
    EXPECT_FALSE(api.requestsFor("ask/myanswer").empty());
}

}  // namespace
