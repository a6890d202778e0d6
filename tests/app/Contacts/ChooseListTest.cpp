// The multi-select list: sectioning by the collation, headers and index, marking and finishing.
#include <gtest/gtest.h>

#include "app/Contacts/NBChooseViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/Testing.h"

namespace {

namespace t = ui::testing;
using Records = NBChooseViewController::Records;

// Every record in these tests holds a std::string inside std::any; any_cast throws
// std::bad_any_cast for any other type.
std::vector<std::string> chooseTexts(const Records& records) {
    std::vector<std::string> texts;
    for (const auto& record : records) texts.push_back(std::any_cast<std::string>(record));
    return texts;
}

// Reports that it answers both optional callbacks, returns the fixture's records when the list
// loads, and keeps each finished selection as strings in call order.
class ChooseListDelegate : public NBChooseViewDelegate {
public:
    bool respondsToLoadDataSource() const override { return true; }
    Records viewControllerLoadDataSource(NBChooseViewController&) override { return records; }
    bool respondsToDidFinishSelectedSources() const override { return true; }
    void viewControllerDidFinishSelectedSources(NBChooseViewController&, const Records& selected) override {
        finished.push_back(chooseTexts(selected));
    }
    Records records;
    std::vector<std::vector<std::string>> finished;
};

// Five records cover upper and lower case, a CJK name and a digit-led string. The comparison uses
// std::string order, so "Alice" sorts before "amy". The list is pushed over a root controller and
// run until idle, which gives it time to load its data from the delegate.
class ChooseListTest : public ::testing::Test {
protected:
    void SetUp() override {
        t::setUp();
        delegate = std::make_shared<ChooseListDelegate>();
        delegate->records = {std::string("bob"), std::string("Alice"), std::string("张三"), std::string("amy"),
                             std::string("42")};
        list = std::make_shared<NBChooseViewController>();
        list->setDelegate(delegate);
        list->setObjectComparisonStringBlock([](const std::any& r) { return std::any_cast<std::string>(r); });
        list->setComparisonObjectSelector([](const std::any& a, const std::any& b) {
            const auto x = std::any_cast<std::string>(a), y = std::any_cast<std::string>(b);
            return x < y    ? NBComparisonResult::Ascending
                   : x == y ? NBComparisonResult::Same
                            : NBComparisonResult::Descending;
        });
        auto root = std::make_shared<ui::ViewController>();
        nav = ui::NavigationController::withRoot(root);
        t::showInWindow(nav);
        nav->pushViewController(list, false);
        t::runUntilIdle();
    }
    // Returns the position of a section title, or the number of titles when the title is absent.
    int64_t sectionOf(const std::string& title) {
        const auto& titles = list->sectionTitles();
        return int64_t(std::find(titles.begin(), titles.end(), title) - titles.begin());
    }
    std::shared_ptr<ChooseListDelegate> delegate;
    std::shared_ptr<NBChooseViewController> list;
    std::shared_ptr<ui::NavigationController> nav;
};

// There are 27 sections, A to Z followed by "#". 张三 falls under Z, 42 under "#", and Alice and amy
// share A in comparison order. Empty sections have no header (height 0, no view) and no index
// entry until setShowAllIndex(true). sectionForString returns -1 for absent or empty text.
TEST_F(ChooseListTest, RecordsAreSectionedByTheirUpperCaseInitialAndSorted) {
    auto& table = *list->tableView();
    ASSERT_EQ(list->dataSource().size(), 27u);
    EXPECT_EQ(chooseTexts(list->dataSource()[size_t(sectionOf("A"))]), (std::vector<std::string>{"Alice", "amy"}));
    EXPECT_EQ(chooseTexts(list->dataSource()[size_t(sectionOf("Z"))]), std::vector<std::string>{"张三"});
    EXPECT_EQ(chooseTexts(list->dataSource()[size_t(sectionOf("#"))]), std::vector<std::string>{"42"});
    // Only filled sections have a header and an index entry, and an entry leads to its section.
    EXPECT_EQ(list->sectionIndexTitles(table), (std::vector<std::string>{"A", "B", "Z", "#"}));
    EXPECT_EQ(list->heightForHeader(table, sectionOf("A")), 22);
    EXPECT_EQ(list->heightForHeader(table, sectionOf("C")), 0);
    EXPECT_EQ(list->viewForHeader(table, sectionOf("C")), nullptr);
    auto header = list->viewForHeader(table, sectionOf("B"));
    ASSERT_TRUE(header);
    auto labels = t::find<ui::Label>(header);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->text(), "B");
    EXPECT_EQ(labels[0]->frame(), (ui::Rect{10, 0, 100, 22}));
    EXPECT_EQ(list->sectionForSectionIndexTitle(table, "Z", 2), sectionOf("Z"));
    EXPECT_EQ(list->sectionForSectionIndexTitle(table, "#", 3), sectionOf("#"));
    EXPECT_EQ(list->heightForRow(table, {0, 0}), 50);

    list->setShowAllIndex(true);
    EXPECT_EQ(list->sectionIndexTitles(table).size(), 27u);
    EXPECT_EQ(list->heightForHeader(table, sectionOf("C")), 22);
    EXPECT_NE(list->viewForHeader(table, sectionOf("C")), nullptr);

    EXPECT_EQ(list->sectionForString(std::nullopt), -1);
    EXPECT_EQ(list->sectionForString(""), -1);
    EXPECT_EQ(list->sectionForString("zed"), sectionOf("Z"));
    EXPECT_EQ(list->sectionForString("李"), sectionOf("L"));
}

// Without the comparison-string block no record can be placed, so all sections stay empty, no
// index titles appear and header heights are 0.
TEST_F(ChooseListTest, WithoutTheTextBlockEverySectionIsEmpty) {
    auto bare = std::make_shared<NBChooseViewController>();
    bare->setDelegate(delegate);
    nav->pushViewController(bare, false);
    t::runUntilIdle();
    for (const auto& section : bare->dataSource()) EXPECT_TRUE(section.empty());
    EXPECT_TRUE(bare->sectionIndexTitles(*bare->tableView()).empty());
    EXPECT_EQ(bare->heightForHeader(*bare->tableView(), 0), 0);
}

// The first tap on the right button starts editing. Selecting a marked row again unmarks it. The
// second tap hands the marks to the delegate in marking order (amy, then Alice) and pops the list
// back to the root.
TEST_F(ChooseListTest, MarkedRowsGoToTheDelegateInMarkingOrderThenTheScreenCloses) {
    auto button = list->rightButton();
    EXPECT_EQ(button->title(), platform::localizedString("choose"));
    EXPECT_TRUE(t::tap(button));
    EXPECT_TRUE(list->tableView()->isEditing());
    const ui::IndexPath amy{sectionOf("A"), 1}, bob{sectionOf("B"), 0}, alice{sectionOf("A"), 0};
    EXPECT_TRUE(t::selectRow(list->tableView(), amy));
    EXPECT_TRUE(t::selectRow(list->tableView(), bob));
    EXPECT_TRUE(t::selectRow(list->tableView(), alice));
    EXPECT_TRUE(t::selectRow(list->tableView(), bob));  // unmarks
    EXPECT_TRUE(t::tap(button));
    t::runUntilIdle();
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_EQ(delegate->finished[0], (std::vector<std::string>{"amy", "Alice"}));
    EXPECT_EQ(t::navStack(nav).size(), 1u);
}

// With a selection block set, a selected row's record goes to the block instead of being marked.
// Deselecting still removes a path that selectedIndexPaths already holds, since that accessor
// returns the list itself for direct edits.
TEST_F(ChooseListTest, TheSelectionBlockTakesOverMarkingButUnmarkingStillRemoves) {
    std::vector<std::string> picked;
    list->setDidSelectRowAtIndexPathCompletion(
        [&](const std::any& r) { picked.push_back(std::any_cast<std::string>(r)); });
    list->selectedIndexPaths().push_back({sectionOf("B"), 0});
    list->tableView()->setEditing(true, false);
    EXPECT_TRUE(t::selectRow(list->tableView(), {sectionOf("A"), 0}));
    EXPECT_EQ(picked, std::vector<std::string>{"Alice"});
    list->didDeselectRow(*list->tableView(), {sectionOf("B"), 0});
    EXPECT_TRUE(list->selectedIndexPaths().empty());

    // Finishing with nothing marked still hands over a list, and closes.
    list->doneAction();
    t::runUntilIdle();
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_TRUE(delegate->finished[0].empty());
    EXPECT_EQ(t::navStack(nav).size(), 1u);
}

}  // namespace
