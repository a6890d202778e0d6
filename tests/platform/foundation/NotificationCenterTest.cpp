/*
 * Tests NotificationCenter delivery and observer bookkeeping. An observer registers for a name
 * with an optional sender filter, where nullptr means any sender, and an optional owner, and gets
 * a token back. A post calls the matching observers on the posting thread, in the order they
 * registered. Observers are removed by token, or by owner narrowed by name and sender, including
 * from inside a running post and while other threads register and post at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

using namespace platform;

namespace {

TEST(NotificationCenterTest, DeliversByNameAndSenderInRegistrationOrder) {
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    std::vector<std::string> calls;
    center.addObserver("refreshMainIndex", nullptr, [&](const Notification& n) {
        // userInfo is null when a post passes none, so this observer records "none".
        calls.push_back("any:" + (n.userInfo.is_null() ? "none" : n.userInfo.at("page").get<std::string>()));
    });
    center.addObserver("refreshMainIndex", &senderA, [&](const Notification& n) {
        EXPECT_EQ(n.object, &senderA);
        calls.push_back("fromA");
    });
    center.addObserver("ResetAllView", nullptr, [&](const Notification&) { calls.push_back("reset"); });

    center.post("refreshMainIndex", &senderA, Value::object({{"page", "home"}}));
    center.post("refreshMainIndex", &senderB);
    // The name differs only by a suffix and matches no observer: names compare whole.
    center.post("refreshMainIndexX");
    EXPECT_EQ(calls, (std::vector<std::string>{"any:home", "fromA", "any:none"}));
    // The default centre is a separate instance, so its post reaches none of the observers
    // registered here.
    NotificationCenter::defaultCenter().post("refreshMainIndex");  // another centre: nothing here
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

TEST(NotificationCenterTest, RemovalByTokenAndByOwner) {
    NotificationCenter center;
    int screen = 0, other = 0;
    int byToken = 0, ownedA = 0, ownedB = 0, otherOwner = 0;
    auto token = center.addObserver("ExitGroup", nullptr, [&](const Notification&) { ++byToken; });
    center.addObserver(
        "ExitGroup", nullptr, [&](const Notification&) { ++ownedA; }, &screen);
    center.addObserver(
        "GroupBansChanged", nullptr, [&](const Notification&) { ++ownedB; }, &screen);
    center.addObserver(
        "ExitGroup", nullptr, [&](const Notification&) { ++otherOwner; }, &other);

    center.removeObserver(token);
    // Removes only the owner's observer of that name; the same owner's ExitGroup observer stays.
    center.removeObserver(&screen, "GroupBansChanged", nullptr);
    center.post("ExitGroup");
    center.post("GroupBansChanged");
    EXPECT_EQ(std::vector<int>({byToken, ownedA, ownedB, otherOwner}), std::vector<int>({0, 1, 0, 1}));

    // The owner alone removes every remaining observer of screen, while the other owner's observer
    // keeps counting.
    center.removeObserver(&screen);
    center.post("ExitGroup");
    EXPECT_EQ(std::vector<int>({byToken, ownedA, ownedB, otherOwner}), std::vector<int>({0, 1, 0, 2}));
}

TEST(NotificationCenterTest, ObserversChangedDuringAPost) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // Tokens are declared first so the lambda can capture them by reference and see the assigned
    // values when it runs.
    NotificationCenter::Token self = 0, later = 0;
    self = center.addObserver("loginStateChange", nullptr, [&](const Notification&) {
        calls.push_back("self");
        center.removeObserver(self);   // itself
        // Removed before its turn, so it must be skipped in this very post.
        center.removeObserver(later);  // one still due in this post
        // An observer added during a post is not called in that post; from the next post it runs
        // after kept.
        center.addObserver("loginStateChange", nullptr, [&](const Notification&) { calls.push_back("added"); });
    });
    later = center.addObserver("loginStateChange", nullptr, [&](const Notification&) { calls.push_back("later"); });
    center.addObserver("loginStateChange", nullptr, [&](const Notification&) { calls.push_back("kept"); });

    center.post("loginStateChange");
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "kept"}));
    calls.clear();
    center.post("loginStateChange");
    EXPECT_EQ(calls, (std::vector<std::string>{"kept", "added"}));
}

TEST(NotificationCenterTest, PostsRunOnThePostingThreadWhileObserversComeAndGo) {
    NotificationCenter center;
    std::atomic<int> delivered{0};
    std::atomic<bool> wrongThread{false};
    std::atomic<bool> stop{false};
    // Adds and removes an observer of the same name in a loop, changing the list while the posts
    // run.
    std::thread churn([&] {
        while (!stop) {
            auto token = center.addObserver("ShowTipMsg", nullptr, [](const Notification&) {});
            center.removeObserver(token);
        }
    });
    std::vector<std::thread> posters;
    for (int i = 0; i < 3; ++i) {
        posters.emplace_back([&] {
            auto me = std::this_thread::get_id();
            // The sender is the address of the thread's own id, so each observer hears only its
            // own thread's posts; wrongThread records any delivery on another thread.
            auto token = center.addObserver("ShowTipMsg", &me, [&, me](const Notification&) {
                if (std::this_thread::get_id() != me) wrongThread = true;
                ++delivered;
            });
            for (int j = 0; j < 1000; ++j) center.post("ShowTipMsg", &me);
            center.removeObserver(token);
        });
    }
    for (auto& poster : posters) poster.join();
    stop = true;
    churn.join();
    // 3 threads times 1000 posts, each reaching exactly one observer, gives 3000.
    EXPECT_EQ(delivered, 3000);
    EXPECT_FALSE(wrongThread);
}

}  // namespace
