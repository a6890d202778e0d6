/*
 * Keeps a shuffled list of candidate hosts for one server type, plus the host in use, and builds
 * request paths from that host. resetWithHostsElement fills the list from a hosts XML element and
 * makes the first entry active. setActivityHostLose moves on after a failure. Once the list runs
 * empty, it posts kNBFetchHostsNotification after releasing the lock. When no host is active,
 * activityHost falls back to one built by getDefaultHost from the shared SDK config. One mutex
 * guards every field.
 */
#include "sdk/Core/NBServerHostsModel.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "sdk/Core/NBSDKConfigModel.h"

namespace {

// Marks a host that is not in the list; the largest size_t never equals a real index.
constexpr std::size_t kNoPosition = std::size_t(-1);

bool ipAccessOn() { return NBSDKConfigModel::shareSDKConfig()->enableIPAccess(); }

void postFetchHosts() { platform::NotificationCenter::defaultCenter().post(kNBFetchHostsNotification); }

std::size_t positionOf(const std::vector<NBHostModelPtr>& hosts, const NBHostModelPtr& host) {
    auto it = std::find(hosts.begin(), hosts.end(), host);
    return it == hosts.end() ? kNoPosition : std::size_t(it - hosts.begin());
}

std::string urlFormOf(std::string appkey) {
    // Example: "org#app" becomes "org/app".
    std::replace(appkey.begin(), appkey.end(), '#', '/');
    return appkey;
}

}  // namespace

NBServerHostsModel::NBServerHostsModel(int64_t serverType)
    : serverType_(serverType), generator_(std::random_device{}()) {}

NBHostModelPtr NBServerHostsModel::activityHost() {
    std::lock_guard lock(mutex_);
    return activityHostLocked();
}

NBHostModelPtr NBServerHostsModel::activityHostLocked() {
    // Lazily replaced by the default host, so callers never get null; the default reflects the SDK
    // config at that moment.
    if (!activityHost_) activityHost_ = getDefaultHost();
    return activityHost_;
}

void NBServerHostsModel::setActivityHost(NBHostModelPtr host) {
    std::lock_guard lock(mutex_);
    activityHost_ = std::move(host);
}

std::vector<NBHostModelPtr> NBServerHostsModel::hosts() const {
    std::lock_guard lock(mutex_);
    return hosts_;
}

void NBServerHostsModel::setHosts(std::vector<NBHostModelPtr> hosts) {
    std::lock_guard lock(mutex_);
    hosts_ = std::move(hosts);
}

std::string NBServerHostsModel::appkey() const {
    std::lock_guard lock(mutex_);
    return appkey_;
}

void NBServerHostsModel::setAppkey(const std::string& appkey) {
    std::lock_guard lock(mutex_);
    appkey_ = appkey;
    // An empty app key leaves the URL form unchanged; urlAppkey() derives it on demand while it is
    // empty.
    if (!appkey.empty()) urlAppkey_ = urlFormOf(appkey);
}

std::string NBServerHostsModel::urlAppkey() {
    std::lock_guard lock(mutex_);
    if (urlAppkey_.empty()) urlAppkey_ = urlFormOf(appkey_);
    return urlAppkey_;
}

void NBServerHostsModel::setUrlAppkey(const std::string& urlAppkey) {
    std::lock_guard lock(mutex_);
    urlAppkey_ = urlAppkey;
}

std::string NBServerHostsModel::serverName() { return activityHost()->hostName(); }
std::string NBServerHostsModel::serverPath() { return activityHost()->serverPath(); }
std::string NBServerHostsModel::serverPortPath() { return activityHost()->serverPortPath(); }
std::string NBServerHostsModel::serverAppkeyPath() { return serverPath() + "/" + urlAppkey(); }
std::string NBServerHostsModel::serverPortAppkeyPath() { return serverPortPath() + "/" + urlAppkey(); }
std::string NBServerHostsModel::port() { return activityHost()->port(); }
// Only the exact lowercase "https" counts.
bool NBServerHostsModel::isUseHttps() { return activityHost()->protocol() == "https"; }

std::vector<NBHostModelPtr> NBServerHostsModel::fisherYates(std::vector<NBHostModelPtr> hosts,
                                                            const std::function<uint32_t()>& random) {
    // Starts at the last index, or at 0 when there are fewer than two hosts, so the unsigned loop
    // never runs for them. Example: with three hosts, index 2 swaps with random()%3, then index 1
    // swaps with random()%2.
    for (std::size_t i = hosts.size() > 1 ? hosts.size() - 1 : 0; i >= 1; --i)
        std::swap(hosts[i], hosts[random() % (i + 1)]);
    return hosts;
}

std::vector<NBHostModelPtr> NBServerHostsModel::randomizedArrayWithArray(std::vector<NBHostModelPtr> hosts) const {
    std::lock_guard lock(mutex_);
    return shuffledLocked(std::move(hosts));
}

std::vector<NBHostModelPtr> NBServerHostsModel::shuffledLocked(std::vector<NBHostModelPtr> hosts) const {
    if (hosts.size() < 2) return hosts;
    if (shuffle_) return shuffle_(std::move(hosts));
    // The generator is seeded once from std::random_device in the constructor and is advanced here
    // under the caller's lock.
    return fisherYates(std::move(hosts), [this] { return uint32_t(generator_()); });
}

void NBServerHostsModel::setShuffle(Shuffle shuffle) {
    std::lock_guard lock(mutex_);
    shuffle_ = std::move(shuffle);
}

void NBServerHostsModel::resetWithHostsElement(const NBXMLElement* hostsElement) {
    if (!hostsElement) return;
    bool ranEmpty = false;
    {
        std::lock_guard lock(mutex_);
        hosts_.clear();
        // Entries with neither an ip nor a domain are skipped, and a missing protocol becomes
        // "http".
        for (const NBXMLElement* entry : NBHostsDocument::childElements(hostsElement, "host")) {
            std::string domain = NBHostsDocument::childText(entry, "domain");
            std::string ip = NBHostsDocument::childText(entry, "ip");
            std::string port = NBHostsDocument::childText(entry, "port");
            std::string protocol = NBHostsDocument::childText(entry, "protocol");
            if (protocol.empty()) protocol = "http";
            if (!ip.empty() || !domain.empty())
                hosts_.push_back(std::make_shared<NBHostModel>(domain, ip, port, protocol));
            hosts_ = shuffledLocked(std::move(hosts_));
        }
        // The first host in the list becomes active, or none when the element listed no usable
        // host.
        activityHost_ = hosts_.empty() ? nullptr : hosts_.front();
        // A first host without an address is to be reached by its domain (or, for messages, not at all).
        if (activityHost_ && activityHost_->ip().empty()) ranEmpty = loseActiveHostLocked();
    }
    // Posted after the lock is released, so observers that call back into the model do not find it
    // held.
    if (ranEmpty) postFetchHosts();
}

void NBServerHostsModel::setActivityHostLose() {
    bool ranEmpty;
    {
        std::lock_guard lock(mutex_);
        ranEmpty = loseActiveHostLocked();
    }
    if (ranEmpty) postFetchHosts();
}

bool NBServerHostsModel::loseActiveHostLocked() {
    // With IP access off, the list is left alone and no refetch is requested.
    if (!ipAccessOn()) return false;
    // Message servers drop the failed host and move to the front of what remains.
    if (serverType_ == kMessage) {
        if (!hosts_.empty()) {
            if (auto p = positionOf(hosts_, activityHost_); p != kNoPosition) hosts_.erase(hosts_.begin() + long(p));
            if (!hosts_.empty()) activityHost_ = hosts_.front();
        }
    } else if (!hosts_.empty()) {
        NBHostModelPtr failed = activityHost_;
        for (;;) {
            std::size_t p = positionOf(hosts_, failed);
            // Other types fall back in two steps. A host that failed by its ip is kept and retried
            // by its domain, and it is removed only when that fails too.
            if (!failed || failed->isUseDomain() || failed->domain().empty()) {
                // Tried by its domain already, or it has none: it goes; p now names its follower.
                if (p != kNoPosition) hosts_.erase(hosts_.begin() + long(p));
            } else {
                // Stays where it is, to be tried by its domain when its turn comes again.
                failed->setIsUseDomain(true);
                // Example: with hosts [A, B], A fails by ip, so A is marked for its domain and B
                // becomes active. B then fails with no domain, so B is erased. p=1 is past the
                // end, so no host is active and activityHost() will build the default.
                if (p != kNoPosition) p = (p + 1) % hosts_.size();
            }
            activityHost_ = nullptr;
            if (p == kNoPosition || p >= hosts_.size()) break;
            activityHost_ = hosts_[p];
            // A host with an empty hostName counts as failed too, and the loop goes on from it.
            if (!activityHost_->hostName().empty()) break;
            failed = activityHost_;
        }
    }
    // Only an empty list asks for a refetch.
    if (!hosts_.empty()) return false;
    activityHost_ = nullptr;
    return true;
}

bool NBServerHostsModel::haveNextHost() const {
    // Read without the model's lock, from the shared config.
    if (!ipAccessOn()) return false;
    std::lock_guard lock(mutex_);
    return activityHost_ != nullptr;
}

NBHostModelPtr NBServerHostsModel::getDefaultHost() const {
    auto config = NBSDKConfigModel::shareSDKConfig();
    auto host = std::make_shared<NBHostModel>();
    // Default hosts are always reached by their domain.
    host->setIsUseDomain(true);
    const std::string secure = config->usingHttps() ? "https" : "http";
    switch (serverType_) {
        // The resolver host gets only its domain; its protocol and port keep NBHostModel's
        // defaults.
        case kResolver:
            host->setDomain(config->dnsAddress());
            break;
        case kMessage:
            host->setProtocol(secure);
            host->setDomain(config->imAddress());
            // The port is the configured number as text; for example, 5222 becomes "5222".
            host->setPort(std::to_string(config->imPort()));
            break;
        case kRest:
            host->setProtocol(secure);
            host->setDomain(config->apiAddress());
            break;
        // An unknown server type gives a host with no domain.
        default:
            break;
    }
    return host;
}

void NBServerHostsModel::clear() {
    std::lock_guard lock(mutex_);
    hosts_.clear();
    // The default is rebuilt from the current config.
    activityHost_ = getDefaultHost();
}
