#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Value.h"
#include "sdk/Core/NBConfigManager.h"
#include "sdk/Core/NBSemaphoreTracker.h"
#include "sdk/Group/NBGroup.h"

namespace {

void logIn(const std::string& username) { NBConfigManager::shareManager()->setLoginInfo({{"username", username}}); }

// A group whose lists are known: owner "olga", admin "adam", members "mia" and "max", ban "ben".
std::shared_ptr<NBGroup> knownGroup(const std::string& groupId) {
    auto group = NBGroup::groupWithId(groupId);
    auto part = group->internal();
    part->setOwner("olga");
    part->setAdmins({"adam"});
    part->setMembers({"mia", "max"});
    part->setBans({"ben"});
    return group;
}

}  // namespace

TEST(NBGroup, OneLiveRecordPerIdAndAFreshOneAfterRelease) {
    auto first = NBGroup::groupWithId("1001");
    first->internal()->setGroupSubject("Maths");
    EXPECT_EQ(NBGroup::groupWithId("1001"), first);
    EXPECT_NE(NBGroup::groupWithId("1002"), first);
    EXPECT_EQ(first->internal()->group(), first);

    std::weak_ptr<NBGroup> released = first;
    first.reset();
    EXPECT_TRUE(released.expired());  // the id table never keeps a record alive

    auto second = NBGroup::groupWithId("1001");
    EXPECT_EQ(second->groupId(), "1001");
    EXPECT_EQ(second->groupSubject(), "");  // a fresh record knows nothing
}

TEST(NBGroup, ConcurrentLookupsShareOneRecordPerId) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::atomic<int> mismatches{0};
    auto lookups = [&] {
        for (int round = 0; round < kRounds; ++round) {
            const auto id = std::to_string(round % 5);
            auto held = NBGroup::groupWithId(id);  // others drop theirs at the same time
            if (NBGroup::groupWithId(id) != held || held->groupId() != id) ++mismatches;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(lookups);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, 0);
}

TEST(NBGroup, InitWithGroupIdMakesASeparateRecordEqualByGroupId) {
    auto tabled = NBGroup::groupWithId("7");
    auto separate = NBGroup::initWithGroupId("7");
    EXPECT_NE(separate, tabled);
    EXPECT_EQ(separate->internal()->group(), separate);
    EXPECT_TRUE(separate->isEqual(tabled));
    EXPECT_FALSE(separate->isEqual(NBGroup::initWithGroupId("8")));
    EXPECT_FALSE(separate->isEqual(nullptr));
    EXPECT_EQ(NBGroup::groupWithId("7"), tabled);  // the table still answers its own record
}

TEST(NBGroup, ReadsEverythingFromItsInternalPart) {
    auto group = NBGroup::groupWithId("42");
    auto part = group->internal();
    NBGroupStyleSetting setting;
    setting.setGroupStyle(NBGroupStylePublicAnonymous);
    setting.setGroupMaxUsersCount(50);
    part->setGroupSubject("Politics");
    part->setGroupDescription("true");
    part->setGroupSetting(setting);
    part->setGroupOccupantsCount(12);
    part->setGroupOnlineOccupantsCount(3);
    part->setOwner("olga");
    part->addOccupantToMap(NBGroupOccupant::occupantWithUsername("mia", std::string("M")));

    EXPECT_EQ(group->groupId(), "42");
    EXPECT_EQ(group->groupSubject(), "Politics");
    EXPECT_EQ(group->groupDescription(), "true");
    EXPECT_EQ(group->groupSetting(), setting);
    EXPECT_EQ(group->groupOccupantsCount(), 12);
    EXPECT_EQ(group->groupOnlineOccupantsCount(), 3);
    EXPECT_EQ(group->owner(), "olga");
    EXPECT_EQ(group->occupantWithUsername("mia")->nickname(), "M");
    EXPECT_FALSE(group->occupantWithUsername("max").has_value());

    // An installed part replaces the old one whole; with none every property reads empty.
    auto replacement = NBGroupInternal::initWithGroupId("42", group);
    replacement->setGroupSubject("Law");
    group->setInternal(replacement);
    EXPECT_EQ(group->groupSubject(), "Law");
    EXPECT_EQ(group->owner(), "");
    group->setInternal(nullptr);
    EXPECT_EQ(group->groupId(), "");
    EXPECT_TRUE(group->occupants().empty());
    EXPECT_FALSE(group->isBlocked());
    EXPECT_EQ(group->groupSetting(), NBGroupStyleSetting());
}

TEST(NBGroup, NewRecordHasDefaultStyleAndEmptyState) {
    auto group = NBGroup::groupWithId("9");
    EXPECT_EQ(group->groupSetting().groupMaxUsersCount(), 200);
    EXPECT_FALSE(group->isPublic());
    EXPECT_EQ(group->owner(), "");
    EXPECT_TRUE(group->members().empty());
    EXPECT_TRUE(group->internal()->occupantMap().occupantMap().empty());
    EXPECT_TRUE(group->isPushNotificationEnabled());
}

TEST(NBGroup, IsPublicByStyle) {
    const struct {
        int64_t style;
        bool isPublic;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, true}, {5, true}, {-1, true}};
    auto group = NBGroup::groupWithId("5");
    for (const auto& c : cases) {
        NBGroupStyleSetting setting;
        setting.setGroupStyle(c.style);
        group->internal()->setGroupSetting(setting);
        EXPECT_EQ(group->isPublic(), c.isPublic) << "style " << c.style;
    }
}

TEST(NBGroup, OccupantsStartWithTheOwnerAndNeedOne) {
    auto group = knownGroup("10");
    EXPECT_EQ(group->occupants(), (NBGroup::UsernameList{"olga", "adam", "mia", "max"}));
    EXPECT_EQ(group->members(), (NBGroup::UsernameList{"mia", "max", "adam"}));

    group->internal()->setOwner("");
    EXPECT_TRUE(group->occupants().empty());
    EXPECT_EQ(group->members().size(), 3u);  // the member lists themselves stay
}

TEST(NBGroup, OnlyTheOwnerSeesTheBans) {
    auto group = knownGroup("11");

    logIn("mia");
    EXPECT_FALSE(group->bans().has_value());
    logIn("olga");
    EXPECT_EQ(group->bans(), (NBGroup::UsernameList{"ben"}));
    group->internal()->setBans({});
    EXPECT_EQ(group->bans(), NBGroup::UsernameList{});

    // Nobody logged in and no owner known: an empty name is nobody's.
    NBConfigManager::shareManager()->setLoginInfo(platform::Value::object());
    group->internal()->setOwner("");
    EXPECT_FALSE(group->bans().has_value());
}

TEST(NBGroup, BlockedWhenTheLoggedInUserIsAnAdmin) {
    auto group = knownGroup("12");
    logIn("adam");
    EXPECT_TRUE(group->isBlocked());
    EXPECT_EQ(group->members().back(), "adam");  // still among the members
    logIn("mia");
    EXPECT_FALSE(group->isBlocked());

    group->internal()->setAdmins({""});
    NBConfigManager::shareManager()->setLoginInfo(platform::Value::object());
    EXPECT_FALSE(group->isBlocked());
}

TEST(NBGroup, PushNotificationsFollowTheSourceTheRecordWasMadeWith) {
    auto silenced = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"13"});
    NBIgnoredGroupIdsSource source = [silenced] { return *silenced; };
    auto ignored = NBGroup::groupWithId("13", source);
    auto prompted = NBGroup::groupWithId("14", source);
    EXPECT_FALSE(ignored->isPushNotificationEnabled());
    EXPECT_TRUE(prompted->isPushNotificationEnabled());
    EXPECT_FALSE(NBGroup::initWithGroupId("13", source)->isPushNotificationEnabled());
    EXPECT_TRUE(NBGroup::initWithGroupId("13")->isPushNotificationEnabled()) << "no source: nothing ignored";

    // The source is asked on every call, and the live record keeps the source it was made with.
    silenced->clear();
    EXPECT_TRUE(ignored->isPushNotificationEnabled());
    silenced->push_back("13");
    EXPECT_FALSE(NBGroup::groupWithId("13")->isPushNotificationEnabled());
}

TEST(NBGroup, EndingARecordCancelsTheWaitsOfItsGroup) {
    platform::Clock::useScaled(100);
    auto group = NBGroup::groupWithId("15");
    auto tracker = group->internal()->semaphoreTracker();
    EXPECT_EQ(group->internal()->semaphoreTracker(), tracker);  // made once

    auto waiting =
        std::async(std::launch::async, [tracker] { return tracker->wait("fetch_group_info_action_15", 40); });
    while (tracker->count() == 0) std::this_thread::yield();

    group.reset();
    auto outcome = waiting.get();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->result(), NBSemaphoreWaitInfo::kCancelled);
}
