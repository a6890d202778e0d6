// The contact picker on the launched application, over friends on the local messaging service:
// fixed names, marking in the list and in the search, the tile strip and the hand-over.
#include "tests/app/Contacts/Friends/FriendsTestSupport.h"

#include "app/Chat/NBRemarkImageView.h"
#include "app/Chat/NBSearchDisplayController.h"
#include "app/Contacts/ContactSelectionViewController.h"
#include "app/Contacts/NBSearchBar.h"
#include "app/Contacts/RealtimeSearchUtil.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"
#include "sdk/ChatManager/NBBuddy.h"

namespace {

using friendstest::FriendsTest;
namespace t = ui::testing;

// Collects the picker's hand-overs. Each call appends the user names of the delivered records as
// one entry of finished, so a test can count the hand-overs and compare what each one held.
class PickerDelegate : public NBChooseViewDelegate {
public:
    bool respondsToDidFinishSelectedSources() const override { return true; }
    void viewControllerDidFinishSelectedSources(NBChooseViewController&, const Records& selected) override {
        std::vector<std::string> names;
        // Each record must hold a std::shared_ptr<NBBuddy>. A record of any other type makes
        // std::any_cast throw std::bad_any_cast.
        for (const auto& record : selected)
            names.push_back(std::any_cast<std::shared_ptr<NBBuddy>>(record)->username());
        finished.push_back(names);
    }
    std::vector<std::vector<std::string>> finished;
};

class PickerTest : public FriendsTest {
protected:
    // Gives the tile strip's names in subview order. Only NBRemarkImageView subviews of the footer
    // scroll view count, and each contributes its remark.
    static std::vector<std::string> tileNames(const ContactSelectionViewController& picker) {
        std::vector<std::string> names;
        for (const auto& view : picker.footerScrollView()->subviews())
            if (auto tile = std::dynamic_pointer_cast<NBRemarkImageView>(view)) names.push_back(tile->remark());
        return names;
    }
    // Section and row come straight from the dataSource indexes, with no offset. The first match
    // wins, and a name found in no section gives nullopt.
    static std::optional<ui::IndexPath> rowOf(ContactSelectionViewController& picker, const std::string& name) {
        const auto& sections = picker.dataSource();
        for (size_t s = 0; s < sections.size(); ++s)
            for (size_t r = 0; r < sections[s].size(); ++r)
                if (std::any_cast<std::shared_ptr<NBBuddy>>(sections[s][r])->username() == name)
                    return ui::IndexPath{int64_t(s), int64_t(r)};
        return std::nullopt;
    }
    // A name counts as marked only if it has a main-table row and that exact index path is among
    // the table's selected rows. A choice made in the search results counts only once it shows up
    // there.
    static bool isMarked(ContactSelectionViewController& picker, const std::string& name) {
        auto rows = picker.tableView()->indexPathsForSelectedRows();
        auto row = rowOf(picker, name);
        return row && std::find(rows.begin(), rows.end(), *row) != rows.end();
    }
    // The expected done title. Zero gives the plain "ok" text; any other count is formatted into
    // doneWithCount, so 2 fills that template with "2".
    static std::string doneTitle(size_t n) {
        return n == 0 ? platform::localizedString("ok")
                      : platform::formatText(platform::localizedString("doneWithCount"), {std::to_string(n)});
    }
};

TEST_F(PickerTest, FixedNamesMarksSearchTilesAndHandOver) {
    launchChatting();
    auto alice = peer("alice"), bob = peer("bob");
    befriend(alice);
    befriend(bob);
    auto delegate = std::make_shared<PickerDelegate>();
    // "nobody" is passed as a fixed name although it is no friend. Only bob, who has a row, is
    // expected marked and tiled.
    auto picker = std::make_shared<ContactSelectionViewController>(std::vector<std::string>{bob.user.name, "nobody"});
    picker->setDelegate(delegate);
    picker->setHidesBottomBarWhenPushed(true);
    currentNav()->pushViewController(picker, false);
    t::runUntilIdle();

    // The fixed friend shows chosen, counted and not editable; an unlisted fixed name is skipped.
    EXPECT_TRUE(isMarked(*picker, bob.user.name));
    EXPECT_EQ(tileNames(*picker), std::vector<std::string>{bob.user.name});
    EXPECT_EQ(picker->doneButton()->title(), doneTitle(1));
    EXPECT_FALSE(picker->canEditRow(*picker->tableView(), *rowOf(*picker, bob.user.name)));
    // Selecting the fixed row still reports success, but the row must stay marked.
    EXPECT_TRUE(t::selectRow(picker->tableView(), *rowOf(*picker, bob.user.name)));  // cannot be unmarked
    EXPECT_TRUE(isMarked(*picker, bob.user.name));

    // Marking alice in the search marks her main row, one tile.
    EXPECT_TRUE(picker->searchBarShouldBeginEditing(*picker->searchBar()));
    // The first Button among the search bar's subviews is taken as its cancel button. Once editing
    // begins, its title (empty if there is none) must read "ok".
    std::string cancelTitle;
    for (const auto& view : picker->searchBar()->subviews())
        if (auto button = std::dynamic_pointer_cast<ui::Button>(view)) {
            cancelTitle = button->title().value_or("");
            break;
        }
    EXPECT_EQ(cancelTitle, platform::localizedString("ok"));
    t::type(picker->searchBar()->searchField(), "ali");
    // Running an empty block synchronously on the search queue waits for the search the typing
    // queued. runUntilIdle then lets its result reach the results table.
    RealtimeSearchUtil::currentUtil().searchQueue()->sync([] {});
    t::runUntilIdle();
    auto results = picker->searchController()->searchResultsTableView();
    ASSERT_EQ(picker->searchController()->resultsSource().size(), 1u);
    EXPECT_TRUE(t::selectRow(results, {0, 0}));
    EXPECT_TRUE(isMarked(*picker, alice.user.name));
    // Choosing the same result a second time must not add a second tile.
    picker->searchController()->didSelectRow(*results, {0, 0});  // chosen again: still once
    EXPECT_EQ(tileNames(*picker), (std::vector<std::string>{bob.user.name, alice.user.name}));
    EXPECT_EQ(picker->doneButton()->title(), doneTitle(2));
    auto tiles = picker->footerScrollView()->subviews();
    // The second tile is expected at x 45 with a 45 by 45 frame, right after the first.
    EXPECT_EQ(tiles.back()->frame(), (ui::Rect{45, 0, 45, 45}));

    // The search emptied and cancelled: the results and the keyboard go away.
    t::type(picker->searchBar()->searchField(), "\b\b\b");
    picker->cancelButtonClicked(*picker->searchBar());
    t::runUntilIdle();
    EXPECT_TRUE(t::tap(picker->doneButton()));
    t::runUntilIdle();
    ASSERT_EQ(delegate->finished.size(), 1u);
    // Only alice is handed over. bob, fixed from the start, is not among the delivered records.
    EXPECT_EQ(delegate->finished[0], std::vector<std::string>{alice.user.name});
    EXPECT_NE(currentNav()->viewControllers().back(), picker);

    // Without a delegate the screen stays.
    auto bare = std::make_shared<ContactSelectionViewController>();
    bare->setHidesBottomBarWhenPushed(true);
    currentNav()->pushViewController(bare, false);
    t::runUntilIdle();
    EXPECT_EQ(bare->doneButton()->title(), doneTitle(0));
    EXPECT_TRUE(t::tap(bare->doneButton()));
    t::runUntilIdle();
    EXPECT_EQ(currentNav()->viewControllers().back(), bare);
}

}  // namespace
