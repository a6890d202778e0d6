// The group detail on the launched application, against real groups on the local messaging
// service: the member logged in as the owner or as a member, peers as SDK clients.
#include "tests/app/Contacts/Groups/GroupsTestSupport.h"

#include "app/Chat/ChatGroupDetailViewController.h"
#include "app/Chat/ChatNotifications.h"
#include "app/Chat/ChatViewController.h"
#include "app/Chat/ContactView.h"
#include "app/Contacts/ContactSelectionViewController.h"
#include "app/Contacts/GroupBansViewController.h"
#include "app/Contacts/GroupSettingViewController.h"
#include "app/Contacts/GroupSubjectChangingViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "sdk/ChatManager/NBBuddy.h"
#include "sdk/Model/NBConversation.h"

namespace {

using groupstest::FriendsPeer;
using groupstest::GroupsTest;
using groupstest::Json;
namespace t = ui::testing;
using Detail = ChatGroupDetailViewController;

class GroupDetailTest : public GroupsTest {
protected:
    static std::string key(const std::string& name) { return platform::localizedString(name); }
    // The screen pushed over the selected tab, once its first fetch has ended.
    static std::shared_ptr<Detail> detail(const std::string& groupId) {
        auto screen = show(std::make_shared<Detail>(groupId));
        EXPECT_TRUE(waitFor([&] { return !hudShown(*screen); }, 30));
        return screen;
    }
    // The grid's tiles, laid out in the window as a person sees them.
    static std::vector<std::shared_ptr<ContactView>> tiles(Detail& screen) {
        screen.tableView()->layoutIfNeeded();
        return t::find<ContactView>(screen.scrollView());
    }
    static std::vector<std::string> names(Detail& screen) {
        std::vector<std::string> remarks;
        for (const auto& tile : tiles(screen)) remarks.push_back(tile->remark());
        return remarks;
    }
    static bool addShown(Detail& screen) { return screen.addButton()->superview() == screen.scrollView(); }
    static std::vector<std::string> rowTexts(Detail& screen) {
        std::vector<std::string> texts;
        auto table = screen.tableView();
        for (int64_t row = 1; row < screen.numberOfRows(*table, 0); ++row)
            texts.push_back(screen.cellForRow(*table, {0, row})->textLabel()->text());
        return texts;
    }
    static std::string detailText(Detail& screen, int64_t row) {
        return screen.cellForRow(*screen.tableView(), {0, row})->detailTextLabel()->text();
    }
    static double rowHeight(Detail& screen, int64_t row) {
        return screen.heightForRow(*screen.tableView(), {0, row}).value_or(-1);
    }
    // The footer's buttons below the clear button.
    static std::vector<std::shared_ptr<ui::View>> footerButtons(Detail& screen) {
        return screen.footerView()->subviews();
    }
    static bool inGroups(FriendsPeer& peer, const std::string& id) {
        const auto reply = peer.client->request("groupList");
        for (const auto& group : reply["groups"])
            if (group.value("id", "") == id) return true;
        return false;
    }
    // A group the peer owns with the member and `others` invited; the member has joined it.
    std::string invitedInto(FriendsPeer& owner, const std::string& subject, NBGroupStyle style,
                            const std::vector<std::string>& others = {}) {
        std::vector<std::string> invitees{me.name};
        invitees.insert(invitees.end(), others.begin(), others.end());
        auto reply =
            owner.client->request("createGroup", Json{{"subject", subject}, {"invitees", invitees}, {"style", style}});
        EXPECT_TRUE(reply.is_object() && reply["group"].is_object()) << reply.dump();
        const std::string id = reply["group"].value("id", "");
        if (!waitFor([&] { return myGroup(id) != nullptr; }, 5)) {
            std::optional<NBError> error;
            chat()->acceptInvitationFromGroup(id, &error);
        }
        EXPECT_TRUE(waitFor([&] { return myGroup(id) != nullptr; }, 30));
        // The application tells of the group joined: its alert is answered.
        waitFor([] { return !t::alerts().empty(); }, 5);
        for (size_t shown = t::alerts().size(); shown > 0; --shown) t::answerAlert(0);
        return id;
    }
    // Counts a notification's posts with the group id they carry.
    struct Posts {
        explicit Posts(const std::string& name) {
            token = platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const platform::Notification& n) {
                    ids.push_back(chatnotifications::groupIdOf(n).value_or("<none>"));
                });
        }
        ~Posts() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
        platform::NotificationCenter::Token token;
        std::vector<std::string> ids;
    };
};

TEST_F(GroupDetailTest, TheOwnerSeesSixRowsTheDestroyButtonAndRemovesOrBansThroughTheMenu) {
    launchChatting();
    auto kicked = peer("kicked");
    auto banned = peer("banned");
    auto group = ownGroup("我的群", NBGroupStylePrivateOnlyOwnerInvite, {kicked.user.name, banned.user.name});
    ASSERT_TRUE(group);
    const std::string id = group->groupId();
    ASSERT_TRUE(waitFor([&] { return inGroups(kicked, id) && inGroups(banned, id); }, 30));

    auto screen = detail(id);
    EXPECT_EQ(screen->occupantType(), Detail::kOwner);
    EXPECT_EQ(rowTexts(*screen),
              (std::vector<std::string>{key("group.id"), key("group.occupantCount"), key("title.groupSetting"),
                                        key("title.groupSubjectChanging"), key("title.groupBlackList")}));
    EXPECT_EQ(detailText(*screen, 1), id);
    EXPECT_EQ(detailText(*screen, 2), "3 / 200");
    EXPECT_EQ(rowHeight(*screen, 0), 100);
    EXPECT_EQ(rowHeight(*screen, 5), 50);
    EXPECT_EQ(footerButtons(*screen),
              (std::vector<std::shared_ptr<ui::View>>{screen->clearButton(), screen->dissolveButton()}));
    EXPECT_EQ(screen->dissolveButton()->frame(), (ui::Rect{20, 105, 280, 35}));
    // The owner first, then the members in the service's order.
    auto shown = names(*screen);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], me.name);
    const size_t kickedAt = shown[1] == kicked.user.name ? 1 : 2, bannedAt = 3 - kickedAt;
    EXPECT_EQ(shown[bannedAt], banned.user.name);
    EXPECT_EQ(screen->addButton()->frame(), (ui::Rect{185, 10, 50, 50}));
    EXPECT_TRUE(addShown(*screen));

    // Rows 3 to 5 open the group's settings, name editor and black list with the held group.
    auto opens = [&](int64_t row, auto* kind) {
        using Screen = std::remove_pointer_t<decltype(kind)>;
        EXPECT_TRUE(t::selectRow(screen->tableView(), {0, row}));
        t::runUntilIdle();
        auto next = std::dynamic_pointer_cast<Screen>(top());
        const bool opened = next && next->group() == screen->chatGroup();
        currentNav()->popViewController(false);
        t::runUntilIdle();
        return opened;
    };
    EXPECT_TRUE(opens(3, static_cast<GroupSettingViewController*>(nullptr)));
    EXPECT_TRUE(opens(4, static_cast<GroupSubjectChangingViewController*>(nullptr)));
    EXPECT_TRUE(opens(5, static_cast<GroupBansViewController*>(nullptr)));
    EXPECT_EQ(top(), screen);

    // Edit mode: the badges of all but the own tile, the add tile hidden; a tap on the screen ends it.
    screen->setScrollViewEditing(true);
    EXPECT_TRUE(tiles(*screen)[0]->deleteButton()->isHidden());
    EXPECT_TRUE(screen->addButton()->isHidden());
    EXPECT_FALSE(tiles(*screen).back()->deleteButton()->isHidden());
    EXPECT_TRUE(t::tap(screen->view(), ui::Point{5, 480}));  // beside the footer's buttons
    EXPECT_FALSE(screen->addButton()->isHidden());
    EXPECT_TRUE(tiles(*screen).back()->deleteButton()->isHidden());

    // The own tile: no menu, no badge.
    EXPECT_TRUE(t::longPress(tiles(*screen)[0], 0.6));
    EXPECT_TRUE(t::sheets().empty());
    EXPECT_TRUE(tiles(*screen)[0]->deleteButton()->isHidden());

    // Another's tile: the menu; cancelling changes nothing.
    EXPECT_TRUE(t::longPress(tiles(*screen)[kickedAt], 0.6));
    ASSERT_EQ(t::sheets().size(), 1u);
    EXPECT_EQ(screen->selectedContact(), tiles(*screen)[kickedAt]);
    EXPECT_TRUE(t::answerSheet(key("cancel")));
    EXPECT_FALSE(screen->selectedContact());
    EXPECT_EQ(tiles(*screen).size(), 3u);

    // "delete" takes the member out: the peer is out of the group.
    EXPECT_TRUE(t::longPress(tiles(*screen)[kickedAt], 0.6));
    EXPECT_TRUE(t::answerSheet(key("delete")));
    ASSERT_TRUE(waitFor([&] { return tiles(*screen).size() == 2; }, 30));
    EXPECT_EQ(names(*screen), (std::vector<std::string>{me.name, banned.user.name}));
    EXPECT_EQ(detailText(*screen, 2), "2 / 200");
    EXPECT_TRUE(waitFor([&] { return !inGroups(kicked, id); }, 30));

    // "friend.block" bans the member.
    EXPECT_TRUE(t::longPress(tiles(*screen)[1], 0.6));
    EXPECT_TRUE(t::answerSheet(key("friend.block")));
    ASSERT_TRUE(waitFor([&] { return tiles(*screen).size() == 1; }, 30));
    std::optional<NBError> error;
    EXPECT_EQ(chat()->fetchGroupBansList(id, &error),
              std::optional<std::vector<std::string>>(std::vector<std::string>{banned.user.name}));

    // Destroying at the first tap: "ExitGroup" with the id.
    Posts exits(chatnotifications::kExitGroup);
    EXPECT_TRUE(t::tap(screen->dissolveButton()));
    ASSERT_TRUE(waitFor([&] { return !exits.ids.empty(); }, 30));
    EXPECT_EQ(exits.ids, std::vector<std::string>{id});
    EXPECT_FALSE(myGroup(id));
}

TEST_F(GroupDetailTest, AMemberSeesFiveRowsTheLeaveButtonNoMenuAndTheAddTileOnlyInStyleOne) {
    launchChatting();
    auto owner = peer("owner");
    std::vector<std::string> others;
    for (const char* prefix : {"m1", "m2", "m3"}) others.push_back(testservice::registerUser(service, prefix).name);

    for (const NBGroupStyle style : {NBGroupStylePrivateMemberCanInvite, NBGroupStylePrivateOnlyOwnerInvite}) {
        SCOPED_TRACE(style);
        const std::string id = invitedInto(owner, "学长群" + std::to_string(style), style, others);
        auto screen = detail(id);
        EXPECT_EQ(screen->occupantType(), Detail::kMember);
        EXPECT_EQ(rowTexts(*screen),
                  (std::vector<std::string>{key("group.id"), key("group.occupantCount"), key("title.groupSetting"),
                                            key("title.groupSubjectChanging")}));
        EXPECT_EQ(footerButtons(*screen),
                  (std::vector<std::shared_ptr<ui::View>>{screen->clearButton(), screen->exitButton()}));
        // The owner, the member and three others invited: two rows, whether the add tile shows or not.
        const size_t n = tiles(*screen).size();
        ASSERT_EQ(n, 5u);
        EXPECT_EQ(names(*screen)[0], owner.user.name);
        EXPECT_EQ(addShown(*screen), style == NBGroupStylePrivateMemberCanInvite);
        EXPECT_EQ(screen->scrollView()->frame().height(), 120);
        EXPECT_EQ(rowHeight(*screen, 0), 160);

        // No menu for a member.
        EXPECT_TRUE(screen->scrollView()->gestureRecognizers().empty());
        EXPECT_TRUE(t::longPress(tiles(*screen)[0], 0.6));
        EXPECT_TRUE(t::sheets().empty());
        for (const auto& tile : tiles(*screen)) EXPECT_FALSE(tile->editing());
        t::tapBack(currentNav());
        t::runUntilIdle();
    }

    // A failed leave shows its hint and keeps the screen.
    const std::string id = invitedInto(owner, "留下的群", NBGroupStylePrivateOnlyOwnerInvite);
    auto screen = detail(id);
    ASSERT_TRUE(logOff());
    EXPECT_TRUE(t::tap(screen->exitButton()));
    ASSERT_TRUE(waitFor([&] { return !hudShown(*screen); }, 30));
    EXPECT_TRUE(hinted(key("group.leaveFail")));
    EXPECT_EQ(top(), screen);
}

TEST_F(GroupDetailTest, ChosenFriendsAreInvitedWithTheWelcomeAndTheGridGrows) {
    launchChatting();
    auto friendPeer = peer("friend");
    ASSERT_TRUE(friendPeer.ok("set autoAcceptGroupInvitation false"));
    befriend(friendPeer);
    std::vector<std::string> others;
    for (const char* prefix : {"a1", "a2"}) others.push_back(testservice::registerUser(service, prefix).name);
    auto group = ownGroup("备考群", NBGroupStylePrivateOnlyOwnerInvite, others);
    ASSERT_TRUE(group);
    const std::string id = group->groupId();
    auto screen = detail(id);
    ASSERT_EQ(tiles(*screen).size(), 3u);

    // The picker keeps the present members chosen; the friend chosen is invited.
    EXPECT_TRUE(t::tap(screen->addButton()));
    t::runUntilIdle();
    auto picker = std::dynamic_pointer_cast<ContactSelectionViewController>(top());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->blockSelectedUsernames(), std::optional<std::vector<std::string>>(screen->dataSource()));
    for (int64_t s = 0; s < picker->numberOfSections(*picker->tableView()); ++s)
        if (picker->numberOfRows(*picker->tableView(), s) > 0 && picker->selectedContacts().empty())
            t::selectRow(picker->tableView(), {s, 0});
    ASSERT_EQ(picker->selectedContacts().size(), 1u);
    EXPECT_TRUE(t::tap(picker->doneButton()));
    t::runUntilIdle();
    EXPECT_EQ(top(), screen);
    auto invitation = friendPeer.client->waitForEvent("didReceiveGroupInvitation", 1, 30);
    ASSERT_FALSE(invitation.is_null());
    EXPECT_EQ(invitation["message"], platform::formatText(key("group.somebodyInvite"), {me.name, "备考群"}));
    ASSERT_TRUE(waitFor([&] { return tiles(*screen).size() == 4; }, 30));
    EXPECT_FALSE(hudShown(*screen));
    // Four members and the add tile: one row.
    EXPECT_EQ(screen->addButton()->frame(), (ui::Rect{245, 10, 50, 50}));
    EXPECT_EQ(screen->scrollView()->frame().height(), 60);

    // A fifth: two rows, the add tile alone on the second.
    const auto fifth = testservice::registerUser(service, "a5");
    screen->viewControllerDidFinishSelectedSources(*picker, {NBBuddy::buddyWithUsername(fifth.name)});
    ASSERT_TRUE(waitFor([&] { return tiles(*screen).size() == 5; }, 30));
    EXPECT_EQ(screen->addButton()->frame(), (ui::Rect{5, 70, 50, 50}));
    EXPECT_EQ(screen->scrollView()->frame().height(), 120);
    EXPECT_EQ(rowHeight(*screen, 0), 160);

    // A failed addition: the SDK's error as the hint, the group kept.
    const auto held = screen->chatGroup();
    ASSERT_TRUE(logOff());
    const auto sixth = testservice::registerUser(service, "a6");
    screen->viewControllerDidFinishSelectedSources(*picker, {NBBuddy::buddyWithUsername(sixth.name)});
    ASSERT_TRUE(waitFor([&] { return !hudShown(*screen); }, 30));
    std::optional<NBError> error;
    chat()->addOccupants({sixth.name}, id, "", &error);
    ASSERT_TRUE(error);
    EXPECT_TRUE(hinted(error->description())) << testing::PrintToString(t::hints());
    EXPECT_EQ(screen->chatGroup(), held);
    EXPECT_EQ(tiles(*screen).size(), 5u);
}

TEST_F(GroupDetailTest, FailuresShowTheirHintsAndStaleTilesRemoveTheirOwnMembers) {
    launchChatting();

    // A group the service does not know: the hint, the rows of the group opened with, no grid, only
    // the clear button.
    auto unknown = detail("1000000000000");
    EXPECT_TRUE(hinted(key("group.fetchInfoFail")));
    EXPECT_EQ(unknown->numberOfRows(*unknown->tableView(), 0), 5);
    EXPECT_EQ(detailText(*unknown, 1), "1000000000000");
    EXPECT_TRUE(unknown->scrollView()->subviews().empty());
    EXPECT_EQ(footerButtons(*unknown), std::vector<std::shared_ptr<ui::View>>{unknown->clearButton()});
    t::tapBack(currentNav());
    t::runUntilIdle();

    std::vector<std::string> others;
    for (const char* prefix : {"o1", "o2", "o3"}) others.push_back(testservice::registerUser(service, prefix).name);
    auto group = ownGroup("重叠群", NBGroupStylePrivateOnlyOwnerInvite, others);
    ASSERT_TRUE(group);
    const std::string id = group->groupId();
    auto screen = detail(id);
    ASSERT_EQ(tiles(*screen).size(), 4u);

    // A removal from a tile drawn before an earlier removal ended takes that tile's member, not the
    // one now at its index.
    auto grid = tiles(*screen);
    const std::string stays = grid[3]->remark();
    grid[1]->deleteContact()(grid[1]->index());
    ASSERT_TRUE(waitFor([&] { return !hudShown(*screen) && tiles(*screen).size() == 3; }, 30));
    grid[2]->deleteContact()(grid[2]->index());
    ASSERT_TRUE(waitFor([&] { return !hudShown(*screen) && tiles(*screen).size() == 2; }, 30))
        << testing::PrintToString(t::hints());
    EXPECT_EQ(names(*screen), (std::vector<std::string>{me.name, stays}));
    for (const auto& tile : tiles(*screen)) EXPECT_EQ(tile->remark(), screen->dataSource()[size_t(tile->index())]);
    std::optional<NBError> error;
    auto onServer = chat()->fetchOccupantList(id, &error);
    EXPECT_EQ(onServer, std::optional<std::vector<std::string>>(std::vector<std::string>{me.name, stays}));

    // A failed destroy: its hint, the screen stays.
    Posts exits(chatnotifications::kExitGroup);
    ASSERT_TRUE(logOff());
    EXPECT_TRUE(t::tap(screen->dissolveButton()));
    ASSERT_TRUE(waitFor([&] { return !hudShown(*screen); }, 30));
    EXPECT_TRUE(hinted(key("group.destroyFail")));
    EXPECT_EQ(top(), screen);

    // Answers with neither a group nor an error are failures: hints, the group kept, nothing posted.
    const auto held = screen->chatGroup();
    screen->occupantsChanged(nullptr, std::nullopt);
    EXPECT_TRUE(hinted(key("group.updateFail")));
    screen->occupantsAdded(nullptr, std::nullopt);
    screen->leaveEnded(false, nullptr, std::nullopt);
    EXPECT_TRUE(hinted(key("group.leaveFail")));
    EXPECT_EQ(screen->chatGroup(), held);
    EXPECT_EQ(names(*screen), (std::vector<std::string>{me.name, stays}));
    EXPECT_TRUE(exits.ids.empty());
}

TEST_F(GroupDetailTest, FromTheChatClearingAsksFirstAndLeavingClosesDetailAndChatOnly) {
    launchChatting();
    auto owner = peer("owner");
    const std::string id = invitedInto(owner, "聊天群", NBGroupStylePrivateMemberCanInvite);
    ASSERT_TRUE(
        owner.client->request("send", Json{{"to", id}, {"text", "大家好"}, {"isGroup", true}})["error"].is_null());
    ASSERT_TRUE(waitFor(
        [&] {
            auto conversation = chat()->conversationForChatter(id, true);
            return conversation && conversation->latestMessageFromOthers();
        },
        30));

    // A one-to-one chat on another tab.
    const int64_t groupTab = tab().selectedIndex();
    tab().setSelectedIndex(groupTab == 0 ? 1 : 0);
    auto otherNav = currentNav();
    auto single = std::make_shared<ChatViewController>(owner.user.name, false);
    single->setHidesBottomBarWhenPushed(true);
    otherNav->pushViewController(single, false);
    t::runUntilIdle();
    tab().setSelectedIndex(groupTab);

    auto chatScreen = show(std::make_shared<ChatViewController>(id, true));
    ASSERT_TRUE(waitFor([&] { return !chatScreen->dataSource().empty(); }, 30));
    EXPECT_TRUE(t::tap(chatScreen->navigationItem().rightBarButtonItem()));
    t::runUntilIdle();
    auto screen = std::dynamic_pointer_cast<Detail>(top());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->chatGroup()->groupId(), id);
    ASSERT_TRUE(waitFor([&] { return !hudShown(*screen); }, 30));

    // Clearing asks first: "cancel" posts nothing, "ok" posts the id and the chat below empties.
    Posts cleared(chatnotifications::kRemoveAllMessages);
    EXPECT_TRUE(t::tap(screen->clearButton()));
    ASSERT_EQ(t::alerts().size(), 1u);
    EXPECT_EQ(t::alerts()[0]->title(), key("prompt"));
    EXPECT_EQ(t::alerts()[0]->message(), key("sureToDelete"));
    EXPECT_TRUE(t::answerAlert(key("cancel")));
    EXPECT_TRUE(cleared.ids.empty());
    EXPECT_TRUE(t::tap(screen->clearButton()));
    EXPECT_TRUE(t::answerAlert(key("ok")));
    EXPECT_EQ(cleared.ids, std::vector<std::string>{id});
    ASSERT_TRUE(waitFor([&] { return chatScreen->dataSource().empty(); }, 10));

    // The black list's notice redraws from the held group, without a fetch.
    const auto before = tiles(*screen);
    platform::NotificationCenter::defaultCenter().post("GroupBansChanged");
    EXPECT_FALSE(hudShown(*screen));
    EXPECT_EQ(names(*screen), screen->chatGroup()->occupants());
    EXPECT_NE(tiles(*screen)[0], before[0]);

    // Leaving at the first tap: detail and chat go, the other tab's chat stays.
    Posts exits(chatnotifications::kExitGroup);
    const void* observer = screen.get();
    std::weak_ptr<Detail> gone = screen;
    EXPECT_TRUE(t::tap(screen->exitButton()));
    screen.reset();
    ASSERT_TRUE(waitFor([&] { return !exits.ids.empty(); }, 30));
    EXPECT_EQ(exits.ids, std::vector<std::string>{id});
    t::runUntilIdle();
    for (const auto& shown : currentNav()->viewControllers()) {
        EXPECT_NE(shown, chatScreen);
        EXPECT_FALSE(std::dynamic_pointer_cast<Detail>(shown));
    }
    EXPECT_EQ(otherNav->viewControllers().back(), single);
    EXPECT_FALSE(myGroup(id));

    // The screen gone, its observer is gone with it.
    chatScreen.reset();
    t::runUntilIdle();
    EXPECT_TRUE(waitFor([&] { return gone.expired(); }, 5));
    EXPECT_EQ(platform::NotificationCenter::defaultCenter().observerCount(observer), 0u);
}

}  // namespace
