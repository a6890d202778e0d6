#include "platform/foundation/Utf16.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

}  // namespace

TEST(Utf16Test, LengthCountsCodeUnits) {
    struct Case {
        std::string text;
        size_t units;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"中文", 2},
        {"a" + kGrin + "b", 4},
        {kFamily, 8},          // three pairs joined by two zero-width joiners
        {"\xFF", 1},           // a stray byte is one replacement character
        {"a\xF0\x9F\x98", 2},  // a cut-off four-byte sequence is one
        {"\xC0\xAF", 2},       // an overlong form: two ill-formed bytes
        {"\xED\xA0\x80", 3},   // an encoded surrogate is not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
}

TEST(Utf16Test, IndexesAndByteOffsetsConvert) {
    const std::string text = "a" + kGrin + "b中";  // units: a=0, pair=1..2, b=3, 中=4; bytes 0,1,5,6
    struct Case {
        size_t index, offset;
    } toOffset[] = {{0, 0}, {1, 1}, {2, 1}, {3, 5}, {4, 6}, {5, 9}, {99, 9}};
    for (const auto& c : toOffset) EXPECT_EQ(utf16IndexToByteOffset(text, c.index), c.offset) << c.index;

    struct Back {
        size_t offset, index;
    } toIndex[] = {{0, 0}, {1, 1}, {3, 1}, {5, 3}, {7, 4}, {9, 5}, {99, 5}};
    for (const auto& c : toIndex) EXPECT_EQ(byteOffsetToUtf16Index(text, c.offset), c.index) << c.offset;
}

TEST(Utf16Test, SubstringNeverSplitsASurrogatePair) {
    const std::string text = "a" + kGrin + "b";
    struct Case {
        size_t location, length;
        std::string expected;
    } cases[] = {
        {0, 4, text},  {0, 100, text}, {0, 2, "a"},
        {1, 2, kGrin}, {2, 2, "b"},    {3, 1, "b"},
        {4, 1, ""},    {50, 5, ""},    {1, SIZE_MAX, kGrin + "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf16Substring(text, c.location, c.length), c.expected) << c.location << "," << c.length;
}

TEST(Utf16Test, TruncationKeepsWholeCharacters) {
    const std::string text = kGrin + kGrin + "x";
    EXPECT_EQ(utf16Truncate(text, 0), "");
    EXPECT_EQ(utf16Truncate(text, 1), "");
    EXPECT_EQ(utf16Truncate(text, 3), kGrin);
    EXPECT_EQ(utf16Truncate(text, 4), kGrin + kGrin);
    EXPECT_EQ(utf16Truncate(text, 5), text);
    EXPECT_EQ(utf16Truncate(text, 500), text);
    EXPECT_EQ(utf16Length(utf16Truncate(kFamily, 4)), 3u);  // man, joiner; half of woman dropped
}

TEST(Utf16Test, IllFormedInputBecomesReplacementCharacters) {
    EXPECT_EQ(utf16Substring("\xFF"
                             "ab",
                             0, 2),
              "\xEF\xBF\xBD"
              "a");
    EXPECT_EQ(utf16Truncate("ab\xF0\x9F\x98", 3), "ab\xEF\xBF\xBD");
    EXPECT_EQ(toUtf16("a\xFF"), (std::u16string{u'a', 0xFFFD}));
    // A real U+FFFD in the input is kept as it is.
    EXPECT_EQ(utf16Substring("\xEF\xBF\xBDz", 0, 1), "\xEF\xBF\xBD");
}

TEST(Utf16Test, ConvertsBothWays) {
    const std::string text = "Zürich 中文 " + kGrin;
    std::u16string wide = toUtf16(text);
    EXPECT_EQ(wide.size(), utf16Length(text));
    EXPECT_EQ(wide, u"Zürich 中文 \U0001F600");
    EXPECT_EQ(fromUtf16(wide), text);
    // Lone surrogates, leading or trailing, become U+FFFD.
    EXPECT_EQ(fromUtf16(std::u16string{u'a', char16_t(0xD83D)}), "a\xEF\xBF\xBD");
    EXPECT_EQ(fromUtf16(std::u16string{char16_t(0xDE00), u'b'}),
              "\xEF\xBF\xBD"
              "b");
}

TEST(Utf16Test, TellsWellFormedUtf8FromIllFormed) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"中文" + kGrin, true},
        {std::string("a\0b", 3), true},  // a zero byte is a character like any other
        {"\xFF", false},
        {"a\xF0\x9F\x98", false},     // cut off
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // an encoded surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.bytes;
}
