// The camera capture view over the system's camera, the resizable frame driven by a finger, and
// the window asking a recogniser's delegate whether a touch is for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/CameraCaptureView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/ResizableFrameView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;
namespace t = ui::testing;

namespace {

// A camera that hands out one fixture picture and counts its shots.
class FixtureCamera : public PictureSource {
public:
    // Reporting a camera is what lets the capture test start the view; the test that sets no
    // source sees start() leave isRunning() false.
    bool hasCamera() const override { return true; }
    std::shared_ptr<Image> takePicture() override {
        // Every call is counted, so the capture test can prove that captures made before start()
        // and after stop() never reached the camera.
        ++shots;
        return picture;
    }
    // 2 by 3 pixels at 4 bytes each is 24 bytes, all 200. The same pointer is returned on every
    // shot, so tests compare the delivered image by identity.
    std::shared_ptr<Image> picture = Image::fromPixels(2, 3, std::vector<uint8_t>(2 * 3 * 4, 200));
    int shots = 0;
};

// Records delegate callbacks in arrival order, so tests can compare whole sequences of images and
// camera positions.
class CameraLog : public CameraCaptureViewDelegate {
public:
    void didCaptureImage(CameraCaptureView&, const std::shared_ptr<Image>& p) override { captured.push_back(p); }
    void didChangeDevice(CameraCaptureView&, CameraPosition p) override { devices.push_back(p); }
    std::vector<std::shared_ptr<Image>> captured;
    std::vector<CameraPosition> devices;
};

class CameraCaptureViewTest : public ::testing::Test {
protected:
    // The 10 by 10 subview stands for the owner's own controls; the first test checks that the
    // camera view goes in front of it in subviews(), that is, below those controls.
    void SetUp() override {
        t::setUp();
        owner = std::make_shared<ViewController>();
        owner->view()->addSubview(std::make_shared<View>(Rect{0, 0, 10, 10}));
        log = std::make_shared<CameraLog>();
    }
    // Clears any FixtureCamera a test installed, so a later test that installs none still sees the
    // system camera.
    void TearDown() override { ImagePicker::setPictureSource(nullptr); }
    std::shared_ptr<CameraCaptureView> attached() {
        // Every test builds its view this way, in photo quality and with the shared log as
        // delegate.
        auto camera = std::make_shared<CameraCaptureView>(CameraCaptureView::kQualityPhoto);
        camera->attach(*owner, log);
        return camera;
    }
    std::shared_ptr<ViewController> owner;
    std::shared_ptr<CameraLog> log;
};

TEST_F(CameraCaptureViewTest, WithoutACameraNothingRunsOrArrives) {
    auto camera = attached();
    EXPECT_EQ(owner->view()->subviews().front(), camera->view());  // under the owner's controls
    camera->start();
    EXPECT_FALSE(camera->isRunning());
    camera->capture();
    camera->switchCamera();
    // Drains the main queue, so any deferred delegate call would already have arrived before the
    // checks below.
    t::runUntilIdle();
    EXPECT_TRUE(log->captured.empty());
    EXPECT_TRUE(log->devices.empty());
    // A switch that did nothing leaves the starting position, Back.
    EXPECT_EQ(camera->position(), CameraPosition::Back);
}

TEST_F(CameraCaptureViewTest, CapturesWhileRunningAndDeliversAfterTheCall) {
    auto source = std::make_shared<FixtureCamera>();
    ImagePicker::setPictureSource(source);
    auto camera = attached();
    camera->capture();  // not started: no shot
    camera->start();
    ASSERT_TRUE(camera->isRunning());
    camera->capture();
    // Delivery is deferred to the main queue, so nothing has arrived straight after capture().
    EXPECT_TRUE(log->captured.empty());  // the callback comes later, on the main queue
    t::runUntilIdle();
    ASSERT_EQ(log->captured.size(), 1u);
    EXPECT_EQ(log->captured[0], source->picture);
    camera->stop();
    camera->capture();
    t::runUntilIdle();
    // One shot across three capture() calls: only the one made while running reached the camera.
    EXPECT_EQ(source->shots, 1);
    EXPECT_EQ(log->captured.size(), 1u);
}

TEST_F(CameraCaptureViewTest, SwitchesCamerasAndStepsTheFlash) {
    ImagePicker::setPictureSource(std::make_shared<FixtureCamera>());
    auto camera = attached();
    camera->switchCamera();
    camera->switchCamera();
    // Starting from Back, each switch reports the new position: Front, then Back again.
    EXPECT_EQ(log->devices, (std::vector<CameraPosition>{CameraPosition::Front, CameraPosition::Back}));
    EXPECT_EQ(camera->flashMode(), CameraCaptureView::FlashOff);
    std::vector<int> modes;
    for (int i = 0; i < 4; ++i) modes.push_back(camera->switchFlash());
    // switchFlash returns the new mode. Starting from FlashOff it steps 1, 2, then wraps to 0,
    // then 1, so there are three modes.
    EXPECT_EQ(modes, (std::vector<int>{1, 2, 0, 1}));
}

TEST_F(CameraCaptureViewTest, TheSystemCameraShootsThePictureTheEnvironmentNames) {
    // The test needs BREVANO_HOME set in its environment; the picture file is written there.
    const std::string path = std::string(std::getenv("BREVANO_HOME")) + "/shot.png";
    {
        // 3 by 2 is the reverse of the fixture's 2 by 3, so the size checks show that this file is
        // what was shot.
        auto bytes = Image::fromPixels(3, 2, std::vector<uint8_t>(3 * 2 * 4, 90))->pngData();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ::setenv("BREVANO_CAMERA_PICTURE", (path + ".missing").c_str(), 1);
    // With the variable naming a file that does not exist, the camera source counts as
    // unavailable.
    EXPECT_FALSE(ImagePicker::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    ::setenv("BREVANO_CAMERA_PICTURE", path.c_str(), 1);
    EXPECT_TRUE(ImagePicker::isSourceTypeAvailable(ImagePickerSourceType::Camera));
    auto camera = attached();
    camera->start();
    ASSERT_TRUE(camera->view()->image());  // the preview shows what the camera sees
    EXPECT_EQ(camera->view()->image()->size(), (Size{3, 2}));
    camera->capture();
    t::runUntilIdle();
    camera->stop();
    // Stopping clears the preview that start() filled.
    EXPECT_FALSE(camera->view()->image());
    ::unsetenv("BREVANO_CAMERA_PICTURE");
    ASSERT_EQ(log->captured.size(), 1u);
    EXPECT_EQ(log->captured[0]->size(), (Size{3, 2}));
}

class FrameLog : public ResizableFrameViewDelegate {
public:
    void frameViewDidBeginEditing(ResizableFrameView& f) override {
        // Records whether the handles were already showing when editing began, which shows the
        // order of the two.
        events.push_back(std::string("begin handles=") + (f.editingHandlesShown() ? "1" : "0"));
    }
    void frameViewDidEndEditing(ResizableFrameView&) override { events.push_back("end"); }
    std::vector<std::string> events;
};

class ResizableFrameViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        t::setUp();
        root = std::make_shared<ViewController>();
        t::showInWindow(root);
        frame = std::make_shared<ResizableFrameView>(Rect{100, 100, 120, 200});
        log = std::make_shared<FrameLog>();
        frame->setDelegate(log);
        root->view()->addSubview(frame);
        t::runUntilIdle();
    }
    std::shared_ptr<ViewController> root;
    std::shared_ptr<ResizableFrameView> frame;
    std::shared_ptr<FrameLog> log;
};

TEST_F(ResizableFrameViewTest, ATouchTellsTheDelegateAndShowsTheHandles) {
    EXPECT_FALSE(frame->editingHandlesShown());
    ASSERT_TRUE(t::tap(frame));
    // handles=0 at begin means the delegate hears of the touch before the handles appear; a tap
    // alone leaves the frame where it was.
    EXPECT_EQ(log->events, (std::vector<std::string>{"begin handles=0", "end"}));
    EXPECT_TRUE(frame->editingHandlesShown());
    EXPECT_EQ(frame->frame(), (Rect{100, 100, 120, 200}));
    frame->hideEditingHandles();
    // Hiding the handles hides each subview of the frame, but not the frame itself.
    for (auto& v : frame->subviews()) EXPECT_TRUE(v->isHidden());
    EXPECT_FALSE(frame->isHidden());
}

TEST_F(ResizableFrameViewTest, DragsMoveEdgesCornersOrTheWholeFrameWithinTheScreen) {
    struct Case {
        const char* name;
        Point from;  // in the frame's coordinates
        double dx, dy;
        Rect expected;
    };
    // Worked numbers from 100,100 at 120 by 200. Bottom right grows by 40 and 50 to 160 by 250.
    // Left edge moves x to 40 and widens to 180. Moving by -300 stops the origin at 0,0. Right
    // edge stops at x 320 with width 220. A top edge dragged 400 down stops at y 260 with the
    // height at kMinimumSide.
    const Case cases[] = {
        {"middle moves", {60, 100}, 30, -40, {130, 60, 120, 200}},
        {"bottom right corner", {115, 195}, 40, 50, {100, 100, 160, 250}},
        {"left edge", {3, 100}, -60, 0, {40, 100, 180, 200}},
        {"top edge kept at the minimum", {60, 2}, 0, 400, {100, 260, 120, ResizableFrameView::kMinimumSide}},
        {"moved past the screen's corner", {60, 100}, -300, -300, {0, 0, 120, 200}},
        {"right edge stops at the screen", {118, 100}, 500, 0, {100, 100, 220, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before every case, so each drag starts from the same frame.
        frame->setFrame({100, 100, 120, 200});
        ASSERT_TRUE(t::drag(frame, c.from, c.dx, c.dy));
        const Rect f = frame->frame();
        EXPECT_NEAR(f.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(f.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(f.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(f.height(), c.expected.height(), 1e-9);
    }
    // Six drags, each giving one begin and one end.
    EXPECT_EQ(log->events.size(), 12u);  // a begin and an end for every drag
}

TEST_F(ResizableFrameViewTest, AKnobJustOutsideTheFrameGrabsItsCorner) {
    frame->showEditingHandles();
    // The touch lands at -4,-4, outside the frame but on the top left knob. Moving by -20,-10
    // takes the origin to 80,90 and grows the frame to 140 by 210, keeping its bottom right at
    // 220,300.
    ASSERT_TRUE(t::drag(frame, {-4, -4}, -20, -10));
    EXPECT_EQ(frame->frame(), (Rect{80, 90, 140, 210}));
}

// Refuses touches that go down inside the refused view.
class Refuser : public GestureRecognizerDelegate {
public:
    bool shouldReceiveTouch(GestureRecognizer& g, const Touch& touch) override {
        // The deepest view hit at the touch point, in the recogniser's own view coordinates,
        // decides the answer.
        auto hit = g.view()->hitTest(touch.locationIn(g.view().get()));
        return hit != refused;
    }
    std::shared_ptr<View> refused;
};

TEST(GestureRecognizerDelegate, TheWindowAsksWhetherATouchIsForTheRecogniser) {
    t::setUp();
    auto root = std::make_shared<ViewController>();
    t::showInWindow(root);
    auto inner = std::make_shared<View>(Rect{10, 10, 50, 50});
    auto outer = std::make_shared<View>(Rect{100, 100, 50, 50});
    root->view()->addSubview(inner);
    root->view()->addSubview(outer);
    auto tap = std::make_shared<TapGestureRecognizer>();
    int taps = 0;
    tap->addTarget(root, [&](GestureRecognizer&) { ++taps; });
    auto refuser = std::make_shared<Refuser>();
    refuser->refused = inner;
    tap->setDelegate(refuser);
    root->view()->addGestureRecognizer(tap);
    ASSERT_TRUE(t::tap(inner));
    // The touch on inner is refused, so the target never runs.
    EXPECT_EQ(taps, 0);
    ASSERT_TRUE(t::tap(outer));
    // The touch on outer hits a view that is not refused, so the tap is recognised once.
    EXPECT_EQ(taps, 1);
}

}  // namespace
