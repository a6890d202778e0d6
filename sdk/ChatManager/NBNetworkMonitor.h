#pragma once
// The device's network connection as the SDK sees it: none, mobile data or Wi-Fi. The monitor
// follows one reachability monitor (the internet connection or the local Wi-Fi), recomputes the
// type on each of its changes and tells its delegate when the type changed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/Reachability.h"

class NBNetworkMonitor;

// Connection types.
enum NBConnectionType : int64_t { NBConnectionNone = 0, NBConnectionWWAN = 1, NBConnectionWiFi = 2 };
// Connection names: what the monitor follows.
enum NBConnectionName : int64_t { NBConnectionInternet = 0, NBConnectionLocalWiFi = 1 };

class NBNetworkMonitorDelegate {
public:
    virtual ~NBNetworkMonitorDelegate() = default;
    virtual void networkMonitor(NBNetworkMonitor& /*monitor*/, int64_t /*newType*/, int64_t /*previousType*/) {}
};

class NBNetworkMonitor : public std::enable_shared_from_this<NBNetworkMonitor> {
public:
    // The host probed by isReachableNetwork() when none is given: the configured message host.
    static std::shared_ptr<NBNetworkMonitor> create(int64_t connectionName = NBConnectionInternet,
                                                    const std::string& probeHost = "");
    ~NBNetworkMonitor();
    NBNetworkMonitor(const NBNetworkMonitor&) = delete;
    NBNetworkMonitor& operator=(const NBNetworkMonitor&) = delete;

    // Follows the monitor's changes; the first type is taken without an event.
    void startMonitor();
    void stopMonitor();
    void restartMonitor();

    int64_t currentConnectionType() const { return currentConnectionType_.load(); }
    // The probed host's current status is not "not reachable" (queried synchronously).
    bool isReachableNetwork() const;
    // The followed monitor's status; 0 when it is outside 0..2 or a connection is still required.
    int64_t calculateConnectionType() const;
    // A change announced by `reachability`: the host monitor's are ignored.
    void updateReachabilityStatus(const platform::net::Reachability* reachability);

    static std::string connectionType2String(int64_t type);
    static std::string connectionName2String(int64_t name);

    void registerNotifications();
    void unregisterNotifications();

    std::shared_ptr<NBNetworkMonitorDelegate> networkMonitorDelegate() const;
    void setNetworkMonitorDelegate(const std::shared_ptr<NBNetworkMonitorDelegate>& delegate);

    const std::shared_ptr<platform::net::Reachability>& reachability() const { return reachability_; }
    const std::shared_ptr<platform::net::Reachability>& hostReachability() const { return hostReachability_; }

private:
    NBNetworkMonitor(int64_t connectionName, const std::string& probeHost);

    std::shared_ptr<platform::net::Reachability> reachability_;
    std::shared_ptr<platform::net::Reachability> hostReachability_;
    std::atomic<int64_t> currentConnectionType_{NBConnectionNone};
    mutable std::mutex delegateMutex_;
    std::weak_ptr<NBNetworkMonitorDelegate> networkMonitorDelegate_;
};
