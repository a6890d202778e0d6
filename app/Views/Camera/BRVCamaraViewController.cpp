/*
 * Runs the application's camera screen. viewDidLoad builds the full-screen capture view plus snap
 * and cancel buttons; the camera starts when the screen has appeared, and the navigation bar is
 * hidden only while the screen is shown. A capture stops the camera and pushes the photo screen
 * with this screen as its delegate; that screen's picture comes back through captureImage, which
 * forwards it to this screen's delegate and pops. The crop path presents the line crop screen and
 * sends its cut through the same captureImage after a quarter turn. The static image routine
 * redraws a picture pixel by pixel, turning it as asked.
 */
#include "app/Views/Camera/BRVCamaraViewController.h"

#include <cmath>
#include <vector>

#include "app/Common/Utility.h"
#include "app/Views/CustomerControl.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace {

constexpr double kSnapSide = 70;
constexpr double kCancelHeight = 35;

}  // namespace

BRVCamaraViewController::BRVCamaraViewController(std::string nibName) : UIBaseViewController(std::move(nibName)) {
    setHidesBottomBarWhenPushed(true);
    // The pushed screen's navigation item gets an empty title and no side buttons.
    CustomerControl::setNavBar("", navigationItem(), nullptr, nullptr);
}

void BRVCamaraViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    const ui::Rect screen = ui::Screen::bounds();
    const double w = screen.width(), h = screen.height();
    auto self = selfAs<BRVCamaraViewController>();

    camera_ = std::make_shared<ui::CameraCaptureView>(ui::CameraCaptureView::kQualityPhoto);
    // The capture view reports pictures to this screen through its CameraCaptureViewDelegate side.
    camera_->attach(*this, self);
    camera_->view()->setFrame({0, 0, w, h});
    // Screens that draw the picture show it upright by its own orientation.
    camera_->setFixOrientationAfterCapture(false);

    snapButton_ = ui::Button::withType(ui::ButtonType::System);
    // Centred across the screen, its top 80 points above the capture view's bottom: on a 375-point
    // screen x = (375 - 70) / 2 = 152.5.
    snapButton_->setFrame({(w - kSnapSide) / 2, camera_->view()->frame().height() - 80, kSnapSide, kSnapSide});
    snapButton_->setClipsToBounds(true);
    // Half the 70-point width makes the button a circle.
    snapButton_->layer().cornerRadius = snapButton_->frame().width() / 2;
    snapButton_->layer().borderWidth = 2;
    snapButton_->layer().borderColor = ui::Color::whiteColor();
    snapButton_->setBackgroundColor(ui::Color::whiteColor().withAlpha(0.5));
    snapButton_->addTarget(self, &BRVCamaraViewController::snapButtonPressed, ui::TouchUpInside);

    const ui::Rect snap = snapButton_->frame();
    cancelButton_ = ui::Button::withType(ui::ButtonType::System);
    // The cancel button sits left, vertically centred on the snap button: its top is snap.y + (70
    // - 35) / 2 = snap.y + 17.5.
    cancelButton_->setFrame({20, snap.y() + (snap.height() - kCancelHeight) / 2, 70, kCancelHeight});
    cancelButton_->setTitle("取消");
    cancelButton_->titleLabel()->setFont(ui::Font::systemFont(16));
    cancelButton_->setTitleColor(ui::Color::whiteColor());
    cancelButton_->addTarget(self, &BRVCamaraViewController::btleft, ui::TouchUpInside);

    view()->addSubview(snapButton_);
    view()->addSubview(cancelButton_);
}

void BRVCamaraViewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
}

void BRVCamaraViewController::viewDidAppear(bool animated) {
    UIBaseViewController::viewDidAppear(animated);
    // The camera runs only once the screen is on view; didCaptureImage stops it.
    camera_->start();
}

void BRVCamaraViewController::viewWillDisappear(bool animated) {
    UIBaseViewController::viewWillDisappear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

void BRVCamaraViewController::snapButtonPressed(ui::Control&) { camera_->capture(); }

void BRVCamaraViewController::btleft(ui::Control&) {
    if (auto nav = navigationController()) nav->popViewController(true);
}

void BRVCamaraViewController::switchButtonPressed(ui::Control&) { camera_->switchCamera(); }

void BRVCamaraViewController::flashButtonPressed(ui::Control&) {
    int mode = camera_->switchFlash();
    if (flashButton_) flashButton_->setSelected(mode == ui::CameraCaptureView::FlashOff);
}

void BRVCamaraViewController::didCaptureImage(ui::CameraCaptureView&, const std::shared_ptr<ui::Image>& picture) {
    camera_->stop();
    auto crop = std::make_shared<BRVUserPhotoViewController>("BRVUserPhotoViewController");
    crop->setImage(picture);
    // The photo screen calls captureImage on this screen with its result.
    crop->setDelegate(selfAs<BRVUsePhotoViewgate>());
    if (auto nav = navigationController()) nav->pushViewController(crop, true);
}

void BRVCamaraViewController::captureImage(const std::shared_ptr<ui::Image>& picture) {
    if (auto d = delegate()) d->captureImage(picture);
    // Popping comes after the delegate has the picture, so the opener has it before it is shown
    // again.
    if (auto nav = navigationController()) nav->popViewController(true);
}

void BRVCamaraViewController::cropTapped(const std::shared_ptr<ui::Image>& picture) {
    // The picture is stretched to the view's size before cropping, without keeping its
    // proportions.
    auto crop = RKCropImageController::initWithImage(Utility::scaleToSize(picture, view()->frame().size));
    crop->setDelegate(selfAs<RKCropImageViewDelegate>());
    presentViewController(crop, true);
}

void BRVCamaraViewController::cropImageViewControllerDidFinished(const std::shared_ptr<ui::Image>& picture) {
    captureImage(image(picture, 2));
}

std::shared_ptr<ui::Image> BRVCamaraViewController::image(const std::shared_ptr<ui::Image>& picture, int rotation) {
    if (!picture) return nullptr;
    // One pixel per point of the picture.
    const ui::Size size = picture->size();
    auto drawn = picture;
    // A picture whose pixel size differs from its point size is first scaled to its point size,
    // e.g. 200 by 100 points held in 400 by 200 pixels becomes 200 by 100 pixels.
    if (drawn->pixelWidth() != int(std::lround(size.width)) || drawn->pixelHeight() != int(std::lround(size.height)))
        drawn = picture->scaledTo(size);
    if (!drawn) return nullptr;
    const int w = drawn->pixelWidth(), h = drawn->pixelHeight();
    const bool quarter = rotation == 2 || rotation == 3;
    // A quarter turn swaps width and height: a 3-wide, 2-high picture gives a 2-wide, 3-high one.
    const int ow = quarter ? h : w, oh = quarter ? w : h;
    const auto& in = drawn->pixels();
    // The output has as many pixels as the input either way, so it has the same byte size.
    std::vector<uint8_t> out(in.size());
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            // The source pixel that lands on (x, y).
            int sx = x, sy = y;
            switch (rotation) {
                case 1:
                    sx = w - 1 - x, sy = h - 1 - y;
                    break;
                case 2:
                    // With w = 3, output (0, 0) takes source (2, 0): the top-right pixel lands
                    // top-left.
                    sx = w - 1 - y, sy = x;
                    break;  // the top edge ends on the left
                case 3:
                    sx = y, sy = h - 1 - x;
                    break;  // the top edge ends on the right
                default:
                    break;
            }
            // Pixels are 4 bytes each, rows stored one after another; source rows are w wide,
            // output rows ow wide.
            std::copy_n(in.begin() + (ptrdiff_t(sy) * w + sx) * 4, 4, out.begin() + (ptrdiff_t(y) * ow + x) * 4);
        }
    return ui::Image::fromPixels(ow, oh, std::move(out));
}

std::shared_ptr<ui::Image> BRVCamaraViewController::fixOrientation(const std::shared_ptr<ui::Image>& picture) {
    // The picture is returned unchanged, as the same object.
    return picture;
}
