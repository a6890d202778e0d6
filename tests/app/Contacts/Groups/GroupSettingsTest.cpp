// The settings, black list and name editor of one group on the launched application, against
// groups the member or the peer owns on the local messaging service.
#include "tests/app/Contacts/Groups/GroupsTestSupport.h"

#include "TcpRelay.h"

#include "app/Chat/ContactView.h"
#include "app/Contacts/GroupBansViewController.h"
#include "app/Contacts/GroupSettingViewController.h"
#include "app/Contacts/GroupSubjectChangingViewController.h"
#include "platform/ui/render/Renderer.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/BarItems.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "sdk/Model/NBConversation.h"

namespace {

using groupstest::GroupsTest;
using groupstest::Json;
namespace t = ui::testing;

class GroupSettingsTest : public GroupsTest {
protected:
    void SetUp() override {
        GroupsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        restRelay = std::make_unique<testsupport::TcpRelay>(service.httpPort);
    }
    // The push setting is saved through the service's REST API, which the SDK reaches through a
    // relay: a test holds it to look at a save that is still running.
    void pointSdkAtService() override { testsupport::pointSdkAtService(service, restRelay->port()); }

    static std::vector<std::string> rowTexts(GroupSettingViewController& screen) {
        std::vector<std::string> texts;
        auto table = screen.tableView();
        table->layoutIfNeeded();
        for (int64_t row = 0; row < screen.numberOfRows(*table, 0); ++row)
            if (auto cell = table->cellForRow({0, row})) texts.push_back(cell->textLabel()->text());
        return texts;
    }
    static std::string key(const std::string& name) { return platform::localizedString(name); }
    static bool ignored(const std::string& id) {
        const auto ids = chat()->ignoredGroupIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    static std::vector<std::shared_ptr<ContactView>> tiles(GroupBansViewController& screen) {
        return t::find<ContactView>(screen.scrollView());
    }
    // Counts "GroupBansChanged" while it lives.
    struct BansChangedCounter {
        BansChangedCounter() {
            token = platform::NotificationCenter::defaultCenter().addObserver("GroupBansChanged", nullptr,
                                                                              [this](const auto&) { ++count; });
        }
        ~BansChangedCounter() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
        platform::NotificationCenter::Token token;
        int count = 0;
    };

    std::unique_ptr<testsupport::TcpRelay> restRelay;
};

TEST_F(GroupSettingsTest, TheOwnerHasOnlyThePushRowWhichAppliesAtOnce) {
    launchChatting();
    auto group = ownGroup("我的群", NBGroupStylePublicOpenJoin);
    ASSERT_TRUE(group);
    auto screen = show(std::make_shared<GroupSettingViewController>(group));
    EXPECT_TRUE(screen->isOwner());
    EXPECT_FALSE(screen->navigationItem().rightBarButtonItem());
    EXPECT_EQ(rowTexts(*screen), std::vector<std::string>{key("group.setting.receiveAndPrompt")});

    // The save held until the screen has been looked at: it applies at once, behind the panel.
    restRelay->hold(true);
    EXPECT_TRUE(t::tap(screen->pushSwitch()));
    EXPECT_EQ(rowTexts(*screen), std::vector<std::string>{key("group.setting.receiveAndUnprompt")});
    EXPECT_EQ(screen->pendingOperations(), 1);
    EXPECT_TRUE(hudShown(*screen));
    restRelay->hold(false);
    ASSERT_TRUE(waitFor([&] { return screen->pendingOperations() == 0; }, 30));
    EXPECT_FALSE(hudShown(*screen));
    EXPECT_TRUE(hinted(key("group.setting.success")));
    EXPECT_TRUE(ignored(group->groupId()));
    EXPECT_FALSE(group->isPushNotificationEnabled());

    EXPECT_TRUE(t::tap(screen->pushSwitch()));
    ASSERT_TRUE(waitFor([&] { return screen->pendingOperations() == 0; }, 30));
    EXPECT_FALSE(ignored(group->groupId()));
}

TEST_F(GroupSettingsTest, AMemberSavesBlockAndPushOnceEvenWhenSaveIsTappedTwice) {
    launchChatting();
    auto owner = peer("owner");
    // Invited by the owner, the member accepts.
    auto reply = owner.client->request(
        "createGroup",
        Json{{"subject", "学长群"}, {"invitees", {me.name}}, {"style", NBGroupStylePrivateMemberCanInvite}});
    ASSERT_TRUE(reply.is_object() && reply["group"].is_object()) << "createGroup answered: " << reply.dump();
    const std::string id = reply["group"].value("id", "");
    const bool acceptedBySdk = waitFor([&] { return myGroup(id) != nullptr; }, 5);
    if (!acceptedBySdk) {
        std::optional<NBError> error;
        chat()->acceptInvitationFromGroup(id, &error);
    }
    ASSERT_TRUE(waitFor([&] { return myGroup(id) != nullptr; }, 30)) << reply.dump();
    // The application tells of the group joined; the SDK's own acceptance is announced after the
    // group is listed, so its alert may come later on a slow machine.
    if (acceptedBySdk) waitFor([] { return !t::alerts().empty(); }, 30);
    t::runUntilIdle();
    for (size_t shown = t::alerts().size(); shown > 0; --shown) EXPECT_TRUE(t::answerAlert(0));
    auto group = myGroup(id);
    auto screen = show(std::make_shared<GroupSettingViewController>(group));
    auto save = screen->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(save);
    EXPECT_EQ(save->title(), key("save"));
    EXPECT_EQ(rowTexts(*screen),
              (std::vector<std::string>{key("group.setting.blockMessage"), key("group.setting.receiveAndPrompt")}));

    // Nothing differs: nothing is sent.
    EXPECT_TRUE(t::tap(save));
    EXPECT_EQ(screen->pendingOperations(), 0);
    EXPECT_FALSE(hudShown(*screen));

    // The push switch off, then the block switch on: the push row goes; "save" sends both, once.
    EXPECT_TRUE(t::tap(screen->pushSwitch()));
    EXPECT_EQ(screen->pendingOperations(), 0);  // a member's changes wait for "save"
    EXPECT_TRUE(t::tap(screen->blockSwitch()));
    EXPECT_EQ(rowTexts(*screen), std::vector<std::string>{key("group.setting.blockMessage")});
    EXPECT_TRUE(t::tap(save));
    // Both started; the quicker one may already have ended while the tap was handled.
    const int started = screen->pendingOperations();
    EXPECT_GE(started, 1);
    EXPECT_TRUE(t::tap(save));  // while one runs, the second tap sends nothing
    EXPECT_LE(screen->pendingOperations(), started);
    ASSERT_TRUE(waitFor([&] { return screen->pendingOperations() < 2; }, 30));
    if (screen->pendingOperations() == 1) {
        EXPECT_TRUE(hudShown(*screen));  // until the last one ends
    }
    ASSERT_TRUE(waitFor([&] { return screen->pendingOperations() == 0; }, 30));
    EXPECT_FALSE(hudShown(*screen));
    EXPECT_FALSE(hinted(key("group.setting.fail")));
    EXPECT_TRUE(hinted(key("group.setting.success")));
    EXPECT_TRUE(myGroup(id)->isBlocked());
    EXPECT_TRUE(ignored(id));

    // The owner's group messages stop arriving; a chat sent after them does arrive.
    ASSERT_TRUE(
        owner.client->request("send", Json{{"to", id}, {"text", "屏蔽后"}, {"isGroup", true}})["error"].is_null());
    ASSERT_TRUE(owner.client->request("send", Json{{"to", me.name}, {"text", "之后"}})["error"].is_null());
    ASSERT_TRUE(waitFor(
        [&] {
            auto conversation = chat()->conversationForChatter(owner.user.name, false);
            return conversation && conversation->latestMessageFromOthers();
        },
        30));
    auto groupChat = chat()->conversationForChatter(id, true);
    EXPECT_FALSE(groupChat && groupChat->latestMessageFromOthers());

    // A failed save shows the failure and keeps the switch where the user put it.
    EXPECT_TRUE(t::tap(screen->blockSwitch()));
    ASSERT_TRUE(logOff());
    EXPECT_TRUE(t::tap(save));
    ASSERT_TRUE(waitFor([&] { return screen->pendingOperations() == 0; }, 30));
    EXPECT_TRUE(hinted(key("group.setting.fail")));
    EXPECT_FALSE(screen->blockSwitch()->isOn());
}

TEST_F(GroupSettingsTest, TheBlackListDrawsFetchesUnbansAndTellsTheDetailOnce) {
    launchChatting();
    auto banned = peer("banned");
    const auto carol = testservice::registerUser(service, "carol");
    auto group = ownGroup("黑名单群", NBGroupStylePublicOpenJoin);
    ASSERT_TRUE(group);
    const std::string id = group->groupId();
    ASSERT_TRUE(banned.ok("joinPublic " + id));
    BansChangedCounter changed;

    // No banned users: after the fetch, an empty grid one row high.
    auto screen = show(std::make_shared<GroupBansViewController>(group));
    EXPECT_EQ(screen->title(), key("title.groupBlackList"));
    ASSERT_TRUE(waitFor([&] { return !hudShown(*screen); }, 30));
    EXPECT_TRUE(tiles(*screen).empty());
    EXPECT_EQ(screen->scrollView()->frame().height(), 60);
    EXPECT_TRUE(t::tap(std::static_pointer_cast<ui::View>(screen->navigationItem().leftBarButtonItem()->customView())));
    t::runUntilIdle();
    EXPECT_EQ(changed.count, 0);  // nothing unbanned, nothing posted

    // Two banned users already held by the group: drawn at once, without a request.
    std::optional<NBError> error;
    chat()->blockOccupants({banned.user.name, carol.name}, id, &error);
    ASSERT_FALSE(error) << error->description();
    chat()->fetchGroupBansList(id, &error);
    ASSERT_FALSE(error);
    screen = std::make_shared<GroupBansViewController>(myGroup(id));
    screen->setHidesBottomBarWhenPushed(true);
    currentNav()->pushViewController(screen, false);
    EXPECT_FALSE(hudShown(*screen));
    auto grid = tiles(*screen);
    ASSERT_EQ(grid.size(), 2u);
    EXPECT_EQ(grid[1]->frame(), (ui::Rect{60, 0, 60, 60}));
    t::runUntilIdle();

    // A 0.5 s press shows the badges; a badge unbans, the rest renumbered with their badges.
    EXPECT_TRUE(t::longPress(screen->scrollView(), 0.6));
    EXPECT_TRUE(screen->isEditing());
    for (const auto& tile : tiles(*screen)) EXPECT_TRUE(tile->editing());
    const std::string kept = grid[1]->remark();
    EXPECT_TRUE(t::tap(grid[0]->deleteButton()));
    EXPECT_TRUE(screen->isEditing());
    ASSERT_TRUE(waitFor([&] { return tiles(*screen).size() == 1; }, 30));
    grid = tiles(*screen);
    EXPECT_EQ(grid[0]->remark(), kept);
    EXPECT_EQ(grid[0]->index(), 0);
    EXPECT_TRUE(grid[0]->editing());
    const auto onServer = chat()->fetchGroupBansList(id, &error);
    EXPECT_EQ(onServer, std::optional<std::vector<std::string>>(std::vector<std::string>{kept}));

    // A tap elsewhere ends the editing; going back posts once.
    EXPECT_TRUE(t::tap(screen->view(), ui::Point{160, 400}));
    EXPECT_FALSE(screen->isEditing());
    EXPECT_FALSE(tiles(*screen)[0]->editing());
    screen->back();
    t::runUntilIdle();
    EXPECT_EQ(changed.count, 1);

    // A failed unban keeps the tile and still tells the detail on going back.
    screen = show(std::make_shared<GroupBansViewController>(myGroup(id)));
    ASSERT_EQ(tiles(*screen).size(), 1u);
    ASSERT_TRUE(logOff());
    EXPECT_TRUE(t::longPress(screen->scrollView(), 0.6));
    EXPECT_TRUE(t::tap(tiles(*screen)[0]->deleteButton()));
    ASSERT_TRUE(waitFor([&] { return !hudShown(*screen); }, 30));
    EXPECT_EQ(tiles(*screen).size(), 1u);
    screen->back();
    t::runUntilIdle();
    EXPECT_EQ(changed.count, 2);
}

TEST_F(GroupSettingsTest, AMembersBlackListFailsWithTheServicesText) {
    launchChatting();
    auto owner = peer("owner");
    auto group = joinPublic(peerGroup(owner, "别人的群", NBGroupStylePublicOpenJoin));
    ASSERT_TRUE(group);
    auto screen = show(std::make_shared<GroupBansViewController>(group));
    ASSERT_TRUE(waitFor([&] { return !hudShown(*screen); }, 30));
    EXPECT_TRUE(hinted(platform::formatText(key("group.ban.fetchFail"),
                                            {"Non-owner permissions, you can not operate the group blacklist"})));
    EXPECT_TRUE(tiles(*screen).empty());
}

TEST_F(GroupSettingsTest, TheNameEditorSavesTheOwnersNameAndNeverAnEmptyOne) {
    launchChatting();
    auto owner = peer("owner");

    // A member only reads the name.
    auto theirs = joinPublic(peerGroup(owner, "学长的群", NBGroupStylePublicOpenJoin));
    ASSERT_TRUE(theirs);
    auto screen = show(std::make_shared<GroupSubjectChangingViewController>(theirs));
    EXPECT_FALSE(screen->isOwner());
    EXPECT_FALSE(screen->subjectField()->isEnabled());
    EXPECT_EQ(screen->subjectField()->text(), "学长的群");
    EXPECT_FALSE(screen->navigationItem().rightBarButtonItem());
    // The name is drawn inside its field, and so is what the owner types below.
    auto drawnInField = [](const std::shared_ptr<ui::TextField>& field, const std::string& text) {
        const ui::Rect frame = field->convertRect(field->bounds(), nullptr);
        for (const auto& op : ui::render::Renderer().record(*t::keyWindow()).ops)
            if (op.kind == ui::render::DrawOp::Kind::Text && op.text == text &&
                frame.contains(op.ctm.apply(op.rect.origin)))
                return true;
        return false;
    };
    EXPECT_TRUE(drawnInField(screen->subjectField(), "学长的群"));
    screen->back();

    // The owner's new name: the screen closes at once, the delegates and the peer learn it.
    auto mine = ownGroup("旧名字", NBGroupStylePublicOpenJoin);
    ASSERT_TRUE(mine);
    const std::string id = mine->groupId();
    ASSERT_TRUE(owner.ok("joinPublic " + id));
    struct Listener : IChatManagerDelegate {
        void groupDidUpdateInfo(const GroupPtr& group, const Error& error) override {
            if (group && !error) subjects.push_back(group->groupSubject());
        }
        std::vector<std::string> subjects;
    };
    auto named = [](const Listener& l, const std::string& name) {
        return std::find(l.subjects.begin(), l.subjects.end(), name) != l.subjects.end();
    };
    auto peerSees = [](groupstest::FriendsPeer& peer, const std::string& id, const std::string& name) {
        return peer.client->request("groupInfo " + id + " false")["group"].value("subject", "") == name;
    };
    auto listener = std::make_shared<Listener>();
    chat()->addDelegate(listener);
    auto rename = [&](const std::string& typed) {
        auto editor = show(std::make_shared<GroupSubjectChangingViewController>(myGroup(id)));
        EXPECT_TRUE(editor->subjectField()->isEnabled());
        auto field = editor->subjectField();
        EXPECT_TRUE(t::type(field, std::string(platform::utf16Length(field->text()), '\b') + typed));
        // (A blank name draws nothing; a long one is cut to the field.)
        if (typed.find_first_not_of(" \u3000") != std::string::npos && typed.size() < 40) {
            EXPECT_TRUE(drawnInField(field, typed)) << typed;
        }
        EXPECT_TRUE(t::tap(editor->navigationItem().rightBarButtonItem()));
        EXPECT_NE(top(), editor);  // closed without waiting
        t::runUntilIdle();
    };
    const std::string longName(10000, 'n');
    rename("新名字");
    ASSERT_TRUE(waitFor([&] { return named(*listener, "新名字"); }, 30));
    ASSERT_TRUE(waitFor([&] { return peerSees(owner, id, "新名字"); }, 30));

    // The same name and a blank one change nothing; a long one is kept whole.
    rename("新名字");
    rename("  \u3000 ");
    rename("");
    EXPECT_EQ(myGroup(id)->groupSubject(), "新名字");
    rename(longName);
    ASSERT_TRUE(waitFor([&] { return named(*listener, longName); }, 30));
    ASSERT_TRUE(waitFor([&] { return peerSees(owner, id, longName); }, 30));
    EXPECT_EQ(myGroup(id)->groupSubject().size(), longName.size());

    // Return ends the editing and saves nothing.
    auto editor = show(std::make_shared<GroupSubjectChangingViewController>(myGroup(id)));
    EXPECT_TRUE(t::type(editor->subjectField(), "x\n"));
    EXPECT_FALSE(editor->subjectField()->isFirstResponder());
    EXPECT_EQ(top(), editor);
    t::runUntilIdle();
    EXPECT_FALSE(named(*listener, "x"));
    chat()->removeDelegate(listener.get());
}

}  // namespace
