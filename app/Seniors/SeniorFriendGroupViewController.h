#pragma once
// The trends circle, root of the second tab ("研友圈"): the trends of the user's speciality circle
// ("研校圈") or of the university the user studies at ("本校圈"), chosen with a segment bar, each
// row a trend that opens its detail, its author's page or its pictures, with praise, share and
// delete. The right bar button opens the composer. On the first appearance after a first login a
// profile without its universities gets a prompt over the whole window instead of a load.
#include <cstdint>
#include <memory>
#include <string>

#include "app/Seniors/SeniorFriendPromptView.h"
#include "app/Seniors/TrendsCellView.h"
#include "app/Views/BRVTabBarView.h"
#include "app/Views/BaseViewController.h"
#include "app/Views/PullRefreshList.h"
#include "platform/foundation/Value.h"
#include "platform/ui/TableView.h"

class SeniorFriendGroupViewController : public UIBaseViewController,
                                        public PullRefreshList,
                                        public ui::TableViewDataSource,
                                        public TrendsCellDelegate,
                                        public BRVTabBarViewDelegate,
                                        public SeniorsPromptdDelegate {
public:
    static constexpr const char* kRefreshNotification = "RefreshSeniorFriend_TrendList";
    static constexpr double kSegmentHeight = 48;

    explicit SeniorFriendGroupViewController(std::string nibName = "SeniorFriendGroupViewController");
    ~SeniorFriendGroupViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // Empties the list and asks for the current circle's first page (nothing without a session).
    void refreshData() override;
    void BRVTabBarCurIndex(int64_t index) override;
    // Shows or hides the prompt over the window.
    void changePromptView() override;
    // The prompt's button: hides it, and opens the profile editor while a university is missing.
    void btClickPrompt(ui::Control&);
    // The right bar button: the composer, for a logged-in user with a network.
    void clickRightBt(ui::Control&);

    // ---- Rows
    int64_t numberOfRows(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void imageSingleClick(KVLazyImageView& view) override;
    void btClickDelTrend(ui::Control& button) override;
    void btPraise(ui::GestureRecognizer& tap) override;
    void btShare(ui::GestureRecognizer& tap) override;
    void clickedButtonAtIndex(ui::AlertView& alert, int64_t buttonIndex) override;

    // ---- State
    int64_t curTabIndex() const { return curTabIndex_; }
    // The records of the list shown.
    const platform::Value& trends() const { return trends_; }
    const std::string& delTrendId() const { return delTrendId_; }
    const std::shared_ptr<SeniorFriendPromptView>& promptView() const { return promptView_; }
    bool isShowingPrompt() const { return promptView_ && !promptView_->isHidden(); }
    const std::shared_ptr<BRVTabBarView>& tabBarView() const { return tabBarView_; }
    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    const std::shared_ptr<ui::Button>& rightBtn() const { return rightBtn_; }

    static std::shared_ptr<ui::View> build(ui::Responder* owner);

private:
    std::shared_ptr<SeniorFriendGroupViewController> selfCircle();
    void addSegmentBar();
    void addPrompt();
    const platform::Value* rowAt(int64_t row) const;
    void openPage(const platform::Value& trend);
    void push(const std::shared_ptr<ui::ViewController>& screen);

    int64_t curTabIndex_ = 0;
    platform::Value trends_ = platform::Value::array();
    std::string delTrendId_;
    std::shared_ptr<SeniorFriendPromptView> promptView_;
    std::shared_ptr<BRVTabBarView> tabBarView_;
    std::weak_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::Button> rightBtn_;
};
