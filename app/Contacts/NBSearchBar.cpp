/*
 * Restyles the stock search bar as it is built: the bar's background subview is removed, and the
 * text field loses its border and gets an inset frame, rounded corners and a white fill.
 */
#include "app/Contacts/NBSearchBar.h"

#include <algorithm>

#include "platform/ui/Control.h"

namespace {

constexpr double kFieldInset = 8;
constexpr double kFieldCornerRadius = 6;

}  // namespace

NBSearchBar::NBSearchBar(const ui::Rect& frame) : ui::SearchBar(frame) {
    // A copy: removing a subview changes the list.
    for (const auto& view : std::vector(subviews())) {
        if (std::dynamic_pointer_cast<ui::SearchBarBackground>(view)) {
            view->removeFromSuperview();
        } else if (auto field = std::dynamic_pointer_cast<ui::SearchBarTextField>(view)) {
            field->setBorderStyle(ui::TextBorderStyle::None);
            // The field is inset on every side, so a 320 × 44 frame gives a field at {8, 8, 304,
            // 28}; std::max keeps the size at zero for frames smaller than 16 points.
            field->setFrame({kFieldInset, kFieldInset, std::max(0.0, frame.width() - 2 * kFieldInset),
                             std::max(0.0, frame.height() - 2 * kFieldInset)});
            field->layer().cornerRadius = kFieldCornerRadius;
            // Clipping is what lets the corner radius cut the field's contents as well as its
            // background.
            field->setClipsToBounds(true);
            field->setBackgroundColor(ui::Color::whiteColor());
        }
    }
}

void NBSearchBar::setCancelButtonTitle(const std::string& title) {
    for (const auto& view : subviews()) {
        if (auto button = std::dynamic_pointer_cast<ui::Button>(view)) {
            button->setTitle(title, ui::StateNormal);
            return;
        }
    }
}
