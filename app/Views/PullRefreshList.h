#pragma once
// The pull-to-refresh header of the pulled lists (the question list, the history, the system
// messages): it sits above the list's table, follows the table's scrolling, asks the list to
// refresh when pulled far enough and released, and folds back when the list's load ends.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"
#include "platform/ui/Label.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/TableView.h"

// A list screen's table delegate with the header; the screen answers the rows and the refresh.
class PullRefreshList : public ui::TableViewDelegate, public ui::RefreshTableHeaderDelegate {
public:
    // Empties the list and asks its first page again.
    virtual void refreshData() = 0;

    // The table's scrolling, passed on to the header.
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;

    // The header's delegate: a release past the threshold refreshes; the last update is now.
    void refreshTableHeaderDidTriggerRefresh(ui::RefreshTableHeaderView&) override { refreshData(); }
    bool refreshTableHeaderDataSourceIsLoading(ui::RefreshTableHeaderView&) override { return reloading_; }
    std::optional<platform::Date> refreshTableHeaderDataSourceLastUpdated(ui::RefreshTableHeaderView&) override {
        return platform::Date::now();
    }

    bool reloading() const { return reloading_; }
    const std::shared_ptr<ui::RefreshTableHeaderView>& refreshHeaderView() const { return refreshHeaderView_; }
    // The reason an empty list shows while its load failed; null before any failure.
    const std::shared_ptr<ui::Label>& emptyReasonLabel() const { return emptyReasonLabel_; }

protected:
    // Makes `table` the list's own: no separator lines, `list` (this list) as its data source and
    // delegate, and the header above its content, as wide as `width`.
    template <class List>
    void adoptTable(ui::TableView& table, const std::shared_ptr<List>& list, double width) {
        table.setSeparatorStyle(ui::TableViewSeparatorStyle::None);
        table.setDataSource(list);
        table.setDelegate(list);
        addRefreshHeader(table, width, list);
    }
    // Puts the header above the table's content, as tall as the table and `width` wide, with
    // `delegate` (the list itself) as its delegate, and writes its date line. A header already
    // there only gets its date line anew.
    void addRefreshHeader(ui::TableView& table, double width,
                          const std::shared_ptr<ui::RefreshTableHeaderDelegate>& delegate);
    // Folds a pulled header back over `table` (when there is one).
    void closeRefreshHeader(const std::shared_ptr<ui::TableView>& table);
    // A page arrived: the list no longer reloads, a pulled header folds back, and the reason of
    // an earlier failure goes.
    void refreshLoaded(const std::shared_ptr<ui::TableView>& table);
    // A load failed with `reason`: while `table` has no rows it shows the reason where the rows
    // would be, until a page arrives.
    void showEmptyReason(ui::TableView& table, const std::string& reason);

private:
    bool reloading_ = false;
    std::shared_ptr<ui::RefreshTableHeaderView> refreshHeaderView_;
    std::shared_ptr<ui::Label> emptyReasonLabel_;
};
