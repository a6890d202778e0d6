// Reachability: the system's own state and the notifications of a driven source.
#include "platform/net/Reachability.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/NotificationCenter.h"

using namespace platform::net;

namespace {

// With loopback up, the internet monitor and "localhost" both report Wi-Fi with no connection
// required, while the reserved ".invalid" name never resolves.
TEST(Reachability, TheSystemIsReachableWhileLoopbackIsUp) {
    auto internet = Reachability::reachabilityForInternetConnection();
    EXPECT_EQ(internet->currentReachabilityStatus(), ReachableViaWiFi);
    EXPECT_FALSE(internet->connectionRequired());
    EXPECT_EQ(Reachability::reachabilityWithHostName("localhost")->currentReachabilityStatus(), ReachableViaWiFi);
    EXPECT_EQ(Reachability::reachabilityWithHostName("no-such-host.invalid")->currentReachabilityStatus(),
              NotReachable);
}

TEST(Reachability, AStartedMonitorPostsOnItsQueue) {
    auto source = std::make_shared<ManualReachabilitySource>();
    // From here on the manual source stands in for the system, and each setState on it drives the
    // changes below.
    Reachability::setSource(source);
    auto queue = platform::dispatch::Queue::serial("reachability.test");
    std::shared_ptr<Reachability> wifi;
    queue->sync([&] {
        wifi = Reachability::reachabilityForLocalWiFi();
        EXPECT_TRUE(wifi->startNotifier());
        // Starting an already started monitor returns false.
        EXPECT_FALSE(wifi->startNotifier());
    });
    // This monitor posts nothing, but its status still follows the source.
    auto idle = Reachability::reachabilityForInternetConnection();  // never started
    std::atomic<int> posts{0};
    std::atomic<bool> onQueue{true};
    platform::NotificationCenter::defaultCenter().addObserver(kReachabilityChangedNotification, nullptr,
                                                              [&](const platform::Notification& note) {
                                                                  EXPECT_EQ(note.object, wifi.get());
                                                                  if (!queue->isCurrent()) onQueue = false;
                                                                  ++posts;
                                                              });
    source->setState({ReachableViaWWAN, false});
    // An empty sync on the serial queue returns only after the notification already queued there
    // has run.
    queue->sync([] {});
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(onQueue);
    // On mobile data the local Wi-Fi monitor reports NotReachable, while the internet monitor
    // reports WWAN.
    EXPECT_EQ(wifi->currentReachabilityStatus(), NotReachable);  // Wi-Fi is gone on mobile data
    EXPECT_EQ(idle->currentReachabilityStatus(), ReachableViaWWAN);
    wifi->stopNotifier();
    source->setState({ReachableViaWiFi, false});
    queue->sync([] {});
    // After stopNotifier the change is not posted, and the never-started monitor has posted
    // nothing at all.
    EXPECT_EQ(posts, 1);
}

}  // namespace
