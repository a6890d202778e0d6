#pragma once
// The senior search ("找学长"): the featured seniors, or with the filter panel the seniors of a
// province, university, college and speciality. A filtered search that finds nobody opens the wish
// overlay over the window. A row or an avatar opens the member's page.
#include <cstdint>
#include <memory>
#include <string>

#include "app/Seniors/SeniorSubmitDeamandView.h"
#include "app/Seniors/SeniorsFilterView.h"
#include "app/Seniors/SeniorsInfoCellView.h"
#include "app/Views/BaseViewController.h"
#include "app/Views/KVLazyImageView.h"
#include "app/Views/PullRefreshList.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"

class SeniorsInfoListViewController : public UIBaseViewController,
                                      public PullRefreshList,
                                      public ui::TableViewDataSource,
                                      public SeniorsFileterDelegate,
                                      public SeniorsSubmitDemandDelegate,
                                      public KVLazyImageViewSingleClickDelegate {
public:
    static constexpr const char* kThanks = "童鞋，Brevano君将以火箭的速度处理您的需求！谢谢您对Brevano的支持";
    static constexpr int64_t kCellViewTag = 1091, kFlagTag = 1092;
    static constexpr double kRowHeight = 81, kTallRowHeight = 105;

    explicit SeniorsInfoListViewController(std::string nibName = "SeniorsInfoListViewController");
    ~SeniorsInfoListViewController() override;

    void viewDidLoad() override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // The first page: the featured seniors without a filter, else the filter's seniors.
    void refreshData() override;
    void clickLeftBt(ui::Control&);
    // The filter button: opens the panel on its first unchosen level, or closes it.
    void clickRightBt(ui::Control&);
    void changeViewFrame() override;
    void showViewFrame() override;
    void changeDemandView() override;
    void imageSingleClick(KVLazyImageView& view) override;

    // ---- Rows
    int64_t numberOfRows(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;
    // The height of a record's row: 105 when its school text takes two lines, else 81.
    static double rowHeight(const platform::Value& senior);

    // ---- State
    const platform::Value& seniors() const { return seniors_; }
    bool bContentIsEdit() const { return bContentIsEdit_; }
    const std::shared_ptr<SeniorsFilterView>& seniorView() const { return seniorView_; }
    const std::shared_ptr<SeniorSubmitDeamandView>& submitDemandView() const { return submitDemandView_; }
    std::shared_ptr<ui::TableView> tabViewSeniors() const { return tabViewSeniors_.lock(); }
    const std::shared_ptr<ui::Button>& leftBtn() const { return leftBtn_; }
    const std::shared_ptr<ui::Button>& rightBtn() const { return rightBtn_; }

    static std::shared_ptr<ui::View> build(ui::Responder* owner);

private:
    std::shared_ptr<SeniorsInfoListViewController> selfList();
    const platform::Value* rowAt(int64_t row) const;
    void togglePanel();
    void refreshRightTitle();
    void searchFiltered();
    void openDemandView();
    void openPage(const platform::Value& senior, bool hideBottomBar);
    std::shared_ptr<ui::View> makeRowView(int64_t row);
    void fillRowView(SeniorsInfoCellView& view, int64_t row);

    platform::Value seniors_ = platform::Value::array();
    bool bContentIsEdit_ = false;
    bool bIsSeniorViewShow_ = false;
    std::shared_ptr<SeniorsFilterView> seniorView_;
    std::shared_ptr<SeniorSubmitDeamandView> submitDemandView_;
    std::weak_ptr<ui::TableView> tabViewSeniors_;
    std::shared_ptr<ui::Button> leftBtn_, rightBtn_;
};
