// The group list on the launched application: the fixed rows, the groups of the local list redrawn
// on the chat manager's events, the search, the chats it opens and the pull that asks the server.
#include "tests/app/Contacts/Groups/GroupsTestSupport.h"

#include <chrono>

#include "app/Chat/ChatViewController.h"
#include "app/Chat/NBSearchDisplayController.h"
#include "app/Contacts/ContactsViewController.h"
#include "app/Contacts/GroupListViewController.h"
#include "app/Contacts/NBSearchBar.h"
#include "app/Contacts/RealtimeSearchUtil.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/Label.h"
#include "platform/ui/RefreshHeader.h"

namespace {

using groupstest::GroupsTest;
namespace t = ui::testing;

class GroupListTest : public GroupsTest {
protected:
    static std::string rowText(GroupListViewController& list, ui::IndexPath indexPath) {
        return list.cellForRow(*list.tableView(), indexPath)->textLabel()->text();
    }
    static std::vector<std::string> rowTexts(GroupListViewController& list) {
        std::vector<std::string> texts;
        for (int64_t row = 0; row < list.numberOfRows(*list.tableView(), 1); ++row)
            texts.push_back(rowText(list, {1, row}));
        return texts;
    }
    static std::vector<std::string> search(GroupListViewController& list, const std::string& text) {
        auto field = list.searchBar()->searchField();
        EXPECT_TRUE(t::type(field, std::string(platform::utf16Length(field->text()), '\b') + text));
        RealtimeSearchUtil::currentUtil().searchQueue()->sync([] {});
        t::runUntilIdle();
        std::vector<std::string> found;
        auto results = list.searchController()->searchResultsTableView();
        for (int64_t row = 0; row < int64_t(list.searchController()->resultsSource().size()); ++row)
            found.push_back(list.searchController()->cellForRow(*results, {0, row})->textLabel()->text());
        return found;
    }
    // A fetch of my groups asked after the list's: the SDK answers them in order, so once this one
    // is answered the list has had its answer. One asked while the list's is under way is refused
    // at once (cancelled), before that answer: it is asked again.
    static bool fetchedAfterTheList() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < giveUp) {
            std::optional<std::optional<NBError>> outcome;
            chat()->asyncFetchMyGroupsListWithCompletion([&](const auto&, const auto& error) { outcome = error; },
                                                         nullptr);
            if (!waitFor([&] { return outcome.has_value(); }, 60)) return false;
            if (!*outcome || (*outcome)->errorCode() != int64_t(NBErrorCode::Cancelled)) return true;
            waitFor([] { return false; }, 0.05);
        }
        return false;
    }
};

TEST_F(GroupListTest, FixedRowsGroupsOnEventsSearchAndChats) {
    launchChatting();
    auto owner = peer("owner");
    const std::string named = peerGroup(owner, "考研数学群", NBGroupStylePublicOpenJoin);
    const std::string nameless = peerGroup(owner, "", NBGroupStylePublicOpenJoin);

    // The friend list's groups row makes the list once and reloads it on every later opening.
    auto friends = show(std::make_shared<ContactsViewController>());
    EXPECT_TRUE(t::selectRow(friends->tableView(), {0, 1}));
    t::runUntilIdle();
    auto list = std::dynamic_pointer_cast<GroupListViewController>(top());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), platform::localizedString("title.group"));
    auto& table = *list->tableView();
    EXPECT_EQ(rowText(*list, {0, 0}), platform::localizedString("group.create.group"));
    EXPECT_EQ(rowText(*list, {0, 1}), platform::localizedString("group.create.join"));
    EXPECT_EQ(list->numberOfRows(table, 1), 0);
    EXPECT_EQ(list->heightForHeader(table, 0), 0);
    EXPECT_EQ(list->heightForHeader(table, 1), 22);
    EXPECT_EQ(list->viewForHeader(table, 1)->frame().height(), 22);

    // Joined through the SDK meanwhile: the list event redraws; a nameless group shows its id.
    joinPublic(named);
    joinPublic(nameless);
    ASSERT_TRUE(waitFor([&] { return list->dataSource().size() == 2; }, 30));
    auto texts = rowTexts(*list);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{nameless, "考研数学群"}));

    // An information event with an error redraws nothing; a list event with one redraws.
    currentNav()->popViewController(false);
    t::runUntilIdle();
    const std::string later = peerGroup(owner, "later", NBGroupStylePublicOpenJoin);
    joinPublic(later);  // its events wait on the main queue
    list->groupDidUpdateInfo(myGroup(later), NBError(404, "You are not a member of this group"));
    EXPECT_EQ(list->dataSource().size(), 2u);
    list->didUpdateGroupList(std::nullopt, NBError(1004, "server timeout"));
    EXPECT_EQ(list->dataSource().size(), 3u);
    EXPECT_TRUE(t::selectRow(friends->tableView(), {0, 1}));
    t::runUntilIdle();
    EXPECT_EQ(top(), list);

    // A row opens the group's chat titled with its subject.
    const auto rows = rowTexts(*list);
    const auto row = std::find(rows.begin(), rows.end(), "考研数学群") - rows.begin();
    EXPECT_TRUE(t::selectRow(list->tableView(), {1, row}));
    t::runUntilIdle();
    auto chatScreen = std::dynamic_pointer_cast<ChatViewController>(top());
    ASSERT_TRUE(chatScreen);
    EXPECT_EQ(chatScreen->chatter(), named);
    EXPECT_TRUE(chatScreen->isChatGroup());
    EXPECT_EQ(chatScreen->title(), "考研数学群");
    EXPECT_TRUE(chatScreen->hidesBottomBarWhenPushed());
    currentNav()->popViewController(false);
    t::runUntilIdle();

    // The search compares subjects; a nameless group's result row has no text.
    EXPECT_TRUE(list->searchBarShouldBeginEditing(*list->searchBar()));
    EXPECT_EQ(search(*list, "数学"), std::vector<std::string>{"考研数学群"});
    const auto all = search(*list, "");
    EXPECT_EQ(std::count(all.begin(), all.end(), ""), 1);
    search(*list, "数学");
    EXPECT_TRUE(t::selectRow(list->searchController()->searchResultsTableView(), {0, 0}));
    t::runUntilIdle();
    auto fromResult = std::dynamic_pointer_cast<ChatViewController>(top());
    ASSERT_TRUE(fromResult);
    EXPECT_EQ(fromResult->chatter(), named);
    EXPECT_TRUE(fromResult->isChatGroup());
    EXPECT_FALSE(fromResult->hidesBottomBarWhenPushed());
    currentNav()->popViewController(false);
    list->cancelButtonClicked(*list->searchBar());
    t::runUntilIdle();
    EXPECT_EQ(list->searchBar()->text(), "");
}

TEST_F(GroupListTest, APullClosesAtOnceAndOnlyTheServersAnswerChangesTheRows) {
    launchChatting();
    // The login's own fetch of my groups is answered first: asked before the group was made, its
    // answer (no group) would take the group out of the list after the pull.
    ASSERT_TRUE(waitFor([] { return chat()->hasFetchedMyGroupsFromServer(); }, 60));
    // The member's own group, which the server lists among the member's groups (a public group only
    // joined is not: the member is an occupant there, not a member).
    const std::string id = ownGroup("pulled", NBGroupStylePublicOpenJoin)->groupId();
    auto list = show(std::make_shared<GroupListViewController>());
    ASSERT_TRUE(waitFor([&] { return list->dataSource().size() == 1; }, 30));

    // The header closes at once; the rows stay until the server's answer, which holds the group.
    const auto before = list->dataSource();
    list->refreshControl()->beginRefreshing();
    list->refreshControl()->sendActionsForControlEvents(ui::ValueChanged);
    EXPECT_FALSE(list->refreshControl()->isRefreshing());
    EXPECT_EQ(list->dataSource(), before);
    EXPECT_TRUE(fetchedAfterTheList());
    ASSERT_EQ(list->dataSource().size(), 1u);
    EXPECT_EQ(list->dataSource()[0]->groupId(), id);

    // Logged off, the fetch fails and nothing changes.
    ASSERT_TRUE(logOff());
    // Group events still under way reload the list from the logged-off SDK: a round trip first.
    fetchedAfterTheList();
    const auto held = list->dataSource();
    list->refreshControl()->sendActionsForControlEvents(ui::ValueChanged);
    fetchedAfterTheList();
    EXPECT_EQ(list->dataSource(), held);
}

}  // namespace
