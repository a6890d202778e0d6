#pragma once
// The edit menu (copy, delete, ...) shown over a rectangle of a view.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace ui {

struct MenuItem {
    std::string title;
    std::function<void()> action;
};

class MenuController {
public:
    static MenuController& shared();

    void setMenuItems(std::vector<MenuItem> items) { items_ = std::move(items); }
    const std::vector<MenuItem>& menuItems() const { return items_; }
    void setTargetRect(const Rect& rect, const std::shared_ptr<View>& inView);
    Rect targetRect() const { return target_; }
    // Shown only with items and a target view in the key window; the menu goes away when an item
    // is tapped (after its action) or when asked.
    void setMenuVisible(bool visible, bool animated);
    bool isMenuVisible() const;
    // The menu's view in the window while shown (one button per item).
    std::shared_ptr<View> menuView() const { return menu_; }
    void reset();

private:
    MenuController() = default;
    std::vector<MenuItem> items_;
    Rect target_;
    std::weak_ptr<View> targetView_;
    std::shared_ptr<View> menu_;
};

}  // namespace ui
