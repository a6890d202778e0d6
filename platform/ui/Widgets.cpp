/*
 * Small controls and views. Switch and PageControl change value when a tracked touch ends and then
 * send ValueChanged. ActivityIndicatorView ties being hidden to its animating flag. ProgressHUD is
 * an overlay faded in and out by alpha, with a generation counter so that a stale hide completion
 * or delayed hide does nothing once a newer show or hide has happened.
 */
#include "platform/ui/Widgets.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"

namespace ui {

// ---- Switch ----

void Switch::setOn(bool on, bool) { on_ = on; }

void Switch::touchesEnded(const Touch& touch) {
    // Negative insets enlarge the bounds, so a release up to 20 points outside still toggles.
    bool inside = bounds().insetBy(-20, -20).contains(touch.locationIn(this));
    if (isTracking() && inside) {
        // on_ flips before the base handler and the action, so targets read the new value.
        on_ = !on_;
        Control::touchesEnded(touch);
        sendActionsForControlEvents(ValueChanged);
        return;
    }
    Control::touchesEnded(touch);
}

// ---- PageControl ----

void PageControl::setNumberOfPages(int64_t n) {
    // Negative counts become 0 and the current page is pulled into range: current 5 with 3 pages
    // becomes 2, and with 0 pages it is 0.
    pages_ = std::max<int64_t>(0, n);
    current_ = std::clamp<int64_t>(current_, 0, std::max<int64_t>(0, pages_ - 1));
}

void PageControl::setCurrentPage(int64_t p) { current_ = std::clamp<int64_t>(p, 0, std::max<int64_t>(0, pages_ - 1)); }

void PageControl::touchesEnded(const Touch& touch) {
    // Read before the base handler so the check uses the tracking state the touch had.
    bool tracking = isTracking();
    Point p = touch.locationIn(this);
    Control::touchesEnded(touch);
    if (!tracking || !bounds().contains(p)) return;
    // The left half steps back and the right half forward; at an end the clamp gives the same page
    // and no event fires, e.g. 3 pages, page 2, tap right.
    int64_t next =
        std::clamp<int64_t>(current_ + (p.x < bounds().midX() ? -1 : 1), 0, std::max<int64_t>(0, pages_ - 1));
    if (next == current_) return;
    current_ = next;
    sendActionsForControlEvents(ValueChanged);
}

// ---- ActivityIndicatorView ----

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(Rect{0, 0, style == ActivityIndicatorStyle::WhiteLarge ? 37.0 : 20.0,
                style == ActivityIndicatorStyle::WhiteLarge ? 37.0 : 20.0}),
      style_(style) {
    // Hidden and ignoring touches until startAnimating; large style is 37 points, others 20.
    setHidden(true);
    setUserInteractionEnabled(false);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
    hidesWhenStopped_ = h;
    // Hidden only while the flag is set and it is not animating.
    setHidden(h && !animating_);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

// ---- ProgressHUD ----

ProgressHUD::ProgressHUD(const Rect& frame) : View(frame) {
    setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    // Covers the host's bounds and stays invisible until show.
    setAlpha(0);
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(const std::shared_ptr<View>& view, bool animated) {
    if (!view) return nullptr;
    auto hud = std::make_shared<ProgressHUD>(view->bounds());
    hud->setRemoveFromSuperViewOnHide(true);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

std::vector<std::shared_ptr<ProgressHUD>> ProgressHUD::allHUDsForView(const std::shared_ptr<View>& view) {
    std::vector<std::shared_ptr<ProgressHUD>> out;
    if (!view) return out;
    for (auto& v : view->subviews())
        if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(v)) out.push_back(hud);
    return out;
}

bool ProgressHUD::hideHUDForView(const std::shared_ptr<View>& view, bool animated) {
    auto huds = allHUDsForView(view);
    // Checks the last-added HUDs first and hides one that is shown; false when none is.
    for (auto it = huds.rbegin(); it != huds.rend(); ++it) {
        if (!(*it)->isShown()) continue;
        (*it)->setRemoveFromSuperViewOnHide(true);
        (*it)->hide(animated);
        return true;
    }
    return false;
}

void ProgressHUD::show(bool animated) {
    // The bump makes any earlier pending hide completion or delayed hide do nothing.
    ++generation_;
    shown_ = true;
    View::animate(
        animated ? 0.3 : 0, [this] { setAlpha(1); }, nullptr, 0, "showHUD");
}

void ProgressHUD::hide(bool animated) {
    if (!shown_) return;
    shown_ = false;
    ++generation_;
    std::weak_ptr<View> weak = self();
    uint64_t generation = generation_;
    View::animate(
        animated ? 0.3 : 0, [this] { setAlpha(0); },
        [weak, generation](bool) {
            auto hud = std::static_pointer_cast<ProgressHUD>(weak.lock());
            // Runs only if no show or hide came after; moving completion_ out means it runs once.
            if (!hud || hud->generation_ != generation) return;
            if (hud->removeOnHide_) hud->removeFromSuperview();
            if (auto done = std::move(hud->completion_)) done();
        },
        0, "hideHUD");
}

void ProgressHUD::hide(bool animated, double afterDelay) {
    std::weak_ptr<View> weak = self();
    // A show or hide before the delay ends changes the generation and cancels this one.
    uint64_t generation = generation_;
    platform::dispatch::Queue::main()->after(afterDelay, [weak, animated, generation] {
        auto hud = std::static_pointer_cast<ProgressHUD>(weak.lock());
        if (hud && hud->generation_ == generation) hud->hide(animated);
    });
}

}  // namespace ui
