// Creating a group on the launched application: the style the two switches choose, read back from
// the service; the name check; the friends picked invited with the welcome message; failures.
#include "tests/app/Contacts/Groups/GroupsTestSupport.h"

#include "app/Chat/NBTextView.h"
#include "app/Contacts/ContactSelectionViewController.h"
#include "app/Contacts/CreateGroupViewController.h"
#include "app/Contacts/GroupListViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Widgets.h"
#include "sdk/ChatManager/NBBuddy.h"

namespace {

using groupstest::GroupsTest;
namespace t = ui::testing;

class CreateGroupTest : public GroupsTest {
protected:
    // The form over the group list, filled in.
    std::shared_ptr<CreateGroupViewController> form(const std::string& name, bool isPublic, bool memberOn) {
        if (!list) list = show(std::make_shared<GroupListViewController>());
        EXPECT_TRUE(t::selectRow(list->tableView(), {0, 0}));
        t::runUntilIdle();
        auto create = std::dynamic_pointer_cast<CreateGroupViewController>(top());
        EXPECT_TRUE(create);
        if (!create) return nullptr;
        if (!name.empty()) {
            EXPECT_TRUE(t::type(create->textField(), name));
        }
        if (isPublic) {
            EXPECT_TRUE(t::tap(create->groupTypeSwitch()));
        }
        if (memberOn) {
            EXPECT_TRUE(t::tap(create->groupMemberSwitch()));
        }
        return create;
    }
    // The bar button, then the picker's done button with the friends marked.
    static std::shared_ptr<ContactSelectionViewController> pick(CreateGroupViewController& create) {
        EXPECT_TRUE(t::tap(std::static_pointer_cast<ui::View>(create.rightItem()->customView())));
        t::runUntilIdle();
        return std::dynamic_pointer_cast<ContactSelectionViewController>(top());
    }
    // Waits for the form to close; the created group of that name, read back from the service.
    std::shared_ptr<NBGroup> created(const std::string& name) {
        EXPECT_TRUE(waitFor([&] { return top() == list; }, 60));
        EXPECT_TRUE(hinted(platform::localizedString("group.create.success")));
        for (const auto& group : chat()->groupList())
            if (group->groupSubject() == name) {
                std::optional<NBError> error;
                return chat()->fetchGroupInfo(group->groupId(), false, &error);
            }
        return nullptr;
    }
    std::shared_ptr<GroupListViewController> list;
};

TEST_F(CreateGroupTest, TheSwitchesChooseTheStyleOfTheCreatedGroup) {
    launchChatting();
    struct Case {
        bool isPublic, memberOn;
        NBGroupStyle style;
    };
    const Case cases[] = {{false, false, NBGroupStylePrivateOnlyOwnerInvite},
                          {false, true, NBGroupStylePrivateMemberCanInvite},
                          {true, false, NBGroupStylePublicJoinNeedApproval},
                          {true, true, NBGroupStylePublicOpenJoin}};
    for (const auto& c : cases) {
        const std::string name = "style" + std::to_string(int(c.style));
        auto create = form(name, c.isPublic, c.memberOn);
        ASSERT_TRUE(create);
        EXPECT_EQ(create->isPublic(), c.isPublic);
        EXPECT_EQ(create->isMemberOn(), c.memberOn);
        auto picker = pick(*create);
        ASSERT_TRUE(picker) << name;
        EXPECT_TRUE(t::tap(picker->doneButton()));  // nobody picked: a group without invitees
        auto group = created(name);
        ASSERT_TRUE(group) << name;
        EXPECT_EQ(group->groupSetting().groupStyle(), c.style) << name;
        EXPECT_EQ(group->owner(), me.name);
        EXPECT_EQ(group->members(), std::vector<std::string>{}) << name;
    }

    // Turning the group public resets the second switch and its labels.
    auto create = form("", false, true);
    EXPECT_TRUE(create->isMemberOn());
    EXPECT_EQ(create->groupMemberLabel()->text(), platform::localizedString("group.create.allowedOccupantInvite"));
    EXPECT_TRUE(t::tap(create->groupTypeSwitch()));
    EXPECT_FALSE(create->groupMemberSwitch()->isOn());
    EXPECT_FALSE(create->isMemberOn());
    EXPECT_EQ(create->groupTypeLabel()->text(), platform::localizedString("group.create.public"));
    EXPECT_EQ(create->groupMemberTitleLabel()->text(),
              platform::localizedString("group.create.occupantJoinPermissions"));
    EXPECT_EQ(create->groupMemberLabel()->text(), platform::localizedString("group.create.needApply"));

    // An empty name: the alert, no picker.
    pick(*create);
    EXPECT_EQ(top(), create);
    ASSERT_FALSE(t::alerts().empty());
    EXPECT_EQ(t::alerts().back()->title(), platform::localizedString("prompt"));
    EXPECT_EQ(t::alerts().back()->message(), platform::localizedString("group.create.inputName"));
    EXPECT_TRUE(t::answerAlert(platform::localizedString("ok")));

    // A line break typed in the description closes the keyboard and adds nothing.
    EXPECT_TRUE(t::type(create->textView(), "简介\n"));
    EXPECT_EQ(create->textView()->text(), "简介");
    EXPECT_FALSE(create->textView()->isFirstResponder());
}

TEST_F(CreateGroupTest, PickedFriendsAreInvitedAndTooManyFailWithTheFormKept) {
    launchChatting();
    auto friendPeer = peer("friend");
    ASSERT_TRUE(friendPeer.ok("set autoAcceptGroupInvitation false"));
    befriend(friendPeer);

    auto create = form("考研交流群", false, false);
    auto picker = pick(*create);
    ASSERT_TRUE(picker);
    // The friend's row, wherever its section is.
    for (int64_t s = 0; s < picker->numberOfSections(*picker->tableView()); ++s)
        if (picker->numberOfRows(*picker->tableView(), s) > 0 && picker->selectedContacts().empty())
            t::selectRow(picker->tableView(), {s, 0});
    ASSERT_EQ(picker->selectedContacts().size(), 1u);
    EXPECT_EQ(picker->selectedContacts()[0]->username(), friendPeer.user.name);
    EXPECT_TRUE(t::tap(picker->doneButton()));
    ASSERT_TRUE(created("考研交流群"));
    auto invitation = friendPeer.client->waitForEvent("didReceiveGroupInvitation", 1, 30);
    ASSERT_FALSE(invitation.is_null());
    EXPECT_EQ(invitation["inviter"], me.name);
    EXPECT_EQ(invitation["message"],
              platform::formatText(platform::localizedString("group.somebodyInvite"), {me.name, "考研交流群"}));

    // 200 friends are more than a group of 200 holds with its owner: the failure keeps the form.
    create = form("太大的群", true, false);
    NBChooseViewDelegate::Records many;
    for (int i = 0; i < 200; ++i) many.push_back(NBBuddy::buddyWithUsername("user" + std::to_string(i)));
    create->viewControllerDidFinishSelectedSources(*std::make_shared<ContactSelectionViewController>(), many);
    ASSERT_TRUE(waitFor([] { return hinted(platform::localizedString("group.create.fail")); }, 30));
    EXPECT_EQ(top(), create);
    EXPECT_EQ(create->textField()->text(), "太大的群");
    EXPECT_TRUE(create->isPublic());
    EXPECT_FALSE(hudShown(*create));
}

}  // namespace
