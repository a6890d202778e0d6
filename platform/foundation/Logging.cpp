/*
 * Implements the process-wide logger on spdlog. Each LogOutput wraps a spdlog sink, and Logger
 * fans entries out through one distributing sink to the outputs added to it. The rolling file sink
 * opens files lazily and names each by its start time. On its first open it resumes the newest
 * file while that file is young enough, and it deletes the oldest files beyond the limit. The
 * printf-style helpers format the text first, then pass it to Logger::log.
 * setUncaughtExceptionHandler installs terminate and fatal-signal handlers, which report a
 * demangled call stack once per process before it ends.
 */
#include "platform/foundation/Logging.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/syslog_sink.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <syslog.h>
#include <unistd.h>

#include "platform/foundation/Date.h"
#include "platform/foundation/HomeFolder.h"

namespace fs = std::filesystem;

namespace platform {

// Defined here so that the header needs no spdlog. Its sink pointer is what the distributing sink
// adds and removes.
struct LogOutput::Sink {
    spdlog::sink_ptr sink;
};

namespace {

// Date, time with milliseconds, level, thread id, then the message.
constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e [%l] [%t] %v";

spdlog::level::level_enum toSpdlog(LogLevel level) {
    switch (level) {
        case LogLevel::Trace:
            return spdlog::level::trace;
        case LogLevel::Debug:
            return spdlog::level::debug;
        case LogLevel::Info:
            return spdlog::level::info;
        case LogLevel::Warning:
            return spdlog::level::warn;
        case LogLevel::Error:
            return spdlog::level::err;
        case LogLevel::Critical:
            return spdlog::level::critical;
        case LogLevel::Off:
            break;
    }
    // Off, and any value outside the enum, maps to spdlog's off level.
    return spdlog::level::off;
}

std::shared_ptr<LogOutput::Sink> wrap(spdlog::sink_ptr sink) {
    sink->set_pattern(kPattern);
    return std::make_shared<LogOutput::Sink>(LogOutput::Sink{std::move(sink)});
}

// Log file names carry their start time: "log-2024-05-01_12-00-00-000.log" (UTC).
std::string logFileName(double secondsSince1970) {
    // Rounding to whole milliseconds first keeps the second and millisecond fields consistent. For
    // example, 1.9996 s gives 2000 ms, which becomes second 2 and millisecond 000, never a
    // millisecond field of 1000.
    int64_t milliseconds = std::llround(secondsSince1970 * 1000);
    time_t seconds = static_cast<time_t>(milliseconds / 1000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char name[64];
    std::snprintf(name, sizeof name, "log-%04d-%02d-%02d_%02d-%02d-%02d-%03d.log", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds % 1000));
    return name;
}

// The start time of a log file's name; nullopt for any other file.
std::optional<double> logFileStart(const std::string& name) {
    tm utc{};
    int millisecond = 0;
    if (std::sscanf(name.c_str(), "log-%4d-%2d-%2d_%2d-%2d-%2d-%3d.log", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                    &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millisecond) != 7)
        return std::nullopt;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    double start = static_cast<double>(timegm(&utc)) + millisecond / 1000.0;
    // Formatting the parsed time back must reproduce the name exactly. This rejects names without
    // zero padding (such as month "5") and names whose fields are out of range, which timegm would
    // normalise.
    if (logFileName(start) != name) return std::nullopt;
    return start;
}

std::vector<std::string> logFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // Any error, whether in listing or in checking a file's type, ends the listing with what was
    // gathered so far. A missing folder gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (it->is_regular_file(ec) && logFileStart(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());  // the names sort by start time
    return names;
}

// base_sink calls sink_it_ and flush_ with mutex_ held, which is why currentPath takes the same
// mutex.
class RollingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    RollingFileSink(std::string folder, double rollingSeconds, std::size_t maximumFiles,
                    RollingFileOutput::TimeSource now)
        : folder_(std::move(folder)),
          rollingSeconds_(rollingSeconds),
          maximumFiles_(maximumFiles),
          now_(std::move(now)) {
        // An empty TimeSource falls back to the wall clock, so now_ is always callable.
        if (!now_) now_ = [] { return Date::now().secondsSince1970; };
    }
    ~RollingFileSink() override {
        if (file_) std::fclose(file_);
    }

    std::string currentPath() {
        std::lock_guard lock(mutex_);
        return file_ ? path_ : "";
    }
    const std::string& folder() const { return folder_; }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        double now = now_();
        // A file rolls once it is rollingSeconds old by the time source. With rollingSeconds of 0
        // or less, the first file is kept for the sink's whole life.
        if (!file_ || (rollingSeconds_ > 0 && now - start_ >= rollingSeconds_)) open(now);
        // When the open failed, this entry is dropped, and the next entry tries to open again.
        if (!file_) return;
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        std::fwrite(formatted.data(), 1, formatted.size(), file_);
    }

    void flush_() override {
        if (file_) std::fflush(file_);
    }

private:
    void open(double now) {
        makePrivateFolder(folder_);
        double start = now;
        // Only the first successful open looks for a file to continue. Later rolls start a file
        // named after now.
        if (!opened_) {
            // A new process continues the newest file while it is young enough.
            auto existing = logFilesIn(folder_);
            if (!existing.empty()) {
                // The dereference cannot fail, because logFilesIn keeps only names that
                // logFileStart accepts. Example: with rollingSeconds 3600, a newest file started
                // at 10:00 and now at 10:30, entries go on into that file; a start in the future
                // is not continued.
                double newest = *logFileStart(existing.back());
                if (now >= newest && now - newest < rollingSeconds_) start = newest;
            }
        }
        std::string path = folder_ + "/" + logFileName(start);
        // The name repeats only when the new start rounds to the same millisecond as the open
        // file's. The open file is then kept, and start_ does not move.
        if (file_ && path == path_) return;
        // The file is opened for appending, so a continued file keeps its earlier entries. The new
        // file is opened before the old one is closed, so a failure leaves the old file in use.
        std::FILE* file = openPrivateFile(path, "a");
        if (!file) return;  // the folder cannot be written: entries are dropped until it can
        if (file_) std::fclose(file_);
        file_ = file;
        path_ = path;
        start_ = start;
        opened_ = true;
        removeOldFiles();
    }

    void removeOldFiles() {
        if (maximumFiles_ == 0) return;
        auto names = logFilesIn(folder_);
        // Example: maximumFiles 3 with 5 files removes indices 0 and 1, the two oldest. The file
        // just opened is among those counted.
        for (std::size_t i = 0; i + maximumFiles_ < names.size(); ++i) {
            std::error_code ec;
            fs::remove(folder_ + "/" + names[i], ec);
        }
    }

    const std::string folder_;
    const double rollingSeconds_;
    const std::size_t maximumFiles_;
    RollingFileOutput::TimeSource now_;
    std::FILE* file_ = nullptr;
    std::string path_;
    double start_ = 0;
    bool opened_ = false;
};

// The cast holds because RollingFileOutput's constructor always gives LogOutput a RollingFileSink,
// and rollingSink is called only on a RollingFileOutput.
RollingFileSink& rollingSink(const LogOutput& output) { return static_cast<RollingFileSink&>(*output.sink()->sink); }

void logVa(LogLevel level, const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    // The first pass works on a copy, because vsnprintf consumes the va_list. The returned length
    // tells whether the text fit in 512 bytes. A 600-byte message gets a 601-byte string for the
    // second pass, and its terminating zero is then popped.
    int length = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    // A formatting error drops the entry.
    if (length < 0) return;
    if (static_cast<std::size_t>(length) < sizeof small) {
        Logger::shared().log(level, std::string_view(small, static_cast<std::size_t>(length)));
        return;
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.pop_back();
    Logger::shared().log(level, text);
}

}  // namespace

LogOutput::LogOutput(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {}
LogOutput::~LogOutput() = default;

std::shared_ptr<LogOutput> makeSystemLogOutput(const std::string& identity) {
    return std::make_shared<LogOutput>(
        wrap(std::make_shared<spdlog::sinks::syslog_sink_mt>(identity, LOG_PID, LOG_USER, false)));
}

std::shared_ptr<LogOutput> makeConsoleOutput() {
    return std::make_shared<LogOutput>(wrap(std::make_shared<spdlog::sinks::stderr_color_sink_mt>()));
}

RollingFileOutput::RollingFileOutput(const std::string& folder, double rollingSeconds, std::size_t maximumFiles,
                                     TimeSource now)
    : LogOutput(wrap(std::make_shared<RollingFileSink>(folder, rollingSeconds, maximumFiles, std::move(now)))) {}

std::string RollingFileOutput::currentFilePath() const { return rollingSink(*this).currentPath(); }

std::vector<std::string> RollingFileOutput::logFiles() const {
    const std::string& folder = rollingSink(*this).folder();
    auto names = logFilesIn(folder);
    for (auto& name : names) name = folder + "/" + name;
    return names;
}

struct Logger::State {
    std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs = std::make_shared<spdlog::sinks::dist_sink_mt>();
    // The logger writes only to the distributing sink. Outputs are added to and removed from that
    // sink, not from the logger.
    spdlog::logger logger{"brevano", outputs};
    std::mutex mutex;
    std::vector<std::shared_ptr<LogOutput>> held;  // keeps each output's owner alive with its sink
};

Logger::Logger() : state_(std::make_unique<State>()) {
    // Entries at warn or above flush every output immediately.
    state_->logger.set_level(spdlog::level::info);
    state_->logger.flush_on(spdlog::level::warn);
}

Logger& Logger::shared() {
    // Never destroyed: entries may still come from other threads while the process exits.
    static Logger* logger = new Logger();
    return *logger;
}

void Logger::addOutput(std::shared_ptr<LogOutput> output) {
    if (!output) return;
    std::lock_guard lock(state_->mutex);
    state_->outputs->add_sink(output->sink()->sink);
    state_->held.push_back(std::move(output));
}

void Logger::removeOutput(const std::shared_ptr<LogOutput>& output) {
    if (!output) return;
    std::lock_guard lock(state_->mutex);
    // Flushing before the removal writes out what this output still buffers while it is attached.
    state_->outputs->flush();
    state_->outputs->remove_sink(output->sink()->sink);
    std::erase(state_->held, output);
}

void Logger::removeAllOutputs() {
    std::lock_guard lock(state_->mutex);
    state_->outputs->flush();
    // An empty sink list detaches every output at once.
    state_->outputs->set_sinks({});
    state_->held.clear();
}

void Logger::setLevel(LogLevel level) { state_->logger.set_level(toSpdlog(level)); }

LogLevel Logger::level() const {
    switch (state_->logger.level()) {
        case spdlog::level::trace:
            return LogLevel::Trace;
        case spdlog::level::debug:
            return LogLevel::Debug;
        case spdlog::level::info:
            return LogLevel::Info;
        case spdlog::level::warn:
            return LogLevel::Warning;
        case spdlog::level::err:
            return LogLevel::Error;
        case spdlog::level::critical:
            return LogLevel::Critical;
        default:
            return LogLevel::Off;
    }
}

void Logger::log(LogLevel level, std::string_view message) {
    // Off is only a threshold. An entry logged at Off is dropped before spdlog sees it.
    if (level == LogLevel::Off) return;
    state_->logger.log(toSpdlog(level), spdlog::string_view_t(message.data(), message.size()));
}

void Logger::flush() { state_->logger.flush(); }

void logFormat(LogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logVa(level, format, args);
    va_end(args);
}

// Defines logDebug, logInfo, logWarning and logError, each forwarding its variable arguments to
// logVa at a fixed level.
#define BREVANO_LOG_AT(name, level)      \
    void name(const char* format, ...) { \
        va_list args;                    \
        va_start(args, format);          \
        logVa(level, format, args);      \
        va_end(args);                    \
    }
BREVANO_LOG_AT(logDebug, LogLevel::Debug)
BREVANO_LOG_AT(logInfo, LogLevel::Info)
BREVANO_LOG_AT(logWarning, LogLevel::Warning)
BREVANO_LOG_AT(logError, LogLevel::Error)
#undef BREVANO_LOG_AT

// ---- Uncaught exceptions and fatal signals ----

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Replaced handlers are kept: a crashing thread may still be reading the previous one.
std::atomic<const UncaughtExceptionHandler*> installedHandler{nullptr};
// Set by the first thread that reports. It is never cleared, because the process is ending.
std::atomic<bool> crashing{false};
// Marks a thread that is already inside report, so a crash during the report does not start a
// second one.
thread_local bool reportingOnThisThread = false;

// "module(mangled+0x1a) [0x...]" with the name demangled.
std::string readableFrame(const char* symbol) {
    std::string line = symbol;
    // Finds the "(" that opens the symbol and the "+" of its offset. A frame without a name, such
    // as "module(+0x1a)", is returned as it is.
    std::size_t open = line.find('('), plus = line.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
    std::string mangled = line.substr(open + 1, plus - open - 1);
    int status = 0;
    // __cxa_demangle allocates its result. A status other than 0 leaves the mangled text in place,
    // for example for a C name.
    char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    if (status == 0 && demangled) line.replace(open + 1, mangled.size(), demangled);
    std::free(demangled);
    return line;
}

std::vector<std::string> callStackSymbols() {
    void* frames[128];
    // At most 128 frames are kept; a deeper stack loses its outermost frames.
    int count = backtrace(frames, 128);
    std::vector<std::string> lines;
    char** symbols = backtrace_symbols(frames, count);
    if (!symbols) return lines;
    for (int i = 0; i < count; ++i) lines.push_back(readableFrame(symbols[i]));
    std::free(symbols);
    return lines;
}

void writeToStandardError(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A short write continues from where it stopped. An error or a zero return gives up on the
        // rest.
        ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
}

// Reports once per process; a second crashing thread waits for the first to end the process.
void report(const std::string& title, const std::string& reason) {
    if (reportingOnThisThread) return;  // the report itself failed: let the default action run
    // The exchange lets exactly one thread become the reporter. Every other crashing thread sleeps
    // in pause until the reporter ends the process.
    if (crashing.exchange(true)) {
        for (;;) pause();
    }
    reportingOnThisThread = true;
    UncaughtException exception{reason, callStackSymbols()};
    std::string text = title + ": " + reason + "\nCall stack:\n";
    for (const auto& frame : exception.callStackSymbols) text += frame + "\n";
    writeToStandardError(text);
    const UncaughtExceptionHandler* handler = installedHandler.load();
    // An installed handler that holds an empty function counts as no handler.
    if (handler && *handler)
        (*handler)(exception);
    else
        Logger::shared().log(LogLevel::Critical, text);
    // The flush makes a logged report reach the outputs before the abort or the re-raised signal
    // ends the process.
    Logger::shared().flush();
}

[[noreturn]] void onTerminate() {
    std::string reason = "terminate called without an active exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            // A terminate handler can read the active exception's message only by rethrowing it
            // inside a try.
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
            reason = "unknown exception";
        }
    }
    report("Uncaught exception", reason);
    // SIGABRT has onFatalSignal installed as its handler. Restoring the default makes abort end
    // the process directly, without entering that handler.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void onFatalSignal(int number) {
    // SA_RESETHAND has restored the default action, which the raise below then takes.
    const char* name = strsignal(number);
    report("Fatal signal", "signal " + std::to_string(number) + " (" + (name ? name : "unknown") + ")");
    std::raise(number);
}

void installSignalHandlers() {
    // A stack of its own, so that a stack overflow can still be reported (on this thread).
    static std::vector<char> alternateStack(std::max<std::size_t>(SIGSTKSZ, 64 * 1024));
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int number : kFatalSignals) sigaction(number, &action, nullptr);
}

}  // namespace

void setUncaughtExceptionHandler(UncaughtExceptionHandler handler) {
    // Calling again also reinstalls the terminate handler and the signal handlers.
    installedHandler.store(new UncaughtExceptionHandler(std::move(handler)));
    void* warmUp[1];
    backtrace(warmUp, 1);  // loads the unwinder now rather than in the middle of a crash
    std::set_terminate(onTerminate);
    installSignalHandlers();
}

}  // namespace platform
