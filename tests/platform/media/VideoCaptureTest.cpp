// The camera's live frames: the capture session's rate, its late frames, its serial delivery, and
// the frames made from the camera picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "BuildPaths.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/media/VideoCapture.h"

using namespace platform::media;
using platform::Clock;

namespace {

// A camera at the front only, each frame a grey of its running number.
class CountingSource : public CameraFrameSource {
public:
    bool hasCamera(CapturePosition position) const override { return position == CapturePosition::Front; }
    std::optional<BiPlanarFrame> nextFrame(CapturePosition, uint32_t width, uint32_t height) override {
        std::lock_guard lock(mutex);
        ++given;
        return BiPlanarFrame::fromRgba(std::vector<uint8_t>(size_t(width) * height * 4, uint8_t(given)), width, height);
    }
    std::mutex mutex;
    int given = 0;
};

// Holds each frame until released, recording the thread and the order of delivery.
class HoldingDelegate : public VideoCaptureDelegate {
public:
    void captureOutputDidOutputFrame(BiPlanarFrame& frame) override {
        std::unique_lock lock(mutex);
        sizes.push_back({frame.width, frame.height});
        onQueue = onQueue && queue->isCurrent();
        released.wait(lock, [&] { return !hold; });
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return sizes.size();
    }
    void release() {
        std::lock_guard lock(mutex);
        hold = false;
        released.notify_all();
    }
    std::shared_ptr<platform::dispatch::Queue> queue = platform::dispatch::Queue::serial("test_capture_queue");
    std::mutex mutex;
    std::condition_variable released;
    bool hold = false, onQueue = true;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
};

// Waits in real time for the session's queue and the output queue to have done their part.
bool settles(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// One frame interval of the clock, a hair more so that rounding never leaves a tick behind.
constexpr double kInterval = 1.0 / 15 + 1e-6;

}  // namespace

TEST(VideoCaptureSession, FifteenFramesASecondOnTheOutputQueueLateOnesDropped) {
    Clock::useVirtual();
    auto source = std::make_shared<CountingSource>();
    CameraFrameSource::setShared(source);
    auto session = VideoCaptureSession::create();
    EXPECT_EQ(session->sessionPreset(), VideoCaptureSession::kPreset640x480);
    EXPECT_FALSE(session->addCameraInput(CapturePosition::Back));
    ASSERT_TRUE(session->addCameraInput(CapturePosition::Front));
    auto delegate = std::make_shared<HoldingDelegate>();
    VideoCaptureOutput output;
    output.delegate = delegate;
    output.queue = delegate->queue;
    EXPECT_EQ(output.width, 352u);
    EXPECT_EQ(output.height, 288u);
    EXPECT_EQ(output.pixelFormat, kPixelFormat420YpCbCr8BiPlanarVideoRange);
    session->addOutput(output);
    session->startRunning();
    for (uint64_t tick = 1; tick <= 15; ++tick) {
        Clock::advance(kInterval);
        ASSERT_TRUE(settles([&] { return session->deliveredFrames() == tick; }));
    }
    EXPECT_EQ(session->droppedFrames(), 0u);
    EXPECT_TRUE(delegate->onQueue);
    EXPECT_EQ(delegate->sizes.front(), (std::pair<uint32_t, uint32_t>{352, 288}));

    // While the delegate holds a frame, the frames that come meanwhile are dropped, not queued.
    delegate->hold = true;
    Clock::advance(kInterval);
    ASSERT_TRUE(settles([&] { return delegate->count() == 16; }));
    for (uint64_t tick = 1; tick <= 4; ++tick) {
        Clock::advance(kInterval);
        ASSERT_TRUE(settles([&] { return session->droppedFrames() == tick; }));
    }
    delegate->release();
    ASSERT_TRUE(settles([&] { return session->deliveredFrames() == 16; }));
    EXPECT_EQ(delegate->count(), 16u);

    session->stopRunning();
    Clock::advance(1);
    delegate->queue->sync([] {});
    EXPECT_EQ(session->deliveredFrames() + session->droppedFrames(), 20u);
    EXPECT_FALSE(session->isRunning());
    CameraFrameSource::setShared(nullptr);
}

TEST(VideoCaptureSession, TheCameraPictureGivesPaddedFramesAndNoPictureNoCamera) {
    unsetenv("BREVANO_CAMERA_PICTURE");
    CameraFrameSource::setShared(nullptr);
    EXPECT_FALSE(CameraFrameSource::shared()->hasCamera(CapturePosition::Front));
    EXPECT_FALSE(VideoCaptureSession::create()->addCameraInput(CapturePosition::Front));

    setenv("BREVANO_CAMERA_PICTURE", BREVANO_SOURCE_DIR "/scenarios/pictures/camera.jpg", 1);
    auto source = CameraFrameSource::shared();
    ASSERT_TRUE(source->hasCamera(CapturePosition::Front));
    auto frame = source->nextFrame(CapturePosition::Front, 352, 288);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->isValid());
    EXPECT_EQ(frame->width, 352u);
    EXPECT_GT(frame->lumaBytesPerRow, 352u);  // rows padded as a camera's are
    EXPECT_EQ(frame->rgba().size(), 352u * 288 * 4);
    unsetenv("BREVANO_CAMERA_PICTURE");
}

TEST(BiPlanarFrame, ColoursSurviveTheRoundTripAndShortPlanesAreInvalid) {
    const std::vector<uint8_t> red = {220, 30, 40, 255};
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 4 * 2; ++i) rgba.insert(rgba.end(), red.begin(), red.end());
    auto frame = BiPlanarFrame::fromRgba(rgba, 4, 2, 16);
    ASSERT_TRUE(frame.isValid());
    EXPECT_EQ(frame.lumaBytesPerRow, 16u);
    auto back = frame.rgba();
    for (size_t channel = 0; channel < 3; ++channel) EXPECT_NEAR(back[channel], red[channel], 4);
    frame.chroma.resize(3);
    EXPECT_FALSE(frame.isValid());
    EXPECT_TRUE(frame.rgba().empty());
}
