// Adding a friend on the launched application: the checks before a request and the request that
// reaches a peer on the local messaging service.
#include "tests/app/Contacts/Friends/FriendsTestSupport.h"

#include "app/Contacts/AddFriendViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Alert.h"
#include "platform/ui/TextInput.h"

namespace {

using friendstest::FriendsTest;
namespace t = ui::testing;

// Builds on FriendsTest, whose launchChatting, peer, befriend and logOff prepare the running
// application and peers on the messaging service.
class AddFriendTest : public FriendsTest {
protected:
    // Pushes a fresh screen onto the current navigation stack without animation and waits until
    // idle, so each call gets its own empty result list.
    std::shared_ptr<AddFriendViewController> showAdding() {
        auto screen = std::make_shared<AddFriendViewController>();
        screen->setHidesBottomBarWhenPushed(true);
        currentNav()->pushViewController(screen, false);
        t::runUntilIdle();
        return screen;
    }
    // Calls searchAction directly after filling the field, without going through the keyboard's
    // return key.
    static void searchFor(AddFriendViewController& screen, const std::string& name) {
        screen.textField()->setText(name);
        screen.searchAction();
    }
    // Returns the newest alert's message, or its title when the message is empty, or "" when no
    // alert is showing.
    static std::string lastAlertText() {
        auto alerts = t::alerts();
        if (alerts.empty()) return "";
        return alerts.back()->message().empty() ? alerts.back()->title() : alerts.back()->message();
    }
    // Taps the result row and answers the message prompt with the text.
    static void requestWithMessage(AddFriendViewController& screen, const std::string& message) {
        // These ASSERT_* macros return only from this helper, so a test that calls it keeps
        // running after a failed step.
        ASSERT_TRUE(t::selectRow(screen.tableView(), {0, 0}));
        ASSERT_FALSE(t::alerts().empty());
        auto prompt = t::alerts().back();
        ASSERT_EQ(prompt->message(), platform::localizedString("saySomething"));
        prompt->textFieldAtIndex(0)->setText(message);
        ASSERT_TRUE(t::answerAlert(platform::localizedString("ok")));
        t::runUntilIdle();
    }
};

// A search is refused for the user's own name and for a pending friend application (applyStyle 0),
// each with an alert and no result row. A join application (applyStyle 2) from the same user does
// not refuse. An existing friend does appear as a row, and the refusal comes only when that row is
// tapped.
TEST_F(AddFriendTest, OwnNamePendingRequestAndFriendAreRefused) {
    launchChatting();
    auto friendPeer = peer("pal");
    befriend(friendPeer);
    auto screen = showAdding();
    EXPECT_EQ(screen->title(), platform::localizedString("friend.add"));

    searchFor(*screen, me.name);
    EXPECT_EQ(lastAlertText(), platform::localizedString("friend.notAddSelf"));
    EXPECT_TRUE(screen->dataSource().empty());
    t::answerAlert(0);

    ApplyViewController::shareController()->addNewApply({{"username", "alice"}, {"applyStyle", 0}});
    ApplyViewController::shareController()->addNewApply({{"username", "bob"}, {"applyStyle", 2}, {"groupname", "g"}});
    searchFor(*screen, "alice");
    EXPECT_EQ(lastAlertText(), platform::formatText(platform::localizedString("friend.repeatInvite"), {"alice"}));
    EXPECT_TRUE(screen->dataSource().empty());
    t::answerAlert(0);
    searchFor(*screen, "bob");  // a join request does not refuse
    EXPECT_EQ(screen->dataSource(), std::vector<std::string>{"bob"});

    searchFor(*screen, friendPeer.user.name);
    ASSERT_TRUE(t::selectRow(screen->tableView(), {0, 0}));
    EXPECT_EQ(lastAlertText(),
              platform::formatText(platform::localizedString("friend.repeat"), {friendPeer.user.name}));

    // The return key only closes the keyboard.
    screen->textField()->becomeFirstResponder();
    screen->textField()->setText("zed");
    EXPECT_TRUE(screen->textFieldShouldReturn(*screen->textField()));
    EXPECT_FALSE(screen->textField()->isFirstResponder());
    EXPECT_EQ(screen->dataSource(), std::vector<std::string>{friendPeer.user.name});
}

// An empty message is replaced by the friend.somebodyInvite text with the user's name; otherwise
// the name, a full-width colon and the message are sent. Success shows a hint and pops back to the
// root. After logOff the request fails with the failure hint and the screen stays on top.
TEST_F(AddFriendTest, TheRequestReachesThePeerWithItsMessage) {
    launchChatting();
    auto bob = peer("bob");
    auto screen = showAdding();
    searchFor(*screen, bob.user.name);
    requestWithMessage(*screen, "");
    auto request = bob.client->waitForEvent("didReceiveBuddyRequest");
    ASSERT_FALSE(request.is_null());
    EXPECT_EQ(request["message"], platform::formatText(platform::localizedString("friend.somebodyInvite"), {me.name}));
    EXPECT_EQ(t::hints().back(), platform::localizedString("friend.sendApplySuccess"));
    EXPECT_EQ(currentNav()->viewControllers().size(), 1u);

    auto carol = peer("carol");  // a request already pending is not delivered again
    screen = showAdding();
    searchFor(*screen, carol.user.name);
    requestWithMessage(*screen, "hello");
    request = carol.client->waitForEvent("didReceiveBuddyRequest");
    ASSERT_FALSE(request.is_null());
    EXPECT_EQ(request["message"], me.name + "：hello");

    // Not logged in: the failure hint, and the screen stays.
    ASSERT_TRUE(logOff());
    screen = showAdding();
    searchFor(*screen, bob.user.name);
    requestWithMessage(*screen, "again");
    EXPECT_EQ(t::hints().back(), platform::localizedString("friend.sendApplyFail"));
    EXPECT_EQ(currentNav()->viewControllers().back(), screen);
}

}  // namespace
