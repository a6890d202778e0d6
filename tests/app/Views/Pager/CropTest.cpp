// The line crop screen and the picture helpers: fitting the picture, the lines' limits, a marker
// moving two lines, scrolling held off while a line is touched, and the cut from the full picture.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/Views/Crop/RKCropImageController.h"
#include "app/Views/Crop/UIImage+CS_Extensions.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

namespace {

namespace t = ui::testing;

// Every pixel tells where it stands: red x mod 256, green y mod 256, blue the high parts.
std::shared_ptr<ui::Image> positions(int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x % 256), p[1] = uint8_t(y % 256), p[2] = uint8_t((x / 256) * 16 + y / 256), p[3] = 255;
        }
    return ui::Image::fromPixels(w, h, std::move(rgba));
}
std::array<int, 2> positionOf(const ui::Image& image, int x, int y) {
    auto p = image.pixel(x, y);
    return {p[0] + 256 * (p[2] / 16), p[1] + 256 * (p[2] % 16)};
}

struct Receiver : RKCropImageViewDelegate {
    void cropImageViewControllerDidFinished(const std::shared_ptr<ui::Image>& image) override { got.push_back(image); }
    std::vector<std::shared_ptr<ui::Image>> got;
};

class CropTest : public ::testing::Test {
protected:
    void SetUp() override {
        t::setUp();
        root = std::make_shared<ui::ViewController>();
        t::showInWindow(root);
    }
    // The crop screen over a 300 x 300 scroll view and image view, presented with the picture.
    std::shared_ptr<RKCropImageController> present(const std::shared_ptr<ui::Image>& picture) {
        auto crop = RKCropImageController::initWithImage(picture);
        crop->views().scrollView->setFrame({10, 10, 300, 300});
        crop->views().imageView->setFrame({0, 0, 300, 300});
        crop->setImage(picture);
        crop->setDelegate(receiver);
        root->presentViewController(crop, false);
        t::runUntilIdle();
        return crop;
    }
    static ui::Point centre(const std::shared_ptr<ui::View>& v) { return v->center(); }
    // Drags a view from its middle by (dx, dy).
    static bool dragBy(const std::shared_ptr<ui::View>& v, double dx, double dy) {
        return t::drag(v, v->bounds().center(), dx, dy);
    }

    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
};

TEST_F(CropTest, FitsThePictureAndSavesTheCutOfTheFullPicture) {
    auto crop = present(positions(1000, 800));
    const auto& v = crop->views();
    EXPECT_EQ(v.scrollView->bounds().size, (ui::Size{300, 240}));
    EXPECT_EQ(v.imageView->frame(), (ui::Rect{0, 0, 300, 240}));
    EXPECT_EQ(v.scrollView->center(), (ui::Point{160, 160}));  // kept
    EXPECT_EQ(crop->startInset(), (ui::EdgeInsets{15, 15, 15, 15}));
    EXPECT_EQ(centre(v.lineLeft).x, 15);
    EXPECT_EQ(centre(v.lineRight).x, 285);
    EXPECT_EQ(centre(v.lineTop).y, 15);
    EXPECT_EQ(centre(v.lineBottom).y, 225);
    EXPECT_EQ(crop->visibleRect(), (ui::Rect{15, 15, 270, 210}));
    EXPECT_EQ(v.cropView->frame(), (ui::Rect{15, 15, 270, 210}));

    ASSERT_TRUE(t::tap(v.saveButton));
    ASSERT_EQ(receiver->got.size(), 1u);
    auto cut = receiver->got[0];
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), (ui::Size{900, 700}));
    EXPECT_EQ(positionOf(*cut, 0, 0), (std::array<int, 2>{50, 50}));
    EXPECT_EQ(positionOf(*cut, 899, 699), (std::array<int, 2>{949, 749}));
    EXPECT_TRUE(t::presented().empty());

    // Cancel closes without a result.
    crop = present(positions(100, 100));
    ASSERT_TRUE(t::tap(crop->views().cancelButton));
    EXPECT_EQ(receiver->got.size(), 1u);
    EXPECT_TRUE(t::presented().empty());
}

TEST_F(CropTest, LinesStopAtTheOppositeLineAndAtThePicturesEdge) {
    auto crop = present(positions(1000, 800));
    const auto& v = crop->views();
    // Down past the bottom line: the centres stay one line thickness apart.
    ASSERT_TRUE(dragBy(v.lineTop, 0, 400));
    EXPECT_EQ(centre(v.lineTop).y, centre(v.lineBottom).y - 2);
    // Up past the top: the centre stops on the picture's edge.
    ASSERT_TRUE(dragBy(v.lineTop, 0, -500));
    EXPECT_EQ(centre(v.lineTop).y, 0);
    ASSERT_TRUE(dragBy(v.lineRight, 100, 0));
    EXPECT_EQ(centre(v.lineRight).x, 300);
    ASSERT_TRUE(dragBy(v.lineLeft, 40, 0));
    EXPECT_EQ(centre(v.lineLeft).x, 55);
    // The scroll view is back once the drag has ended.
    EXPECT_TRUE(v.scrollView->isScrollEnabled());
}

TEST_F(CropTest, AMarkerMovesItsTwoLinesAndAllMarkersFollow) {
    auto crop = present(positions(1000, 800));
    const auto& v = crop->views();
    ASSERT_TRUE(dragBy(v.arrow4, -50, -30));
    EXPECT_EQ(centre(v.lineRight).x, 235);
    EXPECT_EQ(centre(v.lineBottom).y, 195);
    EXPECT_EQ(centre(v.lineLeft).x, 15);
    EXPECT_EQ(centre(v.lineTop).y, 15);
    EXPECT_EQ(centre(v.arrow2), (ui::Point{235, 15}));
    EXPECT_EQ(centre(v.arrow3), (ui::Point{15, 195}));
    EXPECT_EQ(centre(v.arrow4), (ui::Point{235, 195}));
    EXPECT_EQ(crop->visibleRect(), (ui::Rect{15, 15, 220, 180}));
}

TEST_F(CropTest, ATouchOnALineHoldsScrollingAndZoomingFor0_2Seconds) {
    auto crop = present(positions(1000, 800));
    const auto& v = crop->views();
    auto w = t::keyWindow();
    const ui::Point p = v.lineLeft->convertPoint(v.lineLeft->bounds().center(), nullptr);
    w->touchDown(p);
    EXPECT_FALSE(v.scrollView->isScrollEnabled());
    EXPECT_EQ(crop->viewForZooming(*v.scrollView), nullptr);
    w->touchUp(p);
    t::advance(0.1);
    EXPECT_FALSE(v.scrollView->isScrollEnabled());
    t::advance(0.15);
    EXPECT_TRUE(v.scrollView->isScrollEnabled());
    EXPECT_EQ(crop->viewForZooming(*v.scrollView), v.drawView);
}

TEST(PictureHelpersTest, ScaleTurnAndCut) {
    auto picture = positions(200, 100);
    auto fit = imageByScalingProportionallyToSize(*picture, {100, 100});  // 100 x 50, centred down
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->size(), (ui::Size{100, 100}));
    EXPECT_EQ(fit->pixel(50, 10)[3], 0);  // room above
    EXPECT_EQ(fit->pixel(50, 50)[3], 255);
    auto fill = imageByScalingProportionallyToMinimumSize(*picture, {100, 100});  // 200 x 100, centred across
    ASSERT_TRUE(fill);
    EXPECT_EQ(positionOf(*fill, 0, 0), (std::array<int, 2>{50, 0}));
    EXPECT_EQ(imageByScalingToSize(*picture, {20, 30})->size(), (ui::Size{20, 30}));
    EXPECT_FALSE(imageByScalingToSize(*picture, {0, 30}));

    // A quarter turn clockwise: the former top edge stands on the right.
    auto turned = imageRotatedByDegrees(*picture, 90);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->size(), (ui::Size{100, 200}));
    EXPECT_EQ(positionOf(*turned, 99, 0), (std::array<int, 2>{0, 0}));
    EXPECT_EQ(positionOf(*turned, 0, 199), (std::array<int, 2>{199, 99}));
    EXPECT_EQ(imageRotatedByRadians(*picture, std::numbers::pi / 2)->size(), turned->size());
    auto eighth = imageRotatedByDegrees(*picture, 45);
    EXPECT_EQ(eighth->size().width, std::round(300 / std::sqrt(2.0)));

    auto cut = imageAtRect(*picture, {10.2, 20.4, 30, 40});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), (ui::Size{30, 40}));
    EXPECT_EQ(positionOf(*cut, 0, 0), (std::array<int, 2>{10, 20}));
    EXPECT_FALSE(imageAtRect(*picture, {500, 500, 10, 10}));
}

}  // namespace
