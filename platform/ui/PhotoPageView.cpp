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
    ImageDownloader::shared().setImageWithURL(imageView_, url, std::move(placeholder));
}

void PhotoPageView::resetZoom() { setZoomScale(minimumZoomScale(), false); }

void PhotoPageView::setMaxMinZoomScalesForCurrentBounds() {
    setMinimumZoomScale(1);
    setMaximumZoomScale(kMaximumZoom);
    setZoomScale(std::clamp(zoomScale(), 1.0, kMaximumZoom), false);
}

Point PhotoPageView::visibleCenter() const {
    return {contentOffset().x + bounds().width() / 2, contentOffset().y + bounds().height() / 2};
}

void PhotoPageView::restoreCenter(Point centre, double zoom) {
    setZoomScale(std::clamp(zoom, minimumZoomScale(), maximumZoomScale()), false);
    const double maxX = std::max(0.0, contentSize().width - bounds().width());
    const double maxY = std::max(0.0, contentSize().height - bounds().height());
    setContentOffset({std::clamp(centre.x - bounds().width() / 2, 0.0, maxX),
                      std::clamp(centre.y - bounds().height() / 2, 0.0, maxY)},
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
