#pragma once
// The friend list of the messaging account: the friends (the held buddy list without the blocked
// users, plus the own name) in sections by the pinyin initial of their user names, under two fixed
// rows to the applications and the groups. Search, chat on a tap, delete by a swipe, block after a
// long press, adding a friend and pull-to-refresh of the buddy list.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Views/BaseTableViewCell.h"
#include "app/Views/BaseViewController.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Search.h"
#include "platform/ui/TableView.h"
#include "sdk/ChatManager/IChatManagerDelegate.h"

class GroupListViewController;
class IChatManager;
class NBBuddy;
class NBSearchBar;
class NBSearchDisplayController;

namespace ui {
class Label;
class StretchRefreshControl;
}  // namespace ui

class ContactsViewController : public BaseViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::SearchBarDelegate,
                               public ui::SearchDisplayDelegate,
                               public ui::ActionSheetDelegate,
                               public BaseTableCellDelegate,
                               public IChatManagerDelegate {
public:
    using Buddies = std::vector<std::shared_ptr<NBBuddy>>;
    static constexpr double kRowHeight = 50;

    ContactsViewController();
    ~ContactsViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Rebuilds the friend rows from the held buddy and block lists.
    void reloadDataSource();
    // The rows of these friends, sectioned, and the table reloaded.
    void showFriends(Buddies friends);
    // One list per collation title, by the upper-cased first letter of each user name's pinyin.
    std::vector<Buddies> sortDataArray(const Buddies& buddies);
    // The applications row's count badge.
    void reloadApplyView();
    void addFriendAction();
    // The group list, made on the first opening and reloaded on each later one.
    void showGroupList();

    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<NBSearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<NBSearchDisplayController>& searchController() const { return searchController_; }
    const std::shared_ptr<ui::StretchRefreshControl>& refreshControl() const { return refreshControl_; }
    const std::shared_ptr<ui::Label>& unapplyCountLabel();
    const Buddies& contactsSource() const { return contactsSource_; }
    const std::vector<Buddies>& dataSource() const { return dataSource_; }
    const std::vector<std::string>& sectionTitles() const { return sectionTitles_; }
    const std::optional<ui::IndexPath>& currentLongPressIndex() const { return currentLongPressIndex_; }

    // The chat manager's block-list report.
    void didUpdateBlockedList(const std::optional<std::vector<std::string>>& usernames) override;
    // A long press on a row: the block sheet for a friend other than oneself.
    void cellImageViewLongPressAtIndexPath(const ui::IndexPath& indexPath) override;
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int64_t buttonIndex) override;

    // The table: section 0 the two fixed rows, section s the friends of dataSource[s - 1].
    int64_t numberOfSections(ui::TableView&) override { return int64_t(dataSource_.size()) + 1; }
    int64_t numberOfRows(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    bool canEditRow(ui::TableView&, ui::IndexPath indexPath) override { return indexPath.section != 0; }
    std::optional<ui::TableViewCellEditingStyle> editingStyleForRow(ui::TableView&, ui::IndexPath) override {
        return ui::TableViewCellEditingStyle::Delete;
    }
    bool respondsToCommitEditingStyle() const override { return true; }
    void commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                            ui::IndexPath indexPath) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    std::optional<double> heightForHeader(ui::TableView&, int64_t section) override;
    std::shared_ptr<ui::View> viewForHeader(ui::TableView& table, int64_t section) override;
    std::vector<std::string> sectionIndexTitles(ui::TableView&) override;
    // An index entry leads to the table section of its title.
    int64_t sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int64_t index) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;

    // The search bar.
    void textDidChange(ui::SearchBar& bar, const std::string& searchText) override;
    void searchButtonClicked(ui::SearchBar& bar) override;
    void cancelButtonClicked(ui::SearchBar& bar) override;

private:
    void buildSearchController();
    void buildRefreshControl();
    void refreshPulled();
    void openChat(const std::string& username, bool hideTabBar);
    // Removes the friend off the main queue; its outcome applies to that friend's row.
    void deleteFriend(const std::string& username);
    void friendDeleted(const std::string& username);
    const NBBuddy* buddyAt(ui::IndexPath indexPath) const;
    static std::string ownUsername();

    std::optional<ui::IndexPath> currentLongPressIndex_;
    // The user name of the pressed row, taken at the press: a rebuilt list moves rows.
    std::optional<std::string> currentLongPressUsername_;
    Buddies contactsSource_;
    std::vector<Buddies> dataSource_;
    std::vector<std::string> sectionTitles_;
    std::shared_ptr<ui::Label> unapplyCountLabel_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<NBSearchBar> searchBar_;
    std::shared_ptr<ui::StretchRefreshControl> refreshControl_;
    std::shared_ptr<NBSearchDisplayController> searchController_;
    std::weak_ptr<IChatManager> listenedChatManager_;
    std::shared_ptr<GroupListViewController> groupController_;
};
