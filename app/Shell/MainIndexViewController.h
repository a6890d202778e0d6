#pragma once
// The home screen, root of the first tab: the banner, three quick buttons (question list, senior
// search, a web test page), and the featured seniors the server hands out page by page, with a
// footer for the next page and pull to refresh.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Seniors/SeniorScreens.h"
#include "app/Views/BaseViewController.h"
#include "app/Views/KVLazyImageView.h"
#include "app/Views/SGAutoAdvertView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/RefreshHeader.h"
#include "platform/ui/TableView.h"

class MainIndexViewController : public UIBaseViewController,
                                public ScrollPageViewDelegate,
                                public ui::RefreshTableHeaderDelegate,
                                public seniorPersonalInfoDelegate,
                                public KVLazyImageViewSingleClickDelegate,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
public:
    // A page of this many rows may be followed by another.
    static constexpr size_t kPageSize = 20;
    static constexpr double kSectionHeaderHeight = 116;
    // The cell's senior view; the senior flag of row r is tagged r + kFlagTagBase.
    static constexpr int64_t kCellViewTag = 1091;
    static constexpr int64_t kFlagTagBase = 1092;

    explicit MainIndexViewController(std::string nibName = "MainIndexViewController");
    ~MainIndexViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // ---- List loading and paging
    // Asks the first page; its reply replaces the list.
    void refreshData();
    void onNotifyRefreshMainView(const platform::Notification&) { refreshData(); }
    // Sent by a personal page opened from a row after a follow or praise there.
    void refreshSeniorlist() override { refreshData(); }
    // The footer's tap: the next page after the server's cursor.
    void btClickGestureReg(ui::GestureRecognizer&);

    // ---- Table
    int64_t numberOfRows(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForHeader(ui::TableView&, int64_t) override { return kSectionHeaderHeight; }
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, int64_t section) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;
    // The content view of a row's cell; none for a position beyond the list.
    std::shared_ptr<ui::View> getCellView(int64_t row);

    // ---- Pull to refresh; the table's scrolling is forwarded to the header.
    void refreshTableHeaderDidTriggerRefresh(ui::RefreshTableHeaderView&) override { refreshData(); }
    bool refreshTableHeaderDataSourceIsLoading(ui::RefreshTableHeaderView&) override { return reloading_; }
    std::optional<platform::Date> refreshTableHeaderDataSourceLastUpdated(ui::RefreshTableHeaderView&) override {
        return platform::Date::now();
    }
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;

    // ---- Banner: a tapped picture only reports the page it showed.
    void didScrollPageViewChangedPage(int64_t page) override;

    // ---- Avatar taps open the member's page without a login.
    void imageSingleClick(KVLazyImageView& view) override;

    // ---- Quick buttons
    void addMainQuickButton(const std::shared_ptr<ui::View>& headerView);
    void btClick(ui::GestureRecognizer& recognizer);

    // ---- State, for the layout file and for tests
    std::shared_ptr<ui::TableView> tabViewSeniors() const { return tabViewSeniors_.lock(); }
    void setTabViewSeniors(std::weak_ptr<ui::TableView> table) { tabViewSeniors_ = std::move(table); }
    // The rows of the one section (empty before the first reply).
    const platform::Value& seniorRows() const;
    const std::shared_ptr<SGAutoAdvertView>& mScrollPageView() const { return mScrollPageView_; }
    const std::shared_ptr<ui::ImageView>& sadImg() const { return sadImg_; }
    const std::shared_ptr<ui::Label>& hintLabel() const { return hintLabel_; }
    const std::shared_ptr<ui::RefreshTableHeaderView>& refreshHeaderView() const { return refreshHeaderView_; }
    bool reloading() const { return reloading_; }
    const std::string& paginationID() const { return paginationID_; }
    // Despite its name: YES when the last page was full, so that a further page may follow.
    bool bNoMoreData() const { return bNoMoreData_; }
    bool bFirstLoad() const { return bFirstLoad_; }

private:
    std::shared_ptr<MainIndexViewController> selfHome();
    void addTableHeader(ui::TableView& table);
    void addTableFooter(ui::TableView& table);
    void addEmptyStateViews();
    void addRefreshHeader(ui::TableView& table);
    const platform::Value* rowAt(int64_t row) const;
    // Sets every value a row shows on its cell view (also on a cell kept from an earlier list).
    void fillCellView(const std::shared_ptr<ui::View>& cellView, int64_t row);
    void openPersonalPage(int64_t row, bool fromRowSelection);
    void finishRefreshing();

    std::weak_ptr<ui::TableView> tabViewSeniors_;
    // At most one section: (the senior rows, 0).
    std::vector<std::pair<platform::Value, int64_t>> groupList_;
    std::shared_ptr<SGAutoAdvertView> mScrollPageView_;
    std::shared_ptr<ui::ImageView> sadImg_;
    std::shared_ptr<ui::Label> hintLabel_;
    std::shared_ptr<ui::RefreshTableHeaderView> refreshHeaderView_;
    bool reloading_ = false;
    std::string paginationID_;
    bool bNoMoreData_ = false;
    bool bFirstLoad_ = false;
};
