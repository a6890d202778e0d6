#pragma once
// The push manager: the system's remote-notification hooks (forwarded by the facade), the device's
// push token registered with the messaging service, and its binding to the logged-in user so that
// the service pushes that user's messages to this device.
//
// It is made once for the process (NBSharedInstances.cpp) with the store handed in, which keeps
// the silenced groups of each account.
//
// The token the service last accepted is kept in the user defaults under "kDeviceToken". The REST
// calls run synchronously on the caller's thread; the asynchronous forms run them on a global queue
// and answer through the listeners or a completion block.
//
// Threads: operations run on whichever queue calls them. Listener registration is guarded by
// delegatesLock_; the token, the silenced group ids and the held options record (replacing it and
// updating it from a user record of the service) by fieldsMutex_, held for that step alone, never
// during a REST call. The flags (push ready, bound, fetched) are atomic.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/SystemApplication.h"
#include "platform/foundation/Value.h"
#include "sdk/ChatManager/NBPushManagerDelegate.h"
#include "sdk/ChatManager/NBPushNotificationOptions.h"
#include "sdk/Core/NBError.h"

class DXDBManager;

class IPushManagerBase {
public:
    virtual ~IPushManagerBase() = default;
    virtual void addDelegate(const std::shared_ptr<NBPushManagerDelegate>& delegate,
                             std::shared_ptr<platform::dispatch::Queue> queue = nullptr) = 0;
    virtual void removeDelegate(const NBPushManagerDelegate* delegate) = 0;
};

class IPushManagerDevice {
public:
    using Application = platform::SystemApplication;
    using Queue = platform::dispatch::Queue;
    using TokenCompletion = std::function<void(const platform::Bytes&, const std::optional<NBError>&)>;
    using ErrorCompletion = std::function<void(const std::optional<NBError>&)>;

    virtual ~IPushManagerDevice() = default;
    virtual bool registerDeviceToken(const platform::Bytes& token, std::optional<NBError>* error) = 0;
    virtual void asyncRegisterDeviceToken(const platform::Bytes& token) = 0;
    virtual void asyncRegisterDeviceToken(const platform::Bytes& token, TokenCompletion completion,
                                          std::shared_ptr<Queue> queue) = 0;
    virtual bool bindDeviceWithError(std::optional<NBError>* error) = 0;
    virtual void asyncBindDevice() = 0;
    virtual void asyncBindDeviceWithCompletion(ErrorCompletion completion, std::shared_ptr<Queue> queue) = 0;
    virtual bool unbindDeviceWithError(std::optional<NBError>* error) = 0;
    virtual void asyncUnbindDevice() = 0;
    virtual void asyncUnbindDeviceWithCompletion(ErrorCompletion completion, std::shared_ptr<Queue> queue) = 0;

    virtual void applicationDidFinishLaunching(Application&) = 0;
    virtual bool applicationWillFinishLaunchingWithOptions(Application&, const platform::Value& options) = 0;
    virtual bool applicationDidFinishLaunchingWithOptions(Application&, const platform::Value& options) = 0;
    virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&,
                                                                             const platform::Bytes& token) = 0;
    virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(Application&,
                                                                             const platform::PlatformError& error) = 0;
    virtual void applicationDidReceiveRemoteNotification(Application&, const platform::Value& payload) = 0;
    virtual void applicationDidReceiveRemoteNotification(Application&, const platform::Value& payload,
                                                         Application::FetchCompletionHandler handler) = 0;
    virtual void applicationDidEnterBackground(Application&) = 0;
    virtual void applicationWillEnterForeground(Application&) = 0;

    virtual bool hasRegisteredDevice() const = 0;
    virtual bool isPushReady() const = 0;
    virtual std::string deviceToken() const = 0;
};

class IPushManager : public IPushManagerBase, public IPushManagerDevice {};

class NBPushManager : public IPushManager, public std::enable_shared_from_this<NBPushManager> {
public:
    // User-defaults key of the token the service last accepted.
    static constexpr const char* kDeviceTokenKey = "kDeviceToken";
    static constexpr const char* kUnableToRegisterText = "unable to register device";

    // Made once and kept for the process (NBSharedInstances.cpp builds it).
    static std::shared_ptr<NBPushManager> sharedInstance();
    NBPushManager(const NBPushManager&) = delete;
    NBPushManager& operator=(const NBPushManager&) = delete;

    void addDelegate(const std::shared_ptr<NBPushManagerDelegate>& delegate,
                     std::shared_ptr<Queue> queue = nullptr) override;
    void removeDelegate(const NBPushManagerDelegate* delegate) override;

    // Registers the token with the service unless it is the one it last accepted; with the user
    // logged in, push ready and the device unbound it then starts a bind. 1002 "Not logged" without
    // a REST token (the token is still kept for the next bind).
    bool registerDeviceToken(const platform::Bytes& token, std::optional<NBError>* error) override;
    void asyncRegisterDeviceToken(const platform::Bytes& token) override;
    void asyncRegisterDeviceToken(const platform::Bytes& token, TokenCompletion completion,
                                  std::shared_ptr<Queue> queue) override;
    // Binds the token to the login account (PUT users/<account>, up to 3 attempts); 1006 without a
    // token or a certificate name.
    bool bindDeviceWithError(std::optional<NBError>* error) override;
    void asyncBindDevice() override;
    void asyncBindDeviceWithCompletion(ErrorCompletion completion, std::shared_ptr<Queue> queue) override;
    // Unbinds the account's device; "required_property_not_found" counts as success.
    bool unbindDeviceWithError(std::optional<NBError>* error) override;
    void asyncUnbindDevice() override;
    void asyncUnbindDeviceWithCompletion(ErrorCompletion completion, std::shared_ptr<Queue> queue) override;

    void applicationDidFinishLaunching(Application&) override {}
    bool applicationWillFinishLaunchingWithOptions(Application&, const platform::Value&) override { return true; }
    // Hands a remote notification of the launch options to the listeners.
    bool applicationDidFinishLaunchingWithOptions(Application&, const platform::Value& options) override;
    void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&,
                                                                     const platform::Bytes& token) override;
    void applicationDidFailToRegisterForRemoteNotificationsWithError(Application&,
                                                                     const platform::PlatformError& error) override;
    void applicationDidReceiveRemoteNotification(Application&, const platform::Value& payload) override;
    // The handler is not called.
    void applicationDidReceiveRemoteNotification(Application&, const platform::Value& payload,
                                                 Application::FetchCompletionHandler handler) override;
    void applicationDidEnterBackground(Application&) override {}
    void applicationWillEnterForeground(Application&) override {}

    bool hasRegisteredDevice() const override;
    bool isPushReady() const override { return isPushReady_; }
    std::string deviceToken() const override;
    bool isBindDevice() const { return isBindDevice_; }

    // ---- Push options and silenced groups

    using OptionsPtr = std::shared_ptr<NBPushNotificationOptions>;
    using GroupIds = std::vector<std::string>;
    using GroupIdsCompletion = std::function<void(const std::optional<GroupIds>&, const std::optional<NBError>&)>;
    static constexpr const char* kIgnoreFailedText = "can't disable/enable push notification.";

    // The held options record itself (not a copy).
    OptionsPtr pushNotificationOptions() const;
    // Updates the held record from a user record of the service and answers it.
    OptionsPtr setPushNotificationOptionsWithDict(const platform::Value& record);
    // Sends the options to the service (PUT users/<account>, up to 3 attempts); the held record
    // then takes the reply's user record. 1031 without options and 1002 with neither REST token
    // nor account (both still answer the held record); on a REST failure its error and none.
    OptionsPtr updateServerPushNotification(const OptionsPtr& options, std::optional<NBError>* error);
    // The group ids whose pushes the user silenced (a copy).
    GroupIds ignoredGroupIds() const;
    // Silences or restores one group's pushes on the service; answers the new list, or none with
    // "can't disable/enable push notification." (the REST client's code, else 0).
    std::optional<GroupIds> ignoreGroupPushNotification(const std::string& groupId, bool isIgnore,
                                                        std::optional<NBError>* error);
    void asyncIgnoreGroupPushNotification(const std::string& groupId, bool isIgnore);
    void asyncIgnoreGroupPushNotification(const std::string& groupId, bool isIgnore, GroupIdsCompletion completion,
                                          std::shared_ptr<Queue> queue);
    // The silenced groups of a user record replace the list, which the store keeps for the account.
    void updateIgnoredGroupIds(const platform::Value& record);
    // Yes once a bind or an ignore read the user record since the last clearing.
    bool hasFetchedPushConfigFromServer() const { return hasFetchedPushConfigFromServer_; }
    void setHasFetchedPushConfigFromServer(bool fetched) { hasFetchedPushConfigFromServer_ = fetched; }
    // After a logoff: no silenced groups, default options, unbound, nothing fetched.
    void clearPushManager();
    // The silenced groups stored for the login account become the list; answers a copy.
    GroupIds loadIgnoredGroupIdsFromDatabase();

    // The token's text: its bytes as lower-case hexadecimal.
    static std::string tokenText(const platform::Bytes& token);

private:
    // The store keeps the silenced groups of each account.
    explicit NBPushManager(DXDBManager& store);
    void handleRemoteNotification(const platform::Value& payload);
    void setDeviceToken(std::string token);
    void setIgnoredGroupIds(GroupIds groupIds);
    // Takes the options and the silenced groups of the last user record of a reply's "entities";
    // false when there is none.
    bool takeUserRecordOfReply(const platform::Value& reply);

    DXDBManager& store_;
    std::mutex delegatesLock_;
    platform::MulticastDelegate<NBPushManagerDelegate> delegates_;
    mutable std::mutex fieldsMutex_;  // deviceToken_, ignoredGroupIds_, pushOptions_ and its updates
    std::string deviceToken_;
    std::atomic<bool> isPushReady_{false};
    std::atomic<bool> isBindDevice_{false};
    std::vector<std::string> ignoredGroupIds_;
    OptionsPtr pushOptions_ = std::make_shared<NBPushNotificationOptions>();
    std::atomic<bool> hasFetchedPushConfigFromServer_{false};
};
