#pragma once
// A photo pager's page: one picture in a zooming scroll view. The picture loads from an address
// with a placeholder; a tap is reported to the pager; a pinch zooms it. The zoom and the point of
// the picture in the middle of the page can be kept across a change of bounds (a turn of the
// device):
//   centre = visibleCenter(), zoom = zoomScale(); new frame; setMaxMinZoomScalesForCurrentBounds();
//   restoreCenter(centre, zoom).
// A picture decoded to fit (one with a source: an address's, or a file's) shows the detail its
// zoom reaches: once the zoom comes to rest where the picture holds fewer pixels than the page
// shows, it is decoded again from its source off the main thread at the size shown (at most
// kMaximumZoom times its fitted size, and never beyond its own size) and the sharper copy replaces
// it; zoomed back out to where the first picture serves, the first picture comes back and the
// larger copy is let go.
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
    // The picture shown (the placeholder until the address's picture has come; a sharper copy of
    // the picture while zoomed in).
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
    void scrollViewDidEndZooming(ScrollView&, View*, double) override { showDetailForZoom(); }
    void layoutSubviews() override;
    // Off screen a page holds no sharper copy; back on screen it decodes one again for its zoom.
    void didMoveToWindow() override;

private:
    // Where the picture's origin lies in the content, and the content's points per picture point.
    std::pair<Point, double> picturePlacement() const;
    void tapped(GestureRecognizer&);
    void pinched(GestureRecognizer&);
    // A new picture on the page: no detail of the last one is kept or awaited.
    void startPicture(std::shared_ptr<Image> picture);
    // The pixels the page shows the picture at now, no more than the picture has.
    Size pixelsShown() const;
    void showDetailForZoom();
    std::weak_ptr<PhotoPageViewPager> pager_;
    int64_t index_ = 0;
    bool zoomsToFill_ = false;
    std::shared_ptr<ImageView> imageView_;
    // The picture given or loaded, unzoomed; null while the placeholder shows.
    std::shared_ptr<Image> picture_;
    // The decode of a sharper copy: one at a time; a later ticket makes an earlier one's result
    // unwanted; the largest size asked for since the first picture was last enough.
    uint64_t detailTicket_ = 0;
    bool decodingDetail_ = false;
    Size detailAsked_;
    double pinchStartZoom_ = 1;
};

}  // namespace ui
