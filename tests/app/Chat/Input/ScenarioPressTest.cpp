// The scenario command that holds a button: `press <text or tag> <seconds> [shot <name>]`.
#include <gtest/gtest.h>

#include "BuildPaths.h"

#include <filesystem>

#include "platform/dispatch/Clock.h"
#include "platform/ui/Control.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/scenario/Scenario.h"
#include "platform/ui/testing/Testing.h"

namespace {

namespace t = ui::testing;

// A screen with one hold-to-talk button that writes down when its finger went down and up.
struct PressScreen {
    std::shared_ptr<ui::ViewController> controller = std::make_shared<ui::ViewController>();
    std::shared_ptr<ui::Button> button = ui::Button::withType(ui::ButtonType::Custom);
    std::vector<std::pair<std::string, double>> events;

    PressScreen() {
        t::setUp();
        t::showInWindow(controller);
        // The title and the tag 7 are the two ways the scenario's `press` finds this button.
        button->setFrame({40, 400, 240, 36});
        button->setTitle("按住 说话");
        button->setTag(7);
        controller->view()->addSubview(button);
        // Each action records its event name with the clock's time into this screen's `events`,
        // one entry per touch-down or touch-up-inside.
        auto note = [this](const char* what) {
            return [this, what](ui::Control&) { events.emplace_back(what, platform::Clock::now()); };
        };
        button->addTarget(controller, note("down"), ui::TouchDown);
        button->addTarget(controller, note("up"), ui::TouchUpInside);
        // Lets showing the controller and adding the button settle before any scenario line looks
        // for the button.
        t::runUntilIdle();
    }
};

TEST(ScenarioPress, HoldsTheButtonOnTheClockThenLetsGo) {
    PressScreen screen;
    const auto folder = std::filesystem::path(BREVANO_BINARY_DIR) / "scenario-shots" / "press";
    ui::scenario::ScenarioRunner runner(folder.string());
    // Two holds: by title for 2.5 s, then by tag for 1 s with a shot, giving down, up, down, up.
    auto result = runner.run("press 按住 说话 2.5\npress 7 1 shot held\n");
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(screen.events.size(), 4u);
    EXPECT_EQ(screen.events[0].first, "down");
    EXPECT_EQ(screen.events[1].first, "up");
    // Times come from the clock the press advances, so each hold's span matches its seconds to
    // within 1e-6.
    EXPECT_NEAR(screen.events[1].second - screen.events[0].second, 2.5, 1e-6);
    EXPECT_NEAR(screen.events[3].second - screen.events[2].second, 1, 1e-6);
    ASSERT_EQ(result.shots.size(), 1u);
    // The shot's name becomes a file named after it with a .png extension.
    EXPECT_EQ(std::filesystem::path(result.shots[0]).filename(), "held.png");
}

TEST(ScenarioPress, LinesThatDoNotReadFailWithWhy) {
    PressScreen screen;
    ui::scenario::ScenarioRunner runner((std::filesystem::path(BREVANO_BINARY_DIR) / "scenario-shots").string());
    struct Case {
        const char* line;
        const char* says;
    } cases[] = {
        {"press 按住 说话", "expected a text or tag and a number of seconds"},
        {"press 3", "expected a text or tag and a number of seconds"},
        {"press 按住 说话 -1", "expected a text or tag and a number of seconds"},
        {"press 松开 3", "nothing on show reads or is tagged \"松开\""},
    };
    // Missing seconds, a single word, negative seconds and a text not on show each end the run
    // with an error naming the cause.
    for (const auto& c : cases) {
        auto result = runner.run(c.line);
        EXPECT_FALSE(result.ok) << c.line;
        EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
    }
    // No failing line got as far as touching the button.
    EXPECT_TRUE(screen.events.empty());
}

}  // namespace
