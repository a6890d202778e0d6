// scenarios/home-questions.txt walked headless by the application itself (build/app/brevano),
// against the local API server and a messaging service of its own. Its pictures are kept in the
// build folder ("scenario-shots/home-questions").
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BuildPaths.h"
#include "ScenarioSupport.h"
#include "tools/apiserver/ApiServer.h"

namespace fs = std::filesystem;

namespace {

using platform::Value;
using scenariotest::MessagingService;
using scenariotest::param;
using scenariotest::readFile;

// A full first page of the home list (20 rows) made from the fixture's rows, so that the footer has
// a next page to ask for.
std::string fullHomePage(const apiserver::ApiServer& api) {
    Value reply = *api.fixture("app/page");
    const Value rows = reply["info"]["arrSenior"];
    Value page = Value::array();
    for (int i = 0; i < 20; ++i) {
        Value row = rows[size_t(i) % rows.size()];
        std::string id = std::to_string(21000 + i);
        row["ID"] = id;
        row["sAvatar"] = "http://127.0.0.1:8680/avatar/" + id + "/180x180.jpg";
        page.push_back(row);
    }
    reply["info"]["arrSenior"] = page;
    reply["info"]["PaginationID"] = "21019";
    return api.withOwnAddress(reply.dump());
}

TEST(HomeQuestionsScenarioTest, HomeFooterLoginQuestionListFilterAndPictures) {
    fs::path folder = fs::path(std::getenv("BREVANO_HOME")) / "home-questions";
    fs::path shots = fs::path(BREVANO_BINARY_DIR) / "scenario-shots" / "home-questions";
    fs::remove_all(shots);
    fs::create_directories(shots);
    MessagingService service(folder);
    ASSERT_TRUE(service.started()) << "the messaging service did not start";
    ASSERT_TRUE(service.addAccount("13800138000", "nb_8c1f2e7a"));
    apiserver::ApiServer api;
    ASSERT_TRUE(api.start());
    // The first page is a full one, at launch and again after the login; the page after it is the
    // fixture's shorter one.
    api.setReply("app/page", apiserver::Reply::raw(fullHomePage(api), "application/json; charset=utf-8"));

    auto walk = std::async(std::launch::async, [&] {
        return scenariotest::walkScenario("home-questions.txt", api.baseURL(), service, folder, shots);
    });
    auto waitUntil = [&](const std::function<bool()>& done) {
        while (!done() && walk.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            ;
    };
    waitUntil([&] { return !api.requestsFor("member/login").empty(); });
    waitUntil([&] { return api.requestsFor("app/page").size() >= 2; });
    api.setReply("app/page", apiserver::Reply::fixture());
    ASSERT_EQ(walk.get(), 0) << readFile(folder / "app.log");

    for (const char* shot :
         {"home", "home-banner-step", "login-prompt", "home-footer", "home-next-page", "questions", "questions-bounty",
          "filter-panel", "questions-math", "picker-provinces", "picker-speciality", "questions-other-speciality",
          "picture-browser", "questions-after-browser"})
        EXPECT_GT(fs::file_size(shots / (std::string(shot) + ".png")), 1000u) << shot;

    // The home list: the first page without a cursor, the footer's with the full page's cursor (a
    // loaded machine may bring the reload after the login later than the footer's).
    auto pages = api.requestsFor("app/page");
    ASSERT_GE(pages.size(), 2u);
    EXPECT_EQ(param(pages.front(), "PaginationID"), "");
    EXPECT_TRUE(std::any_of(pages.begin(), pages.end(),
                            [&](const auto& page) { return param(page, "PaginationID") == "21019"; }));
    EXPECT_EQ(api.requestsFor("member/login").size(), 1u);

    // The question list: both tabs, then the first with "数学" and with the picker's speciality.
    std::vector<std::pair<std::string, std::string>> asked;
    for (const auto& request : api.requestsFor("ask/asklist"))
        asked.emplace_back(param(request, "lType"), param(request, "SpecialityID"));
    ASSERT_GE(asked.size(), 4u);
    EXPECT_EQ(asked[0], (std::pair<std::string, std::string>{"1", ""}));
    EXPECT_EQ(asked[1], (std::pair<std::string, std::string>{"2", ""}));
    EXPECT_NE(std::find(asked.begin(), asked.end(), std::pair<std::string, std::string>{"1", "math"}), asked.end());
    EXPECT_EQ(asked.back(), (std::pair<std::string, std::string>{"1", "50105"}));  // 中国古代文学
    EXPECT_EQ(api.requestsFor("fieldenum/province").size(), 1u);
}

}  // namespace
