#pragma once
// Fitting a text into a box, the way the screens size their labels: measured with the current
// TextMetrics, cut to the whole lines that fit the height, rounded up to whole points.
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TextMetrics.h"

namespace ui {

// Each dimension converted to a 32-bit float and rounded up to the next whole number.
Size roundedTextSize(Size size);

// The size `text` takes laid out within `bounds` with `mode`. Truncating modes still wrap (by
// word); only the last visible line is cut. Rounded up to whole points.
Size fittedTextSize(const std::string& text, const Font& font, Size bounds,
                    LineBreakMode mode = LineBreakMode::WordWrap);

}  // namespace ui
