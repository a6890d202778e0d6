/*
 * Shows a just-captured picture whole on black, with a resizable frame the user places over it,
 * and turns what the frame encloses into a picture handed down the navigation stack. viewDidLoad
 * builds the image view, the two buttons, an area limited to the shown picture above the buttons,
 * and the frame inside that area. The controller is the frame's delegate and tracks which frame is
 * being edited and which was edited last. "使用照片" snapshots the image view, cuts the last-edited
 * frame's interior, turns and scales it, and handToScreenBelow delivers it and pops. The
 * controller must be held by a shared_ptr, because its targets and delegates are wired through
 * shared_from_this.
 */
#include "app/Views/Camera/BRVUserPhotoViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Common/Utility.h"
#include "app/Views/BRVcamaraViewgate.h"
#include "app/Views/Camera/BRVCamaraViewController.h"
#include "app/Views/CustomerControl.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/render/Renderer.h"

namespace {

// The frame's inset on every side when it is cut.
constexpr double kCutInset = 10;
// The top of the buttons' row above the screen's bottom, and the frame's first top.
constexpr double kButtonRowFromBottom = 55, kFrameTop = 30;

// Both bottom buttons share this look: a custom button at the given frame with a white 17-point
// system-font title.
std::shared_ptr<ui::Button> whiteTitledButton(const std::string& title, const ui::Rect& frame) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    button->setFrame(frame);
    button->setTitle(title);
    button->titleLabel()->setFont(ui::Font::systemFont(17));
    button->setTitleColor(ui::Color::whiteColor());
    return button;
}

}  // namespace

// ---- shotScreenModel ----

std::shared_ptr<ui::Image> shotScreenModel::imageFromView(ui::View& view, const ui::Rect& frame,
                                                          std::weak_ptr<passImageDelegate> delegate) {
    delegate_ = std::move(delegate);
    auto picture = ui::render::Renderer().snapshot(view, 1, frame);
    if (auto d = this->delegate()) d->passImage(picture);
    return picture;
}

// ---- BRVUserPhotoViewController ----

BRVUserPhotoViewController::BRVUserPhotoViewController(std::string nibName) : UIBaseViewController(std::move(nibName)) {
    setHidesBottomBarWhenPushed(true);
    CustomerControl::setNavBar("", navigationItem(), nullptr, nullptr);
}

// Relies on shared_from_this, so it works only once the controller is owned by a shared_ptr; the
// cast gives the derived pointer needed as target and delegate.
std::shared_ptr<BRVUserPhotoViewController> BRVUserPhotoViewController::selfCrop() {
    return std::dynamic_pointer_cast<BRVUserPhotoViewController>(shared_from_this());
}

void BRVUserPhotoViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    const ui::Rect screen = ui::Screen::bounds();
    const double w = screen.width(), h = screen.height();
    auto self = selfCrop();

    // The picture whole in its own proportions, as the camera's preview showed it: a landscape
    // capture is not squeezed to the upright screen.
    // Black around it, under the white buttons and status bar.
    view()->setBackgroundColor(ui::Color::blackColor());
    // The image is set before imageRect is asked for below, because the shown picture's rectangle
    // depends on both the view's size and the image.
    imageView_ = std::make_shared<ui::ImageView>(ui::Rect{0, 0, w, h});
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    imageView_->setImage(image_);
    view()->addSubview(imageView_);

    // The buttons' tops sit 55 points above the bottom, so on a 667-point-tall screen they start
    // at 612 and are 35 tall.
    const double buttonsTop = h - kButtonRowFromBottom;
    photoButton_ = whiteTitledButton("使用照片", {w - 130, buttonsTop, 70, 35});
    photoButton_->addTarget(self, &BRVUserPhotoViewController::btClickPhoto, ui::TouchUpInside);
    view()->addSubview(photoButton_);
    cancelButton_ = whiteTitledButton("取消", {30, buttonsTop, 70, 35});
    cancelButton_->addTarget(self, &BRVUserPhotoViewController::btClickCancel, ui::TouchUpInside);
    view()->addSubview(cancelButton_);

    // The frame moves and resizes only over the picture shown and above the buttons, so that it
    // encloses nothing but the picture and neither it nor its handles ever lie on the buttons. It
    // starts as a strip down the middle of that area, below the status bar.
    const ui::Rect aboveButtons{0, 0, w, buttonsTop - ui::ResizableFrameView::kKnobSide};
    cropArea_ = std::make_shared<ui::View>(imageView_->imageRect().intersection(aboveButtons));
    view()->addSubview(cropArea_);
    const ui::Size area = cropArea_->bounds().size;
    // The frame's first top of 30 screen points is converted into the area's coordinates: with the
    // area at y 0 it starts at 30, and with a letterboxed picture at y 120 it starts at 0. On a
    // 375-wide area it starts at x 115, is 145 wide, and reaches the area's bottom.
    const double top = std::max(0.0, kFrameTop - cropArea_->frame().y());
    auto frame = std::make_shared<ui::ResizableFrameView>(ui::Rect{
        std::max(0.0, area.width / 3 - 10), top, std::min(area.width, area.width / 3 + 20), area.height - top});
    frame->setDelegate(self);
    frame->showEditingHandles();
    // Marking the frame as both current and last edited lets "使用照片" work before the user touches
    // it.
    currentlyEditing_ = lastEdited_ = frame;
    cropArea_->addSubview(frame);

    // A tap elsewhere hides the last-edited frame's handles; shouldReceiveTouch keeps taps on the
    // current frame from reaching this recogniser.
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(self, &BRVUserPhotoViewController::hideEditingHandles);
    tap->setDelegate(self);
    view()->addGestureRecognizer(tap);
}

void BRVUserPhotoViewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    // The navigation bar is hidden while this screen shows and shown again on leaving, so the
    // screens below keep theirs.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, animated);
}

void BRVUserPhotoViewController::viewWillDisappear(bool animated) {
    UIBaseViewController::viewWillDisappear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

void BRVUserPhotoViewController::btClickPhoto(ui::Control&) {
    // Hidden before the snapshot so that its border and handles are not drawn into the cut.
    lastEdited_->setHidden(true);
    // The frame lives in the area's coordinates; captureView snapshots the image view, so the
    // rectangle is converted into that view's coordinates.
    const ui::Rect f = cropArea_->convertRect(lastEdited_->frame(), imageView_.get());
    // The cut is 10 points inside the frame on each side: a 100 by 200 frame at (50, 40) yields
    // the 80 by 180 region at (60, 50).
    auto cut = captureView(
        *imageView_, {f.x() + kCutInset, f.y() + kCutInset, f.width() - 2 * kCutInset, f.height() - 2 * kCutInset});
    if (!cut) {
        // Nothing under the frame: the user can try again.
        lastEdited_->setHidden(false);
        return;
    }
    // A taller-than-wide cut is turned with the camera screen's rotation before scaling, so the
    // width test below sees the turned size.
    if (cut->size().width < cut->size().height) cut = image(cut, 2);
    const double screenWidth = ui::Screen::bounds().width();
    const ui::Size size = cut->size();
    // Only a picture wider than the screen is shrunk, and its proportions are kept: 500 by 300 on
    // a 375-wide screen becomes 375 by 225.
    if (size.width > screenWidth)
        cut = Utility::scaleToSize(cut, {screenWidth, screenWidth * size.height / size.width});
    handToScreenBelow(cut);
}

void BRVUserPhotoViewController::handToScreenBelow(const std::shared_ptr<ui::Image>& picture) {
    auto nav = navigationController();
    // Without a navigation controller the picture is dropped.
    if (!nav) return;
    auto stack = nav->viewControllers();
    // The loop walks its own copy of the stack from the top, so popping inside it does not disturb
    // the iteration. If every screen is a crop or camera screen, nothing is delivered and nothing
    // pops.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        auto& screen = *it;
        if (std::dynamic_pointer_cast<BRVUserPhotoViewController>(screen) ||
            std::dynamic_pointer_cast<BRVCamaraViewController>(screen))
            continue;
        // A screen below that is not a BRVcamaraViewgate is still popped to, only without the
        // picture.
        if (auto opener = std::dynamic_pointer_cast<BRVcamaraViewgate>(screen)) opener->receiveCroppedImage(picture);
        nav->popToViewController(screen, true);
        return;
    }
}

void BRVUserPhotoViewController::btClickCancel(ui::Control&) {
    // Pops only this screen and hands nothing over.
    if (auto nav = navigationController()) nav->popViewController(true);
}

void BRVUserPhotoViewController::btClickUsePhoto(ui::Control&) {
    const double w = ui::Screen::bounds().width();
    auto strip = image(imageFromImage(image_, {130, 0, w - 260, w}), 2);
    // The camera screen pops this screen when it forwards the picture: the stack is taken first.
    auto nav = navigationController();
    if (auto d = delegate()) d->captureImage(strip);
    if (nav) nav->popViewController(true);
}

void BRVUserPhotoViewController::panGestureRecognizerTap(ui::GestureRecognizer& recognizer) {
    // Where the drag began, kept between calls.
    static ui::Point start;
    using State = ui::GestureRecognizer::State;
    const ui::Point p = recognizer.locationInView(view().get());
    switch (recognizer.state()) {
        case State::Began:
            start = p;
            break;
        case State::Changed:
            if (!selection_) {
                selection_ = std::make_shared<ui::View>();
                selection_->setBackgroundColor(ui::Color::clearColor());
                selection_->setAlpha(1);
                selection_->layer().borderWidth = 1;
                selection_->layer().borderColor = ui::Color::greenColor();
                view()->addSubview(selection_);
            }
            selection_->setFrame({start.x, start.y, std::fabs(p.x - start.x), std::fabs(p.y - start.y)});
            break;
        case State::Ended: {
            if (!selection_) break;
            const ui::Rect r = selection_->frame();
            std::printf("rect >>  x:%f  y:%f  W:%f  H:%f\n", r.x(), r.y(), r.width(), r.height());
            selection_->removeFromSuperview();
            selection_.reset();
            if (!shotModel_) shotModel_ = std::make_shared<shotScreenModel>();
            shotModel_->imageFromView(*view(), r, selfCrop());
            break;
        }
        default:
            break;
    }
}

void BRVUserPhotoViewController::passImage(const std::shared_ptr<ui::Image>& picture) {
    auto turned = picture;
    if (turned && turned->size().width < turned->size().height) turned = image(turned, 2);
    handToScreenBelow(turned);
}

void BRVUserPhotoViewController::frameViewDidBeginEditing(ui::ResizableFrameView& frame) {
    // Only one frame shows handles at a time: the previous current frame's handles are hidden
    // before the new one is recorded.
    if (currentlyEditing_) currentlyEditing_->hideEditingHandles();
    currentlyEditing_ = std::static_pointer_cast<ui::ResizableFrameView>(frame.self());
}

void BRVUserPhotoViewController::frameViewDidEndEditing(ui::ResizableFrameView& frame) {
    // The last frame the user finished editing is the one "使用照片" cuts and whose handles a
    // background tap hides.
    lastEdited_ = std::static_pointer_cast<ui::ResizableFrameView>(frame.self());
}

void BRVUserPhotoViewController::hideEditingHandles(ui::GestureRecognizer&) {
    if (lastEdited_) lastEdited_->hideEditingHandles();
}

bool BRVUserPhotoViewController::shouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch) {
    // With no frame being edited, every touch may become a tap. Otherwise hitTest in the frame's
    // coordinates decides, and a touch outside the frame gives null and is let through.
    if (!currentlyEditing_) return true;
    auto hit = currentlyEditing_->hitTest(touch.locationIn(currentlyEditing_.get()));
    return !(hit && (hit == currentlyEditing_ || hit->isDescendantOf(currentlyEditing_.get())));
}

std::shared_ptr<ui::Image> BRVUserPhotoViewController::captureView(ui::View& view, const ui::Rect& frame) {
    ui::render::Renderer renderer;
    // The snapshot is taken at scale 1, so the rectangle's points equal pixels in imageFromImage.
    return imageFromImage(renderer.snapshot(view, 1), frame);
}

std::shared_ptr<ui::Image> BRVUserPhotoViewController::imageFromImage(const std::shared_ptr<ui::Image>& picture,
                                                                      const ui::Rect& rect) {
    // A null picture gives a null result, which btClickPhoto treats as nothing under the frame.
    if (!picture) return nullptr;
    // Whole pixels that cover the rectangle.
    const double s = picture->scale();
    // The epsilon keeps values that are whole up to rounding from growing by a pixel. With scale
    // 2, x 10.5 and width 20 give pixels 21 to 61, a 40-pixel crop. At scale 1, x 10.3 and width
    // 20 give 10 to 31.
    const int x0 = int(std::floor(rect.minX() * s + 1e-9)), y0 = int(std::floor(rect.minY() * s + 1e-9));
    const int x1 = int(std::ceil(rect.maxX() * s - 1e-9)), y1 = int(std::ceil(rect.maxY() * s - 1e-9));
    return picture->cropped(x0, y0, x1 - x0, y1 - y0);
}

std::shared_ptr<ui::Image> BRVUserPhotoViewController::image(const std::shared_ptr<ui::Image>& picture, int rotation) {
    return BRVCamaraViewController::image(picture, rotation);
}
