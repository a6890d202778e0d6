#pragma once
// A trend with its replies ("TrendsDetailsViewController" layout file): the trend at the head of
// the list with a line of its views and praise, the replies below, and an input bar to reply. The
// user praises and shares the trend, replies, and deletes his own replies.
#include <cstdint>
#include <memory>
#include <string>

#include "app/Seniors/TrendsCellView.h"
#include "app/Views/BaseViewController.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"

class TrendsDetailsViewController : public UIBaseViewController,
                                    public TrendsCellDelegate,
                                    public ui::TableViewDataSource,
                                    public ui::TableViewDelegate,
                                    public ui::TextViewDelegate {
public:
    static constexpr double kKeyboardAnimationSeconds = 0.75;
    static constexpr double kPraiseLineHeight = 55;

    explicit TrendsDetailsViewController(std::string nibName = "TrendsDetailsViewController");
    ~TrendsDetailsViewController() override;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // ---- Set by the opener
    const std::string& trendsId() const { return trendsId_; }
    void setTrendsId(const std::string& v) { trendsId_ = v; }
    const platform::Value& dicTrend() const { return dicTrend_; }
    void setDicTrend(platform::Value v) { dicTrend_ = std::move(v); }
    // The author: replaced by the record's "MemberID" when the view loads; sent with every reply.
    const std::string& memberId() const { return memberId_; }
    void setMemberId(const std::string& v) { memberId_ = v; }
    const std::string& memberName() const { return memberName_; }
    void setMemberName(const std::string& v) { memberName_ = v; }

    // ---- Actions
    void clickLeftBt(ui::Control&);
    void btClickSend(ui::Control&);
    void btClickEditOrDel(ui::Control& button);
    void btClickHideKeyboard(ui::GestureRecognizer&);
    void keyboardDidShow(const platform::Value& userInfo);
    void imageSingleClick(KVLazyImageView& view) override;
    void btPraise(ui::GestureRecognizer&) override;
    void btShare(ui::GestureRecognizer&) override;
    void clickedButtonAtIndex(ui::AlertView& alert, int64_t buttonIndex) override;

    void textViewDidBeginEditing(ui::TextView&) override;
    void textViewDidEndEditing(ui::TextView& textView) override;
    void textViewDidChange(ui::TextView& textView) override;

    int64_t numberOfRows(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;

    // The text a reply shows: "回复%@: %@" for the user's reply to another member, else its text.
    static std::string shownReplyText(const platform::Value& reply);
    // 61, or the shown text's height + 40 once it measures 15 or more.
    static double replyRowHeight(const platform::Value& reply);
    // The reply text sent: the input without its leading and trailing spaces.
    static std::string trimmedReply(const std::string& input);

    // ---- State
    const platform::Value& groupList() const { return groupList_; }
    const std::string& replyId() const { return replyId_; }
    std::shared_ptr<ui::TableView> tableViewComment() const { return tableViewComment_.lock(); }
    std::shared_ptr<ui::TextView> textViewSend() const { return textViewSend_.lock(); }
    std::shared_ptr<ui::Label> labPlaceholder() const { return labPlaceholder_.lock(); }
    std::shared_ptr<ui::Button> btSend() const { return btSend_.lock(); }
    std::shared_ptr<ui::View> viewContentSend() const { return viewContentSend_.lock(); }
    ui::LayoutConstraint& layoutConstSendViewBottom() { return layoutConstSendViewBottom_; }
    const std::shared_ptr<ui::Button>& leftBtn() const { return leftBtn_; }
    const std::shared_ptr<TrendsCellView>& trendView() const { return trendView_; }
    const std::shared_ptr<ui::Label>& labBrowse() const { return labBrowse_; }
    const std::shared_ptr<ui::Label>& labPraise() const { return labPraise_; }

    static std::shared_ptr<ui::View> build(ui::Responder* owner);

private:
    std::shared_ptr<TrendsDetailsViewController> selfDetail();
    void initTableHeaderView();
    std::shared_ptr<ui::View> praiseLine(double top);
    void setSendEnabled(bool enabled);
    void moveSendBar(double bottom);
    void requestReplies();
    const platform::Value* rowAt(int64_t row) const;

    std::string trendsId_, memberId_, memberName_;
    platform::Value dicTrend_ = platform::Value::object();
    platform::Value groupList_ = platform::Value::array();
    std::string replyId_;
    std::shared_ptr<TrendsCellView> trendView_;
    std::shared_ptr<ui::Label> labBrowse_, labPraise_;
    std::weak_ptr<ui::TableView> tableViewComment_;
    std::weak_ptr<ui::TextView> textViewSend_;
    std::weak_ptr<ui::Label> labPlaceholder_;
    std::weak_ptr<ui::Button> btSend_;
    std::weak_ptr<ui::View> viewContentSend_;
    ui::LayoutConstraint layoutConstSendViewBottom_{"viewContentSend.bottom", 0};
    std::shared_ptr<ui::Button> leftBtn_;
};
