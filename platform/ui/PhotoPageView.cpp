#include "platform/ui/PhotoPageView.h"

#include <algorithm>

#include "platform/ui/ImageDownloader.h"

namespace ui {

std::shared_ptr<PhotoPageView> PhotoPageView::create(const Rect& frame) {
    auto page = std::make_shared<PhotoPageView>(frame);
    page->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(page));
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget(page, &PhotoPageView::tapped);
    page->addGestureRecognizer(tap);
    return page;
}

PhotoPageView::PhotoPageView(const Rect& frame) : ScrollView(frame) {
    imageView_ = std::make_shared<ImageView>(Rect{0, 0, frame.width(), frame.height()});
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    addSubview(imageView_);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setMaxMinZoomScalesForCurrentBounds();
}

void PhotoPageView::loadURL(const std::string& url, std::shared_ptr<Image> placeholder) {
    std::weak_ptr<PhotoPageView> weak = std::static_pointer_cast<PhotoPageView>(shared_from_this());
    ImageDownloader::shared().setImageWithURL(imageView_, url, std::move(placeholder), [weak](const auto&) {
        auto page = weak.lock();
        if (!page) return;
        page->resetZoom();
        if (auto p = page->pager()) p->photoPageDidLoad(*page);
    });
}

void PhotoPageView::setImage(std::shared_ptr<Image> picture) {
    ImageDownloader::shared().cancel(imageView_.get());
    imageView_->setImage(std::move(picture));
    resetZoom();
}

double PhotoPageView::fillZoomScale() const {
    auto picture = imageView_->image();
    const Size page = bounds().size;
    if (!picture || picture->size().width <= 0 || picture->size().height <= 0 || page.width <= 0 || page.height <= 0)
        return 1;
    const Size size = picture->size();
    const double fit = std::min(page.width / size.width, page.height / size.height);
    return std::max(page.width / (size.width * fit), page.height / (size.height * fit));
}

void PhotoPageView::resetZoom() {
    if (!fillsPage()) return setZoomScale(minimumZoomScale(), false);
    const double fill = fillZoomScale();
    setZoomScale(1, false);
    setZoomScale(fill, false);
}

void PhotoPageView::setMaxMinZoomScalesForCurrentBounds() {
    setMinimumZoomScale(1);
    setZoomScale(1, false);
    // Unzoomed, the picture view takes the bounds as they are now.
    imageView_->setFrame({0, 0, bounds().width(), bounds().height()});
    setContentSize(bounds().size);
    setContentOffset({0, 0}, false);
    setMaximumZoomScale(kMaximumZoom);
}

std::pair<Point, double> PhotoPageView::picturePlacement() const {
    const Rect shown = imageView_->frame();
    auto picture = imageView_->image();
    if (!picture || picture->size().width <= 0 || picture->size().height <= 0) return {shown.origin, zoomScale()};
    // Fitted into the picture view, in its middle.
    const Size size = picture->size();
    const double scale = std::min(shown.width() / size.width, shown.height() / size.height);
    return {
        {shown.x() + (shown.width() - size.width * scale) / 2, shown.y() + (shown.height() - size.height * scale) / 2},
        scale};
}

Point PhotoPageView::visibleCenter() const {
    const auto [origin, scale] = picturePlacement();
    const Point middle{contentOffset().x + bounds().width() / 2, contentOffset().y + bounds().height() / 2};
    if (scale <= 0) return middle;
    return {(middle.x - origin.x) / scale, (middle.y - origin.y) / scale};
}

void PhotoPageView::restoreCenter(Point centre, double zoom) {
    setZoomScale(zoom, false);
    const auto [origin, scale] = picturePlacement();
    const Point middle{origin.x + centre.x * scale, origin.y + centre.y * scale};
    const double maxX = std::max(0.0, contentSize().width - bounds().width());
    const double maxY = std::max(0.0, contentSize().height - bounds().height());
    setContentOffset({std::clamp(middle.x - bounds().width() / 2, 0.0, maxX),
                      std::clamp(middle.y - bounds().height() / 2, 0.0, maxY)},
                     false);
}

void PhotoPageView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (zoomScale() == 1) {
        imageView_->setFrame({0, 0, bounds().width(), bounds().height()});
        setContentSize(bounds().size);
    }
}

void PhotoPageView::tapped(GestureRecognizer&) {
    if (auto p = pager()) p->toggleChromeDisplay();
}

}  // namespace ui
