#pragma once
// Picture views, with highlighted pictures and frame animations.
#include <memory>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    ImageView();
    explicit ImageView(const Rect& frame);
    explicit ImageView(std::shared_ptr<Image> image);

    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image) { image_ = std::move(image); }
    std::shared_ptr<Image> highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<Image> image) { highlightedImage_ = std::move(image); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }

    // Frame animation: the pictures in turn, all of them once per duration (default 1/30 s each).
    const std::vector<std::shared_ptr<Image>>& animationImages() const { return frames_; }
    void setAnimationImages(std::vector<std::shared_ptr<Image>> images) { frames_ = std::move(images); }
    double animationDuration() const;
    void setAnimationDuration(double d) { duration_ = d; }
    int64_t animationRepeatCount() const { return repeat_; }  // 0: without end
    void setAnimationRepeatCount(int64_t n) { repeat_ = n; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The picture on show now: the animation frame while animating, else the (highlighted) image.
    std::shared_ptr<Image> displayedImage() const;
    // Where the picture on show lies in the bounds, by the content mode; the bounds without one.
    Rect imageRect() const;

    Size sizeThatFits(Size size) const override;

private:
    std::shared_ptr<Image> image_, highlightedImage_;
    std::vector<std::shared_ptr<Image>> frames_;
    double duration_ = 0;
    int64_t repeat_ = 0;
    double startedAt_ = -1;
    bool highlighted_ = false;
};

}  // namespace ui
