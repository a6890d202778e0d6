#pragma once
// Text measuring of the screens, rounded up to whole points.
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TextMetrics.h"

// Each dimension converted to a 32-bit float and rounded up to the next whole number.
ui::Size kvRoundedSize(ui::Size size);
// The text on one line.
ui::Size kvSizeWithFont(const std::string& text, const ui::Font& font);
// Within a size, word wrapped.
ui::Size kvSizeWithFont(const std::string& text, const ui::Font& font, ui::Size constrainedToSize);
// Within a size with a line-break mode; the last visible line is cut at the height bound.
ui::Size kvSizeWithFont(const std::string& text, const ui::Font& font, ui::Size constrainedToSize,
                        ui::LineBreakMode lineBreakMode);
// Within a width, without a height bound.
ui::Size kvSizeWithFont(const std::string& text, const ui::Font& font, double forWidth,
                        ui::LineBreakMode lineBreakMode);
