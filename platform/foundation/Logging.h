#pragma once
// Logging: one process-wide logger whose outputs are composed by its user (the system log, the
// console, rolling log files), with levels, and a hook that logs uncaught exceptions and fatal
// signals with their call stack before the process ends.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class LogLevel { Trace, Debug, Info, Warning, Error, Critical, Off };

// A destination of log entries. Made by the functions below and handed to Logger::addOutput.
class LogOutput {
public:
    struct Sink;  // the logging library's sink, kept out of this header
    explicit LogOutput(std::shared_ptr<Sink> sink);
    virtual ~LogOutput();
    const std::shared_ptr<Sink>& sink() const { return sink_; }

private:
    std::shared_ptr<Sink> sink_;
};

// Entries go to the system log under the identity.
std::shared_ptr<LogOutput> makeSystemLogOutput(const std::string& identity = "brevano");
// Entries go to standard error.
std::shared_ptr<LogOutput> makeConsoleOutput();

// Entries go to files "log-<UTC start time>.log" in a folder (created when missing). A new file
// is started once the current one is rollingSeconds old; only the newest maximumFiles files are
// kept (0: all), older ones are deleted. A file is never cut for its size. At creation the newest
// file of the folder is continued while it is younger than rollingSeconds.
class RollingFileOutput : public LogOutput {
public:
    // Seconds since 1970; the wall clock (Date::now) unless a test gives its own.
    using TimeSource = std::function<double()>;

    RollingFileOutput(const std::string& folder, double rollingSeconds, std::size_t maximumFiles, TimeSource now = {});
    // The file entries go to now ("" before the first entry or when it cannot be opened).
    std::string currentFilePath() const;
    // The log files of the folder, oldest first.
    std::vector<std::string> logFiles() const;
};

class Logger {
public:
    static Logger& shared();

    void addOutput(std::shared_ptr<LogOutput> output);
    void removeOutput(const std::shared_ptr<LogOutput>& output);
    void removeAllOutputs();

    // Entries below the level are dropped; Info at start.
    void setLevel(LogLevel level);
    LogLevel level() const;

    void log(LogLevel level, std::string_view message);
    // Writes out what the outputs buffer.
    void flush();

private:
    Logger();
    struct State;
    std::unique_ptr<State> state_;
};

// printf-style entries through the process-wide logger.
void logFormat(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What brought the process down.
struct UncaughtException {
    std::string reason;                         // the exception's what(), or the signal
    std::vector<std::string> callStackSymbols;  // one line per frame, innermost first
};
using UncaughtExceptionHandler = std::function<void(const UncaughtException&)>;

// Installs the process-wide hook for uncaught exceptions (std::terminate) and fatal signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT). It writes the reason and the call stack to standard
// error, hands them to the handler (without one: a Critical entry of the process-wide logger),
// flushes the logger and ends the process with the default action. Calling it again replaces the
// handler.
void setUncaughtExceptionHandler(UncaughtExceptionHandler handler = {});

}  // namespace platform
