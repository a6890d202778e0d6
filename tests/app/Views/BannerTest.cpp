// The home banner and its looping carousel, on the virtual clock.
#include <gtest/gtest.h>

#include "app/Views/SGAutoAdvertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

namespace {

// Records every page the banner hands its delegate, in order, so a test that compares the whole
// list also catches a repeated or extra report.
struct PageRecorder : ScrollPageViewDelegate {
    void didScrollPageViewChangedPage(int64_t page) override { pages.push_back(page); }
    std::vector<int64_t> pages;
};

// Addresses on a closed port: the pages keep the default picture.
std::string address(const std::string& name) { return "http://127.0.0.1:9/" + name + ".png"; }

// Each test starts on a banner 150 high at y 64 across the full screen width, shown in a window,
// with the refresh flag on and the recorder as its delegate; the carousel exists only after
// show().
class BannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        width = ui::Screen::bounds().width();
        auto root = std::make_shared<ui::ViewController>();
        ui::testing::showInWindow(root);
        banner = std::make_shared<SGAutoAdvertView>(ui::Rect{0, 64, width, 150});
        banner->setBIsRefreshFlag(true);
        banner->setDelegate(recorder);
        root->view()->addSubview(banner);
    }
    // Each name becomes a row with its picture address and its name as title; running until idle
    // lets the rebuilt carousel lay out its pages before a test reads offsets.
    void show(const std::vector<std::string>& names) {
        std::vector<platform::Value> rows;
        for (auto& n : names) rows.push_back({{"sImage", address(n)}, {"sTitle", n}});
        banner->setArrayAdvertInfo(rows);
        banner->refreshAdvertData();
        ui::testing::runUntilIdle();
    }
    // The helpers ask the banner for its carousel on every call, so after a rebuild they follow
    // the new one, while a pointer a test kept still reaches the old one.
    std::shared_ptr<LoopBannerFrame> carousel() { return banner->carousel(); }
    double offset() { return carousel()->scrollView()->contentOffset().x; }
    int64_t dot() { return carousel()->pageControl()->currentPage(); }
    // Drags from the middle of the banner (y 75 of 150) by dx; a negative dx moves forward, and
    // the result tells whether the drag was delivered.
    bool swipe(double dx) { return ui::testing::drag(carousel()->scrollView(), {width / 2, 75}, dx, 0); }

    double width = 0;
    std::shared_ptr<SGAutoAdvertView> banner;
    std::shared_ptr<PageRecorder> recorder = std::make_shared<PageRecorder>();
};

// Three rows give five pages: a copy of C in front and a copy of A behind, with tags -1 to 3. Each
// page sits at its index times the width, so A starts at one width. The dots take 20 each (60 for
// three, 20 for one) at the right edge.
TEST_F(BannerTest, ThreeRowsLoopWithOneExtraPageAtEachEnd) {
    show({"A", "B", "C"});
    auto c = carousel();
    ASSERT_TRUE(c);
    std::vector<std::string> urls;
    std::vector<int64_t> tags;
    for (auto& page : c->scrollView()->subviews()) {
        auto lazy = std::dynamic_pointer_cast<KVLazyImageView>(page);
        ASSERT_TRUE(lazy);
        EXPECT_EQ(lazy->frame().origin.x, double(urls.size()) * width);
        urls.push_back(lazy->imageURL().value_or(""));
    }
    for (auto& item : c->items()) tags.push_back(item.tag);
    EXPECT_EQ(urls, (std::vector<std::string>{address("C"), address("A"), address("B"), address("C"), address("A")}));
    EXPECT_EQ(tags, (std::vector<int64_t>{-1, 0, 1, 2, 3}));
    EXPECT_EQ(c->items()[1].title, "title0");
    EXPECT_EQ(c->scrollView()->contentSize(), (ui::Size{5 * width, 150}));
    EXPECT_EQ(c->pageControl()->numberOfPages(), 3);
    EXPECT_EQ(c->pageControl()->frame(), (ui::Rect{width - 60, 130, 60, 10}));
    EXPECT_EQ(offset(), width);  // on A
    EXPECT_EQ(dot(), 0);

    // Forward to C, then onto A' which jumps to A.
    ASSERT_TRUE(swipe(-width));
    ASSERT_TRUE(swipe(-width));
    EXPECT_EQ(offset(), 3 * width);
    EXPECT_EQ(dot(), 2);
    EXPECT_EQ(banner->mCurrentPage(), 2);
    // The third forward swipe lands on A' at 4 widths, and the carousel moves straight back to A
    // at one width with the first dot.
    ASSERT_TRUE(swipe(-width));
    EXPECT_EQ(offset(), width);
    EXPECT_EQ(dot(), 0);
    EXPECT_EQ(banner->mCurrentPage(), 0);

    // Back from A onto C' which jumps to C.
    ASSERT_TRUE(swipe(width));
    EXPECT_EQ(offset(), 3 * width);
    EXPECT_EQ(dot(), 2);
}

// Steps land at 5, 10, 15 and 20 s. The drag at 7 s back to A does not restart the count: the step
// at 10.1 s comes 3 s later and goes to B, then C at 15 s, then A' returning to A at 20 s.
TEST_F(BannerTest, StepsEveryFiveSecondsAndADragKeepsTheChain) {
    show({"A", "B", "C"});
    ui::testing::advance(4.9);
    EXPECT_EQ(offset(), width);
    ui::testing::advance(0.2);
    EXPECT_EQ(offset(), 2 * width);  // B
    ui::testing::advance(2);
    ASSERT_TRUE(swipe(width));  // back to A between two steps
    EXPECT_EQ(offset(), width);
    ui::testing::advance(3);
    EXPECT_EQ(offset(), 2 * width);
    ui::testing::advance(5);
    EXPECT_EQ(offset(), 3 * width);  // C
    ui::testing::advance(5);
    EXPECT_EQ(offset(), width);  // through A' back to A
    EXPECT_EQ(dot(), 0);
}

// After one swipe B is on page 2, but the delegate gets 1, B's place among the rows.
TEST_F(BannerTest, TapHandsTheLastReportedPageToTheDelegate) {
    show({"A", "B", "C"});
    ASSERT_TRUE(swipe(-width));  // B
    ASSERT_TRUE(ui::testing::tap(carousel()));
    EXPECT_EQ(recorder->pages, (std::vector<int64_t>{1}));
}

// Rebuilding with the same rows after one step replaces the carousel, leaves one subview and
// starts on A again. Ten more seconds move only the new one, two steps to C.
TEST_F(BannerTest, RebuildStartsOverAndTheOldCarouselStopsStepping) {
    show({"A", "B", "C"});
    ui::testing::advance(5.1);
    auto old = carousel();
    double oldOffset = old->scrollView()->contentOffset().x;
    show({"A", "B", "C"});
    ASSERT_NE(carousel(), old);
    EXPECT_EQ(banner->subviews().size(), 1u);
    EXPECT_EQ(offset(), width);
    EXPECT_EQ(dot(), 0);
    ui::testing::advance(10.1);
    EXPECT_EQ(old->scrollView()->contentOffset().x, oldOffset);
    EXPECT_EQ(offset(), 3 * width);
}

// A single row has no copies: one page at offset 0 that stays there after 11 s, and a tap still
// reports row 0.
TEST_F(BannerTest, OneRowIsOnePageThatNeverSteps) {
    show({"A"});
    auto c = carousel();
    EXPECT_EQ(c->scrollView()->subviews().size(), 1u);
    EXPECT_EQ(c->items()[0].tag, 0);
    EXPECT_EQ(c->pageControl()->numberOfPages(), 1);
    EXPECT_EQ(c->pageControl()->frame(), (ui::Rect{width - 20, 130, 20, 10}));
    EXPECT_EQ(offset(), 0);
    ui::testing::advance(11);
    EXPECT_EQ(offset(), 0);
    ASSERT_TRUE(ui::testing::tap(c));
    EXPECT_EQ(recorder->pages, (std::vector<int64_t>{0}));
}

}  // namespace
