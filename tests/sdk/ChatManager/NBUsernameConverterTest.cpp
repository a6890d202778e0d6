/*
 * Tests map user names and group ids to full chat addresses and back, plus the split of an
 * anonymous chatter into group and nickname. Before each test the fixture configures the chat
 * service, which supplies the "org#app_" prefix and the "im.example.com" domain used below. An
 * address is built by adding the prefix and domain. Reading one back removes them regardless of
 * letter case and keeps any resource after the domain.
 */
#include <gtest/gtest.h>

#include "ChatServiceTestSupport.h"

#include "sdk/ChatManager/NBAnonymousHelper.h"
#include "sdk/ChatManager/NBUsernameConverter.h"
#include "sdk/Core/NBConfigManager.h"

namespace {

class NBUsernameConverterTest : public ::testing::Test {
protected:
    // The member converter is built before SetUp runs, yet its results use the configured prefix
    // and domain, so it reads the configuration when called.
    void SetUp() override { testsupport::configureChatService(); }
    NBUsernameConverter converter;
};

TEST_F(NBUsernameConverterTest, UserAddressesBothWays) {
    EXPECT_EQ(converter.username2Key("Alice"), "org#app_Alice@im.example.com");
    EXPECT_EQ(converter.username2Key(""), "");
    EXPECT_EQ(converter.key2Username("org#app_alice@im.example.com"), "alice");
    EXPECT_EQ(converter.key2Username("ORG#APP_alice@IM.EXAMPLE.COM"), "alice");
    EXPECT_EQ(converter.key2Username("org#app_alice@im.example.com/phone"), "alice/phone");
    EXPECT_EQ(converter.key2Username("someone@elsewhere.org"), "someone@elsewhere.org");
    EXPECT_EQ(converter.key2Username(""), "");
    // Every occurrence goes, from left to right, without removing what a removal brings together.
    EXPECT_EQ(converter.key2Username("org#app_org#app_x@im.example.com@IM.example.com"), "x");
    // Removing the inner "org#app_" joins "org#a" and "pp_" into a new "org#app_", which stays
    // because the pass does not rescan.
    EXPECT_EQ(converter.key2Username("org#aorg#app_pp_x@im.example.com"), "org#app_x");
}

TEST_F(NBUsernameConverterTest, EchoUserStandsForItsFixedAddress) {
    // The user "bot" maps to the fixed echo address instead of a built one, and that address maps
    // back to "bot".
    std::string address = converter.username2Key("bot");
    EXPECT_EQ(address, NBUsernameConverter::kEchoAddress);
    EXPECT_EQ(converter.key2Username(address), "bot");
}

TEST_F(NBUsernameConverterTest, RoomAndOccupantAddresses) {
    EXPECT_EQ(converter.groupId2Key("1001"), "org#app_1001@conference.im.example.com");
    EXPECT_EQ(converter.groupId2Key(""), "");
    EXPECT_EQ(converter.key2GroupId("org#app_1001@Conference.IM.example.com"), "1001");
    EXPECT_EQ(converter.key2GroupId(""), "");
    // An occupant address is the room address plus "/" and the nickname; an empty group or
    // nickname yields an empty address.
    EXPECT_EQ(converter.groupId2Key("1001", "Al"), "org#app_1001@conference.im.example.com/Al");
    EXPECT_EQ(converter.groupId2Key("1001", ""), "");
    EXPECT_EQ(converter.groupId2Key("", "Al"), "");
}

TEST(NBAnonymousHelperTest, ChatterRoundTripsAndSplitsAtFirstSeparator) {
    // Group and nickname are joined with "__", and parsing splits at the first "__", so a nickname
    // that contains "__" comes back whole.
    std::string chatter = NBAnonymousHelper::generateChatterWithGroupID("1001", "a__b");
    EXPECT_EQ(chatter, "1001__a__b");
    std::string group, nick;
    NBAnonymousHelper::parseAnonymousChatter(chatter, &group, &nick);
    EXPECT_EQ(group, "1001");
    EXPECT_EQ(nick, "a__b");

    // With no separator, the whole text is the group and the nickname is empty.
    NBAnonymousHelper::parseAnonymousChatter("plain", &group, &nick);
    EXPECT_EQ(group, "plain");
    EXPECT_EQ(nick, "");

    NBAnonymousHelper::parseAnonymousChatter("1001__x", nullptr, &nick);  // either output may be absent
    EXPECT_EQ(nick, "x");
    NBAnonymousHelper::parseAnonymousChatter("1001__x", &group, nullptr);
    EXPECT_EQ(group, "1001");
}

}  // namespace
