/*
 * Tests UserDefaults, a key-value store whose values must have a property list form. Typed setters
 * and getters convert between types as shown and give neutral answers for a missing key or a
 * mismatched type. A store with no path lives only in memory; one with a path writes its file on
 * synchronize() and when it is destroyed. A second run of this test binary, started through
 * ChildProcess, checks that the standard store's file is read by the next process and that changes
 * made without synchronize() are written at exit.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

using namespace platform;

namespace {

TEST(UserDefaultsTest, TypedReadsAndWrites) {
    // Built with no path, so nothing is read or written.
    UserDefaults defaults;
    defaults.setString("0067", "phone");
    defaults.setInteger(-42, "count");
    defaults.setDouble(2.75, "ratio");
    defaults.setBool(true, "isShowPicker");
    defaults.setData({1, 2, 0xff}, "blob");
    EXPECT_TRUE(defaults.setObject(Value::array({Value::object({{"phone", "0067"}, {"name", "Varlie"}})}), "list"));

    EXPECT_EQ(defaults.stringForKey("phone"), "0067");
    // The text "0067" read as an integer gives 67, its leading number.
    EXPECT_EQ(defaults.integerForKey("phone"), 67);  // a text with a leading number
    EXPECT_EQ(defaults.integerForKey("count"), -42);
    EXPECT_EQ(defaults.stringForKey("count"), "-42");
    EXPECT_EQ(defaults.doubleForKey("ratio"), 2.75);
    // The fraction of 2.75 is dropped.
    EXPECT_EQ(defaults.integerForKey("ratio"), 2);
    EXPECT_TRUE(defaults.boolForKey("isShowPicker"));
    // A non-zero integer reads as true.
    EXPECT_TRUE(defaults.boolForKey("count"));
    EXPECT_EQ(defaults.dataForKey("blob"), (Bytes{1, 2, 0xff}));
    EXPECT_EQ(defaults.objectForKey("list")->at(0).at("name"), "Varlie");

    // Reads of another type, or of nothing, give the neutral answer.
    EXPECT_FALSE(defaults.stringForKey("list"));
    EXPECT_FALSE(defaults.dataForKey("phone"));
    EXPECT_FALSE(defaults.objectForKey("missing"));
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_FALSE(defaults.boolForKey("list"));

    // A null removes; a value no property list can hold is refused and changes nothing.
    EXPECT_TRUE(defaults.setObject(nullptr, "phone"));
    EXPECT_FALSE(defaults.objectForKey("phone"));
    // The nested null makes the whole value refused, so count keeps -42.
    EXPECT_FALSE(defaults.setObject(Value::object({{"a", nullptr}}), "count"));
    EXPECT_EQ(defaults.integerForKey("count"), -42);
    defaults.removeObjectForKey("count");
    EXPECT_FALSE(defaults.objectForKey("count"));
    EXPECT_TRUE(defaults.synchronize());  // memory only: nothing to write
}

TEST(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    std::string path = tmpPath() + "/concurrent.plist";
    {
        UserDefaults defaults(path);
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            // Four threads each write 100 distinct keys, saving on every tenth and reading a
            // shared key, so reads, writes and saves interleave.
            writers.emplace_back([&defaults, t] {
                for (int i = 0; i < 100; ++i) {
                    defaults.setInteger(i, "k" + std::to_string(t) + "_" + std::to_string(i));
                    if (i % 10 == 0) defaults.synchronize();
                    defaults.integerForKey("k0_0");
                }
            });
        }
        for (auto& writer : writers) writer.join();
        EXPECT_TRUE(defaults.synchronize());
    }
    UserDefaults reread(path);
    // 4 threads times 100 distinct keys gives 400; any lost write would show as fewer.
    EXPECT_EQ(reread.dictionaryRepresentation().size(), 400u);
    EXPECT_EQ(reread.integerForKey("k3_99"), 99);
}

TEST(UserDefaultsTest, UnreadableFileStartsEmptyAndIsReplacedOnlyByAWrite) {
    std::string path = tmpPath() + "/broken.plist";
    // The closing tags are missing, so the file cannot be read.
    ASSERT_TRUE(writeFileAtomically(path, std::string("<?xml version=\"1.0\"?><plist><dict><key>a</key>")));
    {
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
        // Nothing changed, so synchronize() succeeds without writing, and the broken file stays as
        // it was.
        EXPECT_TRUE(defaults.synchronize());
    }
    EXPECT_FALSE(readPropertyListFile(path));  // untouched: nothing was written
    {
        UserDefaults defaults(path);
        defaults.setBool(true, "firstLogin");
    }  // written when the store goes away
    EXPECT_EQ(readPropertyListFile(path), Value::object({{"firstLogin", true}}));
}

// Runs this test binary again, on one test, with the parent's home folder.
int runChildTest(const std::string& test) {
    // BREVANO_PARENT_HOME carries the parent's home path to the child test.
    return testsupport::ChildProcess::runTest("UserDefaultsTest." + test, {{"BREVANO_PARENT_HOME", homePath()}})
        .wait()
        .code;
}

TEST(UserDefaultsTest, ValuesWrittenByOneProcessAreReadByTheNext) {
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setString("intro_screen_viewed", "intro_screen_viewed");
    defaults.setInteger(3, "unReadSysMsg");
    defaults.setData({0, 1, 2}, "alice");
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults::standardFilePath(), homePath() + "/Library/Preferences/com.brevano.app.plist");

    // The DISABLED_ prefix keeps an ordinary run of the suite from running the child test on its
    // own.
    ASSERT_EQ(runChildTest("DISABLED_NextProcess"), 0);

    // A fresh store reads what the child wrote at its exit.
    UserDefaults reread(UserDefaults::standardFilePath());
    EXPECT_EQ(reread.stringForKey("kDeviceToken"), "written by the child");
    EXPECT_EQ(reread.integerForKey("unReadSysMsg"), 4);
}

// The second process of the test above: reads what the first wrote, then changes it without
// synchronize(); the change is written at exit.
TEST(UserDefaultsTest, DISABLED_NextProcess) {
    const char* parentHome = std::getenv("BREVANO_PARENT_HOME");
    ASSERT_TRUE(parentHome);
    // Set before standardUserDefaults() is first used here, so the standard store's file lies in
    // the parent's home.
    setenv("BREVANO_HOME", parentHome, 1);
    auto& defaults = UserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults.stringForKey("intro_screen_viewed"), "intro_screen_viewed");
    EXPECT_EQ(defaults.integerForKey("unReadSysMsg"), 3);
    EXPECT_EQ(defaults.dataForKey("alice"), (Bytes{0, 1, 2}));
    defaults.setString("written by the child", "kDeviceToken");
    // No synchronize() follows: the parent's checks rely on these values being written at exit.
    defaults.setInteger(4, "unReadSysMsg");
}

}  // namespace
