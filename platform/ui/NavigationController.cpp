/*
 * Keeps a stack of child controllers with the top one's view under a bar showing its navigation
 * item. Push, pop and setViewControllers all go through transition, which sends appearance
 * callbacks, changes the stack, installs the top view and refreshes the bar. The refresh calls
 * NavigationBar::showItem, and the bar's layoutSubviews then positions the buttons and title.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/ui/Control.h"
#include "platform/ui/TabBarController.h"

namespace ui {

namespace {
// A shown bar sits below a 20-point status strip, so content under it starts at 64.
constexpr double kStatusBarHeight = 20;
constexpr double kBarHeight = 44;
constexpr double kBarMargin = 16;
}  // namespace

// ---- NavigationBar ----

namespace {
std::function<void(NavigationBar&)>& appearanceHook() {
    // One hook shared by every bar, created on first use.
    static std::function<void(NavigationBar&)> hook;
    return hook;
}
}  // namespace

void NavigationBar::setAppearanceHook(std::function<void(NavigationBar&)> hook) { appearanceHook() = std::move(hook); }

void NavigationBar::didMoveToSuperview() {
    // Runs on each move into a superview, not on removal.
    if (superview() && appearanceHook()) appearanceHook()(*this);
}

// Spans the screen width until loadView or layoutChildViews sets the controller's view width.
NavigationBar::NavigationBar() : View(Rect{0, kStatusBarHeight, Screen::bounds().width(), kBarHeight}) {
    setAutoresizingMask(FlexibleWidth);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(TextAlignment::Center);
}

// A custom view is used as it is. Otherwise a system button triggers the item, is at least 44 wide
// or the item's width when set, and is 30 high. A title fitting to 30 wide with item width 0 gives
// 44; with width 80, 80.
std::shared_ptr<View> NavigationBar::viewFor(const std::shared_ptr<BarButtonItem>& item) {
    if (item->customView()) return item->customView();
    auto button = Button::withType(ButtonType::System);
    if (!item->title().empty()) button->setTitle(item->title());
    if (item->image()) button->setImage(item->image());
    button->setEnabled(item->isEnabled());
    // Held weakly so the button, kept by the bar, does not keep the item alive.
    std::weak_ptr<BarButtonItem> weak = item;
    button->addTarget(
        std::weak_ptr<void>(item),
        [weak](Control&) {
            if (auto i = weak.lock()) i->trigger();
        },
        TouchUpInside);
    button->sizeToFit();
    Rect f = button->frame();
    f.size.width = std::max(f.width(), item->width() > 0 ? item->width() : 44.0);
    f.size.height = 30;
    button->setFrame(f);
    return button;
}

void NavigationBar::showItem(NavigationItem* item, const std::string& backTitle, bool showBack) {
    // Everything from the previous item is removed first, so repeated calls never stack views.
    if (!titleLabel_->superview()) addSubview(titleLabel_);
    for (auto& v : leftViews_) v->removeFromSuperview();
    for (auto& v : rightViews_) v->removeFromSuperview();
    if (back_) back_->removeFromSuperview();
    if (titleView_) titleView_->removeFromSuperview();
    leftViews_.clear();
    rightViews_.clear();
    leftSpaces_.clear();
    rightSpaces_.clear();
    back_.reset();
    titleView_.reset();
    if (!item) {
        titleLabel_->setText("");
        return;
    }
    // Fixed and flexible spaces add their width to the gap before the next real item; spaces after
    // the last item are dropped. Worked example: [fixed 10, A, fixed 5, fixed 5, B] gives gaps
    // [10, 10].
    auto place = [this](const std::vector<std::shared_ptr<BarButtonItem>>& items,
                        std::vector<std::shared_ptr<View>>& views, std::vector<double>& spaces) {
        double pending = 0;
        for (auto& i : items) {
            if (i->systemItem() == BarButtonItem::SystemItem::FixedSpace ||
                i->systemItem() == BarButtonItem::SystemItem::FlexibleSpace) {
                pending += i->width();
                continue;
            }
            auto v = viewFor(i);
            addSubview(v);
            views.push_back(v);
            spaces.push_back(pending);
            pending = 0;
        }
    };
    place(item->leftBarButtonItems(), leftViews_, leftSpaces_);
    place(item->rightBarButtonItems(), rightViews_, rightSpaces_);
    // The back button appears only with something below the top, no left items of its own, and no
    // request to hide it.
    if (showBack && leftViews_.empty() && !item->hidesBackButton()) {
        auto button = Button::withType(ButtonType::System);
        button->setTitle(backTitle);
        button->sizeToFit();
        std::weak_ptr<NavigationBar> weakBar = std::static_pointer_cast<NavigationBar>(self());
        button->addTarget(
            std::weak_ptr<void>(self()),
            [weakBar](Control&) {
                auto bar = weakBar.lock();
                // Pops through owner_, the controller that created this bar.
                if (auto nav = bar ? bar->owner_.lock() : nullptr) nav->popViewController(true);
            },
            TouchUpInside);
        addSubview(button);
        back_ = button;
    }
    if (item->titleView()) {
        titleView_ = item->titleView();
        addSubview(titleView_);
        // The label stays in the bar with empty text while a title view is shown.
        titleLabel_->setText("");
    } else {
        titleLabel_->setText(item->title());
    }
    titleLabel_->setFont(titleFont_);
    titleLabel_->setTextColor(titleColor_);
    setNeedsLayout();
}

// Back button then left items run rightward from a 16-point margin, and right items leftward from
// the other margin, the first item rightmost, each with an 8-point gap. The title area is inset
// equally on both sides by the larger extent, so it stays centred. Worked example: width 320, back
// 50, one right item 44 gives x 74 and right 252, so the title spans 74 to 246.
void NavigationBar::layoutSubviews() {
    double h = bounds().height();
    double x = kBarMargin;
    if (back_) {
        Rect f = back_->frame();
        back_->setFrame({x, (h - f.height()) / 2, f.width(), f.height()});
        x += f.width() + 8;
    }
    for (size_t i = 0; i < leftViews_.size(); ++i) {
        x += leftSpaces_[i];
        Rect f = leftViews_[i]->frame();
        leftViews_[i]->setFrame({x, (h - f.height()) / 2, f.width(), f.height()});
        x += f.width() + 8;
    }
    double right = bounds().width() - kBarMargin;
    for (size_t i = 0; i < rightViews_.size(); ++i) {
        right -= rightSpaces_[i];
        Rect f = rightViews_[i]->frame();
        right -= f.width();
        rightViews_[i]->setFrame({right, (h - f.height()) / 2, f.width(), f.height()});
        right -= 8;
    }
    double side = std::max(x, bounds().width() - right);
    Rect titleArea{side, 0, std::max(0.0, bounds().width() - 2 * side), h};
    if (titleView_) {
        Rect f = titleView_->frame();
        // A title view keeps its own size and is only centred.
        titleView_->setCenter(titleArea.center());
        (void)f;
    }
    titleLabel_->setFrame(titleArea);
}

// ---- NavigationController ----

std::shared_ptr<NavigationController> NavigationController::withRoot(std::shared_ptr<ViewController> root) {
    // A null root leaves the stack empty.
    auto nav = std::make_shared<NavigationController>();
    if (root) nav->setViewControllers({root}, false);
    return nav;
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>();
        // owner_ lets the bar's back button reach this controller.
        bar_->owner_ = std::static_pointer_cast<NavigationController>(self());
    }
    return bar_;
}

void NavigationController::loadView() {
    ViewController::loadView();
    auto bar = navigationBar();
    bar->setFrame({0, kStatusBarHeight, view()->bounds().width(), kBarHeight});
    bar->setHidden(barHidden_);
    view()->addSubview(bar);
    // Inserted below the bar, so the bar stays in front of content.
    installTopView();
    updateNavigationBar();
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return children_.empty() ? nullptr : children_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    // When this controller presents, the deepest of that chain wins; a presentation by the top
    // controller is followed one level only.
    auto top = topViewController();
    if (presentedViewController()) {
        auto vc = presentedViewController();
        while (vc->presentedViewController()) vc = vc->presentedViewController();
        return vc;
    }
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
    // Only the top controller receives forwarded appearance events.
    if (auto top = topViewController()) return {top};
    return {};
}

bool NavigationController::hidesBottomBar() const {
    // Any controller in the stack counts, not only the top.
    return std::any_of(children_.begin(), children_.end(), [](auto& c) { return c->hidesBottomBarWhenPushed(); });
}

Rect NavigationController::contentFrame(const ViewController& vc) const {
    // The const_cast only reaches a view already loaded. Worked example: bounds 320×480 with the
    // bar shown give {0, 64, 320, 416}; hidden bar or a top-extended controller gives {0, 0, 320,
    // 480}.
    Rect b = isViewLoaded() ? const_cast<NavigationController*>(this)->view()->bounds() : Screen::bounds();
    double top = (barHidden_ || (vc.edgesForExtendedLayout() & RectEdgeTop)) ? 0 : kStatusBarHeight + kBarHeight;
    return {0, top, b.width(), b.height() - top};
}

void NavigationController::installTopView() {
    if (!isViewLoaded()) return;
    auto top = topViewController();
    // Views of other stacked controllers still in this view are taken out, leaving only the top
    // one.
    for (auto& c : children_)
        if (c != top && c->isViewLoaded() && c->view()->superview() == view()) c->view()->removeFromSuperview();
    if (!top) return;
    auto v = top->view();
    v->setFrame(contentFrame(*top));
    if (v->superview() != view()) view()->insertSubviewBelow(v, navigationBar());
}

void NavigationController::layoutChildViews() {
    if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrame(*top));
    if (bar_) bar_->setFrame({0, kStatusBarHeight, view()->bounds().width(), kBarHeight});
}

void NavigationController::updateNavigationBar() {
    if (!bar_) return;
    auto top = topViewController();
    // The bar follows the shown item's later changes too.
    for (auto& c : children_) c->navigationItem().setChangeHandler(nullptr);
    if (top) {
        std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(self());
        top->navigationItem().setChangeHandler([weak] {
            if (auto nav = weak.lock()) nav->updateNavigationBar();
        });
    }
    std::string backTitle = "返回";
    // Back title comes from the controller below: its back item's title, else its title, else the
    // default.
    if (children_.size() > 1) {
        auto& below = children_[children_.size() - 2];
        if (auto back = below->navigationItem().backBarButtonItem())
            backTitle = back->title();
        else if (!below->navigationItem().title().empty())
            backTitle = below->navigationItem().title();
    }
    bar_->showItem(top ? &top->navigationItem() : nullptr, backTitle, children_.size() > 1);
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
    if (isViewLoaded()) view()->setNeedsLayout();
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated,
                                      const std::function<void()>& changeStack) {
    // Holds this controller alive while callbacks run, in case one drops its last other owner.
    auto keep = weak_from_this().lock();
    bool onScreen = appearance() == Appearance::Appeared && isViewLoaded();
    auto delegate = delegate_.lock();
    // Loads the incoming view before the delegate and appearance callbacks see it.
    if (onScreen && to) to->view();
    if (delegate && to) delegate->willShowViewController(*this, *to, animated);
    if (onScreen && from != to) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    // The stack changes between the begin and end appearance calls, so callbacks can see the move.
    changeStack();
    installTopView();
    updateNavigationBar();
    // A popped controller is no longer a child, so installTopView does not remove its view; this
    // does.
    if (from && from != to && from->isViewLoaded() && from->view()->superview() == view())
        from->view()->removeFromSuperview();
    if (animated && from != to) View::animate(0.35, nullptr, nullptr, 0, "navigation");
    if (onScreen && from != to) {
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
    }
    // Tab bar visibility depends on the stack through hidesBottomBar, so it is rechecked after
    // each change.
    if (auto tab = tabBarController()) tab->updateTabBarVisibility();
    if (delegate && to) delegate->didShowViewController(*this, *to, animated);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc, bool animated) {
    // A null controller or one with a parent is ignored.
    if (!vc || vc->parentViewController() || vc->presentingViewController().get() == vc.get()) return;
    auto from = topViewController();
    // movingTo_ is on only during the transition, so the pushed controller's appearance callbacks
    // can see it is arriving.
    vc->movingTo_ = true;
    // On the stack before it loads and appears, so that it finds its navigation controller then.
    addChildViewController(vc);
    transition(from, vc, animated, [] {});
    vc->movingTo_ = false;
    vc->didMoveToParentViewController(this);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    // The root is never popped; a stack of one returns null.
    if (children_.size() < 2) return nullptr;
    auto from = children_.back();
    auto to = children_[children_.size() - 2];
    from->movingFrom_ = true;
    from->willMoveToParentViewController(nullptr);
    // Removal runs inside the transition, after willMove and between the appearance calls.
    transition(from, to, animated, [&] { from->removeFromParentViewController(); });
    from->navigationItem().setChangeHandler(nullptr);
    from->movingFrom_ = false;
    return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const std::shared_ptr<ViewController>& vc, bool animated) {
    auto it = std::find(children_.begin(), children_.end(), vc);
    // Returns nothing and changes nothing when vc is not stacked or already on top. Worked
    // example: [A, B, C, D] popped to B returns [C, D]. Only D, the outgoing top, gets appearance
    // calls.
    if (it == children_.end() || vc == children_.back()) return {};
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, children_.end());
    auto from = children_.back();
    from->movingFrom_ = true;
    for (auto& p : popped) p->willMoveToParentViewController(nullptr);
    transition(from, vc, animated, [&] {
        for (auto& p : popped) p->removeFromParentViewController();
    });
    for (auto& p : popped) p->navigationItem().setChangeHandler(nullptr);
    from->movingFrom_ = false;
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    // A stack of one returns empty, its root already being the top.
    if (children_.empty()) return {};
    return popToViewController(children_.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
    auto from = topViewController();
    auto to = controllers.empty() ? nullptr : controllers.back();
    // Controllers absent from the new list are detached; those kept stay children. When the old
    // and new tops are the same, no appearance calls are made.
    transition(from, to, animated, [&] {
        auto old = children_;
        for (auto& c : old)
            if (std::find(controllers.begin(), controllers.end(), c) == controllers.end())
                c->removeFromParentViewController();
        setChildViewControllers(controllers);
    });
}

}  // namespace ui
