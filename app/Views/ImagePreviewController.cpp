#include "app/Views/ImagePreviewController.h"

#include <algorithm>
#include <cmath>

#include "app/Views/ImagePickerController.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"

void ImagePreviewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    if (scrollView_ || !selImage_) return;
    double W = ui::Screen::bounds().width(), H = ui::Screen::bounds().height();
    double iw = selImage_->size().width, ih = selImage_->size().height;
    auto root = view();
    scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, root->frame().width(), root->frame().height()});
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
    if (iw > 0 && ih > 0) scrollView_->setMinimumZoomScale(std::max(W / iw, H / ih));
    scrollView_->setMaximumZoomScale(2.0);
    root->addSubview(scrollView_);

    navigationItem().setBackBarButtonItem(ui::BarButtonItem::withTitle("Back"));
    setTitle("预览");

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
    choose->addTarget(std::static_pointer_cast<ImagePreviewController>(shared_from_this()),
                      &ImagePreviewController::sendClicked, ui::TouchUpInside);
    bar->addSubview(choose);
    root->addSubview(bar);
}

void ImagePreviewController::sendClicked(ui::Control&) {
    if (auto picker = std::dynamic_pointer_cast<ImagePickerController>(navigationController()))
        picker->useImage(selImage_);
}
