// The call hand-off of the root tab controller over the call manager, with a call engine that
// records what it is asked.
#include <gtest/gtest.h>

#include "app/Chat/CallViewController.h"
#include "platform/media/AudioSession.h"
#include "platform/services/CallEngine.h"
#include "sdk/ChatManager/NBCallSession.h"
#include "tests/app/Class/NavController/ShellTestSupport.h"

namespace {

using platform::Value;
using platform::services::CallSessionState;
namespace t = ui::testing;

class CallHandOffTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        // A fresh fake engine per test, installed as the shared engine after the shell's own
        // setup, so the record read by ends() and calls() starts empty for each test.
        engine = std::make_shared<platform::services::FakeCallEngine>();
        platform::services::CallEngine::setShared(engine);
    }
    // The top of the presented chain as a call screen; null when nothing is presented or when the
    // top is another kind of controller.
    std::shared_ptr<CallViewController> callScreen() {
        auto chain = t::presented();
        return chain.empty() ? nullptr : std::dynamic_pointer_cast<CallViewController>(chain.back());
    }
    // Filters the engine's record down to its endCall entries, in the order they were made.
    std::vector<Value> ends() {
        std::vector<Value> found;
        for (const auto& call : engine->calls())
            if (call["operation"] == "endCall") found.push_back(call);
        return found;
    }
    std::shared_ptr<platform::services::FakeCallEngine> engine;
};

// The steps run in order and share state: the background state set in the first step still holds
// for the second, the picker flag set in the third is cleared in the fourth, and next keeps
// counting across rings.
TEST_F(CallHandOffTest, IncomingAndOutgoingCallsAsOneTable) {
    launch();
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* expect;  // "screen in", "screen out", "ended", "alert", "nothing"
    };
    int next = 0;
    // Each ring reports a new incoming session numbered from the shared counter, so the three
    // rings give in-1, in-2 and in-3 in turn; the "ended" check rebuilds the id from next, which
    // still holds the last number used.
    auto ring = [&](int64_t type) {
        return [&, type] { engine->report(CallSessionState{"in-" + std::to_string(++next), "peer", type, 5}, 0); };
    };
    // Asks for an outgoing call by posting the request on the default notification centre, as the
    // application does.
    auto callOut = [](Value request) {
        return
            [request] { platform::NotificationCenter::defaultCenter().post("callOutWithChatter", nullptr, request); };
    };
    auto& app = ui::Application::shared();
    const Step steps[] = {
        {"voice call in the background",
         [&] {
             app.setApplicationState(ui::ApplicationState::Background);
             ring(0)();
         },
         "screen in"},
        {"video call in the background", [&] { ring(1)(); }, "ended"},
        {"voice call while the picker shows",
         [&] {
             app.setApplicationState(ui::ApplicationState::Active);
             defaults().setBool(true, "isShowPicker");
             ring(0)();
         },
         "ended"},
        {"video call out",
         [&] {
             defaults().setBool(false, "isShowPicker");
             callOut({{"chatter", "bob"}, {"type", 1}})();
         },
         "screen out"},
        {"refused call out",
         [&] {
             // The next call the engine is asked to make is refused with this code and text, and
             // the alert must show the text.
             engine->refuseNextCall({1003, "对方不在线"});
             callOut({{"chatter", "bob"}, {"type", 0}})();
         },
         "alert"},
        {"malformed request",
         [&] {
             // A type of 7, and a bare string in place of an object: neither may reach the engine
             // or show anything.
             callOut({{"chatter", "bob"}, {"type", 7}})();
             callOut(Value("bob"))();
         },
         "nothing"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The engine's record grows across steps, so each step is judged only by what it adds
        // after these counts.
        const size_t endsBefore = ends().size(), callsBefore = engine->calls().size();
        step.act();
        const std::string expect = step.expect;
        if (expect == "screen in" || expect == "screen out") {
            ASSERT_TRUE(waitFor([&] { return callScreen() != nullptr; }));
            auto screen = callScreen();
            EXPECT_EQ(screen->isIncoming(), expect == "screen in");
            EXPECT_EQ(screen->modalPresentationStyle(), ui::ModalPresentationStyle::OverFullScreen);
            if (expect == "screen out") {
                // The first entry the step adds must be the makeCall with the requested chatter
                // and type and a timeout of 50.
                ASSERT_GT(engine->calls().size(), callsBefore);
                EXPECT_EQ(engine->calls()[callsBefore],
                          (Value{{"operation", "makeCall"}, {"chatter", "bob"}, {"type", 1}, {"timeout", 50}}));
            }
            // While the screen is open the tab controller does not listen: a second call is not seen.
            engine->report(CallSessionState{"in-extra", "other", 0, 5}, 0);
            // Moves the virtual clock on so that a late presentation for the extra call would
            // already have happened when the count is checked.
            t::advance(0.2);
            EXPECT_TRUE(waitFor([&] { return true; }, 0.2));
            EXPECT_EQ(t::presented().size(), 1u);
            // Closing hands the calls back: audio in playback, the tab controller listens again.
            platform::media::AudioSession::sharedInstance().setCategory(platform::media::AVAudioSessionCategoryRecord);
            screen->hangupAction();
            const auto& session = *screen->callSession();
            // Reports a state for the screen's own session, built from its id, chatter and type,
            // before the queue runs to idle.
            engine->report(CallSessionState{session.sessionId(), session.sessionChatter(), session.type(), 0}, 3);
            t::runUntilIdle();
            EXPECT_TRUE(t::presented().empty());
            EXPECT_EQ(platform::media::AudioSession::sharedInstance().category(),
                      platform::media::AVAudioSessionCategoryPlayback);
            EXPECT_TRUE(platform::media::AudioSession::sharedInstance().isActive());
        } else if (expect == "ended") {
            // Exactly one new endCall is expected, for the session just rung, with reason 3 and
            // nothing presented.
            ASSERT_TRUE(waitFor([&] { return ends().size() == endsBefore + 1; }));
            EXPECT_EQ(ends().back()["reason"], 3);
            EXPECT_EQ(ends().back()["sessionId"], "in-" + std::to_string(next));
            EXPECT_TRUE(t::presented().empty());
        } else if (expect == "alert") {
            ASSERT_TRUE(waitFor([] { return !t::alerts().empty(); }));
            EXPECT_EQ(t::alerts()[0]->message(), "对方不在线");
            EXPECT_TRUE(t::presented().empty());
            // Answering and moving the clock on clears the alert, which the last step needs since
            // it expects no alerts at all.
            t::answerAlert(0);
            t::advance(0.5);
        } else {
            // Runs the queue to idle so that any request or screen the malformed posts caused
            // would show before the counts are compared.
            t::runUntilIdle();
            EXPECT_EQ(engine->calls().size(), callsBefore);
            EXPECT_TRUE(t::presented().empty());
            EXPECT_TRUE(t::alerts().empty());
        }
    }
}

}  // namespace
