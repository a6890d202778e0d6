#include "app/Views/Crop/RKCropImageController.h"

#include <algorithm>
#include <cmath>

#include "app/Views/Crop/UIImage+CS_Extensions.h"
#include "app/Views/Style.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/Control.h"

namespace {

// moveLine takes half of this as its margin, and opposite lines stay one full thickness apart.
constexpr double kLineThickness = 2;
constexpr double kMarkerSide = 20;
constexpr double kBarHeight = 50;

std::shared_ptr<ui::View> line() {
    auto v = std::make_shared<ui::View>(ui::Rect{0, 0, kLineThickness, kLineThickness});
    v->setBackgroundColor(ui::Color::whiteColor());
    return v;
}

std::shared_ptr<ui::ImageView> marker() {
    auto v = std::make_shared<ui::ImageView>(ui::Rect{0, 0, kMarkerSide, kMarkerSide});
    v->setBackgroundColor(style::kBrandOrange);
    // Half the side makes each 20-point marker a circle.
    v->layer().cornerRadius = kMarkerSide / 2;
    v->setUserInteractionEnabled(true);
    return v;
}

std::shared_ptr<ui::Button> barButton(const std::string& title, double x) {
    auto b = ui::Button::withType(ui::ButtonType::Custom);
    b->setTitle(title);
    b->setTitleColor(ui::Color::whiteColor());
    b->setFrame({x, 0, 80, kBarHeight});
    return b;
}

// The layout file "RKCropImageController": the picture above a bar with cancel and save.
std::shared_ptr<ui::View> buildCropView(ui::Responder* owner) {
    const auto screen = ui::Screen::bounds();
    auto root = std::make_shared<ui::View>(screen);
    root->setBackgroundColor(ui::Color::blackColor());
    RKCropImageController::Views v;
    v.scrollView = std::make_shared<ui::ScrollView>(ui::Rect{0, 0, screen.width(), screen.height() - kBarHeight});
    v.scrollView->setClipsToBounds(true);
    v.drawView = std::make_shared<ui::View>(v.scrollView->bounds());
    v.imageView = std::make_shared<ui::ImageView>(v.scrollView->bounds());
    v.cropView = std::make_shared<ui::View>(ui::Rect{});
    // The crop view only marks the region and does not take touches.
    v.cropView->setUserInteractionEnabled(false);
    v.lineTop = line(), v.lineBottom = line(), v.lineLeft = line(), v.lineRight = line();
    v.arrow1 = marker(), v.arrow2 = marker(), v.arrow3 = marker(), v.arrow4 = marker();
    // This child order puts the markers above the lines and both above the picture, so a touch on
    // a marker reaches the marker.
    v.drawView->addSubview(v.imageView);
    v.drawView->addSubview(v.cropView);
    for (auto& l : {v.lineTop, v.lineBottom, v.lineLeft, v.lineRight}) v.drawView->addSubview(l);
    for (auto& m : {v.arrow1, v.arrow2, v.arrow3, v.arrow4}) v.drawView->addSubview(m);
    v.scrollView->addSubview(v.drawView);
    root->addSubview(v.scrollView);

    auto bar = std::make_shared<ui::View>(ui::Rect{0, screen.height() - kBarHeight, screen.width(), kBarHeight});
    v.cancelButton = barButton("取消", 0);
    v.saveButton = barButton("保存", screen.width() - 80);
    bar->addSubview(v.cancelButton);
    bar->addSubview(v.saveButton);
    root->addSubview(bar);
    if (auto crop = dynamic_cast<RKCropImageController*>(owner)) crop->setViews(std::move(v));
    return root;
}

// The static initialiser makes the layout available by name before any crop controller loads its
// view.
const bool layoutsRKCropImageControllerRegistered = [] {
    ui::LayoutRegistry::add("RKCropImageController", buildCropView);
    return true;
}();

}  // namespace

std::shared_ptr<RKCropImageController> RKCropImageController::initWithImage(const std::shared_ptr<ui::Image>& image) {
    auto crop = std::make_shared<RKCropImageController>();
    // Loading the view here builds the layout and fills views_; without it, setImage would keep
    // the picture but return before laying anything out.
    crop->view();
    crop->setImage(image);
    return crop;
}

RKCropImageController::RKCropImageController() : ui::ViewController("RKCropImageController") {
    (void)layoutsRKCropImageControllerRegistered;
}

RKCropImageController::~RKCropImageController() {
    // Cancels a pending re-enable timer; its callback holds only a weak pointer either way.
    if (allowScrolling_) allowScrolling_->cancel();
}

std::shared_ptr<RKCropImageController> RKCropImageController::selfCrop() {
    return std::static_pointer_cast<RKCropImageController>(self());
}

void RKCropImageController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto me = selfCrop();
    auto& v = views_;
    if (!v.scrollView) return;
    v.scrollView->setMinimumZoomScale(kMinimumZoom);
    v.scrollView->setMaximumZoomScale(kMaximumZoom);
    v.scrollView->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(me));
    // Each line and marker gets a single pan recogniser with this controller as target and
    // delegate; firstPan relies on it being the view's first recogniser.
    auto wire = [&](const std::shared_ptr<ui::View>& view,
                    void (RKCropImageController::*action)(ui::GestureRecognizer&)) {
        auto pan = std::make_shared<ui::PanGestureRecognizer>();
        pan->addTarget(me, action);
        pan->setDelegate(std::static_pointer_cast<ui::GestureRecognizerDelegate>(me));
        view->addGestureRecognizer(pan);
    };
    for (auto& l : {v.lineTop, v.lineBottom, v.lineLeft, v.lineRight}) wire(l, &RKCropImageController::lineMoved);
    for (auto& m : {v.arrow1, v.arrow2, v.arrow3, v.arrow4}) wire(m, &RKCropImageController::cornerViewMoved);
    v.cancelButton->addTarget(me, &RKCropImageController::cancelTapped, ui::TouchUpInside);
    v.saveButton->addTarget(me, &RKCropImageController::saveTapped, ui::TouchUpInside);
}

void RKCropImageController::setImage(const std::shared_ptr<ui::Image>& image) {
    image_ = image;
    auto& v = views_;
    // The picture is kept even when it cannot be shown yet, and a null picture leaves the views as
    // they were.
    if (!image || !v.scrollView) return;
    v.imageView->setImage(image);
    const ui::Point centre = v.scrollView->center();
    const double iw = image->size().width, ih = image->size().height;
    const double sw = v.scrollView->frame().width(), sh = v.scrollView->frame().height();
    const double vw = v.imageView->frame().width(), vh = v.imageView->frame().height();
    // The side that limits the fit takes the image view's full extent and the other follows the
    // picture's proportions. For a 3000 by 4000 picture in a 375 by 617 scroll view, 0.125 <
    // 0.154, so the fit is 375 by 500.
    const ui::Size fitted = sw / iw < sh / ih ? ui::Size{vw, ih * vw / iw} : ui::Size{iw * vh / ih, vh};
    // The scroll view shrinks to the fitted size and is re-centred where it stood, so it covers
    // exactly the picture, whose content fills it at zoom 1.
    v.scrollView->setBounds({0, 0, fitted.width, fitted.height});
    v.imageView->setFrame({0, 0, fitted.width, fitted.height});
    v.drawView->setFrame({0, 0, fitted.width, fitted.height});
    v.scrollView->setCenter(centre);
    v.scrollView->setContentSize(fitted);
    v.scrollView->setAlwaysBounceVertical(false);
    // Any earlier inset is replaced by 15 points on each side whenever a picture is set.
    startInset_ = {kStartInset, kStartInset, kStartInset, kStartInset};
    configureInitialLinesAndCorners();
}

void RKCropImageController::configureInitialLinesAndCorners() {
    auto& v = views_;
    const auto [t, l, b, r] = startInset_;
    const double iw = v.imageView->frame().width(), ih = v.imageView->frame().height();
    // Lines are offset by half their thickness, truncated, so each centre lies on the inset: with
    // 2-point lines and inset 15, the top line's y is 14 and its centre is at 15.
    const double a = std::trunc(v.lineTop->frame().height() / 2);
    v.lineTop->setFrame({l, t - a, iw - l - r, v.lineTop->frame().height()});
    v.lineBottom->setFrame({l, ih - b - a, iw - l - r, v.lineBottom->frame().height()});
    v.lineLeft->setFrame({l - a, t, v.lineLeft->frame().width(), ih - t - b});
    v.lineRight->setFrame({iw - r - a, t, v.lineRight->frame().width(), ih - t - b});
    configureLinesAndCorners();
}

void RKCropImageController::configureLinesAndCorners() {
    auto& v = views_;
    // The four centres are the only source of the region. The lines must already be placed when
    // this runs.
    const double left = v.lineLeft->center().x, right = v.lineRight->center().x;
    const double top = v.lineTop->center().y, bottom = v.lineBottom->center().y;
    for (auto& h : {v.lineTop, v.lineBottom}) h->setFrame({left, h->frame().y(), right - left, h->frame().height()});
    for (auto& vertical : {v.lineLeft, v.lineRight})
        vertical->setFrame({vertical->frame().x(), top, vertical->frame().width(), bottom - top});
    v.arrow1->setCenter({left, top});
    v.arrow2->setCenter({right, top});
    v.arrow3->setCenter({left, bottom});
    v.arrow4->setCenter({right, bottom});
    // Reads the lengths just set on the top and right lines, so it must come after the two loops.
    v.cropView->setFrame({left, top, v.lineTop->frame().width(), v.lineRight->frame().height()});
}

void RKCropImageController::moveLine(const std::shared_ptr<ui::View>& line, ui::Point translation) {
    moveLine(line, translation, panGestureStartPoint_);
}

void RKCropImageController::moveLine(const std::shared_ptr<ui::View>& line, ui::Point translation, ui::Point start) {
    auto& v = views_;
    const double g = v.lineLeft->frame().width() / 2;
    ui::Rect f = line->frame();
    const double wantedX = start.x + translation.x, wantedY = start.y + translation.y;
    // Top and left centres stay at or above 0 and at least one thickness before the opposite
    // line's centre; bottom and right centres stay within the picture. With the bottom centre at
    // 300, the top's origin is held at 297 or less, which puts its centre at 298 at most.
    if (line == v.lineTop)
        f = {f.x(), std::max(-g, std::min(wantedY, v.lineBottom->center().y - 3 * g)), f.width(), f.height()};
    else if (line == v.lineBottom)
        f = {f.x(), std::min(v.imageView->frame().height() - g, std::max(wantedY, v.lineTop->center().y + g)),
             f.width(), f.height()};
    else if (line == v.lineLeft)
        f = {std::max(-g, std::min(wantedX, v.lineRight->center().x - 3 * g)), f.y(), f.width(), f.height()};
    else if (line == v.lineRight)
        f = {std::min(v.imageView->frame().width() - g, std::max(wantedX, v.lineLeft->center().x + g)), f.y(),
             f.width(), f.height()};
    line->setFrame(f);
}

std::shared_ptr<ui::PanGestureRecognizer> RKCropImageController::firstPan(const std::shared_ptr<ui::View>& view) {
    if (!view || view->gestureRecognizers().empty()) return nullptr;
    return std::dynamic_pointer_cast<ui::PanGestureRecognizer>(view->gestureRecognizers().front());
}

// Lines share the marker handler, which tells the two apart by the dragged view.
void RKCropImageController::lineMoved(ui::GestureRecognizer& recognizer) { cornerViewMoved(recognizer); }

void RKCropImageController::cornerViewMoved(ui::GestureRecognizer& recognizer) {
    auto& v = views_;
    auto pan = dynamic_cast<ui::PanGestureRecognizer*>(&recognizer);
    auto dragged = recognizer.view();
    // The picture's own drag wins while it runs.
    if (!pan || !dragged || v.scrollView->isDragging()) return;
    // Scrolling is turned off on every event of the drag, which undoes the delayed re-enable from
    // shouldReceiveTouch, and is turned on again when the drag ends.
    v.scrollView->setScrollEnabled(false);
    if (recognizer.state() == ui::GestureRecognizer::State::Ended) v.scrollView->setScrollEnabled(true);

    // Which lines the dragged view moves, in order.
    std::vector<std::shared_ptr<ui::View>> lines;
    // A marker moves the two lines meeting at its corner. A dragged line moves only itself, and
    // any other view moves nothing.
    if (dragged == v.arrow1)
        lines = {v.lineLeft, v.lineTop};
    else if (dragged == v.arrow2)
        lines = {v.lineTop, v.lineRight};
    else if (dragged == v.arrow3)
        lines = {v.lineLeft, v.lineBottom};
    else if (dragged == v.arrow4)
        lines = {v.lineBottom, v.lineRight};
    else if (dragged == v.lineTop || dragged == v.lineBottom || dragged == v.lineLeft || dragged == v.lineRight)
        lines = {dragged};

    if (recognizer.state() == ui::GestureRecognizer::State::Began) {
        panGestureStartPoint_ = dragged->frame().origin;
        // A marker moves its lines from where they stood, not from the marker's own corner.
        lineStarts_.clear();
        for (auto& l : lines) lineStarts_[l.get()] = l->frame().origin;
    }
    const ui::Point translation = pan->translationInView(v.drawView.get());
    for (auto& l : lines) {
        auto start = lineStarts_.find(l.get());
        moveLine(l, translation, start != lineStarts_.end() ? start->second : panGestureStartPoint_);
    }
    // Re-syncs the lengths, markers and crop view with the moved edges.
    configureLinesAndCorners();
}

void RKCropImageController::setLineGesturesEnabled(bool enabled) {
    auto& v = views_;
    for (auto& l : {v.lineTop, v.lineBottom, v.lineLeft, v.lineRight})
        if (auto pan = firstPan(l)) pan->setEnabled(enabled);
}

void RKCropImageController::setCornerGesturesEnabled(bool enabled) {
    auto& v = views_;
    for (auto& m : {v.arrow1, v.arrow2, v.arrow3, v.arrow4})
        if (auto pan = firstPan(m)) pan->setEnabled(enabled);
}

void RKCropImageController::allowScrollingAndZooming() {
    if (views_.scrollView) views_.scrollView->setScrollEnabled(true);
}

bool RKCropImageController::shouldReceiveTouch(ui::GestureRecognizer& recognizer, const ui::Touch&) {
    // Only the pans wired in viewDidLoad have this controller as delegate, so this runs for
    // touches on lines and markers. Each touch turns scrolling off at once and restarts the timer.
    if (dynamic_cast<ui::PanGestureRecognizer*>(&recognizer)) {
        views_.scrollView->setScrollEnabled(false);
        if (allowScrolling_) allowScrolling_->cancel();
        // The timer captures a weak pointer so it does not keep the controller alive; if it fires
        // after destruction, it does nothing.
        std::weak_ptr<RKCropImageController> weak = selfCrop();
        allowScrolling_ =
            platform::dispatch::Timer::once(kScrollingDelaySeconds, platform::dispatch::Queue::main(), [weak] {
                if (auto crop = weak.lock()) crop->allowScrollingAndZooming();
            });
    }
    return true;
}

std::shared_ptr<ui::View> RKCropImageController::viewForZooming(ui::ScrollView& scrollView) {
    // Offers the draw view for zooming only while scrolling is on, so zooming follows the same
    // switch as scrolling.
    return scrollView.isScrollEnabled() ? views_.drawView : nullptr;
}

void RKCropImageController::scrollViewDidEndZooming(ui::ScrollView& scrollView, ui::View*, double scale) {
    // Nudged and set back so that the zoomed content is drawn again at the final scale.
    scrollView.setZoomScale(scale + 0.01, false);
    scrollView.setZoomScale(scale, false);
}

ui::Rect RKCropImageController::visibleRect() const {
    auto& v = views_;
    const double left = v.lineLeft->center().x, top = v.lineTop->center().y;
    return {left, top, v.lineRight->center().x - left, v.lineBottom->center().y - top};
}

std::shared_ptr<ui::Image> RKCropImageController::cropImage() const {
    // No picture or no views gives null, which saveTapped still passes to the delegate.
    if (!image_ || !views_.scrollView) return nullptr;
    // Converts the fitted scroll-view width to the picture's width; zooming leaves the lines' own
    // coordinates unchanged. With 3000 fitted to 375 the factor is 8, so the region {15, 15, 345,
    // 470} becomes {120, 120, 2760, 3760}.
    const double scale = image_->size().width / views_.scrollView->frame().width();
    const ui::Rect r = visibleRect();
    return imageAtRect(*image_, {r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale});
}

void RKCropImageController::saveTapped(ui::Control&) {
    // The delegate is called before dismissal; with no delegate, the screen just closes.
    if (auto d = delegate()) d->cropImageViewControllerDidFinished(cropImage());
    dismissViewController(true);
}

// Closes without calling the delegate.
void RKCropImageController::cancelTapped(ui::Control&) { dismissViewController(true); }
