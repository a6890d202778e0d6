// The photo pager on the launched application, with pictures from the local API server: the pages
// held around the current one, the title, the chrome, saving the current picture to the album, and
// turning with the device.
#include "../../Class/NavController/ShellTestSupport.h"
#include "app/Shell/SysLoginStatusView.h"
#include "app/Views/Pager/PhotoScrollViewController.h"
#include "platform/net/Http.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/Window.h"

namespace {

using platform::Value;
namespace t = ui::testing;

class PhotoPagerTest : public shelltest::ShellTest {
protected:
    void SetUp() override {
        shelltest::ShellTest::SetUp();
        launch();
        ui::PhotoAlbum::clear();
    }
    Value pictures(int count, const std::string& stem = "p") const {
        Value source = Value::array();
        for (int i = 0; i < count; ++i)
            source.push_back(Value::array({server.baseURL() + "upload/orig/" + stem + std::to_string(i) + ".jpg"}));
        return source;
    }
    std::shared_ptr<PhotoScrollViewController> open(const Value& source, uint64_t start) {
        auto pager = std::make_shared<PhotoScrollViewController>(source, start);
        tab().getCurrentNavController()->pushViewController(pager, false);
        t::runUntilIdle();
        return pager;
    }
    // The pages held; each in its slot of the strip, 20 points in from either side, as wide as the
    // window (320 points upright).
    static std::vector<int64_t> loaded(const std::shared_ptr<PhotoScrollViewController>& pager) {
        const double width = t::keyWindow()->bounds().width();
        std::vector<int64_t> held;
        for (size_t i = 0; i < pager->photoViews().size(); ++i)
            if (auto page = pager->photoViews()[i]) {
                EXPECT_EQ(page->index(), int64_t(i));
                EXPECT_EQ(page->frame().x(), double(i) * (width + 40) + 20);
                EXPECT_EQ(page->frame().width(), width);
                held.push_back(int64_t(i));
            }
        return held;
    }
    static bool shownText(const std::string& text) {
        auto all = t::texts(t::keyWindow());
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    static void swipeTo(const std::shared_ptr<PhotoScrollViewController>& pager, int64_t page) {
        pager->scrollView()->setContentOffset({double(page) * pager->scrollView()->frame().width(), 0}, false);
        t::runUntilIdle();
    }
};

TEST_F(PhotoPagerTest, HoldsThePagesAroundTheCurrentOne) {
    auto pager = open(pictures(7), 2);
    EXPECT_TRUE(pager->hidesBottomBarWhenPushed());
    EXPECT_EQ(pager->scrollView()->frame().x(), -20);
    EXPECT_EQ(pager->scrollView()->frame().width(), 360);
    EXPECT_EQ(pager->scrollView()->contentSize().width, 7 * 360);
    EXPECT_EQ(pager->currentIndex(), 2);
    EXPECT_EQ(loaded(pager), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(pager->title(), "3 / 7");

    swipeTo(pager, 3);
    swipeTo(pager, 4);
    EXPECT_EQ(loaded(pager), (std::vector<int64_t>{3, 4, 5}));
    EXPECT_EQ(pager->title(), "5 / 7");
    swipeTo(pager, 6);
    EXPECT_EQ(pager->title(), "7 / 7");
}

TEST_F(PhotoPagerTest, AnEmptySourceIsStillOnePageWide) {
    auto pager = open(Value::array(), 0);
    EXPECT_EQ(pager->scrollView()->contentSize().width, 360);
    EXPECT_EQ(pager->photoCount(), 0);
    EXPECT_TRUE(loaded(pager).empty());
}

TEST_F(PhotoPagerTest, TheBarFadesOutAtLoadAndComesBackAfterFiveSeconds) {
    auto pager = open(pictures(3), 0);
    auto bar = tab().getCurrentNavController()->navigationBar();
    EXPECT_EQ(bar->alpha(), 0);
    EXPECT_TRUE(bar->isTranslucent());
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::LightContent);
    t::advance(5.1);
    EXPECT_EQ(bar->alpha(), 1);
    EXPECT_FALSE(pager->chromeHidden());
}

TEST_F(PhotoPagerTest, ALongPressSavesTheCurrentPictureToTheAlbum) {
    auto pager = open(pictures(3), 1);
    auto page = pager->photoViews()[1];
    ASSERT_TRUE(page);
    // The page shows its placeholder picture until the picture itself has loaded.
    const auto placeholder = ui::Image::named("photoDefault.png");
    ASSERT_TRUE(waitFor([&] { return page->image() != nullptr && page->image() != placeholder; }));

    ASSERT_TRUE(t::longPress(pager->scrollView(), 0.6, ui::Point{540, 300}));
    ASSERT_EQ(t::sheets().size(), 1u);
    ASSERT_TRUE(t::answerSheet("保存到手机"));
    // The picture as the server sent it, not the copy decoded for the page.
    platform::net::Request request;
    request.url = pictures(3)[1][0].get<std::string>();
    const auto served = platform::net::sendSynchronous(request);
    auto saved = ui::PhotoAlbum::savedPictures();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], served.body);
    EXPECT_TRUE(shownText("图片已保存至相册。"));
    t::advance(2);

    // "取消" saves nothing.
    ASSERT_TRUE(t::longPress(pager->scrollView(), 0.6, ui::Point{540, 300}));
    ASSERT_TRUE(t::answerSheet("取消"));
    EXPECT_EQ(ui::PhotoAlbum::savedPictures().size(), 1u);

    // Turned, the sheet offers the same, and the toast shows in the middle of the turned window.
    ASSERT_TRUE(t::turnDevice(ui::DeviceOrientation::LandscapeLeft));
    ASSERT_TRUE(t::longPress(pager->scrollView(), 0.6, ui::Point{700, 150}));
    ASSERT_TRUE(t::answerSheet("保存到手机"));
    EXPECT_EQ(ui::PhotoAlbum::savedPictures().size(), 2u);
    std::shared_ptr<ui::View> toast;
    for (const auto& label : t::find<ui::Label>(t::keyWindow()))
        if (label->text() == "图片已保存至相册。") toast = label->superview();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->center(), (ui::Point{568 / 2, 320 / 2 - 30}));
}

TEST_F(PhotoPagerTest, APictureThatDidNotLoadIsNotReportedSaved) {
    auto pager = open(pictures(1, "broken"), 0);
    waitFor([] { return false; }, 1.0);
    pager->OperatePhoto2phone();
    ASSERT_TRUE(t::answerSheet("保存到手机"));
    EXPECT_TRUE(ui::PhotoAlbum::savedPictures().empty());
    EXPECT_FALSE(shownText("图片已保存至相册。"));
}

// Turned to landscape and back, the pager keeps the page in view and how far it was scrolled into
// it; the strip and its pages take the turned bounds.
TEST_F(PhotoPagerTest, ATurnKeepsThePageAndHowFarItIsScrolledIntoIt) {
    auto pager = open(pictures(7), 2);
    auto strip = pager->scrollView();
    strip->setContentOffset({2 * 360 + 90, 0});  // a quarter into the third picture
    ASSERT_TRUE(t::turnDevice(ui::DeviceOrientation::LandscapeLeft));
    EXPECT_EQ(t::keyWindow()->bounds().size, (ui::Size{568, 320}));
    EXPECT_EQ(strip->frame(), (ui::Rect{-20, 0, 608, 320 - 64}));
    EXPECT_EQ(strip->contentSize().width, 7 * 608);
    EXPECT_EQ(strip->contentOffset(), (ui::Point{2 * 608 + 152, 0}));
    EXPECT_EQ(pager->currentIndex(), 2);
    EXPECT_EQ(pager->title(), "3 / 7");
    EXPECT_EQ(loaded(pager), (std::vector<int64_t>{1, 2, 3}));
    for (int64_t i : {1, 2, 3}) {
        const auto& page = pager->photoViews()[size_t(i)];
        EXPECT_EQ(page->frame().height(), 320 - 64);
        EXPECT_EQ(page->imageView()->frame(), page->bounds());  // unzoomed, the picture fits the turned page
    }
    // The pager itself makes no bottom bar.
    EXPECT_FALSE(pager->rotatingFooterView());
    // The root screen's login strip and network bar, over every screen, go across the turned window.
    EXPECT_EQ(tab().sysStatusView()->frame().width(), 568);
    EXPECT_EQ(tab().netStatusView()->frame().width(), 568);

    ASSERT_TRUE(t::turnDevice(ui::DeviceOrientation::Portrait));
    EXPECT_EQ(strip->frame(), (ui::Rect{-20, 0, 360, 568 - 64}));
    EXPECT_EQ(strip->contentOffset(), (ui::Point{2 * 360 + 90, 0}));
    EXPECT_EQ(pager->title(), "3 / 7");
    EXPECT_EQ(loaded(pager), (std::vector<int64_t>{1, 2, 3}));
}

// After a turn the chrome's five seconds start again: the bar, faded out at the start, comes back
// five seconds after the turn rather than after the opening.
TEST_F(PhotoPagerTest, ATurnStartsTheChromeTimerAgain) {
    open(pictures(3), 0);
    auto bar = tab().getCurrentNavController()->navigationBar();
    ASSERT_EQ(bar->alpha(), 0);
    t::advance(3);
    ASSERT_TRUE(t::turnDevice(ui::DeviceOrientation::LandscapeLeft));  // ends 3.3 s after the opening
    t::advance(2.5);
    EXPECT_EQ(bar->alpha(), 0);
    t::advance(3);
    EXPECT_EQ(bar->alpha(), 1);
}

// Pulled past the first page's left edge, the first page stays current (the title never reads
// "0 / 7"), and a turn keeps the pull as a fraction of the width.
TEST_F(PhotoPagerTest, ATurnWhilePulledPastTheFirstPageKeepsThePull) {
    auto pager = open(pictures(7), 0);
    auto strip = pager->scrollView();
    strip->setContentOffset({-36, 0});
    EXPECT_EQ(pager->currentIndex(), 0);
    EXPECT_EQ(pager->title(), "1 / 7");
    ASSERT_TRUE(t::turnDevice(ui::DeviceOrientation::LandscapeRight));
    EXPECT_DOUBLE_EQ(strip->contentOffset().x, -0.1 * 608);
    EXPECT_EQ(pager->currentIndex(), 0);
    EXPECT_EQ(pager->title(), "1 / 7");
    EXPECT_EQ(loaded(pager), (std::vector<int64_t>{0, 1}));
    ASSERT_TRUE(t::turnDevice(ui::DeviceOrientation::Portrait));
    EXPECT_DOUBLE_EQ(strip->contentOffset().x, -36);
}

// The point of the shown picture in the middle of the page, as fractions of the picture's width and
// height (the picture fitted into its view, in the view's middle).
ui::Point pictureAtMiddle(const ui::PhotoPageView& page) {
    const ui::Rect shown = page.imageView()->frame();
    const ui::Size size = page.image()->size();
    const double fit = std::min(shown.width() / size.width, shown.height() / size.height);
    const double left = shown.x() + (shown.width() - size.width * fit) / 2;
    const double top = shown.y() + (shown.height() - size.height * fit) / 2;
    const ui::Point middle = page.bounds().center();
    return {(middle.x - left) / (size.width * fit), (middle.y - top) / (size.height * fit)};
}

// A zoomed page keeps its zoom and the point of its picture in its middle across turns.
TEST_F(PhotoPagerTest, AZoomedPageKeepsItsZoomAndItsMiddleAcrossATurn) {
    auto pager = open(pictures(3), 1);
    auto page = pager->photoViews()[1];
    ASSERT_TRUE(page);
    const auto placeholder = ui::Image::named("photoDefault.png");
    ASSERT_TRUE(waitFor([&] { return page->image() != nullptr && page->image() != placeholder; }));
    page->restoreCenter({page->image()->size().width * 0.6, page->image()->size().height * 0.6}, 2);
    const ui::Point before = pictureAtMiddle(*page);
    ASSERT_NEAR(before.x, 0.6, 1e-9);
    ASSERT_NEAR(before.y, 0.6, 1e-9);

    for (auto held : {ui::DeviceOrientation::LandscapeLeft, ui::DeviceOrientation::Portrait}) {
        ASSERT_TRUE(t::turnDevice(held));
        EXPECT_EQ(page->bounds().size, (ui::Size{t::keyWindow()->bounds().width(), pager->view()->bounds().height()}));
        EXPECT_DOUBLE_EQ(page->zoomScale(), 2);
        const ui::Point after = pictureAtMiddle(*page);
        EXPECT_NEAR(after.x, 0.6, 1e-9);
        EXPECT_NEAR(after.y, 0.6, 1e-9);
        // The neighbours were not zoomed and stay so.
        EXPECT_DOUBLE_EQ(pager->photoViews()[0]->zoomScale(), 1);
    }
}

// A pager with the bottom bar of arrows (as the photo browser builds it).
class PagerWithBar : public PhotoScrollViewController {
public:
    using PhotoScrollViewController::PhotoScrollViewController;
    void viewDidLoad() override {
        PhotoScrollViewController::viewDidLoad();
        addNavArrows();
    }
};

// The bottom bar lies along the bottom of the pager's view (below the 64 points of the status and
// navigation bars), full width, 44 points high upright and 34 turned; its arrows keep to it.
TEST_F(PhotoPagerTest, TheBottomBarIsLowerTurned) {
    auto pager = std::make_shared<PagerWithBar>(pictures(3), 0);
    tab().getCurrentNavController()->pushViewController(pager, false);
    t::runUntilIdle();
    ASSERT_TRUE(pager->rotatingFooterView());
    EXPECT_EQ(pager->rotatingFooterView(), pager->toolbar());
    const struct {
        ui::DeviceOrientation held;
        ui::Rect bar;
    } cases[] = {{ui::DeviceOrientation::LandscapeLeft, {0, 320 - 64 - 34, 568, 34}},
                 {ui::DeviceOrientation::PortraitUpsideDown, {0, 568 - 64 - 44, 320, 44}},
                 {ui::DeviceOrientation::LandscapeRight, {0, 320 - 64 - 34, 568, 34}},
                 {ui::DeviceOrientation::Portrait, {0, 568 - 64 - 44, 320, 44}}};
    for (const auto& c : cases) {
        ASSERT_TRUE(t::turnDevice(c.held));
        EXPECT_EQ(pager->toolbar()->frame(), c.bar);
        for (const auto& arrow : {pager->previousButton(), pager->nextButton()}) {
            EXPECT_EQ(arrow->frame().height(), c.bar.height());
            EXPECT_LE(arrow->frame().maxX(), c.bar.width());
        }
    }
}

}  // namespace
