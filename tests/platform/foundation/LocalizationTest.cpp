/*
 * Checks localizedString against tables written into per-test folders under BREVANO_HOME, with
 * BREVANO_RESOURCES pointed at them; TearDown unsets that variable. The tests cover fallbacks to a
 * default or the key, unreadable tables read as empty, reloading when the folder changes, and date
 * category keys in the shipped table.
 */
#include "platform/foundation/Localization.h"

#include <gtest/gtest.h>

#include "BuildPaths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/foundation/ValueHelpers.h"

using namespace platform;

namespace {

// A resources folder of its own under the test's home, with the given table text.
std::string makeResources(const std::string& name, const std::string& table) {
    std::filesystem::path dir = std::filesystem::path(std::getenv("BREVANO_HOME")) / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Localizable.json") << table;
    return dir.string();
}

class LocalizationTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("BREVANO_RESOURCES"); }
};

}  // namespace

TEST_F(LocalizationTest, MissingEntriesGiveTheFallbackOrTheKey) {
    // Only string values count as entries. A number falls back; an empty string is returned as is.
    // An empty fallback means the key itself is returned.
    setenv("BREVANO_RESOURCES", makeResources("res", R"({"hello":"你好","number":5,"empty":""})").c_str(), 1);
    EXPECT_EQ(localizedString("hello"), "你好");
    EXPECT_EQ(localizedString("hello", "hi"), "你好");
    EXPECT_EQ(localizedString("missing", "fallback"), "fallback");
    EXPECT_EQ(localizedString("missing", ""), "missing");
    EXPECT_EQ(localizedString("number", ""), "number");  // not a text
    EXPECT_EQ(localizedString("empty", "x"), "");        // an empty text is still an entry
}

TEST_F(LocalizationTest, UnreadableTablesReadAsEmptyAndAFolderChangeReloads) {
    // Invalid JSON, a non-object and a missing folder each behave as an empty table. A good folder
    // afterwards must give its entry, so a table must not stay in use once the folder changes.
    setenv("BREVANO_RESOURCES", makeResources("broken", "{not json").c_str(), 1);
    EXPECT_EQ(localizedString("hello"), "hello");
    setenv("BREVANO_RESOURCES", makeResources("list", "[\"hello\"]").c_str(), 1);
    EXPECT_EQ(localizedString("hello"), "hello");
    setenv("BREVANO_RESOURCES", (std::string(std::getenv("BREVANO_HOME")) + "/nowhere").c_str(), 1);
    EXPECT_EQ(localizedString("hello", "fb"), "fb");
    setenv("BREVANO_RESOURCES", makeResources("good", R"({"hello":"你好"})").c_str(), 1);
    EXPECT_EQ(localizedString("hello"), "你好");
}

TEST_F(LocalizationTest, ShippedTableHasTheDatePatterns) {
    auto table = readJsonFile(std::string(BREVANO_SOURCE_DIR "/resources/Localizable.json"));
    ASSERT_TRUE(table && table->is_object());
    // Keys text8 through text13 must each have a non-empty text.
    for (int i = 8; i <= 13; ++i) {
        std::string key = "NSDateCategory.text" + std::to_string(i);
        EXPECT_FALSE(stringOr(*table, key).empty()) << key;
    }
}
