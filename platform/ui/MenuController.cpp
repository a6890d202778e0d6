#include "platform/ui/MenuController.h"

#include "platform/ui/Window.h"

namespace ui {

MenuController& MenuController::shared() {
    static MenuController menu;
    return menu;
}

void MenuController::setTargetRect(const Rect& rect, const std::shared_ptr<View>& inView) {
    target_ = rect;
    targetView_ = inView;
}

bool MenuController::isMenuVisible() const { return menu_ && menu_->superview(); }

void MenuController::setMenuVisible(bool visible, bool) {
    if (menu_) menu_->removeFromSuperview();
    menu_.reset();
    auto view = targetView_.lock();
    auto window = Window::keyWindow();
    if (!visible || items_.empty() || !view || !window || view->window() != window.get()) return;
    Rect r = view->convertRect(target_, nullptr);
    constexpr double kItemWidth = 60, kHeight = 36;
    double width = kItemWidth * double(items_.size());
    double x = std::clamp(r.midX() - width / 2, 0.0, std::max(0.0, window->bounds().width() - width));
    double y = r.minY() - kHeight > 20 ? r.minY() - kHeight : r.maxY();
    menu_ = std::make_shared<View>(Rect{x, y, width, kHeight});
    menu_->setBackgroundColor(Color::gray(0.1, 0.9));
    menu_->layer().cornerRadius = 6;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto button = Button::withType(ButtonType::Custom);
        button->setTitle(items_[i].title);
        button->setFrame({kItemWidth * double(i), 0, kItemWidth, kHeight});
        auto action = items_[i].action;
        button->addTarget(
            std::weak_ptr<void>(menu_),
            [action](Control&) {
                MenuController::shared().setMenuVisible(false, true);
                if (action) action();
            },
            TouchUpInside);
        menu_->addSubview(button);
    }
    window->addSubview(menu_);
}

void MenuController::reset() {
    setMenuVisible(false, false);
    items_.clear();
    targetView_.reset();
    target_ = {};
}

}  // namespace ui
