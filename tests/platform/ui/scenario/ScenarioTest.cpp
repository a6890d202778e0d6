// The scenario runner: a scenario walks a small screen and writes its shots; a bad line fails
// with its number and what was not found.
#include <gtest/gtest.h>

#include "BuildPaths.h"

#include <filesystem>

#include "SampleScreen.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/scenario/Scenario.h"
#include "platform/ui/testing/Testing.h"

using ui::scenario::ScenarioRunner;

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

class ScenarioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
        login = std::make_shared<sample::LoginScreen>();
        nav = ui::NavigationController::withRoot(login);
        ui::testing::showInWindow(nav);
        folder = std::filesystem::path(BREVANO_BINARY_DIR) / "scenario-shots" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);
    }
    std::shared_ptr<sample::LoginScreen> login;
    std::shared_ptr<ui::NavigationController> nav;
    std::filesystem::path folder;
};

TEST_F(ScenarioTest, SampleScenarioWalksTheScreenAndWritesItsShots) {
    ScenarioRunner runner(folder.string());
    auto result = runner.runFile(std::string(BREVANO_SOURCE_DIR) + "/tests/platform/ui/scenario/sample-login.scenario");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(login->logins, 1);
    EXPECT_EQ(login->field->text(), "小明");
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    std::vector<std::string> names;
    for (auto& s : result.shots) {
        names.push_back(std::filesystem::path(s).stem().string());
        EXPECT_GT(std::filesystem::file_size(s), 1000u) << s;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"form", "typing", "greeting", "greeting-scrolled"}));
}

TEST_F(ScenarioTest, FailingLinesNameTheLineAndWhatWasMissing) {
    struct Case {
        std::string script;
        int line;
        std::string says;
    };
    std::vector<Case> cases = {
        {"# start\n\ntap 注册\n", 3, "nothing on show reads or is tagged \"注册\""},
        {"tap 用户名\ntype 小明\nexpect 小红\n", 3, "no visible text contains \"小红\""},
        {"type abc\n", 1, "no text input is being edited"},
        {"tapAt 10\n", 1, "expected two numbers"},
        {"drag 1 2 3 x\n", 1, "expected four numbers"},
        {"advance soon\n", 1, "expected a number of seconds"},
        {"shot ../escape\n", 1, "expected a plain picture name"},
        {"swipe left\n", 1, "unknown command \"swipe\""},
        {"tap 42\n", 1, "nothing on show reads or is tagged \"42\""},
        {"rotate sideways\n", 1, "expected portrait, left, right or upside-down"},
        {"pinch 10 20\n", 1, "expected a window point and a positive factor"},
        {"pinch 10 20 0\n", 1, "expected a window point and a positive factor"},
    };
    for (auto& c : cases) {
        login->field->resignFirstResponder();
        ScenarioRunner runner(folder.string());
        auto result = runner.run(c.script);
        EXPECT_FALSE(result.ok) << c.script;
        EXPECT_EQ(result.failedLine, c.line) << c.script;
        EXPECT_EQ(result.error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << result.error;
        EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
    }
    // A tag reaches the view that carries it.
    login->button->setTag(42);
    ScenarioRunner runner(folder.string());
    EXPECT_TRUE(runner.run("tap 42\n").ok);
    EXPECT_EQ(login->logins, 1);
}

TEST_F(ScenarioTest, RegisteredCommandsGetTheirArgumentAndReportTheirFailure) {
    std::vector<std::string> heard;
    ui::scenario::registerCommand("greet", [&](const std::string& argument) {
        heard.push_back(argument);
        return argument == "nobody" ? std::string("nobody to greet") : std::string();
    });
    // A built-in command keeps its meaning.
    ui::scenario::registerCommand("expect", [&](const std::string&) { return std::string("shadowed"); });
    ScenarioRunner runner(folder.string());
    auto result = runner.run("greet 小明 and 小红\nexpect 用户名\ngreet nobody\n");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedLine, 3);
    EXPECT_EQ(result.error, "line 3: greet nobody: nobody to greet");
    EXPECT_EQ(heard, (std::vector<std::string>{"小明 and 小红", "nobody"}));
}

// "rotate" holds the device so; the sample's upright screens stay upright.
TEST_F(ScenarioTest, RotateHoldsTheDeviceSo) {
    ScenarioRunner runner(folder.string());
    for (auto [word, held] : {std::pair{"left", ui::DeviceOrientation::LandscapeLeft},
                              std::pair{"upside-down", ui::DeviceOrientation::PortraitUpsideDown},
                              std::pair{"right", ui::DeviceOrientation::LandscapeRight},
                              std::pair{"portrait", ui::DeviceOrientation::Portrait}}) {
        auto result = runner.run(std::string("rotate ") + word + "\n");
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(ui::Device::orientation(), held) << word;
        EXPECT_EQ(ui::testing::keyWindow()->interfaceOrientation(), ui::InterfaceOrientation::Portrait) << word;
    }
}

// "pinch" draws two fingers apart at a window point, in steps, until their distance has grown by
// the factor; the recognisers under the point follow it to its end.
TEST_F(ScenarioTest, PinchSpreadsTwoFingersAtAPoint) {
    auto pinch = std::make_shared<ui::PinchGestureRecognizer>();
    std::vector<double> scales;
    pinch->addTarget(login, [&](ui::GestureRecognizer&) { scales.push_back(pinch->scale()); });
    login->view()->addGestureRecognizer(pinch);
    ScenarioRunner runner(folder.string());
    auto result = runner.run("pinch 160 400 2\n");
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_FALSE(scales.empty());
    EXPECT_NEAR(scales.back(), 2, 1e-9);
    EXPECT_GT(scales.size(), 2u);
    EXPECT_EQ(pinch->state(), ui::GestureRecognizer::State::Ended);
}

// "wait" lets the loop run until the text shows: a delayed change within the time holds, one after
// it fails the line, as do a missing text or time.
TEST_F(ScenarioTest, WaitRunsTheLoopUntilTheTextShows) {
    auto late = std::make_shared<ui::Label>(ui::Rect{10, 300, 200, 20});
    login->view()->addSubview(late);
    platform::dispatch::Queue::main()->after(1.5, [late] { late->setText("回复到了"); });
    ScenarioRunner runner(folder.string());
    auto result = runner.run("wait 回复到了 1\n");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("no visible text contained \"回复到了\" within 1 s"), std::string::npos)
        << result.error;
    EXPECT_TRUE(runner.run("wait 回复到了 1\nexpect 回复到了\n").ok);
    for (const char* bad : {"wait 回复到了\n", "wait 5\n", "wait 回复 soon\n"})
        EXPECT_NE(runner.run(bad).error.find("expected a text and a number of seconds"), std::string::npos) << bad;
}

// "gone" lets the loop run until the text no longer shows (a busy panel that takes the touches, say):
// one that goes within the time holds, one that stays longer fails the line.
TEST_F(ScenarioTest, GoneRunsTheLoopUntilTheTextNoLongerShows) {
    auto busy = std::make_shared<ui::Label>(ui::Rect{10, 300, 200, 20});
    busy->setText("正在登录...");
    login->view()->addSubview(busy);
    platform::dispatch::Queue::main()->after(1.5, [busy] { busy->setHidden(true); });
    ScenarioRunner runner(folder.string());
    auto result = runner.run("gone 正在登录 1\n");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("some visible text still contained \"正在登录\" after 1 s"), std::string::npos)
        << result.error;
    EXPECT_TRUE(runner.run("gone 正在登录 1\ngone 正在登录 0\n").ok);
    EXPECT_NE(runner.run("gone 5\n").error.find("expected a text and a number of seconds"), std::string::npos);
}

}  // namespace
