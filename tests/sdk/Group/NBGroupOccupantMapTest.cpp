/*
 * Unit tests for NBGroupOccupantMap, a table of group occupants keyed by username. Tests fill it
 * through addOccupantToMap, setOccupantMap or occupantMapWithJSONString, and read it back through
 * occupantWithUsername, occupantMap and toJSONString. They check that an empty username is never
 * stored and that a later duplicate replaces an earlier one. They also check that the JSON writer
 * and reader round-trip, and that the reader skips malformed elements without failing.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Value.h"
#include "sdk/Group/NBGroupOccupantMap.h"

namespace {

// Adds the occupants in list order, so for a repeated username the last one listed is the one left
// in the map.
NBGroupOccupantMap mapOf(std::initializer_list<NBGroupOccupant> occupants) {
    NBGroupOccupantMap map;
    for (const auto& occupant : occupants) map.addOccupantToMap(occupant);
    return map;
}

}  // namespace

TEST(NBGroupOccupantMap, KeepsOneOccupantPerNonEmptyUserName) {
    auto map =
        mapOf({NBGroupOccupant::occupantWithUsername("ann", std::string("Annie")),
               NBGroupOccupant::occupantWithUsername(""), NBGroupOccupant::occupantWithUsername("bo", std::string("B")),
               NBGroupOccupant::occupantWithUsername("ann", std::string("Anna"))});

    // Four occupants go in, but "ann" appears twice and the empty name is dropped, which leaves 2.
    ASSERT_EQ(map.occupantMap().size(), 2u);
    EXPECT_EQ(map.occupantWithUsername("ann")->nickname(), "Anna");  // the later one replaced it
    EXPECT_EQ(map.occupantWithUsername("bo")->nickname(), "B");
    EXPECT_FALSE(map.occupantWithUsername("").has_value());
    EXPECT_FALSE(map.occupantWithUsername("cy").has_value());

    map.removeAllObjects();
    EXPECT_TRUE(map.occupantMap().empty());
}

TEST(NBGroupOccupantMap, SetOccupantMapFilesEachOccupantUnderItsOwnName) {
    NBGroupOccupantMap map;
    map.setOccupantMap({{"wrong-key", NBGroupOccupant::occupantWithUsername("ann")},
                        {"nobody", NBGroupOccupant::occupantWithUsername("")}});
    ASSERT_EQ(map.occupantMap().size(), 1u);
    EXPECT_EQ(map.occupantMap().begin()->first, "ann");

    // Passing the map its own table must not lose entries, so the setter cannot clear its storage
    // before it has read the argument.
    map.setOccupantMap(map.occupantMap());  // its own table given back stays whole
    EXPECT_EQ(map.occupantMap().size(), 1u);
}

TEST(NBGroupOccupantMap, JsonFormIsAnArrayOfTwoTextMembersAndReadsBack) {
    const auto map = mapOf({NBGroupOccupant::occupantWithUsername("owner"),  // no nickname
                            NBGroupOccupant::occupantWithUsername("ann", std::string("安娜"))});

    const auto written = platform::Value::parse(map.toJSONString());
    ASSERT_TRUE(written.is_array());
    ASSERT_EQ(written.size(), 2u);
    for (const auto& element : written) {
        // Exactly two members, so a nickname is written even for an occupant that has none.
        ASSERT_EQ(element.size(), 2u);
        EXPECT_TRUE(element.at("username").is_string());
        EXPECT_TRUE(element.at("nickname").is_string());
    }

    const auto read = NBGroupOccupantMap::occupantMapWithJSONString(map.toJSONString());
    EXPECT_EQ(read.occupantWithUsername("ann")->nickname(), "安娜");
    // The missing nickname comes back as empty text, not as an absent value.
    EXPECT_EQ(read.occupantWithUsername("owner")->nickname(), "");  // written as empty text
    EXPECT_EQ(NBGroupOccupantMap().toJSONString(), "[]");
}

TEST(NBGroupOccupantMap, WriterSurvivesNamesThatAreNotUtf8) {
    // The username and nickname bytes are deliberately not valid UTF-8; the test only requires
    // that writing and reading back yields one entry.
    const auto map = mapOf({NBGroupOccupant::occupantWithUsername("bad\xff", std::string("\xc3"))});
    const auto read = NBGroupOccupantMap::occupantMapWithJSONString(map.toJSONString());
    EXPECT_EQ(read.occupantMap().size(), 1u);
}

TEST(NBGroupOccupantMap, ReaderTakesOnlyUsableElements) {
    const struct {
        const char* json;
        std::vector<std::string> usernames;
    } cases[] = {
        {"[]", {}},
        {"", {}},
        {"not json", {}},
        {R"({"username":"ann","nickname":"A"})", {}},  // an object, not an array
        {R"([{"username":"ann","nickname":"A"},{"nickname":"lost"},{"username":"bo"}])", {"ann", "bo"}},
        {R"([1,"ann",null,[],{"username":""},{"username":7},{"username":"cy","nickname":"C"}])", {"cy"}},
    };
    for (const auto& c : cases) {
        const auto map = NBGroupOccupantMap::occupantMapWithJSONString(c.json);
        std::vector<std::string> usernames;
        // Takes names from the occupants rather than the keys, so an occupant stored under the
        // wrong key would show up here.
        for (const auto& [key, occupant] : map.occupantMap()) usernames.push_back(occupant.username());
        // Streaming the input labels any failing case with its JSON.
        EXPECT_EQ(usernames, c.usernames) << c.json;
    }
}

TEST(NBGroupOccupantMap, ReaderLetsTheLaterDuplicateWinAndDropsNonTextNicknames) {
    const auto map = NBGroupOccupantMap::occupantMapWithJSONString(
        R"([{"username":"ann","nickname":"first"},{"username":"ann","nickname":"second"},
            {"username":"bo","nickname":42}])");
    EXPECT_EQ(map.occupantWithUsername("ann")->nickname(), "second");
    ASSERT_TRUE(map.occupantWithUsername("bo").has_value());
    // A nickname that is not a string (42) leaves the occupant in place with no nickname.
    EXPECT_FALSE(map.occupantWithUsername("bo")->nickname().has_value());
}
