#pragma once
// The history of the logged-in user's own questions ("我的提问") and answers ("我的回答"): one page
// of rows per tab, drawn with the question row view plus their solved state; a row opens the
// question's detail.
#include <cstdint>
#include <memory>
#include <optional>

#include "app/Views/BRVTabBarView.h"
#include "app/Views/BaseViewController.h"
#include "app/Views/KVLazyImageView.h"
#include "app/Views/PullRefreshList.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"
#include "platform/ui/TableView.h"

class HistoryRecordQorAViewController : public UIBaseViewController,
                                        public BRVTabBarViewDelegate,
                                        public KVLazyImageViewSingleClickDelegate,
                                        public ui::TableViewDataSource,
                                        public PullRefreshList {
public:
    static constexpr double kTabStripHeight = 48;

    // Create with std::make_shared, hide the bottom bar and push it.
    explicit HistoryRecordQorAViewController(std::string nibName = "HistoryRecordQorAViewController");

    void viewDidLoad() override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // Empties the list and asks the current tab's rows (when logged in).
    void refreshData() override;
    void BRVTabBarCurIndex(int64_t index) override;
    void clickLeftBt(ui::Control&);
    // Taps on a row's avatar (kind 0) or picture (kind 1).
    void imageSingleClick(KVLazyImageView& view) override;

    // Table.
    int64_t numberOfRows(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;

    // State.
    int64_t nCurTagIndex() const { return nCurTagIndex_; }
    // The rows shown (empty while the list is empty).
    const platform::Value& rows() const;
    std::shared_ptr<ui::TableView> tableViewQorAHistory() const { return tableViewQorAHistory_.lock(); }
    void setTableViewQorAHistory(std::weak_ptr<ui::TableView> v) { tableViewQorAHistory_ = std::move(v); }
    const std::shared_ptr<BRVTabBarView>& tabBarView() const { return tabBarView_; }

private:
    std::shared_ptr<HistoryRecordQorAViewController> selfHistory();
    // The action of a tab (my questions, my answers), or none for another index.
    static std::optional<ApiAction> typeOfTab(int64_t tab);
    void foldRefreshHeader();
    const platform::Value* rowAt(int64_t row) const;

    // Empty, or one page holder [rows, 0].
    platform::Value groupList_ = platform::Value::array();
    int64_t nCurTagIndex_ = 0;
    std::weak_ptr<ui::TableView> tableViewQorAHistory_;
    std::shared_ptr<BRVTabBarView> tabBarView_;
    std::shared_ptr<ui::Button> backButton_;
};
