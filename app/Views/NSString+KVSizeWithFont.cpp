#include "app/Views/NSString+KVSizeWithFont.h"

#include <cmath>
#include <limits>

ui::Size kvRoundedSize(ui::Size size) {
    return {std::ceil(double(static_cast<float>(size.width))), std::ceil(double(static_cast<float>(size.height)))};
}

ui::Size kvSizeWithFont(const std::string& text, const ui::Font& font) {
    return kvRoundedSize(ui::TextMetrics::sizeOf(text, font));
}

ui::Size kvSizeWithFont(const std::string& text, const ui::Font& font, ui::Size constrainedToSize) {
    return kvSizeWithFont(text, font, constrainedToSize, ui::LineBreakMode::WordWrap);
}

ui::Size kvSizeWithFont(const std::string& text, const ui::Font& font, ui::Size constrainedToSize,
                        ui::LineBreakMode lineBreakMode) {
    ui::TextStyle style;
    style.font = font;
    // Truncating modes still wrap; only the last visible line is cut.
    style.lineBreakMode =
        lineBreakMode == ui::LineBreakMode::CharWrap ? ui::LineBreakMode::CharWrap : ui::LineBreakMode::WordWrap;
    auto metrics = ui::TextMetrics::current();
    ui::Size s = metrics->measure(text, style, constrainedToSize.width);
    if (s.height > constrainedToSize.height) {
        // Whole lines that fit the height bound.
        double line = metrics->lineHeight(font);
        double lines = line > 0 ? std::floor(constrainedToSize.height / line) : 0;
        s.height = lines * line;
    }
    return kvRoundedSize(s);
}

ui::Size kvSizeWithFont(const std::string& text, const ui::Font& font, double forWidth,
                        ui::LineBreakMode lineBreakMode) {
    return kvSizeWithFont(text, font, ui::Size{forWidth, std::numeric_limits<double>::max()}, lineBreakMode);
}
