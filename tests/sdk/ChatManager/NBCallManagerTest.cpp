// Calls: the call manager over a recording call engine, the software video view, and the
// call-signalling element builders.
#include "sdk/ChatManager/NBCallManager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "LoopbackTestSupport.h"
#include "platform/foundation/Date.h"
#include "sdk/ChatManager/JingleElement.h"
#include "sdk/ChatManager/LBSCommandProcessor.h"
#include "sdk/ChatManager/NBSDKFull.h"
#include "sdk/ChatManager/OpenGLView20.h"

using platform::Value;
using platform::services::CallEngine;
using platform::services::FakeCallEngine;

namespace {

// Records each status report as a snapshot of session, status, reason and error, under one mutex,
// because the listener itself does not fix the thread it is called on.
struct CallEvents : NBCallManagerDelegate {
    std::mutex mutex;
    std::vector<std::tuple<std::shared_ptr<NBCallSession>, int64_t, int64_t, std::optional<NBError>>> seen;
    // Starts true and is ANDed with each report's thread check, so a single report off the main
    // thread leaves it false for good.
    bool onMain = true;
    void callSessionStatusChanged(const std::shared_ptr<NBCallSession>& session, int64_t reason,
                                  const std::optional<NBError>& error) override {
        std::lock_guard lock(mutex);
        onMain = onMain && platform::dispatch::isMainThread();
        // The status is read at report time and stored, because the session object changes later:
        // the voice session's snapshot holds 6 while the session itself ends at 0.
        seen.emplace_back(session, session->status(), reason, error);
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

TEST(NBCallManager, OperationsReachTheEngineAndItsReportsReachListenersInOrder) {
    auto engine = std::make_shared<FakeCallEngine>();
    // The fake engine is installed before the manager is reached, so each operation below is
    // recorded in engine->calls().
    CallEngine::setShared(engine);
    auto manager = NBSDKFull::sharedInstance().callManager();
    EXPECT_EQ(manager, std::static_pointer_cast<ICallManager>(NBCallManager::sharedInstance()));
    auto events = std::make_shared<CallEvents>();
    manager->addDelegate(events, nullptr);
    // Removing a null delegate must leave the registered listener in place, since all three
    // reports below still have to reach it.
    manager->removeDelegate(nullptr);

    std::optional<NBError> error;
    auto voice = manager->asyncMakeVoiceCall("bob", 50, &error);
    ASSERT_TRUE(voice);
    EXPECT_FALSE(error);
    EXPECT_EQ(voice->sessionChatter(), "bob");
    EXPECT_EQ(voice->type(), 0);
    auto video = manager->asyncMakeVideoCall("carol", 50, &error);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->type(), 1);
    manager->asyncAnswerCall(voice->sessionId());
    manager->markCallSession(voice->sessionId(), true);
    // Six bytes fit a 2x2 frame: four luma bytes and one byte each of U and V, which matches the
    // "bytes" entry below.
    manager->processPreviewData(std::vector<uint8_t>(6, 1), 2, 2);
    manager->asyncEndCall(voice->sessionId(), 3);
    // Entries follow the call order exactly; type 0 is voice and 1 is video.
    std::vector<Value> expected = {
        {{"operation", "makeCall"}, {"chatter", "bob"}, {"type", 0}, {"timeout", 50}},
        {{"operation", "makeCall"}, {"chatter", "carol"}, {"type", 1}, {"timeout", 50}},
        {{"operation", "answerCall"}, {"sessionId", voice->sessionId()}},
        {{"operation", "markSilence"}, {"sessionId", voice->sessionId()}, {"silence", true}},
        {{"operation", "processPreviewData"}, {"bytes", 6}, {"width", 2}, {"height", 2}},
        {{"operation", "endCall"}, {"sessionId", voice->sessionId()}, {"reason", 3}},
    };
    EXPECT_EQ(engine->calls(), expected);

    // Each report carries session id, chatter, type and status, followed by a reason and,
    // optionally, an engine error that is expected to surface as an NBError.
    engine->report({voice->sessionId(), "bob", 0, 6}, 0);
    // An id the manager never made yields a new session, which is still looked up at the end.
    engine->report({"incoming-1", "dave", 1, 5}, 0);
    engine->report({voice->sessionId(), "bob", 0, 0}, 3, platform::services::CallError{7, "hung up"});
    // Pumps the main queue until all three reports are seen, with a limit of 5.
    ASSERT_TRUE(testsupport::runMainUntil([&] { return events->count() == 3; }, 5));
    EXPECT_TRUE(events->onMain);
    auto& [first, status1, reason1, error1] = events->seen[0];
    EXPECT_EQ(first->sessionId(), voice->sessionId());  // the session the make returned, as it was then
    EXPECT_EQ(status1, 6);
    EXPECT_EQ(std::get<0>(events->seen[1])->sessionChatter(), "dave");
    EXPECT_EQ(std::get<1>(events->seen[1]), 5);
    EXPECT_EQ(std::get<2>(events->seen[2]), 3);
    EXPECT_EQ(std::get<3>(events->seen[2]), NBError(7, "hung up"));
    EXPECT_EQ(voice->status(), 0);
    // A report with status 0 takes the session out of the manager's table, while the unfinished
    // incoming one stays.
    EXPECT_FALSE(NBCallManager::sharedInstance()->callSessionForId(voice->sessionId()));  // over: gone
    EXPECT_TRUE(NBCallManager::sharedInstance()->callSessionForId("incoming-1"));

    // The next make is refused: no session comes back, and the engine's error is written through
    // the out-parameter.
    engine->refuseNextCall({42, "peer offline"});
    EXPECT_FALSE(manager->asyncMakeVoiceCall("bob", 50, &error));
    EXPECT_EQ(error, NBError(42, "peer offline"));
}

TEST(NBCallManager, WithoutAnEngineCallsAreRefused) {
    auto manager = NBCallManager::sharedInstance();
    std::optional<NBError> error;
    EXPECT_FALSE(manager->asyncMakeVideoCall("bob", 50, &error));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->description().empty());
    // Ending an unknown session must neither throw nor reach a listener.
    manager->asyncEndCall("none", 3);  // nothing happens
    EXPECT_EQ(manager->callQueue()->label(), "nb_call_queue");
}

// A view in a window, laid out, whose presented pictures the test keeps.
struct HostedView {
    std::shared_ptr<OpenGLView20> view;
    std::mutex mutex;
    // Written by the present handler and read by pixel, both under mutex.
    std::shared_ptr<platform::media::Picture> shown;

    explicit HostedView(OpenGLView20::Rect frame, double scale = 2) {
        view = OpenGLView20::initWithFrame(frame, scale);
        // initWithFrame can return null when set-up fails, so callers check view before use.
        if (!view) return;
        // The view must be in a window before layout, because frames sent while out of a window
        // are dropped.
        view->setInWindow(true);
        view->setPresentHandler([this](std::shared_ptr<platform::media::Picture> picture) {
            std::lock_guard lock(mutex);
            shown = std::move(picture);
        });
        view->layoutSubviews();
        // The buffers are made on a global queue: waited for, 30 s catching a hang.
        const auto hang = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // A framebuffer of 0 means the buffers are not made yet, so this polls every 2 ms.
        while (view->framebuffer() == 0 && std::chrono::steady_clock::now() < hang)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::array<uint8_t, 4> pixel(int x, int y) {
        std::lock_guard lock(mutex);
        const auto& p = shown->pixels();
        // The picture is RGBA in rows, four bytes a pixel: in an 8-wide picture, pixel (3,1)
        // starts at (1*8+3)*4 = 44. Call only after a picture has been shown.
        size_t at = (size_t(y) * size_t(shown->width()) + size_t(x)) * 4;
        return {p[at], p[at + 1], p[at + 2], p[at + 3]};
    }
};

// Builds a planar 4:2:0 frame: a w*h Y plane, then U and V planes of (w/2)*(h/2) each. For 640x480
// that is 307200 Y bytes, U at 307200 and V at 307200+76800 = 384000, the offsets checked below.
std::vector<uint8_t> frameOf(uint32_t w, uint32_t h, uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> frame(size_t(w) * h, y);
    frame.resize(frame.size() + size_t(w / 2) * (h / 2), u);
    frame.resize(frame.size() + size_t(w / 2) * (h / 2), v);
    return frame;
}

TEST(OpenGLView20, UploadsThePlanesAndRedefinesForANewSize) {
    HostedView hosted({0, 0, 320, 240});
    auto& view = hosted.view;
    ASSERT_TRUE(view);
    ASSERT_NE(view->framebuffer(), 0u);
    EXPECT_EQ(view->screenScale(), 2);
    EXPECT_EQ(view->samplerUnits(), (std::map<std::string, int>{{"SamplerU", 1}, {"SamplerV", 2}, {"SamplerY", 0}}));
    EXPECT_EQ(view->sessionPreset(), "AVCaptureSessionPreset640x480");
    view->setSessionPreset("AVCaptureSessionPreset352x288");
    EXPECT_EQ(view->sessionPreset(), "AVCaptureSessionPreset352x288");

    auto frame = frameOf(640, 480, 16, 128, 128);
    view->displayYUV420pData(frame.data(), frame.size(), 640, 480);
    auto uploads = view->glContext().uploads();
    // The first frame defines all three textures and then fills them, so uploads 0 to 2 are
    // defines and 3 to 5 are fills, in Y, U, V order.
    ASSERT_EQ(uploads.size(), 6u);  // three planes defined, then filled
    auto tex = view->textureYUV();
    struct Expected {
        uint32_t texture, width, height;
        size_t offset;
    } planes[] = {{tex[0], 640, 480, 0}, {tex[1], 320, 240, 307200}, {tex[2], 320, 240, 384000}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(uploads[i].define);
        EXPECT_FALSE(uploads[3 + i].define);
        EXPECT_EQ(uploads[3 + i].texture, planes[i].texture);
        EXPECT_EQ(uploads[3 + i].width, planes[i].width);
        EXPECT_EQ(uploads[3 + i].height, planes[i].height);
        // The fill's source pointer must point at the start of its plane inside the caller's
        // buffer.
        EXPECT_EQ(size_t(uploads[3 + i].source - frame.data()), planes[i].offset);
    }
    EXPECT_EQ(view->videoW(), 640u);

    // A new size: the textures are defined anew before the frame is drawn.
    auto small = frameOf(320, 240, 16, 128, 128);
    view->displayYUV420pData(small.data(), small.size(), 320, 240);
    uploads = view->glContext().uploads();
    ASSERT_EQ(uploads.size(), 12u);
    // A new size adds six more uploads, and the first three of them define the textures again.
    EXPECT_TRUE(uploads[6].define && uploads[7].define && uploads[8].define);
    EXPECT_EQ(uploads[6].width, 320u);
    EXPECT_EQ(view->videoH(), 240u);

    // Dropped: a frame shorter than its planes, and any frame while out of a window.
    view->displayYUV420pData(small.data(), small.size() - 1, 320, 240);
    view->setInWindow(false);
    view->displayYUV420pData(small.data(), small.size(), 320, 240);
    // Neither dropped frame added an upload.
    EXPECT_EQ(view->glContext().uploads().size(), 12u);
}

TEST(OpenGLView20, ShadesByTheFormulaInsideAOnePixelBorder) {
    HostedView hosted({0, 0, 4, 3});
    ASSERT_TRUE(hosted.view);
    // A 4x3 frame at scale 2 is 8x6 pixels; a one-pixel inset on each side leaves a 6x4 viewport
    // at (1,1).
    EXPECT_EQ(hosted.view->viewport(), (std::array<int, 4>{1, 1, 6, 4}));
    auto frame = frameOf(8, 8, 200, 100, 180);
    hosted.view->displayYUV420pData(frame.data(), frame.size(), 8, 8);
    ASSERT_TRUE(hosted.shown);
    EXPECT_EQ(hosted.shown->width(), 8);
    EXPECT_EQ(hosted.shown->height(), 6);
    double y = 200 / 255.0, u = 100 / 255.0 - 0.5, v = 180 / 255.0 - 0.5;
    auto byte = [](double c) { return uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
    // The expected colour applies the YUV-to-RGB formula to the normalised components, with U and
    // V centred by subtracting 0.5, then clamps to [0,1] and rounds to a byte.
    std::array<uint8_t, 4> colour = {byte(y + 1.13983 * v), byte(y - 0.39465 * u - 0.58060 * v), byte(y + 2.03211 * u),
                                     255};
    std::array<uint8_t, 4> black = {0, 0, 0, 255};
    for (int py = 0; py < 6; ++py)
        for (int px = 0; px < 8; ++px) {
            // The border is the first and last column (0 and 7) and the first and last row (0 and
            // 5).
            bool border = px == 0 || py == 0 || px == 7 || py == 5;
            EXPECT_EQ(hosted.pixel(px, py), border ? black : colour) << px << "," << py;
        }

    // A frame whose halves differ: its first row is drawn at the top.
    auto split = frameOf(2, 2, 0, 128, 128);
    // The top Y row is made white and the bottom row stays black, so an interior pixel near the
    // top (y=1) must be redder than one near the bottom (y=4); this fails if the picture is
    // flipped.
    split[0] = split[1] = 255;
    hosted.view->displayYUV420pData(split.data(), split.size(), 2, 2);
    EXPECT_GT(hosted.pixel(3, 1)[0], hosted.pixel(3, 4)[0]);

    // clearFrame presents a picture that is black inside the border as well.
    hosted.view->clearFrame();
    EXPECT_EQ(hosted.pixel(3, 2), black);
}

TEST(OpenGLView20, ASetUpThatFailsYieldsNoView) {
    // These static switches act on every later software context, so each is switched back after
    // its case, which lets the last view build.
    OpenGLView20::SoftwareContext::breakShaderCompiler(true);
    EXPECT_FALSE(OpenGLView20::initWithFrame({0, 0, 10, 10}));  // and the process goes on
    OpenGLView20::SoftwareContext::breakShaderCompiler(false);
    OpenGLView20::SoftwareContext::refuseContexts(true);
    EXPECT_FALSE(OpenGLView20::initWithCoder(Value{{"width", 10}, {"height", 10}}));
    OpenGLView20::SoftwareContext::refuseContexts(false);
    EXPECT_TRUE(OpenGLView20::initWithFrame({0, 0, 10, 10}));
    EXPECT_EQ(OpenGLView20::layerClass(), "CAEAGLLayer");
}

TEST(NBCallManager, TheEngineDrawsIntoTheSessionsView) {
    auto engine = std::make_shared<FakeCallEngine>();
    CallEngine::setShared(engine);
    auto session = NBCallManager::sharedInstance()->asyncMakeVideoCall("bob", 50, nullptr);
    ASSERT_TRUE(session);
    HostedView hosted({0, 0, 4, 3});
    session->setDisplayView(hosted.view);
    EXPECT_EQ(session->displayView(), hosted.view);
    auto frame = frameOf(4, 4, 235, 128, 128);
    // Drawing through the engine reaches the view set on the session, and the picture must then
    // have been presented.
    ASSERT_TRUE(engine->drawFrame(session->sessionId(), frame, 4, 4));
    ASSERT_TRUE(hosted.shown);
    // Y at 235 with neutral chroma (128, about 0.002 after centring) gives a red channel within 1
    // of 235.
    EXPECT_NEAR(hosted.pixel(3, 3)[0], 235, 1);
}

TEST(Jingle, ElementsAndIds) {
    platform::DeviceSettings::setNow(1.4e9);  // 1,400,000,000,000 ms = 0x145f680b000
    // Both ids are the low 32 bits of the millisecond clock in hex, so with a fixed clock the two
    // are equal.
    EXPECT_EQ(generateJingleSID(), "f680b000");
    EXPECT_EQ(generateCandidateId(), "f680b000");

    EXPECT_EQ(actionType2String(1), "session-initiate");
    EXPECT_EQ(actionType2String(3), "call-accept");
    EXPECT_EQ(actionType2String(16), "transport-replace");
    // Numbers outside the named range, here 0, 17 and -1, have no action name.
    for (int64_t none : {0, 17, -1}) EXPECT_EQ(actionType2String(none), std::nullopt) << none;

    // Action 17 has no name and the initiator is empty, so both attributes are left out, and a sid
    // is generated because none was given.
    auto bare = jingleElementWithAction(17, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(bare->xmlns(), "urn:xmpp:jingle:1");
    EXPECT_FALSE(bare->hasAttribute("action"));
    EXPECT_FALSE(bare->hasAttribute("initiator"));
    EXPECT_EQ(bare->attribute("sid"), "f680b000");
    auto full = jingleElementWithAction(4, "a@x/r", "b@x/r", "s1");
    EXPECT_EQ(full->attribute("action"), "session-terminate");
    EXPECT_EQ(full->attribute("initiator"), "a@x/r");
    EXPECT_EQ(full->attribute("responder"), "b@x/r");

    auto iq = platform::xmpp::Element::make("iq", "jabber:client");
    // An iq without a jingle child is neither a jingle packet nor a source of a sid.
    EXPECT_FALSE(isJinglePacket(*iq));
    EXPECT_EQ(jingleSidFromIQ(*iq), std::nullopt);
    iq->addChild(full);
    EXPECT_TRUE(isJinglePacket(*iq));
    EXPECT_EQ(jingleSidFromIQ(*iq), "s1");

    auto content = jingleContentWithCreator("initiator", std::nullopt, "voice", std::nullopt);
    EXPECT_EQ(content->xmlns(), "");
    // Only the two given values become attributes; the empty optionals are left out.
    EXPECT_EQ(content->attributes().size(), 2u);
    EXPECT_EQ(jingleContentDescription()->xmlns(), "urn:xmpp:jingle:apps:rtp:1");
    EXPECT_EQ(jingleContentSecurity()->xmlns(), "urn:xmpp:jingle:security:xtls:0");
    auto transport = jingleContentTransportWithPwd("pw", std::nullopt);
    EXPECT_EQ(transport->xmlns(), "urn:xmpp:jingle:transports:ice-udp:1");
    EXPECT_EQ(transport->attribute("pwd"), "pw");
    EXPECT_FALSE(transport->hasAttribute("ufrag"));

    LBSCommandProcessor processor;
    // The processor takes neither a location command nor an empty std::any.
    EXPECT_FALSE(processor.canProcess(std::any(Value{{"cmd", "location"}})));
    EXPECT_FALSE(processor.process(std::any()));
}

}  // namespace
