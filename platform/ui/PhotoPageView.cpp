/*
 * Shows one picture in a zooming scroll view whose zoomed view is the image view, and swaps in
 * sharper decodes as the zoom needs them. create makes the page its own scroll delegate and
 * attaches the tap and pinch recognizers, so pages are made through it for those to work. Loading
 * and setting a picture both go through startPicture, which bumps detailTicket_ so that a decode
 * still running for the old picture is ignored when it lands. showDetailForZoom runs at the end of
 * each zoom, on entering a window and after each decode, with at most one decode in flight.
 */
#include "platform/ui/PhotoPageView.h"

#include <algorithm>
#include <cmath>

#include "platform/media/Picture.h"
#include "platform/ui/ImageDownloader.h"

namespace ui {

std::shared_ptr<PhotoPageView> PhotoPageView::create(const Rect& frame) {
    auto page = std::make_shared<PhotoPageView>(frame);
    // As its own delegate the page answers viewForZooming and hears scrollViewDidEndZooming.
    page->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(page));
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget(page, &PhotoPageView::tapped);
    page->addGestureRecognizer(tap);
    auto pinch = std::make_shared<PinchGestureRecognizer>();
    pinch->addTarget(page, &PhotoPageView::pinched);
    page->addGestureRecognizer(pinch);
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
    // The previous picture goes at once, so picture_ stays null while the placeholder shows and no
    // detail decode starts for it.
    startPicture(nullptr);
    std::weak_ptr<PhotoPageView> weak = std::static_pointer_cast<PhotoPageView>(shared_from_this());
    ImageDownloader::shared().setImageWithURL(imageView_, url, std::move(placeholder), [weak](const auto& loaded) {
        // The weak pointer keeps the download from holding the page alive; a page gone by then is
        // skipped.
        auto page = weak.lock();
        if (!page) return;
        page->startPicture(loaded);
        page->resetZoom();
        if (auto p = page->pager()) p->photoPageDidLoad(*page);
    });
}

void PhotoPageView::setImage(std::shared_ptr<Image> picture) {
    // Any download still under way for this image view is cancelled so it cannot replace the
    // picture given here.
    ImageDownloader::shared().cancel(imageView_.get());
    startPicture(picture);
    imageView_->setImage(std::move(picture));
    resetZoom();
}

void PhotoPageView::startPicture(std::shared_ptr<Image> picture) {
    picture_ = std::move(picture);
    // A decode already under way now fails the ticket check in its callback.
    ++detailTicket_;
    detailAsked_ = {};
}

Size PhotoPageView::pixelsShown() const {
    const Size shown = imageView_->imageRect().size;
    // Reached only after picture_ and its source are checked. Example: 200 points shown at screen
    // scale 2 on a 300-pixel-wide picture gives min(400, 300) = 300 pixels.
    const Size whole = picture_->source()->pixelSize;
    const double scale = Screen::scale();
    return {std::min(std::ceil(shown.width * scale), whole.width),
            std::min(std::ceil(shown.height * scale), whole.height)};
}

void PhotoPageView::didMoveToWindow() {
    ScrollView::didMoveToWindow();
    // Back in a window the zoom may need a sharper copy; out of one, the sharper copy is dropped
    // and the first picture shown again.
    if (window()) return showDetailForZoom();
    if (!picture_) return;
    startPicture(picture_);
    imageView_->setImage(picture_);
}

void PhotoPageView::showDetailForZoom() {
    if (!picture_ || !picture_->source() || !window()) return;
    const Size wanted = pixelsShown();
    // Within a pixel: a decode to fit rounds each side up.
    auto holds = [&](const Image& picture) {
        // Example: wanted 400 wide, picture 399 wide: 399 + 1 >= 400, so it counts as holding.
        return picture.pixelWidth() + 1 >= wanted.width && picture.pixelHeight() + 1 >= wanted.height;
    };
    // The first picture is enough at this zoom: it replaces any sharper copy, and the asked size
    // and any running decode are forgotten.
    if (holds(*picture_)) {
        startPicture(picture_);
        if (imageView_->image() != picture_) imageView_->setImage(picture_);
        return;
    }
    // Asked for already (a picture that can be decoded no larger stays as it is), or under way: the
    // decode's end looks again.
    if (holds(*imageView_->image()) || decodingDetail_ ||
        (wanted.width <= detailAsked_.width && wanted.height <= detailAsked_.height))
        return;
    // Remembering the size asked stops a repeat decode when the result comes back smaller than
    // wanted, as a source's own size can make it.
    detailAsked_ = wanted;
    decodingDetail_ = true;
    const uint64_t ticket = ++detailTicket_;
    std::weak_ptr<PhotoPageView> weak = std::static_pointer_cast<PhotoPageView>(shared_from_this());
    Image::decodeToFitOffMain(picture_->source(), Image::fitWithin(imageView_->imageRect().size),
                              [weak, ticket](std::shared_ptr<Image> detail) {
                                  auto page = weak.lock();
                                  if (!page) return;
                                  page->decodingDetail_ = false;
                                  // An older ticket's result is discarded, but decodingDetail_ is
                                  // still cleared so the call below may start a new decode.
                                  if (ticket == page->detailTicket_ && detail) page->imageView_->setImage(detail);
                                  // The zoom may have moved on meanwhile.
                                  page->showDetailForZoom();
                              });
}

double PhotoPageView::fillZoomScale() const {
    auto picture = imageView_->image();
    const Size page = bounds().size;
    // Without a usable picture or page size, 1 stands for no extra zoom.
    if (!picture || picture->size().width <= 0 || picture->size().height <= 0 || page.width <= 0 || page.height <= 0)
        return 1;
    const Size size = picture->size();
    const double fit = std::min(page.width / size.width, page.height / size.height);
    // fit is the aspect-fit scale; the page over the fitted size gives the zoom that covers it.
    // Example: page 320x480, picture 640x480: fit 0.5, fitted 320x240, so max(1, 2) = 2.
    return std::max(page.width / (size.width * fit), page.height / (size.height * fit));
}

void PhotoPageView::resetZoom() {
    // Not filling: back to the minimum zoom, the fitted picture.
    if (!fillsPage()) return setZoomScale(minimumZoomScale(), false);
    const double fill = fillZoomScale();
    setZoomScale(1, false);
    setZoomScale(fill, false);
}

void PhotoPageView::setMaxMinZoomScalesForCurrentBounds() {
    setMinimumZoomScale(1);
    // The zoom goes to 1 before the frame and content size are set, so they describe the unzoomed
    // page.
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
    // The aspect-fit scale inside the image view's current frame, which already carries the zoom;
    // the leftover space splits evenly. Example: frame 640x960, picture 320x240: scale 2, origin y
    // (960 - 480) / 2 = 240.
    const double scale = std::min(shown.width() / size.width, shown.height() / size.height);
    return {
        {shown.x() + (shown.width() - size.width * scale) / 2, shown.y() + (shown.height() - size.height * scale) / 2},
        scale};
}

Point PhotoPageView::visibleCenter() const {
    const auto [origin, scale] = picturePlacement();
    const Point middle{contentOffset().x + bounds().width() / 2, contentOffset().y + bounds().height() / 2};
    // A zero scale would divide by zero, so the content's middle is returned as it is.
    if (scale <= 0) return middle;
    // From content points back to picture points by undoing the placement.
    return {(middle.x - origin.x) / scale, (middle.y - origin.y) / scale};
}

void PhotoPageView::restoreCenter(Point centre, double zoom) {
    setZoomScale(zoom, false);
    const auto [origin, scale] = picturePlacement();
    const Point middle{origin.x + centre.x * scale, origin.y + centre.y * scale};
    // Offsets stay in the scrollable range; content no larger than the page gives a range of just
    // 0.
    const double maxX = std::max(0.0, contentSize().width - bounds().width());
    const double maxY = std::max(0.0, contentSize().height - bounds().height());
    setContentOffset({std::clamp(middle.x - bounds().width() / 2, 0.0, maxX),
                      std::clamp(middle.y - bounds().height() / 2, 0.0, maxY)},
                     false);
}

void PhotoPageView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Only unzoomed does the image view follow the bounds; while zoomed its frame belongs to the
    // zoom.
    if (zoomScale() == 1) {
        imageView_->setFrame({0, 0, bounds().width(), bounds().height()});
        setContentSize(bounds().size);
    }
}

void PhotoPageView::tapped(GestureRecognizer&) {
    if (auto p = pager()) p->toggleChromeDisplay();
}

void PhotoPageView::pinched(GestureRecognizer& recognizer) {
    auto* pinch = dynamic_cast<PinchGestureRecognizer*>(&recognizer);
    if (!pinch) return;
    // The pinch's scale is relative to its start, so the zoom at the start is kept and multiplied.
    if (pinch->state() == GestureRecognizer::State::Began) pinchStartZoom_ = zoomScale();
    if (pinch->state() == GestureRecognizer::State::Began || pinch->state() == GestureRecognizer::State::Changed)
        setZoomScale(pinchStartZoom_ * pinch->scale(), false);
}

}  // namespace ui
