/*
 * Shows a chosen picture either as a zoomable preview (cutType_ 0) or as a square crop, built once
 * on first appearance. In crop mode a W x W scroll view sits between two half-black masks. Its
 * content is padded by getNewContentSize so every edge of the picture can reach the square.
 * selectClicked turns the offset and zoom into a rectangle of the picture, crops it, and passes it
 * to the enclosing ImagePickerController's useImage.
 */
#include "app/Views/ImagePreviewController.h"

#include <algorithm>
#include <cmath>

#include "app/Views/ImagePickerController.h"
#include "platform/foundation/Logging.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"

namespace {

// Half-transparent black shading above and below the crop square.
std::shared_ptr<ui::View> mask(const ui::Rect& frame) {
    auto v = std::make_shared<ui::View>(frame);
    v->setBackgroundColor(ui::Color::blackColor());
    v->setAlpha(0.5);
    return v;
}

}  // namespace

void ImagePreviewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    // Built once only: later appearances, or no picture, change nothing.
    if (scrollView_ || !selImage_) return;
    if (cutType_ == 0)
        buildPreview();
    else
        buildSquareCut();
}

void ImagePreviewController::buildPreview() {
    double W = ui::Screen::bounds().width(), H = ui::Screen::bounds().height();
    double iw = selImage_->size().width, ih = selImage_->size().height;
    auto root = view();
    scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, root->frame().width(), root->frame().height()});
    // Clamped to the screen. A wider picture keeps its ratio, so 640 x 960 on a 320-wide screen
    // becomes 320 x 480.
    double w = std::min(iw, W), h = std::min(ih, H);
    if (iw > W) h = ih * W / iw;
    imageView_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, w, h});
    imageView_->setImage(selImage_);
    imageView_->setCenter({scrollView_->bounds().width() / 2, scrollView_->bounds().height() / 2});
    scrollView_->addSubview(imageView_);
    scrollView_->setContentSize({w, h});
    scrollView_->setDelegate(std::static_pointer_cast<ImagePreviewController>(shared_from_this()));
    scrollView_->setBackgroundColor(ui::Color::blackColor());
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    // The larger of the two screen-to-picture ratios.
    if (iw > 0 && ih > 0) scrollView_->setMinimumZoomScale(std::max(W / iw, H / ih));
    scrollView_->setMaximumZoomScale(2.0);
    root->addSubview(scrollView_);

    navigationItem().setBackBarButtonItem(ui::BarButtonItem::withTitle("Back"));
    setTitle("预览");

    // The system version check picks the bar's y position.
    double barY = std::floor(ui::Device::systemVersionAtLeast("7") ? H - 64 - 44 : H - 64);
    auto bar = std::make_shared<ui::View>(ui::Rect{0, barY, W, 44});
    bar->setBackgroundColor(ui::Color::blackColor());
    bar->setAlpha(0.6);
    auto choose = ui::Button::withType(ui::ButtonType::Custom);
    choose->setFrame({W - 70, 10, 60, 30});
    choose->layer().cornerRadius = 4;
    choose->layer().masksToBounds = true;
    choose->setTitle("选取");
    choose->setTitleColor(ui::Color::whiteColor());
    choose->titleLabel()->setFont(ui::Font::systemFont(14));
    choose->setBackgroundColor(ui::Color::rgb255(8, 137, 214));
    // The preview's button passes on the whole, uncropped picture.
    choose->addTarget(std::static_pointer_cast<ImagePreviewController>(shared_from_this()),
                      &ImagePreviewController::sendClicked, ui::TouchUpInside);
    bar->addSubview(choose);
    root->addSubview(bar);
}

void ImagePreviewController::buildSquareCut() {
    double W = ui::Screen::bounds().width(), H = ui::Screen::bounds().height();
    double iw = selImage_->size().width, ih = selImage_->size().height;
    auto self = std::static_pointer_cast<ImagePreviewController>(shared_from_this());
    // The system back button is replaced by one that pops only this screen.
    navigationItem().setHidesBackButton(true);
    auto back = ui::BarButtonItem::withTitle("Back");
    back->setTarget(self, &ImagePreviewController::backClicked);
    navigationItem().setLeftBarButtonItem(back);
    setTitle("移动和缩放");
    auto select = ui::BarButtonItem::withTitle("选取");
    select->setTarget(self, &ImagePreviewController::selectClicked);
    navigationItem().setRightBarButtonItem(select);

    auto root = view();
    // Height of each mask. With H = 568 and W = 320 it is 92, so the square starts at y 136.
    double M = (H - W - 64) / 2;
    root->addSubview(mask({0, 44, W, M}));
    scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect{0, M + 44, W, W});
    scrollView_->layer().borderWidth = 1;
    scrollView_->layer().borderColor = ui::Color::whiteColor();
    scrollView_->setBackgroundColor(ui::Color::blackColor());
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    scrollView_->setDelegate(self);
    // The zoom may not go below the level where the picture covers the square. 640 x 480 on 320
    // gives 0.667.
    if (iw > 0 && ih > 0) scrollView_->setMinimumZoomScale(std::max(W / iw, W / ih));
    scrollView_->setMaximumZoomScale(4.0);
    // The picture stays visible beyond the square, under the masks.
    scrollView_->setClipsToBounds(false);
    root->addSubview(scrollView_);
    root->addSubview(mask({0, M + 44 + W, W, M}));

    imageView_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, iw, ih});
    imageView_->setImage(selImage_);
    scrollView_->addSubview(imageView_);
    ui::Size content = getNewContentSize();
    scrollView_->setContentSize(content);
    imageView_->setCenter({content.width / 2, content.height / 2});
    scrollView_->setContentOffset({content.width / 2, content.height / 2});
}

ui::Size ImagePreviewController::getNewContentSize() const {
    // Null views give a zero size.
    if (!scrollView_ || !imageView_) return {};
    ui::Size s = scrollView_->frame().size, v = imageView_->frame().size;
    // Per axis it is max(2 * frame - image, image). A 480 image in a 320 frame gives 480. A 200
    // image gives 440, which is 120 points of slack on each side.
    return {std::trunc(std::max(2 * std::trunc(s.width) - v.width, v.width)),
            std::trunc(std::max(2 * std::trunc(s.height) - v.height, v.height))};
}

void ImagePreviewController::scrollViewDidEndZooming(ui::ScrollView& scrollView, ui::View*, double) {
    // Only crop mode recomputes the padding.
    if (cutType_ == 0 || !imageView_) return;
    ui::Size content = getNewContentSize();
    scrollView.setContentSize(content);
    ui::View::animate(0.3, [&] {
        imageView_->setCenter({std::trunc(content.width / 2), std::trunc(content.height / 2)});
        ui::Size s = scrollView.frame().size, v = imageView_->frame().size;
        ui::Point offset = scrollView.contentOffset();
        // A picture smaller than the frame on an axis has its offset centred on that axis.
        if (v.width < s.width) offset.x = (s.width - v.width) / 2;
        if (v.height < s.height) offset.y = (s.height - v.height) / 2;
        // The offset is rounded through float before it is set.
        scrollView.setContentOffset({double(float(offset.x)), double(float(offset.y))});
    });
}

void ImagePreviewController::backClicked(ui::BarButtonItem&) {
    if (auto nav = navigationController()) nav->popViewController(true);
}

void ImagePreviewController::handOn(const std::shared_ptr<ui::Image>& picture) {
    // Acts only when this screen sits inside an ImagePickerController; otherwise nothing is handed
    // on.
    if (auto picker = std::dynamic_pointer_cast<ImagePickerController>(navigationController()))
        picker->useImage(picture);
}

void ImagePreviewController::sendClicked(ui::Control&) { handOn(selImage_); }

void ImagePreviewController::selectClicked(ui::BarButtonItem&) {
    if (!scrollView_ || !selImage_) return;
    double z = scrollView_->zoomScale();
    ui::Point o = scrollView_->contentOffset();
    ui::Size s = scrollView_->frame().size, i = selImage_->size();
    // The visible square is divided back into picture points, capped at the picture. With z = 0.5,
    // offset (100, 40), a 320 frame and an 800 x 600 picture, the cut is (200, 80, 640, 600).
    ui::Rect cut{std::max(0.0, o.x / z), std::max(0.0, o.y / z), std::trunc(std::min(s.width, i.width * z) / z),
                 std::trunc(std::min(s.height, i.height * z) / z)};
    platform::logInfo("myscrollView....%f", o.x);
    handOn(getImageFromImage(selImage_, cut.size, cut));
}

std::shared_ptr<ui::Image> ImagePreviewController::getImageFromImage(const std::shared_ptr<ui::Image>& image, ui::Size,
                                                                     ui::Rect rect) {
    if (!image) return nullptr;
    // Only `rect` is used, truncated to whole pixels.
    return image->cropped(int(rect.x()), int(rect.y()), int(rect.width()), int(rect.height()));
}
