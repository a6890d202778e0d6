#pragma once
// The social-share service and the usage-statistics reporter, outside components. Neither can be
// reached here: the production classes log what they are told and do nothing more; tests install
// the recording ones.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::services {

class ShareService {
public:
    virtual ~ShareService() = default;
    static std::shared_ptr<ShareService> shared();
    static void setShared(std::shared_ptr<ShareService> service);

    virtual void setAppKey(const std::string& appKey) = 0;
    // The two share handlers: WeChat (app id, secret) and QQ (app id, key), each with the address
    // the service sends the person back to.
    virtual void setWXAppId(const std::string& appId, const std::string& appSecret, const std::string& url) = 0;
    virtual void setQQWithAppId(const std::string& appId, const std::string& appKey, const std::string& url) = 0;
    // Whether the service handled an address the application was opened with.
    virtual bool handleOpenURL(const std::string& url) = 0;
};

class StatisticsReporter {
public:
    virtual ~StatisticsReporter() = default;
    static std::shared_ptr<StatisticsReporter> shared();
    static void setShared(std::shared_ptr<StatisticsReporter> reporter);

    // `channelId` empty: no channel.
    virtual void startWithAppkey(const std::string& appKey, int64_t reportPolicy, const std::string& channelId) = 0;
    virtual void setLogEnabled(bool enabled) = 0;
};

class LoggingShareService : public ShareService {
public:
    void setAppKey(const std::string& appKey) override;
    void setWXAppId(const std::string& appId, const std::string& appSecret, const std::string& url) override;
    void setQQWithAppId(const std::string& appId, const std::string& appKey, const std::string& url) override;
    // Handles nothing.
    bool handleOpenURL(const std::string& url) override;
};

class LoggingStatisticsReporter : public StatisticsReporter {
public:
    void startWithAppkey(const std::string& appKey, int64_t reportPolicy, const std::string& channelId) override;
    void setLogEnabled(bool enabled) override;
};

// Test doubles: every call as one line ("setAppKey <key>", "handleOpenURL <url>", ...), in order.
class RecordingShareService : public ShareService {
public:
    void setAppKey(const std::string& appKey) override;
    void setWXAppId(const std::string& appId, const std::string& appSecret, const std::string& url) override;
    void setQQWithAppId(const std::string& appId, const std::string& appKey, const std::string& url) override;
    bool handleOpenURL(const std::string& url) override;
    // What handleOpenURL answers.
    void setHandlesURLs(bool handles);
    std::vector<std::string> calls() const;

private:
    void record(std::string call);
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    bool handles_ = true;
};

class RecordingStatisticsReporter : public StatisticsReporter {
public:
    void startWithAppkey(const std::string& appKey, int64_t reportPolicy, const std::string& channelId) override;
    void setLogEnabled(bool enabled) override;
    std::vector<std::string> calls() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace platform::services
