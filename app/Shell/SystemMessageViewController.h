#pragma once
// The system messages the API server keeps for the member (answers, adoptions, thanks, follow-up
// questions, level-ups, finished tasks, wealth increases), one row each with the kind's icon and
// title, the text and its time. The list reloads its first page when pulled down; a row of a known
// kind opens the question the message is about.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Views/BaseViewController.h"
#include "app/Views/PullRefreshList.h"
#include "app/Views/SHLUILabel.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

// The content of one row, from the layout file "SysMsgCellView".
class SysMsgCellView : public ui::View {
public:
    using ui::View::View;

    std::shared_ptr<ui::Label> labName() const { return labName_.lock(); }
    void setLabName(std::weak_ptr<ui::Label> v) { labName_ = std::move(v); }
    std::shared_ptr<ui::ImageView> imageViewMsgType() const { return imageViewMsgType_.lock(); }
    void setImageViewMsgType(std::weak_ptr<ui::ImageView> v) { imageViewMsgType_ = std::move(v); }
    std::shared_ptr<SHLUILabel> shLabContent() const { return shLabContent_.lock(); }
    void setShLabContent(std::weak_ptr<SHLUILabel> v) { shLabContent_ = std::move(v); }
    std::shared_ptr<ui::Label> labTime() const { return labTime_.lock(); }
    void setLabTime(std::weak_ptr<ui::Label> v) { labTime_ = std::move(v); }
    // The height of shLabContent.
    ui::LayoutConstraint& layoutconstContentHeight() { return layoutconstContentHeight_; }

    // The message text in shLabContent. A label's styled text is built once, so a row that
    // shows another message after a reload gets a new label in the old one's place.
    void setContentText(const std::string& text);

private:
    std::weak_ptr<ui::Label> labName_;
    std::weak_ptr<ui::ImageView> imageViewMsgType_;
    std::weak_ptr<SHLUILabel> shLabContent_;
    std::weak_ptr<ui::Label> labTime_;
    ui::LayoutConstraint layoutconstContentHeight_{"shLabContent.height", 0};
};

class SystemMessageViewController : public UIBaseViewController,
                                    public ui::TableViewDataSource,
                                    public PullRefreshList {
public:
    static constexpr int64_t kCellViewTagBase = 999;
    // What a row adds to the height of its text.
    static constexpr int64_t kRowPadding = 59;

    explicit SystemMessageViewController(std::string nibName = "SystemMessageViewController");

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void clickLeftBt(ui::Control* sender);
    // The save button is never shown: nothing to do.
    void clickRightBt(ui::Control*) {}
    // Asks for the first page.
    void refreshData() override;
    void setFooterRefreshViewFrame();
    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // ---- Table
    int64_t numberOfSections(ui::TableView&) override { return 1; }
    int64_t numberOfRows(ui::TableView& tableView, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    std::shared_ptr<ui::View> getCellView(ui::IndexPath indexPath);

    // Pushes the question detail of a message: the whole record, the flag of a system message, the
    // id of the question.
    virtual void showQuestionDetail(const platform::Value& record, const std::string& objectId);

    // ---- Fields
    const platform::Value& groupList() const { return groupList_; }
    void setGroupList(platform::Value v) { groupList_ = std::move(v); }
    std::shared_ptr<ui::TableView> tableViewSysMsg() const { return tableViewSysMsg_.lock(); }
    void setTableViewSysMsg(std::weak_ptr<ui::TableView> v) { tableViewSysMsg_ = std::move(v); }
    const std::shared_ptr<ui::RefreshTableHeaderView>& refreshFooterView() const { return refreshFooterView_; }
    void setRefreshFooterView(std::shared_ptr<ui::RefreshTableHeaderView> v) { refreshFooterView_ = std::move(v); }

private:
    std::shared_ptr<SystemMessageViewController> selfList();
    void createRefreshViews();
    // The message records of a section, or null.
    const platform::Value* messagesIn(int64_t section) const;
    // The record of a row, or null outside its section's list.
    const platform::Value* recordAt(ui::IndexPath indexPath) const;
    // The measured text height plus the padding; 0 outside the list.
    double rowHeight(ui::IndexPath indexPath) const;
    void fillCell(SysMsgCellView& cellView, const platform::Value& record);

    platform::Value groupList_ = platform::Value::array();
    std::weak_ptr<ui::TableView> tableViewSysMsg_;
    std::shared_ptr<ui::RefreshTableHeaderView> refreshFooterView_;
    // Its tap is bound once the screen is owned (viewDidLoad); the save button is built, never shown.
    std::shared_ptr<ui::Button> backButton_, saveButton_;
};
