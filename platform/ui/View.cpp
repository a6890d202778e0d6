/*
 * Implements the first-responder bookkeeping shared by all responders, content placement, and the
 * view tree: geometry, subview order, coordinate conversion, autoresizing, layout, hit testing and
 * logged animations. One process-wide weak pointer holds the first responder, and views that leave
 * the tree make it resign when it lies in their subtree. A view stores its frame as a centre plus
 * a bounds size, so only a size change goes through boundsSizeChanged, which marks layout and
 * resizes children by their masks. A move into a superview runs willMoveToSuperview, detaches,
 * inserts, didAddSubview and didMoveToSuperview, and then notifies the subtree if its window
 * changed. Animations apply their end values at once, log the request and queue the completion on
 * the main queue.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Weak, so a responder that is destroyed stops being first without resigning, because lock() then
// yields null.
std::weak_ptr<Responder> currentFirstResponder;
// Grows with every animate call until clearAnimationLog.
std::vector<AnimationRecord> animationRecords;
bool animationsOn = true;
Size screenSize{320, 568};
double screenScale = 2;

}  // namespace

// ---- Responder ----

Responder::~Responder() = default;

// Compares with the locked pointer, so once the stored responder has expired this is false for
// every responder.
bool Responder::isFirstResponder() const { return currentFirstResponder.lock().get() == this; }

std::shared_ptr<Responder> Responder::firstResponder() { return currentFirstResponder.lock(); }

// The current responder must give up first; if it refuses, this one is not made first and nothing
// is notified.
bool Responder::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto current = currentFirstResponder.lock()) {
        if (!current->resignFirstResponder()) return false;
    }
    currentFirstResponder = weak_from_this();
    didBecomeFirstResponder();
    TextInput::firstResponderChanged();
    MenuController::shared().firstResponderChanged();
    return true;
}

// Resigning when not first counts as success, so callers can resign unconditionally.
bool Responder::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!canResignFirstResponder()) return false;
    currentFirstResponder.reset();
    didResignFirstResponder();
    MenuController::shared().firstResponderChanged();
    return true;
}

// Default touch handling forwards along nextResponder and stops silently where the chain ends.
void Responder::touchesBegan(const Touch& t) {
    if (auto n = nextResponder()) n->touchesBegan(t);
}
void Responder::touchesMoved(const Touch& t) {
    if (auto n = nextResponder()) n->touchesMoved(t);
}
void Responder::touchesEnded(const Touch& t) {
    if (auto n = nextResponder()) n->touchesEnded(t);
}
void Responder::touchesCancelled(const Touch& t) {
    if (auto n = nextResponder()) n->touchesCancelled(t);
}

void Responder::routerEvent(const std::string& name, const UserInfo& userInfo) {
    if (auto n = nextResponder()) n->routerEvent(name, userInfo);
}

// A null view gives the point in window coordinates unchanged.
Point Touch::locationIn(const View* v) const {
    return v ? v->convertPointFrom(locationInWindow, nullptr) : locationInWindow;
}

// Aspect example: content 200x100 in box {0,0,100,100} gives sx 0.5 and sy 1; Fit takes 0.5 and
// returns {0,25,100,50}, while Fill takes 1 and returns {-50,0,200,100}. The non-scaling modes
// keep the content size, so content larger than the box gets negative offsets.
Rect placeContent(Size content, const Rect& box, ContentMode mode) {
    const double w = content.width, h = content.height;
    auto centred = [&](double cw, double ch) {
        return Rect{box.x() + (box.width() - cw) / 2, box.y() + (box.height() - ch) / 2, cw, ch};
    };
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw:
            return box;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // An empty or negative content size cannot be scaled, so the whole box is used.
            if (w <= 0 || h <= 0) return box;
            const double sx = box.width() / w, sy = box.height() / h;
            const double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            return centred(w * s, h * s);
        }
        case ContentMode::Center:
            return centred(w, h);
        case ContentMode::Top:
            return {box.x() + (box.width() - w) / 2, box.y(), w, h};
        case ContentMode::Bottom:
            return {box.x() + (box.width() - w) / 2, box.maxY() - h, w, h};
        case ContentMode::Left:
            return {box.x(), box.y() + (box.height() - h) / 2, w, h};
        case ContentMode::Right:
            return {box.maxX() - w, box.y() + (box.height() - h) / 2, w, h};
    }
    return box;
}

// ---- Screen ----

Rect Screen::bounds() { return {0, 0, screenSize.width, screenSize.height}; }
void Screen::setSize(Size s) { screenSize = s; }
double Screen::scale() { return screenScale; }
void Screen::setScale(double s) { screenScale = s; }

// ---- View ----

View::View(const Rect& frame) { setFrame(frame); }

// Children and recognisers can outlive this view through other owners, so their back pointers are
// cleared to stop them pointing at a destroyed view.
View::~View() {
    for (auto& g : recognizers_) g->view_ = nullptr;
    for (auto& c : subviews_) c->superview_ = nullptr;
}

// Derived from the centre and bounds size only; the bounds origin, the scroll offset, never moves
// the frame.
Rect View::frame() const {
    return {center_.x - bounds_.size.width / 2, center_.y - bounds_.size.height / 2, bounds_.size.width,
            bounds_.size.height};
}

// Example: frame {10,20,100,50} stores centre (60,45). A change of origin alone moves the centre
// without a layout pass.
void View::setFrame(const Rect& f) {
    Size old = bounds_.size;
    center_ = {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
    bounds_.size = f.size;
    if (!(old == f.size)) boundsSizeChanged(old);
}

// Changing only the bounds origin scrolls the content but triggers neither layout nor
// autoresizing.
void View::setBounds(const Rect& b) {
    Size old = bounds_.size;
    bounds_ = b;
    if (!(old == b.size)) boundsSizeChanged(old);
}

void View::setCenter(Point c) { center_ = c; }

// The view is marked for layout even when autoresizing of subviews is off.
void View::boundsSizeChanged(Size old) {
    setNeedsLayout();
    if (!autoresizesSubviews_) return;
    for (auto& child : subviews_) resizeSubview(*child, old);
}

// Spreads the change of this view's size over the flexible parts of the child's frame.
void View::resizeSubview(View& child, Size oldSize) const {
    // Example: parent width 100 to 160 (delta 60), child x 10, width 50, right margin 40, mask
    // FlexibleWidth|FlexibleRightMargin: parts {0,50,40}, sum 90, so the width grows by 33.3 and
    // the origin stays; the right margin takes the other 26.7 implicitly. When every flexible part
    // is zero, the delta is split equally by count.
    unsigned m = child.autoresizing_;
    if (m == AutoresizingNone) return;
    Rect f = child.frame();
    auto axis = [](double& origin, double& length, double oldTotal, double delta, bool flexLow, bool flexLength,
                   bool flexHigh) {
        double parts[3] = {flexLow ? origin : 0, flexLength ? length : 0, flexHigh ? oldTotal - origin - length : 0};
        double sum = parts[0] + parts[1] + parts[2];
        int count = int(flexLow) + int(flexLength) + int(flexHigh);
        // A fixed child on this axis keeps its origin and length.
        if (count == 0) return;
        auto share = [&](int i, bool on) { return on ? (sum > 0 ? delta * parts[i] / sum : delta / count) : 0; };
        origin += share(0, flexLow);
        length += share(1, flexLength);
    };
    axis(f.origin.x, f.size.width, oldSize.width, bounds_.size.width - oldSize.width, m & FlexibleLeftMargin,
         m & FlexibleWidth, m & FlexibleRightMargin);
    axis(f.origin.y, f.size.height, oldSize.height, bounds_.size.height - oldSize.height, m & FlexibleTopMargin,
         m & FlexibleHeight, m & FlexibleBottomMargin);
    child.setFrame(f);
}

// Each step up adds the view's frame origin and subtracts its bounds origin; the root adds
// nothing. Example: frame origin (10,20), bounds origin (0,5), point (1,1) becomes (11,16).
Point View::convertPoint(Point p, const View* to) const {
    // Up to window coordinates first.
    const View* v = this;
    while (v) {
        View* sup = v->superview_;
        if (!sup) break;
        Rect f = v->frame();
        p = {p.x - v->bounds_.origin.x + f.origin.x, p.y - v->bounds_.origin.y + f.origin.y};
        v = sup;
    }
    return to ? to->convertPointFrom(p, nullptr) : p;
}

Point View::convertPointFrom(Point p, const View* from) const {
    if (from) p = from->convertPoint(p, nullptr);
    // Window coordinates down to this view: undo each ancestor step from the root.
    std::vector<const View*> chain;
    // Collected child first, then walked root first, so each step undoes one step of convertPoint.
    for (const View* v = this; v; v = v->superview_) chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const View* v = *it;
        if (!v->superview_) continue;  // the root's coordinates are window coordinates
        Rect f = v->frame();
        p = {p.x - f.origin.x + v->bounds_.origin.x, p.y - f.origin.y + v->bounds_.origin.y};
    }
    return p;
}

Rect View::convertRect(const Rect& r, const View* to) const {
    // Only the origin is converted; the size is passed through.
    Point o = convertPoint(r.origin, to);
    return {o, r.size};
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview(view, subviews_.size()); }

// Null or self is ignored. Reordering within the same superview skips all move callbacks.
void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
    if (!view || view.get() == this) return;
    // Holds the view while it is detached from an old superview whose list may hold the only
    // reference.
    auto keep = view;
    if (view->superview_ == this) {
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        size_t old = size_t(it - subviews_.begin());
        subviews_.erase(it);
        // Erasing shifted later positions down. Example: [a,b,c,d], moving b to 3 erases to
        // [a,c,d], index becomes 2, giving [a,c,b,d].
        if (index > old) --index;
        subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
        return;
    }
    // Read before the move, so the window notification fires only when the window actually
    // differs.
    Window* oldWindow = view->window();
    view->willMoveToSuperview(this);
    view->detachFromSuperview();
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    view->superview_ = this;
    didAddSubview(view.get());
    view->didMoveToSuperview();
    if (oldWindow != view->window()) view->notifyMovedToWindow();
    view->setNeedsLayout();
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // An unknown sibling sends the view to the back.
    insertSubview(view, it == subviews_.end() ? 0 : size_t(it - subviews_.begin()));
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // An unknown sibling puts the view at the front, the end of the list.
    insertSubview(view, it == subviews_.end() ? subviews_.size() : size_t(it - subviews_.begin()) + 1);
}

// Callers send window notifications themselves; this only unlinks.
void View::detachFromSuperview() {
    View* sup = superview_;
    if (!sup) return;
    // A first responder leaving the tree resigns.
    if (auto fr = std::dynamic_pointer_cast<View>(Responder::firstResponder())) {
        if (fr.get() == this || fr->isDescendantOf(this)) fr->resignFirstResponder();
    }
    sup->willRemoveSubview(this);
    auto& list = sup->subviews_;
    // Removes every entry pointing at this view, so duplicates cannot remain.
    list.erase(std::remove_if(list.begin(), list.end(), [this](auto& v) { return v.get() == this; }), list.end());
    superview_ = nullptr;
}

void View::removeFromSuperview() {
    // Keeps this view alive once the superview's list drops its entry; null if it is not owned by
    // a shared pointer.
    auto keep = weak_from_this().lock();
    Window* oldWindow = window();
    willMoveToSuperview(nullptr);
    detachFromSuperview();
    didMoveToSuperview();
    if (oldWindow) notifyMovedToWindow();
}

void View::notifyMovedToWindow() {
    if (!window()) MenuController::shared().viewLeftWindow(*this);
    didMoveToWindow();
    // Iterates a copy because didMoveToWindow overrides may change the subviews.
    auto children = subviews_;
    for (auto& c : children) c->notifyMovedToWindow();
}

// The last subview is frontmost: hitTest visits the list from the end.
void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.push_back(view);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), view);
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

Window* View::window() const {
    const View* v = this;
    while (v->superview_) v = v->superview_;
    // Null when the root of the tree is not a Window.
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

// Pre-order depth-first. Untagged views have tag 0, so searching for 0 returns the first untagged
// view.
std::shared_ptr<View> View::viewWithTag(int64_t tag) {
    if (tag_ == tag) return self();
    for (auto& c : subviews_)
        if (auto found = c->viewWithTag(tag)) return found;
    return nullptr;
}

// Outside a window only the flag is set; layout then waits for an explicit layoutIfNeeded.
void View::setNeedsLayout() {
    needsLayout_ = true;
    if (Window* w = window()) w->scheduleLayout();
}

void View::layoutIfNeeded() {
    auto keep = weak_from_this().lock();
    if (needsLayout_) {
        // Cleared before layoutSubviews, so a layoutSubviews that asks for layout again stays
        // marked for the next pass.
        needsLayout_ = false;
        layoutSubviews();
    }
    // Children run after the parent so they see frames it just set; a copy protects against
    // changes during layout.
    auto children = subviews_;
    for (auto& c : children) c->layoutIfNeeded();
}

// Returns the current size, so sizeToFit changes nothing unless a subclass overrides this.
Size View::sizeThatFits(Size) const { return bounds_.size; }

void View::sizeToFit() {
    Rect f = frame();
    f.size = sizeThatFits(f.size);
    setFrame(f);
}

// The point is in this view's bounds coordinates. A non-clipping view still searches its children
// for points outside itself.
std::shared_ptr<View> View::hitTest(Point p) {
    if (hidden_ || alpha_ < 0.01 || !interaction_) return nullptr;
    bool inside = pointInside(p);
    if (clipsToBounds() && !inside) return nullptr;
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto& child = *it;
        Rect f = child->frame();
        // Into the child's bounds coordinates. Example: child frame origin (10,10), bounds origin
        // zero, p (15,12) gives q (5,2).
        Point q{p.x - f.origin.x + child->bounds_.origin.x, p.y - f.origin.y + child->bounds_.origin.y};
        if (auto hit = child->hitTest(q)) return hit;
    }
    return inside ? self() : nullptr;
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
    if (!g) return;
    // A recogniser belongs to one view at a time, so it leaves its previous view first.
    if (g->view_) g->view_->removeGestureRecognizer(g.get());
    g->view_ = this;
    recognizers_.push_back(g);
}

void View::removeGestureRecognizer(const GestureRecognizer* g) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [g](auto& r) { return r.get() == g; });
    if (it == recognizers_.end()) return;
    (*it)->view_ = nullptr;
    recognizers_.erase(it);
}

// True when no first responder lies in this subtree. force skips canResignFirstResponder and
// clears the pointer directly.
bool View::endEditing(bool force) {
    auto fr = std::dynamic_pointer_cast<View>(Responder::firstResponder());
    if (!fr || !fr->isDescendantOf(this)) return true;
    if (force) {
        currentFirstResponder.reset();
        fr->didResignFirstResponder();
        MenuController::shared().firstResponderChanged();
        return true;
    }
    return fr->resignFirstResponder();
}

// A controller's root view hands events to its controller before its superview.
std::shared_ptr<Responder> View::nextResponder() const {
    if (auto c = controller_.lock()) return c;
    return superview();
}

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion,
                   double delay, const std::string& name) {
    // With animations off the logged duration is 0.
    animationRecords.push_back({name, animationsOn ? duration : 0, delay});
    if (animations) animations();
    if (!completion) return;
    // Zero wait still goes through async, so the completion never runs inside animate; it always
    // receives true.
    double wait = animationsOn ? delay + duration : 0;
    auto block = [completion = std::move(completion)] { completion(true); };
    if (wait > 0)
        platform::dispatch::Queue::main()->after(wait, block);
    else
        platform::dispatch::Queue::main()->async(block);
}

const std::vector<AnimationRecord>& View::animationLog() { return animationRecords; }
void View::clearAnimationLog() { animationRecords.clear(); }
void View::setAnimationsEnabled(bool e) { animationsOn = e; }
bool View::animationsEnabled() { return animationsOn; }

}  // namespace ui
