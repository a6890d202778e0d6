// The SDK's data folder: made on first use, with the older folder's entries moved into it.
#include "sdk/Core/NBDataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/HomeFolder.h"
#include "sdk/Core/NBConfigManager.h"

namespace fs = std::filesystem;

namespace {

fs::path olderFolder() { return fs::path(platform::documentsPath()) / "nimbrelDB"; }
fs::path dataFolder() { return fs::path(platform::libraryPath()) / "nimbrelDB"; }

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

}  // namespace

TEST(DataFolder, TheRunThatCreatesItMovesTheOlderEntries) {
    writeFile(olderFolder() / "alice.db", "store");
    writeFile(olderFolder() / "nimbrelConfig.plist", "settings");
    writeFile(olderFolder() / "attachments" / "a.jpg", "picture");
    // The configuration manager asks first (for its host cache): the move still happens.
    EXPECT_EQ(NBConfigManager::shareManager()->sdkDnsPath(), (dataFolder() / "nimbrelHosts.xml").string());
    EXPECT_TRUE(fs::exists(dataFolder() / "alice.db"));
    EXPECT_TRUE(fs::exists(dataFolder() / "nimbrelConfig.plist"));
    EXPECT_TRUE(fs::exists(dataFolder() / "attachments" / "a.jpg"));
    EXPECT_TRUE(fs::is_directory(olderFolder()));  // the older folder itself stays
    EXPECT_TRUE(fs::is_empty(olderFolder()));

    // Once the folder exists the older one is not looked at again.
    writeFile(olderFolder() / "bob.db", "store");
    EXPECT_EQ(NBDataFolderPath(), dataFolder().string());
    EXPECT_FALSE(fs::exists(dataFolder() / "bob.db"));
}

TEST(DataFolder, NoFolderWhenItCannotBeMade) {
    // A file stands where the Library folder should be.
    fs::path home = platform::homePath();
    fs::remove_all(home / "Library");
    writeFile(home / "Library", "not a folder");
    EXPECT_FALSE(NBDataFolderPath());
    EXPECT_EQ(NBConfigManager::shareManager()->dbDirectoryPath(), std::nullopt);
    EXPECT_EQ(NBConfigManager::shareManager()->sdkDnsPath(), "");
}
