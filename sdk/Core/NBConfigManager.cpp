/*
 * Implements the manager's creation and its locked accessors. One process-wide instance is built
 * on first use and registered as the observer of the fetch-hosts notification. The app key,
 * certificate name and configuration record share mutex_, the login dictionary and its handler
 * share loginInfoMutex_, and the document's version and validity share documentMutex_. Each
 * accessor takes only its own lock and returns copies, and the dictionary is kept an object so
 * that lookups work.
 */
#include "sdk/Core/NBConfigManager.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "sdk/Core/NBDataFolder.h"

std::shared_ptr<NBConfigManager> NBConfigManager::shareManager() {
    // Lives for the process, like the session that reads it from its queue while the process exits.
    static const auto* shared = new std::shared_ptr<NBConfigManager>([] {
        std::shared_ptr<NBConfigManager> manager(new NBConfigManager());
        std::weak_ptr<NBConfigManager> weak = manager;
        // The observer captures only a weak pointer, so it neither keeps the manager alive nor
        // runs after it is gone. The manager's address is the registration key that the destructor
        // removes.
        platform::NotificationCenter::defaultCenter().addObserver(
            kNBFetchHostsNotification, nullptr,
            [weak](const platform::Notification&) {
                if (auto strong = weak.lock()) strong->receiveFetchHostsNotification();
            },
            manager.get());
        return manager;
    }());
    return *shared;
}

// serverName_ reads sdkConfig_, which works because sdkConfig_ is declared, and so initialised,
// before serverName_.
NBConfigManager::NBConfigManager()
    : sdkConfig_(NBSDKConfigModel::shareSDKConfig()),
      serverName_(sdkConfig_->dnsServerId()),
      resolverServerModel_(std::make_shared<NBServerHostsModel>(NBServerHostsModel::kResolver)),
      imServerModel_(std::make_shared<NBServerHostsModel>(NBServerHostsModel::kMessage)),
      apiServerModel_(std::make_shared<NBServerHostsModel>(NBServerHostsModel::kRest)) {}

NBConfigManager::~NBConfigManager() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

std::string NBConfigManager::appkey() const {
    std::lock_guard lock(mutex_);
    return appkey_;
}

// Clearing the cached URL form makes the next urlAppkey rebuild it from the new key. The host
// lists are updated outside the lock.
void NBConfigManager::setAppkey(const std::string& appkey) {
    {
        std::lock_guard lock(mutex_);
        appkey_ = appkey;
        urlAppkey_.clear();
    }
    resolverServerModel_->setAppkey(appkey);
    imServerModel_->setAppkey(appkey);
    apiServerModel_->setAppkey(appkey);
}

std::string NBConfigManager::urlAppkey() {
    std::lock_guard lock(mutex_);
    // Built on first use after each key change; for example, "org#app" becomes "org/app". An empty
    // key leaves the cache empty, so it is rebuilt on each call.
    if (urlAppkey_.empty()) {
        urlAppkey_ = appkey_;
        std::replace(urlAppkey_.begin(), urlAppkey_.end(), '#', '/');
    }
    return urlAppkey_;
}

std::string NBConfigManager::apnsCertName() const {
    std::lock_guard lock(mutex_);
    return apnsCertName_;
}

void NBConfigManager::setApnsCertName(const std::string& name) {
    std::lock_guard lock(mutex_);
    apnsCertName_ = name;
}

std::shared_ptr<NBSDKConfigModel> NBConfigManager::sdkConfig() const {
    std::lock_guard lock(mutex_);
    return sdkConfig_;
}

void NBConfigManager::setSdkConfig(std::shared_ptr<NBSDKConfigModel> config) {
    std::lock_guard lock(mutex_);
    sdkConfig_ = std::move(config);
}

platform::Value NBConfigManager::loginInfo() const {
    std::lock_guard lock(loginInfoMutex_);
    return loginInfo_;
}

void NBConfigManager::setLoginInfo(platform::Value info) {
    std::lock_guard lock(loginInfoMutex_);
    // Anything but an object is replaced by an empty object, keeping the invariant the lookups
    // below rely on.
    loginInfo_ = info.is_object() ? std::move(info) : platform::Value::object();
}

void NBConfigManager::changeLoginInfo(const std::function<void(platform::Value&)>& change) {
    std::lock_guard lock(loginInfoMutex_);
    // The change runs while the lock is held, so it must not call another login accessor of this
    // manager.
    change(loginInfo_);
    if (!loginInfo_.is_object()) loginInfo_ = platform::Value::object();
}

std::optional<std::string> NBConfigManager::loginAccount() const {
    std::lock_guard lock(loginInfoMutex_);
    // An empty dictionary answers "" rather than none, so callers such as the chat folders build a
    // path with an empty account part.
    if (loginInfo_.empty()) return std::string();
    auto it = loginInfo_.find("username");
    if (it == loginInfo_.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string NBConfigManager::loginToken() const {
    std::lock_guard lock(loginInfoMutex_);
    auto it = loginInfo_.find("token");
    return it != loginInfo_.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string NBConfigManager::restToken() const {
    std::string token = loginToken();
    return token.empty() ? std::string() : "Bearer " + token;
}

std::string NBConfigManager::xmlOutTime() const {
    std::lock_guard lock(documentMutex_);
    return xmlOutTime_;
}

std::string NBConfigManager::xmlVersion() const {
    std::lock_guard lock(documentMutex_);
    return xmlVersion_;
}

std::optional<std::string> NBConfigManager::dbDirectoryPath() const { return NBDataFolderPath(); }

std::string NBConfigManager::sdkDnsPath() const {
    auto folder = dbDirectoryPath();
    // An absent or empty data folder yields "", which the host-list code treats as having no
    // cache.
    return folder && !folder->empty() ? *folder + "/" + kHostsCacheFileName : std::string();
}
