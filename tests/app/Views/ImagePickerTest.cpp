// The picture chooser: the two copies of a pick, the sources, editing, the previewer, cancel and
// the status bar.
#include <gtest/gtest.h>

#include "app/Views/ImagePickerController.h"
#include "app/Views/ImagePreviewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/testing/Testing.h"

namespace {

// Builds a w×h RGBA picture with every byte 200. The size_t casts make w×h×4 be computed in size_t
// rather than int, so 3000×2000 gives 24,000,000 bytes.
std::shared_ptr<ui::Image> picture(int w, int h) {
    return ui::Image::fromPixels(w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4, 200));
}

// Hands over pictures in place of the photo library and the camera.
struct Source : ui::PictureSource {
    // Read by hasCamera(). The camera test sets it to false to show that the camera source is then
    // no longer offered.
    bool camera = true;
    // Returned as a copy by library() and kept in order. With two pictures set, the library screen
    // is expected to show two tiles in that order.
    std::vector<std::shared_ptr<ui::Image>> pictures;
    // Counts takePicture() calls, so the camera test can check that one shutter press took exactly
    // one shot.
    int shots = 0;
    bool hasCamera() const override { return camera; }
    std::vector<std::shared_ptr<ui::Image>> library() const override { return pictures; }
    std::shared_ptr<ui::Image> takePicture() override {
        ++shots;
        // Each shot is a new 600×400 landscape picture. With editing on, the camera test expects
        // its big copy to be 320×320.
        return picture(600, 400);
    }
};

// Keeps only the sizes of each delivered pair, small copy first. Tests count picks and check their
// dimensions without holding the images.
struct Receiver : imageSelectDelegate {
    std::vector<std::pair<ui::Size, ui::Size>> got;
    void selectedImage(const std::shared_ptr<ui::Image>& small, const std::shared_ptr<ui::Image>& big) override {
        got.emplace_back(small->size(), big->size());
    }
};

class ImagePickerTest : public ::testing::Test {
protected:
    // The picture source is installed before any test builds a picker. The root controller is put
    // in a window so open() has something to present from.
    void SetUp() override {
        ui::testing::setUp();
        source = std::make_shared<Source>();
        // This is a static setter, so the source stays installed for the whole process until
        // TearDown clears it.
        ui::ImagePicker::setPictureSource(source);
        root = std::make_shared<ui::ViewController>();
        ui::testing::showInWindow(root);
        receiver = std::make_shared<Receiver>();
    }
    // Clears the process-wide source so the next test does not see this fixture's Source.
    void TearDown() override { ui::ImagePicker::setPictureSource(nullptr); }
    // As the openers do: editing on, the receiver, the source, presented.
    std::shared_ptr<ImagePickerController> open(ui::ImagePickerSourceType type, bool editing = true) {
        auto picker = std::make_shared<ImagePickerController>();
        // Asks for the view before the setters run, so it is loaded before editing, receiver and
        // source are applied.
        picker->view();
        picker->setAllowsEditing(editing);
        picker->setSelDelegate(receiver);
        picker->setSourceType(type);
        root->presentViewController(picker, true);
        // Advances test time by half a second so the animated presentation has finished before the
        // test uses the picker.
        ui::testing::advance(0.5);
        return picker;
    }
    std::shared_ptr<Source> source;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<Receiver> receiver;
};

TEST_F(ImagePickerTest, SmallAndBigCopies) {
    struct Case {
        int w, h;
        double screen;
        ui::Size small, big;
    };
    // Worked case: 3000×2000 on a 320-point screen gives a big copy 320 wide and 320×2000/3000 ≈
    // 213.3 high, and a small copy 98 wide and 98×2000/3000 ≈ 65.3 high. A 60×40 picture keeps its
    // own size as the big copy, since it is narrower than the screen.
    const Case cases[] = {
        {3000, 2000, 320, {98, 65.3}, {320, 213.3}},
        {49, 30, 320, {98, 60}, {49, 30}},  // the small copy is enlarged, the big one never
        {60, 40, 320, {98, 65.3}, {60, 40}},
        {1000, 1000, 375, {98, 98}, {375, 375}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Only the screen width changes between cases; the height stays 667.
        ui::Screen::setSize({c.screen, 667});
        // The receiver is shared across the loop, so earlier cases' picks are cleared.
        receiver->got.clear();
        auto picker = open(ui::ImagePickerSourceType::PhotoLibrary);
        // Calls useImage directly, without the library screen, so only the two copies' sizes are
        // tested.
        picker->useImage(picture(c.w, c.h));
        ASSERT_EQ(receiver->got.size(), 1u);
        auto [small, big] = receiver->got[0];
        // One pixel per point: the fractional sizes are rounded to whole pixels.
        EXPECT_NEAR(small.width, c.small.width, 0.5);
        EXPECT_NEAR(small.height, c.small.height, 0.5);
        EXPECT_NEAR(big.width, c.big.width, 0.5);
        EXPECT_NEAR(big.height, c.big.height, 0.5);
        ui::testing::advance(0.5);
        // Each pick dismisses the picker, which leaves the window free for the next case to
        // present a new one.
        EXPECT_TRUE(ui::testing::presented().empty());
    }
}

TEST_F(ImagePickerTest, LibraryTileWithEditingDeliversTheSquare) {
    source->pictures = {picture(300, 200), picture(100, 100)};
    auto picker = open(ui::ImagePickerSourceType::PhotoLibrary);
    // Tiles are the buttons inside the top controller's view, one for each library picture.
    auto tiles = ui::testing::find<ui::Button>(picker->topViewController()->view());
    ASSERT_EQ(tiles.size(), 2u);
    // Taps the 300×200 tile with editing on. The delivered big copy is 200×200, the picture's
    // shorter side.
    ASSERT_TRUE(ui::testing::tap(tiles[0]));
    ASSERT_EQ(receiver->got.size(), 1u);
    EXPECT_EQ(receiver->got[0].first, (ui::Size{98, 98}));  // the editing step's square
    EXPECT_EQ(receiver->got[0].second, (ui::Size{200, 200}));
    // A single controller on the stack shows that the previewer was never pushed.
    EXPECT_EQ(picker->viewControllers().size(), 1u);  // no previewer
}

TEST_F(ImagePickerTest, CameraWithEditingNeverPreviews) {
    EXPECT_TRUE(ui::ImagePicker::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera));
    auto picker = open(ui::ImagePickerSourceType::Camera);
    auto shutter = ui::Button::withType(ui::ButtonType::System);
    shutter->setTag(1);
    // Drives the shutter by calling btClickCamera with a system button tagged 1, rather than
    // tapping the camera screen.
    picker->btClickCamera(*shutter);
    EXPECT_EQ(source->shots, 1);
    ASSERT_EQ(receiver->got.size(), 1u);
    // The 600×400 shot comes back as a 320×320 square, as wide as the 320-point screen.
    EXPECT_EQ(receiver->got[0].second, (ui::Size{320, 320}));
    EXPECT_EQ(picker->viewControllers().size(), 1u);

    // Without a camera the source is not offered and a shot takes nothing.
    source->camera = false;
    EXPECT_FALSE(ui::ImagePicker::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera));
    // With no source installed the camera is also unavailable, while the photo library remains
    // available.
    ui::ImagePicker::setPictureSource(nullptr);
    EXPECT_FALSE(ui::ImagePicker::isSourceTypeAvailable(ui::ImagePickerSourceType::Camera));
    EXPECT_TRUE(ui::ImagePicker::isSourceTypeAvailable(ui::ImagePickerSourceType::PhotoLibrary));
}

TEST_F(ImagePickerTest, LibraryWithoutEditingGoesThroughThePreviewer) {
    source->pictures = {picture(640, 480)};
    auto picker = open(ui::ImagePickerSourceType::PhotoLibrary, false);
    // With editing off, tapping the tile pushes the previewer instead of delivering a pick.
    ASSERT_TRUE(ui::testing::tap(ui::testing::find<ui::Button>(picker->topViewController()->view()).at(0)));
    ui::testing::advance(0.5);
    auto preview = std::dynamic_pointer_cast<ImagePreviewController>(picker->topViewController());
    ASSERT_TRUE(preview);
    // Nothing is delivered until the previewer's choose button is tapped.
    EXPECT_TRUE(receiver->got.empty());
    EXPECT_EQ(preview->title(), "预览");
    // 640×480 scaled to the 320-point width gives 320×480/640 = 240 high.
    EXPECT_EQ(preview->imageView()->frame().size, (ui::Size{320, 240}));  // fits the width
    std::shared_ptr<ui::Button> choose;
    // Finds the choose button by its title. If no button matches, choose stays null and the tap
    // assertion below fails.
    for (auto& b : ui::testing::find<ui::Button>(preview->view()))
        if (b->currentTitle() == "选取") choose = b;
    ASSERT_TRUE(ui::testing::tap(choose));
    ASSERT_EQ(receiver->got.size(), 1u);
    EXPECT_EQ(receiver->got[0].second, (ui::Size{320, 240}));  // the whole picture
}

TEST_F(ImagePickerTest, CancelDeliversNothingAndStatusBarFollowsTheSystemVersion) {
    ui::Device::setSystemVersion("6.1");
    auto& app = ui::Application::shared();
    app.setStatusBarStyle(ui::StatusBarStyle::Default);
    auto picker = open(ui::ImagePickerSourceType::PhotoLibrary);
    EXPECT_EQ(app.statusBarStyle(), ui::StatusBarStyle::Default);
    // The right bar button cancels: the picker is dismissed and the receiver gets nothing.
    ASSERT_TRUE(ui::testing::tap(picker->topViewController()->navigationItem().rightBarButtonItem()));
    ui::testing::advance(0.5);
    EXPECT_TRUE(ui::testing::presented().empty());
    EXPECT_TRUE(receiver->got.empty());

    // From system version 7.0, opening the picker switches the status bar to LightContent.
    ui::Device::setSystemVersion("7.0");
    auto again = open(ui::ImagePickerSourceType::PhotoLibrary);
    EXPECT_EQ(app.statusBarStyle(), ui::StatusBarStyle::LightContent);
    // Resetting to Default before dismissing shows that the dismissal sets LightContent again,
    // rather than simply keeping the earlier style.
    app.setStatusBarStyle(ui::StatusBarStyle::Default);
    again->dismissViewController(true);
    ui::testing::advance(0.5);
    EXPECT_EQ(app.statusBarStyle(), ui::StatusBarStyle::LightContent);  // also on the way out
}

TEST_F(ImagePickerTest, SquareCutMovesTheContentAndCutsWhatTheSquareShows) {
    auto picker = open(ui::ImagePickerSourceType::PhotoLibrary, false);
    // A picture with a red left half, so the cut's place shows in its pixels.
    std::vector<uint8_t> px(200 * 100 * 4, 255);
    for (size_t i = 0; i < 200 * 100; ++i)
        if (i % 200 >= 100) px[i * 4] = 0;
    auto preview = std::make_shared<ImagePreviewController>();
    preview->setSelImage(ui::Image::fromPixels(200, 100, px));
    // Cut type 1 picks the square move-and-scale mode, as the title check below confirms.
    preview->setCutType(1);
    picker->pushViewController(preview, false);
    ui::testing::advance(0.5);
    EXPECT_EQ(preview->title(), "移动和缩放");
    auto scroll = preview->scrollView();
    // M = (568 - 320 - 64) / 2 = 92: the square sits between two masks.
    EXPECT_EQ(scroll->frame(), (ui::Rect{0, 136, 320, 320}));
    // 3.2 = 320 / 100: the zoom at which the picture's 100-pixel height fills the 320-point
    // square.
    EXPECT_EQ(scroll->minimumZoomScale(), 3.2);
    EXPECT_EQ(scroll->contentSize(), (ui::Size{440, 540}));  // room to move the small picture anywhere
    // The offset is half the content size in each direction: 440/2 = 220 and 540/2 = 270.
    EXPECT_EQ(scroll->contentOffset(), (ui::Point{220, 270}));

    scroll->setZoomScale(3.2);  // the picture now covers the square
    // 200×3.2 = 640 and 100×3.2 = 320, and the image view is centred in that content.
    EXPECT_EQ(scroll->contentSize(), (ui::Size{640, 320}));
    EXPECT_EQ(preview->imageView()->center(), (ui::Point{320, 160}));
    // Offset 0,0 lines the picture's left edge up with the square. The square then covers 320/3.2
    // = 100 source pixels, so the left 100×100 is delivered at that size and not scaled up to 320.
    scroll->setContentOffset({0, 0});
    ASSERT_TRUE(ui::testing::tap(preview->navigationItem().rightBarButtonItem()));
    ASSERT_EQ(receiver->got.size(), 1u);
    EXPECT_EQ(receiver->got[0].second, (ui::Size{100, 100}));  // the left square, not enlarged

    // The static cutter takes a 50×50 rect at x 150, y 0 of the 200×100 picture, so its first
    // pixel is column 150.
    auto cut = ImagePreviewController::getImageFromImage(preview->selImage(), {50, 50}, {150, 0, 50, 50});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), (ui::Size{50, 50}));
    EXPECT_EQ(cut->pixel(0, 0)[0], 0);  // from the right half
}

TEST_F(ImagePickerTest, ScaleToSizeFillsTurningTheTargetToThePicture) {
    auto wide = picture(200, 100);
    // A portrait target for a landscape picture is turned, then filled exactly.
    EXPECT_EQ(ImagePickerController::scaleToSize(wide, {50, 100})->size(), (ui::Size{100, 50}));
    // 80×60 is landscape like the picture, so it is not turned. Filling scales 200×100 by
    // max(80/200, 60/100) = 0.6 to 120×60, and the width is cut to 80.
    EXPECT_EQ(ImagePickerController::scaleToSize(wide, {80, 60})->size(), (ui::Size{80, 60}));  // cut
    EXPECT_EQ(ImagePickerController::scaleToSize(wide, {200, 100})->size(), (ui::Size{200, 100}));
    // A null picture gives a null result.
    EXPECT_FALSE(ImagePickerController::scaleToSize(nullptr, {10, 10}));
}

}  // namespace
