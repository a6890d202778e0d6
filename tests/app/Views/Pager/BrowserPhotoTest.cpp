// The one-picture viewer on the launched application, with a picture from the local API server:
// its placement, the pinch's two snaps, the turn, the drag and the way back.
#include <cmath>
#include <numbers>

#include "../../Class/NavController/ShellTestSupport.h"
#include "app/Views/Pager/BrowserPhotoViewController.h"
#include "platform/ui/NavigationController.h"
#include "tools/apiserver/Pictures.h"

namespace {

namespace t = ui::testing;

class BrowserPhotoTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        launch();
    }
    std::shared_ptr<BrowserPhotoViewController> open(const std::string& url) {
        auto viewer = std::make_shared<BrowserPhotoViewController>();
        viewer->setImageUrlPath(url);
        nav()->pushViewController(viewer, false);
        t::runUntilIdle();
        return viewer;
    }
    static std::shared_ptr<ui::NavigationController> nav() { return tab().getCurrentNavController(); }
};

TEST_F(BrowserPhotoTest, PlacesThePictureAndFollowsTheFingers) {
    const std::string url = server.baseURL() + "upload/orig/b1.jpg";
    auto viewer = open(url);
    EXPECT_TRUE(nav()->isNavigationBarHidden());
    auto picture = viewer->kvLazyImage();
    auto served = apiserver::pictureForPath("/upload/orig/b1.jpg");
    ASSERT_TRUE(served);
    const ui::Size size{double(served->width), double(served->height)};
    const double w = 320, h = 568;
    EXPECT_EQ(picture->frame(), (ui::Rect{(w - size.width) / 2, (h - size.height - 70) / 2, size.width, size.height}));
    EXPECT_EQ(viewer->oldFrame(), picture->frame());
    EXPECT_EQ(viewer->largeFrame(), (ui::Rect{-w / 5, -h / 5, size.width, size.height}));
    EXPECT_EQ(viewer->backImage()->frame(), (ui::Rect{20, 21, 40, 28}));

    // A shrinking pinch snaps back to the first frame; an enlarging one to the fallback frame.
    ASSERT_TRUE(t::pinch(picture, {0.9, 0.8}));
    EXPECT_EQ(picture->frame(), viewer->oldFrame());
    EXPECT_TRUE(picture->transform().isIdentity());
    ASSERT_TRUE(t::pinch(picture, {1.2}));
    EXPECT_EQ(picture->frame(), viewer->largeFrame());
    EXPECT_TRUE(picture->transform().isIdentity());

    // A quarter turn stands the picture on its side.
    ASSERT_TRUE(t::rotate(picture, {std::numbers::pi / 4, std::numbers::pi / 4}));
    auto shown = BrowserPhotoViewController::shownFrame(*picture);
    EXPECT_NEAR(shown.width(), size.height, 1e-9);
    EXPECT_NEAR(shown.height(), size.width, 1e-9);

    const ui::Point before = picture->center();
    ASSERT_TRUE(t::drag(picture, picture->bounds().center(), 30, 20));
    EXPECT_NEAR(picture->center().x, before.x + 30, 1e-9);
    EXPECT_NEAR(picture->center().y, before.y + 20, 1e-9);

    ASSERT_TRUE(t::tap(viewer->backImage()));
    EXPECT_FALSE(nav()->isNavigationBarHidden());
    EXPECT_NE(nav()->topViewController(), viewer);
}

}  // namespace
