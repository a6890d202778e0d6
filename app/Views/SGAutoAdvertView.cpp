/*
 * Rebuilds the banner carousel from the stored rows: first a fresh carousel showing the first
 * row's picture, then the rows as a looped item list. It also records the page the carousel
 * reports, so that a tap can pass that page to the delegate.
 */
#include "app/Views/SGAutoAdvertView.h"

#include "platform/foundation/Logging.h"

namespace {
std::string imageOf(const platform::Value& row) { return BannerItem::fromDictionary(row, 0).image; }
}  // namespace

std::shared_ptr<LoopBannerFrame> SGAutoAdvertView::carousel() const {
    for (auto& v : subviews())
        if (auto c = std::dynamic_pointer_cast<LoopBannerFrame>(v)) return c;
    return nullptr;
}

void SGAutoAdvertView::initAdvertData() {
    if (arrayAdvertInfo_.empty()) return;  // the home screen never rebuilds with no rows
    std::string first = imageOf(arrayAdvertInfo_.front());
    // Iterates a copy of the subview list, since each removal changes the view's own list.
    for (auto subviews = this->subviews(); auto& v : subviews) v->removeFromSuperview();

    auto self = std::static_pointer_cast<SGAutoAdvertView>(shared_from_this());
    // The carousel spans the screen's width rather than the view's, and starts with one
    // placeholder item of the first picture.
    auto carousel = LoopBannerFrame::make({0, 0, ui::Screen::bounds().width(), bounds().height()}, self,
                                          {BannerItem{"", first, -1}}, true);
    carousel->setBIsRefreshFlag(bIsRefreshFlag_);
    addSubview(carousel);
    initAutoAdertView(*carousel);
}

void SGAutoAdvertView::initAutoAdertView(LoopBannerFrame& carousel) {
    std::vector<platform::Value> rows;
    for (size_t i = 0; i < arrayAdvertInfo_.size(); ++i)
        rows.push_back({{"sTitle", "title" + std::to_string(i)}, {"sImage", imageOf(arrayAdvertInfo_[i])}});
    auto n = int64_t(rows.size());
    std::vector<BannerItem> items;
    // With two or more rows the list is wrapped: the last row comes first as index -1 and the
    // first row last as index n, so 3 rows give items -1, 0, 1, 2, 3, while one row stays a single
    // item.
    if (n >= 2) items.push_back(BannerItem::fromDictionary(rows.back(), -1));
    for (int64_t i = 0; i < n; ++i) items.push_back(BannerItem::fromDictionary(rows[size_t(i)], i));
    if (n >= 2) items.push_back(BannerItem::fromDictionary(rows.front(), n));
    carousel.changeImageViewsContent(items);
}

void SGAutoAdvertView::loopBannerFrameDidSelectItem(LoopBannerFrame&, const BannerItem& item) {
    platform::logInfo("%s\n click===>%s", "loopBannerFrameDidSelectItem", item.title.c_str());
    if (auto d = delegate()) d->didScrollPageViewChangedPage(mCurrentPage_);
}

void SGAutoAdvertView::loopBannerFrameCurrentItem(LoopBannerFrame&, int32_t index) { mCurrentPage_ = index; }
