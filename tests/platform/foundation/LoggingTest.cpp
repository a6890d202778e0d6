/*
 * Tests the shared Logger: a rolling file output driven by an injected clock, level filtering with
 * an optional console output, and crash reports for uncaught exceptions and fatal signals. Each
 * test adds outputs to the one process-wide Logger, and TearDown removes them all and resets the
 * level to Info so the next test starts from the same state. Death tests run their block in a
 * child process, so outputs and handlers set there do not reach the parent.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Logging.h"

using namespace platform;

namespace {

// A missing or unreadable file yields an empty string, so a later find() simply fails instead of
// dereferencing nothing.
std::string contentOf(const std::string& path) {
    auto bytes = readFileBytes(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class LoggingTest : public ::testing::Test {
protected:
    // Logger is shared by every test; without this reset, outputs or a raised level left by one
    // test would redirect or filter the next.
    void TearDown() override {
        Logger::shared().removeAllOutputs();
        Logger::shared().setLevel(LogLevel::Info);
    }
};

TEST_F(LoggingTest, RollingFilesStartAfterTheIntervalAndKeepAtMostN) {
    std::string folder = libraryPath() + "/NimbrelLog";
    // The fraction .001 is the millisecond field of the expected first file name.
    double now = 1700000000.001;
    // Captures now by reference, so advancing now moves the output's clock without real waiting.
    auto clock = [&now] { return now; };
    auto logAt = [&](const std::string& text) {
        logInfo("%s", text.c_str());
        // Flushing after each line lets file contents and file counts be checked at once.
        Logger::shared().flush();
    };
    auto files = std::make_shared<RollingFileOutput>(folder, 86400, 3, clock);
    Logger::shared().addOutput(files);
    std::filesystem::create_directories(folder);
    // A file that is not a log, which pruning must leave alone.
    ASSERT_TRUE(writeFileAtomically(folder + "/notes.txt", std::string("not a log")));

    logAt("day one");
    // 86399 seconds is one short of the 86400 interval, so the same file still takes the line.
    now += 86399;
    logAt("still day one");
    ASSERT_EQ(files->logFiles().size(), 1u);
    std::string first = files->currentFilePath();
    EXPECT_EQ(first, folder + "/log-2023-11-14_22-13-20-001.log");
    EXPECT_NE(contentOf(first).find("still day one"), std::string::npos);

    // Elapsed time is now exactly 86400, the full interval, so the next line opens a new file.
    now += 1;
    logAt("day two");
    EXPECT_EQ(files->logFiles().size(), 2u);
    EXPECT_NE(files->currentFilePath(), first);
    EXPECT_EQ(contentOf(files->currentFilePath()).find("day one"), std::string::npos);

    // Three more days make five files in all; with a limit of 3 the two oldest, first among them,
    // must be deleted.
    for (int day = 3; day <= 5; ++day) {
        now += 86400;
        logAt("day " + std::to_string(day));
    }
    auto kept = files->logFiles();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_NE(contentOf(kept.back()).find("day 5"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder + "/notes.txt"));  // only log files are pruned

    // The next process continues the newest file while it is young, then rolls on.
    Logger::shared().removeAllOutputs();
    // A new output on the same folder and clock, as at a restart; 60 seconds after the last line
    // the newest file is still inside its interval.
    auto restarted = std::make_shared<RollingFileOutput>(folder, 86400, 3, clock);
    Logger::shared().addOutput(restarted);
    now += 60;
    logAt("after restart");
    EXPECT_EQ(restarted->currentFilePath(), kept.back());
    now += 86400;
    logAt("next day");
    EXPECT_NE(restarted->currentFilePath(), kept.back());
    EXPECT_EQ(restarted->logFiles().size(), 3u);
}

TEST_F(LoggingTest, ConsoleOnlyWhenSwitchedOnAndLevelsFilter) {
    // Rebuilds the output set from scratch; of the three outputs only the console is expected to
    // write to stderr.
    auto compose = [](bool console) {
        Logger::shared().removeAllOutputs();
        Logger::shared().addOutput(makeSystemLogOutput("brevano-test"));
        if (console) Logger::shared().addOutput(makeConsoleOutput());
        Logger::shared().addOutput(std::make_shared<RollingFileOutput>(libraryPath() + "/Logs", 86400, 3));
    };

    compose(true);
    ::testing::internal::CaptureStderr();
    logInfo("console is %s", "on");
    // The level is Info, as restored by TearDown, so this debug line is dropped.
    logDebug("below the level");
    Logger::shared().setLevel(LogLevel::Debug);
    logDebug("now at debug");
    // At Error the warning below is dropped and the error is kept.
    Logger::shared().setLevel(LogLevel::Error);
    logWarning("dropped warning");
    logError("error %d", 7);
    Logger::shared().flush();
    std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("[info]"), std::string::npos);
    EXPECT_NE(output.find("console is on"), std::string::npos);
    EXPECT_NE(output.find("now at debug"), std::string::npos);
    EXPECT_NE(output.find("error 7"), std::string::npos);
    EXPECT_EQ(output.find("below the level"), std::string::npos);
    EXPECT_EQ(output.find("dropped warning"), std::string::npos);
    EXPECT_EQ(Logger::shared().level(), LogLevel::Error);

    compose(false);  // a second set-up without the console
    Logger::shared().setLevel(LogLevel::Info);
    ::testing::internal::CaptureStderr();
    logInfo("console is off");
    Logger::shared().flush();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(LoggingTest, UncaughtExceptionIsLoggedWithReasonAndStackBeforeAbort) {
    std::string folder = libraryPath() + "/CrashLog";
    // The regex needs the reason, a "Call stack:" header and at least one frame with a hex address
    // on stderr.
    EXPECT_DEATH(
        {
            Logger::shared().addOutput(std::make_shared<RollingFileOutput>(folder, 86400, 3));
            setUncaughtExceptionHandler();
            std::thread([] { throw std::runtime_error("disk on fire"); }).join();
        },
        "Uncaught exception: disk on fire\nCall stack:\n.*\\[0x[0-9a-f]+\\]");
    // The log file of the dead process holds the report too.
    std::string log;
    // Every file in the folder is read because the name of the child's log file is not known here.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) log += contentOf(entry.path().string());
    EXPECT_NE(log.find("[critical]"), std::string::npos);
    EXPECT_NE(log.find("Uncaught exception: disk on fire"), std::string::npos);
    EXPECT_NE(log.find("Call stack:"), std::string::npos);
}

TEST_F(LoggingTest, HandlerAndFatalSignalsGetTheReport) {
    // Frame counts vary, so the handler prints only "several" (more than 2) or "few" to keep the
    // death regex stable.
    auto handler = [](const UncaughtException& e) {
        std::fprintf(stderr, "handler: %s, %s frames\n", e.reason.c_str(),
                     e.callStackSymbols.size() > 2 ? "several" : "few");
    };
    EXPECT_DEATH(
        {
            setUncaughtExceptionHandler(handler);
            std::thread([] { throw std::logic_error("bad state"); }).join();
        },
        "handler: bad state, several frames");
    // A raised SIGSEGV also reaches the handler; the regex wants the "Fatal signal" line first and
    // then the handler's line naming signal 11.
    EXPECT_DEATH(
        {
            setUncaughtExceptionHandler(handler);
            std::raise(SIGSEGV);
        },
        "Fatal signal: signal 11 .*handler: signal 11 \\(Segmentation fault\\), several frames");
}

}  // namespace
