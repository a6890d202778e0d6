// The public groups on the launched application: the list of the peer's open and approval groups
// with its one process-wide fetch, and the detail that joins an open group or applies to the owner.
#include "tests/app/Contacts/Groups/GroupsTestSupport.h"

#include "app/Contacts/PublicGroupDetailViewController.h"
#include "app/Contacts/PublicGroupListViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextMetrics.h"

namespace {

using groupstest::GroupsTest;
using groupstest::Json;
namespace t = ui::testing;

// The test model, except for the description that measures 60 points high.
class SixtyPointMetrics : public ui::ModelTextMetrics {
public:
    ui::Size measure(const std::string& text, const ui::TextStyle& style, double maxWidth) const override {
        if (text == "sixty") return {maxWidth, 60};
        return ui::ModelTextMetrics::measure(text, style, maxWidth);
    }
};

class PublicGroupsTest : public GroupsTest {
protected:
    static std::vector<std::string> rowTexts(PublicGroupListViewController& list) {
        std::vector<std::string> texts;
        for (int64_t row = 0; row < list.numberOfRows(*list.tableView(), 0); ++row)
            texts.push_back(list.cellForRow(*list.tableView(), {0, row})->textLabel()->text());
        return texts;
    }
    static std::string shortTexts(const std::vector<std::string>& texts) {
        std::string out;
        for (const auto& text : texts)
            if (text.size() < 100) out += "[" + text + "] ";
        return out;
    }
    static bool has(const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    std::shared_ptr<PublicGroupDetailViewController> detail(const std::string& id) {
        auto screen = show(std::make_shared<PublicGroupDetailViewController>(id));
        EXPECT_TRUE(waitFor([&] { return !hudShown(*screen); }, 30));
        return screen;
    }
    static std::shared_ptr<ui::TableViewCell> row(PublicGroupDetailViewController& screen, int64_t row) {
        return screen.cellForRow(*screen.tableView(), {0, row});
    }
    static void answerPrompt(const std::string& typed) {
        auto alerts = t::alerts();
        ASSERT_FALSE(alerts.empty());
        EXPECT_EQ(alerts.back()->message(), platform::localizedString("saySomething"));
        if (!typed.empty()) {
            EXPECT_TRUE(t::type(alerts.back()->textFieldAtIndex(0), typed));
        }
        EXPECT_TRUE(t::answerAlert(platform::localizedString("ok")));
    }
};

TEST_F(PublicGroupsTest, TheListShowsEveryKindOfGroupAndOneFetchServesTheListThatLoadedLast) {
    launchChatting();
    auto owner = peer("owner");
    const std::string longText(10000, 'x');
    peerGroup(owner, "开放群", NBGroupStylePublicOpenJoin);
    peerGroup(owner, "审核群", NBGroupStylePublicJoinNeedApproval);
    const std::string nameless = peerGroup(owner, "", NBGroupStylePublicOpenJoin);
    peerGroup(owner, longText, NBGroupStylePublicOpenJoin, longText);

    // A second list opened while the first one's fetch runs asks nothing and gets the answer.
    auto first = std::make_shared<PublicGroupListViewController>();
    auto second = std::make_shared<PublicGroupListViewController>();
    currentNav()->pushViewController(first, false);
    EXPECT_TRUE(PublicGroupListViewController::isLoading());
    currentNav()->pushViewController(second, false);
    EXPECT_TRUE(hudShown(*first));
    EXPECT_TRUE(hudShown(*second));
    EXPECT_EQ(HUD(*second)->labelText(), platform::localizedString("loadData"));
    ASSERT_TRUE(waitFor([&] { return !PublicGroupListViewController::isLoading(); }, 60));
    t::runUntilIdle();
    EXPECT_TRUE(first->dataSource().empty());
    EXPECT_FALSE(hudShown(*second));
    const auto texts = rowTexts(*second);
    EXPECT_TRUE(has(texts, "开放群"));
    EXPECT_TRUE(has(texts, "审核群"));
    // A group made without a subject is listed under a text of the service's that holds its id.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return text.find(nameless) != std::string::npos;
    })) << shortTexts(texts);
    EXPECT_TRUE(has(texts, longText)) << "a long subject is kept whole";

    // A row opens the group's detail, titled with its subject.
    const auto row = std::find(texts.begin(), texts.end(), "审核群") - texts.begin();
    EXPECT_TRUE(t::selectRow(second->tableView(), {0, row}));
    t::runUntilIdle();
    auto opened = std::dynamic_pointer_cast<PublicGroupDetailViewController>(top());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->title(), "审核群");

    // A detail closed before its group came: the answer finds nobody.
    auto gone = std::make_shared<PublicGroupDetailViewController>(nameless);
    currentNav()->pushViewController(gone, false);
    currentNav()->popViewController(false);
    std::weak_ptr<PublicGroupDetailViewController> weakGone = gone;
    gone.reset();
    t::runUntilIdle();
    EXPECT_TRUE(waitFor([&] { return weakGone.expired(); }, 10));
    std::optional<NBError> error;
    chat()->fetchGroupInfo(nameless, false, &error);  // after the closed screen's fetch
    t::runUntilIdle();
}

TEST_F(PublicGroupsTest, TheDetailJoinsAnOpenGroupAppliesToAnApprovalOneAndRefusesTheRest) {
    launchChatting();
    ui::TextMetrics::setCurrent(std::make_shared<SixtyPointMetrics>());
    auto owner = peer("owner");
    const std::string open = peerGroup(owner, "开放群", NBGroupStylePublicOpenJoin, "sixty");
    const std::string approval = peerGroup(owner, "审核群", NBGroupStylePublicJoinNeedApproval, "one line");
    const std::string banned = peerGroup(owner, "禁入群", NBGroupStylePublicJoinNeedApproval);
    const std::string hidden = peerGroup(owner, "私有群", NBGroupStylePrivateOnlyOwnerInvite);
    ASSERT_TRUE(owner.client->request("blockOccupants", Json{{"id", banned}, {"names", {me.name}}})["error"].is_null());

    // The open group: its rows, and a join that returns to the list with the group among mine.
    auto screen = std::make_shared<PublicGroupDetailViewController>(open);
    currentNav()->pushViewController(screen, false);
    EXPECT_FALSE(screen->footerButton()->isEnabled());  // until the group is known
    ASSERT_TRUE(waitFor([&] { return screen->group() != nullptr; }, 30));
    t::runUntilIdle();
    EXPECT_EQ(screen->nameLabel()->text(), "开放群");
    EXPECT_EQ(row(*screen, 0)->textLabel()->text(), platform::localizedString("group.owner"));
    EXPECT_EQ(row(*screen, 0)->detailTextLabel()->text(), owner.user.name);
    EXPECT_EQ(row(*screen, 1)->textLabel()->text(), platform::localizedString("group.describe"));
    EXPECT_EQ(screen->heightForRow(*screen->tableView(), {0, 0}), 50);
    EXPECT_EQ(screen->heightForRow(*screen->tableView(), {0, 1}), 80);
    EXPECT_TRUE(screen->footerButton()->isEnabled());
    EXPECT_EQ(screen->footerButton()->title(), platform::localizedString("group.join"));
    EXPECT_TRUE(t::tap(screen->footerButton()));
    ASSERT_TRUE(waitFor([&] { return top() != screen; }, 30));
    EXPECT_TRUE(myGroup(open));

    // Already joined: the button is disabled and says so.
    screen = detail(open);
    EXPECT_FALSE(screen->footerButton()->isEnabled());
    EXPECT_EQ(screen->footerButton()->title(ui::StateDisabled), platform::localizedString("group.joined"));

    // The approval group: the typed message, then the empty one, reach the owner; the screen stays.
    screen = detail(approval);
    EXPECT_EQ(screen->heightForRow(*screen->tableView(), {0, 1}), 50);
    EXPECT_TRUE(t::tap(screen->footerButton()));
    answerPrompt("请让我加入");
    auto apply = owner.client->waitForEvent("didReceiveApply", 1, 30);
    ASSERT_FALSE(apply.is_null()) << shortTexts(t::hints());
    EXPECT_EQ(apply["reason"], "请让我加入");
    EXPECT_EQ(apply["id"], approval);
    ASSERT_TRUE(waitFor([&] { return hinted(platform::localizedString("group.sendApplyRepeat")); }, 30));
    EXPECT_EQ(top(), screen);
    EXPECT_TRUE(t::tap(screen->footerButton()));
    answerPrompt("");
    apply = owner.client->waitForEvent("didReceiveApply", 2, 30);
    ASSERT_FALSE(apply.is_null());
    EXPECT_EQ(apply["reason"], "");

    // Banned: the chat manager's own text.
    screen = detail(banned);
    EXPECT_TRUE(t::tap(screen->footerButton()));
    answerPrompt("");
    EXPECT_TRUE(waitFor(
        [&] {
            const auto hints = t::hints();
            return std::any_of(hints.begin(), hints.end(),
                               [](const std::string& hint) { return hint.starts_with("Not allowed to join"); });
        },
        30))
        << shortTexts(t::hints());

    // A private group and a group that could not be fetched: the button does nothing.
    for (const std::string& id : {hidden, std::string("404404404")}) {
        screen = detail(id);
        const size_t alerts = t::alerts().size();
        EXPECT_TRUE(t::tap(screen->footerButton()));
        t::runUntilIdle();
        EXPECT_EQ(t::alerts().size(), alerts) << id;
        EXPECT_FALSE(hudShown(*screen)) << id;
        EXPECT_EQ(top(), screen) << id;
    }
    EXPECT_EQ(screen->nameLabel()->text(), "");
    EXPECT_TRUE(screen->footerButton()->isEnabled());
}

}  // namespace
