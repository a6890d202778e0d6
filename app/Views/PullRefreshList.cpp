/*
 * Passes the table's scroll events on to the pull-to-refresh header, adds that header once per
 * list, folds it back when a load ends, and shows or hides one reused label with the reason an
 * empty list failed to load.
 */
#include "app/Views/PullRefreshList.h"

namespace {

// The reason label sits 40 points below the table's top, with 20-point margins on both sides.
constexpr double kEmptyReasonTop = 40, kEmptyReasonMargin = 20;

}  // namespace

void PullRefreshList::scrollViewDidScroll(ui::ScrollView& scrollView) {
    if (refreshHeaderView_) refreshHeaderView_->refreshScrollViewDidScroll(scrollView);
}

void PullRefreshList::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool) {
    if (refreshHeaderView_) refreshHeaderView_->refreshScrollViewDidEndDragging(scrollView);
}

void PullRefreshList::scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) {
    if (refreshHeaderView_) refreshHeaderView_->refreshScrollViewDidEndDragging(scrollView);
}

void PullRefreshList::addRefreshHeader(ui::TableView& table, double width,
                                       const std::shared_ptr<ui::RefreshTableHeaderDelegate>& delegate) {
    if (!refreshHeaderView_) {
        const double height = table.frame().height();
        // Placed at y = -height, wholly above the content, so only a pull down reveals it; a
        // 480-point table gets a header at {0, -480, width, 480}.
        refreshHeaderView_ = std::make_shared<ui::RefreshTableHeaderView>(ui::Rect{0, -height, width, height});
        refreshHeaderView_->setDelegate(delegate);
        table.addSubview(refreshHeaderView_);
    }
    // Runs on every call, so calling again only refreshes the date line.
    refreshHeaderView_->refreshLastUpdatedDate();
}

void PullRefreshList::closeRefreshHeader(const std::shared_ptr<ui::TableView>& table) {
    if (refreshHeaderView_ && table) refreshHeaderView_->refreshScrollViewDataSourceDidFinishedLoading(*table);
}

void PullRefreshList::refreshLoaded(const std::shared_ptr<ui::TableView>& table) {
    reloading_ = false;
    closeRefreshHeader(table);
    if (emptyReasonLabel_) emptyReasonLabel_->setHidden(true);
}

void PullRefreshList::showEmptyReason(ui::TableView& table, const std::string& reason) {
    // Only section 0 is counted; a list with any row there leaves its label as it is.
    if (table.numberOfRows(0) > 0) return;
    if (!emptyReasonLabel_) {
        emptyReasonLabel_ = std::make_shared<ui::Label>();
        emptyReasonLabel_->setFont(ui::Font::systemFont(15));
        emptyReasonLabel_->setTextColor(ui::Color::rgba(0.6, 0.6, 0.6));
        emptyReasonLabel_->setTextAlignment(ui::TextAlignment::Center);
        emptyReasonLabel_->setNumberOfLines(0);
    }
    // In the upper part of the list, where its first rows would be.
    const double width = table.frame().width();
    emptyReasonLabel_->setFrame({kEmptyReasonMargin, kEmptyReasonTop, width - 2 * kEmptyReasonMargin, 60});
    emptyReasonLabel_->setText(reason);
    emptyReasonLabel_->setHidden(false);
    // The one label is reused and added only when it is not already on this table, so repeated
    // failures do not stack copies.
    if (emptyReasonLabel_->superview().get() != &table) table.addSubview(emptyReasonLabel_);
}
