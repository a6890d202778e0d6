#pragma once
// The SDK's logging set-up: the system log always, the console when console logging is switched
// on in the configuration record, and rolling log files in the Library folder "NimbrelLog" (a new
// file every day, the newest three kept). Entries go through the platform's process-wide logger.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/Logging.h"

class NBLogServer {
public:
    static constexpr const char* kLogFolderName = "NimbrelLog";
    static constexpr double kLogFileRollingSeconds = 86400;
    static constexpr std::size_t kMaximumLogFiles = 3;

    // The one log server, created once even under concurrent first use; it cannot be copied.
    static NBLogServer& sharedInstance();
    NBLogServer(const NBLogServer&) = delete;
    NBLogServer& operator=(const NBLogServer&) = delete;

    // (Re)builds the set of outputs; a second start replaces the first one's outputs.
    void start();
    // Does nothing.
    void stop();
    // Logs uncaught exceptions and fatal signals (with their call stacks) before the process ends.
    void enableUncaughtExceptionHandler();
    // One entry (system log included) with the exception's reason and call stack.
    void logException(const platform::UncaughtException& exception);
    // Does nothing; the completion is not called.
    void asyncUploadLogToServerWithCompletion(std::function<void()> completion);

    // The rolling file output of the last start (null before the first).
    std::shared_ptr<platform::RollingFileOutput> fileLogger() const;
    // The log folder: the Library folder (looked up once per process) followed by "NimbrelLog".
    static std::string logDirectory();

private:
    NBLogServer() = default;

    mutable std::mutex mutex_;
    std::shared_ptr<platform::RollingFileOutput> _fileLogger;
};
