/*
 * Keeps one process-wide edit menu whose view is rebuilt on each showing. Items and target are set
 * first; setMenuVisible(true) then places a row of buttons over the target in the key window. The
 * toolkit's four notification calls each hide the menu only when the event concerns what it was
 * shown for.
 */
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

void MenuController::hide() {
    // menu_ is emptied before the view is removed, so anything the removal triggers already sees
    // no menu.
    auto menu = std::move(menu_);
    if (menu) menu->removeFromSuperview();
}

void MenuController::setMenuVisible(bool visible, bool) {
    hide();
    auto view = targetView_.lock();
    auto window = Window::keyWindow();
    if (!visible || items_.empty() || !view || !window || view->window() != window.get()) return;
    Rect r = view->convertRect(target_, nullptr);
    constexpr double kItemWidth = 60, kHeight = 36;
    // Worked example: three items make a 180-wide menu; a target centred at x 100 gives x 10, kept
    // between 0 and the window width minus 180.
    double width = kItemWidth * double(items_.size());
    double x = std::clamp(r.midX() - width / 2, 0.0, std::max(0.0, window->bounds().width() - width));
    // The menu goes above the target when that leaves more than 20 points over it, else below. A
    // target whose top is at 40 gives 4, so the menu goes at its bottom edge.
    double y = r.minY() - kHeight > 20 ? r.minY() - kHeight : r.maxY();
    auto menu = std::make_shared<View>(Rect{x, y, width, kHeight});
    menu->setBackgroundColor(Color::gray(0.1, 0.9));
    menu->layer().cornerRadius = 6;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto button = Button::withType(ButtonType::Custom);
        button->setTitle(items_[i].title);
        button->setFrame({kItemWidth * double(i), 0, kItemWidth, kHeight});
        auto action = items_[i].action;
        button->addTarget(
            std::weak_ptr<void>(menu),
            [action](Control&) {
                MenuController::shared().setMenuVisible(false, true);
                if (action) action();
            },
            TouchUpInside);
        menu->addSubview(button);
    }
    window->addSubview(menu);
    menu_ = menu;
    // Recorded so that firstResponderChanged can tell a later change from the responder the menu
    // came with.
    responder_ = Responder::firstResponder();
}

void MenuController::reset() {
    setMenuVisible(false, false);
    items_.clear();
    targetView_.reset();
    responder_.reset();
    target_ = {};
}

void MenuController::touchWentDown(const Window& window, Point p) {
    // The menu is a direct subview of the window, so its frame and p are both in window
    // coordinates.
    if (isMenuVisible() && menu_->superview().get() == &window && !menu_->frame().contains(p)) hide();
}

void MenuController::didScroll(const View& scrollView) {
    auto view = targetView_.lock();
    if (isMenuVisible() && view && view->isDescendantOf(&scrollView)) hide();
}

void MenuController::firstResponderChanged() {
    if (isMenuVisible() && Responder::firstResponder() != responder_.lock()) hide();
}

void MenuController::viewLeftWindow(const View& view) {
    // Only leaving the window entirely hides the menu; moving within it does not.
    if (isMenuVisible() && targetView_.lock().get() == &view && !view.window()) hide();
}

}  // namespace ui
