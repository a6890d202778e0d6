// What the shell needs of the seniors, chat and contacts screens: the senior row's outlets, the
// applications list and the conversation list's header.
#include <gtest/gtest.h>

#include "app/Chat/ChatListViewController.h"
#include "app/Common/DataModel.h"
#include "app/Contacts/ApplyViewController.h"
#include "app/Seniors/SeniorScreens.h"
#include "app/Seniors/SeniorsInfoCellView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/Testing.h"

namespace {

using platform::Value;
namespace t = ui::testing;

class ShellOpenedScreens : public ::testing::Test {
protected:
    // Runs the UI testing setup before every test in this fixture, so no test depends on another
    // running first.
    void SetUp() override { t::setUp(); }
};

TEST_F(ShellOpenedScreens, TheSeniorRowSetsEveryOutlet) {
    // Loads the senior row from its nib; the test then needs each listed outlet connected, and the
    // two constraint constants to agree with the label frames they size.
    auto row = SeniorsInfoCellView::loadFromNib();
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->kvImageHead() && row->labUserName() && row->labProfessional() && row->labContent() &&
                row->imgViewVip() && row->imageViewSex() && row->viewBottomLine());
    // The name label's width and the professional label's height must equal the constants of the
    // constraints that drive them.
    EXPECT_EQ(row->labUserName()->frame().width(), row->layoutContraintLabName().constant);
    EXPECT_EQ(row->labProfessional()->frame().height(), row->layoutContraintLabProf().constant);
}

TEST_F(ShellOpenedScreens, ApplicationsMergeARepeatedFriendRequestAndKeepEveryJoinRequest) {
    auto list = ApplyViewController::shareController();
    // A second call must hand back the same instance, so rows added here stay on the shared
    // screen.
    EXPECT_EQ(list, ApplyViewController::shareController());
    list->view();  // the screen's load step has read the (empty) store
    // An empty object and a record with an empty username are both refused: no row comes of
    // either.
    list->addNewApply(Value::object());
    list->addNewApply({{"username", ""}, {"applyStyle", 0}});
    EXPECT_TRUE(list->dataSource().empty());

    list->addNewApply({{"title", "amy"}, {"username", "amy"}, {"applyMessage", "hi"}, {"applyStyle", 0}});
    list->addNewApply({{"title", "bob"}, {"username", "bob"}, {"applyMessage", "yo"}, {"applyStyle", 0}});
    // Amy's second friend request must not add a row; her existing row takes the later message
    // "again".
    list->addNewApply({{"title", "amy"}, {"username", "amy"}, {"applyMessage", "again"}, {"applyStyle", 0}});
    const Value join{{"title", "考研群"},     {"groupId", "g1"},     {"username", "amy"},
                     {"groupname", "考研群"}, {"applyMessage", "m"}, {"applyStyle", 2}};
    // The same join request is added twice on purpose: join requests are never merged, so both
    // rows stay.
    list->addNewApply(join);
    list->addNewApply(join);
    auto& rows = list->dataSource();
    // Four rows: amy and bob from the three friend requests plus the two join rows. Row 0 is a
    // join row and row 2 is amy's, so new rows go in at the front.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[2].applicantUsername, "amy");
    EXPECT_EQ(rows[2].reason, "again");
    EXPECT_EQ(rows[2].style, 0);
    EXPECT_EQ(rows[0].groupId, "g1");
    EXPECT_EQ(rows[0].groupSubject, "考研群");
    // Nobody is logged in here: nothing is stored under an empty name (the friends tests cover the
    // store of a logged-in account).
    EXPECT_TRUE(InvitationManager::sharedInstance().applyEmtitiesWithloginUser("").empty());

    // Leaving the screen tells the tab controller to count them.
    t::NotificationRecorder posted({"setupUntreatedApplyCount"});
    // Going back must post the count notification exactly once; the recorder listens for that one
    // name only.
    list->back();
    EXPECT_EQ(posted.posted().size(), 1u);
}

TEST_F(ShellOpenedScreens, TheConversationListShowsItsNetworkHeaderOnlyWhileDisconnected) {
    auto chats = std::make_shared<ChatListViewController>();
    // The state is set before the view loads; the header must still appear once the screen is
    // shown.
    chats->networkChanged(1);  // before the view exists
    t::showInWindow(ui::NavigationController::withRoot(chats));
    EXPECT_TRUE(chats->isShowingNetworkHeader());
    EXPECT_TRUE(chats->tableView()->tableHeaderView());
    // In this API, networkChanged(1) puts the header up and 0 takes it down; isConnect(false) and
    // isConnect(true) do the same in the opposite sense.
    chats->networkChanged(0);
    EXPECT_FALSE(chats->tableView()->tableHeaderView());
    chats->isConnect(false);
    EXPECT_TRUE(chats->tableView()->tableHeaderView());
    chats->isConnect(true);
    EXPECT_FALSE(chats->isShowingNetworkHeader());

    // Stores three unread system messages; tapping the button must clear both the stored string
    // and the count.
    platform::UserDefaults::standardUserDefaults().setString("3", "unReadSysMsg");
    std::shared_ptr<ui::View> button;
    // Takes the last right bar item that has a custom view as the button to tap.
    for (const auto& item : chats->navigationItem().rightBarButtonItems())
        if (item->customView()) button = item->customView();
    ASSERT_TRUE(t::tap(button));
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().stringForKey("unReadSysMsg"), "");
    EXPECT_EQ(chats->unreadSysMsgCount(), 0);
}

}  // namespace
