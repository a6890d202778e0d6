#include <gtest/gtest.h>

#include "sdk/Group/NBGroupStyleSetting.h"

TEST(NBGroupStyleSetting, NewSettingIsPrivateOwnerInvitesWith200Members) {
    NBGroupStyleSetting setting;
    EXPECT_EQ(setting.groupStyle(), NBGroupStylePrivateOnlyOwnerInvite);
    EXPECT_EQ(setting.groupMaxUsersCount(), 200);
}

TEST(NBGroupStyleSetting, LowerCaseSetterClampsTo3Through500) {
    const struct {
        int64_t given, stored;
    } cases[] = {{-7, 3}, {1, 3}, {3, 3}, {4, 4}, {200, 200}, {500, 500}, {501, 500}, {1000, 500}};
    for (const auto& c : cases) {
        NBGroupStyleSetting setting;
        setting.setgroupMaxUsersCount(c.given);
        EXPECT_EQ(setting.groupMaxUsersCount(), c.stored) << "given " << c.given;
    }
}

TEST(NBGroupStyleSetting, PlainSettersKeepAnyValue) {
    NBGroupStyleSetting setting;
    setting.setGroupMaxUsersCount(1000);
    setting.setGroupStyle(9);
    EXPECT_EQ(setting.groupMaxUsersCount(), 1000);
    EXPECT_EQ(setting.groupStyle(), 9);
    setting.setGroupMaxUsersCount(1);
    setting.setGroupStyle(-1);
    EXPECT_EQ(setting.groupMaxUsersCount(), 1);
    EXPECT_EQ(setting.groupStyle(), -1);
}
