/*
 * Builds the shared plain label: a new label in the given frame with the system font of the size,
 * the colour, the alignment and the text, all set before it is returned.
 */
#include "app/Views/Style.h"

namespace style {

std::shared_ptr<ui::Label> label(const ui::Rect& frame, double size, const ui::Color& color, const std::string& text,
                                 ui::TextAlignment alignment) {
    auto made = std::make_shared<ui::Label>(frame);
    made->setFont(ui::Font::systemFont(size));
    made->setTextColor(color);
    made->setTextAlignment(alignment);
    made->setText(text);
    return made;
}

}  // namespace style
