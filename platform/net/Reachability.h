#pragma once
// Network reachability: whether the device can reach the network now, over which kind of link, and
// notifications when that changes.
//
// A monitor reads its state from the process-wide source. The default source reports Wi-Fi while
// any network interface is up (loopback counts: the local services live there) and follows the
// kernel's link and address changes over netlink; tests install a source of their own and drive it.
//
// A started monitor posts kReachabilityChangedNotification (default centre, the monitor as sender)
// on the queue that was running when it was started (the main queue when none was), after every
// change its source announces.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"

namespace platform::net {

inline constexpr const char* kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

enum ReachabilityStatus : int64_t { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

struct ReachabilityState {
    int64_t status = NotReachable;
    bool connectionRequired = false;  // reachable only once a connection has been set up first
};

// Where monitors read the network's state from.
class ReachabilitySource {
public:
    virtual ~ReachabilitySource() = default;
    // The state of the device's network connection.
    virtual ReachabilityState internetState() = 0;
    // The state of the local Wi-Fi link.
    virtual ReachabilityState localWiFiState() = 0;
    // Whether `host` can be reached now (may block to resolve the name).
    virtual ReachabilityState hostState(const std::string& host) = 0;

    // Called with every change; the started monitors then re-read their state.
    using Listener = std::function<void()>;
    void setListener(Listener listener);
    void announceChange();

private:
    std::mutex mutex_;
    Listener listener_;
};

// A source that reports whatever the test sets.
class ManualReachabilitySource : public ReachabilitySource {
public:
    ReachabilityState internetState() override;
    ReachabilityState localWiFiState() override;
    ReachabilityState hostState(const std::string& host) override;
    // Sets the state of the connection (and of every host) and announces the change.
    void setState(ReachabilityState state);
    // Sets the state without announcing it.
    void setStateQuietly(ReachabilityState state);
    // Hosts asked about so far.
    std::vector<std::string> hostsQueried() const;

private:
    mutable std::mutex mutex_;
    ReachabilityState state_{ReachableViaWiFi, false};
    std::vector<std::string> hostsQueried_;
};

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    enum class Kind { Internet, LocalWiFi, Host };

    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    static std::shared_ptr<Reachability> reachabilityForLocalWiFi();
    static std::shared_ptr<Reachability> reachabilityWithHostName(const std::string& host);

    // The process-wide source: the netlink one unless a test installed another. Installing one
    // keeps it for the rest of the process.
    static std::shared_ptr<ReachabilitySource> source();
    static void setSource(std::shared_ptr<ReachabilitySource> source);

    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    Kind kind() const { return kind_; }
    const std::string& hostName() const { return host_; }

    // Queried synchronously from the source.
    int64_t currentReachabilityStatus() const;
    bool connectionRequired() const;

    // Starts posting change notifications; false when already started.
    bool startNotifier();
    void stopNotifier();

private:
    Reachability(Kind kind, std::string host);
    ReachabilityState state() const;
    void post();
    static void announce();  // the source's listener: every started monitor posts

    const Kind kind_;
    const std::string host_;
    std::atomic<bool> started_{false};
    std::mutex queueMutex_;
    std::shared_ptr<dispatch::Queue> queue_;  // where changes are posted; set when started
};

}  // namespace platform::net
