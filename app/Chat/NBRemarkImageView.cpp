/*
 * Builds a member tile whose caption label lives inside the picture view, so the caption is
 * clipped to the picture and shares its rounded corners. setRemark and setImage keep the value and
 * pass it straight to the matching subview.
 */
#include "app/Chat/NBRemarkImageView.h"

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

NBRemarkImageView::NBRemarkImageView(const ui::Rect& frame) : ui::View(frame) {
    // e is a sixth of the frame's height. The picture starts e/2 from the left and e from the top,
    // and is e narrower and e shorter. For a 60 by 60 frame, e is 10 and the picture is {5, 10,
    // 50, 50}.
    const double w = frame.width(), h = frame.height(), e = h / 6;
    imageView_ = std::make_shared<ui::ImageView>(ui::Rect{e / 2, e, w - e, h - e});
    imageView_->setClipsToBounds(true);
    imageView_->layer().cornerRadius = 5;
    addSubview(imageView_);

    const double pictureW = imageView_->frame().width(), pictureH = imageView_->frame().height();
    // The caption uses the picture's own coordinates and covers its bottom third. For a 50-point
    // picture it starts at y 33.3 and is 16.7 high.
    remarkLabel_ = std::make_shared<ui::Label>(ui::Rect{0, pictureH - pictureH / 3, pictureW, pictureH / 3});
    remarkLabel_->setNumberOfLines(0);
    remarkLabel_->setTextAlignment(ui::TextAlignment::Center);
    remarkLabel_->setFont(ui::Font::systemFont(10));
    remarkLabel_->setTextColor(ui::Color::whiteColor());
    remarkLabel_->setBackgroundColor(ui::Color::gray(0.3, 0.5));
    imageView_->addSubview(remarkLabel_);
}

void NBRemarkImageView::setRemark(const std::string& remark) {
    remark_ = remark;
    remarkLabel_->setText(remark);
}

void NBRemarkImageView::setImage(std::shared_ptr<ui::Image> image) {
    image_ = std::move(image);
    imageView_->setImage(image_);
}
