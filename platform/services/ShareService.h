#pragma once
// The social-share service and the usage-statistics reporter, outside components. Neither can be
// reached here: the production classes log what they are told and do nothing more; tests install
// the recording ones.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::media {
class Picture;
}

namespace platform::services {

// Told when a share flow the service ran has ended.
class ShareServiceUIDelegate {
public:
    virtual ~ShareServiceUIDelegate() = default;
    virtual void didFinishShare() = 0;
};

using SharePicture = std::shared_ptr<const platform::media::Picture>;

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

    // The controller service: the content of the next share and who is told when it ends.
    virtual void setShareContent(const std::string& text, SharePicture picture) = 0;
    virtual void setUIDelegate(std::weak_ptr<ShareServiceUIDelegate> delegate) = 0;
    // Whether the two target applications are installed.
    virtual bool isWXAppInstalled() = 0;
    virtual bool isQQInstalled() = 0;
    // The title of one platform's share data ("wxsession", "wxtimeline", "qq", "qzone").
    virtual void setShareTitle(const std::string& platformName, const std::string& title) = 0;
    // Runs the platform's click handler over the content set (presented over the application);
    // false for a platform the service does not know.
    virtual bool runPlatform(const std::string& platformName) = 0;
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
    void setShareContent(const std::string& text, SharePicture picture) override;
    void setUIDelegate(std::weak_ptr<ShareServiceUIDelegate> delegate) override;
    // No target application is installed here.
    bool isWXAppInstalled() override { return false; }
    bool isQQInstalled() override { return false; }
    void setShareTitle(const std::string& platformName, const std::string& title) override;
    bool runPlatform(const std::string& platformName) override;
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
    // "setShareContent <text> <width>x<height>" ("none" without a picture).
    void setShareContent(const std::string& text, SharePicture picture) override;
    // "setUIDelegate" (the delegate itself is kept for finishShare).
    void setUIDelegate(std::weak_ptr<ShareServiceUIDelegate> delegate) override;
    bool isWXAppInstalled() override;
    bool isQQInstalled() override;
    void setShareTitle(const std::string& platformName, const std::string& title) override;
    // "runPlatform <name>"; knows the six platforms of the share panel.
    bool runPlatform(const std::string& platformName) override;
    // What handleOpenURL answers.
    void setHandlesURLs(bool handles);
    void setInstalled(bool wechat, bool qq);
    // Ends the share flow as the service would: tells the UI delegate.
    void finishShare();
    std::vector<std::string> calls() const;
    void clearCalls();

private:
    void record(std::string call);
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::weak_ptr<ShareServiceUIDelegate> uiDelegate_;
    bool handles_ = true, wechat_ = true, qq_ = true;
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
