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
    setMaximumZoomScale(kMaximumZoom);
    setZoomScale(std::clamp(zoomScale(), 1.0, maximumZoomScale()), false);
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
