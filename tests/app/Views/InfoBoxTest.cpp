// The timed and the rich information boxes over the root screen, and the helpers nothing reaches yet.
#include <gtest/gtest.h>

#include "app/Views/CustomerControl.h"
#include "app/Views/MoreLoadingView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

namespace {

class InfoBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        root = std::make_shared<ui::ViewController>();
        ui::testing::showInWindow(root);
    }
    // Every subview of the root's view. These tests add nothing else there, so each subview is a
    // box.
    std::vector<std::shared_ptr<ui::View>> boxes() const {
        auto all = root->view()->subviews();
        return {all.begin(), all.end()};
    }
    std::shared_ptr<ui::ViewController> root;
};

TEST_F(InfoBoxTest, TimedBoxFadesInHoldsFadesOutAndGoes) {
    // The animation log is global; clearing it makes the indices below count only this test's
    // animations.
    ui::View::clearAnimationLog();
    // The timeline below: a 0.5 s fade-in, a 1.5 s hold, then a fade-out starting near +2.0 s and
    // removal near +3.0 s.
    CustomerControl::showInfoBox("已保存到相册", 1.5f);
    ASSERT_EQ(boxes().size(), 1u);
    auto box = boxes()[0];
    ASSERT_EQ(ui::View::animationLog().size(), 1u);
    EXPECT_EQ(ui::View::animationLog()[0].name, "showBox");
    EXPECT_EQ(ui::View::animationLog()[0].duration, 0.5);
    ui::testing::advance(0.5);
    EXPECT_EQ(box->alpha(), 1);
    // The box sits 30 points above the middle of the 568-point screen while shown, and moves to 20
    // below it while fading out.
    EXPECT_EQ(box->center(), (ui::Point{160, 568 / 2 - 30}));
    EXPECT_EQ(box->frame().width(), 230);
    EXPECT_EQ(box->backgroundColor(), ui::Color::gray(30.0 / 255, 0.7));

    ui::testing::advance(1.45);  // +1.95 s: still held
    EXPECT_EQ(ui::View::animationLog().size(), 1u);
    ui::testing::advance(0.1);  // +2.05 s: fading out
    ASSERT_EQ(ui::View::animationLog().size(), 2u);
    EXPECT_EQ(ui::View::animationLog()[1].name, "hideBox");
    EXPECT_EQ(box->alpha(), 0);
    EXPECT_EQ(box->center(), (ui::Point{160, 568 / 2 + 20}));
    ui::testing::advance(0.9);  // +2.95 s
    EXPECT_EQ(box->superview(), root->view());
    ui::testing::advance(0.1);  // +3.05 s
    EXPECT_FALSE(box->superview());
}

TEST_F(InfoBoxTest, SeveralBoxesEachRunTheirOwnTimers) {
    CustomerControl::showInfoBox("一", 1.0f);
    ui::testing::advance(1.0);
    CustomerControl::showInfoBox("二", 3.0f);
    ASSERT_EQ(boxes().size(), 2u);
    // With a 1.0 s hold, the first box starts fading at 0.5 + 1.0 = 1.5 s and is gone by 2.5 s.
    // The second, shown at 1.0 s, starts fading at 1.0 + 0.5 + 3.0 = 4.5 s.
    ui::testing::advance(1.6);  // the first one went at +2.5 s; the second holds until +4.5 s
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(ui::testing::texts(boxes()[0]), (std::vector<std::string>{"二"}));
    // By +5.6 s the second box has also finished its fade and been removed.
    ui::testing::advance(3.0);
    EXPECT_TRUE(boxes().empty());
}

struct Target : RichInfoBoxTarget {
    // Records each operation name in the order the box's buttons call it.
    void performOperation(const std::string& name) override { performed.push_back(name); }
    std::vector<std::string> performed;
};

TEST_F(InfoBoxTest, RichBoxButtonsByCountAndTheirOperations) {
    auto target = std::make_shared<Target>();
    struct Case {
        std::vector<std::string> texts;
        std::vector<ui::Rect> frames;  // relative to the first button's y
    };
    // Texts come in title/operation pairs. Two pairs sit side by side, 100 wide. Three pairs stack
    // 240 wide, 50 apart. A trailing title with no operation gets no button, so a lone title gives
    // none.
    for (const auto& c : std::vector<Case>{
             {{"取消", "cancel", "确定", "confirm"}, {{20, 0, 100, 36}, {160, 0, 100, 36}}},
             {{"一", "a", "二", "b", "三", "c"}, {{20, 0, 240, 36}, {20, 50, 240, 36}, {20, 100, 240, 36}}},
             {{"一", "a", "孤"}, {{20, 0, 240, 36}}},
             {{"孤"}, {}}}) {
        CustomerControl::showRichInfoBox(target, 0, "提示", 0, "说明", c.texts);
        auto background = root->view()->viewWithTag(CustomerControl::kRichInfoBoxTag);
        ASSERT_TRUE(background);
        auto buttons = ui::testing::find<ui::Button>(background);
        // The background is itself a button, and find returns it first.
        buttons.erase(buttons.begin());  // the background itself
        ASSERT_EQ(buttons.size(), c.frames.size());
        for (size_t i = 0; i < buttons.size(); ++i) {
            ui::Rect f = buttons[i]->frame();
            // Offsets are taken from the first button's y, so the check does not depend on where
            // the box sits vertically.
            f.origin.y -= buttons[0]->frame().origin.y;
            EXPECT_EQ(f, c.frames[i]) << c.texts.size() << " " << i;
        }
        if (!buttons.empty()) {
            ASSERT_TRUE(ui::testing::tap(buttons.back()));
            // The last button's operation is the second entry of its pair. With three buttons that
            // is index (3 − 1)×2 + 1 = 5.
            EXPECT_EQ(target->performed.back(), c.texts[(buttons.size() - 1) * 2 + 1]);
        }
        CustomerControl::hideRichInfoBox();
        EXPECT_EQ(ui::View::animationLog().back().name, "hideRich");
        ui::testing::advance(0.5);
        // The background is still attached 0.5 s after hiding and gone by 0.7 s.
        EXPECT_EQ(background->superview(), root->view());
        ui::testing::advance(0.2);
        EXPECT_FALSE(background->superview());
    }
    // Calling hide with no rich box on screen does nothing.
    CustomerControl::hideRichInfoBox();  // none on show: nothing
}

TEST_F(InfoBoxTest, MoreLoadingFooterStartsOncePastTheEnd) {
    MoreLoadingView footer({0, 0, 320, 40});
    ui::ScrollView list({0, 0, 320, 400});
    // A 1000-high content in a 400-high list ends at offset 600. At 500 the footer stays idle; at
    // 620, past the end, it starts loading.
    list.setContentSize({320, 1000});
    list.setContentOffset({0, 500});
    EXPECT_FALSE(footer.adjustMoreLoadingAfterDrag(list));
    EXPECT_EQ(footer.loadingLabel()->text(), "上拉加载");
    list.setContentOffset({0, 620});
    EXPECT_TRUE(footer.adjustMoreLoadingAfterDrag(list));
    EXPECT_EQ(footer.loadingLabel()->text(), "正在载入");
    EXPECT_TRUE(footer.loadingView()->isAnimating());
    // A second drag while already loading starts nothing.
    EXPECT_FALSE(footer.adjustMoreLoadingAfterDrag(list));  // already loading
    // Turning loading off restores the idle label and clears the more-loading flag.
    footer.setFootLoading(false);
    EXPECT_EQ(footer.loadingLabel()->text(), "上拉加载");
    EXPECT_FALSE(footer.bMoreLoading());
}

}  // namespace
