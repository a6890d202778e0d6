/*
 * Pictures are shown by a paging scroll view holding three page scroll views (left, centre,
 * right), each with an image view, and the content offset rests on the middle page. After each
 * swipe the current index moves by the pages turned, the three image views are refilled with the
 * previous, current and next items, and the offset snaps back to the middle, so paging never
 * reaches an end. The controller hides the bars and lays the browser over its whole view. A single
 * tap closes it, but waits until a double tap has failed, because a double tap zooms the centre
 * page.
 */
#include "app/Views/ImgShowViewController.h"

#include "app/Common/Utility.h"

#include "platform/ui/Control.h"
#include "platform/ui/ImageDownloader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

// ---- MRImgShowView ----

MRImgShowView::MRImgShowView(const ui::Rect& frame) : ui::ScrollView(frame) {}

// setCurIndex must come after setImgSource, because it checks the index against the source's size
// and fills the pages from it.
std::shared_ptr<MRImgShowView> MRImgShowView::create(const ui::Rect& frame, std::vector<ImgShowItem> source,
                                                     int64_t index) {
    auto view = std::make_shared<MRImgShowView>(frame);
    view->build();
    view->setImgSource(std::move(source));
    view->setCurIndex(index);
    return view;
}

void MRImgShowView::build() {
    auto self = std::static_pointer_cast<MRImgShowView>(ui::View::self());
    setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self));
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setPagingEnabled(true);
    setBackgroundColor(ui::Color::clearColor());
    double w = bounds().width(), h = bounds().height();
    // Pointers to the three members, so the loop stores each new image view in left_, centre_ and
    // right_ in turn.
    std::shared_ptr<ui::ImageView>* views[] = {&left_, &centre_, &right_};
    for (int position = 0; position < 3; ++position) {
        auto image = std::make_shared<ui::ImageView>(ui::Rect{0, 0, w, h});
        image->setContentMode(ui::ContentMode::ScaleAspectFit);
        *views[position] = image;
        // Page i sits at x = i·w. For w = 320 the pages start at 0, 320 and 640, filling the 3w
        // content size that setConSize sets.
        auto page = std::make_shared<ui::ScrollView>(ui::Rect{position * w, 0, w, h});
        page->setBackgroundColor(ui::Color::clearColor());
        page->addSubview(image);
        // Only the middle page zooms. Its delegate is this view, so viewForZooming and
        // scrollViewDidEndDecelerating can tell it apart from the outer pager.
        if (position == 1) {
            page->setMinimumZoomScale(1.0);
            page->setMaximumZoomScale(3.0);
            page->setDelegate(std::static_pointer_cast<ui::ScrollViewDelegate>(self));
            center_ = page;
        }
        addSubview(page);
    }
    doubleTap_ = std::make_shared<ui::TapGestureRecognizer>();
    doubleTap_->setNumberOfTapsRequired(2);
    doubleTap_->addTarget(self, &MRImgShowView::doubleTapClick);
    addGestureRecognizer(doubleTap_);
}

std::shared_ptr<ui::ImageView> MRImgShowView::imageView(const std::string& key) const {
    if (key == "imgLeft") return left_;
    if (key == "imgCenter") return centre_;
    if (key == "imgRight") return right_;
    return nullptr;
}

void MRImgShowView::setImgSource(std::vector<ImgShowItem> source) {
    // Handing in an equal list skips resetting the size and offset. Pictures compare by their
    // shared pointer.
    if (source == imgSource_) return;
    imgSource_ = std::move(source);
    setConSize();
}

void MRImgShowView::setConSize() {
    setContentSize({3 * bounds().width(), bounds().height()});
    setContentOffset({bounds().width(), 0});
}

// Wraps at both ends. With 4 items: 0 gives (3, 0, 1), 3 gives (2, 3, 0) and 2 gives (1, 2, 3).
// With 1 item, 0 gives (0, 0, 0) because the first branch is taken before the n − 1 one.
std::vector<ImgShowItem> MRImgShowView::imgListFromIndex(int64_t c) const {
    auto n = int64_t(imgSource_.size());
    if (n == 0) return {};
    auto at = [&](int64_t i) { return imgSource_[size_t(i)]; };
    if (c == 0) return {at(n - 1), at(0), at(n > 1 ? 1 : 0)};
    if (c == n - 1) return {at(c - 1), at(n - 1), at(0)};
    return {at(c - 1), at(c), at(c + 1)};
}

// With 5 items, 5 wraps to 0 and −1 to 4. A value such as 7 keeps the old index, but the pages are
// still refilled.
void MRImgShowView::setCurIndex(int64_t i) {
    auto n = int64_t(imgSource_.size());
    if (i >= 0 && i < n)
        curIndex_ = i;
    else if (i == -1)
        curIndex_ = n - 1;
    else if (i == n)
        curIndex_ = 0;
    if (n == 0) return;
    setAllImgVContentFromImage(imgListFromIndex(curIndex_));
}

void MRImgShowView::setAllImgVContentFromImage(const std::vector<ImgShowItem>& triple) {
    // The first item's kind decides the mode for all of them. An item of the other kind is shown
    // as an empty address or a null image.
    bool urls = !imgSource_.empty() && std::holds_alternative<std::string>(imgSource_.front());
    std::shared_ptr<ui::ImageView> views[] = {left_, centre_, right_};
    for (size_t i = 0; i < 3 && i < triple.size(); ++i) {
        if (urls) {
            auto* url = std::get_if<std::string>(&triple[i]);
            ui::ImageDownloader::shared().setImageWithURL(views[i], url ? *url : std::string());
        } else {
            auto* image = std::get_if<std::shared_ptr<ui::Image>>(&triple[i]);
            views[i]->setImage(image ? *image : nullptr);
        }
    }
}

void MRImgShowView::requireDoubleGestureRecognizer(const std::shared_ptr<ui::GestureRecognizer>& recognizer) {
    recognizer->requireGestureRecognizerToFail(doubleTap_);
}

void MRImgShowView::doubleTapClick(ui::GestureRecognizer&) {
    // Toggles the zoom: any zoom above 1 returns to 1, otherwise the page zooms to 3, animated.
    center_->setZoomScale(center_->zoomScale() > 1.0 ? 1.0 : 3.0, true);
}

void MRImgShowView::scrollViewDidEndDecelerating(ui::ScrollView& scrollView) {
    double w = bounds().width(), h = bounds().height();
    if (&scrollView == this) {
        // After a page turn the offset is 0, w or 2w, so x/w − 1 gives −1, 0 or +1. From index 0 a
        // step of −1 reaches setCurIndex(−1), which wraps to the last item. The offset then jumps
        // back to the middle page and the zoom resets.
        auto step = int64_t(contentOffset().x / w - 1);
        setCurIndex(curIndex_ + step);
        setContentOffset({w, 0});
        center_->setZoomScale(1.0);
    } else if (&scrollView == center_.get()) {
        double y = center_->contentOffset().y;
        // When the centre page comes to rest with its vertical offset above 1.8 heights or below
        // half a height (for h = 500: above 900 or below 250), its zoom resets to 1, animated.
        if (y > 1.8 * h || y < 0.5 * h) center_->setZoomScale(1.0, true);
    }
}

std::shared_ptr<ui::View> MRImgShowView::viewForZooming(ui::ScrollView& scrollView) {
    return &scrollView == center_.get() ? centre_ : nullptr;
}

// ---- ImgShowViewController ----

ImgShowViewController::ImgShowViewController(std::vector<ImgShowItem> sourceData, int64_t index)
    : data_(std::move(sourceData)), index_(index) {}

// Bars are hidden at once, not animated, and automatic insets are off, so the browser covers the
// full frame. The single tap and the back button both dismiss the browser.
void ImgShowViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setTitle("图片浏览");
    if (auto nav = navigationController()) {
        nav->navigationBar()->setTranslucent(true);
        nav->setNavigationBarHidden(true, false);
    }
    if (auto tabs = tabBarController()) tabs->tabBar()->setHidden(true);
    setAutomaticallyAdjustsScrollViewInsets(false);
    auto self = std::static_pointer_cast<ImgShowViewController>(ui::ViewController::self());
    tap_ = std::make_shared<ui::TapGestureRecognizer>();
    tap_->addTarget(self, &ImgShowViewController::tapAction);
    view()->addGestureRecognizer(tap_);
    view()->setBackgroundColor(ui::Color::patternImage(ui::Image::named("bg_main")));
    auto back = ui::Button::withType(ui::ButtonType::Custom);
    back->setImage(Utility::getImageFromNamed("Nav_back"));
    back->setFrame({0, 0, 40, 28});
    back->addTarget(self, &ImgShowViewController::backAction, ui::TouchUpInside);
    navigationItem().setLeftBarButtonItem(ui::BarButtonItem::withCustomView(back));
    creatImgShow();
}

// Must run after viewDidLoad has created tap_. That single tap is made to wait for the browser's
// double tap to fail, so a double tap zooms instead of closing.
void ImgShowViewController::creatImgShow() {
    show_ = MRImgShowView::create(view()->frame(), data_, index_);
    show_->requireDoubleGestureRecognizer(tap_);
    view()->addSubview(show_);
}

void ImgShowViewController::tapAction(ui::GestureRecognizer&) { dismissViewController(true); }

void ImgShowViewController::backAction(ui::Control&) { dismissViewController(true); }
