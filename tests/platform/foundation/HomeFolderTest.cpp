/*
 * Checks where the home folders resolve, and how the file helpers write, read and set permissions.
 * The root comes from BREVANO_HOME, or, when that is unset, from XDG_DATA_HOME or HOME.
 * ScopedEnvironment changes one variable for a scope and restores it afterwards. The permission
 * test runs each write helper under three umasks, both fresh and over loosened modes, and reads
 * the resulting bits back with modeOf. Resource paths default to the source tree unless
 * BREVANO_RESOURCES is set.
 */
#include <gtest/gtest.h>

#include "BuildPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Resources.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for one test, restoring it afterwards.
class ScopedEnvironment {
public:
    // Saves any previous value before changing the variable; a null value unsets it.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Restores the saved value, or unsets a variable that was absent at construction.
    ~ScopedEnvironment() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(HomeFolderTest, FoldersAreMadeOnDemandUnderTheRoot) {
    std::string root = std::getenv("BREVANO_HOME");
    const std::pair<std::string (*)(), std::string> folders[] = {
        {homePath, ""},    {documentsPath, "/Documents"}, {libraryPath, "/Library"}, {cachesPath, "/Library/Caches"},
        {tmpPath, "/tmp"},
    };
    // Each folder function returns its path under the root and leaves the folder existing on disk.
    for (const auto& [function, relative] : folders) {
        EXPECT_EQ(function(), root + relative);
        EXPECT_TRUE(fs::is_directory(root + relative)) << relative;
    }

    std::string base = tmpPath();
    // With BREVANO_HOME cleared, XDG_DATA_HOME decides the root, with the application's folder
    // under it. Once that is cleared too, HOME/.local/share is used, and the folder is created
    // there.
    ScopedEnvironment noHome("BREVANO_HOME", nullptr);
    {
        ScopedEnvironment data("XDG_DATA_HOME", (base + "/xdg").c_str());
        EXPECT_EQ(documentsPath(), base + "/xdg/brevano/Documents");
    }
    ScopedEnvironment noData("XDG_DATA_HOME", nullptr);
    ScopedEnvironment user("HOME", (base + "/user").c_str());
    EXPECT_EQ(homePath(), base + "/user/.local/share/brevano");
    EXPECT_TRUE(fs::is_directory(base + "/user/.local/share/brevano"));
}

TEST(HomeFolderTest, AtomicWriteReplacesWholeAndReadRespectsItsLimit) {
    std::string path = documentsPath() + "/data.sav";
    // The second write replaces the whole content, so the read gives exactly the six new bytes.
    ASSERT_TRUE(writeFileAtomically(path, std::string("first")));
    ASSERT_TRUE(writeFileAtomically(path, Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
    EXPECT_EQ(readFileBytes(path), (Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
    // A limit smaller than the file (5 < 6 bytes) gives no result rather than a truncated read.
    EXPECT_FALSE(readFileBytes(path, 5));
    // Exactly one entry means the atomic writes left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(documentsPath()), fs::directory_iterator()), 1);
    // Missing parent folders are not created by a write, and a missing file reads as nothing.
    EXPECT_FALSE(writeFileAtomically(documentsPath() + "/missing/folder/file", std::string("x")));
    EXPECT_FALSE(readFileBytes(documentsPath() + "/missing"));
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    // Keeps the setuid, setgid and sticky bits with the permissions, and gives 0 when stat fails,
    // so a missing path never matches an expected mode.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Every file the helpers write is 0600 and every folder they make 0700, whatever the umask, and
// what an older version left open (0644, 0755) is tightened by the next write; a folder outside
// the home keeps its mode.
TEST(HomeFolderTest, FilesAndFoldersAreTheirUsersAloneWhateverTheUmask) {
    // Serves as the copy case's source, and at the end as the regular file that no folder can be
    // made under.
    const std::string source = tmpPath() + "/source";
    ASSERT_TRUE(writeFileAtomically(source, std::string("content")));
    using Write = std::function<void(const std::string& file)>;
    struct Case {
        const char* name;
        Write write;          // given <case folder>/file
        std::string written;  // the path it makes, in the case folder
        mode_t mode;
        bool tightensOlder = true;  // the parents a call makes are not tightened when they are there
    };
    const std::vector<Case> cases = {
        {"atomic write", [](auto& file) { writeFileAtomically(file, std::string("x")); }, "file", 0600},
        {"stream", [](auto& file) { std::fclose(openPrivateFile(file, "wb")); }, "file", 0600},
        {"appended", [](auto& file) { std::fclose(openPrivateFile(file, "a")); }, "file", 0600},
        {"ensured", [](auto& file) { ensurePrivateFile(file); }, "file", 0600},
        {"copied", [&](auto& file) { copyFilePrivately(source, file); }, "file", 0600},
        {"database", [](auto& file) { makeDatabaseFilesPrivate(file); }, "file", 0600},
        {"database journal",
         [](auto& file) {
             std::ofstream(file + "-wal") << "left by the database";
             makeDatabaseFilesPrivate(file);
         },
         "file-wal", 0600},
        {"nested folders", [](auto& file) { makePrivateFolder(file + "/a/b/"); }, "file/a", 0700, false},
        {"innermost folder", [](auto& file) { makePrivateFolder(file + "/a/b"); }, "file/a/b", 0700},
    };
    // Mask 0277 also strips owner write, so the helpers must set modes themselves rather than
    // inherit them from the umask. The previous mask is restored after each round.
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0277)}) {
        const mode_t before = ::umask(mask);
        for (const auto& c : cases) {
            // Each case runs fresh, then, if tightensOlder, again after its result is loosened to
            // 0644 or 0755 and the write repeated. Otherwise both runs are fresh.
            for (bool older : {false, c.tightensOlder}) {
                SCOPED_TRACE(std::string(c.name) + (older ? ", over an older version's" : "") + ", umask 0" +
                             std::to_string(mask / 64) + std::to_string(mask / 8 % 8) + std::to_string(mask % 8));
                const std::string folder = homePath() + "/case";
                // Every run starts from a newly made private case folder, so nothing carries over
                // between cases or masks.
                fs::remove_all(folder);
                ASSERT_TRUE(makePrivateFolder(folder));
                c.write(folder + "/file");
                const std::string written = folder + "/" + c.written;
                if (older) {
                    fs::permissions(written, c.mode == 0700 ? fs::perms(0755) : fs::perms(0644));
                    c.write(folder + "/file");
                }
                EXPECT_EQ(modeOf(written), c.mode);
            }
        }
        // The home's folders, asked for again, the home's own with them.
        const std::string root = homePath(), caches = cachesPath();
        // Loosening the root and Caches, then asking for cachesPath again, must tighten both back
        // to 0700.
        fs::permissions(caches, fs::perms(0755));
        fs::permissions(root, fs::perms(0755));
        cachesPath();
        EXPECT_EQ(modeOf(caches), 0700u);
        EXPECT_EQ(modeOf(root), 0700u);
        ::umask(before);
    }

    // A folder outside the home keeps its 0755, but a folder made inside it still gets 0700.
    const std::string outside = fs::temp_directory_path() / ("brevano-outside-" + std::to_string(::getpid()));
    fs::create_directories(outside);
    fs::permissions(outside, fs::perms(0755));
    EXPECT_TRUE(makePrivateFolder(outside));
    EXPECT_EQ(modeOf(outside), 0755u);
    EXPECT_TRUE(makePrivateFolder(outside + "/made"));
    EXPECT_EQ(modeOf(outside + "/made"), 0700u);
    fs::remove_all(outside);
    // Making a folder under a regular file fails. Copying a file onto itself fails and leaves its
    // content intact.
    EXPECT_FALSE(makePrivateFolder(source + "/under-a-file"));
    EXPECT_FALSE(copyFilePrivately(source, source));
    EXPECT_EQ(readFileBytes(source), (Bytes{'c', 'o', 'n', 't', 'e', 'n', 't'}));
}

TEST(ResourcesTest, SourceTreeUnlessConfigured) {
    // Without BREVANO_RESOURCES the source tree's resources folder is used. When the variable is
    // set, its value is used as given, and resourcePath appends the relative path to it.
    EXPECT_EQ(resourcesPath(), std::string(BREVANO_SOURCE_DIR "/resources"));
    ScopedEnvironment configured("BREVANO_RESOURCES", "/opt/brevano/resources");
    EXPECT_EQ(resourcesPath(), "/opt/brevano/resources");
    EXPECT_EQ(resourcePath("Nimbrel.bundle/SDKConfig.plist"), "/opt/brevano/resources/Nimbrel.bundle/SDKConfig.plist");
}

}  // namespace
