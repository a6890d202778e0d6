// The in-memory object cache: cost-limited eviction in order of use, emptying on application
// events when asked to, and walks that may change the cache.
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/MemoryCache.h"
#include "platform/foundation/NotificationCenter.h"

using platform::MemoryCache;

namespace {

// Each cached object is a fresh shared_ptr holding n.
auto value(int n) { return std::make_shared<int>(n); }

}  // namespace

TEST(MemoryCache, OverTheCostLimitTheLeastRecentlyUsedEntriesGo) {
    auto cache = MemoryCache<int>::make("test.cache");
    // With a limit of 10 and costs of 4, a and b total 8; adding c would make 12, so one entry of
    // cost 4 must go.
    cache->setTotalCostLimit(10);
    cache->setObject(value(1), "a", 4);
    cache->setObject(value(2), "b", 4);
    // Reading a makes b the least recently used, so b is the one evicted.
    ASSERT_NE(cache->objectForKey("a"), nullptr);  // a is now the most recently used
    cache->setObject(value(3), "c", 4);
    EXPECT_FALSE(cache->containsObjectForKey("b"));
    EXPECT_TRUE(cache->containsObjectForKey("a"));
    EXPECT_TRUE(cache->containsObjectForKey("c"));
    EXPECT_EQ(cache->totalCost(), 8u);

    // Entries without a cost are never evicted.
    for (int i = 0; i < 100; ++i) cache->setObject(value(i), "free" + std::to_string(i));
    // Two costed entries plus 100 without a cost: none of the free ones count toward the limit, so
    // all 102 stay.
    EXPECT_EQ(cache->count(), 102u);
}

TEST(MemoryCache, ApplicationEventsEmptyItOnlyWhenAsked) {
    auto cache = MemoryCache<int>::make("test.cache");
    auto& center = platform::NotificationCenter::defaultCenter();
    cache->setObject(value(1), "a");
    // With emptying on memory warning off, the warning keeps the entry, yet entering the
    // background still empties the cache.
    cache->setShouldRemoveAllObjectsOnMemoryWarning(false);
    center.post(platform::ApplicationDidReceiveMemoryWarningNotification);
    EXPECT_EQ(cache->count(), 1u);
    center.post(platform::ApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(cache->count(), 0u);
}

TEST(MemoryCache, AWalkSeesEntriesInOrderOfUseAndMayRemoveThem) {
    auto cache = MemoryCache<int>::make("test.cache");
    for (int i = 0; i < 4; ++i) cache->setObject(value(i), std::to_string(i));
    // Touching "0" moves it to the end of the use order, so the walk gives 1, 2, 3, 0.
    cache->objectForKey("0");
    std::string order;
    cache->enumerateObjects([&](const std::string& key, const std::shared_ptr<int>&) {
        order += key;
        // Removing the entry being visited must not disturb the rest of the walk.
        cache->removeObjectForKey(key);
    });
    EXPECT_EQ(order, "1230");
    EXPECT_EQ(cache->count(), 0u);

    cache->setObject(value(1), "x");
    cache->setObject(value(2), "y");
    cache->removeObjectsPassingTest([](const std::string&, const std::shared_ptr<int>& v) { return *v == 1; });
    EXPECT_FALSE(cache->containsObjectForKey("x"));
    // y is already present, so its value 2 is returned and 9 is not stored.
    EXPECT_EQ(*cache->setObjectIfAbsent(value(9), "y"), 2);
}
