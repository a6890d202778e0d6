/*
 * Wraps two reachability objects. The followed one is observed through the notification center to
 * track the connection type, and the host one is read only when isReachableNetwork asks. create
 * subscribes after construction because the observer captures a weak_ptr, and that exists only
 * once a shared_ptr owns the monitor. Each change notification reaches updateReachabilityStatus,
 * which recomputes the type, swaps it into currentConnectionType_ and calls the delegate only on a
 * real change. startMonitor seeds the stored type, so the first notification compares against an
 * actual starting value.
 */
#include "sdk/ChatManager/NBNetworkMonitor.h"

#include "platform/foundation/NotificationCenter.h"
#include "sdk/Core/NBSDKConfigModel.h"

using platform::net::Reachability;

std::shared_ptr<NBNetworkMonitor> NBNetworkMonitor::create(int64_t connectionName, const std::string& probeHost) {
    auto monitor = std::shared_ptr<NBNetworkMonitor>(new NBNetworkMonitor(connectionName, probeHost));
    monitor->registerNotifications();
    return monitor;
}

// Any connection name other than local Wi-Fi follows the general internet connection. An empty
// probe host falls back to the SDK config's imAddress.
NBNetworkMonitor::NBNetworkMonitor(int64_t connectionName, const std::string& probeHost)
    : reachability_(connectionName == NBConnectionLocalWiFi ? Reachability::reachabilityForLocalWiFi()
                                                            : Reachability::reachabilityForInternetConnection()),
      hostReachability_(Reachability::reachabilityWithHostName(
          probeHost.empty() ? NBSDKConfigModel::shareSDKConfig()->imAddress() : probeHost)) {}

NBNetworkMonitor::~NBNetworkMonitor() {
    // Removing the observer keeps notifications away during teardown. The weak_ptr in the observer
    // would fail to lock by now anyway.
    unregisterNotifications();
    reachability_->stopNotifier();
}

void NBNetworkMonitor::registerNotifications() {
    // Clears any earlier observation registered under this pointer, so a second call does not
    // deliver each change twice.
    unregisterNotifications();
    std::weak_ptr<NBNetworkMonitor> weak = weak_from_this();
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::net::kReachabilityChangedNotification, nullptr,
        [weak](const platform::Notification& note) {
            // The weak capture keeps the notification center from extending the monitor's life; a
            // notification for a destroyed monitor is dropped.
            if (auto self = weak.lock()) self->updateReachabilityStatus(static_cast<const Reachability*>(note.object));
        },
        this);
}

void NBNetworkMonitor::unregisterNotifications() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void NBNetworkMonitor::startMonitor() {
    reachability_->startNotifier();
    // The type is read directly, with no delegate call, so the first real change has a true
    // previous value to compare against.
    currentConnectionType_ = calculateConnectionType();
}

void NBNetworkMonitor::stopMonitor() { reachability_->stopNotifier(); }

void NBNetworkMonitor::restartMonitor() {
    stopMonitor();
    startMonitor();
}

bool NBNetworkMonitor::isReachableNetwork() const {
    return hostReachability_->currentReachabilityStatus() != platform::net::NotReachable;
}

int64_t NBNetworkMonitor::calculateConnectionType() const {
    const int64_t status = reachability_->currentReachabilityStatus();
    // Example: status 2 with no connection required yields 2 (Wi-Fi). A negative status, one above
    // ReachableViaWiFi, or a required connection all yield None.
    if (status < 0 || status > platform::net::ReachableViaWiFi || reachability_->connectionRequired())
        return NBConnectionNone;
    return status;
}

void NBNetworkMonitor::updateReachabilityStatus(const Reachability* reachability) {
    // Only the followed monitor's changes count; the probed host is queried on demand.
    if (!reachability || reachability != reachability_.get()) return;
    const int64_t type = calculateConnectionType();
    // exchange stores the new type and returns the old one in one atomic step, so two
    // notifications racing cannot both report the same previous type.
    const int64_t previous = currentConnectionType_.exchange(type);
    if (type == previous) return;
    // The delegate is read under delegateMutex_ and held by a temporary shared_ptr, so it stays
    // alive for the call even if it is replaced meanwhile. With no delegate, the change is only
    // stored.
    if (auto delegate = networkMonitorDelegate()) delegate->networkMonitor(*this, type, previous);
}

std::string NBNetworkMonitor::connectionType2String(int64_t type) {
    switch (type) {
        case NBConnectionNone:
            return "None";
        case NBConnectionWWAN:
            return "WWAN";
        case NBConnectionWiFi:
            return "WIFI";
        default:
            // Unknown values give an empty string rather than an error.
            return "";
    }
}

std::string NBNetworkMonitor::connectionName2String(int64_t name) {
    switch (name) {
        case NBConnectionInternet:
            return "internet";
        case NBConnectionLocalWiFi:
            return "local wifi";
        default:
            return "";
    }
}

std::shared_ptr<NBNetworkMonitorDelegate> NBNetworkMonitor::networkMonitorDelegate() const {
    std::lock_guard lock(delegateMutex_);
    // Only a weak reference is kept, so this returns null once the delegate has been destroyed.
    return networkMonitorDelegate_.lock();
}

void NBNetworkMonitor::setNetworkMonitorDelegate(const std::shared_ptr<NBNetworkMonitorDelegate>& delegate) {
    std::lock_guard lock(delegateMutex_);
    networkMonitorDelegate_ = delegate;
}
