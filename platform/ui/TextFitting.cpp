/*
 * Measures text wrapped to a width, cuts an over-tall result down to whole lines, and rounds both
 * sides up.
 */
#include "platform/ui/TextFitting.h"

#include <cmath>

namespace ui {

Size roundedTextSize(Size size) {
    // Each side goes through float and is rounded up; 20.2 becomes 21.
    return {std::ceil(double(static_cast<float>(size.width))), std::ceil(double(static_cast<float>(size.height)))};
}

Size fittedTextSize(const std::string& text, const Font& font, Size bounds, LineBreakMode mode) {
    TextStyle style;
    style.font = font;
    // Any mode other than CharWrap is measured as word wrap.
    style.lineBreakMode = mode == LineBreakMode::CharWrap ? LineBreakMode::CharWrap : LineBreakMode::WordWrap;
    auto metrics = TextMetrics::current();
    Size s = metrics->measure(text, style, bounds.width);
    if (s.height > bounds.height) {
        // Whole lines that fit the height bound.
        double line = metrics->lineHeight(font);
        // Example: a 50-point bound with 17-point lines keeps 2 lines, or 34 points. A zero line
        // height gives zero.
        double lines = line > 0 ? std::floor(bounds.height / line) : 0;
        s.height = lines * line;
    }
    return roundedTextSize(s);
}

}  // namespace ui
