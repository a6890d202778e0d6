/*
 * Pure geometry for the desktop window: the scale at which the screen and its frame fit an area,
 * the top left that centres the framed window in it, and a check on scale text typed by a person.
 */
#include "platform/ui/window/WindowFit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ui::window {

namespace {
constexpr double kMinimumScale = 0.1, kMaximumScale = 16;
}

double fittingScale(Size points, const Rect& area, const FrameExtents& frame) {
    if (points.width <= 0 || points.height <= 0) return 1;
    // Example: 320 x 568 points, area 1920 x 1040, frame top 30: room 1920 x 1010, ratios 6 and
    // about 1.7782, floored to 1.778.
    double roomW = area.width() - frame.left - frame.right, roomH = area.height() - frame.top - frame.bottom;
    // Rounded down to a thousandth so that the rounded pixel size never passes the room.
    double scale = std::floor(std::min(roomW / points.width, roomH / points.height) * 1000) / 1000;
    return std::clamp(scale, kMinimumScale, kMaximumScale);
}

Point placement(Size pixels, const Rect& area, const FrameExtents& frame) {
    double outerW = pixels.width + frame.left + frame.right, outerH = pixels.height + frame.top + frame.bottom;
    // A window larger than the area gets offset 0, not a negative one, so its frame starts at the
    // area's edge.
    double x = area.x() + std::max(0.0, std::floor((area.width() - outerW) / 2));
    double y = area.y() + std::max(0.0, std::floor((area.height() - outerH) / 2));
    return {x + frame.left, y + frame.top};
}

std::optional<double> parseScale(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v) || v <= 0 || v > kMaximumScale) return std::nullopt;
    return v;
}

}  // namespace ui::window
