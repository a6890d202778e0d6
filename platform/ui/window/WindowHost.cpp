#include "platform/ui/window/WindowHost.h"

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"

namespace ui::window {

namespace {

constexpr double kFrameInterval = 1.0 / 60;
constexpr double kTurnSeconds = 1.0 / 250;
constexpr double kWheelStep = 40;  // points scrolled per notch

double realNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The window's size in pixels for the key window (or the screen when there is none).
std::pair<int, int> pixelSize(double scale) {
    auto key = Window::keyWindow();
    Size s = key ? key->bounds().size : Screen::bounds().size;
    return {int(std::lround(s.width * scale)), int(std::lround(s.height * scale))};
}

}  // namespace

WindowHost::WindowHost(WindowOptions options)
    : options_(std::move(options)), renderer_(render::RenderOptions{options_.scale}) {}

WindowHost::~WindowHost() {
    if (window_) SDL_DestroyWindow(window_);
    if (window_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowHost::open(std::string* error) {
    if (window_) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = std::string("no display for the window: ") + SDL_GetError();
        return false;
    }
    auto [w, h] = pixelSize(options_.scale);
    window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
    if (!window_) {
        if (error) *error = std::string("cannot open the window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_StartTextInput();
    Image::setPlaceholdersForMissing(options_.placeholdersForMissingImages);
    platform::Clock::useReal();
    return true;
}

void WindowHost::run() {
    while (!closed_) turn();
}

bool WindowHost::runUntil(const std::function<bool()>& done, double seconds) {
    double end = realNow() + seconds;
    while (!done() && !closed_ && realNow() < end) turn();
    return done();
}

void WindowHost::turn() {
    platform::RunLoop::main().runUntil([] { return false; }, kTurnSeconds);
    SDL_Event e;
    while (!closed_ && SDL_PollEvent(&e)) handle(e);
    if (!closed_) redrawIfChanged();
}

Point WindowHost::toPoints(int x, int y) const { return {x / options_.scale, y / options_.scale}; }

void WindowHost::handle(const SDL_Event& e) {
    auto key = Window::keyWindow();
    switch (e.type) {
        case SDL_QUIT:
            closed_ = true;
            return;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            // Uncovered: the last picture again. Resized: a new surface to draw into.
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED && shownAny_) SDL_UpdateWindowSurface(window_);
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) shownAny_ = false;
            return;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT || !key) return;
            mouseDown_ = true;
            key->touchDown(toPoints(e.button.x, e.button.y));
            return;
        case SDL_MOUSEMOTION:
            if (mouseDown_ && key) key->touchMove(toPoints(e.motion.x, e.motion.y));
            return;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT || !mouseDown_) return;
            mouseDown_ = false;
            if (key) key->touchUp(toPoints(e.button.x, e.button.y));
            return;
        case SDL_MOUSEWHEEL: {
            if (!key || mouseDown_ || e.wheel.y == 0) return;
            // A finger drawn over the view under the pointer: up the wheel, the content comes down.
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            Point from = toPoints(x, y);
            double dy = e.wheel.y * kWheelStep * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
            key->touchDown(from);
            for (int i = 1; i <= 4; ++i) key->touchMove({from.x, from.y + dy * i / 4});
            key->touchUp({from.x, from.y + dy});
            return;
        }
        case SDL_TEXTINPUT:
            if (auto input = std::dynamic_pointer_cast<TextInput>(Responder::firstResponder()))
                input->insertText(e.text.text);
            return;
        case SDL_KEYDOWN: {
            auto input = std::dynamic_pointer_cast<TextInput>(Responder::firstResponder());
            SDL_Keycode k = e.key.keysym.sym;
            if (k == SDLK_F12)
                saveScreenshot();
            else if (k == SDLK_BACKSPACE && input)
                input->deleteBackward();
            else if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && input)
                input->returnKey();
            return;
        }
        default:
            return;
    }
}

void WindowHost::redrawIfChanged() {
    auto key = Window::keyWindow();
    if (!key || !window_) return;
    double now = realNow();
    if (lastRedraw_ >= 0 && now - lastRedraw_ < kFrameInterval) return;
    render::DisplayList list = renderer_.record(*key);
    uint64_t hash = list.hash();
    if (shownAny_ && hash == shownHash_) return;
    auto [w, h] = pixelSize(options_.scale);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (ww != w || wh != h) SDL_SetWindowSize(window_, w, h);
    if (!canvas_ || canvas_->width() != w || canvas_->height() != h) canvas_ = std::make_unique<render::Canvas>(w, h);
    renderer_.rasterize(list, *canvas_);
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    SDL_LockSurface(surface);
    SDL_ConvertPixels(std::min(w, surface->w), std::min(h, surface->h), SDL_PIXELFORMAT_ARGB8888, canvas_->data(),
                      canvas_->stride(), surface->format->format, surface->pixels, surface->pitch);
    SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window_);
    shownHash_ = hash;
    shownAny_ = true;
    lastRedraw_ = now;
    ++redraws_;
}

bool WindowHost::isUpToDate() const {
    auto key = Window::keyWindow();
    return shownAny_ && key && renderer_.record(*key).hash() == shownHash_;
}

uint32_t WindowHost::windowID() const { return window_ ? SDL_GetWindowID(window_) : 0; }

std::string WindowHost::saveScreenshot() {
    std::error_code ec;
    std::filesystem::create_directories(options_.screenshotFolder, ec);
    std::string path =
        (std::filesystem::path(options_.screenshotFolder) / ("screenshot-" + std::to_string(++screenshots_) + ".png"))
            .string();
    return saveScreenshot(path) ? path : std::string();
}

bool WindowHost::saveScreenshot(const std::string& path) {
    if (!window_) return false;
    // Read back from the window's own surface: the pixels as they went to the screen.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    render::Canvas shot(surface->w, surface->h);
    SDL_LockSurface(surface);
    int rc = SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                               SDL_PIXELFORMAT_ARGB8888, shot.data(), shot.stride());
    SDL_UnlockSurface(surface);
    if (rc != 0) return false;
    // The window has no transparency.
    auto* px = shot.data();
    for (int y = 0; y < shot.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(px + size_t(y) * size_t(shot.stride()));
        for (int x = 0; x < shot.width(); ++x) row[x] |= 0xFF000000u;
    }
    shot.markDirty();
    return shot.writePNG(path);
}

}  // namespace ui::window
