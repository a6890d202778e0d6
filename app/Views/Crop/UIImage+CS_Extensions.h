#pragma once
// Picture helpers: cutting a rectangle out, stretching, fitting or filling a size, and turning about
// the centre. Sizes and rectangles are in points of the picture.
#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

// The pixels inside the rectangle (rounded to whole pixels, cut to the picture); null when nothing
// is left.
std::shared_ptr<ui::Image> imageAtRect(const ui::Image& image, const ui::Rect& rect);
// The picture stretched to exactly the size.
std::shared_ptr<ui::Image> imageByScalingToSize(const ui::Image& image, ui::Size size);
// The picture fitted inside the size at the smaller ratio, centred on the axis with room to spare
// (left transparent).
std::shared_ptr<ui::Image> imageByScalingProportionallyToSize(const ui::Image& image, ui::Size size);
// The picture filling the size at the larger ratio, centred on the axis that overflows.
std::shared_ptr<ui::Image> imageByScalingProportionallyToMinimumSize(const ui::Image& image, ui::Size size);
// The picture turned clockwise about its centre, on a canvas the size of the turned picture's
// bounding box (corners left transparent).
std::shared_ptr<ui::Image> imageRotatedByDegrees(const ui::Image& image, double degrees);
std::shared_ptr<ui::Image> imageRotatedByRadians(const ui::Image& image, double radians);
