#pragma once
// The settings screen of the personal centre: the member's contact number, the entries to the phone
// and the password change, and the log-out after a confirmation. Log-out keeps only the phone and
// the login name of the profile and also logs the messaging session off.
//
// The class also carries a table form of the same menu (a two-row table with a footer log-out
// button), filled only when initMenu and initTableFooterView are called.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class OtherSetViewController : public ui::ViewController,
                               public ui::AlertViewDelegate,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate {
public:
    // Tags of the two entries.
    static constexpr int64_t kModifyPhoneTag = 0, kModifyPasswordTag = 1;
    static constexpr double kRowHeight = 56;

    explicit OtherSetViewController(std::string nibName = "OtherSetViewController");

    void viewDidLoad() override;

    void clickLeftBt(ui::Control* sender);
    // Opens the phone change (tag 0) or the password change (tag 1) of the tapped entry.
    void btClickSet(ui::GestureRecognizer& gesture);
    // Asks "请确定是否退出？" with "取消" and "确定".
    void btClickLogout(ui::Control& sender);
    void clickedButtonAtIndex(ui::AlertView& alertView, int64_t buttonIndex) override;
    void doLogOut();

    // ---- The table form
    void initMenu();
    void initTableFooterView();
    void loginOutAction(ui::Control& sender);
    void showLogin();
    int64_t numberOfSections(ui::TableView&) override { return 1; }
    int64_t numberOfRows(ui::TableView& tableView, int64_t section) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    std::shared_ptr<ui::View> getCellView(ui::IndexPath indexPath);

    // ---- Fields
    const platform::Value& groupList() const { return groupList_; }
    void setGroupList(platform::Value v) { groupList_ = std::move(v); }
    std::shared_ptr<ui::TableView> tabviewOtherSet() const { return tabviewOtherSet_.lock(); }
    void setTabviewOtherSet(std::weak_ptr<ui::TableView> v) { tabviewOtherSet_ = std::move(v); }
    const std::shared_ptr<ui::Button>& btnLogOut() const { return btnLogOut_; }
    void setBtnLogOut(std::shared_ptr<ui::Button> v) { btnLogOut_ = std::move(v); }
    std::shared_ptr<ui::Label> labPhone() const { return labPhone_.lock(); }
    void setLabPhone(std::weak_ptr<ui::Label> v) { labPhone_ = std::move(v); }
    std::shared_ptr<ui::View> viewModifyPhone() const { return viewModifyPhone_.lock(); }
    void setViewModifyPhone(std::weak_ptr<ui::View> v) { viewModifyPhone_ = std::move(v); }
    std::shared_ptr<ui::View> viewModifyPassword() const { return viewModifyPassword_.lock(); }
    void setViewModifyPassword(std::weak_ptr<ui::View> v) { viewModifyPassword_ = std::move(v); }
    std::shared_ptr<ui::Button> btLogout() const { return btLogout_.lock(); }
    void setBtLogout(std::weak_ptr<ui::Button> v) { btLogout_ = std::move(v); }

private:
    void openModifyScreen(int64_t tag);

    platform::Value groupList_;
    std::weak_ptr<ui::TableView> tabviewOtherSet_;
    std::shared_ptr<ui::Button> btnLogOut_;
    std::weak_ptr<ui::Label> labPhone_;
    std::weak_ptr<ui::View> viewModifyPhone_, viewModifyPassword_;
    std::weak_ptr<ui::Button> btLogout_;
    // Its tap is bound once the screen is owned (viewDidLoad).
    std::shared_ptr<ui::Button> backButton_;
};
