/*
 * Lets a finger move a view, or drag one or two of its edges, inside its superview, and draws a
 * border and eight knobs as editing handles. touchesBegan decides from where the finger lands
 * which edges follow it, and records the start point and the start frame. touchesMoved rebuilds
 * the frame from that start on every move, clamped to the superview's bounds and to kMinimumSide.
 * touchesEnded applies a last move and then tells the delegate. setFrame and layoutSubviews both
 * call placeHandles, so the border and knobs keep following the bounds.
 */
#include "platform/ui/ResizableFrameView.h"

#include <algorithm>

namespace ui {

ResizableFrameView::ResizableFrameView(const Rect& frame) : View(frame) {
    border_ = std::make_shared<View>();
    border_->layer().borderWidth = 1;
    border_->layer().borderColor = Color::whiteColor();
    border_->setUserInteractionEnabled(false);
    for (auto& knob : knobs_) {
        knob = std::make_shared<View>(Rect{0, 0, kKnobSide, kKnobSide});
        knob->setBackgroundColor(Color::whiteColor());
        knob->layer().cornerRadius = kKnobSide / 2;
        knob->layer().borderWidth = 1;
        knob->layer().borderColor = Color::gray(0.4);
    }
    addSubview(border_);
    for (auto& knob : knobs_) addSubview(knob);
    // The handles are placed on the bounds before they are hidden, so they are already in position
    // when first shown.
    placeHandles();
    hideEditingHandles();
}

void ResizableFrameView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    placeHandles();
}

void ResizableFrameView::layoutSubviews() { placeHandles(); }

void ResizableFrameView::placeHandles() {
    if (!border_) return;  // still being built
    Rect b = bounds();
    border_->setFrame(b);
    // Knobs go on the corners and edge midpoints, row by row from the top-left; the centre (i ==
    // 1, j == 1) is skipped, leaving exactly eight spots for the eight knobs.
    const double xs[3] = {b.minX(), b.midX(), b.maxX()}, ys[3] = {b.minY(), b.midY(), b.maxY()};
    size_t k = 0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (i == 1 && j == 1) continue;
            knobs_[k++]->setCenter({xs[i], ys[j]});
        }
}

void ResizableFrameView::showEditingHandles() {
    handlesShown_ = true;
    border_->setHidden(false);
    for (auto& knob : knobs_) knob->setHidden(false);
}

void ResizableFrameView::hideEditingHandles() {
    handlesShown_ = false;
    border_->setHidden(true);
    for (auto& knob : knobs_) knob->setHidden(true);
}

void ResizableFrameView::touchesBegan(const Touch& touch) {
    auto parent = superview();
    if (!parent) return;
    Point p = touch.locationIn(this);
    Rect b = bounds();
    // On a small frame the margins shrink, so its middle can still be grabbed to move it.
    double mx = std::min(kGrabMargin, b.width() / 3), my = std::min(kGrabMargin, b.height() / 3);
    // A touch sets at most one horizontal and one vertical edge. On a 30-wide frame mx is 10, so a
    // touch with x below minX + 10 picks left, and right is then never checked.
    left_ = p.x < b.minX() + mx;
    right_ = !left_ && p.x > b.maxX() - mx;
    top_ = p.y < b.minY() + my;
    bottom_ = !top_ && p.y > b.maxY() - my;
    start_ = touch.locationIn(parent.get());
    startFrame_ = frame();
    editing_ = true;
    if (auto d = delegate()) d->frameViewDidBeginEditing(*this);
    showEditingHandles();
}

void ResizableFrameView::touchesMoved(const Touch& touch) {
    auto parent = superview();
    if (!editing_ || !parent) return;
    Point p = touch.locationIn(parent.get());
    double dx = p.x - start_.x, dy = p.y - start_.y;
    Rect area = parent->bounds();
    // Each move starts again from startFrame_ with the whole offset since touchesBegan, so
    // rounding does not build up from one move to the next.
    Rect f = startFrame_;
    double x0 = f.minX(), x1 = f.maxX(), y0 = f.minY(), y1 = f.maxY();
    if (!(left_ || right_ || top_ || bottom_)) {
        // The move is clamped so that the whole frame stays inside the superview: with x0 = 10 and
        // area.minX() = 0, dx can go no lower than -10.
        dx = std::clamp(dx, area.minX() - x0, area.maxX() - x1);
        dy = std::clamp(dy, area.minY() - y0, area.maxY() - y1);
        setFrame(f.offsetBy(dx, dy));
        return;
    }
    // A dragged edge stops kMinimumSide short of the opposite edge: with x1 = 100, x0 can go no
    // higher than 60.
    if (left_) x0 = std::clamp(x0 + dx, area.minX(), x1 - kMinimumSide);
    if (right_) x1 = std::clamp(x1 + dx, x0 + kMinimumSide, area.maxX());
    if (top_) y0 = std::clamp(y0 + dy, area.minY(), y1 - kMinimumSide);
    if (bottom_) y1 = std::clamp(y1 + dy, y0 + kMinimumSide, area.maxY());
    setFrame({x0, y0, x1 - x0, y1 - y0});
}

void ResizableFrameView::touchesEnded(const Touch& touch) {
    // The final location is applied first, so the delegate sees the finished frame when it is told
    // the editing ended.
    touchesMoved(touch);
    endEditing();
}

void ResizableFrameView::touchesCancelled(const Touch&) { endEditing(); }

void ResizableFrameView::endEditing() {
    // A second end, such as a cancel after the touch ended, reports nothing.
    if (!editing_) return;
    editing_ = false;
    if (auto d = delegate()) d->frameViewDidEndEditing(*this);
}

}  // namespace ui
