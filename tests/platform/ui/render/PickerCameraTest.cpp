// The picture chooser's camera as a person sees it: the camera's picture (the movie's first frame
// when it records) over the screen, and a round shutter, white for pictures and red for movies.
#include <gtest/gtest.h>

#include "BuildPaths.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/media/Video.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;
using ui::render::DrawOp;

namespace {

class PickLog : public ImagePickerDelegate {
public:
    // Each delivery is kept so the press below can be checked to deliver exactly one item of the
    // case's type.
    void didFinishPickingMedia(ImagePicker&, const PickedMedia& media) override { picked.push_back(media); }
    std::vector<PickedMedia> picked;
};

// Maps the op's top-left and bottom-right corners through its transform and takes their difference
// as the size. This is only exact when the transform scales and translates, so a rotated op would
// come out wrong. For example, a rect {10, 20, 30, 40} under a translation by (5, 5) becomes {15,
// 25, 30, 40}.
Rect inWindow(const DrawOp& op) {
    const Point a = op.ctm.apply(op.rect.origin), b = op.ctm.apply({op.rect.maxX(), op.rect.maxY()});
    return {a.x, a.y, b.x - a.x, b.y - a.y};
}

TEST(PickerCamera, ShowsTheCamerasPictureWithARoundShutter) {
    ui::testing::setUp();
    // Both variables point at checked-in scenario files; they are set before any picker is
    // presented and unset after the last case.
    const std::string media = std::string(BREVANO_SOURCE_DIR) + "/scenarios/";
    ::setenv("BREVANO_CAMERA_PICTURE", (media + "pictures/camera.jpg").c_str(), 1);
    ::setenv("BREVANO_CAMERA_MOVIE", (media + "media/movie.mov").c_str(), 1);
    // The movie's first frame and the still are loaded only for their pixel sizes, which is how
    // the preview op is told apart below.
    auto frame = platform::media::VideoAsset::open(media + "media/movie.mov")->frameAt(0);
    ASSERT_TRUE(frame);
    auto picture = Image::fromFile(media + "pictures/camera.jpg");
    ASSERT_TRUE(picture);
    const Color red = Color::rgb255(255, 59, 48);
    struct Case {
        const char* name;
        const char* mediaType;
        int previewWidth, previewHeight;
        Color disc;
    } cases[] = {
        {"picture", kMediaTypeImage, picture->pixelWidth(), picture->pixelHeight(), Color::whiteColor()},
        {"movie", kMediaTypeMovie, frame->width(), frame->height(), red},
    };
    auto root = std::make_shared<ViewController>();
    auto window = ui::testing::showInWindow(root);
    const auto shots = std::filesystem::path(BREVANO_BINARY_DIR) / "render-shots";
    std::filesystem::create_directories(shots);
    // The root controller and window are shared by both cases, so each picker is dismissed at the
    // end of its case before the next is presented.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = std::make_shared<ImagePicker>();
        auto log = std::make_shared<PickLog>();
        picker->setPickerDelegate(log);
        picker->setSourceType(ImagePickerSourceType::Camera);
        picker->setMediaTypes({c.mediaType});
        root->presentViewController(picker, false);
        ui::testing::runUntilIdle();
        EXPECT_TRUE(picker->isNavigationBarHidden());

        const auto list = render::Renderer().record(*window);
        std::optional<Rect> preview, ring, disc;
        for (const auto& op : list.ops) {
            // The preview is recognised only by an image whose pixel size matches the case's
            // source. If several ops match, the last one wins.
            if (op.kind == DrawOp::Kind::Picture && op.image && op.image->pixelWidth() == c.previewWidth &&
                op.image->pixelHeight() == c.previewHeight)
                preview = inWindow(op);
            // The radius above 20 keeps small rounded shapes from being taken for the shutter.
            if (op.kind == DrawOp::Kind::Stroke && op.color == Color::whiteColor() && op.radius > 20)
                ring = inWindow(op);
            if (op.kind == DrawOp::Kind::Fill && op.color == c.disc && op.radius > 20) disc = inWindow(op);
            // Neither of the two mode captions may be drawn as text anywhere in the window.
            EXPECT_FALSE(op.kind == DrawOp::Kind::Text && (op.text == "拍照" || op.text == "录像"));
        }
        // The picture covers the screen between the status bar and the bottom bar.
        ASSERT_TRUE(preview);
        const Rect screen = window->bounds();
        // The tolerance is 20 points of status bar plus half a point. At the bottom the preview
        // must reach at least the top of the 96-point bar.
        EXPECT_LE(preview->minY(), 20.5);
        EXPECT_LE(preview->minX(), 0.5);
        EXPECT_GE(preview->maxX(), screen.width() - 0.5);
        EXPECT_GE(preview->maxY(), screen.height() - 96 - 0.5);
        // The shutter: a disc inside a ring, in the middle of the bottom bar.
        ASSERT_TRUE(ring && disc);
        EXPECT_NEAR(ring->midX(), screen.width() / 2, 0.5);
        // 48 is half the 96-point bottom bar, so the ring is centred in it.
        EXPECT_NEAR(ring->midY(), screen.height() - 48, 0.5);
        EXPECT_NEAR(disc->midX(), ring->midX(), 0.5);
        EXPECT_LT(disc->width(), ring->width());
        EXPECT_TRUE(
            render::Renderer().writePNG(*window, (shots / (std::string("camera-") + c.name + ".png")).string()));

        // Pressed where it is drawn, it takes the picture or records the movie.
        window->touchDown(ring->center());
        window->touchUp(ring->center());
        ui::testing::runUntilIdle();
        ASSERT_EQ(log->picked.size(), 1u);
        EXPECT_EQ(log->picked[0].mediaType, c.mediaType);
        // Deletes the directory that holds any media file handed back, so repeated runs leave
        // nothing behind.
        if (!log->picked[0].mediaURL.empty())
            std::filesystem::remove_all(std::filesystem::path(log->picked[0].mediaURL).parent_path());
        root->dismissViewController(false);
        ui::testing::runUntilIdle();
    }
    ::unsetenv("BREVANO_CAMERA_PICTURE");
    ::unsetenv("BREVANO_CAMERA_MOVIE");
}

}  // namespace
