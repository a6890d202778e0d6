/*
 * Shows one picture from an address in a lazy image view centred below a clear top bar that holds
 * a back arrow. viewDidLoad sizes the view from a blocking download. Rotation, pinch and pan
 * recognizers on the picture call rotateView, pinchView and panView, which change its transform or
 * its centre. pinchView sends the view back to oldFrame_ or out to largeFrame_ through
 * placePicture. viewWillAppear hides the navigation bar, and btClickBack shows it again before
 * popping.
 */
#include "app/Views/Pager/BrowserPhotoViewController.h"

#include <cmath>

#include "app/Common/Utility.h"
#include "app/Views/CustomerControl.h"
#include "platform/net/Http.h"
#include "platform/ui/NavigationController.h"

namespace {

// Timeout of the size download, in seconds.
constexpr double kPictureFetchSeconds = 20;

// The picture's size in points, from the header of one blocking download; zero when it cannot be
// had.
ui::Size downloadedSize(const std::string& url) {
    if (url.empty()) return {};
    platform::net::Request request;
    request.url = url;
    request.timeoutSeconds = kPictureFetchSeconds;
    // viewDidLoad calls this, so loading the view waits for this request, for up to
    // kPictureFetchSeconds.
    auto response = platform::net::sendSynchronous(request);
    if (response.error) return {};
    return ui::Image::sizeInHeader(response.body);
}

// Only the Began and Changed states move the picture; every handler ignores the other states.
bool acting(const ui::GestureRecognizer& g) {
    return g.state() == ui::GestureRecognizer::State::Began || g.state() == ui::GestureRecognizer::State::Changed;
}

}  // namespace

BrowserPhotoViewController::BrowserPhotoViewController(std::string nibName) : UIBaseViewController(std::move(nibName)) {
    CustomerControl::setNavBar("", navigationItem(), nullptr, nullptr);
}

std::shared_ptr<BrowserPhotoViewController> BrowserPhotoViewController::selfBrowser() {
    return std::static_pointer_cast<BrowserPhotoViewController>(self());
}

void BrowserPhotoViewController::viewDidLoad() {
    UIBaseViewController::viewDidLoad();
    const auto screen = ui::Screen::bounds();
    const double w = screen.width(), h = screen.height();
    // A failed or empty download gives a zero size, so the view is a zero-sized frame at the
    // centre of the area below the bar.
    const ui::Size size = downloadedSize(imageUrlPath_);

    kvLazyImage_ = std::make_shared<KVLazyImageView>(
        ui::Rect{(w - size.width) / 2, (h - size.height - kTopBarHeight) / 2, size.width, size.height});
    // An empty address becomes no URL rather than an empty one.
    kvLazyImage_->setImageURL(imageUrlPath_.empty() ? std::nullopt : std::optional<std::string>(imageUrlPath_));
    kvLazyImage_->lazyImageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
    view()->addSubview(kvLazyImage_);

    auto bar = std::make_shared<ui::View>(ui::Rect{0, 0, w, kTopBarHeight});
    bar->setBackgroundColor(ui::Color::clearColor());
    // The arrow is centred vertically in the bar: (70 - 28) / 2 = 21.
    backImage_ = std::make_shared<ui::ImageView>(ui::Rect{20, (kTopBarHeight - 28) / 2, 40, 28});
    backImage_->setImage(Utility::getImageFromNamed("Nav_back"));
    backImage_->setUserInteractionEnabled(true);
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(selfBrowser(), &BrowserPhotoViewController::btClickBack);
    backImage_->addGestureRecognizer(tap);
    bar->addSubview(backImage_);
    view()->addSubview(bar);

    addGestureRecognizerToView(kvLazyImage_);
    // oldFrame_ is the untransformed starting frame that pinchView returns to. largeFrame_ has the
    // same size but its origin moves up and left by a fifth of the screen, for example (-64,
    // -113.6) on a 320 by 568 screen.
    oldFrame_ = kvLazyImage_->frame();
    largeFrame_ = {-w / 5, -h / 5, oldFrame_.width(), oldFrame_.height()};
}

void BrowserPhotoViewController::viewWillAppear(bool animated) {
    UIBaseViewController::viewWillAppear(animated);
    // The view loads before the screen is on its navigation stack: the bar is hidden here.
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
}

void BrowserPhotoViewController::btClickBack(ui::GestureRecognizer&) {
    if (auto nav = navigationController()) {
        // The bar is shown again before popping, so the screen below gets it back.
        nav->setNavigationBarHidden(false, false);
        nav->popViewController(true);
    }
}

void BrowserPhotoViewController::addGestureRecognizerToView(const std::shared_ptr<ui::View>& view) {
    // All three recognizers sit on the same view and target the controller, which is held through
    // selfBrowser.
    auto me = selfBrowser();
    auto rotation = std::make_shared<ui::RotationGestureRecognizer>();
    rotation->addTarget(me, &BrowserPhotoViewController::rotateView);
    auto pinch = std::make_shared<ui::PinchGestureRecognizer>();
    pinch->addTarget(me, &BrowserPhotoViewController::pinchView);
    auto pan = std::make_shared<ui::PanGestureRecognizer>();
    pan->addTarget(me, &BrowserPhotoViewController::panView);
    view->addGestureRecognizer(rotation);
    view->addGestureRecognizer(pinch);
    view->addGestureRecognizer(pan);
}

ui::Rect BrowserPhotoViewController::shownFrame(const ui::View& view) {
    const auto& t = view.transform();
    const double w = view.bounds().width(), h = view.bounds().height();
    // The bounding box of the transformed bounds. For example, 100 by 50 turned a quarter turn has
    // |a| = |d| ≈ 0 and |b| = |c| = 1, giving 50 wide and 100 high.
    const double sw = std::abs(t.a) * w + std::abs(t.c) * h, sh = std::abs(t.b) * w + std::abs(t.d) * h;
    return {view.center().x - sw / 2, view.center().y - sh / 2, sw, sh};
}

void BrowserPhotoViewController::placePicture(const ui::Rect& frame) {
    // Resetting the transform first makes the given frame the view's whole placement, with no turn
    // or scale left over.
    kvLazyImage_->setTransform(ui::AffineTransform::identity());
    kvLazyImage_->setFrame(frame);
}

void BrowserPhotoViewController::rotateView(ui::GestureRecognizer& recognizer) {
    auto* rotation = dynamic_cast<ui::RotationGestureRecognizer*>(&recognizer);
    auto view = recognizer.view();
    if (!rotation || !view || !acting(recognizer)) return;
    // Applies only the turn since the last callback, then sets the recognizer's rotation to zero.
    // The angle then adds up in the view's transform and is never applied twice.
    view->setTransform(ui::AffineTransform::rotation(rotation->rotation()).concat(view->transform()));
    rotation->setRotation(0);
}

void BrowserPhotoViewController::pinchView(ui::GestureRecognizer& recognizer) {
    auto* pinch = dynamic_cast<ui::PinchGestureRecognizer*>(&recognizer);
    auto view = recognizer.view();
    if (!pinch || !view || !acting(recognizer)) return;
    // As with rotation, only the scale step since the last callback is applied, and the scale goes
    // back to 1 below.
    view->setTransform(ui::AffineTransform::scale(pinch->scale(), pinch->scale()).concat(view->transform()));
    // A shown width below the start width sends the view back to oldFrame_. A wider one places it
    // at largeFrame_, which has oldFrame_'s size, so zoom never builds up. Only an exactly equal
    // width keeps the transform.
    const double width = shownFrame(*view).width();
    if (width < oldFrame_.width())
        placePicture(oldFrame_);
    else if (width > oldFrame_.width())
        placePicture(largeFrame_);
    pinch->setScale(1);
}

void BrowserPhotoViewController::panView(ui::GestureRecognizer& recognizer) {
    auto* pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
    auto view = recognizer.view();
    // Pan is measured in the superview's coordinates, so a view without a superview is left alone.
    auto parent = view ? view->superview() : nullptr;
    if (!pan || !view || !parent || !acting(recognizer)) return;
    const ui::Point moved = pan->translationInView(parent.get());
    view->setCenter({view->center().x + moved.x, view->center().y + moved.y});
    // Setting the translation to zero makes each callback move the view only by the distance since
    // the last one.
    pan->setTranslation({0, 0}, parent.get());
}
