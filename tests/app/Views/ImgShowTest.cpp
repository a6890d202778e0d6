// The picture browser: wrap-around paging, double-tap zoom, closing on a single tap.
#include <gtest/gtest.h>

#include "app/Views/ImgShowViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

namespace {

std::shared_ptr<ui::Image> picture(int width) {
    return ui::Image::fromPixels(width, 1, std::vector<uint8_t>(size_t(width) * 4, 100));
}

class ImgShowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        opener = std::make_shared<ui::ViewController>();
        ui::testing::showInWindow(opener);
    }
    std::shared_ptr<ImgShowViewController> open(std::vector<ImgShowItem> items, int64_t index) {
        auto browser = std::make_shared<ImgShowViewController>(std::move(items), index);
        opener->presentViewController(ui::NavigationController::withRoot(browser), true);
        ui::testing::runUntilIdle();
        return browser;
    }
    // Width of the picture on the page, which tells the pictures apart.
    static double shown(const std::shared_ptr<MRImgShowView>& v, const char* key) {
        auto image = v->imageView(key)->image();
        return image ? image->size().width : 0;
    }
    std::shared_ptr<ui::ViewController> opener;
};

TEST_F(ImgShowTest, PagesWrapAroundBothEnds) {
    auto browser = open({picture(1), picture(2), picture(3)}, 0);
    auto pager = browser->imgShowView();
    EXPECT_EQ(browser->title(), "图片浏览");
    EXPECT_TRUE(browser->navigationController()->isNavigationBarHidden());
    EXPECT_EQ(shown(pager, "imgLeft"), 3);
    EXPECT_EQ(shown(pager, "imgCenter"), 1);
    EXPECT_EQ(shown(pager, "imgRight"), 2);
    // Swiping right from the first picture shows the last one.
    ASSERT_TRUE(ui::testing::drag(pager, {100, 300}, 200, 0));
    EXPECT_EQ(pager->curIndex(), 2);
    EXPECT_EQ(shown(pager, "imgCenter"), 3);
    EXPECT_EQ(shown(pager, "imgRight"), 1);
    EXPECT_EQ(pager->contentOffset().x, 320);
    ASSERT_TRUE(ui::testing::drag(pager, {250, 300}, -200, 0));
    EXPECT_EQ(pager->curIndex(), 0);

    EXPECT_EQ(pager->imgListFromIndex(1).size(), 3u);
}

TEST_F(ImgShowTest, OnePictureStaysWhicheverWay) {
    auto browser = open({picture(7)}, 0);
    auto pager = browser->imgShowView();
    for (double dx : {200.0, -200.0}) {
        ui::testing::drag(pager, {160, 300}, dx, 0);
        EXPECT_EQ(shown(pager, "imgLeft"), 7);
        EXPECT_EQ(shown(pager, "imgCenter"), 7);
        EXPECT_EQ(shown(pager, "imgRight"), 7);
    }
    pager->setCurIndex(5);  // out of range: unchanged
    EXPECT_EQ(pager->curIndex(), 0);
}

TEST_F(ImgShowTest, DoubleTapZoomsAndSingleTapClosesAfterIt) {
    auto browser = open({picture(1), picture(2)}, 1);
    auto pager = browser->imgShowView();
    auto page = pager->centerScrollView();
    ui::testing::tap(pager);
    ui::testing::advance(0.1);
    ui::testing::tap(pager);
    ui::testing::advance(0.5);
    EXPECT_EQ(page->zoomScale(), 3.0);
    EXPECT_EQ(ui::testing::presented().size(), 1u);  // the double tap did not close it

    // A page turn shows the next picture unzoomed.
    ui::testing::drag(pager, {300, 300}, -250, 0);
    EXPECT_EQ(page->zoomScale(), 1.0);

    // Zoomed and dragged up near the top: springs back.
    ui::testing::tap(pager);
    ui::testing::advance(0.1);
    ui::testing::tap(pager);
    ui::testing::advance(0.5);
    ASSERT_EQ(page->zoomScale(), 3.0);
    ui::Point visible = page->contentOffset();
    ui::testing::drag(page, {visible.x + 160, visible.y + 200}, 0, 300);
    ui::testing::advance(0.5);
    EXPECT_LT(page->contentOffset().y, 0.5 * 568);
    EXPECT_EQ(page->zoomScale(), 1.0);

    // One tap, once the double tap has failed, closes the browser.
    ui::testing::tap(pager);
    EXPECT_EQ(ui::testing::presented().size(), 1u);
    ui::testing::advance(0.4);
    EXPECT_TRUE(ui::testing::presented().empty());
}

}  // namespace
