/*
 * Scrolls by moving the bounds origin, which is the content offset, within a resting range set by
 * the content size, the insets and the visible size. Drags arrive through canDrag, dragBegan,
 * dragMoved and dragEnded: each move shifts the offset by the finger's step, and may go past the
 * range while bouncing; the end snaps to a page and back into the range. Every offset change goes
 * through setContentOffset, which marks layout, calls didChangeOffset, tells the shared
 * MenuController and then the delegate. setZoomScale resizes the delegate's zooming view and the
 * content size together and keeps the visible centre in place.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/MenuController.h"

namespace ui {

// The lowest offset reveals the leading insets: a top inset of 20 lets the offset reach y = -20.
Point ScrollView::minimumContentOffset() const { return {-inset_.left, -inset_.top}; }

// The highest offset is the content end plus the trailing inset minus the visible size, but never
// below the minimum. With content height 1000, bottom inset 0 and bounds height 400, it is 600;
// content shorter than the view pins it to the minimum.
Point ScrollView::maximumContentOffset() const {
    Point lo = minimumContentOffset();
    return {std::max(lo.x, contentSize_.width + inset_.right - bounds().width()),
            std::max(lo.y, contentSize_.height + inset_.bottom - bounds().height())};
}

void ScrollView::setContentOffset(Point p) {
    // An unchanged offset returns early, so the menu and the delegate hear only of real changes.
    if (p == contentOffset()) return;
    Rect b = bounds();
    b.origin = p;
    setBounds(b);
    setNeedsLayout();
    didChangeOffset();
    MenuController::shared().didScroll(*this);
    if (auto d = scrollDelegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point p, bool animated) {
    setContentOffset(p);
    // The offset is already final; the animation has no body and only its completion tells the
    // delegate. The weak pointer means a view freed before then gets no call.
    if (!animated) return;
    std::weak_ptr<View> weak = self();
    View::animate(0.3, nullptr, [weak](bool) {
        auto s = std::static_pointer_cast<ScrollView>(weak.lock());
        if (auto d = s ? s->scrollDelegate() : nullptr) d->scrollViewDidEndScrollingAnimation(*s);
    });
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Point p = contentOffset();
    Size s = bounds().size;
    // A rect above the visible area aligns its top with the top edge; a rect below it aligns its
    // bottom with the bottom edge; otherwise that axis is left unchanged.
    if (rect.minY() < p.y)
        p.y = rect.minY();
    else if (rect.maxY() > p.y + s.height)
        p.y = rect.maxY() - s.height;
    if (rect.minX() < p.x)
        p.x = rect.minX();
    else if (rect.maxX() > p.x + s.width)
        p.x = rect.maxX() - s.width;
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    p = {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
    setContentOffset(p, animated);
}

void ScrollView::setZoomScale(double z, bool animated) {
    z = std::clamp(z, minZoom_, maxZoom_);
    auto d = scrollDelegate();
    auto zoomed = d ? d->viewForZooming(*this) : nullptr;
    if (zoomed) {
        // The zooming view and the content grow with the scale, around the visible centre.
        Size base{zoomed->frame().width() / zoom_, zoomed->frame().height() / zoom_};
        Size grown{base.width * z, base.height * z};
        Point centre{contentOffset().x + bounds().width() / 2, contentOffset().y + bounds().height() / 2};
        // The visible centre is scaled by ratio so that the same content point stays in the
        // middle. A centre x of 300 at ratio 1.5 becomes 450, and the offset becomes 450 minus
        // half the width, clamped to the range of the new content size.
        double ratio = z / zoom_;
        View::animate(animated ? 0.3 : 0, [&] {
            zoomed->setFrame({0, 0, grown.width, grown.height});
            setContentSize(grown);
        });
        zoom_ = z;
        Point lo = minimumContentOffset(), hi = maximumContentOffset();
        setContentOffset({std::clamp(centre.x * ratio - bounds().width() / 2, lo.x, hi.x),
                          std::clamp(centre.y * ratio - bounds().height() / 2, lo.y, hi.y)});
    } else {
        zoom_ = z;
    }
    // Without a delegate, only the scale is stored and no callbacks run.
    if (!d) return;
    d->scrollViewDidZoom(*this);
    d->scrollViewDidEndZooming(*this, zoomed.get(), z);
}

bool ScrollView::canDrag(Point delta) const {
    if (!scrollEnabled_) return false;
    // The larger component of the step picks the axis. A drag is allowed when that axis has
    // content beyond the view, or when always-bounce is set for it.
    bool horizontal = std::fabs(delta.x) > std::fabs(delta.y);
    double extraW = contentSize_.width + inset_.left + inset_.right - bounds().width();
    double extraH = contentSize_.height + inset_.top + inset_.bottom - bounds().height();
    return horizontal ? (extraW > 0 || bounceHorizontal_) : (extraH > 0 || bounceVertical_);
}

void ScrollView::dragBegan(const Touch& touch) {
    (void)touch;
    dragging_ = true;
    if (auto del = scrollDelegate()) del->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragMoved(const Touch& touch) {
    double dx = touch.locationInWindow.x - touch.previousLocationInWindow.x;
    double dy = touch.locationInWindow.y - touch.previousLocationInWindow.y;
    double extraW = contentSize_.width + inset_.left + inset_.right - bounds().width();
    // An axis with nothing to scroll and no always-bounce keeps still.
    if (extraW <= 0 && !bounceHorizontal_) dx = 0;
    double extraH = contentSize_.height + inset_.top + inset_.bottom - bounds().height();
    if (extraH <= 0 && !bounceVertical_) dy = 0;
    // The offset moves against the finger: a finger moving down by 10 lowers the offset by 10 and
    // reveals the content above.
    Point p{contentOffset().x - dx, contentOffset().y - dy};
    // With bouncing, the offset may leave the range during a drag; dragEnded pulls it back.
    if (!bounces_) {
        Point lo = minimumContentOffset(), hi = maximumContentOffset();
        p = {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
    }
    setContentOffset(p);
}

void ScrollView::dragEnded(const Touch& touch) {
    dragging_ = false;
    // Keeps the view alive while the delegate callbacks below run.
    auto keep = weak_from_this().lock();
    // A finger still moving when it lifts sets the content decelerating (which here ends at once).
    bool moving = touch.locationInWindow != touch.previousLocationInWindow;
    bool decelerates = paging_ || moving;
    if (auto d = scrollDelegate()) d->scrollViewDidEndDragging(*this, decelerates);
    // Spring back into the resting range (which the delegate may just have changed) or to a page.
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    Point p = contentOffset();
    // Paging rounds the offset to the nearest page: with a width of 320, an offset of 500 becomes
    // 640.
    if (paging_ && bounds().width() > 0) p.x = std::round(p.x / bounds().width()) * bounds().width();
    // Vertical paging applies only when the content is no wider than the view.
    if (paging_ && bounds().height() > 0 && contentSize_.width <= bounds().width())
        p.y = std::round(p.y / bounds().height()) * bounds().height();
    p = {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
    setContentOffset(p);
    if (decelerates)
        if (auto d = scrollDelegate()) d->scrollViewDidEndDecelerating(*this);
}

}  // namespace ui
