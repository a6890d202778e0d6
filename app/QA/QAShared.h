#pragma once
// What the question screens share: the notification they post to one another and their bar
// buttons.
#include <memory>
#include <string>

#include "app/Common/Utility.h"
#include "platform/ui/Control.h"

// A question or an answer was added or changed: the lists showing it reload.
inline constexpr const char* kRefreshNotification = "RefreshAnswerOrQuestion";

// A navigation bar button showing the named picture, 40 x 28.
inline std::shared_ptr<ui::Button> barButton(const std::string& imageName) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setImage(Utility::getImageFromNamed(imageName), ui::StateNormal);
    button->setFrame({0, 0, 40, 28});
    return button;
}
