#pragma once
// The base of the two group lists: a table of groups under a search bar that searches them by
// subject as the user types, with a stretching pull-to-refresh header above the rows.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Search.h"
#include "platform/ui/TableViewController.h"

class NBGroup;
class NBSearchBar;
class NBSearchDisplayController;

namespace ui {
class StretchRefreshControl;
}

class GroupTableViewController : public ui::TableViewController,
                                 public ui::SearchBarDelegate,
                                 public ui::SearchDisplayDelegate {
public:
    using Groups = std::vector<std::shared_ptr<NBGroup>>;
    static constexpr double kRowHeight = 50;

    using ui::TableViewController::TableViewController;

    const Groups& dataSource() const { return dataSource_; }
    const std::shared_ptr<ui::StretchRefreshControl>& refreshControl() const { return refreshControl_; }
    const std::shared_ptr<NBSearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<NBSearchDisplayController>& searchController() const { return searchController_; }

    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return kRowHeight; }
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool willDecelerate) override;

    // The search bar: the cancel button while editing; each change searches the rows.
    bool searchBarShouldBeginEditing(ui::SearchBar& bar) override;
    void textDidChange(ui::SearchBar& bar, const std::string& searchText) override;
    void searchButtonClicked(ui::SearchBar& bar) override;
    void cancelButtonClicked(ui::SearchBar& bar) override;

protected:
    // The table without separators on white with an empty footer, the search bar as its header,
    // the refresh header (a pull runs `refresh`) and the search results (a tap on one ends the
    // search bar's editing and runs `openResult`); the back button.
    void setUpGroupTable(std::function<void()> refresh,
                         std::function<void(const std::shared_ptr<NBGroup>&)> openResult);

    Groups dataSource_;

private:
    void buildSearchResults(std::function<void(const std::shared_ptr<NBGroup>&)> openResult);

    std::shared_ptr<ui::StretchRefreshControl> refreshControl_;
    std::shared_ptr<NBSearchBar> searchBar_;
    std::shared_ptr<NBSearchDisplayController> searchController_;
};
