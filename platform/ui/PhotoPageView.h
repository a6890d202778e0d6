#pragma once
// A photo pager's page: one picture in a zooming scroll view. The picture loads from an address
// with a placeholder; a tap is reported to the pager; the zoom and the point of the picture in the
// middle of the page can be kept across a change of bounds (a turn of the device):
//   centre = visibleCenter(), zoom = zoomScale(); new frame; setMaxMinZoomScalesForCurrentBounds();
//   restoreCenter(centre, zoom).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class PhotoPageView;

class PhotoPageViewPager {
public:
    virtual ~PhotoPageViewPager() = default;
    // A tap on a page.
    virtual void toggleChromeDisplay() {}
    // A page's picture came from its address (its placeholder is gone).
    virtual void photoPageDidLoad(PhotoPageView&) {}
};

class PhotoPageView : public ScrollView, public ScrollViewDelegate {
public:
    static constexpr double kMaximumZoom = 3.0;

    static std::shared_ptr<PhotoPageView> create(const Rect& frame);
    explicit PhotoPageView(const Rect& frame);

    std::shared_ptr<PhotoPageViewPager> pager() const { return pager_.lock(); }
    void setPager(std::weak_ptr<PhotoPageViewPager> p) { pager_ = std::move(p); }
    int64_t index() const { return index_; }
    void setIndex(int64_t i) { index_ = i; }

    // Shows the placeholder, then the address's picture once it has loaded.
    void loadURL(const std::string& url, std::shared_ptr<Image> placeholder);
    // Shows a picture the app already holds.
    void setImage(std::shared_ptr<Image> picture);
    // The picture shown (the placeholder until the address's picture has come).
    std::shared_ptr<Image> image() const { return imageView_->image(); }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    // Back to the smallest zoom, or to the zoom that fills the page when the page fills it.
    void resetZoom();
    // Whether a picture of about the page's proportions starts zoomed in until it covers the whole
    // page (cut a little at two sides) rather than fitted inside it. A picture of other proportions
    // is always shown whole: filling would cut most of it away.
    bool zoomsToFill() const { return zoomsToFill_; }
    void setZoomsToFill(bool on) { zoomsToFill_ = on; }
    // The largest zoom from fitted to covering at which the page still fills.
    static constexpr double kMostFillZoom = 1.25;
    // Whether the shown picture starts covering the page.
    bool fillsPage() const { return zoomsToFill_ && fillZoomScale() <= kMostFillZoom; }
    // The zoom at which the shown picture covers the page (1 when fitted already covers it).
    double fillZoomScale() const;
    // The zoom range for the current bounds, 1 (the picture fitted) to kMaximumZoom, and the page
    // unzoomed at those bounds.
    void setMaxMinZoomScalesForCurrentBounds();
    // The point of the picture (in the picture's own points) in the middle of the page; without a
    // picture, the point of the unzoomed content.
    Point visibleCenter() const;
    // Zoomed to `zoom` (within the range) and scrolled, as far as the content goes, so that the
    // picture's point is in the middle of the page.
    void restoreCenter(Point centre, double zoom);

    std::shared_ptr<View> viewForZooming(ScrollView&) override { return imageView_; }
    void layoutSubviews() override;

private:
    // Where the picture's origin lies in the content, and the content's points per picture point.
    std::pair<Point, double> picturePlacement() const;
    void tapped(GestureRecognizer&);
    std::weak_ptr<PhotoPageViewPager> pager_;
    int64_t index_ = 0;
    bool zoomsToFill_ = false;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace ui
