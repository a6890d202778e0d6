/*
 * Builds and runs the looping carousel. make fills the item list and calls setupViews, which adds
 * a paging scroll view and a page indicator; addImageViews then places one KVLazyImageView page
 * per item side by side and, for two or more items, starts one screen width in.
 * scrollViewDidScroll wraps the offset between the end copies and turns the offset into a real
 * page index for the indicator and the delegate. Automatic play is a chain of one-shot 5 s timers,
 * each step scheduling the next, until stopAutoPlay breaks it. A tap on a page or on the scroll
 * view goes to reportTap.
 */
#include "app/Views/LoopBannerFrame.h"

#include "app/Common/DaoUtils.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Logging.h"
#include "platform/ui/Image.h"

namespace {
double screenWidth() { return ui::Screen::bounds().width(); }
}  // namespace

BannerItem BannerItem::fromDictionary(const platform::Value& dictionary, int64_t tag) {
    auto text = [&](const char* key) {
        return dictionary.is_object() && dictionary.contains(key) ? DaoUtils::stringValueFromObj(dictionary.at(key), "")
                                                                  : std::string();
    };
    return {text("sTitle"), text("sImage"), tag};
}

std::shared_ptr<LoopBannerFrame> LoopBannerFrame::make(const ui::Rect& frame,
                                                       std::weak_ptr<LoopBannerFrameDelegate> delegate,
                                                       const std::vector<BannerItem>& items, bool isAuto) {
    auto carousel = std::make_shared<LoopBannerFrame>(frame);
    carousel->items_ = items;
    carousel->isAutoPlay_ = isAuto;
    carousel->setupViews();
    carousel->delegate_ = std::move(delegate);
    return carousel;
}

LoopBannerFrame::~LoopBannerFrame() {
    stopAutoPlay();
    if (scrollView_) scrollView_->setDelegate({});
}

void LoopBannerFrame::setupViews() {
    // shared_from_this requires the carousel to be owned by a shared_ptr already, so it must come
    // from make and not from a bare construction.
    auto self = std::static_pointer_cast<LoopBannerFrame>(shared_from_this());
    scrollView_ = std::make_shared<ui::ScrollView>(bounds());
    scrollView_->setScrollsToTop(false);

    double count = double(items_.size());
    // Twenty points per item, right-aligned to the screen's edge and 20 above the bottom: 3 items
    // on a 375-wide screen give x = 315 and width 60.
    pageControl_ =
        std::make_shared<ui::PageControl>(ui::Rect{screenWidth() - 20 * count, bounds().height() - 20, 20 * count, 10});
    pageControl_->setUserInteractionEnabled(false);

    addSubview(scrollView_);
    addSubview(pageControl_);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setPagingEnabled(true);
    scrollView_->setDelegate(self);

    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(self, &LoopBannerFrame::singleTapGestureRecognizer);
    tap->setDelegate(self);
    scrollView_->addGestureRecognizer(tap);

    addImageViews(items_);
}

void LoopBannerFrame::changeImageViewsContent(const std::vector<BannerItem>& items) {
    items_ = items;
    addImageViews(items_);
}

void LoopBannerFrame::addImageViews(const std::vector<BannerItem>& items) {
    for (auto subviews = scrollView_->subviews(); auto& v : subviews) v->removeFromSuperview();
    size_t count = items.size();
    // With the refresh flag set, the indicator is sized for the real pages only, leaving out the
    // two end copies: 5 items give a width of 60.
    if (bIsRefreshFlag_ && count >= 3) {
        double slots = double(count - 2);
        pageControl_->setFrame({screenWidth() - 20 * slots, bounds().height() - 20, 20 * slots, 10});
    }

    auto self = std::static_pointer_cast<LoopBannerFrame>(shared_from_this());
    ui::Size pageSize = scrollView_->bounds().size;
    for (size_t i = 0; i < count; ++i) {
        auto page =
            std::make_shared<KVLazyImageView>(ui::Rect{double(i) * pageSize.width, 0, pageSize.width, pageSize.height});
        page->setDefaultImage(ui::Image::named("AutoAdvertDefault"));
        // An empty address shows the default picture without asking the network.
        const std::string& address = items[i].image;
        page->setImageURL(address.empty() ? std::nullopt : std::optional<std::string>(address));
        page->setSelDelegate(self);
        scrollView_->addSubview(page);
    }
    scrollView_->setContentSize({pageSize.width * double(count), pageSize.height});

    // The two end copies are not counted as pages: 5 items give 3 dots.
    pageControl_->setNumberOfPages(int64_t(count >= 2 ? count - 2 : count));
    pageControl_->setCurrentPage(0);
    if (count >= 2) {
        // One screen width in is the first real page, past the leading copy.
        scrollView_->setContentOffset({screenWidth(), 0});
        if (isAutoPlay_) scheduleStep();
    }
}

void LoopBannerFrame::scheduleStep() {
    if (stepTimer_) stepTimer_->cancel();
    std::weak_ptr<ui::View> weak = self();
    // The timer holds the carousel weakly, so a pending step never keeps it alive.
    stepTimer_ = platform::dispatch::Timer::once(kStepSeconds, platform::dispatch::Queue::main(), [weak] {
        if (auto carousel = std::static_pointer_cast<LoopBannerFrame>(weak.lock())) carousel->switchBannerItems();
    });
}

void LoopBannerFrame::stopAutoPlay() {
    isAutoPlay_ = false;
    if (stepTimer_) stepTimer_->cancel();
    stepTimer_.reset();
}

void LoopBannerFrame::willMoveToSuperview(ui::View* superview) {
    // A carousel taken out of its banner is never shown again: its chain of steps ends here.
    if (!superview && this->superview()) stopAutoPlay();
}

double LoopBannerFrame::nextPageX() const {
    double width = screenWidth();
    if (width <= 0) return 0;
    // Rounds down to a page boundary one visible width ahead. On a 375 screen, offset 375 gives
    // 750 / 375 = 2, so x = 750. Offset 500 gives 875 / 375 = 2.33, cut to 2, so x is again 750.
    return double(int64_t((scrollView_->contentOffset().x + scrollView_->bounds().width()) / width)) * width;
}

void LoopBannerFrame::switchBannerItems() {
    if (stepTimer_) stepTimer_->cancel();
    stepTimer_.reset();
    moveToTargetPosition(nextPageX());
    if (items_.size() >= 2 && isAutoPlay_) scheduleStep();
}

void LoopBannerFrame::moveToTargetPosition(double x) { scrollView_->setContentOffset({x, 0}, true); }

void LoopBannerFrame::scrollViewDidScroll(ui::ScrollView& scrollView) {
    double width = screenWidth();
    if (width <= 0) return;
    size_t count = items_.size();
    if (count >= 3) {
        float x = float(scrollView.contentOffset().x);
        // With 5 items on a 375 screen: reaching 1500 (the trailing copy) jumps to 375, the first
        // real page. Reaching 0 (the leading copy) jumps to 1125, the last real page.
        if (x >= float(width * double(count - 1)))
            scrollView.setContentOffset({width, 0});
        else if (x <= 0)
            scrollView.setContentOffset({width * double(count - 2), 0});
    }
    // The nearest page under the offset. The leading copy is taken off, and the two copies map to
    // the real pages they repeat: with 3 pages, p = 4 gives 0 and p = 0 gives 2.
    auto p = int64_t((scrollView.contentOffset().x + width / 2) / width);
    int64_t pages = pageControl_->numberOfPages();
    int64_t f = p;
    if (count >= 2) {
        f = p - 1;
        if (f >= pages) f = 0;
        if (p < 1) f = pages - 1;
    }
    // The delegate hears only of a change, not of every scroll step.
    if (f != pageControl_->currentPage())
        if (auto d = delegate()) d->loopBannerFrameCurrentItem(*this, int32_t(f));
    pageControl_->setCurrentPage(f);
}

void LoopBannerFrame::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) {
    // A drag that stops without momentum is snapped to the next boundary here, since no
    // deceleration will follow.
    if (!willDecelerate) moveToTargetPosition(nextPageX());
}

void LoopBannerFrame::reportTap() {
    double width = scrollView_->bounds().width();
    if (width <= 0) return;
    // The index is counted from the scroll view's first page, leading copy included, and is used
    // on items_ as it stands.
    auto index = int64_t(scrollView_->contentOffset().x / width);
    if (index < 0 || size_t(index) >= items_.size()) return;
    // Keeps the carousel alive while the delegate runs, even if it removes the carousel.
    auto keep = shared_from_this();
    BannerItem item = items_[size_t(index)];
    if (auto d = delegate()) d->loopBannerFrameDidSelectItem(*this, item);
}

bool LoopBannerFrame::gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) {
    // If a page under the touch has already recognised the tap, the scroll view's recogniser does
    // not begin, so one tap gives one report.
    ui::Point at = recognizer.locationInView(scrollView_.get());
    for (auto& page : scrollView_->subviews()) {
        if (!page->frame().contains(at)) continue;
        for (auto& g : page->gestureRecognizers())
            if (g->hasRecognized()) return false;
    }
    return true;
}

void LoopBannerFrame::imageSingleClick(KVLazyImageView&) { reportTap(); }

void LoopBannerFrame::singleTapGestureRecognizer(ui::GestureRecognizer&) {
    platform::logInfo("%s", "singleTapGestureRecognizer");
    reportTap();
}
