// The call engines of this device: the loopback engine of the scenarios and the demo, chosen by
// BREVANO_CALL_ENGINE, and the refusing one otherwise.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/services/CallEngine.h"

using namespace platform::services;
using platform::Clock;

namespace {

struct Report {
    std::string sessionId;
    int64_t status, reason;
    bool operator==(const Report&) const = default;
};

class RecordingListener : public CallEngineListener {
public:
    void callSessionStatusChanged(const CallSessionState& session, int64_t reason,
                                  const std::optional<CallError>& error) override {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(error);
        reports.push_back({session.sessionId, session.status, reason});
    }
    std::vector<Report> seen() {
        std::lock_guard lock(mutex);
        return reports;
    }
    std::mutex mutex;
    std::vector<Report> reports;
};

// The delayed connection runs on a global queue after the clock has passed it.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

}  // namespace

TEST(LoopbackCallEngine, AcceptsConnectsTwoSecondsLaterAndEndsOnRequest) {
    Clock::useVirtual();
    setenv("BREVANO_CALL_ENGINE", "loopback", 1);
    CallEngine::setShared(nullptr);
    auto engine = CallEngine::shared();
    ASSERT_TRUE(std::dynamic_pointer_cast<LoopbackCallEngine>(engine));
    auto listener = std::make_shared<RecordingListener>();
    engine->setListener(listener);

    std::optional<CallError> error;
    auto first = engine->makeCall("peer", 0, 50, &error);
    ASSERT_TRUE(first);
    EXPECT_FALSE(error);
    EXPECT_EQ(first->chatter, "peer");
    EXPECT_EQ(first->status, LoopbackCallEngine::kStatusCalling);
    auto second = engine->makeCall("other", 1, 50, &error);
    ASSERT_TRUE(second);
    EXPECT_NE(second->sessionId, first->sessionId);
    // The second is ended before it connects: its connection never comes.
    engine->endCall(second->sessionId, 3);
    Clock::advance(1.9);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(listener->seen(), (std::vector<Report>{{second->sessionId, 0, 3}}));
    Clock::advance(0.2);
    ASSERT_TRUE(eventually([&] { return listener->seen().size() == 2; }));
    EXPECT_EQ(listener->seen()[1], (Report{first->sessionId, 6, 0}));

    engine->endCall(first->sessionId, 3);
    engine->endCall(first->sessionId, 3);  // a second end changes nothing
    engine->answerCall(first->sessionId);  // nor does answering a call that is over
    engine->endCall("unknown", 3);
    EXPECT_EQ(listener->seen().size(), 3u);
    EXPECT_EQ(listener->seen()[2], (Report{first->sessionId, 0, 3}));
}

TEST(LoopbackCallEngine, WithoutTheVariableTheEngineRefuses) {
    unsetenv("BREVANO_CALL_ENGINE");
    CallEngine::setShared(nullptr);
    std::optional<CallError> error;
    EXPECT_FALSE(CallEngine::shared()->makeCall("peer", 0, 50, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, "Calls are not available on this device");
}
