/*
 * Asks the X server directly where an SDL window's content sits on the screen and how large it is,
 * and sets the work area property on the root window. Each call opens and closes its own
 * connection to the default display.
 */
#include "XScreen.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace xscreen {

Placed placedOnScreen(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // An empty Placed, with found false and all sizes zero, comes back when SDL cannot describe
    // the window or the window is not an X11 one.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    Display* x = XOpenDisplay(nullptr);
    if (!x) return {};
    Placed p;
    XWindowAttributes a{};
    ::Window child = 0;
    // found needs both calls to succeed; translating the window's origin (0,0) into root-window
    // coordinates gives its top left on the screen.
    p.found = XGetWindowAttributes(x, info.info.x11.window, &a) != 0 &&
              XTranslateCoordinates(x, info.info.x11.window, DefaultRootWindow(x), 0, 0, &p.x, &p.y, &child) != 0;
    p.width = a.width;
    p.height = a.height;
    XCloseDisplay(x);
    return p;
}

bool announceWorkArea(long x, long y, long width, long height) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    long area[4] = {x, y, width, height};
    // Xlib takes format 32 property data as an array of long, so the four values go in as they
    // are; replace mode overwrites any earlier work area.
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(area), 4);
    XCloseDisplay(d);
    return true;
}

}  // namespace xscreen
