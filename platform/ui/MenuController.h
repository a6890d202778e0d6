#pragma once
// The edit menu (copy, delete, ...) shown over a rectangle of a view.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace ui {

class Responder;
class Window;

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
    // Shown only with items and a target view in the key window. The menu goes when an item is
    // tapped (before its action), when asked, and once what it was shown for has moved on: a touch
    // going down outside it, a scroll view around its target scrolling, the first responder changing
    // (a text input taking the keyboard among others) or its target leaving the window.
    void setMenuVisible(bool visible, bool animated);
    bool isMenuVisible() const;
    // The menu's view in the window while shown (one button per item).
    std::shared_ptr<View> menuView() const { return menu_; }
    void reset();

    // What the toolkit tells the menu, so that it can go.
    void touchWentDown(const Window& window, Point p);
    void didScroll(const View& scrollView);
    void firstResponderChanged();
    void viewLeftWindow(const View& view);

private:
    MenuController() = default;
    void hide();
    std::vector<MenuItem> items_;
    Rect target_;
    std::weak_ptr<View> targetView_;
    std::shared_ptr<View> menu_;
    std::weak_ptr<Responder> responder_;  // the first responder when the menu came
};

}  // namespace ui
