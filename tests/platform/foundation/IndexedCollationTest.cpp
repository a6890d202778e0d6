/*
 * Checks the shared section index: 26 Latin letters then "#", the placement of text by first
 * letter, pinyin initial or "#", the lookup from an index title back to its section, and
 * pinyinString, including from several threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/foundation/IndexedCollation.h"

namespace {

using platform::IndexedCollation;

TEST(IndexedCollationTest, TitlesAreTheLettersThenHash) {
    const auto& titles = IndexedCollation::currentCollation().sectionTitles();
    // 27 = A to Z plus the trailing #, and the index titles are the same list.
    ASSERT_EQ(titles.size(), 27u);
    EXPECT_EQ(titles.front(), "A");
    EXPECT_EQ(titles[25], "Z");
    EXPECT_EQ(titles.back(), "#");
    EXPECT_EQ(IndexedCollation::currentCollation().sectionIndexTitles(), titles);
}

TEST(IndexedCollationTest, PlacesByFirstLetterPinyinInitialOrHash) {
    const auto& collation = IndexedCollation::currentCollation();
    const struct {
        const char* text;
        const char* title;
    } cases[] = {
        {"alice", "A"},
        {"LILY", "L"},
        {"张三", "Z"},
        {"李四", "L"},
        {"éclair", "E"},
        {"42", "#"},
        {"", "#"},
        {"_x", "#"},
        {"\U0001F600a", "#"},
        {"\xD7\xA9\xD7\x9C", "#"},  // Hebrew: no Latin letter
        {"\xFF\xFE", "#"},          // not UTF-8
    };
    // sectionForObject returns an index into sectionTitles. Accented Latin counts by its base
    // letter. Digits, punctuation, a leading emoji, scripts without pinyin, empty text and invalid
    // UTF-8 all go to #.
    for (const auto& c : cases)
        EXPECT_EQ(collation.sectionTitles()[size_t(collation.sectionForObject(c.text))], c.title) << c.text;
}

TEST(IndexedCollationTest, IndexEntryLeadsToTheSectionWithItsTitle) {
    const auto& collation = IndexedCollation::currentCollation();
    EXPECT_EQ(collation.sectionForSectionIndexTitle("A"), 0);
    EXPECT_EQ(collation.sectionForSectionIndexTitle("Z"), 25);
    EXPECT_EQ(collation.sectionForSectionIndexTitle("#"), 26);
    // Lookup is exact: a lowercase letter or an empty title gives -1.
    EXPECT_EQ(collation.sectionForSectionIndexTitle("a"), -1);
    EXPECT_EQ(collation.sectionForSectionIndexTitle(""), -1);
}

TEST(IndexedCollationTest, PinyinDropsTonesAndKeepsOtherText) {
    // Tone marks and other diacritics are removed, syllables are separated by a space, and other
    // text keeps its case.
    EXPECT_EQ(platform::pinyinString("张三"), "zhang san");
    EXPECT_EQ(platform::pinyinString("bob"), "bob");
    EXPECT_EQ(platform::pinyinString("Zoë"), "Zoe");
    EXPECT_EQ(platform::pinyinString(""), "");
}

TEST(IndexedCollationTest, ConvertsFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Four threads each convert the same text 200 times. Any wrong result is counted, so
    // conversion must be usable concurrently.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (platform::pinyinString("王五") != "wang wu") ++wrong;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
