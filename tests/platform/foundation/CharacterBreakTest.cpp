#include "platform/foundation/CharacterBreak.h"

#include <gtest/gtest.h>

TEST(CharacterBreakTest, TheLastWholeCharacterGoes) {
    struct Case {
        std::string text, left;
    } cases[] = {
        {"ab\U0001F1E8\U0001F1F3", "ab"},                      // a flag: two regional indicators
        {"x\U0001F44D\U0001F3FD", "x"},                        // a skin-toned thumb
        {"a\U0001F468\u200D\U0001F469\u200D\U0001F467", "a"},  // a joined family
        {"中文", "中"},
        {"e\u0301", ""},     // a letter with its combining mark
        {"\U0001F603", ""},  // never half a surrogate pair
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::withoutLastCharacter(c.text), c.left) << c.text;
}
