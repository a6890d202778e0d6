#pragma once
// The personal centre, root of the fourth tab ("个人中心"): the member card with its edit button
// (or, logged out, a placeholder with a login prompt) above a fixed menu of eight rows that open
// web pages of the site, the settings screen and the invitation share. Every appearance with a
// session key fetches the member's profile (member/profile) and redraws the card from it.
//
// The layout file "PersonalCenterViewController" supplies the table; everything else is built here.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Seniors/SeniorsInfoCellView.h"
#include "app/Shell/EditPersonalInfoViewController.h"
#include "app/Views/BaseViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

class PersonalCenterViewController : public UIBaseViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate,
                                     public EditPersonalInfoDelegate {
public:
    // A menu row: its title, its code (equal to its position) and its icon.
    struct MenuRow {
        std::string title;
        int64_t code = 0;
        std::string icon;
    };
    // A section of the menu: its rows and its tag (always 0).
    struct MenuSection {
        std::vector<MenuRow> rows;
        int64_t tag = 0;
    };

    // Row codes.
    static constexpr int64_t kAttention = 0, kTaskCenter = 1, kWealth = 2, kSettings = 3, kAboutUs = 4, kInvite = 5,
                             kProfessionalData = 6, kProfessionalGuidance = 7;
    // Tags: the edit button, the login prompt, the senior badge on the card, a row's arrow and
    // separator.
    static constexpr int64_t kEditButtonTag = 1, kLoginPromptTag = 1100, kSeniorBadgeTag = 1101, kArrowTag = 1001,
                             kSeparatorTag = 1002;
    static constexpr double kRowHeight = 56, kHeaderHeight = 109, kBandHeight = 8;

    explicit PersonalCenterViewController(std::string nibName = "PersonalCenterViewController");

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void initMenu();
    void initTableHeaderView();
    // A tap on the card, the edit button or the login prompt.
    void btClickTapGest(ui::GestureRecognizer& gesture);
    // Sent by the profile editor after a save; the next appearance fetches the profile anyway.
    void refreshUserInfo() override {}

    // ---- Table
    int64_t numberOfSections(ui::TableView&) override { return 1; }
    int64_t numberOfRows(ui::TableView& tableView, int64_t section) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& tableView, ui::IndexPath indexPath) override;
    // The content view of a row; null past the last row.
    std::shared_ptr<ui::View> getCellView(ui::IndexPath indexPath);

    void responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) override;

    // ---- What no control of the screen reaches: the cache's size and clearing, and dialling.
    void btClickSwitchAction(ui::Control&) {}
    // Bytes in the picture cache and the recordings folder.
    static uint64_t calCacheSize();
    void updateCalCacheSize();
    void cleanData(ui::IndexPath indexPath);
    void clickedButtonAtIndex(ui::AlertView& alertView, int64_t buttonIndex) override;

    // The sites the menu opens: the API server's own and the main web site, each ending in "/".
    static std::string siteRoot();
    static std::string mainWebSiteRoot();

    // ---- Fields
    std::shared_ptr<ui::TableView> tabviewOtherSet() const { return tabviewOtherSet_.lock(); }
    void setTabviewOtherSet(std::weak_ptr<ui::TableView> v) { tabviewOtherSet_ = std::move(v); }
    const std::vector<MenuSection>& groupList() const { return groupList_; }
    const std::shared_ptr<SeniorsInfoCellView>& seniorsCellView() const { return seniorsCellView_; }
    const std::shared_ptr<ui::View>& headerView() const { return headerView_; }
    const std::shared_ptr<ui::View>& offLineView() const { return offLineView_; }
    std::shared_ptr<ui::View> editButton() const { return editButton_.lock(); }
    std::shared_ptr<ui::Label> loginPrompt() const { return loginPrompt_.lock(); }
    const std::shared_ptr<ui::Label>& labClearData() const { return labClearData_; }
    const std::string& strPhone() const { return strPhone_; }
    void setStrPhone(const std::string& v) { strPhone_ = v; }

private:
    std::shared_ptr<PersonalCenterViewController> selfCentre();
    // The card's avatar, name, badges, professional line and signature from the profile.
    void fillCard();
    void setCardName(const std::string& name, double extraWidth);
    void setCardProfessional(const std::string& text);
    void setCardSex(const std::string& imageName);
    void showSeniorBadge();
    // The level badge for the stored profile's level and certification.
    void showLevelBadge();
    void openWebRow(const MenuRow& row);

    std::weak_ptr<ui::TableView> tabviewOtherSet_;
    std::vector<MenuSection> groupList_;
    std::shared_ptr<SeniorsInfoCellView> seniorsCellView_;
    std::shared_ptr<ui::View> headerView_, offLineView_;
    std::weak_ptr<ui::View> editButton_;
    std::weak_ptr<ui::Label> loginPrompt_;
    // Only the unreachable cache and dialling operations use these two.
    std::shared_ptr<ui::Label> labClearData_ = std::make_shared<ui::Label>();
    std::string strPhone_;
};
