#pragma once
// A member's personal page ("SeniorPersonPageInfoViewController" layout file): the header with
// the follow button, one table under three tabs (the member's trends, answers and questions), and a
// strip at the bottom with the actions that fit the tab (chat, ask, or on the own page publish).
// The service member "10001" shows two web pages in place of the answers and questions.
#include <cstdint>
#include <memory>
#include <string>

#include "app/Seniors/SeniorBasicInfoView.h"
#include "app/Seniors/TrendsCellView.h"
#include "app/Views/BaseViewController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"
#include "platform/ui/TableView.h"

class seniorPersonalInfoDelegate {
public:
    virtual ~seniorPersonalInfoDelegate() = default;
    virtual void refreshSeniorlist() {}
};

class SeniorPersonPageInfoViewController : public UIBaseViewController,
                                           public TrendsCellDelegate,
                                           public ui::TableViewDataSource,
                                           public ui::TableViewDelegate {
public:
    static constexpr int64_t kChatButtonTag = 9;
    static constexpr const char* kServiceMemberId = "10001";
    static constexpr const char* kRefreshNotification = "RefreshPersonPage_TrendList";
    static constexpr double kTabBarHeight = 50;
    static constexpr double kStripMargin = 14;

    explicit SeniorPersonPageInfoViewController(std::string nibName = "SeniorPersonPageInfoViewController");
    ~SeniorPersonPageInfoViewController() override;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // ---- Set by the opener
    const std::string& memberId() const { return memberId_; }
    void setMemberId(const std::string& v) { memberId_ = v; }
    const std::string& memberName() const { return memberName_; }
    void setMemberName(const std::string& v) { memberName_ = v; }
    // The page owner's login name: also the chat peer and the key of the profile request.
    const std::string& memberPhone() const { return memberPhone_; }
    void setMemberPhone(const std::string& v) { memberPhone_ = v; }
    // The row the opener holds for the member; the header is drawn from it until the profile comes.
    const platform::Value& dicHeadInfo() const { return dicHeadInfo_; }
    void setDicHeadInfo(platform::Value v) { dicHeadInfo_ = std::move(v); }
    std::shared_ptr<seniorPersonalInfoDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<seniorPersonalInfoDelegate> d) { delegate_ = std::move(d); }
    // YES: the page skips its own profile request.
    bool bIsMainIndexPage() const { return bIsMainIndexPage_; }
    void setBIsMainIndexPage(bool v) { bIsMainIndexPage_ = v; }

    // ---- Actions
    void clickLeftBt(ui::Control&);
    void clickRightBt(ui::Control&);
    // A tab of the tab bar: empties the list and asks for the tab again (also the shown tab).
    void btClick(ui::GestureRecognizer& tap);
    void switchTableView(int64_t index);
    void btClickChat(ui::Control&);
    void btClickAttention(ui::Control&);

    // ---- Rows (TrendsCellDelegate, table)
    void imageSingleClick(KVLazyImageView& view) override;
    void btClickDelTrend(ui::Control& button) override;
    void btPraise(ui::GestureRecognizer& tap) override;
    void btShare(ui::GestureRecognizer& tap) override;
    void clickedButtonAtIndex(ui::AlertView& alert, int64_t buttonIndex) override;
    int64_t numberOfRows(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForHeader(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, int64_t section) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;
    // The row view of a row: a trend, the answers' summary, an answer or a question.
    std::shared_ptr<ui::View> getCellView(ui::IndexPath indexPath);
    // The table row height of a row (text heights at 16 points); 0 beyond the list.
    double rowHeight(int64_t row) const;

    // ---- State
    int64_t curTagIndex() const { return curTagIndex_; }
    bool bCurModeIsEdit() const { return bCurModeIsEdit_; }
    bool bIsRefreshMainPage() const { return bIsRefreshMainPage_; }
    const platform::Value& groupList() const { return groupList_; }
    const platform::Value& answerSummary() const { return answerSummary_; }
    const std::string& delTrendId() const { return delTrendId_; }
    const std::string& userSexId() const { return userSexId_; }
    const std::string& bSeniorAuthentication() const { return bSeniorAuthentication_; }
    const std::shared_ptr<SeniorBasicInfoView>& basicInfoView() const { return basicInfoView_; }
    std::shared_ptr<ui::TableView> tableViewPersonPage() const { return tableViewPersonPage_.lock(); }
    std::shared_ptr<ui::Button> btChat() const { return btChat_.lock(); }
    std::shared_ptr<ui::View> viewChatBtBk() const { return viewChatBtBk_.lock(); }
    ui::LayoutConstraint& layoutBtChatBottom() { return layoutBtChatBottom_; }
    const std::shared_ptr<ui::Button>& leftBtn() const { return leftBtn_; }
    const std::shared_ptr<ui::Button>& rightBtn() const { return rightBtn_; }
    // The tab bar (the table's section header) and the senior flag of the header, if any.
    const std::shared_ptr<ui::View>& tabBar() const { return tabBar_; }
    const std::shared_ptr<ui::ImageView>& seniorFlag() const { return seniorFlag_; }

    static std::shared_ptr<ui::View> build(ui::Responder* owner);

private:
    std::shared_ptr<SeniorPersonPageInfoViewController> selfPage();
    bool isServiceMember() const { return memberId_ == kServiceMemberId; }
    void initTableHeaderView();
    // Header sub-steps shared by the opener's record and the profile reply.
    void fillHeader(const platform::Value& record, const std::string& fansDefault, const std::string& sexDefault);
    void rebuildTabBar();
    void showStrip(bool shown);
    void showChatButton(const std::string& title, const std::string& image);
    void addChatPair();
    void removeChatPair();
    void requestTrends();
    void openChat();
    void openPublish();
    void openWebPage(const std::string& path, const std::string& title);
    void applyList(ApiAction type, const platform::Value& info);
    void applyFollow(const platform::Value& data);
    // The row's record in the current list; null beyond it.
    const platform::Value* rowAt(int64_t row) const;
    std::shared_ptr<ui::View> answerSummaryView() const;
    std::shared_ptr<ui::View> answerRowView(const platform::Value& answer) const;
    std::shared_ptr<ui::View> questionRowView(const platform::Value& question, int64_t row);
    void leaveObservers();

    std::string memberId_, memberName_, memberPhone_;
    platform::Value dicHeadInfo_ = platform::Value::object();
    std::weak_ptr<seniorPersonalInfoDelegate> delegate_;
    bool bIsMainIndexPage_ = false;

    int64_t curTagIndex_ = 0;
    bool bCurModeIsEdit_ = false;
    bool bIsRefreshMainPage_ = false;
    platform::Value groupList_ = platform::Value::array();
    platform::Value answerSummary_ = platform::Value::object();
    std::string delTrendId_;
    std::string userSexId_;
    std::string bSeniorAuthentication_;
    std::shared_ptr<SeniorBasicInfoView> basicInfoView_;
    std::shared_ptr<ui::View> tabBar_;
    std::shared_ptr<ui::ImageView> seniorFlag_;
    std::weak_ptr<ui::TableView> tableViewPersonPage_;
    std::weak_ptr<ui::Button> btChat_;
    std::weak_ptr<ui::View> viewChatBtBk_;
    ui::LayoutConstraint layoutBtChatBottom_{"viewChatBtBk.bottom", kStripMargin};
    std::shared_ptr<ui::Button> leftBtn_, rightBtn_;
};
