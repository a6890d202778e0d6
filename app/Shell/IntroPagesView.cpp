/*
 * Builds the first-launch pages and keeps the page indicator in step with scrolling. make
 * constructs the view and builds it in a second step, because building needs shared_from_this.
 * build lays the pages side by side in a paging scroll view and sizes its content to hold all of
 * them. The button on the last page hands control to the delegate.
 */
#include "app/Shell/IntroPagesView.h"

#include "app/Views/Style.h"

#include <cmath>

#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace {}

// build must run after make_shared, since createStartPageView calls shared_from_this on the view.
std::shared_ptr<IntroPagesView> IntroPagesView::make(const ui::Rect& frame) {
    auto view = std::make_shared<IntroPagesView>(frame);
    view->build();
    return view;
}

void IntroPagesView::build() {
    double width = bounds().width();
    setBackgroundColor(ui::Color::whiteColor());

    scrollView_ = std::make_shared<ui::ScrollView>(bounds());
    scrollView_->setPagingEnabled(true);
    scrollView_->setBackgroundColor(ui::Color::whiteColor());
    addSubview(scrollView_);

    pageControl_ = std::make_shared<ui::PageControl>(ui::Rect{0, 30, width, 15});
    pageControl_->setCurrentPageIndicatorTintColor(style::kBrandOrange);
    pageControl_->setPageIndicatorTintColor(ui::Color::lightGrayColor());
    addSubview(pageControl_);

    createStartPageView(kPageCount);
    pageControl_->setNumberOfPages(kPageCount);
    // With a width of 375 and three pages, the content is 1125 points wide, so paging stops at
    // offsets 0, 375 and 750.
    scrollView_->setContentSize({double(kPageCount) * width, scrollView_->bounds().height()});
    scrollView_->setContentOffset({0, 0}, true);
}

void IntroPagesView::createStartPageView(int64_t count) {
    double width = bounds().width(), height = bounds().height();
    auto self = std::static_pointer_cast<IntroPagesView>(shared_from_this());
    for (int64_t i = 0; i < count; ++i) {
        // Page i starts at x = i × width; for example, with a width of 375, page 2 starts at 750.
        auto page = std::make_shared<ui::View>(ui::Rect{double(i) * width, 0, width, height});
        auto picture = std::make_shared<ui::ImageView>(ui::Rect{0, 0, width, height});
        picture->setImage(ui::Image::named("StartPage_" + std::to_string(i) + ".jpg"));
        page->addSubview(picture);
        scrollView_->setDelegate(self);
        scrollView_->addSubview(page);
        if (i != count - 1) continue;
        doneButton_ = ui::Button::withType(ui::ButtonType::Custom);
        // A 130 × 35 button, centred across the page, with its bottom edge 30 points above the
        // page's bottom (y = height − 65).
        doneButton_->setFrame({(width - 130) / 2, height - 35 - 30, 130, 35});
        // A radius of half the height (17.5) rounds the ends into a pill shape; clipping keeps the
        // title and background inside it.
        doneButton_->layer().cornerRadius = doneButton_->frame().height() / 2;
        doneButton_->setClipsToBounds(true);
        doneButton_->layer().borderWidth = 1;
        doneButton_->layer().borderColor = style::kBrandOrange;
        doneButton_->setTitle("立即体验");
        doneButton_->setTitleColor(style::kBrandOrange);
        doneButton_->addTarget(self, &IntroPagesView::onFinishedIntroButtonPressed, ui::TouchUpInside);
        page->addSubview(doneButton_);
    }
}

void IntroPagesView::onFinishedIntroButtonPressed(ui::Control&) {
    // The delegate is held weakly; if it is gone, the press does nothing.
    if (auto d = delegate()) d->onDoneButtonPressed();
}

void IntroPagesView::scrollViewDidScroll(ui::ScrollView& scrollView) {
    double width = bounds().width();
    // Guards the division below against a zero-width view.
    if (width <= 0) return;
    // Rounds to the nearest page; for example, an offset of 560 with a width of 375 gives 1.49, so
    // the indicator shows page 1.
    pageControl_->setCurrentPage(int64_t(std::lround(scrollView.contentOffset().x / width)));
}
