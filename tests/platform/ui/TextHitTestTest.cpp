// The character under a point of a laid-out text, by the test model and by Pango.
#include <gtest/gtest.h>

#include "platform/ui/TextMetrics.h"

namespace {

ui::TextStyle hitTestStyle(double size) {
    ui::TextStyle style;
    style.font = ui::Font::systemFont(size);
    style.lineBreakMode = ui::LineBreakMode::CharWrap;
    return style;
}

}  // namespace

TEST(TextHitTest, TheModelAnswersTheCharacterOfEachLine) {
    ui::ModelTextMetrics m;
    // Font 10: ASCII 5 wide, CJK 10, lines 12 high; "abcd中文" in 30 points breaks after "abcd中".
    const std::string text = "abcd中文\U0001F603x";
    const auto style = hitTestStyle(10);
    struct Case {
        ui::Point point;
        std::optional<size_t> index;
    } cases[] = {
        {{0, 0}, 0},   {{4.9, 5}, 0}, {{5, 5}, 1},   {{22, 11}, 4}, {{30, 12}, 4},  // first line, its right end
        {{31, 5}, {}}, {{-1, 5}, {}},                                               // beside it
        {{3, 13}, 5},  {{12, 20}, 6}, {{21, 20}, 8},                                // the pair counts two units
        {{3, 30}, {}}, {{3, -1}, {}},                                               // below and above
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.characterIndexAt(text, style, 30, c.point), c.index) << c.point.x << "," << c.point.y;
    EXPECT_EQ(m.characterIndexAt("", style, 30, {0, 0}), std::nullopt);
    // Only the lines that show count.
    auto oneLine = style;
    oneLine.numberOfLines = 1;
    EXPECT_EQ(m.characterIndexAt(text, oneLine, 30, {3, 13}), std::nullopt);
}

TEST(TextHitTest, PangoAnswersWithinItsOwnLayout) {
    ui::PangoTextMetrics pango;
    const auto style = hitTestStyle(14);
    const std::string text = "ab 中文 http://x.cn";
    const auto size = pango.measure(text, style, 0);
    EXPECT_EQ(pango.characterIndexAt(text, style, 0, {1, size.height / 2}), 0u);
    EXPECT_EQ(pango.characterIndexAt(text, style, 0, {size.width, size.height / 2}), 16u);
    EXPECT_EQ(pango.characterIndexAt(text, style, 0, {size.width + 2, size.height / 2}), std::nullopt);
    EXPECT_EQ(pango.characterIndexAt(text, style, 0, {1, size.height + 2}), std::nullopt);
    // Wrapped into two lines, the start of the second line is a later character.
    const auto narrow = pango.measure(text, style, size.width / 2 + 10);
    auto second = pango.characterIndexAt(text, style, size.width / 2 + 10, {1, narrow.height - 2});
    ASSERT_TRUE(second);
    EXPECT_GT(*second, 2u);
}
