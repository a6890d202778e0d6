// The photo browser: pictures and addresses from its delegate, reloaded before each showing, and
// the settings its host chooses (action button, arrows, fading controls, pictures filling the page).
#include <gtest/gtest.h>

#include "app/Views/Pager/PhotoBrowser.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageDownloader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"

namespace {

namespace t = ui::testing;

// Hands out its list and records what the browser asked for.
class BrowserPhotos : public PhotoBrowserDelegate {
public:
    size_t numberOfPhotosInPhotoBrowser(PhotoBrowser&) override {
        ++countAsked;
        return photos.size();
    }
    std::optional<BrowserPhoto> photoAtIndex(PhotoBrowser&, size_t index) override {
        asked.push_back(index);
        if (index >= photos.size()) return std::nullopt;
        return photos[index];
    }
    std::vector<BrowserPhoto> photos;
    int countAsked = 0;
    std::vector<size_t> asked;
};

std::shared_ptr<ui::Image> browserPicture(int width, int height, uint8_t shade) {
    return ui::Image::fromPixels(width, height, std::vector<uint8_t>(size_t(width * height) * 4, shade));
}

class PhotoBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        t::setUp();
        root = std::make_shared<ui::ViewController>();
        t::showInWindow(root);
        // An address whose picture has already been loaded.
        ui::ImageDownloader::shared().setCachedImage("http://127.0.0.1:1/wide.jpg", wide);
        photos->photos = {square, std::string("http://127.0.0.1:1/wide.jpg"), tall};
    }
    std::shared_ptr<PhotoBrowser> show(const std::function<void(PhotoBrowser&)>& configure = nullptr) {
        auto browser = std::make_shared<PhotoBrowser>(photos);
        if (configure) configure(*browser);
        nav = ui::NavigationController::withRoot(browser);
        root->presentViewController(nav, false);
        t::runUntilIdle();
        return browser;
    }
    static std::shared_ptr<ui::Image> shownOn(const PhotoBrowser& browser, size_t page) {
        auto view = browser.photoViews().at(page);
        return view ? view->image() : nullptr;
    }

    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<BrowserPhotos> photos = std::make_shared<BrowserPhotos>();
    std::shared_ptr<ui::Image> square = browserPicture(100, 100, 40), wide = browserPicture(200, 50, 90),
                               tall = browserPicture(50, 400, 200);
};

TEST_F(PhotoBrowserTest, PagesThroughTheDelegatesPicturesWithTheArrows) {
    auto browser = show();
    EXPECT_EQ(browser->photoCount(), 3);
    EXPECT_EQ(browser->title(), "1 / 3");
    EXPECT_EQ(shownOn(*browser, 0), square);  // the picture itself
    EXPECT_EQ(shownOn(*browser, 1), wide);    // the address's picture
    ASSERT_TRUE(browser->toolbar() && browser->previousButton() && browser->nextButton());
    EXPECT_EQ(browser->toolbar()->frame(), (ui::Rect{0, 568 - 44, 320, 44}));
    EXPECT_FALSE(browser->previousButton()->isEnabled());
    EXPECT_TRUE(browser->nextButton()->isEnabled());

    t::advance(6);  // the controls come back after fading out at the start
    ASSERT_TRUE(t::tap(browser->nextButton()));
    EXPECT_EQ(browser->currentIndex(), 1);
    EXPECT_EQ(browser->title(), "2 / 3");
    EXPECT_TRUE(browser->previousButton()->isEnabled() && browser->nextButton()->isEnabled());
    ASSERT_TRUE(t::tap(browser->nextButton()));
    EXPECT_EQ(browser->title(), "3 / 3");
    EXPECT_EQ(shownOn(*browser, 2), tall);
    EXPECT_FALSE(browser->nextButton()->isEnabled());
    ASSERT_TRUE(t::tap(browser->previousButton()));
    EXPECT_EQ(browser->title(), "2 / 3");

    // The action button offers to save the picture on show.
    auto action = browser->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(action);
    ASSERT_EQ(nav->navigationBar()->rightViews().size(), 1u);
    ASSERT_TRUE(t::tap(nav->navigationBar()->rightViews()[0]));
    ui::PhotoAlbum::clear();
    ASSERT_TRUE(t::answerSheet("保存到手机"));
    // A picture the app made itself goes in as its pixels.
    const auto saved = ui::PhotoAlbum::savedPictures();
    ASSERT_EQ(saved.size(), 1u);
    auto savedPicture = ui::Image::fromBytes(saved[0]);
    ASSERT_TRUE(savedPicture);
    EXPECT_EQ(savedPicture->pixels(), wide->pixels());

    // Unlike the pager it is built on, the browser stays upright when the device turns.
    EXPECT_FALSE(t::turnDevice(ui::DeviceOrientation::LandscapeLeft));
    EXPECT_EQ(browser->toolbar()->frame(), (ui::Rect{0, 568 - 44, 320, 44}));
}

TEST_F(PhotoBrowserTest, ReloadingAsksTheDelegateAgain) {
    auto browser = show([](PhotoBrowser& b) { b.setCurrentPhotoIndex(2); });
    EXPECT_EQ(browser->title(), "3 / 3");
    EXPECT_EQ(shownOn(*browser, 2), tall);

    auto other = browserPicture(10, 10, 7);
    photos->photos = {other};
    browser->setCurrentPhotoIndex(0);
    browser->reloadData();
    EXPECT_EQ(browser->photoCount(), 1);
    EXPECT_EQ(browser->photoViews().size(), 1u);
    EXPECT_EQ(shownOn(*browser, 0), other);  // not the first picture of before
    EXPECT_EQ(browser->title(), "1 / 1");
    EXPECT_FALSE(browser->previousButton()->isEnabled() || browser->nextButton()->isEnabled());
    EXPECT_EQ(browser->scrollView()->contentSize().width, 360);

    // A start past the end of the new list starts at its last picture.
    photos->photos = {square, wide};
    browser->setCurrentPhotoIndex(5);
    browser->reloadData();
    EXPECT_EQ(browser->currentIndex(), 1);
    EXPECT_EQ(browser->currentPhotoIndex(), 1u);

    // A delegate that has no picture for a page: the placeholder, no crash.
    photos->photos.clear();
    browser->reloadData();
    EXPECT_EQ(browser->photoCount(), 0);
    EXPECT_TRUE(std::all_of(browser->photoViews().begin(), browser->photoViews().end(),
                            [](const auto& page) { return !page; }));
}

TEST_F(PhotoBrowserTest, TheSettingsShapeTheBrowser) {
    struct Case {
        bool action, arrows, alwaysShow, fill;
    } cases[] = {{true, true, false, true}, {false, false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.action) + std::to_string(c.arrows) + std::to_string(c.alwaysShow) +
                     std::to_string(c.fill));
        auto browser = show([&](PhotoBrowser& b) {
            b.setDisplayActionButton(c.action);
            b.setDisplayNavArrows(c.arrows);
            b.setAlwaysShowControls(c.alwaysShow);
            b.setZoomPhotosToFill(c.fill);
        });
        EXPECT_EQ(bool(browser->navigationItem().rightBarButtonItem()), c.action);
        EXPECT_EQ(bool(browser->toolbar()), c.arrows);
        // Controls that do not stay fade out with the bar after loading.
        t::advance(1);
        EXPECT_EQ(nav->navigationBar()->alpha(), c.alwaysShow ? 1 : 0);
        if (browser->toolbar()) {
            EXPECT_EQ(browser->toolbar()->alpha(), c.alwaysShow ? 1 : 0);
        }
        // Pages of 320 x 568: a square picture is shown whole either way (filling would cut away
        // most of it).
        auto page = browser->photoViews().at(0);
        ASSERT_TRUE(page);
        EXPECT_DOUBLE_EQ(page->zoomScale(), 1);
        t::advance(6);
        EXPECT_EQ(nav->navigationBar()->alpha(), 1);  // the controls come back
        root->dismissViewController(false);
        t::runUntilIdle();
    }
}

// Pages of 320 x 568 filling: a picture of about the page's proportions covers it, cut a little at
// two sides; any other is drawn whole, fitted in the middle, once it is there, and the loading
// picture over the middle of the pages is gone.
TEST_F(PhotoBrowserTest, APictureIsDrawnWholeUnlessItNearlyHasThePagesProportions) {
    struct Case {
        const char* name;
        int width, height;
        ui::Rect drawn;  // in the window
    } cases[] = {
        {"wide", 960, 540, {0, (568 - 180) / 2.0, 320, 180}},
        {"square", 100, 100, {0, (568 - 320) / 2.0, 320, 320}},
        {"very long", 1000, 10, {0, (568 - 3.2) / 2, 320, 3.2}},
        // 5:8 is fitted 320 x 512, then zoomed 568 / 512 to cover the page.
        {"nearly the page's", 500, 800, {(320 - 355) / 2.0, 0, 355, 568}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = browserPicture(c.width, c.height, 120);
        photos->photos = {picture};
        auto browser = show();
        t::advance(6);
        std::optional<ui::Rect> drawn;
        bool loadingDrawn = false;
        for (const auto& op : ui::render::Renderer().record(*t::keyWindow()).ops) {
            if (op.kind != ui::render::DrawOp::Kind::Picture) continue;
            const ui::Point a = op.ctm.apply(op.rect.origin), b = op.ctm.apply({op.rect.maxX(), op.rect.maxY()});
            if (op.image == picture) drawn = ui::Rect{a.x, a.y, b.x - a.x, b.y - a.y};
            if (op.image == browser->loadingView()->image()) loadingDrawn = true;
        }
        ASSERT_TRUE(drawn);
        EXPECT_NEAR(drawn->x(), c.drawn.x(), 0.5);
        EXPECT_NEAR(drawn->y(), c.drawn.y(), 0.5);
        EXPECT_NEAR(drawn->width(), c.drawn.width(), 0.5);
        EXPECT_NEAR(drawn->height(), c.drawn.height(), 0.5);
        EXPECT_FALSE(loadingDrawn);
        root->dismissViewController(false);
        t::runUntilIdle();
    }

    // An address that never answers: its page keeps the placeholder and the loading picture shows.
    photos->photos = {std::string("http://127.0.0.1:1/never.jpg")};
    auto browser = show();
    ASSERT_TRUE(browser->loadingView());
    EXPECT_FALSE(browser->loadingView()->isHidden());
}

}  // namespace
