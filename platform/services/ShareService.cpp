/*
 * Holds the process-wide share service and statistics reporter, plus their logging production
 * versions and recording test doubles. Each interface has one function-local slot, filled on first
 * use with its logging class and read or replaced only under a single mutex that both interfaces
 * share. The logging versions write one line per call, and handleOpenURL and runPlatform answer
 * false. The recording versions append one line per call under their own mutex. They answer with
 * values a test sets, and finishShare passes the end of a share to the stored UI delegate.
 */
#include "platform/services/ShareService.h"

#include <algorithm>
#include <iterator>

#include "platform/foundation/Logging.h"
#include "platform/media/Picture.h"

namespace platform::services {

namespace {
// Each <T, Default> pair gets its own static, built with the Default class the first time it is
// asked for; every caller holds slotMutex so a read never overlaps a replacement.
template <class T, class Default>
std::shared_ptr<T>& slot() {
    static std::shared_ptr<T> instance = std::make_shared<Default>();
    return instance;
}
// One mutex guards both slots, so a share-service call and a statistics call wait on each other
// only briefly.
std::mutex& slotMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

// Returns a copy of the pointer, so a caller keeps the old service alive even if setShared
// replaces it meanwhile; after setShared(nullptr) this returns null.
std::shared_ptr<ShareService> ShareService::shared() {
    std::lock_guard lock(slotMutex());
    return slot<ShareService, LoggingShareService>();
}

void ShareService::setShared(std::shared_ptr<ShareService> service) {
    std::lock_guard lock(slotMutex());
    slot<ShareService, LoggingShareService>() = std::move(service);
}

std::shared_ptr<StatisticsReporter> StatisticsReporter::shared() {
    std::lock_guard lock(slotMutex());
    return slot<StatisticsReporter, LoggingStatisticsReporter>();
}

void StatisticsReporter::setShared(std::shared_ptr<StatisticsReporter> reporter) {
    std::lock_guard lock(slotMutex());
    slot<StatisticsReporter, LoggingStatisticsReporter>() = std::move(reporter);
}

void LoggingShareService::setAppKey(const std::string& appKey) {
    logInfo("share service: app key %s (no share service here)", appKey.c_str());
}

void LoggingShareService::setWXAppId(const std::string& appId, const std::string&, const std::string& url) {
    logInfo("share service: WeChat handler %s, back to %s", appId.c_str(), url.c_str());
}

void LoggingShareService::setQQWithAppId(const std::string& appId, const std::string&, const std::string& url) {
    logInfo("share service: QQ handler %s, back to %s", appId.c_str(), url.c_str());
}

bool LoggingShareService::handleOpenURL(const std::string& url) {
    logInfo("share service: not handling %s", url.c_str());
    return false;
}

void LoggingShareService::setShareContent(const std::string& text, SharePicture picture) {
    // A null picture adds nothing to the line; any picture adds " with a picture".
    logInfo("share service: content \"%s\"%s", text.c_str(), picture ? " with a picture" : "");
}

void LoggingShareService::setUIDelegate(std::weak_ptr<ShareServiceUIDelegate>) {}

void LoggingShareService::setShareTitle(const std::string& platformName, const std::string& title) {
    logInfo("share service: %s title \"%s\"", platformName.c_str(), title.c_str());
}

bool LoggingShareService::runPlatform(const std::string& platformName) {
    logInfo("share service: cannot share to %s (no share service here)", platformName.c_str());
    return false;
}

void LoggingStatisticsReporter::startWithAppkey(const std::string& appKey, int64_t reportPolicy,
                                                const std::string& channelId) {
    logInfo("statistics: started with %s, policy %lld, channel \"%s\" (no statistics service here)", appKey.c_str(),
            static_cast<long long>(reportPolicy), channelId.c_str());
}

void LoggingStatisticsReporter::setLogEnabled(bool enabled) {
    logInfo("statistics: console logging %s", enabled ? "on" : "off");
}

// Holds mutex_ only for the push, so the methods below lock again on their own afterwards.
void RecordingShareService::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void RecordingShareService::setAppKey(const std::string& appKey) { record("setAppKey " + appKey); }

void RecordingShareService::setWXAppId(const std::string& appId, const std::string& appSecret, const std::string& url) {
    record("setWXAppId " + appId + " " + appSecret + " " + url);
}

void RecordingShareService::setQQWithAppId(const std::string& appId, const std::string& appKey,
                                           const std::string& url) {
    record("setQQWithAppId " + appId + " " + appKey + " " + url);
}

// The answer is read under a second lock after record returns; taking the lock before record would
// deadlock, since std::mutex is not recursive. It answers true until setHandlesURLs(false).
bool RecordingShareService::handleOpenURL(const std::string& url) {
    record("handleOpenURL " + url);
    std::lock_guard lock(mutex_);
    return handles_;
}

void RecordingShareService::setShareContent(const std::string& text, SharePicture picture) {
    std::string call = "setShareContent " + text + " ";
    // Example: text "hi" with a 640x480 picture records "setShareContent hi 640x480"; without one,
    // "setShareContent hi none".
    call.append(picture ? std::to_string(picture->width()) + "x" + std::to_string(picture->height()) : "none");
    record(std::move(call));
}

// Only a weak pointer is kept, so the service does not keep the delegate alive.
void RecordingShareService::setUIDelegate(std::weak_ptr<ShareServiceUIDelegate> delegate) {
    record("setUIDelegate");
    std::lock_guard lock(mutex_);
    uiDelegate_ = std::move(delegate);
}

bool RecordingShareService::isWXAppInstalled() {
    record("isWXAppInstalled");
    std::lock_guard lock(mutex_);
    return wechat_;
}

bool RecordingShareService::isQQInstalled() {
    record("isQQInstalled");
    std::lock_guard lock(mutex_);
    return qq_;
}

void RecordingShareService::setShareTitle(const std::string& platformName, const std::string& title) {
    record("setShareTitle " + platformName + " " + title);
}

bool RecordingShareService::runPlatform(const std::string& platformName) {
    record("runPlatform " + platformName);
    // Exact, case-sensitive match against these six names: "wxsession" gives true, "WXSession" or
    // "email" false. Nothing here is locked, since only the constant table is read.
    static const char* const known[] = {"sina", "qq", "qzone", "wxsession", "sms", "wxtimeline"};
    return std::find(std::begin(known), std::end(known), platformName) != std::end(known);
}

void RecordingShareService::setInstalled(bool wechat, bool qq) {
    std::lock_guard lock(mutex_);
    wechat_ = wechat;
    qq_ = qq;
}

// The weak pointer is locked under the mutex, but the delegate is called after it is released, so
// didFinishShare may call back into this service without deadlock. Nothing happens once the
// delegate is gone.
void RecordingShareService::finishShare() {
    std::shared_ptr<ShareServiceUIDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        delegate = uiDelegate_.lock();
    }
    if (delegate) delegate->didFinishShare();
}

// Only the record is emptied; the answers set by setHandlesURLs and setInstalled and the stored
// delegate stay.
void RecordingShareService::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void RecordingShareService::setHandlesURLs(bool handles) {
    std::lock_guard lock(mutex_);
    handles_ = handles;
}

// Returns a copy taken under the lock, so a test can read it while calls keep arriving.
std::vector<std::string> RecordingShareService::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void RecordingStatisticsReporter::startWithAppkey(const std::string& appKey, int64_t reportPolicy,
                                                  const std::string& channelId) {
    std::lock_guard lock(mutex_);
    // The channel is quoted so an empty one stays visible: key "k", policy 1, no channel records
    // startWithAppkey k 1 "".
    calls_.push_back("startWithAppkey " + appKey + " " + std::to_string(reportPolicy) + " \"" + channelId + "\"");
}

void RecordingStatisticsReporter::setLogEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string("setLogEnabled ") + (enabled ? "1" : "0"));
}

std::vector<std::string> RecordingStatisticsReporter::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace platform::services
