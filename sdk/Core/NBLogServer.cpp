/*
 * Sets up the SDK's logging on the platform's process-wide logger and reports uncaught exceptions
 * through it. start chooses the outputs: the system log, the console when the config asks for it,
 * and a rolling file output. logException does not call start, so it writes only to whatever
 * outputs the logger already has.
 */
#include "sdk/Core/NBLogServer.h"

#include "platform/foundation/HomeFolder.h"
#include "sdk/Core/NBSDKConfigModel.h"

namespace {

constexpr const char* kSystemLogIdentity = "Nimbrel";

}  // namespace

NBLogServer& NBLogServer::sharedInstance() {
    static NBLogServer* server = new NBLogServer();  // never destroyed: logging lasts to the end
    return *server;
}

std::string NBLogServer::logDirectory() {
    // Looked up on the first call only, as a thread-safe static, so a later change to the library
    // path is not seen.
    static const std::string library = platform::libraryPath();
    return library + "/" + kLogFolderName;
}

void NBLogServer::start() {
    std::lock_guard lock(mutex_);
    auto& logger = platform::Logger::shared();
    // Clearing first makes a second start replace the outputs instead of adding duplicates; the
    // console switch is read again on each start.
    logger.removeAllOutputs();
    logger.addOutput(platform::makeSystemLogOutput(kSystemLogIdentity));
    if (NBSDKConfigModel::shareSDKConfig()->enableConsoleLogger()) logger.addOutput(platform::makeConsoleOutput());
    _fileLogger =
        std::make_shared<platform::RollingFileOutput>(logDirectory(), kLogFileRollingSeconds, kMaximumLogFiles);
    logger.addOutput(_fileLogger);
}

void NBLogServer::stop() {}

void NBLogServer::enableUncaughtExceptionHandler() {
    platform::setUncaughtExceptionHandler(
        [](const platform::UncaughtException& exception) { NBLogServer::sharedInstance().logException(exception); });
}

void NBLogServer::logException(const platform::UncaughtException& exception) {
    std::string stack;
    for (const auto& frame : exception.callStackSymbols) {
        // Frames are joined by newlines with none after the last; for example, frames "a" and "b"
        // give "a\nb".
        if (!stack.empty()) stack += "\n";
        stack += frame;
    }
    std::string entry = "exception.reason: " + exception.reason + " \n, *** callStackSymbols: \n" + stack;
    // Through the process-wide logger, whose outputs include the system log once started.
    auto& logger = platform::Logger::shared();
    logger.log(platform::LogLevel::Critical, entry);
    logger.flush();
}

void NBLogServer::asyncUploadLogToServerWithCompletion(std::function<void()>) {}

std::shared_ptr<platform::RollingFileOutput> NBLogServer::fileLogger() const {
    std::lock_guard lock(mutex_);
    return _fileLogger;
}
