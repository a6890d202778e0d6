// The web tools' part of tests/app/web-share-pickers.txt (the sections before its "# ---- pickers"
// line), walked on the launched application against the local API server: a web page screen
// opened on the personal centre's stack as the personal centre opens it, the page's commands sent
// between the sections the way a page sends them.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "BuildPaths.h"
#include "WebTestSupport.h"
#include "app/Shell/AppDelegate.h"
#include "platform/ui/Window.h"
#include "platform/ui/scenario/Scenario.h"

namespace fs = std::filesystem;

namespace {

using webtest::WebTest;

// The sections before the pickers marker, each starting at a "# ---- " line.
std::vector<std::string> webSections() {
    // If the file cannot be opened, the loop below reads nothing and the list stays empty, so the
    // size check in the test fails instead of running anything.
    std::ifstream in(std::string(BREVANO_SOURCE_DIR).append("/tests/app/web-share-pickers.txt"));
    std::vector<std::string> sections;
    std::string line;
    while (std::getline(in, line)) {
        if (line == "# ---- pickers") break;
        if (line.rfind("# ---- ", 0) == 0) sections.emplace_back();
        // Lines before the first "# ---- " header are dropped because no section exists yet. The
        // header line itself becomes the first line of its section, and every kept line gets its
        // newline back.
        if (!sections.empty()) sections.back().append(line).append("\n");
    }
    return sections;
}

TEST_F(WebTest, ScenarioPageShareAndPictureUpload) {
    auto sections = webSections();
    // The five sections are run as indexes 0 to 4, in order, between the commands sent below.
    ASSERT_EQ(sections.size(), 5u) << "tests/app/web-share-pickers.txt: the web sections";
    share->setInstalled(false, true);
    // The ID "1234" in this canned upload reply is the value the page's callback must later
    // receive.
    server.setReply("attach/uploadpic",
                    apiserver::Reply::raw(R"({"status":{"code":1,"message":"上传成功"},"info":{"ID":"1234"}})",
                                          "application/json"));
    fs::path home = std::getenv("BREVANO_HOME");
    fs::path library = home / "photo-library", shots = home / "web-shots";
    fs::create_directories(library);
    fs::create_directories(shots);
    // overwrite_existing keeps a second run from throwing, because copy_file fails when the target
    // already exists.
    fs::copy_file(std::string(BREVANO_SOURCE_DIR).append("/resources/images/StartPage_0@2x.jpg"), library / "a.jpg",
                  fs::copy_options::overwrite_existing);
    setenv("BREVANO_PHOTO_LIBRARY", library.c_str(), 1);
    ui::scenario::ScenarioRunner runner(shots.string());
    // The check is an EXPECT, so a failure is reported with its section index. The result is
    // returned so that the test stops early, since each later section relies on the screen state
    // the earlier ones left behind.
    auto run = [&](size_t i) {
        auto result = runner.run(sections[i]);
        EXPECT_TRUE(result.ok) << "section " << i << ": " << result.error;
        return result.ok;
    };

    // The personal centre's "关于我们" row.
    DataModel::getModel().setSessionKey("demo-key");
    tab().setSelectedIndex(3);
    auto screen = std::make_shared<NewWebPageViewController>();
    screen->setStartPage(pageURL("apph5/aboutus?SID=demo-key"));
    screen->setTitle("关于我们");
    screen->setLbType("0");
    screen->setRbType("0");
    screen->setHidesBottomBarWhenPushed(true);
    AppDelegate::pushViewController(screen, true);
    ui::testing::runUntilIdle();
    ui::testing::advance(0.1);
    ASSERT_TRUE(waitLoaded(screen));
    if (!run(0)) return;
    EXPECT_EQ(server.requestsFor("apph5/aboutus").size(), 1u);

    send(screen, {"7", "关于我们", "Brevano：考研路上有学长学姐同行", pageURL("apph5/invite")});
    if (!run(1) || !run(2)) return;
    const auto calls = share->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "isWXAppInstalled"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "runPlatform wxtimeline"), 0);
    EXPECT_TRUE(tab().shareView()->isHidden());

    send(screen, {"6"});
    if (!run(3)) return;
    // If the upload never arrives, the failure message lists every request path the server saw.
    ASSERT_TRUE(waitForRequests("attach/uploadpic", 1)) << [&] {
        std::string all;
        for (const auto& r : server.requests()) all.append(r.path).append(" ");
        return all;
    }();
    // The screen first evaluates its session script. Waiting for a different last script skips
    // that one and catches the upload callback.
    ASSERT_TRUE(waitFor(
        [&] { return !scriptsOf(screen).empty() && scriptsOf(screen).back() != "Velloq.session=\"demo-key\""; }));
    EXPECT_EQ(scriptsOf(screen).back(), R"(uploadPicCallback("1234"))");
    if (!run(4)) return;

    // These are the screenshot names the scenario sections write into the shots directory; each
    // one must exist as a PNG.
    for (const char* shot : {"web-page", "share-panel", "share-toast", "share-closed", "picture-sheet", "photo-library",
                             "web-page-uploaded"})
        EXPECT_TRUE(fs::exists(shots / (std::string(shot) + ".png"))) << shot;
}

}  // namespace
