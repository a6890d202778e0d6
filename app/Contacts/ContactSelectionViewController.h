#pragma once
// The friend picker of group creation and the group detail: the friends in alphabetical sections,
// each row with a selection mark, an incremental search, and a strip of the chosen friends' tiles
// beside a done button that counts them. The delegate gets the chosen friends (NBBuddy records) in
// the order chosen. Fixed names (the group's present members) show chosen, cannot be unmarked and
// are never handed over.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Contacts/NBChooseViewController.h"
#include "platform/ui/Search.h"

class NBBuddy;
class NBSearchBar;
class NBSearchDisplayController;

namespace ui {
class Button;
class ScrollView;
}  // namespace ui

class ContactSelectionViewController : public NBChooseViewController,
                                       public ui::SearchBarDelegate,
                                       public ui::SearchDisplayDelegate {
public:
    using Buddies = std::vector<std::shared_ptr<NBBuddy>>;
    static constexpr double kFooterHeight = 50;
    static constexpr double kTileSize = 45;

    ContactSelectionViewController();
    explicit ContactSelectionViewController(const std::vector<std::string>& blockSelectedUsernames);

    void viewDidLoad() override;
    // The held friends (follow state other than none), sectioned.
    void loadDataSource() override;
    // Without a delegate that takes the result the screen stays; otherwise it gets the chosen
    // friends that are not fixed, and the screen closes.
    void doneAction() override;
    bool isBlockUsername(const std::string& username) const;
    // The tiles of the chosen friends and the done button's title.
    void reloadFooterView();

    const Buddies& contactsSource() const { return contactsSource_; }
    const Buddies& selectedContacts() const { return selectedContacts_; }
    const std::optional<std::vector<std::string>>& blockSelectedUsernames() const { return blockSelectedUsernames_; }
    const std::shared_ptr<NBSearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<NBSearchDisplayController>& searchController() const { return searchController_; }
    const std::shared_ptr<ui::View>& footerView() const { return footerView_; }
    const std::shared_ptr<ui::ScrollView>& footerScrollView() const { return footerScrollView_; }
    const std::shared_ptr<ui::Button>& doneButton() const { return doneButton_; }

    // The table.
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
    bool canEditRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<ui::IndexPath> willSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;
    std::optional<ui::IndexPath> willDeselectRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;
    void didDeselectRow(ui::TableView& table, ui::IndexPath indexPath) override;

    // The search bar.
    bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;
    void textDidChange(ui::SearchBar& bar, const std::string& searchText) override;
    void searchButtonClicked(ui::SearchBar& bar) override;
    void cancelButtonClicked(ui::SearchBar& bar) override;

private:
    void setUpBlocks();
    void buildSearchController();
    void buildFooterView();
    void showSearchResults(const std::vector<std::any>& results);
    void selectResult(ui::TableView& results, ui::IndexPath indexPath);
    void deselectResult(ui::TableView& results, ui::IndexPath indexPath);
    // Where the friend's row is in the main table; none when it is not listed.
    std::optional<ui::IndexPath> rowOf(const std::shared_ptr<NBBuddy>& buddy) const;
    std::shared_ptr<NBBuddy> buddyAt(ui::IndexPath indexPath) const;
    bool isChosen(const std::shared_ptr<NBBuddy>& buddy) const;
    void choose(const std::shared_ptr<NBBuddy>& buddy);
    void unchoose(const std::shared_ptr<NBBuddy>& buddy);

    Buddies contactsSource_;
    Buddies selectedContacts_;
    std::optional<std::vector<std::string>> blockSelectedUsernames_;
    std::shared_ptr<NBSearchBar> searchBar_;
    std::shared_ptr<NBSearchDisplayController> searchController_;
    std::shared_ptr<ui::View> footerView_;
    std::shared_ptr<ui::ScrollView> footerScrollView_;
    std::shared_ptr<ui::Button> doneButton_;
};
