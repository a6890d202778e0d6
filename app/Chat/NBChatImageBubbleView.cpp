/*
 * Sizes and fills picture and video bubbles. bubbleSize scales a picture so its longer side is
 * 120, then adds both paddings and the arrow. heightForBubbleWithObject gives the row's height
 * from the model's size without a view. pictureOf picks the image that setModel shows. The video
 * subclass adds a play button centred over the picture, which sends its own event.
 */
#include "app/Chat/NBChatImageBubbleView.h"

#include "app/Chat/ChatRouterEvents.h"
#include "platform/ui/Image.h"

namespace {

constexpr double kSide = NBChatBaseBubbleView::kMaxImageSide;
constexpr double kPad = NBChatBaseBubbleView::kPadding;
constexpr double kArrow = NBChatBaseBubbleView::kArrowWidth;

}  // namespace

ui::Size NBChatImageBubbleView::bubbleSize(ui::Size picture) {
    double w = picture.width, h = picture.height;
    // A zero side makes the picture a 120 square, which gives a bubble of 141 x 136.
    if (w == 0 || h == 0) w = h = kSide;
    // Ratios first: a side near the largest double must not overflow.
    if (w > h) return {kSide + 2 * kPad + kArrow, h / w * kSide + 2 * kPad};
    // Square and tall pictures take this branch. A 100 x 200 picture gives {60 + 21, 136} = {81,
    // 136}.
    return {w / h * kSide + 2 * kPad + kArrow, kSide + 2 * kPad};
}

double NBChatImageBubbleView::heightForBubbleWithObject(const MessageModel& model) {
    const ui::Size size = model.size();
    // Only wide pictures are shortened. A missing or non-positive side gives the full 136, as does
    // a tall or square picture.
    if (size.width > 0 && size.height > 0 && size.width > size.height)
        return size.height / size.width * kSide + 2 * kPad;
    return kSide + 2 * kPad;
}

std::shared_ptr<ui::Image> NBChatImageBubbleView::pictureOf(const MessageModel& model) {
    // Own messages prefer the full picture and received ones the thumbnail. Either way, the
    // fallbacks end at a named picture.
    std::shared_ptr<ui::Image> picture = model.isSender() ? model.image() : model.thumbnailImage();
    if (!picture) picture = model.image();
    if (!picture) picture = ui::Image::named("imageDownloadFail.png");
    return picture;
}

void NBChatImageBubbleView::setUpBubble() {
    NBChatBaseBubbleView::setUpBubble();
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setClipsToBounds(true);
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    addSubview(imageView_);
}

void NBChatImageBubbleView::setModel(std::shared_ptr<MessageModel> model) {
    NBChatBaseBubbleView::setModel(std::move(model));
    // A null model clears the picture.
    imageView_->setImage(this->model() ? pictureOf(*this->model()) : nullptr);
}

ui::Size NBChatImageBubbleView::sizeThatFits(ui::Size) const {
    return bubbleSize(model() ? model()->size() : ui::Size{});
}

void NBChatImageBubbleView::layoutSubviews() {
    NBChatBaseBubbleView::layoutSubviews();
    imageView_->setFrame(innerFrame());
}

void NBChatImageBubbleView::bubbleViewPressed(ui::GestureRecognizer&) { sendModelEvent(chatevents::kPhotoBubbleTap); }

void NBChatVideoBubbleView::setUpBubble() {
    NBChatImageBubbleView::setUpBubble();
    videoPlayButton_ = ui::Button::withType(ui::ButtonType::Custom);
    videoPlayButton_->setBackgroundImage(ui::Image::named("chat_video_play.png"));
    // Like the base's tap, this needs the bubble to be shared-owned, which make ensures.
    videoPlayButton_->addTarget(std::static_pointer_cast<NBChatVideoBubbleView>(shared_from_this()),
                                &NBChatVideoBubbleView::playButtonPressed, ui::TouchUpInside);
    addSubview(videoPlayButton_);
}

void NBChatVideoBubbleView::layoutSubviews() {
    NBChatImageBubbleView::layoutSubviews();
    // For a 141 x 136 bubble the 50-point button lands at {45.5, 43}.
    videoPlayButton_->setFrame({(bounds().width() - kPlayButtonSide) / 2, (bounds().height() - kPlayButtonSide) / 2,
                                kPlayButtonSide, kPlayButtonSide});
}

void NBChatVideoBubbleView::playButtonPressed(ui::Control&) { sendModelEvent(chatevents::kVideoTap); }
