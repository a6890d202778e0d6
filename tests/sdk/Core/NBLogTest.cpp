// The SDK's log set-up: rolling files in "NimbrelLog" (a new one each day, three kept), the
// console only when switched on, restarts without doubled output, and uncaught exceptions.
#include "sdk/Core/NBLogServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/foundation/Date.h"
#include "platform/foundation/HomeFolder.h"
#include "sdk/Core/NBSDKConfigModel.h"

namespace {

// Reads the whole file as bytes. A missing file gives an empty string, since the stream yields
// nothing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts non-overlapping matches by resuming the search just past each one. For example, "aa" in
// "aaaa" counts 2.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Starts logging with console output switched on or off and logs one entry, answering what
// reached the console.
std::string startAndLog(bool console, const std::string& entry) {
    // Set before start(), which takes its console output from this switch.
    NBSDKConfigModel::shareSDKConfig()->setEnableConsoleLogger(console);
    NBLogServer::sharedInstance().start();
    // Capture starts only after start() and ends after a flush, so exactly this entry's console
    // output is caught.
    testing::internal::CaptureStderr();
    platform::logInfo("%s", entry.c_str());
    platform::Logger::shared().flush();
    return testing::internal::GetCapturedStderr();
}

class LogTest : public ::testing::Test {
protected:
    // Restores the real clock and drops every output, so the next test's start() begins with none
    // left over.
    void TearDown() override {
        platform::DeviceSettings::setNow(std::nullopt);
        platform::Logger::shared().removeAllOutputs();
    }
};

}  // namespace

// Three starts in one process; each entry must appear exactly once in the file, so restarts add no
// second file output.
TEST_F(LogTest, EntriesGoToTheLogFolderAndToTheConsoleOnlyWhenSwitchedOn) {
    EXPECT_EQ(NBLogServer::logDirectory(), platform::libraryPath() + "/NimbrelLog");
    EXPECT_EQ(startAndLog(false, "first entry"), "");
    EXPECT_NE(startAndLog(true, "second entry").find("second entry"), std::string::npos);
    // A start with the console switched off again silences it; nothing is written twice.
    EXPECT_EQ(startAndLog(false, "third entry"), "");

    auto file = NBLogServer::sharedInstance().fileLogger()->currentFilePath();
    EXPECT_EQ(std::filesystem::path(file).parent_path(), NBLogServer::logDirectory());
    std::string content = readFile(file);
    for (const char* entry : {"first entry", "second entry", "third entry"})
        EXPECT_EQ(occurrences(content, entry), 1u) << entry;
}

TEST_F(LogTest, ANewFileEachDayAndTheNewestThreeKept) {
    // A fixed clock starts at 1700000000. The later offsets are one hour, one day, two days and
    // three days plus ten seconds.
    const double start = 1700000000;
    platform::DeviceSettings::setNow(start);
    NBSDKConfigModel::shareSDKConfig()->setEnableConsoleLogger(false);
    NBLogServer::sharedInstance().start();
    auto logger = NBLogServer::sharedInstance().fileLogger();

    std::vector<std::string> files;
    for (double offset : {0.0, 3600.0, 86400.0, 2 * 86400.0, 3 * 86400.0 + 10}) {
        platform::DeviceSettings::setNow(start + offset);
        platform::logInfo("entry at %.0f", offset);
        platform::Logger::shared().flush();
        // A path is recorded only when it differs from the last, so files lists each distinct file
        // once.
        if (files.empty() || files.back() != logger->currentFilePath()) files.push_back(logger->currentFilePath());
        if (offset == 3600.0) {
            EXPECT_NE(readFile(files[0]).find("entry at 3600"), std::string::npos);
        }
    }
    // logFiles() must keep the newest three, dropping only the first day's file.
    ASSERT_EQ(files.size(), 4u);  // the entry an hour in shares the first day's file
    auto kept = logger->logFiles();
    EXPECT_EQ(kept, std::vector<std::string>(files.begin() + 1, files.end()));
}

TEST_F(LogTest, AnUncaughtExceptionIsLoggedWithItsReasonAndCallStack) {
    NBSDKConfigModel::shareSDKConfig()->setEnableConsoleLogger(false);
    NBLogServer::sharedInstance().start();
    // An exception given as its reason plus the frames of its call stack. The expected text fixes
    // the exact layout, spaces and newlines included.
    NBLogServer::sharedInstance().logException({"boom", {"frame one", "frame two"}});
    std::string content = readFile(NBLogServer::sharedInstance().fileLogger()->currentFilePath());
    EXPECT_NE(content.find("exception.reason: boom \n, *** callStackSymbols: \nframe one\nframe two"),
              std::string::npos);
}

TEST_F(LogTest, UncaughtExceptionsReachTheLogBeforeTheProcessEnds) {
    // The block runs in a child process that must die. Its stderr must carry the reason, which is
    // why console logging is switched on inside.
    EXPECT_DEATH(
        {
            NBSDKConfigModel::shareSDKConfig()->setEnableConsoleLogger(true);
            NBLogServer::sharedInstance().start();
            NBLogServer::sharedInstance().enableUncaughtExceptionHandler();
            std::thread([] { throw std::runtime_error("thrown and never caught"); }).join();
        },
        "exception.reason: thrown and never caught");
}

TEST_F(LogTest, TheServerIsOneObjectAndItsUploadDoesNothing) {
    EXPECT_EQ(&NBLogServer::sharedInstance(), &NBLogServer::sharedInstance());
    bool called = false;
    // stop() right after, then called must still be false: the completion is never invoked.
    NBLogServer::sharedInstance().asyncUploadLogToServerWithCompletion([&] { called = true; });
    NBLogServer::sharedInstance().stop();
    EXPECT_FALSE(called);
}
