#pragma once
// The interactive window: shows the key window on screen through SDL2 and feeds the mouse and the
// keyboard into it. The mouse becomes one finger (down, move, up through the window's own hit
// testing), the wheel a scrolling drag, Ctrl with the wheel a two-finger pinch and Shift with the
// wheel a two-finger turn at the pointer; typed text, Backspace, Return and the arrow keys edit the
// text input being edited; Ctrl+Left and Ctrl+Right turn the device a quarter turn left or right;
// F12 saves a screenshot. The main run loop runs on the real clock in between, and the window is
// redrawn only after a turn that changed what shows, at most 60 times a second.
//
// Unless a scale is given, the window takes the largest scale at which it fits the display's usable
// area (the work area the window manager reports, else the screen) with its frame, and is placed
// wholly inside it; once the window manager tells the frame's size, the window is fitted again, and
// so it is when the key window turns (keeping the upright screen's scale where the turned shape
// fits at it).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/render/Renderer.h"
#include "platform/ui/window/WindowFit.h"

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

namespace ui::window {

struct WindowOptions {
    // Pixels per point; none: fitted to the display.
    std::optional<double> scale;
    std::string title = "Brevano";
    // Where F12's screenshots go; empty: the "screenshots" folder of the application's home.
    std::string screenshotFolder;
    // Missing picture resources show as named grey boxes rather than as nothing.
    bool placeholdersForMissingImages = true;
};

class WindowHost {
public:
    explicit WindowHost(WindowOptions options = {});
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Opens the window at the screen's size times the scale, wholly on the display; false (with the
    // reason) when no display can be reached. Switches the platform clock to real time.
    bool open(std::string* error = nullptr);
    // Until the window is closed.
    void run();
    // Turns of the run loop and the window's events until done() or `seconds` of real time.
    bool runUntil(const std::function<bool()>& done, double seconds);
    bool isClosed() const { return closed_; }

    // The window's pixels as shown, written as PNG into the screenshot folder (made when missing)
    // and the path logged; the path, or empty when nothing could be written.
    std::string saveScreenshot();
    bool saveScreenshot(const std::string& path);
    // Whether the picture on screen is what the key window shows now.
    bool isUpToDate() const;
    uint32_t windowID() const;
    // Pixels per point in use.
    double scale() const { return scale_; }
    int64_t redraws() const { return redraws_; }
    // The pixels the last redraw drew again (the whole window the first time).
    const std::vector<Rect>& lastRedrawnArea() const { return lastArea_; }

private:
    void turn();
    void handle(const SDL_Event& e);
    void redrawIfChanged();
    Point toPoints(int x, int y) const;
    // Sizes (unless the scale is fixed) and places the window for the frame now known.
    void fit();
    void wheel(const SDL_Event& e);

    WindowOptions options_;
    double scale_ = 1;
    std::optional<FrameExtents> frame_;
    Size fittedPoints_;
    render::Renderer renderer_;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<render::Canvas> canvas_;
    render::DisplayList shownList_;
    const SDL_Surface* shownSurface_ = nullptr;
    std::vector<Rect> lastArea_;
    uint64_t shownHash_ = 0;
    bool shownAny_ = false;
    double lastRedraw_ = -1;
    int64_t redraws_ = 0;
    int screenshots_ = 0;
    bool mouseDown_ = false;
    bool closed_ = false;
};

}  // namespace ui::window
