// The window front end under a real X server (Xvfb, started here): mouse clicks and typing put
// through SDL's event queue reach the screen, and the window shows what the renderer draws.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "ChildProcess.h"
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ui/Image.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"
#include "platform/ui/window/WindowHost.h"
#include "tests/platform/ui/scenario/SampleScreen.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libX11.so\nleak:libSDL2\nleak:libdbus\n";
}

namespace {

// An X server of our own on a free display, for as long as the test runs.
class Xvfb {
public:
    // The display's name (":N"), or empty with the reason.
    std::string start(std::string& error) {
        int fds[2];
        if (pipe(fds) != 0) return error = "no pipe", "";
        server_ = testsupport::ChildProcess::fork([&] {
            close(fds[0]);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x1280x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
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

void pressKey(uint32_t window, SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    push(e);
}

TEST(WindowHost, ClicksAndTypingReachTheScreenAndTheWindowShowsTheRenderersPicture) {
    Xvfb xvfb;
    std::string error;
    std::string display = xvfb.start(error);
    ASSERT_FALSE(display.empty()) << error;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);

    ui::testing::setUp();
    ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
    auto login = std::make_shared<sample::LoginScreen>();
    auto nav = ui::NavigationController::withRoot(login);
    auto window = ui::testing::showInWindow(nav);

    auto folder = std::filesystem::path(BREVANO_BINARY_DIR) / "window-shots";
    ui::window::WindowHost host({2, "window test", folder.string(), true});
    ASSERT_TRUE(host.open(&error)) << error;
    uint32_t id = host.windowID();
    ASSERT_TRUE(host.runUntil([&] { return host.isUpToDate(); }, 10));
    EXPECT_EQ(host.redraws(), 1);
    // Nothing changes: nothing is drawn again.
    host.runUntil([] { return false; }, 0.1);
    EXPECT_EQ(host.redraws(), 1);

    click(id, login->field->convertPoint(login->field->bounds().center(), nullptr), 2);
    ASSERT_TRUE(host.runUntil([&] { return login->field->isFirstResponder(); }, 10));
    typeText(id, "小明");
    typeText(id, "x");
    pressKey(id, SDLK_BACKSPACE);
    ASSERT_TRUE(host.runUntil([&] { return login->field->text() == "小明"; }, 10)) << login->field->text();

    // The window's screenshot is the renderer's picture of the same tree, pixel for pixel.
    ASSERT_TRUE(host.runUntil([&] { return host.isUpToDate(); }, 10));
    std::string shot = host.saveScreenshot();
    ASSERT_FALSE(shot.empty());
    auto fromWindow = ui::Image::fromFile(shot);
    ASSERT_TRUE(fromWindow);
    ui::render::Renderer renderer({2});
    auto expected = renderer.render(*window);
    ASSERT_EQ(fromWindow->pixelWidth(), expected->width());
    ASSERT_EQ(fromWindow->pixelHeight(), expected->height());
    int differing = 0;
    for (int y = 0; y < expected->height(); ++y)
        for (int x = 0; x < expected->width(); ++x)
            if (fromWindow->pixel(x, y) != expected->pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0);

    click(id, login->button->convertPoint(login->button->bounds().center(), nullptr), 2);
    ASSERT_TRUE(host.runUntil([&] { return login->logins == 1; }, 10));
    EXPECT_EQ(nav->viewControllers().size(), 2u);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    EXPECT_TRUE(host.runUntil([&] { return host.isClosed(); }, 10));
}

}  // namespace
