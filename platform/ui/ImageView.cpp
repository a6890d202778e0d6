/*
 * Picture views that never take touches. Frame animation runs by clock time rather than by a
 * timer: startAnimating stores the start time, stopAnimating sets it back to -1, and isAnimating
 * and displayedImage work out the current frame from the elapsed time on each call. imageRect
 * places whatever displayedImage returns.
 */
#include "platform/ui/ImageView.h"

#include <cmath>

#include "platform/dispatch/Clock.h"

namespace ui {

ImageView::ImageView() { setUserInteractionEnabled(false); }
ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }
ImageView::ImageView(std::shared_ptr<Image> image) : image_(std::move(image)) {
    setUserInteractionEnabled(false);
    if (image_) setFrame({{0, 0}, image_->size()});
}

// Without a set duration each frame lasts 1/30 s; for example, 15 frames last 0.5 s.
double ImageView::animationDuration() const { return duration_ > 0 ? duration_ : double(frames_.size()) / 30.0; }

void ImageView::startAnimating() {
    if (!frames_.empty()) startedAt_ = platform::Clock::now();
}

void ImageView::stopAnimating() { startedAt_ = -1; }

bool ImageView::isAnimating() const {
    if (startedAt_ < 0) return false;
    // A repeat count of zero or below keeps it animating until stopAnimating.
    if (repeat_ <= 0) return true;
    return platform::Clock::now() - startedAt_ < animationDuration() * double(repeat_);
}

std::shared_ptr<Image> ImageView::displayedImage() const {
    if (isAnimating() && animationDuration() > 0) {
        double cycles = (platform::Clock::now() - startedAt_) / animationDuration();
        double phase = cycles - std::floor(cycles);
        // The min keeps the index within the frames; for example, 4 frames at phase 0.6 give frame
        // 2.
        auto index = std::min(frames_.size() - 1, size_t(phase * double(frames_.size())));
        return frames_[index];
    }
    if (highlighted_ && highlightedImage_) return highlightedImage_;
    return image_;
}

Rect ImageView::imageRect() const {
    auto shown = displayedImage();
    return shown ? placeContent(shown->size(), bounds(), contentMode()) : bounds();
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

}  // namespace ui
