// Device orientation: the window turns with the device only when the screen on top allows the new
// orientation, its bounds swapping width and height; the controllers on show hear of the turn in
// order, each seeing the bounds of its moment; a screen that allows no other brings the window back.
#include <gtest/gtest.h>

#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;

namespace {

std::vector<std::string> turns;

std::string sizeText(Size s) { return std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)); }

// Writes each rotation callback into `turns` with the controller's view size at that moment.
template <class Base>
class Turning : public Base {
public:
    Turning(std::string name, unsigned allowed) : name_(std::move(name)), allowed_(allowed) {}
    unsigned supportedInterfaceOrientations() const override { return allowed_; }
    void willRotateToInterfaceOrientation(InterfaceOrientation, double duration) override {
        note("willRotate", duration);
    }
    void willAnimateRotationToInterfaceOrientation(InterfaceOrientation, double duration) override {
        note("willAnimate", duration);
    }
    void didRotateFromInterfaceOrientation(InterfaceOrientation) override { note("didRotate", 0); }

private:
    void note(const std::string& step, double duration) {
        EXPECT_TRUE(step == "didRotate" || duration == Window::kRotationDuration);
        turns.push_back(name_ + "." + step + " " + sizeText(this->view()->bounds().size));
    }
    std::string name_;
    unsigned allowed_;
};

using TurningScreen = Turning<ViewController>;

class OrientationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        turns.clear();
    }
};

struct TurnCase {
    const char* name;
    unsigned allowed;
    DeviceOrientation held;
    InterfaceOrientation shown;
    Size bounds;
};

void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.name; }

class OrientationTurnTest : public OrientationTest, public ::testing::WithParamInterface<TurnCase> {};

// The device held each way under a screen in a navigation controller: the window shows in the
// device's orientation when the screen allows it, else stays as it is.
TEST_P(OrientationTurnTest, TheWindowTurnsOnlyToAnOrientationTheScreenOnTopAllows) {
    const TurnCase& c = GetParam();
    auto window =
        ui::testing::showInWindow(NavigationController::withRoot(std::make_shared<TurningScreen>("screen", c.allowed)));
    const bool turned = ui::testing::turnDevice(c.held);
    EXPECT_EQ(turned, c.shown == interfaceOrientationFor(c.held));
    EXPECT_EQ(window->interfaceOrientation(), c.shown);
    EXPECT_EQ(window->bounds(), (Rect{0, 0, c.bounds.width, c.bounds.height}));
    EXPECT_EQ(window->rootViewController()->view()->frame(), window->bounds());
    EXPECT_EQ(window->topScreen()->interfaceOrientation(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, OrientationTurnTest,
    ::testing::Values(TurnCase{"portrait_only_refuses_left",
                               InterfaceOrientationMaskPortrait,
                               DeviceOrientation::LandscapeLeft,
                               InterfaceOrientation::Portrait,
                               {320, 568}},
                      // The interface turns against the device: held turned left, it shows turned right.
                      TurnCase{"all_turned_left",
                               InterfaceOrientationMaskAll,
                               DeviceOrientation::LandscapeLeft,
                               InterfaceOrientation::LandscapeRight,
                               {568, 320}},
                      TurnCase{"all_turned_right",
                               InterfaceOrientationMaskAll,
                               DeviceOrientation::LandscapeRight,
                               InterfaceOrientation::LandscapeLeft,
                               {568, 320}},
                      TurnCase{"all_upside_down",
                               InterfaceOrientationMaskAll,
                               DeviceOrientation::PortraitUpsideDown,
                               InterfaceOrientation::PortraitUpsideDown,
                               {320, 568}},
                      TurnCase{"all_but_upside_down_refuses_it",
                               InterfaceOrientationMaskPortrait | InterfaceOrientationMaskLandscape,
                               DeviceOrientation::PortraitUpsideDown,
                               InterfaceOrientation::Portrait,
                               {320, 568}},
                      // A screen that cannot show upright turns the window as soon as it is on show.
                      TurnCase{"landscape_only_held_upright",
                               InterfaceOrientationMaskLandscape,
                               DeviceOrientation::Portrait,
                               InterfaceOrientation::LandscapeRight,
                               {568, 320}}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

// Containers hear of a turn before their children: before it with the old bounds, inside its
// animation with the new ones laid out (the navigation bar as wide as the window), and after it,
// once the animation has run its course.
TEST_F(OrientationTest, CallbacksComeInOrderWithTheBoundsEachSees) {
    auto screen = std::make_shared<TurningScreen>("screen", InterfaceOrientationMaskAll);
    auto nav = std::make_shared<Turning<NavigationController>>("nav", InterfaceOrientationMaskAll);
    nav->setViewControllers({screen}, false);
    auto window = ui::testing::showInWindow(nav);
    turns.clear();

    Device::setOrientation(DeviceOrientation::LandscapeRight);
    EXPECT_EQ(turns, (std::vector<std::string>{"nav.willRotate 320x568", "screen.willRotate 320x568",
                                               "nav.willAnimate 568x320", "screen.willAnimate 568x320"}));
    EXPECT_EQ(nav->navigationBar()->frame().width(), 568);
    EXPECT_EQ(screen->interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    turns.clear();
    ui::testing::advance(Window::kRotationDuration);
    EXPECT_EQ(turns, (std::vector<std::string>{"nav.didRotate 568x320", "screen.didRotate 568x320"}));
}

// The screen on top decides: pushed while the device is held sideways, a screen that allows it
// turns the window; popped, the upright screen below brings the window back upright.
TEST_F(OrientationTest, AnotherScreenOnTopTurnsTheWindowToWhatItAllows) {
    auto below = std::make_shared<TurningScreen>("below", InterfaceOrientationMaskPortrait);
    auto nav = NavigationController::withRoot(below);
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav});
    auto window = ui::testing::showInWindow(tabs);
    EXPECT_FALSE(ui::testing::turnDevice(DeviceOrientation::LandscapeLeft));
    EXPECT_TRUE(turns.empty());

    auto top = std::make_shared<TurningScreen>("top", InterfaceOrientationMaskAll);
    nav->pushViewController(top, false);
    EXPECT_EQ(window->topScreen(), top);
    ui::testing::advance(Window::kRotationDuration);
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(top->view()->bounds().size, (Size{568, 320 - 49}));
    EXPECT_EQ(turns,
              (std::vector<std::string>{"top.willRotate 320x519", "top.willAnimate 568x271", "top.didRotate 568x271"}));
    turns.clear();

    nav->popViewController(false);
    ui::testing::advance(Window::kRotationDuration);
    EXPECT_EQ(window->interfaceOrientation(), InterfaceOrientation::Portrait);
    EXPECT_EQ(window->bounds().size, (Size{320, 568}));
    EXPECT_EQ(below->view()->bounds().size.width, 320);
    EXPECT_EQ(turns, (std::vector<std::string>{"below.willRotate 568x271", "below.willAnimate 320x519",
                                               "below.didRotate 320x519"}));
}

}  // namespace
