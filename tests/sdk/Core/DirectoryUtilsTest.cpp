// The SDK's folders and names: chat folders that follow the logged-in account, folders that
// replace stray files, UUIDs, time-based names and bounded random numbers.
#include "sdk/Core/DirectoryUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "platform/foundation/Date.h"
#include "platform/foundation/HomeFolder.h"
#include "sdk/Core/NBConfigManager.h"

namespace fs = std::filesystem;

namespace {

// Sets only "username" in the shared config manager's login info. The chat folder paths below are
// built from that name.
void logIn(const std::string& user) { NBConfigManager::shareManager()->setLoginInfo({{"username", user}}); }

class DirectoryTest : public ::testing::Test {
protected:
    // TearDown clears the fixed clock and empties the login info, so later tests see real time and
    // no account.
    void TearDown() override {
        platform::DeviceSettings::setNow(std::nullopt);
        NBConfigManager::shareManager()->setLoginInfo(platform::Value::object());
    }
    const std::string library = platform::libraryPath();
};

}  // namespace

TEST_F(DirectoryTest, ApplicationFolders) {
    EXPECT_EQ(DirectoryUtils::applicationHomeDirectory(), platform::homePath());
    EXPECT_EQ(DirectoryUtils::applicationDocumentsDirectory(), platform::documentsPath());
    // The library directory is the home path plus "/Library". The log directory is the same
    // folder.
    EXPECT_EQ(DirectoryUtils::applicationLibraryDirectory(), platform::homePath() + "/Library");
    EXPECT_EQ(DirectoryUtils::applicationLogDirectory(), DirectoryUtils::applicationLibraryDirectory());
    EXPECT_EQ(DirectoryUtils::applicationTemporaryDirectory(), platform::tmpPath());
}

TEST_F(DirectoryTest, ChatFoldersFollowTheLoggedInAccountAndAreMade) {
    // The chat buffer needs no login, and asking for its path also creates the folder.
    EXPECT_EQ(DirectoryUtils::chatBufferDir(), library + "/appdata/chatbuffer");
    EXPECT_TRUE(fs::is_directory(library + "/appdata/chatbuffer"));

    logIn("alice");
    EXPECT_EQ(DirectoryUtils::chatRootDir(), library + "/appdata/alice/chat");
    std::string bobs = library + "/appdata/alice/chat/bob/messages";
    // Chat types 2, 3, 5 and 6 all map to the chatter's messages folder, which is created on
    // demand. The types in the next loop give nullopt and create nothing.
    for (uint64_t type : {2, 3, 5, 6}) EXPECT_EQ(DirectoryUtils::chatDirForChatter("bob", type), bobs) << type;
    EXPECT_TRUE(fs::is_directory(bobs));
    for (uint64_t type : {0, 1, 4, 7, 8}) EXPECT_EQ(DirectoryUtils::chatDirForChatter("carol", type), std::nullopt);
    EXPECT_FALSE(fs::exists(library + "/appdata/alice/chat/carol"));

    // Each account keeps its attachments apart.
    logIn("dave");
    // After switching to dave, the same chatter's image folder sits under dave's tree.
    EXPECT_EQ(DirectoryUtils::chatImageDirForChatter("bob"), library + "/appdata/dave/chat/bob/messages");
}

TEST_F(DirectoryTest, AFileWhereAFolderBelongsIsReplaced) {
    fs::create_directories(library + "/appdata");
    // A plain file sits where the chat buffer folder belongs. Asking for the path removes it and
    // puts a folder in its place.
    std::ofstream(library + "/appdata/chatbuffer") << "stray";
    DirectoryUtils::chatBufferDir();
    EXPECT_TRUE(fs::is_directory(library + "/appdata/chatbuffer"));

    std::string nested = library + "/deep/a/b";
    // _createDir also makes the missing folders in between.
    DirectoryUtils::_createDir(nested);
    EXPECT_TRUE(fs::is_directory(nested));
}

TEST_F(DirectoryTest, TimeBasedNames) {
    // 1700000000.1239 seconds becomes 1700000000123 milliseconds, truncated (rounding would end in
    // 124), and is appended to the prefix. The file name keeps its ".jpg" extension. A last path
    // part without an extension leaves a bare ".".
    platform::DeviceSettings::setNow(1700000000.1239);
    EXPECT_EQ(DirectoryUtils::generateTimeBasedStringForString("msg"), "msg1700000000123");
    EXPECT_EQ(DirectoryUtils::generateTimeBasedFileNameForUser("alice", "photo.jpg"), "alice1700000000123.jpg");
    EXPECT_EQ(DirectoryUtils::generateTimeBasedFileNameForUser("alice", "dir.v2/README"), "alice1700000000123.");
}

TEST_F(DirectoryTest, UuidsAreUpperCaseHexInGroups) {
    std::regex grouped("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    std::regex trimmed("^[0-9A-F]{32}$");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string uuid = DirectoryUtils::generateUUID();
        EXPECT_TRUE(std::regex_match(uuid, grouped)) << uuid;
        std::string compact = DirectoryUtils::generateTrimmedUUID();
        EXPECT_TRUE(std::regex_match(compact, trimmed)) << compact;
        seen.insert(uuid);
        seen.insert(compact);
    }
    // 200 distinct strings means that none of the 100 grouped and 100 trimmed UUIDs repeated.
    EXPECT_EQ(seen.size(), 200u);
}

TEST_F(DirectoryTest, BoundedRandomNumbersStayWithinTheirBounds) {
    // Equal bounds return that value. The loop below shows both bounds are inclusive, since 0 and
    // 200 both appear.
    EXPECT_EQ(DirectoryUtils::randomNumber(7, 7), 7);
    int64_t low = 200, high = 0;
    for (int i = 0; i < 5000; ++i) {
        int64_t n = DirectoryUtils::randomNumber(0, 200);
        ASSERT_TRUE(n >= 0 && n <= 200) << n;
        low = std::min(low, n);
        high = std::max(high, n);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 200);
    for (int i = 0; i < 100; ++i) {
        int64_t n = DirectoryUtils::randomNumber(-5, -3);
        EXPECT_TRUE(n >= -5 && n <= -3) << n;
        // The widest int64 span is called only to show that it returns.
        DirectoryUtils::randomNumber(INT64_MIN, INT64_MAX);  // no overflow on the widest span
    }
    EXPECT_GE(DirectoryUtils::randomNumber(), 0);
}
