/*
 * Turns a bar button into the item list the navigation item receives, putting a negative fixed
 * space in front when the header's conditions hold.
 */
#include "app/Views/UINavigationItem+margin.h"

#include "platform/ui/Device.h"

namespace {

std::vector<std::shared_ptr<ui::BarButtonItem>> withMargin(const std::shared_ptr<ui::BarButtonItem>& button) {
    // From 7.0 on, a null button yields just the -12 space; before 7.0 it yields an empty list.
    // Items without a custom view never get the space.
    if (ui::Device::systemVersionAtLeast("7.0") && (!button || button->customView())) {
        std::vector<std::shared_ptr<ui::BarButtonItem>> items{ui::BarButtonItem::fixedSpace(-12)};
        if (button) items.push_back(button);
        return items;
    }
    if (!button) return {};
    return {button};
}

}  // namespace

void setLeftBarButtonItem(ui::NavigationItem& item, std::shared_ptr<ui::BarButtonItem> button) {
    item.setLeftBarButtonItems(withMargin(button));
}

void setRightBarButtonItem(ui::NavigationItem& item, std::shared_ptr<ui::BarButtonItem> button) {
    item.setRightBarButtonItems(withMargin(button));
}
