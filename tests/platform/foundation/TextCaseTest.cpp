/*
 * Checks lowercaseString and uppercaseString against locale-independent rules, including a
 * one-to-two mapping, final sigma, text with no case, emoji and the empty string, and that an
 * invalid byte becomes U+FFFD while the letters around it still map.
 */
#include "platform/foundation/TextCase.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TextCaseTest, MapsWithLocaleIndependentRules) {
    struct Case {
        std::string text, lower, upper;
    } cases[] = {
        {"Hello, World", "hello, world", "HELLO, WORLD"},
        {"ÀÉÎõ", "àéîõ", "ÀÉÎÕ"},
        {"straße", "straße", "STRASSE"},  // full mapping, one letter to two
        {"Iı", "iı", "II"},               // no Turkish dotless rules in root
        {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},         // final sigma in lower case
        {"张三 ZhangSan 😀", "张三 zhangsan 😀", "张三 ZHANGSAN 😀"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lowercaseString(c.text), c.lower) << c.text;
        EXPECT_EQ(uppercaseString(c.text), c.upper) << c.text;
    }
}

TEST(TextCaseTest, IllFormedInputDoesNotBreakMapping) {
    EXPECT_EQ(lowercaseString("A\xFF"
                              "B"),
              "a\xEF\xBF\xBD"
              "b");
}
