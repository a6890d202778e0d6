#pragma once
// The SDK's single entry point. The application registers the SDK through it (app key, push
// certificate name and options, or the parameters of a private server), forwards its life-cycle
// events to it, and reaches everything else through its three managers.
//
// At launch it starts the automatic login of the user stored in the settings file; in the
// background it keeps a background task open whose expiry arranges a reconnect; back in the
// foreground it reconnects a logged-in session 1 s later. Registration and the life-cycle hooks are
// called on the main thread; the hooks' `application` is the system's application object.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/PlatformError.h"
#include "platform/foundation/SystemApplication.h"
#include "platform/foundation/Value.h"
#include "sdk/Core/NBError.h"

class IChatManager;
class NBDeviceManager;
class IPushManager;

class Nimbrel {
public:
    using Application = platform::SystemApplication;

    // Option keys of the registration and parameters of a private server.
    static constexpr const char* kEnableConsoleLogger = "NIMBREL_CONFIG_ENABLECONSOLELOGGER";
    static constexpr const char* kUseHttps = "NIMBREL_CONFIG_USEHTTPS";
    static constexpr const char* kAppkey = "NIMBREL_APPKEY";
    static constexpr const char* kApnsCertName = "NIMBREL_APNSCERTNAME";
    static constexpr const char* kApiAddress = "NIMBREL_API_ADDRESS";
    static constexpr const char* kImAddress = "NIMBREL_IM_ADDRESS";
    static constexpr const char* kGroupDomain = "NIMBREL_GROUP_DOMAIN";
    static constexpr const char* kChatDomain = "NIMBREL_CHAT_DOMAIN";
    static constexpr const char* kImPort = "NIMBREL_IM_PORT";
    static constexpr const char* kEnableIPAccess = "NIMBREL_ENABLE_IP_ACCESS";

    // Made once (under a lock); the managers exist from then on.
    static std::shared_ptr<Nimbrel> sharedInstance();
    Nimbrel(const Nimbrel&) = delete;
    Nimbrel& operator=(const Nimbrel&) = delete;

    // ---- Registration: none on success, 1000 "Invalid Appkey" for a key that is not
    // "<organisation>#<application>" (nothing is changed then).

    std::optional<NBError> registerSDKWithAppKey(const std::string& appKey, const std::string& apnsCertName = "",
                                                 const platform::Value& otherConfig = platform::Value::object());
    // A deployment on a private server: addresses, domains and port replace the configured ones;
    // neither the alternative addresses nor the host lists are used. No or an empty dictionary
    // changes nothing.
    std::optional<NBError> registerPrivateServerWithParams(const platform::Value& params);
    // Certificate authorities (a PEM file) trusted besides the system's by the connections to the
    // messaging service, as a private server with a certificate of its own needs.
    static void trustCertificateAuthorities(const std::string& pemFile);

    std::shared_ptr<IChatManager> chatManager() const;
    std::shared_ptr<NBDeviceManager> deviceManager() const;
    std::shared_ptr<IPushManager> pushManager() const;
    std::string sdkVersion() const;

    void enableUncaughtExceptionHandler();
    // The log server uploads nothing: the block is not called.
    void asyncUploadLogToServerWithCompletion(std::function<void()> completion);
    void enableBackgroundReceiveMessage() {}

    // ---- The application's life cycle

    void applicationDidFinishLaunching(Application& application);
    bool applicationWillFinishLaunchingWithOptions(Application& application, const platform::Value& options);
    // Starts the automatic login (see the class comment); answers yes.
    bool applicationDidFinishLaunchingWithOptions(Application& application, const platform::Value& options);
    void applicationDidEnterBackground(Application& application);
    void applicationWillEnterForeground(Application& application);
    void applicationWillTerminate(Application& application);
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application& application,
                                                                     const platform::Bytes& token);
    void applicationDidFailToRegisterForRemoteNotificationsWithError(Application& application,
                                                                     const platform::PlatformError& error);
    void applicationDidReceiveRemoteNotification(Application& application, const platform::Value& payload);
    void applicationDidReceiveRemoteNotification(Application& application, const platform::Value& payload,
                                                 Application::FetchCompletionHandler handler);
    bool applicationHandleOpenURL(Application&, const std::string&) { return true; }
    bool applicationOpenURL(Application&, const std::string&, const std::string&, const platform::Value&) {
        return true;
    }
    // Hooks the SDK has nothing to do for (completion handlers are not called).
    void applicationDidBecomeActive(Application&) {}
    void applicationWillResignActive(Application&) {}
    void applicationDidReceiveMemoryWarning(Application&) {}
    void applicationProtectedDataWillBecomeUnavailable(Application&) {}
    void applicationProtectedDataDidBecomeAvailable(Application&) {}

    // The background task open since entering the background, or the invalid identifier.
    Application::BackgroundTaskIdentifier backgroundTaskId() const { return backgroundTaskId_.load(); }

private:
    Nimbrel();
    void _startConsoleLogger();
    void _logHeader();
    void _importConfigInfoToSqlite();

    std::shared_ptr<NBDeviceManager> deviceManager_;
    std::shared_ptr<IPushManager> pushManager_;
    std::shared_ptr<IChatManager> chatManager_;
    std::atomic<Application::BackgroundTaskIdentifier> backgroundTaskId_{Application::kInvalidBackgroundTask};
};
