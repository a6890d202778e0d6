#pragma once
// One entry of the user's roster: a peer's user name, whether a friend request to it waits for
// the peer's answer, and the follow state (0 none, 1 the user follows the peer, 2 the peer follows
// the user, 3 both).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

enum NBBuddyFollowState : int64_t {
    NBBuddyFollowStateNone = 0,
    NBBuddyFollowStateTo = 1,
    NBBuddyFollowStateFrom = 2,
    NBBuddyFollowStateBoth = 3,
};

class NBBuddy {
public:
    static std::shared_ptr<NBBuddy> buddyWithUsername(const std::string& username) {
        auto buddy = std::make_shared<NBBuddy>();
        buddy->username_ = username;
        return buddy;
    }

    const std::string& username() const { return username_; }
    bool isPendingApproval() const { return isPendingApproval_; }
    void setIsPendingApproval(bool pending) { isPendingApproval_ = pending; }
    int64_t followState() const { return followState_; }
    void setFollowState(int64_t state) { followState_ = state; }

private:
    std::string username_;
    // Changed on the chat manager's queue while delegates read the same buddy on theirs.
    std::atomic<bool> isPendingApproval_ = false;
    std::atomic<int64_t> followState_ = NBBuddyFollowStateNone;
};
