// The trend cell in the three forms of the screens that show it: heights, tiles, counts, badges,
// the senior flag, the delete button, tags and the taps it hands to its screen.
#include <gtest/gtest.h>

#include "app/Common/DataModel.h"
#include "app/Seniors/TrendsCellView.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/Testing.h"

namespace {

using platform::Value;
namespace t = ui::testing;

// SetUp makes this id the logged-in user, so a trend whose MemberID equals it counts as the user's
// own.
constexpr const char* kTrendCellUser = "20001";

// Records what the cell hands to its screen.
struct TrendCellTapRecorder : TrendsCellDelegate {
    // One string per delegate call, in the order the cell made them, so a test can compare the
    // whole sequence at once.
    std::vector<std::string> taps;
    // Records kind, tag and tile index; the second picture tile on row 1 gives "image 1 1 1".
    void imageSingleClick(KVLazyImageView& view) override {
        taps.push_back("image " + std::to_string(view.nKvIamgeType()) + " " + std::to_string(view.tag()) + " " +
                       std::to_string(view.nNextImageIndex()));
    }
    void btClickDelTrend(ui::Control& c) override { taps.push_back("delete " + std::to_string(c.tag())); }
    // Praise and share report the tag of the view the gesture sits on, which the cell sets to the
    // row.
    void btPraise(ui::GestureRecognizer& g) override { taps.push_back("praise " + std::to_string(g.view()->tag())); }
    void btShare(ui::GestureRecognizer& g) override { taps.push_back("share " + std::to_string(g.view()->tag())); }
};

// Builds a trend with `pictures` entries whose thumbnail and original are empty; every other field
// has a fixed value that tests override through `extra`.
Value trendCellRecord(int pictures, Value extra = Value::object()) {
    Value pics = Value::array();
    for (int i = 0; i < pictures; ++i) pics.push_back({{"sThumb", ""}, {"sOrigPic", ""}});
    Value trend{{"ID", "501"},
                {"MemberID", "30003"},
                {"sName", "王学长"},
                {"sContent", "今天复习了政治，感觉还不错。"},
                {"StudentTypeID", "senior"},
                {"lLevel", "3"},
                {"bSeniorAuthentication", "1"},
                {"SexID", "female"},
                {"sUniversity", "北京大学"},
                {"sSpeciality", "法学"},
                {"lReply", "4"},
                {"lZan", "7"},
                {"lView", "99"},
                {"dNewDate", "2015-06-01 08:00"},
                {"arrPic", pics}};
    // Keys in `extra` replace the defaults, including with null or numbers, so fallbacks can be
    // tested on one field at a time.
    for (auto& [k, v] : extra.items()) trend[k] = v;
    return trend;
}

// Returns "" when the view or its image is missing, so a missing view and an empty image compare
// the same.
std::string trendCellImageName(const std::shared_ptr<ui::ImageView>& view) {
    return view && view->image() ? view->image()->name() : "";
}

class TrendsCellTest : public ::testing::Test {
protected:
    void SetUp() override {
        t::setUp();
        DataModel::getModel().setUserId(Value(kTrendCellUser));
        // A fresh recorder for each test; the fixture owns it, which keeps it alive for as long as
        // the cells report to it.
        recorder = std::make_shared<TrendCellTapRecorder>();
    }
    // Loads a cell from its nib and fills it for the given row and form, with the fixture's
    // recorder as its delegate.
    std::shared_ptr<TrendsCellView> filled(const Value& trend, int64_t row, const TrendsCellOptions& options) {
        auto cell = TrendsCellView::loadFromNib();
        cell->fill(trend, row, options, recorder);
        return cell;
    }
    std::shared_ptr<TrendCellTapRecorder> recorder;
};

TEST_F(TrendsCellTest, HeightIsTheTextPlus124AndOneTileRowWithPictures) {
    const Value bare = trendCellRecord(0), pictured = trendCellRecord(4);
    const double h = double(TrendsCellView::textHeight(bare["sContent"]));
    ASSERT_GT(h, 0);
    // A bare trend is 124 above its text height; four pictures add one 92-high tile row. With h =
    // 40 that gives 164 bare and 256 pictured.
    EXPECT_EQ(TrendsCellView::height(bare), h + 124);
    EXPECT_EQ(TrendsCellView::height(pictured), h + 124 + 92);
    // A second argument of 16 must give a taller row than the default one.
    EXPECT_GT(TrendsCellView::height(bare, 16), TrendsCellView::height(bare));  // the page's table rows

    auto cell = filled(pictured, 2, TrendsCellOptions::circle());
    EXPECT_EQ(cell->frame().height(), h + 124 + 92);
    EXPECT_EQ(cell->layoutconstPicBkHeight().constant, 92);
    EXPECT_EQ(cell->layoutConstContentHeight().constant, h);
    EXPECT_EQ(cell->shlabContent()->frame().size, (ui::Size{280, h}));
    // Four tiles, all in one row at i x w.
    const double w = (320 - 2 * cell->viewShowPicBk()->frame().x() - 6) / 3;
    std::vector<std::shared_ptr<KVLazyImageView>> tiles;
    for (auto& v : cell->viewShowPicBk()->subviews())
        if (auto tile = std::dynamic_pointer_cast<KVLazyImageView>(v); tile && !tile->isHidden()) tiles.push_back(tile);
    ASSERT_EQ(tiles.size(), 4u);
    for (size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_NEAR(tiles[i]->frame().x(), double(i) * w, 1e-9);
        EXPECT_NEAR(tiles[i]->frame().width(), w - 2, 1e-9);
        EXPECT_EQ(tiles[i]->frame().height(), 92);
        EXPECT_EQ(tiles[i]->nNextImageIndex(), int64_t(i));
        EXPECT_EQ(tiles[i]->nKvIamgeType(), TrendsCellView::kPictureKind);
        // Every tile carries the row (2) as its tag, so a tap on it can be traced to its trend.
        EXPECT_EQ(tiles[i]->tag(), 2);
    }
    // Without pictures the picture area's height constraint collapses to 0.
    EXPECT_EQ(filled(bare, 0, TrendsCellOptions::circle())->layoutconstPicBkHeight().constant, 0);
    // Name and school widths by display units: 王学长 is 6 units, 北京大学 8.
    EXPECT_EQ(cell->layoutConstNameWidth().constant, 48);
    // 6 units × 8 = 48 and 8 units × 8 = 64, which makes 8 points per display unit.
    EXPECT_EQ(cell->layoutCollegeWidth().constant, 64);
}

TEST_F(TrendsCellTest, CountsSexAndBadgeFallBackToTheirDefaults) {
    struct Case {
        const char* what;
        Value extra;
        std::string zan, reply, views, sex, badge;
    } cases[] = {
        {"as sent", Value::object(), "7", "4", "99", "UserInfo_Sex_female", "MainIndex_VipFlag_level_3"},
        {"empty praise, no views, no sex",
         {{"lZan", ""}, {"lView", nullptr}, {"SexID", ""}},
         "0",
         "4",
         "0",
         "UserInfo_Sex_male",
         "MainIndex_VipFlag_level_3"},
        {"numbers for texts",
         {{"lZan", 5}, {"lReply", 6}, {"lView", 7}, {"lLevel", 2}, {"SexID", 1}},
         "0",
         "",
         "0",
         "UserInfo_Sex_male",
         "MainIndex_VipFlag_level_0"},
        {"another sex text, not certified",
         {{"SexID", "unknown"}, {"bSeniorAuthentication", "0"}},
         "7",
         "4",
         "99",
         "UserInfo_Sex_female",
         "MainIndex_VipFlagExpire_level_3"},
        {"empty certified flag",
         {{"bSeniorAuthentication", ""}},
         "7",
         "4",
         "99",
         "UserInfo_Sex_female",
         "MainIndex_VipFlagExpire_level_3"},
    };
    // A record with no SexID at all must show the male icon, like an empty one.
    Value missingSex = trendCellRecord(0);
    missingSex.erase("SexID");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Across the cases: empty, null or numeric counts show "0", but a numeric reply count
        // shows "". An empty, missing or numeric SexID shows male, and any other text, even
        // "unknown", shows female. A "0" or empty certified flag turns the badge into its expired
        // form, and a numeric lLevel falls to level 0.
        auto cell = filled(trendCellRecord(0, c.extra), 0, TrendsCellOptions::circle());
        EXPECT_EQ(cell->labZanNum()->text(), c.zan);
        EXPECT_EQ(cell->labMessageCount()->text(), c.reply);
        EXPECT_EQ(cell->labBrowserNum()->text(), c.views);
        EXPECT_EQ(trendCellImageName(cell->imageViewSex()), c.sex);
        EXPECT_EQ(trendCellImageName(cell->imageViewLevel()), c.badge);
    }
    EXPECT_EQ(trendCellImageName(filled(missingSex, 0, TrendsCellOptions::circle())->imageViewSex()),
              "UserInfo_Sex_male");
    // The page shows its owner's sex and certified flag on every trend.
    auto page = filled(trendCellRecord(0), 0, TrendsCellOptions::personalPage(false, "0", "male"));
    EXPECT_EQ(trendCellImageName(page->imageViewSex()), "UserInfo_Sex_male");
    EXPECT_EQ(trendCellImageName(page->imageViewLevel()), "MainIndex_VipFlagExpire_level_3");
}

TEST_F(TrendsCellTest, TheThreeFormsDifferInFlagDeleteTagsAndViewCount) {
    // A trend of the logged-in user, used to test whether the delete button follows ownership.
    const Value mine = trendCellRecord(1, {{"MemberID", kTrendCellUser}});
    const Value others = trendCellRecord(1);
    struct Case {
        const char* what;
        Value trend;
        TrendsCellOptions options;
        double flagSide, flagInset;
        bool deleteShown, viewTagged, viewCount;
    } cases[] = {
        {"circle, own trend", mine, TrendsCellOptions::circle(), 18, 15, true, true, true},
        {"circle, another's", others, TrendsCellOptions::circle(), 18, 15, false, true, true},
        {"own page", others, TrendsCellOptions::personalPage(true, "1", "male"), 22, 55.0 / 3, true, false, true},
        {"another's page", mine, TrendsCellOptions::personalPage(false, "1", "male"), 22, 55.0 / 3, false, false, true},
        {"detail", mine, TrendsCellOptions::detail(), 0, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case fills row 3, so every tag checked below must be 3.
        auto cell = filled(c.trend, 3, c.options);
        auto head = cell->kvImageHead();
        // The head is round: its corner radius is half its height.
        EXPECT_EQ(head->layer().cornerRadius, head->frame().height() / 2);
        EXPECT_EQ(head->tag(), 3);
        // The flag hangs at the head's lower right corner. In the circle form, with the head's
        // maxX and maxY at 60, the flag frame is (45, 42, 18, 18). The detail form has no flag.
        if (c.flagSide > 0) {
            ASSERT_TRUE(cell->seniorFlag());
            EXPECT_EQ(cell->seniorFlag()->frame(),
                      (ui::Rect{head->frame().maxX() - c.flagInset, head->frame().maxY() - c.flagSide, c.flagSide,
                                c.flagSide}));
            EXPECT_EQ(trendCellImageName(cell->seniorFlag()), "MainIndex_Senior_Flage");
        } else {
            EXPECT_FALSE(cell->seniorFlag());
        }
        // In the circle form delete follows ownership of the trend; on a page it follows the
        // options' first argument. The own page hides nothing even for another's trend, and
        // another's page hides delete even for one's own.
        EXPECT_EQ(!cell->btDelTrend()->isHidden(), c.deleteShown);
        // Only the circle form tags the cell itself with the row.
        EXPECT_EQ(cell->tag() == 3, c.viewTagged);
        // The view count and its icon are hidden only in the detail form.
        EXPECT_EQ(!cell->labBrowserNum()->isHidden(), c.viewCount);
        EXPECT_EQ(!cell->imageViewBrowser()->isHidden(), c.viewCount);
        EXPECT_EQ(cell->viewPraise()->tag(), 3);
        EXPECT_EQ(cell->viewShare()->tag(), 3);
        EXPECT_EQ(cell->btDelTrend()->tag(), 3);
    }
    // A member who is no senior gets no flag in any form.
    EXPECT_FALSE(
        filled(trendCellRecord(0, {{"StudentTypeID", "student"}}), 0, TrendsCellOptions::circle())->seniorFlag());
}

TEST_F(TrendsCellTest, TapsReachTheScreenWithTheRow) {
    auto root = std::make_shared<ui::ViewController>();
    t::showInWindow(root);
    auto cell = filled(trendCellRecord(2, {{"MemberID", kTrendCellUser}}), 1, TrendsCellOptions::circle());
    root->view()->addSubview(cell);
    // Lets the window settle after the cell is added, before any tap is sent.
    t::runUntilIdle();
    std::shared_ptr<KVLazyImageView> second;
    // Picks the tile that holds picture index 1, the second one.
    for (auto& v : cell->viewShowPicBk()->subviews())
        if (auto tile = std::dynamic_pointer_cast<KVLazyImageView>(v); tile && tile->nNextImageIndex() == 1)
            second = tile;
    ASSERT_TRUE(second);
    EXPECT_TRUE(t::tap(cell->kvImageHead()));
    EXPECT_TRUE(t::tap(second));
    EXPECT_TRUE(t::tap(cell->viewPraise()));
    EXPECT_TRUE(t::tap(cell->viewShare()));
    EXPECT_TRUE(t::tap(cell->btDelTrend()));
    // The head reports kind 0 with index 0 and the tile kind 1 with index 1, both on row 1;
    // praise, share and delete follow in tap order.
    EXPECT_EQ(recorder->taps,
              (std::vector<std::string>{"image 0 1 0", "image 1 1 1", "praise 1", "share 1", "delete 1"}));
    // Another's trend: the hidden delete button cannot be pressed.
    auto other = filled(trendCellRecord(0), 0, TrendsCellOptions::circle());
    root->view()->addSubview(other);
    // The tap on the hidden delete button fails, so nothing reaches the screen.
    EXPECT_FALSE(t::tap(other->btDelTrend()));
}

}  // namespace
