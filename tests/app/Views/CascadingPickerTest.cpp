// The cascading picker: filling columns, choosing down the four levels, the sideways scroll of each
// mode, and save and cancel.
#include <gtest/gtest.h>

#include "app/Views/KLRPickerView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testing/Testing.h"

namespace {

platform::Value rows(const std::string& prefix, size_t n) {
    auto out = platform::Value::array();
    for (size_t i = 0; i < n; ++i)
        out.push_back({{"sName", prefix + std::to_string(i)}, {"ID", prefix + "-" + std::to_string(i)}});
    return out;
}

// A caller as the screens are: each choice in columns 1 to 3 fills the next column.
struct Caller : KLRPickerDelegate {
    std::vector<int64_t> asked;
    std::vector<HZLocation> saved;
    size_t nextRows = 3;
    void CommonPickerSelectData(KLRPickerView& p) override {
        asked.push_back(p.nCurItemIndex());
        static const char* names[] = {"U", "C", "S"};
        p.createDataList(p.nCurItemIndex() + 1, rows(names[p.nCurItemIndex()], nextRows));
    }
    void KLRPickerDidChangeDataStatus(KLRPickerView& p) override { saved.push_back(p.locate()); }
};

class CascadingPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        root = std::make_shared<ui::ViewController>();
        ui::testing::showInWindow(root);
        caller = std::make_shared<Caller>();
    }
    std::shared_ptr<KLRPickerView> open(int64_t mode) {
        auto p = KLRPickerView::initWithStylePickerDate(caller, mode);
        p->showInView(root->view());
        ui::testing::advance(0.31);
        p->createDataList(0, rows("P", 3));
        return p;
    }
    bool tapRow(const std::shared_ptr<KLRPickerView>& p, int level, size_t row) {
        auto shown = p->column(level)->subviews();
        return row < shown.size() && ui::testing::tap(shown[row]);
    }
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<Caller> caller;
};

TEST_F(CascadingPickerTest, ModeOneDrillsThroughFourLevelsAndSavesOnce) {
    auto p = open(1);
    double W = ui::Screen::bounds().width();
    EXPECT_EQ(p->scrollViewPancel()->contentSize().width, W);
    EXPECT_EQ(p->column(3)->frame().x(), 1.5 * W);

    ASSERT_TRUE(tapRow(p, 0, 1));
    EXPECT_EQ(p->locate().sectionOneName, "P1");
    EXPECT_EQ(p->locate().sectionOneKey, "P-1");
    EXPECT_EQ(p->rows(0)[1].labText->backgroundColor(), ui::Color::rgb255(240, 133, 25));
    ASSERT_TRUE(tapRow(p, 1, 2));
    EXPECT_EQ(p->scrollViewPancel()->contentSize().width, 1.5 * W);
    EXPECT_EQ(p->scrollViewPancel()->contentOffset(), (ui::Point{W / 2, 0}));  // columns 2 and 3
    ASSERT_TRUE(tapRow(p, 2, 0));
    EXPECT_EQ(p->scrollViewPancel()->contentSize().width, 2 * W);
    EXPECT_EQ(p->scrollViewPancel()->contentOffset(), (ui::Point{W, 0}));  // columns 3 and 4
    ASSERT_TRUE(tapRow(p, 3, 1));
    EXPECT_EQ(caller->asked, (std::vector<int64_t>{0, 1, 2}));  // the speciality tells nobody
    EXPECT_EQ(p->nCurItemIndex(), 3);                           // the last fill
    EXPECT_EQ(p->locate().sectionFourName, "S1");

    // A new college empties the speciality pair and its rows before new ones come.
    caller->nextRows = 2;
    ASSERT_TRUE(tapRow(p, 2, 1));
    EXPECT_EQ(p->locate().sectionThreeKey, "C-1");
    EXPECT_EQ(p->locate().sectionFourName, "");
    EXPECT_EQ(p->column(3)->subviews().size(), 2u);
    ASSERT_TRUE(tapRow(p, 3, 0));

    ASSERT_TRUE(ui::testing::tap(p->saveButton()));
    ASSERT_EQ(caller->saved.size(), 1u);
    auto& got = caller->saved[0];
    EXPECT_EQ(got.sectionOneName, "P1");
    EXPECT_EQ(got.sectionTwoKey, "U-2");
    EXPECT_EQ(got.sectionThreeName, "C1");
    EXPECT_EQ(got.sectionFourKey, "S-0");
    EXPECT_TRUE(p->superview());
    ui::testing::advance(0.31);
    EXPECT_FALSE(p->superview());
    EXPECT_EQ(caller->saved.size(), 1u);
}

TEST_F(CascadingPickerTest, NewProvinceEmptiesTheColumnsToItsRight) {
    auto p = open(1);
    ASSERT_TRUE(tapRow(p, 0, 0));
    ASSERT_TRUE(tapRow(p, 1, 0));
    ASSERT_TRUE(tapRow(p, 2, 0));
    ASSERT_TRUE(tapRow(p, 3, 0));
    caller->asked.clear();
    // The caller answers later this time: the columns stay empty until it does.
    auto quiet = std::make_shared<KLRPickerDelegate>();
    p->setDelegate(quiet);
    p->scrollViewPancel()->setContentOffset({0, 0});  // back to column 1
    ASSERT_TRUE(tapRow(p, 0, 2));
    for (int level : {1, 2, 3}) {
        EXPECT_TRUE(p->column(level)->subviews().empty()) << level;
    }
    EXPECT_EQ(p->rows(1).size(), 3u);  // records go with the next fill, as the caller refills
    auto& loc = p->locate();
    for (auto* field : {&loc.sectionTwoName, &loc.sectionTwoKey, &loc.sectionThreeName, &loc.sectionThreeKey,
                        &loc.sectionFourName, &loc.sectionFourKey})
        EXPECT_EQ(*field, "");
    EXPECT_EQ(p->scrollViewPancel()->contentSize().width, ui::Screen::bounds().width());
    EXPECT_EQ(p->rows(0)[0].labText->backgroundColor(), ui::Color::clearColor());
}

TEST_F(CascadingPickerTest, ModeZeroNeverScrollsSideways) {
    auto p = open(0);
    EXPECT_EQ(p->scrollViewPancel()->contentSize(), (ui::Size{0, 0}));
    ASSERT_TRUE(tapRow(p, 0, 0));
    ASSERT_TRUE(tapRow(p, 1, 1));
    EXPECT_LE(p->scrollViewPancel()->contentSize().width, ui::Screen::bounds().width());
    EXPECT_EQ(p->scrollViewPancel()->contentOffset(), (ui::Point{0, 0}));
    ASSERT_TRUE(ui::testing::tap(p->saveButton()));
    ASSERT_EQ(caller->saved.size(), 1u);
    EXPECT_EQ(caller->saved[0].sectionOneKey, "P-0");
    EXPECT_EQ(caller->saved[0].sectionTwoName, "U1");
}

TEST_F(CascadingPickerTest, FillingAColumn) {
    auto p = open(1);
    double C = ui::Screen::bounds().width() / 2;
    p->createDataList(1, rows("U", 12));
    EXPECT_EQ(p->nCurItemIndex(), 1);
    auto shown = p->column(1)->subviews();
    ASSERT_EQ(shown.size(), 12u);
    EXPECT_EQ(p->column(1)->contentSize(), (ui::Size{C, 240}));
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i]->tag(), int64_t(i));
        EXPECT_EQ(shown[i]->frame(), (ui::Rect{0, 20.0 * double(i), C, 20}));
    }
    EXPECT_EQ(p->rows(1)[11].sid, "U-11");
    EXPECT_EQ(p->rows(1)[11].labText->frame().width(), C - 3);

    // A second reply for the same level replaces the rows: no stale row keeps a tag or a tap.
    p->createDataList(1, rows("V", 2));
    EXPECT_EQ(p->column(1)->subviews().size(), 2u);
    ASSERT_EQ(p->rows(1).size(), 2u);
    // An empty list, and rows whose fields are not text.
    p->createDataList(1, platform::Value::array());
    EXPECT_TRUE(p->column(1)->subviews().empty());
    p->createDataList(2, platform::Value::array({{{"sName", 5}, {"ID", nullptr}}, platform::Value::object()}));
    ASSERT_EQ(p->rows(2).size(), 2u);
    EXPECT_EQ(p->rows(2)[0].labText->text(), "");
    EXPECT_EQ(p->rows(2)[0].sid, "");
    p->createDataList(4, rows("X", 2));  // no such column
    EXPECT_EQ(p->nCurItemIndex(), 4);
}

TEST_F(CascadingPickerTest, CancelRemovesSilentlyAndSavingNothingReportsNil) {
    auto p = open(1);
    ASSERT_TRUE(tapRow(p, 0, 0));
    caller->asked.clear();
    ASSERT_TRUE(ui::testing::tap(p->cancelButton()));
    ui::testing::advance(0.29);
    EXPECT_TRUE(p->superview());
    ui::testing::advance(0.02);
    EXPECT_FALSE(p->superview());
    EXPECT_TRUE(caller->saved.empty());

    auto fresh = open(0);
    ASSERT_TRUE(ui::testing::tap(fresh->saveButton()));
    ASSERT_EQ(caller->saved.size(), 1u);
    EXPECT_FALSE(caller->saved[0].sectionOneName);
    EXPECT_FALSE(caller->saved[0].sectionFourKey);
}

}  // namespace

namespace {

// Each column is a wheel: its first row starts in the middle, the chosen row turns to the middle,
// and a column refilled after a choice to its left starts at its first row again.
TEST_F(CascadingPickerTest, EveryColumnIsAWheelWithTheChosenRowInItsMiddle) {
    auto p = open(1);
    auto middleRow = [&](int level) {
        auto column = p->column(level);
        EXPECT_GT(column->wheelRowHeight(), 0);
        double middle = column->bounds().midY();
        for (auto& row : column->subviews())
            if (row->frame().minY() <= middle && middle < row->frame().maxY()) return row->tag();
        return int64_t(-1);
    };
    p->createDataList(0, rows("P", 9));
    EXPECT_EQ(middleRow(0), 0);
    ASSERT_TRUE(tapRow(p, 0, 4));
    EXPECT_EQ(middleRow(0), 4);
    EXPECT_EQ(middleRow(1), 0);
    ASSERT_TRUE(tapRow(p, 1, 2));
    EXPECT_EQ(middleRow(1), 2);
    // Another province: the universities come again from their first row.
    p->scrollViewPancel()->setContentOffset({0, 0});
    ASSERT_TRUE(tapRow(p, 0, 6));
    EXPECT_EQ(middleRow(0), 6);
    EXPECT_EQ(middleRow(1), 0);
}

}  // namespace
