#pragma once
// The question list: two tabs ("待解答", "悬赏区"), a subject filter in the title, paging with the
// server's cursor, pull to refresh, and the doors to a question, its asker, its pictures, the ask
// screen and the history of the user's own questions and answers.
#include <cstdint>
#include <memory>
#include <string>

#include "app/QA/QuestionOrAnswerTypeSelectView.h"
#include "app/QA/MajorCascade.h"
#include "app/Views/BRVTabBarView.h"
#include "app/Views/BaseViewController.h"
#include "app/Views/KLRPickerView.h"
#include "app/Views/KVLazyImageView.h"
#include "app/Views/PullRefreshList.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

class QorACellView;

class RequestAnswerViewController : public UIBaseViewController,
                                    public BRVTabBarViewDelegate,
                                    public QuestionOrAnswerTypeSelectDelegate,
                                    public KLRPickerDelegate,
                                    public KVLazyImageViewSingleClickDelegate,
                                    public ui::TableViewDataSource,
                                    public PullRefreshList {
public:
    // Rows a full page holds: a page of this many may be followed by another.
    static constexpr size_t kPageSize = 20;
    static constexpr double kPanelAnimationSeconds = 0.2;

    // Create with std::make_shared and push it; nothing else needs setting.
    explicit RequestAnswerViewController(std::string nibName = "RequestAnswerViewController");
    ~RequestAnswerViewController() override;

    void viewDidLoad() override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // Empties the list and asks the first page of the current tab and subject (when logged in).
    void refreshData() override;
    // The footer's tap: the next page, when the last page was full.
    void btClickGestureReg(ui::GestureRecognizer&);
    // Builds the view of row `row`.
    std::shared_ptr<QorACellView> getCellView(int64_t row);

    // Tabs.
    void BRVTabBarCurIndex(int64_t index) override;

    // Filter.
    void btClickTitle(ui::GestureRecognizer&);
    void changeTypeSelectView() override;
    void changeTypeSelectContent();
    void initQorATypeSelectView();
    void KLRPickerDidChangeDataStatus(KLRPickerView& picker) override;
    void CommonPickerSelectData(KLRPickerView& picker) override;

    // Taps on a row's avatar (kind 0) or picture (kind 1).
    void imageSingleClick(KVLazyImageView& view) override;
    // A row's picture arrived: rows keep their heights until then, and change once, to the
    // picture's own height.
    void downLoadFinished() override;
    // A row's tap: the question's detail, after the login check.
    void openQuestionDetail(const platform::Value& question);
    // The ask button, the history button (right) and the back button (left).
    void btClickQuestion(ui::Control&);
    void clickRightBt(ui::Control&);
    void clickLeftBt(ui::Control&);

    // Table.
    int64_t numberOfRows(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView&, ui::IndexPath indexPath) override;

    // State.
    bool bNoMoreData() const { return bNoMoreData_; }
    bool bFirstLoad() const { return bFirstLoad_; }
    // The rows shown (empty when the list is empty).
    const platform::Value& questionRows() const;
    int64_t nCurTagIndex() const { return nCurTagIndex_; }
    const std::string& typeSelectId() const { return typeSelectId_; }
    const std::string& otherSpecialityId() const { return otherSpecialityId_; }
    const std::string& paginationID() const { return paginationID_; }
    std::shared_ptr<ui::TableView> tableViewAnswer() const { return tableViewAnswer_.lock(); }
    void setTableViewAnswer(std::weak_ptr<ui::TableView> v) { tableViewAnswer_ = std::move(v); }
    std::shared_ptr<ui::Button> btQuestion() const { return btQuestion_.lock(); }
    void setBtQuestion(std::weak_ptr<ui::Button> v) { btQuestion_ = std::move(v); }
    const std::shared_ptr<BRVTabBarView>& tabBarView() const { return tabBarView_; }
    const std::shared_ptr<QuestionOrAnswerTypeSelectView>& questionTypeView() const { return questionTypeView_; }
    const std::shared_ptr<ui::View>& viewTitle() const { return viewTitle_; }
    const std::shared_ptr<ui::Label>& labTitle() const { return labTitle_; }
    const std::shared_ptr<ui::ImageView>& imageViewTitle() const { return imageViewTitle_; }
    const std::shared_ptr<KLRPickerView>& locatePicker() const { return cascade_.picker(); }

private:
    std::shared_ptr<RequestAnswerViewController> selfList();
    void buildTitleView();
    void buildFooter();
    void askPage(const std::string& paginationId, const std::string& type);
    // Folds a pulled refresh header back when no page request is outstanding.
    void foldRefreshHeaderWhenIdle();
    void applyPage(const platform::Value& info);
    // Reloads the table when a row's height is no longer the one it was laid out with.
    void relayoutChangedRows();
    // Opens or closes the filter panel; opening rebuilds its rows.
    void togglePanel();
    // "1" for tab 0, "2" for tab 1, "" for any other index.
    std::string currentType() const;
    static bool isLoggedIn();
    const platform::Value* rowAt(int64_t row) const;

    bool bNoMoreData_ = false;
    bool bFirstLoad_ = true;
    // Empty, or one page holder [rows, 0]; later pages are appended to the rows.
    platform::Value groupList_ = platform::Value::array();
    int64_t nCurTagIndex_ = 0;
    std::weak_ptr<ui::TableView> tableViewAnswer_;
    std::weak_ptr<ui::Button> btQuestion_;
    std::shared_ptr<BRVTabBarView> tabBarView_;
    std::shared_ptr<QuestionOrAnswerTypeSelectView> questionTypeView_;
    std::shared_ptr<ui::View> viewTitle_;
    std::shared_ptr<ui::Label> labTitle_;
    std::shared_ptr<ui::ImageView> imageViewTitle_;
    std::string typeSelectId_;
    std::string otherSpecialityId_;
    MajorCascade cascade_{*this};  // holds `locatePicker`
    std::string paginationID_;
    std::shared_ptr<ui::Button> backButton_, historyButton_;
    int pageRequestsOutstanding_ = 0;
    // Pictures arriving in one turn of the main queue make one relayout.
    bool relayoutPending_ = false;
};
