/*
 * Wraps the platform's text measuring, and each overload passes its bounds to roundedTextSize or
 * fittedTextSize.
 */
#include "app/Views/NSString+KVSizeWithFont.h"

#include <limits>

#include "platform/ui/TextFitting.h"

ui::Size kvRoundedSize(ui::Size size) { return ui::roundedTextSize(size); }

ui::Size kvSizeWithFont(const std::string& text, const ui::Font& font) {
    // Only this one-line measure is rounded here; the fitted overloads return fittedTextSize's
    // result as it is.
    return ui::roundedTextSize(ui::TextMetrics::sizeOf(text, font));
}

ui::Size kvSizeWithFont(const std::string& text, const ui::Font& font, ui::Size constrainedToSize) {
    return ui::fittedTextSize(text, font, constrainedToSize);
}

ui::Size kvSizeWithFont(const std::string& text, const ui::Font& font, ui::Size constrainedToSize,
                        ui::LineBreakMode lineBreakMode) {
    return ui::fittedTextSize(text, font, constrainedToSize, lineBreakMode);
}

ui::Size kvSizeWithFont(const std::string& text, const ui::Font& font, double forWidth,
                        ui::LineBreakMode lineBreakMode) {
    // A height bound of the largest double leaves only the width to limit the text, so the height
    // is whatever the wrapped text needs.
    return ui::fittedTextSize(text, font, ui::Size{forWidth, std::numeric_limits<double>::max()}, lineBreakMode);
}
