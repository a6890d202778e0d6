#pragma once
// The application's palette and its plain label: the colours the screens share by meaning, and the
// one-line label most rows and panels are built from.
#include <memory>
#include <string>

#include "platform/ui/Color.h"
#include "platform/ui/Label.h"

namespace style {

// The brand orange: tab and bar tints, highlights, the orange buttons and row texts.
inline const ui::Color kBrandOrange = ui::Color::rgb255(240, 133, 25);
// The slightly darker orange of the account screens (login, registration, form buttons, log-out).
inline const ui::Color kAccountOrange = ui::Color::rgb255(233, 133, 37);
// Behind the content of most screens and panels.
inline const ui::Color kPageBackground = ui::Color::rgb255(245, 245, 245);
// Behind the home lists and the tab strips' underline.
inline const ui::Color kListBackground = ui::Color::gray(248.0 / 255);
// The thin lines between and inside rows, and the borders of inputs.
inline const ui::Color kLine = ui::Color::rgb255(229, 229, 229);
// The separators under the rows of the settings, the personal centre and the system messages.
inline const ui::Color kSeparator = ui::Color::rgb255(224, 224, 224);
// Names in the question and answer rows.
inline const ui::Color kNameText = ui::Color::rgb255(41, 41, 41);
// Row titles of the settings, the personal centre and the system messages.
inline const ui::Color kTitleText = ui::Color::rgb255(32, 32, 32);

// A one-line label in the system font of `size` and in `color`, showing `text`.
std::shared_ptr<ui::Label> label(const ui::Rect& frame, double size, const ui::Color& color,
                                 const std::string& text = {},
                                 ui::TextAlignment alignment = ui::TextAlignment::Natural);

}  // namespace style
