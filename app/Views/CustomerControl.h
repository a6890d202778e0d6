#pragma once
// The navigation bar of a screen, plain alerts and labels made in one call.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

class CustomerControl {
public:
    CustomerControl() = delete;
    // Title, and each given button as a custom-view bar item (nothing installs no button); the
    // platform's back button is always hidden.
    static void setNavBar(const std::string& title, ui::NavigationItem& navItem, std::shared_ptr<ui::Button> leftBtn,
                          std::shared_ptr<ui::Button> rightBtn);
    // An alert with only the cancel button and no action.
    static void showAlert(const std::string& title, const std::string& content, const std::string& cancelTitle);
    static std::shared_ptr<ui::Label> initLabelWithFrame(const ui::Rect& frame, std::optional<ui::Color> bgColor,
                                                         const ui::Font& font, const ui::Color& txtColor,
                                                         ui::TextAlignment align);
};
