/*
 * Runs a tab interface in which one child controller per tab fills the view above a bottom bar of
 * buttons, one per tab. TabBarController owns the child list and the selected index. It tells the
 * outgoing and incoming children about appearance changes, swaps the selected child's view in
 * under the bar, and has TabBar rebuild or re-mark its buttons. Taps come back from the buttons
 * through weak pointers into userSelectedIndex, which consults the delegate. Item change handlers
 * installed on every child rebuild the bar when a title or badge changes. The bar hides while the
 * selected navigation stack is deeper than its root and asks to hide bottom bars.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace ui {

// ---- TabBar ----

TabBar::TabBar()
    : View(Rect{0, Screen::bounds().height() - TabBarController::kTabBarHeight, Screen::bounds().width(),
                TabBarController::kTabBarHeight}) {
    // Width flexes with the parent and the top margin absorbs height changes, so the bar stays
    // pinned to the bottom edge.
    setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
}

// Discards all buttons and makes new ones from the owner's current controllers, in order. The
// owner's selected index decides which button starts selected.
void TabBar::rebuild(TabBarController& owner) {
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    auto& controllers = owner.viewControllers();
    // Handlers and button targets hold only weak pointers, so they do nothing once the controller
    // is gone.
    std::weak_ptr<TabBarController> weak = std::static_pointer_cast<TabBarController>(owner.self());
    // Item changes (badges, titles) show at once.
    for (auto& c : controllers)
        c->tabBarItem().setChangeHandler([weak] {
            if (auto tab = weak.lock()) tab->refreshTabBar();
        });
    for (size_t i = 0; i < controllers.size(); ++i) {
        auto& item = controllers[i]->tabBarItem();
        auto button = Button::withType(ButtonType::Custom);
        button->setTitle(item.title());
        // The tag records the tab index, and the tap handler captures the same index.
        button->setTag(int64_t(i));
        button->setImage(item.image());
        if (item.selectedImage()) button->setImage(item.selectedImage(), StateSelected);
        button->setSelected(int64_t(i) == owner.selectedIndex());
        button->setEnabled(item.isEnabled());
        button->addTarget(
            std::weak_ptr<void>(owner.self()),
            [weak, i](Control&) {
                if (auto tab = weak.lock()) tab->userSelectedIndex(int64_t(i));
            },
            TouchUpInside);
        if (item.badgeValue()) {
            auto badge = std::make_shared<Label>();
            badge->setText(*item.badgeValue());
            badge->setFont(Font::systemFont(13));
            badge->setTextColor(Color::whiteColor());
            badge->setBackgroundColor(Color::redColor());
            badge->setTextAlignment(TextAlignment::Center);
            // The badge is 18 high and at least 18 wide, otherwise text width plus 8; for example,
            // text 25 wide gives a badge 33 wide.
            Size s = badge->sizeThatFits({100, 18});
            badge->setFrame({0, 2, std::max(18.0, s.width + 8), 18});
            // A radius of half the height gives the badge rounded ends.
            badge->layer().cornerRadius = 9;
            button->addSubview(badge);
        }
        addSubview(button);
        buttons_.push_back(button);
    }
    // Adds the selection indicator, which the loop above does not create.
    markSelected(owner.selectedIndex());
    setNeedsLayout();
}

// Sets each button's selected state and keeps exactly one indicator view in the selected button,
// adding it or removing it as needed.
void TabBar::markSelected(int64_t index) {
    for (size_t i = 0; i < buttons_.size(); ++i) {
        auto& button = buttons_[i];
        bool selected = int64_t(i) == index;
        button->setSelected(selected);
        std::shared_ptr<TabBarSelectionIndicatorView> indicator;
        for (auto& v : button->subviews())
            if ((indicator = std::dynamic_pointer_cast<TabBarSelectionIndicatorView>(v))) break;
        if (!selected) {
            if (indicator) indicator->removeFromSuperview();
        } else if (!indicator) {
            indicator = std::make_shared<TabBarSelectionIndicatorView>();
            indicator->setUserInteractionEnabled(false);
            indicator->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
            if (selectionIndicator_) indicator->setBackgroundColor(Color::patternImage(selectionIndicator_));
            // Inserted at index 0 so it sits behind the button's title, image and badge.
            button->insertSubview(indicator, 0);
        }
    }
}

// Splits the width evenly; for example, 320 points across 4 buttons gives frames at x = 0, 80, 160
// and 240, each 80 wide.
void TabBar::layoutSubviews() {
    if (buttons_.empty()) return;
    double w = bounds().width() / double(buttons_.size());
    for (size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setFrame({w * double(i), 0, w, bounds().height()});
        for (auto& v : buttons_[i]->subviews())
            if (std::dynamic_pointer_cast<TabBarSelectionIndicatorView>(v)) v->setFrame(buttons_[i]->bounds());
    }
}

// ---- TabBarController ----

std::shared_ptr<TabBar> TabBarController::tabBar() {
    // Created lazily, so the bar exists before the view loads only if someone asks for it.
    if (!bar_) bar_ = std::make_shared<TabBar>();
    return bar_;
}

void TabBarController::loadView() {
    ViewController::loadView();
    auto bar = tabBar();
    Rect b = view()->bounds();
    // The bar must be in the view before installSelectedView, which places the child's view below
    // the bar.
    bar->setFrame({0, b.height() - kTabBarHeight, b.width(), kTabBarHeight});
    view()->addSubview(bar);
    bar->rebuild(*this);
    installSelectedView();
    updateTabBarVisibility();
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
    // Returns null when nothing is selected (-1) or when the index is past the list.
    if (selected_ < 0 || selected_ >= int64_t(children_.size())) return nullptr;
    return children_[size_t(selected_)];
}

// Only the selected child takes part in the appearance callbacks forwarded from this controller.
std::vector<std::shared_ptr<ViewController>> TabBarController::appearanceChildren() const {
    if (auto s = selectedViewController()) return {s};
    return {};
}

// The current selection is kept if the old selected controller is still in the new list; otherwise
// the first controller is selected, or -1 if the list is empty. The animated flag is ignored.
void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool) {
    // Holds a strong reference so callbacks made during the swap cannot destroy this controller
    // midway.
    auto keep = weak_from_this().lock();
    auto old = selectedViewController();
    bool onScreen = appearance() == Appearance::Appeared && isViewLoaded();
    int64_t index = controllers.empty() ? -1 : 0;
    if (old) {
        auto it = std::find(controllers.begin(), controllers.end(), old);
        if (it != controllers.end()) index = int64_t(it - controllers.begin());
    }
    auto next = index >= 0 ? controllers[size_t(index)] : nullptr;
    // Appearance transitions begin before the swap and end after it, and only when the view is
    // showing and the selected child actually changes.
    if (onScreen && old != next) {
        if (old) old->beginAppearanceTransition(false, false);
        if (next) next->beginAppearanceTransition(true, false);
    }
    // Walks a copy, so the list stays fixed while dropped controllers are detached.
    for (auto& c : std::vector(children_))
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
            // A view is removed only when it is still a direct subview of this controller's view.
            if (c->isViewLoaded() && c->view()->superview() == (isViewLoaded() ? view() : nullptr))
                c->view()->removeFromSuperview();
            // Clears the handler so a dropped controller no longer rebuilds this bar.
            c->tabBarItem().setChangeHandler(nullptr);
            c->removeFromParentViewController();
        }
    setChildViewControllers(controllers);
    selected_ = index;
    installSelectedView();
    if (bar_) bar_->rebuild(*this);
    updateTabBarVisibility();
    if (onScreen && old != next) {
        if (old) old->endAppearanceTransition();
        if (next) next->endAppearanceTransition();
    }
}

void TabBarController::setSelectedIndex(int64_t index) {
    // Out-of-range indices and the current index are ignored, so no appearance calls happen for
    // them.
    if (index < 0 || index >= int64_t(children_.size()) || index == selected_) return;
    auto keep = weak_from_this().lock();
    auto old = selectedViewController();
    auto next = children_[size_t(index)];
    bool onScreen = appearance() == Appearance::Appeared && isViewLoaded();
    if (onScreen) {
        // Loads the incoming view before its appearance transition starts.
        next->view();
        if (old) old->beginAppearanceTransition(false, false);
        next->beginAppearanceTransition(true, false);
    }
    selected_ = index;
    installSelectedView();
    // Only the selection marks change; the buttons are not rebuilt.
    if (bar_) bar_->markSelected(index);
    updateTabBarVisibility();
    if (onScreen) {
        if (old) old->endAppearanceTransition();
        next->endAppearanceTransition();
    }
}

void TabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& vc) {
    auto it = std::find(children_.begin(), children_.end(), vc);
    if (it != children_.end()) setSelectedIndex(int64_t(it - children_.begin()));
}

// The delegate can veto the tap. didSelectViewController is called both when the selection changes
// and when the current tab is tapped again.
void TabBarController::userSelectedIndex(int64_t index) {
    if (index < 0 || index >= int64_t(children_.size())) return;
    auto vc = children_[size_t(index)];
    auto delegate = delegate_.lock();
    if (delegate && !delegate->shouldSelectViewController(*this, *vc)) return;
    if (index == selected_) {
        // Tapping the selected tab of a navigation stack returns it to its root.
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) nav->popToRootViewController(true);
    } else {
        setSelectedIndex(index);
    }
    if (delegate) delegate->didSelectViewController(*this, *vc);
}

// Detaches every other child's view from this view, then inserts the selected one below the bar so
// the bar stays on top.
void TabBarController::installSelectedView() {
    if (!isViewLoaded()) return;
    auto selected = selectedViewController();
    for (auto& c : children_)
        if (c != selected && c->isViewLoaded() && c->view()->superview() == view()) c->view()->removeFromSuperview();
    if (!selected) return;
    auto v = selected->view();
    if (v->superview() != view()) view()->insertSubviewBelow(v, tabBar());
    layoutChildViews();
}

// Keeps the bar at the bottom edge and gives the selected child the rest of the height; for
// example, an 800-high view leaves 751 while the bar shows and 800 when it is hidden.
void TabBarController::layoutChildViews() {
    if (!isViewLoaded()) return;
    Rect b = view()->bounds();
    bool barShown = bar_ && !bar_->isHidden();
    if (bar_) bar_->setFrame({0, b.height() - kTabBarHeight, b.width(), kTabBarHeight});
    if (auto s = selectedViewController(); s && s->isViewLoaded())
        s->view()->setFrame({0, 0, b.width(), b.height() - (barShown ? kTabBarHeight : 0)});
}

void TabBarController::updateTabBarVisibility() {
    if (!bar_) return;
    auto nav = std::dynamic_pointer_cast<NavigationController>(selectedViewController());
    // Hidden only when the selected child is a navigation controller with more than one controller
    // on its stack that asks to hide bottom bars.
    bar_->setHidden(nav && nav->viewControllers().size() > 1 && nav->hidesBottomBar());
    layoutChildViews();
}

void TabBarController::refreshTabBar() {
    if (bar_) bar_->rebuild(*this);
}

}  // namespace ui
