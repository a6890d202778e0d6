#pragma once
// Scrolling views: content size, offset and insets, dragging with bounce, paging and zoom values.
#include <memory>

#include "platform/ui/View.h"

namespace ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
    virtual void scrollViewWillBeginDragging(ScrollView&) {}
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
    virtual void scrollViewDidZoom(ScrollView&) {}
    // The zoom came to rest at `scale` (`view` is the zooming view, if any).
    virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, double /*scale*/) {}
    virtual std::shared_ptr<View> viewForZooming(ScrollView&) { return nullptr; }
};

class ScrollView : public View {
public:
    using View::View;

    Size contentSize() const { return contentSize_; }
    virtual void setContentSize(Size s) { contentSize_ = s; }
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point p);
    // Animated: the offset changes at once; the scrolling-animation end is told after 0.3 s.
    void setContentOffset(Point p, bool animated);
    EdgeInsets contentInset() const { return inset_; }
    void setContentInset(EdgeInsets i) { inset_ = i; }
    // The offsets a resting scroll view may take.
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    void scrollRectToVisible(const Rect& rect, bool animated);

    void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { scrollDelegate_ = std::move(d); }
    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return scrollDelegate_.lock(); }

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    bool alwaysBounceVertical() const { return bounceVertical_; }
    void setAlwaysBounceVertical(bool b) { bounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return bounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { bounceHorizontal_ = b; }
    bool isPagingEnabled() const { return paging_; }
    void setPagingEnabled(bool p) { paging_ = p; }
    bool showsVerticalScrollIndicator() const { return vIndicator_; }
    void setShowsVerticalScrollIndicator(bool s) { vIndicator_ = s; }
    bool showsHorizontalScrollIndicator() const { return hIndicator_; }
    void setShowsHorizontalScrollIndicator(bool s) { hIndicator_ = s; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool s) { scrollsToTop_ = s; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return false; }
    double minimumZoomScale() const { return minZoom_; }
    void setMinimumZoomScale(double z) { minZoom_ = z; }
    double maximumZoomScale() const { return maxZoom_; }
    void setMaximumZoomScale(double z) { maxZoom_ = z; }
    double zoomScale() const { return zoom_; }
    void setZoomScale(double z, bool animated = false);
    // A column of rows of this height drawn as a picker's wheel: the middle of what shows between
    // hairlines, the rows fading with their distance from it. 0 (the default): a plain scroll view.
    double wheelRowHeight() const { return wheelRowHeight_; }
    void setWheelRowHeight(double h) { wheelRowHeight_ = h; }

    bool canDrag(Point delta) const override;
    void dragBegan(const Touch& touch) override;
    void dragMoved(const Touch& touch) override;
    void dragEnded(const Touch& touch) override;

protected:
    // Called whenever the offset changed (tables lay out their rows here).
    virtual void didChangeOffset() {}

private:
    Size contentSize_;
    double wheelRowHeight_ = 0;
    EdgeInsets inset_;
    std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
    bool scrollEnabled_ = true, bounces_ = true, bounceVertical_ = false, bounceHorizontal_ = false;
    bool paging_ = false, vIndicator_ = true, hIndicator_ = true, scrollsToTop_ = true, dragging_ = false;
    double minZoom_ = 1, maxZoom_ = 1, zoom_ = 1;
};

}  // namespace ui
