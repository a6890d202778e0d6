#pragma once
// The SDK's configuration manager: the application's app key (and its URL form), the push
// certificate name, the current user's login information, the REST token, the configuration
// record and the three server host lists (resolver, message hosts, REST hosts), which it fills
// from host-list documents: the cached one, one fetched from the resolver, or a backup shipped
// in the SDK's resource bundle.
//
// One process-wide instance. The login information, each host list and the document's version
// and validity each have a lock of their own; every operation is safe from any thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "sdk/Core/NBError.h"
#include "sdk/Core/NBHostsDocument.h"
#include "sdk/Core/NBSDKConfigModel.h"
#include "sdk/Core/NBServerHostsModel.h"

class NBConfigManager : public std::enable_shared_from_this<NBConfigManager> {
public:
    static constexpr const char* kHostsCacheFileName = "nimbrelHosts.xml";
    // Backup host lists in the SDK's resource bundle, by service.
    static constexpr const char* kNimbrelBackupResource = "Nimbrel.bundle/com.nimbrel.config.xml";
    static constexpr const char* kVip1BackupResource = "Nimbrel.bundle/com.vip1.config.xml";

    // The process-wide manager, created once even under concurrent first use.
    static std::shared_ptr<NBConfigManager> shareManager();
    ~NBConfigManager();
    NBConfigManager(const NBConfigManager&) = delete;
    NBConfigManager& operator=(const NBConfigManager&) = delete;

    // --- App key, certificate, record

    std::string appkey() const;
    // Stores the key, drops the cached URL form and hands the key to the three host lists.
    void setAppkey(const std::string& appkey);
    // The app key with every "#" replaced by "/": the path prefix of every REST call.
    std::string urlAppkey();
    std::string apnsCertName() const;
    void setApnsCertName(const std::string& name);
    std::shared_ptr<NBSDKConfigModel> sdkConfig() const;
    void setSdkConfig(std::shared_ptr<NBSDKConfigModel> config);

    // --- Login information ("username", "password", "token", "jid", "resource", "LastLoginTime")

    // A copy of the dictionary.
    platform::Value loginInfo() const;
    void setLoginInfo(platform::Value info);
    // Runs `change` on the dictionary under its lock: one read-change-write.
    void changeLoginInfo(const std::function<void(platform::Value&)>& change);
    // "username" when the dictionary has any entry; "" while it is empty; none when it has
    // entries but no user name.
    std::optional<std::string> loginAccount() const;
    // The stored token, or "".
    std::string loginToken() const;
    // The "Authorization" header value: "Bearer <token>", or "" without a token.
    std::string restToken() const;
    // Asks the REST service for a new token with the login information's user name and password
    // and stores it, then runs the token-saved handler; the service's reply, or none with `error` set.
    std::optional<platform::Value> fetchTokenFromServerWithError(std::optional<NBError>* error = nullptr);
    // Runs with the login information each time a new token was stored (the store installs what
    // keeps its saved login up to date). One handler; an empty one removes it.
    using TokenSavedHandler = std::function<void(const platform::Value& loginInfo)>;
    void setTokenSavedHandler(TokenSavedHandler handler);

    // --- Host lists

    // Server id under which the resolver serves the host list (the record's dnsServerId).
    const std::string& serverName() const { return serverName_; }
    // "valid_before" (seconds since 1970, as text) and "file_version" of the document in use.
    std::string xmlOutTime() const;
    std::string xmlVersion() const;
    const std::shared_ptr<NBServerHostsModel>& resolverServerModel() const { return resolverServerModel_; }
    const std::shared_ptr<NBServerHostsModel>& imServerModel() const { return imServerModel_; }
    const std::shared_ptr<NBServerHostsModel>& apiServerModel() const { return apiServerModel_; }

    // Applies the cached document and fetches a new one in the background when the cache is
    // missing, unusable or out of date.
    void loadHostsFromLocal();
    // Fetches the document from the resolver, caches and applies it; on failure applies the
    // backup. Blocks for up to 60 s per resolver host tried. At most one fetch runs at a time.
    std::optional<NBError> fetchHostsFromServer(const std::string& serverId);
    // Parses, caches (enciphered) and applies a fetched document; a document that is not a
    // usable host list changes nothing.
    std::optional<NBError> saveDnsFromXMLData(const platform::Bytes& data);
    // Applies the backup document of the configured service (none for other services).
    void loadBackupHosts();
    // Switches IP access: on loads the cache, off leaves every list with its default host.
    void setIsUseIp(bool on);
    // Applies a parsed document to the three lists.
    void hostsFromXMLDocument(const NBHostsDocument& document);
    // Observer of kNBFetchHostsNotification: a background fetch.
    void receiveFetchHostsNotification();

    // --- Files

    // The SDK data folder (<home>/Library/nimbrelDB), or none when it cannot be made.
    std::optional<std::string> dbDirectoryPath() const;
    // The host-list cache file, or "" without a data folder.
    std::string sdkDnsPath() const;

private:
    NBConfigManager();
    void scheduleFetch();

    mutable std::mutex mutex_;  // app key, certificate, record
    std::string appkey_;
    std::string urlAppkey_;
    std::string apnsCertName_;
    std::shared_ptr<NBSDKConfigModel> sdkConfig_;

    mutable std::mutex loginInfoMutex_;
    platform::Value loginInfo_ = platform::Value::object();
    TokenSavedHandler tokenSavedHandler_;  // under loginInfoMutex_

    const std::string serverName_;
    mutable std::mutex documentMutex_;  // xmlOutTime_, xmlVersion_
    std::string xmlOutTime_;
    std::string xmlVersion_;
    std::shared_ptr<NBServerHostsModel> resolverServerModel_;
    std::shared_ptr<NBServerHostsModel> imServerModel_;
    std::shared_ptr<NBServerHostsModel> apiServerModel_;

    std::mutex fetchMutex_;  // makes the running mark's test and setting one step
    bool isFetchingDns_ = false;
};
