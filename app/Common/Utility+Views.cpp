// Utility's image, layout and dialling helpers, on the UI toolkit.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/Common/Base64.h"
#include "app/Common/Utility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextFitting.h"
#include "platform/ui/View.h"

namespace {

// A frame width as the whole number of points the measuring takes, clamped to the 32-bit range.
int32_t wholePoints(double value) {
    // NaN maps to 0, because converting NaN to an integer is undefined behaviour.
    if (std::isnan(value)) return 0;
    // Truncates, then clamps before the cast: 320.7 becomes 320, and 1e12 becomes INT32_MAX.
    double clamped = std::clamp(std::trunc(value), double(std::numeric_limits<int32_t>::min()),
                                double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(clamped);
}

}  // namespace

std::shared_ptr<ui::Image> Utility::getImageFromNamed(const std::string& name) { return ui::Image::named(name); }

void Utility::setViewFrame(const std::shared_ptr<ui::View>& view, std::optional<double> x, std::optional<double> y,
                           std::optional<double> width, std::optional<double> height) {
    if (!view) return;
    ui::Rect current = view->frame();
    // Any absent part keeps the current frame value, and all four are truncated toward zero, so
    // 10.9 becomes 10.
    view->setFrame({std::trunc(x.value_or(current.x())), std::trunc(y.value_or(current.y())),
                    std::trunc(width.value_or(current.width())), std::trunc(height.value_or(current.height()))});
}

ui::Size Utility::getTextSize(const std::string& text, int32_t width, const ui::Font& font) {
    // The unbounded height lets the text wrap at the width, and the full wrapped height is
    // reported.
    return ui::fittedTextSize(text, font, {double(width), std::numeric_limits<double>::max()});
}

void Utility::alignLabelWithTop(const std::shared_ptr<ui::Label>& label) {
    if (!label) return;
    // Turns off shrinking so that the label draws in the same font that was measured.
    label->setAdjustsFontSizeToFitWidth(false);
    ui::Rect frame = label->frame();
    ui::Size size = getTextSize(label->text(), wholePoints(frame.width()), label->font());
    // Keeps the origin and takes the measured size, so the label's height fits its text from the
    // top edge down.
    label->setFrame({frame.origin, size});
}

void Utility::makeCall(const std::optional<std::string>& number) {
    // An absent number does nothing, and no call is placed.
    if (!number) return;
    ui::Application::shared().openURL("tel:" + cleanPhoneNumber(*number));
}

std::string Utility::cleanPhoneNumber(const std::string& number) {
    std::string cleaned = number;
    // Only these four characters are removed: "(010) 123-4567" becomes "0101234567", while '+' or
    // '.' stay.
    for (char c : {' ', '-', '(', ')'}) cleaned.erase(std::remove(cleaned.begin(), cleaned.end(), c), cleaned.end());
    return cleaned;
}

std::shared_ptr<ui::Image> Utility::scaleToSize(const std::shared_ptr<ui::Image>& image, const ui::Size& size) {
    // A null image gives null.
    return image ? image->scaledTo(size) : nullptr;
}

std::string Utility::convertImageToBase64(const std::optional<platform::Bytes>& data) {
    // Absent data gives an empty text.
    return data ? Base64::encode(*data) : std::string();
}
