#pragma once
// Sizing and placing the window on the display: the largest scale at which the screen, with the
// window manager's frame around it, fits the display's usable area, and where it then goes.
#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

namespace ui::window {

// The frame's thickness on each side, in display pixels.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const FrameExtents&) const = default;
};

// The largest scale (pixels per point, fractional) at which `points` plus the frame fits `area`;
// the screen keeps its aspect. Never below a tenth.
double fittingScale(Size points, const Rect& area, const FrameExtents& frame);

// The content's top left for a window of `pixels`: its frame centred in the area when it fits,
// else its frame at the area's top left.
Point placement(Size pixels, const Rect& area, const FrameExtents& frame);

// A scale given by a person (the --scale option, BREVANO_WINDOW_SCALE): a positive number up to 16;
// none for anything else.
std::optional<double> parseScale(const std::string& text);

}  // namespace ui::window
