// The pending applications on the launched application: friend and join requests from peers on
// the local messaging service, accepted and refused from the screen's rows.
#include "tests/app/Contacts/Friends/FriendsTestSupport.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Group/NBGroupStyleSetting.h"

namespace {

using friendstest::FriendsTest;
using platform::Value;
namespace t = ui::testing;

// Builds on FriendsTest. Its helpers read the shared applications list, through applications(),
// and the invitations stored for the logged-in user.
class ApplicationsTest : public FriendsTest {
protected:
    // ApplyViewController is a shared instance, so every push and every addNewApply in a test acts
    // on the same screen and list.
    std::shared_ptr<ApplyViewController> showApplications() {
        auto screen = ApplyViewController::shareController();
        currentNav()->pushViewController(screen, false);
        t::runUntilIdle();
        return screen;
    }
    // Lays out the table before asking for the cell, and the cell before returning it, so button
    // frames are final. Returns null when the row has no visible ApplyFriendCell.
    static std::shared_ptr<ApplyFriendCell> rowCell(int64_t row) {
        auto screen = ApplyViewController::shareController();
        auto table = screen->tableView();
        table->layoutIfNeeded();
        auto cell = std::dynamic_pointer_cast<ApplyFriendCell>(table->cellForRow({0, row}));
        if (cell) cell->layoutIfNeeded();
        return cell;
    }
    // Linear search of the current rows by applicant name; -1 when no row matches.
    static int64_t rowOf(const std::string& applicant) {
        for (size_t i = 0; i < applications().size(); ++i)
            if (applications()[i].applicantUsername == applicant) return int64_t(i);
        return -1;
    }
    std::vector<ApplyEntity> stored() {
        return InvitationManager::sharedInstance().applyEmtitiesWithloginUser(me.name);
    }
    // A friend-request notice uses applyStyle 0 and carries only the user and message; a join
    // notice uses applyStyle 2 and adds the group's id and name.
    static Value friendNotice(const std::string& user, const std::string& message) {
        return {{"title", user}, {"username", user}, {"applyMessage", message}, {"applyStyle", 0}};
    }
    static Value joinNotice(const std::string& user, const std::string& groupId, const std::string& name) {
        return {{"title", name},
                {"groupId", groupId},
                {"username", user},
                {"groupname", name},
                {"applyMessage", user + " wants in"},
                {"applyStyle", 2}};
    }
};

// A request arriving from the service adds one row and one stored entry. A repeated notice for
// alice replaces her row's message and moves it to the top without adding a row, while her stored
// entry keeps the first message, "hi". In the cell, the add button sits 60 points from the right
// edge and refuse 120. Accepting or refusing removes both the row and the stored entry. Leaving
// the screen posts setupUntreatedApplyCount exactly once.
TEST_F(ApplicationsTest, FriendRequestsAreOneStoredRowEachAndAnsweredFromTheRow) {
    launchChatting();
    auto alice = peer("alice"), bob = peer("bob");
    ASSERT_TRUE(alice.ok("addBuddy " + me.name + " hi"));
    ASSERT_TRUE(waitFor([] { return applications().size() == 1; }, 30));
    EXPECT_EQ(applications()[0].reason, "hi");
    ASSERT_EQ(stored().size(), 1u);

    // A second request from alice: one row, on top, with the new message; the store keeps the first.
    ASSERT_TRUE(bob.ok("addBuddy " + me.name + " hello"));
    ASSERT_TRUE(waitFor([] { return applications().size() == 2; }, 30));
    ApplyViewController::shareController()->addNewApply(friendNotice(alice.user.name, "again"));
    EXPECT_EQ(rowOf(alice.user.name), 0);
    EXPECT_EQ(applications().size(), 2u);
    EXPECT_EQ(applications()[0].reason, "again");
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(stored()[0].reason, "hi");

    auto screen = showApplications();
    auto cell = rowCell(rowOf(alice.user.name));
    ASSERT_TRUE(cell);
    const double W = cell->contentView()->bounds().width();
    EXPECT_EQ(cell->addButton()->frame().x(), W - 60);
    EXPECT_EQ(cell->refuseButton()->frame().x(), W - 120);
    EXPECT_EQ(cell->titleLabel()->text(), alice.user.name);

    EXPECT_TRUE(t::tap(cell->addButton())) << "the row lies under the navigation bar or behind another view";
    ASSERT_TRUE(waitFor([&] { return rowOf(alice.user.name) < 0; }, 30));
    EXPECT_TRUE(waitFor([&] { return isHeldFriend(alice.user.name); }, 30));
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].applicantUsername, bob.user.name);

    EXPECT_TRUE(t::tap(rowCell(rowOf(bob.user.name))->refuseButton()));
    EXPECT_TRUE(waitFor([] { return applications().empty(); }, 30));
    EXPECT_FALSE(bob.client->waitForEvent("didRejectedByBuddy").is_null());
    EXPECT_TRUE(stored().empty());

    t::NotificationRecorder recorder({"setupUntreatedApplyCount"});
    screen->back();
    t::runUntilIdle();
    EXPECT_EQ(recorder.posted("setupUntreatedApplyCount").size(), 1u);
}

// Newer notices go on top, so erin's arrival shifts dave down while his acceptance is in progress.
// The acceptance still removes dave's row, not whichever row is now at the path that was tapped.
// Logged off, accept and refuse each show a failure hint, and the row and both stored entries
// remain.
TEST_F(ApplicationsTest, AnOutcomeAppliesToItsOwnApplicationAndAFailureKeepsTheRow) {
    launchChatting();
    auto screen = showApplications();
    screen->addNewApply(friendNotice("carol", "c"));
    screen->addNewApply(friendNotice("dave", "d"));
    // Accepting dave (on top), while a notice from erin arrives and moves dave down.
    screen->applyCellAddFriendAtIndexPath({0, 0});
    screen->addNewApply(friendNotice("erin", "e"));
    ASSERT_TRUE(waitFor([] { return rowOf("dave") < 0; }, 30));
    EXPECT_EQ(rowOf("erin"), 0);
    EXPECT_EQ(rowOf("carol"), 1);

    // Not logged in: the hint, and the row and its stored copy stay.
    ASSERT_TRUE(logOff());
    screen->applyCellAddFriendAtIndexPath({0, 1});
    EXPECT_TRUE(waitFor([] { return !t::hints().empty(); }, 30));
    EXPECT_EQ(t::hints().back(), platform::localizedString("acceptFail"));
    screen->applyCellRefuseFriendAtIndexPath({0, 1});
    EXPECT_TRUE(waitFor([] { return t::hints().back() == platform::localizedString("rejectFail"); }, 30));
    EXPECT_EQ(rowOf("carol"), 1);
    EXPECT_EQ(stored().size(), 2u);
}

// Unlike friend requests, two identical join notices make two rows and two stored entries.
// Refusing sends the applicant a reason built from group.beRefusedToJoin and the group name.
// Accepting makes the applicant a group occupant and clears the store. The longer wait limit of 60
// applies to the acceptance round trip.
TEST_F(ApplicationsTest, JoinRequestsAreRowsOfTheirOwnAcceptedOrRefusedForTheApplicant) {
    launchChatting();
    auto applicant = peer("joiner");
    NBGroupStyleSetting setting;
    setting.setGroupStyle(2);
    std::optional<NBError> error;
    auto group = chat()->createGroupWithSubject("Reading club", "", {}, "", setting, &error);
    ASSERT_FALSE(error) << error->description();
    auto screen = showApplications();
    screen->addNewApply(joinNotice(applicant.user.name, group->groupId(), "Reading club"));
    screen->addNewApply(joinNotice(applicant.user.name, group->groupId(), "Reading club"));
    ASSERT_EQ(applications().size(), 2u);
    ASSERT_EQ(stored().size(), 2u);

    screen->applyCellRefuseFriendAtIndexPath({0, 0});
    auto refused = applicant.client->waitForEvent("didReceiveRejectApply");
    ASSERT_FALSE(refused.is_null());
    EXPECT_EQ(refused["reason"],
              platform::formatText(platform::localizedString("group.beRefusedToJoin"), {"Reading club"}));
    ASSERT_TRUE(waitFor([] { return applications().size() == 1; }, 30));

    screen->applyCellAddFriendAtIndexPath({0, 0});
    ASSERT_TRUE(waitFor([] { return applications().empty(); }, 60));
    EXPECT_FALSE(applicant.client->waitForEvent("didReceiveAcceptApply").is_null());
    auto fetched = chat()->fetchGroupInfo(group->groupId(), true, &error);
    ASSERT_TRUE(fetched);
    const auto members = fetched->occupants();
    EXPECT_NE(std::find(members.begin(), members.end(), applicant.user.name), members.end());
    EXPECT_TRUE(stored().empty());
}

// heightWithContent never goes below 60. Notices without a username are dropped. Very long text,
// right-to-left text, emoji and a join notice with no group name are all kept and lay out without
// losing rows. Because newer rows go on top, row 3 holds the long-named notice with its
// 100000-character message, which is taller than 74.
TEST_F(ApplicationsTest, RowHeightsAndBadInputLoseNothing) {
    EXPECT_EQ(ApplyFriendCell::heightWithContent(std::nullopt), 60);
    EXPECT_EQ(ApplyFriendCell::heightWithContent(""), 60);
    EXPECT_EQ(ApplyFriendCell::heightWithContent("short"), 60);
    // Two model lines of 17 points at 140 wide: 34, so 74.
    EXPECT_EQ(ApplyFriendCell::heightWithContent(std::string(30, 'a')), 74);

    auto screen = ApplyViewController::shareController();
    screen->view();  // loaded first: nobody is logged in, so its load from the store finds nothing
    const std::string longName(1000, 'x'), rtl = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", emoji = "\U0001F600\U0001F601";
    screen->addNewApply(Value{{"username", ""}, {"applyStyle", 0}});
    screen->addNewApply(Value::object());
    EXPECT_TRUE(screen->dataSource().empty());
    screen->addNewApply(friendNotice(longName, std::string(100000, 'm')));
    screen->addNewApply(friendNotice(rtl, rtl));
    screen->addNewApply(friendNotice(emoji, emoji));
    screen->addNewApply(Value{{"username", "zed"}, {"applyStyle", 2}, {"groupId", "1"}});  // no group name
    ASSERT_EQ(screen->dataSource().size(), 4u);
    for (int64_t row = 0; row < 4; ++row) {
        auto cell = screen->cellForRow(*screen->tableView(), {0, row});
        ASSERT_TRUE(cell);
        cell->layoutIfNeeded();
    }
    EXPECT_GT(screen->heightForRow(*screen->tableView(), {0, 3}).value_or(0), 74);

    // A stored value that is no archive reads as an empty list.
    platform::UserDefaults::standardUserDefaults().setData({'n', 'o', 't'}, "someone");
    EXPECT_TRUE(InvitationManager::sharedInstance().applyEmtitiesWithloginUser("someone").empty());
}

}  // namespace
