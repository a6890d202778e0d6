/*
 * Makes new pictures out of a ui::Image by cropping a point rectangle, stretching it, fitting or
 * filling a size, and turning it. The proportional scalers choose a ratio and pass the placement
 * to drawScaled. drawScaled copies the scaled picture's pixels row by row onto a zeroed RGBA
 * canvas at a rounded offset, clipping whatever falls outside. Rotation maps each canvas pixel
 * back into the source and takes the nearest pixel. On failure each helper returns null, and the
 * scalers also log an error.
 */
#include "app/Views/Crop/UIImage+CS_Extensions.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/foundation/Logging.h"

namespace {

// Rounds to the nearest whole number and clamps negatives to zero. For example, -0.4 gives 0 and
// 2.5 gives 3, because lround rounds halves away from zero.
int pixels(double points) { return std::max(0, int(std::lround(points))); }

// A transparent canvas of the size with the picture, scaled to (w, h) points, drawn at (x, y).
std::shared_ptr<ui::Image> drawScaled(const ui::Image& image, ui::Size canvas, double x, double y, double w, double h) {
    // The canvas size comes from the points directly, rounded, with no scale factor applied.
    const int cw = pixels(canvas.width), ch = pixels(canvas.height);
    auto scaled = image.scaledTo({w, h});
    if (cw == 0 || ch == 0 || !scaled) return nullptr;
    // Four bytes per pixel, all zero, so any part the picture does not cover stays fully
    // transparent.
    std::vector<uint8_t> rgba(size_t(cw) * size_t(ch) * 4, 0);
    const int ox = int(std::lround(x)), oy = int(std::lround(y));
    const int sw = scaled->pixelWidth(), sh = scaled->pixelHeight();
    const auto& src = scaled->pixels();
    // Clips the rows on both edges. With oy = -10, sh = 120 and ch = 100, source rows 10 to 109
    // land on canvas rows 0 to 99.
    for (int row = std::max(0, -oy); row < sh && row + oy < ch; ++row) {
        // Clips the columns the same way. An empty span means the picture lies wholly left or
        // right of the canvas.
        const int from = std::max(0, -ox), to = std::min(sw, cw - ox);
        if (from >= to) continue;
        // Copies one clipped row as a single run, with byte offsets equal to pixel index times
        // four. The source is read as rows of exactly sw pixels.
        std::copy_n(src.begin() + (size_t(row) * size_t(sw) + size_t(from)) * 4, size_t(to - from) * 4,
                    rgba.begin() + (size_t(row + oy) * size_t(cw) + size_t(from + ox)) * 4);
    }
    return ui::Image::fromPixels(cw, ch, std::move(rgba));
}

// `fill` selects the larger ratio (cover the size) and otherwise the smaller one (fit inside it).
std::shared_ptr<ui::Image> scaleProportionally(const ui::Image& image, ui::Size size, bool fill) {
    const ui::Size own = image.size();
    std::shared_ptr<ui::Image> result;
    // A picture with no width or height leaves the result null, so the error below is logged.
    if (own.width > 0 && own.height > 0) {
        // When the sizes already match, the picture is rescaled without a canvas or any offset.
        if (own.width == size.width && own.height == size.height) {
            result = image.scaledTo(size);
        } else {
            // For a 200 x 100 picture into 100 x 100, wr = 0.5 and hr = 1. Fitting draws it at 100
            // x 50 at (0, 25). Filling draws it at 200 x 100 at (-50, 0), and drawScaled clips
            // that.
            const double wr = size.width / own.width, hr = size.height / own.height;
            const double ratio = fill ? std::max(wr, hr) : std::min(wr, hr);
            const double w = own.width * ratio, h = own.height * ratio;
            result = drawScaled(image, size, (size.width - w) / 2, (size.height - h) / 2, w, h);
        }
    }
    if (!result) platform::logError("could not scale image");
    return result;
}

}  // namespace

// Turns the point rectangle into pixels through the picture's scale. At scale 2, the rectangle
// (10.3, 0, 50, 50) becomes (21, 0, 100, 100).
std::shared_ptr<ui::Image> imageAtRect(const ui::Image& image, const ui::Rect& rect) {
    const double s = image.scale();
    return image.cropped(int(std::lround(rect.x() * s)), int(std::lround(rect.y() * s)), pixels(rect.width() * s),
                         pixels(rect.height() * s));
}

std::shared_ptr<ui::Image> imageByScalingToSize(const ui::Image& image, ui::Size size) {
    // A size that rounds to zero pixels gives null without calling scaledTo.
    auto result = pixels(size.width) > 0 && pixels(size.height) > 0 ? image.scaledTo(size) : nullptr;
    if (!result) platform::logError("could not scale image");
    return result;
}

std::shared_ptr<ui::Image> imageByScalingProportionallyToSize(const ui::Image& image, ui::Size size) {
    return scaleProportionally(image, size, false);
}

std::shared_ptr<ui::Image> imageByScalingProportionallyToMinimumSize(const ui::Image& image, ui::Size size) {
    return scaleProportionally(image, size, true);
}

std::shared_ptr<ui::Image> imageRotatedByDegrees(const ui::Image& image, double degrees) {
    const double radians = degrees * std::numbers::pi / 180;
    const double c = std::cos(radians), s = std::sin(radians);
    // The box around the turned picture is w|cos| + h|sin| wide and w|sin| + h|cos| high. At 90
    // degrees, 200 x 100 pixels give a box of 100 x 200.
    const int w = image.pixelWidth(), h = image.pixelHeight();
    // Sines and cosines of quarter turns are not exact: round the box before sizing it.
    const int bw = pixels(std::round((std::abs(w * c) + std::abs(h * s)) * 1e6) / 1e6);
    const int bh = pixels(std::round((std::abs(w * s) + std::abs(h * c)) * 1e6) / 1e6);
    if (bw == 0 || bh == 0) return nullptr;
    std::vector<uint8_t> rgba(size_t(bw) * size_t(bh) * 4, 0);
    const auto& src = image.pixels();
    // Each pixel of the box takes the source pixel that the turn brings onto its centre.
    for (int y = 0; y < bh; ++y) {
        for (int x = 0; x < bw; ++x) {
            // The offset of this pixel's centre from the box centre.
            const double dx = x + 0.5 - bw / 2.0, dy = y + 0.5 - bh / 2.0;
            // Rotates that offset backwards into the source and floors it to a source pixel. At 90
            // degrees (c = 0, s = 1) this gives sx = floor(dy + w/2).
            const int sx = int(std::floor(dx * c + dy * s + w / 2.0));
            const int sy = int(std::floor(-dx * s + dy * c + h / 2.0));
            // Points that fall outside the source leave the corners transparent.
            if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
            std::copy_n(src.begin() + (size_t(sy) * size_t(w) + size_t(sx)) * 4, 4,
                        rgba.begin() + (size_t(y) * size_t(bw) + size_t(x)) * 4);
        }
    }
    // Keeps the source's scale, so the point size stays consistent with the pixel box.
    return ui::Image::fromPixels(bw, bh, std::move(rgba), image.scale());
}

std::shared_ptr<ui::Image> imageRotatedByRadians(const ui::Image& image, double radians) {
    return imageRotatedByDegrees(image, radians * 180 / std::numbers::pi);
}
