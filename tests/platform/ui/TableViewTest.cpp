// Table views as their data sources and delegates see them.
#include <gtest/gtest.h>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;

namespace {

// A list screen that logs every question the table asks.
class ListScreen : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    // One inner vector per section. The screen starts with a single section of three rows.
    std::vector<std::vector<std::string>> rows{{"a", "b", "c"}};
    // Each question the table puts to the data source or delegate is appended here in order.
    std::vector<std::string> asked;
    std::vector<IndexPath> selectedLog, deselectedLog;
    // Counts only freshly built cells, so a count that stays flat shows that cells were reused.
    int cellsMade = 0;
    // Every row answers with this height, which the tests multiply out (for example 22 × 60).
    double height = 60;
    // Controls whether the data source claims it can commit edits, which decides whether swipe
    // delete is offered.
    bool deletable = true;
    std::shared_ptr<TableView> table;

    void viewDidLoad() override {
        // The table fills the screen's view.
        table = std::make_shared<TableView>(view()->bounds());
        table->setDataSource(
            std::static_pointer_cast<TableViewDataSource>(std::static_pointer_cast<ListScreen>(self())));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(std::static_pointer_cast<ListScreen>(self())));
        view()->addSubview(table);
    }
    int64_t numberOfSections(TableView&) override {
        asked.push_back("sections");
        return int64_t(rows.size());
    }
    int64_t numberOfRows(TableView&, int64_t s) override {
        asked.push_back("rows" + std::to_string(s));
        return int64_t(rows[size_t(s)].size());
    }
    std::optional<double> heightForRow(TableView&, IndexPath) override {
        asked.push_back("height");
        return height;
    }
    // A cell is built only when no "row" cell can be dequeued, and only then does cellsMade grow.
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, IndexPath ip) override {
        asked.push_back("cell" + std::to_string(ip.section) + "." + std::to_string(ip.row));
        auto cell = t.dequeueReusableCell("row");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "row");
            ++cellsMade;
        }
        cell->textLabel()->setText(rows[size_t(ip.section)][size_t(ip.row)]);
        return cell;
    }
    bool respondsToCommitEditingStyle() const override { return deletable; }
    // The model loses the row before deleteRows is called, so the counts the table asks for
    // afterwards match the announced deletion. asked is cleared so that the test sees only the
    // questions that follow the delete.
    void commitEditingStyle(TableView& t, TableViewCellEditingStyle style, IndexPath ip) override {
        ASSERT_EQ(style, TableViewCellEditingStyle::Delete);
        rows[size_t(ip.section)].erase(rows[size_t(ip.section)].begin() + ip.row);
        asked.clear();
        t.deleteRows({ip}, TableViewRowAnimation::Fade);
    }
    void didSelectRow(TableView&, IndexPath ip) override { selectedLog.push_back(ip); }
    void didDeselectRow(TableView&, IndexPath ip) override { deselectedLog.push_back(ip); }
};

class TableViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        screen = std::make_shared<ListScreen>();
        ui::testing::showInWindow(screen);
        table = screen->table;
    }
    // Collects the label texts of the visible rows in the order the table returns them.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (auto& ip : table->indexPathsForVisibleRows()) out.push_back(table->cellForRow(ip)->textLabel()->text());
        return out;
    }
    std::shared_ptr<ListScreen> screen;
    std::shared_ptr<TableView> table;
};

// After a reload the table asks for every section's row count and every row's height, since the
// content size needs them all. It builds cells only for the rows that fit: 568 / 60 rounds down to
// 9, plus a partly visible tenth row. Scrolling then reuses those cells.
TEST_F(TableViewTest, AsksCountsHeightsThenCellsForVisibleRowsOnly) {
    // 20 rows in section 0 and 2 in section 1 give 22 rows of 60 points.
    screen->rows = {std::vector<std::string>(20, "x"), {"y", "z"}};
    screen->asked.clear();
    table->reloadData();
    ui::testing::runUntilIdle();
    // Every height first (content size needs them), then only the rows that show (568 / 60 -> 10).
    auto& asked = screen->asked;
    // This is a lower bound. The exact checks follow, split by kind of question.
    ASSERT_GE(asked.size(), 26u);
    EXPECT_EQ(asked[0], "sections");
    EXPECT_EQ(asked[1], "rows0");
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "height"), 22);
    // rfind at position 0 acts as a prefix test for "cell".
    EXPECT_EQ(std::count_if(asked.begin(), asked.end(), [](auto& a) { return a.rfind("cell", 0) == 0; }), 10);
    // Row 9 is the tenth and last visible row, so it is asked for last.
    EXPECT_EQ(asked.back(), "cell0.9");
    EXPECT_EQ(table->contentSize().height, 22 * 60);
    EXPECT_EQ(screen->cellsMade, 10);

    // Scrolling to the end reuses cells that left the screen.
    table->scrollToRow({1, 1}, TableViewScrollPosition::Bottom, false);
    EXPECT_EQ(table->contentOffset().y, 22 * 60 - 568);
    auto visible = table->indexPathsForVisibleRows();
    EXPECT_EQ(visible.back(), (IndexPath{1, 1}));
    // The rows that scrolled in used cells that had left the screen, so no new cell was built.
    EXPECT_EQ(screen->cellsMade, 10);
    // Row 0 is off screen, so the table holds no cell for it.
    EXPECT_EQ(table->cellForRow({0, 0}), nullptr);
    // Section 1 starts after section 0's 20 rows, at y = 1200.
    EXPECT_EQ(table->rectForRow({1, 0}), (Rect{0, 20 * 60, 320, 60}));
    // y = 1259 is the last point inside row {1, 0}. y = 1320 is the content's end, which belongs
    // to no row.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 20 * 60 + 59}), (IndexPath{1, 0}));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 22 * 60}), std::nullopt);
}

// Without a delegate height, rowHeight applies: 3 × 50 = 150. A 30-point header adds 30 and pushes
// the first row down to y = 30. Layout stretches the header to the table's 320-point width, and
// the 400-point frame shows all three rows.
TEST_F(TableViewTest, DefaultHeightWhenDelegateDoesNotAnswer) {
    struct Plain : TableViewDataSource {
        int64_t numberOfRows(TableView&, int64_t) override { return 3; }
        std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath) override {
            return std::make_shared<TableViewCell>();
        }
    };
    auto ds = std::make_shared<Plain>();
    auto t = std::make_shared<TableView>(Rect{0, 0, 320, 400});
    t->setDataSource(ds);
    t->setRowHeight(50);
    EXPECT_EQ(t->numberOfRows(0), 3);
    EXPECT_EQ(t->contentSize().height, 150);
    auto header = std::make_shared<View>(Rect{0, 0, 1, 30});
    t->setTableHeaderView(header);
    EXPECT_EQ(t->contentSize().height, 180);
    EXPECT_EQ(t->rectForRow({0, 0}).y(), 30);
    t->layoutIfNeeded();
    EXPECT_EQ(t->visibleCells().size(), 3u);
    EXPECT_EQ(header->frame().width(), 320);
}

// Tapping a second row deselects the first, and the delegate hears about both. Programmatic
// deselection is not reported, and with selection disabled a tap reaches the delegate no more.
TEST_F(TableViewTest, TapSelectsAndTellsTheDelegate) {
    ASSERT_TRUE(ui::testing::selectRow(table, {0, 1}));
    EXPECT_EQ(screen->selectedLog, (std::vector<IndexPath>{IndexPath{0, 1}}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
    EXPECT_TRUE(table->cellForRow({0, 1})->isSelected());
    ASSERT_TRUE(ui::testing::selectRow(table, {0, 2}));
    EXPECT_EQ(screen->deselectedLog, (std::vector<IndexPath>{IndexPath{0, 1}}));
    EXPECT_FALSE(table->cellForRow({0, 1})->isSelected());
    // Programmatic changes tell nobody.
    table->deselectRow({0, 2}, true);
    EXPECT_EQ(screen->deselectedLog.size(), 1u);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    table->setAllowsSelection(false);
    // The tap still succeeds, but selectedLog stays at its two earlier entries.
    ASSERT_TRUE(ui::testing::selectRow(table, {0, 0}));
    EXPECT_EQ(screen->selectedLog.size(), 2u);
}

// Swipe delete asks the data source again for counts and heights, and a selection below the
// deleted row shifts up with its data. Deleting the selected row clears the selection. In editing
// mode the row's delete control leads to the same commit, and no delete is offered when the data
// source cannot commit.
TEST_F(TableViewTest, SwipeDeleteAsksAgainAndKeepsSelectionRules) {
    screen->rows = {{"a", "b", "c", "d"}};
    table->reloadData();
    // The selection is set programmatically on d, the row that should move when b is deleted.
    table->selectRow(IndexPath{0, 3}, false, TableViewScrollPosition::None);
    ASSERT_TRUE(ui::testing::commitDelete(table, {0, 1}));
    ui::testing::runUntilIdle();
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(table->contentSize().height, 3 * 60);
    // The data source was asked again for the counts and heights.
    EXPECT_NE(std::find(screen->asked.begin(), screen->asked.end(), "rows0"), screen->asked.end());
    // One height question per remaining row: 3.
    EXPECT_EQ(std::count(screen->asked.begin(), screen->asked.end(), "height"), 3);
    // The selected row moved up with its data.
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    EXPECT_TRUE(table->cellForRow({0, 2})->isSelected());

    // Deleting the selected row drops the selection.
    ASSERT_TRUE(ui::testing::commitDelete(table, {0, 2}));
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_EQ(texts(), (std::vector<std::string>{"a", "c"}));

    // While editing, the row's delete control leads to the same confirmation.
    table->setEditing(true, true);
    EXPECT_TRUE(table->cellForRow({0, 0})->editingControl());
    ASSERT_TRUE(ui::testing::commitDelete(table, {0, 0}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"c"}));
    table->setEditing(false, true);
    EXPECT_FALSE(table->cellForRow({0, 0})->editingControl());
    // The model is now {"c", "e"}, two rows, which the last check expects to be unchanged.
    screen->rows[0].push_back("e");
    table->reloadData();

    // A data source that cannot commit offers no swipe delete.
    screen->deletable = false;
    EXPECT_FALSE(ui::testing::commitDelete(table, {0, 0}));
    EXPECT_EQ(texts().size(), 2u);
}

// In editing mode with multiple selection, tapping toggles rows. The selection is listed in index
// order, and tapping a selected row deselects it and tells the delegate.
TEST_F(TableViewTest, MultipleSelectionWhileEditingToggles) {
    table->setAllowsMultipleSelectionDuringEditing(true);
    table->setEditing(true, false);
    ASSERT_TRUE(ui::testing::selectRow(table, {0, 0}));
    ASSERT_TRUE(ui::testing::selectRow(table, {0, 2}));
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 0}, {0, 2}}));
    ASSERT_TRUE(ui::testing::selectRow(table, {0, 0}));
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 2}}));
    EXPECT_EQ(screen->deselectedLog, (std::vector<IndexPath>{{0, 0}}));
}

// An insert at the top pushes the selected row down by one. When the announced deletions do not
// match the model's new row count (4 rows minus 2, but only one announced), the table reloads from
// the data source instead of applying the change.
TEST_F(TableViewTest, InsertAndMismatchedUpdates) {
    screen->rows[0].insert(screen->rows[0].begin(), "new");
    // The model already holds "new" at row 0 when the selection is set there. After the insert,
    // that same selection reads {0, 1}.
    table->selectRow(IndexPath{0, 0}, false, TableViewScrollPosition::None);
    table->insertRows({{0, 0}}, TableViewRowAnimation::Top);
    ui::testing::runUntilIdle();
    EXPECT_EQ(texts(), (std::vector<std::string>{"new", "a", "b", "c"}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));

    // The data source lost two rows but only one deletion is announced: the table reloads.
    screen->rows[0].resize(2);
    table->deleteRows({{0, 0}}, TableViewRowAnimation::Fade);
    ui::testing::runUntilIdle();
    EXPECT_EQ(texts(), (std::vector<std::string>{"new", "a"}));
    EXPECT_EQ(table->numberOfRows(0), 2);
}

// A pull reports offsets down to at least the pulled distance, then ends dragging and springs back
// to 0.
TEST_F(TableViewTest, PullAndScrollDelegate) {
    struct Watcher : TableViewDelegate {
        double lowest = 0;
        bool ended = false;
        // lowest starts at 0 and only moves down, so it ends as the deepest offset seen.
        void scrollViewDidScroll(ScrollView& s) override { lowest = std::min(lowest, s.contentOffset().y); }
        void scrollViewDidEndDragging(ScrollView&, bool) override { ended = true; }
    };
    auto watcher = std::make_shared<Watcher>();
    table->setDelegate(watcher);
    ASSERT_TRUE(ui::testing::pull(table, 80));
    EXPECT_LE(watcher->lowest, -80);
    EXPECT_TRUE(watcher->ended);
    EXPECT_EQ(table->contentOffset().y, 0);  // sprang back
}

}  // namespace
