#include <gtest/gtest.h>

#include "BuildPaths.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Resources.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for one test, restoring it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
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
    for (const auto& [function, relative] : folders) {
        EXPECT_EQ(function(), root + relative);
        EXPECT_TRUE(fs::is_directory(root + relative)) << relative;
    }

    std::string base = tmpPath();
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
    ASSERT_TRUE(writeFileAtomically(path, std::string("first")));
    ASSERT_TRUE(writeFileAtomically(path, Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
    EXPECT_EQ(readFileBytes(path), (Bytes{'s', 'e', 'c', 'o', 'n', 'd'}));
    EXPECT_FALSE(readFileBytes(path, 5));
    EXPECT_EQ(std::distance(fs::directory_iterator(documentsPath()), fs::directory_iterator()), 1);
    EXPECT_FALSE(writeFileAtomically(documentsPath() + "/missing/folder/file", std::string("x")));
    EXPECT_FALSE(readFileBytes(documentsPath() + "/missing"));
}

TEST(ResourcesTest, SourceTreeUnlessConfigured) {
    EXPECT_EQ(resourcesPath(), std::string(BREVANO_SOURCE_DIR "/resources"));
    ScopedEnvironment configured("BREVANO_RESOURCES", "/opt/brevano/resources");
    EXPECT_EQ(resourcesPath(), "/opt/brevano/resources");
    EXPECT_EQ(resourcePath("Nimbrel.bundle/SDKConfig.plist"), "/opt/brevano/resources/Nimbrel.bundle/SDKConfig.plist");
}

}  // namespace
