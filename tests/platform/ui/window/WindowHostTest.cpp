// The window front end under a real X server (Xvfb, started here): mouse clicks and typing put
// through SDL's event queue reach the screen, and the window shows what the renderer draws; the
// window fits the display (its size and place read back from the X server), turns with the device
// on Ctrl+Left and Ctrl+Right, pinches and turns on Ctrl and Shift with the wheel, and F12 keeps a
// screenshot in the application's home.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "ChildProcess.h"
#include "XScreen.h"
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <filesystem>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"
#include "platform/ui/window/WindowHost.h"
#include "tests/platform/ui/scenario/SampleScreen.h"

// The entries of scripts/sanitizers/leaks.supp (with their reasons) that these tests meet.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace {

bool xvfbInstalled() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = std::min(dirs.find(':', at), dirs.size());
        if (access((dirs.substr(at, end - at) + "/Xvfb").c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// An X server of our own on a free display, for as long as the test runs.
class Xvfb {
public:
    // The display's name (":N"), or empty with the reason.
    std::string start(std::string& error, const std::string& screen = "1024x1280x24") {
        int fds[2];
        if (pipe(fds) != 0) return error = "no pipe", "";
        server_ = testsupport::ChildProcess::fork([&] {
            close(fds[0]);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        });
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return error = "Xvfb did not start (is the xvfb package installed?)", "";
        return ":" + number;
    }
    ~Xvfb() {
        server_.kill(SIGTERM);
        server_.wait();
    }

private:
    testsupport::ChildProcess server_;
};

// A generous catch for a hang: what is waited for takes milliseconds.
constexpr double kHang = 120;

void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

void click(uint32_t window, ui::Point p, double scale) {
    for (auto type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = window;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = int(p.x * scale);
        e.button.y = int(p.y * scale);
        push(e);
    }
}

void typeText(uint32_t window, const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window;
    SDL_strlcpy(e.text.text, text.c_str(), sizeof e.text.text);
    push(e);
}

void pressKey(uint32_t window, SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    push(e);
}

// Wheel notches (up positive) with the pointer at a window point, the modifier keys held.
void turnWheel(uint32_t window, ui::Point p, double scale, int notches, SDL_Keymod held) {
    SDL_SetModState(held);
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = window;
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = int(p.x * scale);
    e.wheel.mouseY = int(p.y * scale);
    push(e);
}

// Each test starts its own X server; where Xvfb is not installed the tests are skipped.
class WindowHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    }
    // Starts the X server with the screen ("WIDTHxHEIGHTxDEPTH") and points SDL at it.
    void startDisplay(const std::string& screen) {
        std::string error;
        display_ = xvfb_.start(error, screen);
        ASSERT_FALSE(display_.empty()) << error;
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    std::string display_;
    Xvfb xvfb_;
};

TEST_F(WindowHostTest, ClicksAndTypingReachTheScreenAndTheWindowShowsTheRenderersPicture) {
    ASSERT_NO_FATAL_FAILURE(startDisplay("1024x1280x24"));
    std::string error;

    ui::testing::setUp();
    ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
    auto login = std::make_shared<sample::LoginScreen>();
    auto nav = ui::NavigationController::withRoot(login);
    auto window = ui::testing::showInWindow(nav);

    auto folder = std::filesystem::path(BREVANO_BINARY_DIR) / "window-shots";
    ui::window::WindowHost host({2.0, "window test", folder.string(), true});
    ASSERT_TRUE(host.open(&error)) << error;
    uint32_t id = host.windowID();
    ASSERT_TRUE(host.runUntil([&] { return host.isUpToDate(); }, kHang));
    EXPECT_EQ(host.redraws(), 1);
    // Nothing changes: nothing is drawn again.
    host.runUntil([] { return false; }, 0.1);
    EXPECT_EQ(host.redraws(), 1);

    click(id, login->field->convertPoint(login->field->bounds().center(), nullptr), 2);
    ASSERT_TRUE(host.runUntil([&] { return login->field->isFirstResponder(); }, kHang));
    typeText(id, "小明");
    typeText(id, "x");
    pressKey(id, SDLK_BACKSPACE);
    ASSERT_TRUE(host.runUntil([&] { return login->field->text() == "小明"; }, kHang)) << login->field->text();

    // The window's screenshot is the renderer's picture of the same tree, pixel for pixel, though
    // the window drew only what changed from frame to frame.
    auto differingFromRenderer = [&] {
        std::string shot = host.saveScreenshot();
        auto fromWindow = ui::Image::fromFile(shot);
        if (!fromWindow) return -1;
        ui::render::Renderer renderer({2});
        auto expected = renderer.render(*window);
        if (fromWindow->pixelWidth() != expected->width() || fromWindow->pixelHeight() != expected->height()) return -1;
        int differing = 0;
        for (int y = 0; y < expected->height(); ++y)
            for (int x = 0; x < expected->width(); ++x)
                if (fromWindow->pixel(x, y) != expected->pixel(x, y)) ++differing;
        return differing;
    };
    ASSERT_TRUE(host.runUntil([&] { return host.isUpToDate(); }, kHang));
    EXPECT_EQ(differingFromRenderer(), 0);

    // A new title on the button: the window draws that button again, not the whole screen.
    login->button->setTitle("登录中");
    const int64_t before = host.redraws();
    ASSERT_TRUE(host.runUntil([&] { return host.isUpToDate() && host.redraws() > before; }, kHang));
    const ui::Rect button = login->button->convertRect(login->button->bounds(), nullptr);
    ASSERT_FALSE(host.lastRedrawnArea().empty());
    for (const auto& r : host.lastRedrawnArea()) {
        EXPECT_GE(r.y(), (button.y() - 20) * 2);
        EXPECT_LE(r.maxY(), (button.maxY() + 20) * 2);
    }
    EXPECT_EQ(differingFromRenderer(), 0);

    click(id, login->button->convertPoint(login->button->bounds().center(), nullptr), 2);
    ASSERT_TRUE(host.runUntil([&] { return login->logins == 1; }, kHang));
    EXPECT_EQ(nav->viewControllers().size(), 2u);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    EXPECT_TRUE(host.runUntil([&] { return host.isClosed(); }, kHang));
}

struct FitCase {
    const char* name;
    const char* screen;
    int screenWidth, screenHeight;
    std::optional<double> scale;                  // given; none: fitted
    std::optional<std::array<long, 4>> workArea;  // announced by a window manager
    double expectedScale;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class WindowFitTest : public WindowHostTest, public ::testing::WithParamInterface<FitCase> {};

// The 320 x 568 screen fitted to the display (or to the announced work area), or at the given
// scale, lies wholly on the display; a click lands on what it points at through the same scale.
TEST_P(WindowFitTest, TheWindowLiesOnTheDisplayAtItsScaleAndClicksMapThroughIt) {
    const FitCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startDisplay(c.screen));
    if (c.workArea) {
        auto [x, y, w, h] = *c.workArea;
        ASSERT_TRUE(xscreen::announceWorkArea(x, y, w, h));
    }
    ui::testing::setUp();
    ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
    auto login = std::make_shared<sample::LoginScreen>();
    auto window = ui::testing::showInWindow(ui::NavigationController::withRoot(login));

    ui::window::WindowHost host({c.scale, "fit test", {}, true});
    std::string error;
    ASSERT_TRUE(host.open(&error)) << error;
    ASSERT_TRUE(host.runUntil([&] { return host.isUpToDate(); }, kHang));
    EXPECT_NEAR(host.scale(), c.expectedScale, 0.001);

    SDL_Window* sdl = SDL_GetWindowFromID(host.windowID());
    ASSERT_NE(sdl, nullptr);
    xscreen::Placed p = xscreen::placedOnScreen(sdl);
    ASSERT_TRUE(p.found);
    EXPECT_EQ(p.width, int(std::lround(320 * host.scale())));
    EXPECT_EQ(p.height, int(std::lround(568 * host.scale())));
    std::array<long, 4> area = c.workArea.value_or(std::array<long, 4>{0, 0, c.screenWidth, c.screenHeight});
    EXPECT_GE(p.x, area[0]);
    EXPECT_GE(p.y, area[1]);
    EXPECT_LE(p.x + p.width, area[0] + area[2]);
    EXPECT_LE(p.y + p.height, area[1] + area[3]);

    click(host.windowID(), login->field->convertPoint(login->field->bounds().center(), nullptr), host.scale());
    EXPECT_TRUE(host.runUntil([&] { return login->field->isFirstResponder(); }, kHang));
}

INSTANTIATE_TEST_SUITE_P(
    Displays, WindowFitTest,
    ::testing::Values(FitCase{"fitted_1280x1024", "1280x1024x24", 1280, 1024, std::nullopt, std::nullopt, 1.802},
                      FitCase{"fitted_1920x1080", "1920x1080x24", 1920, 1080, std::nullopt, std::nullopt, 1.901},
                      // A panel of 40 pixels at the top: the window fits below it.
                      FitCase{"work_area_below_a_panel", "1920x1080x24", 1920, 1080, std::nullopt,
                              std::array<long, 4>{0, 40, 1920, 1040}, 1.830},
                      FitCase{"given_1_5", "1280x1024x24", 1280, 1024, 1.5, std::nullopt, 1.5}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// A screen that shows in every orientation, with a pinch and a turn recogniser on its view.
class TurningScreen : public ui::ViewController {
public:
    unsigned supportedInterfaceOrientations() const override { return ui::InterfaceOrientationMaskAll; }
    void viewDidLoad() override {
        view()->setBackgroundColor(ui::Color::gray(0.5));
        pinch = std::make_shared<ui::PinchGestureRecognizer>();
        pinch->addTarget(std::weak_ptr<void>(pinch), [this](ui::GestureRecognizer& g) {
            if (g.state() == ui::GestureRecognizer::State::Began) pinched = pinch->scale();
        });
        turn = std::make_shared<ui::RotationGestureRecognizer>();
        turn->addTarget(std::weak_ptr<void>(turn), [this](ui::GestureRecognizer& g) {
            if (g.state() == ui::GestureRecognizer::State::Began) turned = turn->rotation();
        });
        view()->addGestureRecognizer(pinch);
        view()->addGestureRecognizer(turn);
    }
    std::shared_ptr<ui::PinchGestureRecognizer> pinch;
    std::shared_ptr<ui::RotationGestureRecognizer> turn;
    double pinched = 0, turned = 0;
};

// Ctrl+Left turns the device left: the window turns and takes the turned shape on the display at
// the same scale; Ctrl+Right turns it back. Ctrl with the wheel pinches (up spreads the fingers)
// and Shift with the wheel turns (up clockwise), at the pointer.
TEST_F(WindowHostTest, CtrlArrowsTurnTheDeviceAndTheWheelPinchesAndTurns) {
    ASSERT_NO_FATAL_FAILURE(startDisplay("1920x1080x24"));
    ui::testing::setUp();
    auto screen = std::make_shared<TurningScreen>();
    auto window = ui::testing::showInWindow(screen);
    ui::window::WindowHost host({std::nullopt, "turn test", {}, true});
    std::string error;
    ASSERT_TRUE(host.open(&error)) << error;
    ASSERT_TRUE(host.runUntil([&] { return host.isUpToDate(); }, kHang));
    const double scale = host.scale();
    SDL_Window* sdl = SDL_GetWindowFromID(host.windowID());
    ASSERT_NE(sdl, nullptr);

    auto placedAs = [&](ui::Size points) {
        return host.runUntil(
            [&] {
                xscreen::Placed p = xscreen::placedOnScreen(sdl);
                return host.isUpToDate() && p.found && p.width == int(std::lround(points.width * scale)) &&
                       p.height == int(std::lround(points.height * scale));
            },
            kHang);
    };
    pressKey(host.windowID(), SDLK_LEFT, KMOD_LCTRL);
    ASSERT_TRUE(placedAs({568, 320}));
    EXPECT_EQ(ui::Device::orientation(), ui::DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(window->interfaceOrientation(), ui::InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(host.scale(), scale);
    xscreen::Placed p = xscreen::placedOnScreen(sdl);
    EXPECT_GE(p.x, 0);
    EXPECT_GE(p.y, 0);
    EXPECT_LE(p.x + p.width, 1920);
    EXPECT_LE(p.y + p.height, 1080);

    pressKey(host.windowID(), SDLK_RIGHT, KMOD_LCTRL);
    ASSERT_TRUE(placedAs({320, 568}));
    EXPECT_EQ(window->interfaceOrientation(), ui::InterfaceOrientation::Portrait);

    turnWheel(host.windowID(), {160, 300}, scale, 2, KMOD_LCTRL);
    ASSERT_TRUE(host.runUntil([&] { return screen->pinched != 0; }, kHang));
    EXPECT_NEAR(screen->pinched, 1.1 * 1.1, 1e-9);
    turnWheel(host.windowID(), {160, 300}, scale, -1, KMOD_LSHIFT);
    ASSERT_TRUE(host.runUntil([&] { return screen->turned != 0; }, kHang));
    EXPECT_NEAR(screen->turned, -M_PI / 12, 1e-9);
    SDL_SetModState(KMOD_NONE);
}

// F12 writes the window's picture into the home's screenshots folder, made on demand, and a second
// press adds a second file.
TEST_F(WindowHostTest, F12KeepsTheScreenshotInTheHomesScreenshotsFolder) {
    ASSERT_NO_FATAL_FAILURE(startDisplay("1280x1024x24"));
    ui::testing::setUp();
    ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
    auto window =
        ui::testing::showInWindow(ui::NavigationController::withRoot(std::make_shared<sample::LoginScreen>()));
    ui::window::WindowHost host;
    std::string error;
    ASSERT_TRUE(host.open(&error)) << error;
    ASSERT_TRUE(host.runUntil([&] { return host.isUpToDate(); }, kHang));

    auto folder = std::filesystem::path(std::getenv("BREVANO_HOME")) / "screenshots";
    ASSERT_FALSE(std::filesystem::exists(folder));
    auto shots = [&] {
        std::vector<std::filesystem::path> found;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(folder, ec)) found.push_back(e.path());
        return found;
    };
    pressKey(host.windowID(), SDLK_F12);
    ASSERT_TRUE(host.runUntil([&] { return shots().size() == 1; }, kHang));
    pressKey(host.windowID(), SDLK_F12);
    ASSERT_TRUE(host.runUntil([&] { return shots().size() == 2; }, kHang));
    for (auto& shot : shots()) {
        auto picture = ui::Image::fromFile(shot.string());
        ASSERT_TRUE(picture) << shot;
        EXPECT_EQ(picture->pixelWidth(), int(std::lround(320 * host.scale())));
    }
}

}  // namespace

namespace {

using ui::window::FrameExtents;

// The fitted scale keeps the screen's aspect and leaves room for the frame; the window and frame
// are centred in the area, or start at its top left when they cannot fit.
TEST(WindowFit, ScaleAndPlaceForTheAreaAndTheFrame) {
    ui::Size phone{320, 568};
    EXPECT_DOUBLE_EQ(ui::window::fittingScale(phone, {0, 0, 1280, 1024}, {}), 1.802);
    EXPECT_DOUBLE_EQ(ui::window::fittingScale(phone, {0, 0, 1920, 1080}, {}), 1.901);
    EXPECT_DOUBLE_EQ(ui::window::fittingScale(phone, {0, 0, 1920, 1080}, {2, 2, 30, 4}), 1.841);
    EXPECT_DOUBLE_EQ(ui::window::fittingScale(phone, {0, 0, 3840, 2160}, {}), 3.802);
    EXPECT_DOUBLE_EQ(ui::window::fittingScale(phone, {0, 0, 400, 400}, {}), 0.704);  // a wide, low area

    EXPECT_EQ(ui::window::placement({577, 1024}, {0, 0, 1280, 1024}, {}), (ui::Point{351, 0}));
    EXPECT_EQ(ui::window::placement({577, 1000}, {0, 40, 1280, 1040}, {2, 2, 30, 4}), (ui::Point{351, 73}));
    // Too high for the area: the frame's top at the area's.
    EXPECT_EQ(ui::window::placement({640, 1136}, {10, 40, 1280, 984}, {2, 2, 30, 4}), (ui::Point{330, 70}));
}

TEST(WindowFit, OnlyPositiveNumbersUpTo16AreScales) {
    EXPECT_EQ(ui::window::parseScale("1.5"), 1.5);
    EXPECT_EQ(ui::window::parseScale("2"), 2.0);
    for (const char* bad : {"", "0", "-1", "abc", "2x", "17", "nan", "inf"})
        EXPECT_FALSE(ui::window::parseScale(bad)) << bad;
}

}  // namespace
