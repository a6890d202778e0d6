// The photo pager on the launched application, with pictures from the local API server: the pages
// held around the current one, the title, the chrome, and saving the current picture to the album.
#include "../../Class/NavController/ShellTestSupport.h"
#include "app/Views/Pager/PhotoScrollViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PhotoAlbum.h"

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
    static std::vector<int64_t> loaded(const std::shared_ptr<PhotoScrollViewController>& pager) {
        std::vector<int64_t> held;
        for (size_t i = 0; i < pager->photoViews().size(); ++i)
            if (auto page = pager->photoViews()[i]) {
                EXPECT_EQ(page->index(), int64_t(i));
                // Each page in its slot of the strip, 20 points in from either side.
                EXPECT_EQ(page->frame().x(), double(i) * 360 + 20);
                EXPECT_EQ(page->frame().width(), 320);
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
    const auto shown = page->image();

    ASSERT_TRUE(t::longPress(pager->scrollView(), 0.6, ui::Point{540, 300}));
    ASSERT_EQ(t::sheets().size(), 1u);
    ASSERT_TRUE(t::answerSheet("保存到手机"));
    auto saved = ui::PhotoAlbum::savedImages();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], shown);
    EXPECT_TRUE(shownText("图片已保存至相册。"));
    t::advance(2);

    // "取消" saves nothing.
    ASSERT_TRUE(t::longPress(pager->scrollView(), 0.6, ui::Point{540, 300}));
    ASSERT_TRUE(t::answerSheet("取消"));
    EXPECT_EQ(ui::PhotoAlbum::savedImages().size(), 1u);
}

TEST_F(PhotoPagerTest, APictureThatDidNotLoadIsNotReportedSaved) {
    auto pager = open(pictures(1, "broken"), 0);
    waitFor([] { return false; }, 1.0);
    pager->OperatePhoto2phone();
    ASSERT_TRUE(t::answerSheet("保存到手机"));
    EXPECT_TRUE(ui::PhotoAlbum::savedImages().empty());
    EXPECT_FALSE(shownText("图片已保存至相册。"));
}

}  // namespace
