#pragma once
// What the X server itself says about a window, and what a window manager would announce; kept
// apart because the X headers' macros clash with ordinary names.
#include <SDL.h>

namespace xscreen {

// The window's content: its top left on the screen and its size, in pixels.
struct Placed {
    int x = 0, y = 0, width = 0, height = 0;
    bool found = false;
};
Placed placedOnScreen(SDL_Window* window);

// Sets _NET_WORKAREA on the root window, as a window manager with a panel does; false when the
// display cannot be reached.
bool announceWorkArea(long x, long y, long width, long height);

}  // namespace xscreen
