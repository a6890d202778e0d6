/*
 * Tests the JSON helpers: parsing empty, cut-off or invalid text or a missing file gives an empty
 * result instead of throwing, key order is kept, and typed reads return their default when a key
 * is missing or holds another type.
 */
#include "platform/foundation/ValueHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace platform;

TEST(ValueHelpersTest, ParsingNeverThrows) {
    EXPECT_FALSE(parseJson(""));
    EXPECT_FALSE(parseJson("{\"a\":"));
    EXPECT_FALSE(parseJson("\xFF"));
    ASSERT_TRUE(parseJson("[1,2]"));
    EXPECT_EQ(parseJson("{\"b\":1,\"a\":2}")->dump(), "{\"b\":1,\"a\":2}");  // order kept

    // The test expects no file at this path yet, so the first read gives nothing; once written,
    // the same path reads back its one key.
    std::string path = std::string(std::getenv("BREVANO_HOME")) + "/value.json";
    EXPECT_FALSE(readJsonFile(path));
    std::ofstream(path) << "{\"k\":\"v\"}";
    EXPECT_EQ(stringOr(*readJsonFile(path), "k"), "v");
}

TEST(ValueHelpersTest, TypedReadsFallBackOnMissingOrOtherTypes) {
    Value v = *parseJson(R"({"text":"7","int":42,"neg":-2.9,"big":1e300,"huge":18446744073709551615,
                             "flag":true,"null":null})");
    EXPECT_EQ(stringOr(v, "text"), "7");
    EXPECT_EQ(stringOr(v, "int", "d"), "d");
    EXPECT_EQ(stringOr(v, "missing", "d"), "d");
    EXPECT_EQ(int64Or(v, "int"), 42);
    // Numbers are truncated toward zero (-2.9 gives -2) and clamped, so both 1e300 and 2^64-1 give
    // INT64_MAX.
    EXPECT_EQ(int64Or(v, "neg"), -2);
    EXPECT_EQ(int64Or(v, "big"), INT64_MAX);
    EXPECT_EQ(int64Or(v, "huge"), INT64_MAX);
    EXPECT_EQ(int64Or(v, "text", 5), 5);
    EXPECT_EQ(int64Or(v, "flag", 5), 5);
    EXPECT_DOUBLE_EQ(doubleOr(v, "neg"), -2.9);
    EXPECT_DOUBLE_EQ(doubleOr(v, "null", 1.5), 1.5);
    EXPECT_TRUE(boolOr(v, "flag"));
    EXPECT_TRUE(boolOr(v, "int", true));
    // Reads of something that is not an object.
    EXPECT_EQ(stringOr(Value::array({1}), "text", "d"), "d");
    EXPECT_EQ(int64Or(Value("x"), "int", 3), 3);
}

TEST(ValueHelpersTest, TextReadAsFlag) {
    // Leading spaces and a sign are accepted, and any nonzero integer counts as true (" +007",
    // "-2"); " 0x1" reads as false because its number is 0.
    for (const char* yes : {"1", "YES", "yes", "true", "T", " +007", "-2", "y"}) EXPECT_TRUE(textBoolValue(yes)) << yes;
    for (const char* no : {"", "0", "NO", "false", "  ", "000", "abc", "+", " 0x1"})
        EXPECT_FALSE(textBoolValue(no)) << no;
}
