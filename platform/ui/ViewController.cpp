/*
 * Implements view controllers: lazy root-view loading, parent and child containment, appearance
 * callbacks, modal presentation and dismissal, and the responder chain, plus bar item factories
 * and a named registry of layout builders. The default root view, ContainerView, forwards each
 * layout pass to its controller. Appearance is a small state machine: beginAppearanceTransition
 * moves to Appearing or Disappearing, endAppearanceTransition settles on Appeared or Disappeared,
 * and each forwards to the children whose views sit inside this view. Presentation is kept on the
 * root ancestor, which holds presented_ while the presented controller holds a weak presenting_.
 * The presented view joins the presenter's container, and for covering styles the presenter's view
 * is removed and later restored at its old index.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// These styles keep the presenter on screen, so it gets no disappearance callbacks and its view
// stays in place.
bool leavesPresenterShown(ModalPresentationStyle style) {
    return style == ModalPresentationStyle::OverFullScreen || style == ModalPresentationStyle::OverCurrentContext;
}

}  // namespace

// The root view of a controller: its layout pass lets the controller place its children.
class ContainerView : public View {
public:
    using View::View;
    void layoutSubviews() override {
        auto vc = viewController();
        // A view no controller owns has nothing to lay out here.
        if (!vc) return;
        vc->viewWillLayoutSubviews();
        vc->layoutChildViews();
        vc->viewDidLayoutSubviews();
    }
};

// ---- BarItems ----

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(const std::string& title, Style style) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = title;
    item->style_ = style;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<Image> image, Style style) {
    auto item = std::make_shared<BarButtonItem>();
    item->image_ = std::move(image);
    item->style_ = style;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(SystemItem system) {
    auto item = std::make_shared<BarButtonItem>();
    item->system_ = system;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
    auto item = withSystemItem(SystemItem::FixedSpace);
    item->width_ = width;
    return item;
}

void BarButtonItem::trigger() {
    // Runs only when enabled, with a target set and still alive, and an action; keep lets the
    // action drop the last reference to the item.
    if (!enabled_ || !hasTarget_ || target_.expired() || !action_) return;
    auto keep = shared_from_this();
    action_(*this);
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    // Replaces any existing items with one item, or with none when null.
    left_.clear();
    if (item) left_.push_back(std::move(item));
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    right_.clear();
    if (item) right_.push_back(std::move(item));
}

// ---- ViewController ----

ViewController::ViewController(std::string nibName) : nibName_(std::move(nibName)) {}

ViewController::~ViewController() = default;

// Loads once; viewDidLoad follows each load. If loadView leaves no view, a screen-sized
// ContainerView is used.
std::shared_ptr<View> ViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) setView(std::make_shared<ContainerView>(Screen::bounds()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    // The old view stops forwarding layout and responder events to this controller.
    if (view_) view_->controller_.reset();
    view_ = std::move(view);
    if (view_) view_->controller_ = std::static_pointer_cast<ViewController>(shared_from_this());
}

void ViewController::loadView() {
    // A missing builder or a builder returning null falls back to a plain ContainerView.
    if (!nibName_.empty()) {
        if (auto v = LayoutRegistry::load(nibName_, this)) {
            setView(v);
            return;
        }
    }
    setView(std::make_shared<ContainerView>(Screen::bounds()));
}

void ViewController::setTitle(const std::string& title) {
    title_ = title;
    navigationItem_.setTitle(title);
    tabBarItem_.setTitle(title);
}

// The animated flag is ignored.
void ViewController::setEditing(bool editing, bool) { editing_ = editing; }

InterfaceOrientation ViewController::interfaceOrientation() const {
    const Window* window = view_ ? view_->window() : nullptr;
    // Portrait until the view is loaded and in a window.
    return window ? window->interfaceOrientation() : InterfaceOrientation::Portrait;
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
    // Null, self and existing children are ignored; a child of another parent is removed from it
    // first, which sends that parent's didMoveToParentViewController(nullptr). No views are moved.
    if (!child || child.get() == this || child->parent_.lock().get() == this) return;
    child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    children_.push_back(child);
    child->parent_ = self();
}

void ViewController::setChildViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers) {
    children_.clear();
    for (auto& c : controllers) {
        // Controllers already children here are kept without callbacks.
        if (c->parentViewController().get() != this) {
            c->removeFromParentViewController();
            c->willMoveToParentViewController(this);
            c->parent_ = self();
        }
        children_.push_back(c);
    }
}

void ViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) return;
    // The parent's list may hold the last reference to this controller.
    auto keep = weak_from_this().lock();
    auto& list = parent->children_;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    parent_.reset();
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const {
    // The nearest enclosing NavigationController wins.
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (auto p = parent_.lock(); p; p = p->parent_.lock())
        if (auto tab = std::dynamic_pointer_cast<TabBarController>(p)) return tab;
    return nullptr;
}

// Presentation and dismissal always act on the top of the containment chain.
std::shared_ptr<ViewController> ViewController::rootAncestor() {
    auto vc = self();
    while (auto p = vc->parent_.lock()) vc = p;
    return vc;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const {
    for (auto vc = std::const_pointer_cast<ViewController>(
             std::static_pointer_cast<const ViewController>(shared_from_this()));
         vc; vc = vc->parent_.lock())
        if (auto p = vc->presenting_.lock()) return p;
    return nullptr;
}

// Only loaded children whose views lie inside this view are told, so off-screen children get no
// appearance callbacks.
std::vector<std::shared_ptr<ViewController>> ViewController::appearanceChildren() const {
    std::vector<std::shared_ptr<ViewController>> out;
    for (auto& c : children_)
        if (c->isViewLoaded() && view_ && c->view_->isDescendantOf(view_.get())) out.push_back(c);
    return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    auto keep = weak_from_this().lock();
    if (appearing) {
        // A repeat in the same direction is ignored; a reversal mid-transition is allowed.
        if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
        appearance_ = Appearance::Appearing;
        view();
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
        appearance_ = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
    appearanceAnimated_ = animated;
    // Remembered so the end reaches the same children even if the tree changes meanwhile.
    transitionChildren_ = appearanceChildren();
    for (auto& c : transitionChildren_) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
        // Another screen may be on top now, one that shows in other orientations.
        if (Window* window = view_ ? view_->window() : nullptr) window->setNeedsOrientationUpdate();
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        // Ending with no transition in progress does nothing.
        return;
    }
    // Taken out before recursing, so a nested transition cannot clobber the list being walked.
    auto children = std::move(transitionChildren_);
    transitionChildren_.clear();
    for (auto& c : children) c->endAppearanceTransition();
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
    auto presenter = rootAncestor();
    // Rejected when the presenter already presents, or the controller is already presented, a
    // child, or the presenter itself.
    if (!controller || presenter->presented_ || controller->presenting_.lock() || controller->parent_.lock() ||
        controller == presenter)
        return;
    presenter->presented_ = controller;
    controller->presenting_ = presenter;
    controller->beingPresented_ = true;
    bool covers = !leavesPresenterShown(controller->modalStyle_);
    // Appearance callbacks run only if the presenter has appeared; otherwise the links are still
    // recorded.
    bool visible = presenter->appearance_ == Appearance::Appeared;
    auto presentedView = controller->view();
    if (visible && covers) presenter->beginAppearanceTransition(false, animated);
    if (visible) controller->beginAppearanceTransition(true, animated);
    // Only logged; everything below completes synchronously, completion included.
    if (animated) View::animate(0.3, nullptr, nullptr, 0, "present");
    // If the presenter's view is not loaded or has no superview, nothing is added to the tree.
    if (presenter->isViewLoaded()) {
        if (auto container = presenter->view_->superview()) {
            auto& siblings = container->subviews();
            presenter->presenterIndex_ =
                size_t(std::find(siblings.begin(), siblings.end(), presenter->view_) - siblings.begin());
            presenter->presenterContainer_ = container;
            const Window* window = container->window();
            presentedView->setFrame(window ? window->bounds() : Screen::bounds());
            container->addSubview(presentedView);
            if (covers) presenter->view_->removeFromSuperview();
        }
    }
    if (visible && covers) presenter->endAppearanceTransition();
    if (visible) controller->endAppearanceTransition();
    controller->beingPresented_ = false;
    if (completion) completion();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    auto root = rootAncestor();
    // Works from either side: a root that presents dismisses what is above it; a presented root
    // asks its presenter.
    auto presenter = root->presented_ ? root : root->presenting_.lock();
    if (!presenter) return;
    presenter->finishDismiss(animated, std::move(completion));
}

void ViewController::finishDismiss(bool animated, std::function<void()> completion) {
    auto keep = weak_from_this().lock();
    std::vector<std::shared_ptr<ViewController>> chain;
    // Collects the whole stack above this presenter, top last; all of it is dismissed together.
    for (auto vc = presented_; vc; vc = vc->presented_) chain.push_back(vc);
    if (chain.empty()) return;
    auto top = chain.back();
    // The first presented controller decides whether this presenter's view was removed.
    bool covers = !leavesPresenterShown(chain.front()->modalStyle_);
    bool visible = top->appearance_ == Appearance::Appeared;
    for (auto& vc : chain) vc->beingDismissed_ = true;
    if (visible) top->beginAppearanceTransition(false, animated);
    if (visible && covers) beginAppearanceTransition(true, animated);
    if (animated) View::animate(0.3, nullptr, nullptr, 0, "dismiss");
    auto container = presenterContainer_.lock();
    // The presenter's view goes back at its stored index, unless it is already in a superview.
    if (container && covers && view_ && !view_->superview()) container->insertSubview(view_, presenterIndex_);
    // Views come off top first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if ((*it)->isViewLoaded()) (*it)->view_->removeFromSuperview();
    if (visible) top->endAppearanceTransition();
    if (visible && covers) endAppearanceTransition();
    for (auto& vc : chain) {
        vc->beingDismissed_ = false;
        vc->presenting_.reset();
        vc->presented_.reset();
    }
    presented_.reset();
    if (completion) completion();
}

std::shared_ptr<Responder> ViewController::nextResponder() const {
    if (view_) {
        // Root view's superview first, then the parent controller, then the presenter.
        if (auto sup = view_->superview()) return sup;
    }
    if (auto p = parent_.lock()) return p;
    return presenting_.lock();
}

// ---- layout files ----

namespace {
// Guards the registry map, which is built on first use.
std::mutex registryMutex;
std::map<std::string, LayoutRegistry::Builder>& registry() {
    static std::map<std::string, LayoutRegistry::Builder> r;
    return r;
}
}  // namespace

void LayoutRegistry::add(const std::string& name, Builder builder) {
    std::lock_guard lock(registryMutex);
    registry()[name] = std::move(builder);
}

bool LayoutRegistry::has(const std::string& name) {
    std::lock_guard lock(registryMutex);
    return registry().count(name) > 0;
}

std::shared_ptr<View> LayoutRegistry::load(const std::string& name, Responder* owner) {
    Builder builder;
    {
        std::lock_guard lock(registryMutex);
        auto it = registry().find(name);
        if (it == registry().end()) return nullptr;
        // Copied under the lock and run outside it, so a builder may call add, has or load without
        // deadlocking on this non-recursive mutex.
        builder = it->second;
    }
    return builder(owner);
}

}  // namespace ui
