#pragma once
// The group screens on the launched application: the member logged in to the local messaging
// service, the peer (and a third client) as SDK clients in child processes that own or join groups.
#include "tests/app/Contacts/Friends/FriendsTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/Views/UIViewController+HUD.h"
#include "platform/ui/Widgets.h"
#include "sdk/Group/NBGroup.h"
#include "sdk/Group/NBGroupStyleSetting.h"

namespace groupstest {

using friendstest::FriendsPeer;
using Json = testsupport::SdkClient::Json;

class GroupsTest : public friendstest::FriendsTest {
protected:
    // A group the peer owns; its id.
    static std::string peerGroup(FriendsPeer& peer, const std::string& subject, NBGroupStyle style,
                                 const std::string& description = "") {
        auto reply = peer.client->request("createGroup",
                                          Json{{"subject", subject}, {"description", description}, {"style", style}});
        EXPECT_TRUE(!reply.is_null() && reply["error"].is_null()) << reply.dump();
        return reply["group"].is_object() ? reply["group"].value("id", "") : "";
    }
    // A group the member owns, made through the SDK.
    static std::shared_ptr<NBGroup> ownGroup(const std::string& subject, NBGroupStyle style,
                                             const std::vector<std::string>& invitees = {}) {
        NBGroupStyleSetting setting;
        setting.setGroupStyle(style);
        std::optional<NBError> error;
        auto group = chat()->createGroupWithSubject(subject, "", invitees, "", setting, &error);
        EXPECT_FALSE(error) << error->description();
        return group;
    }
    // The member's group of that id in the local group list.
    static std::shared_ptr<NBGroup> myGroup(const std::string& id) {
        for (const auto& group : chat()->groupList())
            if (group->groupId() == id) return group;
        return nullptr;
    }
    static std::shared_ptr<NBGroup> joinPublic(const std::string& id) {
        std::optional<NBError> error;
        auto group = chat()->joinPublicGroup(id, &error);
        EXPECT_FALSE(error) << error->description();
        return myGroup(id);
    }
    // Pushes the screen over the selected tab and lets it load.
    template <class Screen>
    static std::shared_ptr<Screen> show(std::shared_ptr<Screen> screen) {
        screen->setHidesBottomBarWhenPushed(true);
        currentNav()->pushViewController(screen, false);
        ui::testing::runUntilIdle();
        return screen;
    }
    static std::shared_ptr<ui::ViewController> top() { return currentNav()->viewControllers().back(); }
    // Whether the screen's progress panel is on show.
    static bool hudShown(const ui::ViewController& screen) {
        auto hud = HUD(screen);
        return hud && hud->isShown();
    }
    static bool hinted(const std::string& text) {
        auto hints = ui::testing::hints();
        return std::find(hints.begin(), hints.end(), text) != hints.end();
    }
};

}  // namespace groupstest
