// The device manager's network monitor on a network the test drives.
#include "sdk/ChatManager/NBNetworkMonitor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "LoopbackTestSupport.h"
#include "platform/net/Reachability.h"
#include "sdk/ChatManager/NBDeviceManager.h"
#include "sdk/Core/NBSDKConfigModel.h"

using platform::net::ManualReachabilitySource;
using platform::net::ReachabilityState;

namespace {

// Checks NBNetworkMonitor through NBDeviceManager against a ManualReachabilitySource that the test
// installs before asking for the monitor. Changes is a delegate that records each (new, previous)
// connection-type pair under a mutex, because the manager calls it on the main queue while the
// test thread reads seen(). The first test sets states one by one and runs the main queue until an
// expected count of events arrives or a second passes. The second test checks which host the
// monitor probes and how types are named.
class Changes : public NBDeviceManagerDelegate {
public:
    void didConnectionChanged(int64_t newType, int64_t previousType) override {
        std::lock_guard lock(mutex_);
        seen_.emplace_back(newType, previousType);
    }
    // Returns a copy, so callers can compare it without holding the lock.
    std::vector<std::pair<int64_t, int64_t>> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int64_t, int64_t>> seen_;
};

TEST(NBNetworkMonitor, ReportsEachChangeOfTheConnectionTypeOnce) {
    auto network = std::make_shared<ManualReachabilitySource>();
    platform::net::Reachability::setSource(network);
    auto manager = NBDeviceManager::sharedInstance();
    // sharedInstance hands back the same object on each call.
    EXPECT_EQ(manager, NBDeviceManager::sharedInstance());
    auto monitor = manager->networkMonitor();
    EXPECT_EQ(monitor->currentConnectionType(), NBConnectionWiFi);  // first value: no event
    auto changes = std::make_shared<Changes>();
    manager->addDelegate(changes, nullptr);  // the main queue
    // Removing with a null delegate must leave the registered Changes in place, as the later
    // events show.
    manager->removeDelegate(nullptr);

    // drive waits at most one real second. For a step that adds no event, the expected count is
    // one ahead, so drive simply waits out its second.
    auto drive = [&](ReachabilityState state, size_t expectedEvents) {
        network->setState(state);
        testsupport::runMainUntil([&] { return changes->seen().size() >= expectedEvents; }, 1);
    };
    // From WiFi (2) to WWAN (1): the first event is {1, 2}.
    drive({platform::net::ReachableViaWWAN, false}, 1);
    drive({platform::net::ReachableViaWWAN, false}, 2);  // unchanged: nothing
    // With a connection still required, WiFi counts as None, so this step gives the second event
    // {0, 1}.
    drive({platform::net::ReachableViaWiFi, true}, 2);   // a connection is still required: none
    drive({7, false}, 3);                                // outside 0..2: none, unchanged
    // With the required flag cleared, WiFi is counted: {2, 0}.
    drive({platform::net::ReachableViaWiFi, false}, 3);
    drive({platform::net::NotReachable, false}, 4);
    // The pairs are (new, previous): WiFi to WWAN, WWAN to None, None to WiFi, WiFi to None. The
    // unchanged state and the out-of-range state add none.
    EXPECT_EQ(changes->seen(), (std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {0, 1}, {2, 0}, {0, 2}}));
    EXPECT_EQ(monitor->currentConnectionType(), NBConnectionNone);
}

TEST(NBNetworkMonitor, ProbesTheConfiguredMessageHostAndNamesTypes) {
    auto network = std::make_shared<ManualReachabilitySource>();
    platform::net::Reachability::setSource(network);
    NBSDKConfigModel::shareSDKConfig()->setImAddress("im.example.test");
    // A monitor of its own, made after the message host is configured, so its probe targets that
    // host.
    auto monitor = NBNetworkMonitor::create();
    EXPECT_TRUE(monitor->isReachableNetwork());
    // The state changes without a notification, so the false below comes from the query itself.
    network->setStateQuietly({platform::net::NotReachable, false});
    EXPECT_FALSE(monitor->isReachableNetwork());
    // Each isReachableNetwork call queried the configured host once, two queries in all.
    EXPECT_EQ(network->hostsQueried(), (std::vector<std::string>{"im.example.test", "im.example.test"}));
    // The probed host's changes are not the followed ones.
    monitor->startMonitor();
    monitor->updateReachabilityStatus(monitor->hostReachability().get());
    // The followed type is still None after the probed host's reachability was passed in as an
    // update.
    EXPECT_EQ(monitor->currentConnectionType(), NBConnectionNone);

    EXPECT_EQ(NBNetworkMonitor::connectionType2String(0), "None");
    EXPECT_EQ(NBNetworkMonitor::connectionType2String(1), "WWAN");
    EXPECT_EQ(NBNetworkMonitor::connectionType2String(2), "WIFI");
    // A type outside the known range names to an empty string, and so does an unknown connection
    // name.
    EXPECT_EQ(NBNetworkMonitor::connectionType2String(3), "");
    EXPECT_EQ(NBNetworkMonitor::connectionName2String(0), "internet");
    EXPECT_EQ(NBNetworkMonitor::connectionName2String(1), "local wifi");
    EXPECT_EQ(NBNetworkMonitor::connectionName2String(2), "");
}

}  // namespace
