#include "app/Views/PullRefreshList.h"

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
        refreshHeaderView_ = std::make_shared<ui::RefreshTableHeaderView>(ui::Rect{0, -height, width, height});
        refreshHeaderView_->setDelegate(delegate);
        table.addSubview(refreshHeaderView_);
    }
    refreshHeaderView_->refreshLastUpdatedDate();
}

void PullRefreshList::closeRefreshHeader(const std::shared_ptr<ui::TableView>& table) {
    if (refreshHeaderView_ && table) refreshHeaderView_->refreshScrollViewDataSourceDidFinishedLoading(*table);
}

void PullRefreshList::refreshLoaded(const std::shared_ptr<ui::TableView>& table) {
    reloading_ = false;
    closeRefreshHeader(table);
}
