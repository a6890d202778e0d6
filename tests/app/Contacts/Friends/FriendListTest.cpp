// The friend list on the launched application: sections, the badge, the own entry, search, chat,
// delete and block against friends on the local messaging service.
#include "tests/app/Contacts/Friends/FriendsTestSupport.h"

#include "app/Chat/ChatViewController.h"
#include "app/Chat/NBSearchDisplayController.h"
#include "app/Contacts/ContactsViewController.h"
#include "app/Contacts/NBSearchBar.h"
#include "app/Contacts/RealtimeSearchUtil.h"
#include "app/Views/UIViewController+HUD.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/Label.h"
#include "sdk/ChatManager/NBBuddy.h"

namespace {

using friendstest::FriendsTest;
namespace t = ui::testing;

class FriendListTest : public FriendsTest {
protected:
    std::shared_ptr<ContactsViewController> showList() {
        auto list = std::make_shared<ContactsViewController>();
        list->setHidesBottomBarWhenPushed(true);
        currentNav()->pushViewController(list, false);
        t::runUntilIdle();
        return list;
    }
    // The user names of the rows, section by section.
    static std::vector<std::string> rowNames(const ContactsViewController& list) {
        std::vector<std::string> names;
        for (const auto& section : list.dataSource())
            for (const auto& buddy : section) names.push_back(buddy->username());
        return names;
    }
    static std::optional<ui::IndexPath> rowOf(const ContactsViewController& list, const std::string& name) {
        for (size_t s = 0; s < list.dataSource().size(); ++s)
            for (size_t r = 0; r < list.dataSource()[s].size(); ++r)
                if (list.dataSource()[s][r]->username() == name) return ui::IndexPath{int64_t(s) + 1, int64_t(r)};
        return std::nullopt;
    }
    static std::vector<std::string> searchFor(ContactsViewController& list, const std::string& text) {
        auto field = list.searchBar()->searchField();
        EXPECT_TRUE(t::type(field, std::string(platform::utf16Length(field->text()), '\b') + text));
        RealtimeSearchUtil::currentUtil().searchQueue()->sync([] {});
        t::runUntilIdle();
        std::vector<std::string> found;
        for (const auto& record : list.searchController()->resultsSource())
            found.push_back(std::any_cast<std::shared_ptr<NBBuddy>>(record)->username());
        return found;
    }
    static std::string sectionTitleOf(ContactsViewController& list, const std::string& name) {
        auto row = rowOf(list, name);
        return row ? list.sectionTitles()[size_t(row->section - 1)] : "";
    }
};

TEST_F(FriendListTest, OwnEntrySectionsIndexBadgeAndTheOwnEntrysRefusals) {
    launchChatting();
    auto list = showList();
    EXPECT_EQ(list->navigationItem().title(), "联系人");
    // No friends: the own entry alone, built as the screen loads.
    EXPECT_EQ(rowNames(*list), std::vector<std::string>{me.name});
    EXPECT_EQ(sectionTitleOf(*list, me.name), "M");
    auto& table = *list->tableView();
    EXPECT_EQ(list->sectionIndexTitles(table), std::vector<std::string>{"M"});
    EXPECT_EQ(list->sectionForSectionIndexTitle(table, "M", 0), rowOf(*list, me.name)->section);
    EXPECT_EQ(list->heightForHeader(table, 0), 0);
    EXPECT_EQ(list->heightForHeader(table, rowOf(*list, me.name)->section), 22);

    const auto sections = list->sortDataArray(
        {NBBuddy::buddyWithUsername("张三"), NBBuddy::buddyWithUsername("42"), NBBuddy::buddyWithUsername("bob")});
    auto titleOf = [&](size_t s) { return list->sectionTitles()[s]; };
    for (size_t s = 0; s < sections.size(); ++s)
        for (const auto& buddy : sections[s]) {
            const std::string expected = buddy->username() == "张三" ? "Z" : buddy->username() == "42" ? "#" : "B";
            EXPECT_EQ(titleOf(s), expected) << buddy->username();
        }

    // The badge counts the pending applications.
    auto badge = list->unapplyCountLabel();
    EXPECT_TRUE(badge->isHidden());
    for (const char* user : {"u1", "u2", "u3"})
        ApplyViewController::shareController()->addNewApply({{"username", user}, {"applyStyle", 0}});
    list->viewWillAppear(false);
    EXPECT_FALSE(badge->isHidden());
    EXPECT_EQ(badge->text(), "3");
    EXPECT_GE(badge->frame().width(), 20);
    ApplyViewController::shareController()->clear();
    list->reloadApplyView();
    EXPECT_TRUE(badge->isHidden());

    // The own entry: no chat, no deletion, no block sheet; nor a sheet for the groups row.
    const auto own = *rowOf(*list, me.name);
    EXPECT_TRUE(t::selectRow(list->tableView(), own));
    ASSERT_FALSE(t::alerts().empty());
    EXPECT_EQ(t::alerts().back()->message(), platform::localizedString("friend.notChatSelf"));
    t::answerAlert(0);
    EXPECT_TRUE(t::commitDelete(list->tableView(), own));
    ASSERT_FALSE(t::alerts().empty());
    EXPECT_EQ(t::alerts().back()->message(), platform::localizedString("friend.notDeleteSelf"));
    t::answerAlert(0);
    EXPECT_EQ(rowNames(*list), std::vector<std::string>{me.name});
    list->cellImageViewLongPressAtIndexPath(own);
    list->cellImageViewLongPressAtIndexPath({0, 1});
    EXPECT_TRUE(t::sheets().empty());
    EXPECT_FALSE(list->currentLongPressIndex());
}

TEST_F(FriendListTest, FriendsAreSearchedChattedWithDeletedAndBlocked) {
    launchChatting();
    auto alice = peer("alice"), lily = peer("lily"), carol = peer("carol");
    befriend(alice);
    befriend(lily);
    befriend(carol);
    auto list = showList();
    for (const auto* p : {&alice, &lily, &carol}) EXPECT_TRUE(rowOf(*list, p->user.name)) << p->user.name;

    // "li" finds alice and lily, in any letter case; a popped search gets nothing.
    auto found = searchFor(*list, "LI");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{alice.user.name, lily.user.name}));
    searchFor(*list, "");  // an empty text takes the results table away
    list->cancelButtonClicked(*list->searchBar());
    t::runUntilIdle();

    // A tap opens the chat with that friend.
    EXPECT_TRUE(t::selectRow(list->tableView(), *rowOf(*list, alice.user.name)));
    t::runUntilIdle();
    auto chatScreen = std::dynamic_pointer_cast<ChatViewController>(currentNav()->viewControllers().back());
    ASSERT_TRUE(chatScreen);
    EXPECT_EQ(chatScreen->title(), alice.user.name);
    currentNav()->popViewController(false);
    t::runUntilIdle();

    // Blocking lily: the row leaves when the block list comes back.
    auto lilyRow = *rowOf(*list, lily.user.name);
    list->cellImageViewLongPressAtIndexPath(lilyRow);
    ASSERT_FALSE(t::sheets().empty());
    EXPECT_TRUE(t::answerSheet(platform::localizedString("friend.block")));
    EXPECT_FALSE(list->currentLongPressIndex());
    EXPECT_TRUE(waitFor([&] { return !rowOf(*list, lily.user.name); }, 60));
    auto blocked = chat()->blockedList().value_or(std::vector<std::string>{});
    EXPECT_NE(std::find(blocked.begin(), blocked.end(), lily.user.name), blocked.end());
    // The row leaves with the block list's update, the progress panel with the block's own answer,
    // which may come later; until then the panel stands over the list.
    EXPECT_TRUE(waitFor([&] { return !HUD(*list) || !HUD(*list)->isShown(); }, 60));
    t::advance(1);  // the progress panel fades out

    // Deleting alice: gone on the service, with her conversation.
    chat()->conversationForChatter(alice.user.name, false);
    EXPECT_TRUE(t::commitDelete(list->tableView(), *rowOf(*list, alice.user.name)));
    EXPECT_TRUE(waitFor([&] { return !rowOf(*list, alice.user.name); }, 30));
    EXPECT_FALSE(isHeldFriend(alice.user.name));
    for (const auto& conversation : chat()->conversations()) EXPECT_NE(conversation->chatter(), alice.user.name);
    t::advance(1);

    // Not logged in: the hint with the SDK's text, and the row stays.
    ASSERT_TRUE(logOff());
    EXPECT_TRUE(t::commitDelete(list->tableView(), *rowOf(*list, carol.user.name)));
    EXPECT_TRUE(waitFor([] { return !t::hints().empty() && t::hints().back() == "删除失败：Not logged"; }, 30));
    EXPECT_TRUE(rowOf(*list, carol.user.name));
}

TEST_F(FriendListTest, APoppedScreenGetsNoSearchResultOrCompletion) {
    launchChatting();
    std::weak_ptr<ContactsViewController> weak;
    {
        auto list = showList();
        weak = list;
        auto field = list->searchBar()->searchField();
        t::type(field, "m");
        currentNav()->popViewController(false);
    }
    t::runUntilIdle();
    RealtimeSearchUtil::currentUtil().searchQueue()->sync([] {});
    t::runUntilIdle();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
