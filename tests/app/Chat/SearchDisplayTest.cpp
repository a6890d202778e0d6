// The search results controller: its defaults and the owning screen's blocks.
#include <gtest/gtest.h>

#include "app/Chat/NBSearchDisplayController.h"
#include "app/Contacts/NBSearchBar.h"
#include "app/Views/BaseTableViewCell.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testing/Testing.h"

namespace {

namespace t = ui::testing;

// Each test gets a fresh fixture: a plain view controller shown in a window, a 320×44 search bar
// added to its view, and the search display controller created over that bar and screen.
class SearchDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The testing harness is set up before any view is made, so the window and queues the
        // screen is shown in are the harness's.
        t::setUp();
        screen = std::make_shared<ui::ViewController>();
        t::showInWindow(screen);
        bar = std::make_shared<NBSearchBar>(ui::Rect{0, 0, 320, 44});
        screen->view()->addSubview(bar);
        search = NBSearchDisplayController::create(bar, screen);
    }
    // Types the text into the bar, so the results table lies over the screen.
    std::shared_ptr<ui::TableView> showResults(size_t rows) {
        // The rows go into the source before the bar is typed in, so the results table has them
        // when it comes up: rows = 2 gives "row0" and "row1", each held as a std::string.
        for (size_t i = 0; i < rows; ++i) search->resultsSource().push_back(std::string("row") + std::to_string(i));
        // Typing into the field is what brings the results up; the tests check isShowingResults
        // afterwards.
        t::type(bar->searchField(), "r");
        auto table = search->searchResultsTableView();
        // The reload and the idle run let the table read the new source and lay out its cells
        // before the caller inspects rows, cells or heights.
        table->reloadData();
        t::runUntilIdle();
        return table;
    }
    std::shared_ptr<ui::ViewController> screen;
    std::shared_ptr<NBSearchBar> bar;
    std::shared_ptr<NBSearchDisplayController> search;
};

// With no block set, the controller keeps its defaults: an empty source, the Delete style, the
// localized title and one empty section. Once shown, rows are contact cells with no text, 50 high,
// not editable, and selecting one has no effect.
TEST_F(SearchDisplayTest, WithoutBlocksRowsAreEmptyContactCellsFiftyHighThatDoNothing) {
    EXPECT_TRUE(search->resultsSource().empty());
    EXPECT_EQ(search->editingStyle(), ui::TableViewCellEditingStyle::Delete);
    EXPECT_EQ(search->searchResultsTitle(), platform::localizedString("searchResults"));
    auto table = search->searchResultsTableView();
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(table->numberOfRows(0), 0);

    table = showResults(2);
    ASSERT_TRUE(search->isShowingResults());
    ASSERT_EQ(table->numberOfRows(0), 2);
    auto cell = std::dynamic_pointer_cast<BaseTableViewCell>(table->cellForRow({0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "ContactListCell");
    EXPECT_EQ(cell->textLabel()->text(), "");
    EXPECT_EQ(table->rectForRow({0, 1}).height(), 50);
    // The editing style is Delete, yet without a can-edit block no row is editable.
    EXPECT_FALSE(search->canEditRow(*table, {0, 0}));
    EXPECT_TRUE(t::selectRow(table, {0, 0}));  // nothing happens, nothing breaks
}

TEST_F(SearchDisplayTest, TheScreensBlocksMakeMeasureEditAndAnswerTheRows) {
    std::vector<std::string> calls;
    search->setEditingStyle(ui::TableViewCellEditingStyle::MultiSelect);
    // The cell block reads the source by ip.row with any_cast<std::string>, so it relies on
    // showResults having pushed strings; any other type held there would make the cast throw.
    search->setCellForRowAtIndexPathCompletion([&](ui::TableView&, ui::IndexPath ip) {
        auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "mine");
        cell->textLabel()->setText(std::any_cast<std::string>(search->resultsSource()[size_t(ip.row)]));
        return cell;
    });
    search->setHeightForRowAtIndexPathCompletion(
        [](ui::TableView&, ui::IndexPath ip) { return 60.0 + double(ip.row); });
    // Only row 1 answers yes; row 0 stays not editable.
    search->setCanEditRowAtIndexPath([](ui::TableView&, ui::IndexPath ip) { return ip.row == 1; });
    search->setDidSelectRowAtIndexPathCompletion(
        [&](ui::TableView&, ui::IndexPath ip) { calls.push_back("select " + std::to_string(ip.row)); });
    search->setDidDeselectRowAtIndexPathCompletion(
        [&](ui::TableView&, ui::IndexPath ip) { calls.push_back("deselect " + std::to_string(ip.row)); });

    auto table = showResults(2);
    EXPECT_EQ(table->cellForRow({0, 1})->textLabel()->text(), "row1");
    EXPECT_EQ(table->rectForRow({0, 1}).height(), 61);
    EXPECT_FALSE(search->canEditRow(*table, {0, 0}));
    EXPECT_TRUE(search->canEditRow(*table, {0, 1}));
    EXPECT_EQ(search->editingStyleForRow(*table, {0, 0}), ui::TableViewCellEditingStyle::MultiSelect);
    // No commit block was given, so the controller reports that it does not answer a commit.
    EXPECT_FALSE(search->respondsToCommitEditingStyle());
    // With multiple selection on, a second selection of the same row deselects it, so the calls
    // come out as "select 1" and then "deselect 1".
    table->setAllowsMultipleSelection(true);
    ASSERT_TRUE(t::selectRow(table, {0, 1}));
    ASSERT_TRUE(t::selectRow(table, {0, 1}));
    EXPECT_EQ(calls, (std::vector<std::string>{"select 1", "deselect 1"}));
}

}  // namespace
