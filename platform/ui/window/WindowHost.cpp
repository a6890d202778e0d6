/*
 * Runs the desktop window over SDL's video subsystem. open makes a hidden window, fits it and
 * shows it. After that, each turn runs the main run loop for a few milliseconds of real time,
 * hands every pending SDL event to the key window, fits again when the frame or the key window's
 * shape changed, and then redraws. A redraw records the key window's display list and compares its
 * hash with the one on screen. It rasterizes only the damaged rectangles into a kept canvas and
 * copies them to the window surface, and fit or a resize clears shownAny_ to force a whole redraw.
 */
#include "platform/ui/window/WindowHost.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Logging.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"

namespace ui::window {

namespace {

constexpr double kFrameInterval = 1.0 / 60;
// One turn gives the run loop at most 4 ms before events are polled, which keeps input handling
// frequent.
constexpr double kTurnSeconds = 1.0 / 250;
constexpr double kWheelStep = 40;        // points scrolled per notch
constexpr double kPinchStep = 1.1;       // the fingers' distance grows (or shrinks) by this per notch
constexpr double kTurnStep = M_PI / 12;  // radians turned per notch

// Seconds on the monotonic clock, used for the frame throttle and runUntil deadlines, independent
// of the platform clock.
double realNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// What the window shows, in points: the key window (or the screen when there is none).
Size shownPoints() {
    auto key = Window::keyWindow();
    return key ? key->bounds().size : Screen::bounds().size;
}

std::pair<int, int> pixelSize(double scale) {
    Size s = shownPoints();
    // Rounded to whole pixels: 320 points at scale 1.778 gives 569 pixels.
    return {int(std::lround(s.width * scale)), int(std::lround(s.height * scale))};
}

// The display's area that windows may take: the window manager's work area, else the screen.
Rect usableArea(SDL_Window* window) {
    // A failed display lookup returns a negative index, which falls back to display 0.
    int display = window ? std::max(0, SDL_GetWindowDisplayIndex(window)) : 0;
    SDL_Rect r{};
    // An empty usable area, or a failure to get one, falls back to the display's full bounds.
    if (SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0) SDL_GetDisplayBounds(display, &r);
    return {double(r.x), double(r.y), double(r.w), double(r.h)};
}

// The window manager's frame; none while it has not told it (or there is no window manager).
FrameExtents frameOf(SDL_Window* window) {
    int top = 0, left = 0, bottom = 0, right = 0;
    // A failure reports a zero frame, which equals the default, so turn does not refit for it.
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) return {};
    return {left, right, top, bottom};
}

}  // namespace

// Until fit runs, a missing scale option means 1 pixel per point.
WindowHost::WindowHost(WindowOptions options) : options_(std::move(options)), scale_(options_.scale.value_or(1)) {}

WindowHost::~WindowHost() {
    // Clearing the observer first stops later pasteboard copies from calling SDL after the window
    // and video subsystem are gone.
    if (window_) Pasteboard::general().setObserver(nullptr);
    if (window_) SDL_DestroyWindow(window_);
    if (window_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowHost::open(std::string* error) {
    if (window_) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = std::string("no display for the window: ") + SDL_GetError();
        return false;
    }
    // Made hidden, sized and placed for the display, then shown.
    window_ = SDL_CreateWindow(options_.title.c_str(), 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    if (!window_) {
        if (error) *error = std::string("cannot open the window: ") + SDL_GetError();
        // Balances the successful init above, so a later open starts from the same state.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // Fitting before showing means the window first appears at its final size and place.
    fit();
    SDL_ShowWindow(window_);
    // Without this SDL does not deliver SDL_TEXTINPUT events to handle.
    SDL_StartTextInput();
    // A copy in the application reaches the desktop's clipboard too.
    Pasteboard::general().setObserver([](const std::string& text) { SDL_SetClipboardText(text.c_str()); });
    Image::setPlaceholdersForMissing(options_.placeholdersForMissingImages);
    // From here timers and delayed calls follow wall time, matching the real-time turns.
    platform::Clock::useReal();
    return true;
}

void WindowHost::run() {
    while (!closed_) turn();
}

bool WindowHost::runUntil(const std::function<bool()>& done, double seconds) {
    // The final done() is checked again after the loop, so a condition met in the last turn still
    // reports true.
    double end = realNow() + seconds;
    while (!done() && !closed_ && realNow() < end) turn();
    return done();
}

void WindowHost::fit() {
    // Before the window manager reports a frame, a zero frame is assumed; turn refits once it is
    // known.
    FrameExtents frame = frame_.value_or(FrameExtents{});
    Rect area = usableArea(window_);
    // turn compares against this to notice that the key window turned.
    fittedPoints_ = shownPoints();
    // Turned, the window keeps the upright screen's scale unless the turned shape does not fit.
    scale_ = options_.scale.value_or(
        std::min(fittingScale(fittedPoints_, area, frame), fittingScale(Screen::bounds().size, area, frame)));
    auto renderOptions = renderer_.options();
    renderOptions.scale = scale_;
    // The renderer draws at the same scale, so its pixels line up with the window size.
    renderer_.setOptions(renderOptions);
    auto [w, h] = pixelSize(scale_);
    SDL_SetWindowSize(window_, w, h);
    Point at = placement({double(w), double(h)}, area, frame);
    SDL_SetWindowPosition(window_, int(at.x), int(at.y));
    // The old surface and canvas no longer match the new size, so the next redraw covers the whole
    // window.
    shownAny_ = false;
}

void WindowHost::turn() {
    // The predicate never ends it early, so the loop runs for the full slice.
    platform::RunLoop::main().runUntil([] { return false; }, kTurnSeconds);
    SDL_Event e;
    while (!closed_ && SDL_PollEvent(&e)) handle(e);
    if (closed_) return;
    // The window manager tells the frame after the window shows: fit again with it.
    if (FrameExtents frame = frameOf(window_); frame != frame_.value_or(FrameExtents{})) {
        // Stored before fit, which reads frame_ for both the size and the placement.
        frame_ = frame;
        fit();
    } else if (shownPoints() != fittedPoints_) {
        fit();  // the key window turned
    }
    redrawIfChanged();
}

// Window pixels to points: at scale 2, pixel (100, 50) becomes (50, 25).
Point WindowHost::toPoints(int x, int y) const { return {x / scale_, y / scale_}; }

void WindowHost::handle(const SDL_Event& e) {
    // Fetched once per event; drivers below skip their work when there is no key window.
    auto key = Window::keyWindow();
    switch (e.type) {
        case SDL_QUIT:
            closed_ = true;
            return;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            // Uncovered: the last picture again. Resized: a new surface to draw into.
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED && shownAny_) SDL_UpdateWindowSurface(window_);
            // The next redraw must start over on the surface SDL gives after the resize.
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) shownAny_ = false;
            return;
        case SDL_MOUSEBUTTONDOWN:
            // mouseDown_ records that the key window got a touchDown, so moves and ups are
            // forwarded only for a press it saw.
            if (e.button.button != SDL_BUTTON_LEFT || !key) return;
            mouseDown_ = true;
            key->touchDown(toPoints(e.button.x, e.button.y));
            return;
        case SDL_MOUSEMOTION:
            if (mouseDown_ && key) key->touchMove(toPoints(e.motion.x, e.motion.y));
            return;
        case SDL_MOUSEBUTTONUP:
            // The flag is cleared even without a key window, so a later press starts a fresh
            // touch.
            if (e.button.button != SDL_BUTTON_LEFT || !mouseDown_) return;
            mouseDown_ = false;
            if (key) key->touchUp(toPoints(e.button.x, e.button.y));
            return;
        case SDL_MOUSEWHEEL:
            // Wheel gestures are ignored while the left button holds a touch, so two touch
            // sequences never overlap.
            if (key && !mouseDown_ && e.wheel.y != 0) wheel(e);
            return;
        case SDL_TEXTINPUT:
            // Text reaches the first responder only when it is a TextInput; otherwise it is
            // dropped.
            if (auto input = std::dynamic_pointer_cast<TextInput>(Responder::firstResponder()))
                input->insertText(e.text.text);
            return;
        case SDL_KEYDOWN: {
            auto input = std::dynamic_pointer_cast<TextInput>(Responder::firstResponder());
            SDL_Keycode k = e.key.keysym.sym;
            const bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
            // F12 and Ctrl+arrows are checked first, so they work with or without an input being
            // edited, and Ctrl+Left turns the device rather than moving the caret.
            if (k == SDLK_F12)
                saveScreenshot();
            else if (ctrl && k == SDLK_LEFT)
                Device::turnLeft();
            else if (ctrl && k == SDLK_RIGHT)
                Device::turnRight();
            else if (k == SDLK_BACKSPACE && input)
                input->deleteBackward();
            else if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && input)
                input->returnKey();
            else if ((k == SDLK_LEFT || k == SDLK_RIGHT) && input)
                input->moveCaret(k == SDLK_LEFT ? -1 : 1);
            return;
        }
        default:
            return;
    }
}

// At the pointer: Ctrl with the wheel pinches (up spreads the fingers), Shift turns (up clockwise),
// the wheel alone draws a finger over the view (up, the content comes down).
void WindowHost::wheel(const SDL_Event& e) {
    auto key = Window::keyWindow();
    const Point at = toPoints(e.wheel.mouseX, e.wheel.mouseY);
    // A flipped wheel reverses the sign, so the same physical motion always gives the same
    // gesture.
    const int notches = e.wheel.y * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
    const SDL_Keymod mod = SDL_GetModState();
    // The pinch factor is 1.1 raised to the notches: +2 gives 1.21, -1 about 0.909.
    if (mod & KMOD_CTRL) return key->pinch(at, {std::pow(kPinchStep, notches)});
    // Each notch turns 15 degrees (pi/12).
    if (mod & KMOD_SHIFT) return key->rotate(at, {kTurnStep * notches});
    const double dy = notches * kWheelStep;
    key->touchDown(at);
    // Example: one notch gives dy 40, moves at +10, +20, +30, +40, then the touch ends at +40.
    for (int i = 1; i <= 4; ++i) key->touchMove({at.x, at.y + dy * i / 4});
    key->touchUp({at.x, at.y + dy});
}

void WindowHost::redrawIfChanged() {
    auto key = Window::keyWindow();
    if (!key || !window_) return;
    double now = realNow();
    // A negative lastRedraw_ means nothing was drawn yet; otherwise redraws are spaced at least
    // 1/60 s apart.
    if (lastRedraw_ >= 0 && now - lastRedraw_ < kFrameInterval) return;
    render::DisplayList list = renderer_.record(*key);
    uint64_t hash = list.hash();
    // An unchanged hash means the picture already on screen is current, so nothing is drawn or
    // copied.
    if (shownAny_ && hash == shownHash_) return;
    auto [w, h] = pixelSize(scale_);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    // The window is resized back if it drifted from the fitted pixel size.
    if (ww != w || wh != h) SDL_SetWindowSize(window_, w, h);
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    // Without a surface the state stays unchanged, so the next turn tries again.
    if (!surface) return;
    // The canvas keeps the frame on show: only what changed since is drawn again and copied.
    const bool kept =
        shownAny_ && surface == shownSurface_ && canvas_ && canvas_->width() == w && canvas_->height() == h;
    // A new canvas is needed after a resize, a surface change or the first draw, and the whole
    // window is then drawn.
    if (!kept) canvas_ = std::make_unique<render::Canvas>(w, h);
    // With a kept canvas, only the rectangles that differ between the shown list and the new one
    // are rasterized.
    lastArea_ = kept ? renderer_.damage(shownList_, list) : std::vector<Rect>{Rect{0, 0, double(w), double(h)}};
    renderer_.rasterize(list, *canvas_, lastArea_);
    std::vector<SDL_Rect> rects;
    SDL_LockSurface(surface);
    for (const auto& r : lastArea_) {
        SDL_Rect px{int(r.x()), int(r.y()), int(r.width()), int(r.height())};
        // The copy is clipped to the smaller of the expected size and the surface, since the
        // surface can lag a resize.
        SDL_Rect fits{0, 0, std::min(w, surface->w), std::min(h, surface->h)};
        if (!SDL_IntersectRect(&px, &fits, &px)) continue;
        // The canvas holds 4 bytes per pixel in ARGB8888, converted to whatever format the surface
        // uses.
        const auto* from = canvas_->data() + size_t(px.y) * size_t(canvas_->stride()) + size_t(px.x) * 4;
        auto* to = static_cast<uint8_t*>(surface->pixels) + size_t(px.y) * size_t(surface->pitch) +
                   size_t(px.x) * surface->format->BytesPerPixel;
        SDL_ConvertPixels(px.w, px.h, SDL_PIXELFORMAT_ARGB8888, from, canvas_->stride(), surface->format->format, to,
                          surface->pitch);
        rects.push_back(px);
    }
    SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), int(rects.size()));
    // The list, surface and hash saved here are what the next redraw compares against.
    shownList_ = std::move(list);
    shownSurface_ = surface;
    shownHash_ = hash;
    shownAny_ = true;
    lastRedraw_ = now;
    ++redraws_;
}

bool WindowHost::isUpToDate() const {
    auto key = Window::keyWindow();
    // Records a fresh display list on every call.
    return shownAny_ && key && renderer_.record(*key).hash() == shownHash_;
}

uint32_t WindowHost::windowID() const { return window_ ? SDL_GetWindowID(window_) : 0; }

std::string WindowHost::saveScreenshot() {
    std::filesystem::path folder = options_.screenshotFolder.empty()
                                       ? std::filesystem::path(platform::homePath()) / "screenshots"
                                       : std::filesystem::path(options_.screenshotFolder);
    // exists() with an error code never throws; an error counts as the name being free.
    std::error_code ec;
    // The folder is created when it is missing.
    platform::makePrivateFolder(folder.string());
    // Numbered after the shots already there, so a later run adds to them.
    std::filesystem::path path;
    // screenshots_ only grows, so a taken name is skipped: with screenshot-1 and -2 present, the
    // first shot of a run becomes screenshot-3.
    do path = folder / ("screenshot-" + std::to_string(++screenshots_) + ".png");
    while (std::filesystem::exists(path, ec));
    if (!saveScreenshot(path.string())) {
        platform::logError("screenshot: cannot write %s", path.c_str());
        std::fprintf(stderr, "screenshot: cannot write %s\n", path.c_str());
        return {};
    }
    platform::logInfo("screenshot: %s", path.c_str());
    std::fprintf(stderr, "screenshot: %s\n", path.c_str());
    return path.string();
}

bool WindowHost::saveScreenshot(const std::string& path) {
    if (!window_) return false;
    // Read back from the window's own surface: the pixels as they went to the screen.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    // Sized from the surface, so the shot matches what is on screen even if that differs from the
    // fitted size.
    render::Canvas shot(surface->w, surface->h);
    SDL_LockSurface(surface);
    int rc = SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                               SDL_PIXELFORMAT_ARGB8888, shot.data(), shot.stride());
    SDL_UnlockSurface(surface);
    if (rc != 0) return false;
    // The window has no transparency.
    auto* px = shot.data();
    // The alpha byte is forced to full so the PNG is opaque whatever the surface left in that
    // channel.
    for (int y = 0; y < shot.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(px + size_t(y) * size_t(shot.stride()));
        for (int x = 0; x < shot.width(); ++x) row[x] |= 0xFF000000u;
    }
    shot.markDirty();
    return shot.writePNG(path);
}

}  // namespace ui::window
