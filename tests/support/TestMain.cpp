// Each test process gets a home folder of its own, so files written by one test never meet another.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string tmpl = (std::filesystem::temp_directory_path() / "brevano-test-XXXXXX").string();
    char* home = mkdtemp(tmpl.data());
    if (home) setenv("BREVANO_HOME", home, 1);
    int rc = RUN_ALL_TESTS();
    if (home && !std::getenv("BREVANO_KEEP_HOME")) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    return rc;
}
