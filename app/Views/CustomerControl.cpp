#include "app/Views/CustomerControl.h"

#include "app/Views/UINavigationItem+margin.h"
#include "platform/ui/Alert.h"

void CustomerControl::setNavBar(const std::string& title, ui::NavigationItem& navItem,
                                std::shared_ptr<ui::Button> leftBtn, std::shared_ptr<ui::Button> rightBtn) {
    navItem.setTitle(title);
    if (leftBtn) setLeftBarButtonItem(navItem, ui::BarButtonItem::withCustomView(leftBtn));
    if (rightBtn) setRightBarButtonItem(navItem, ui::BarButtonItem::withCustomView(rightBtn));
    navItem.setHidesBackButton(true);
}

void CustomerControl::showAlert(const std::string& title, const std::string& content, const std::string& cancelTitle) {
    auto alert = std::make_shared<ui::AlertView>(title, content, std::weak_ptr<ui::AlertViewDelegate>(), cancelTitle);
    alert->show();
}

std::shared_ptr<ui::Label> CustomerControl::initLabelWithFrame(const ui::Rect& frame, std::optional<ui::Color> bgColor,
                                                               const ui::Font& font, const ui::Color& txtColor,
                                                               ui::TextAlignment align) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setBackgroundColor(bgColor);
    label->setFont(font);
    label->setTextColor(txtColor);
    label->setTextAlignment(align);
    return label;
}
