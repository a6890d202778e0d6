/*
 * Shows a location message: a stretchable map preview fills the content rectangle, and the address
 * is drawn in white on its lower part. The bubble's height is fixed, while its width grows with
 * the address, which is measured wrapped within 130 points.
 */
#include "app/Chat/NBChatLocationBubbleView.h"

#include "app/Chat/ChatRouterEvents.h"
#include "platform/ui/Image.h"

void NBChatLocationBubbleView::setUpBubble() {
    NBChatBaseBubbleView::setUpBubble();
    locationImageView_ = std::make_shared<ui::ImageView>();
    auto preview = ui::Image::named("chat_location_preview");
    locationImageView_->setImage(preview ? preview->stretchable(10, 10) : nullptr);
    addSubview(locationImageView_);
    addressLabel_ = std::make_shared<ui::Label>();
    addressLabel_->setFont(ui::Font::systemFont(kAddressFontSize));
    addressLabel_->setTextColor(ui::Color::whiteColor());
    addressLabel_->setNumberOfLines(0);
    addressLabel_->setBackgroundColor(ui::Color::clearColor());
    // The label lives inside the preview, so the frame layoutSubviews gives it is in the preview's
    // coordinates.
    locationImageView_->addSubview(addressLabel_);
}

void NBChatLocationBubbleView::setModel(std::shared_ptr<MessageModel> model) {
    NBChatBaseBubbleView::setModel(std::move(model));
    addressLabel_->setText(this->model() ? this->model()->address() : "");
}

ui::Size NBChatLocationBubbleView::sizeThatFits(ui::Size) const {
    ui::TextStyle style;
    style.font = addressLabel_->font();
    style.lineBreakMode = ui::LineBreakMode::CharWrap;
    style.numberOfLines = 0;
    // Wrapped within 130 points; only the width counts.
    auto measured = ui::TextMetrics::current()->measure(model() ? model()->address() : "", style, 130);
    // Short addresses keep the minimum width of 95 + 16 + 5 = 116, and a measured width of 120
    // gives 141.
    const double width = measured.width < kPictureSide ? kPictureSide + 2 * kPadding + kArrowWidth
                                                       : measured.width + 2 * kPadding + kArrowWidth;
    return {width, kPictureSide + 2 * kPadding};
}

void NBChatLocationBubbleView::layoutSubviews() {
    NBChatBaseBubbleView::layoutSubviews();
    locationImageView_->setFrame(innerFrame());
    const ui::Rect picture = locationImageView_->bounds();
    // With the height of 111 the preview is 95 tall, so the label sits at y = 65, 25 tall, inset 5
    // from each side and 5 above the preview's bottom.
    addressLabel_->setFrame({5, picture.height() - 30, picture.width() - 10, 25});
}

void NBChatLocationBubbleView::bubbleViewPressed(ui::GestureRecognizer&) { sendModelEvent(chatevents::kLocationTap); }
