// The spaced label, the segment bar, the section and date sheets and text measuring.
#include <gtest/gtest.h>

#include "app/Views/BRVTabBarView.h"
#include "app/Views/KLRSectionPickerView.h"
#include "app/Views/NSString+KVSizeWithFont.h"
#include "app/Views/SHLUILabel.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

namespace {

// Each test gets a fresh root controller shown in a window, so sheets and bars added to its view
// have real bounds to lay out against.
class WidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        root = std::make_shared<ui::ViewController>();
        ui::testing::showInWindow(root);
    }
    std::shared_ptr<ui::ViewController> root;
};

TEST_F(WidgetsTest, SpacedLabelKernAndStableHeight) {
    SHLUILabel label;
    EXPECT_EQ(label.getAttributedStringHeightWidthValue(100), 0);  // no text, no lines
    label.setFont(ui::Font::systemFont(10));
    label.setText("ab");
    // Built from the text now; later changes are not seen.
    int64_t h = label.getAttributedStringHeightWidthValue(100);
    ASSERT_TRUE(label.attributedString());
    EXPECT_EQ(label.attributedString()->runs.front().kern, 1);  // 1.5 stored as a whole number
    EXPECT_EQ(h, 12 + 1);
    label.setText("ab ab ab ab ab ab ab ab");
    EXPECT_EQ(label.getAttributedStringHeightWidthValue(100), h);

    SHLUILabel wrapped;
    wrapped.setFont(ui::Font::systemFont(10));
    wrapped.setText("中文中文\n中文");
    // Width 21 holds two ideographs with their 1-point kern: 2 + 1 lines, 4 points apart, and the
    // paragraph break adds 10.
    EXPECT_EQ(wrapped.getAttributedStringHeightWidthValue(21), 3 * 12 + 2 * 4 + 10 + 1);
}

TEST_F(WidgetsTest, SegmentBarWidthsUnderlineAndTaps) {
    // Records every index the bar reports to its delegate, repeats included.
    struct Log : BRVTabBarViewDelegate {
        std::vector<int64_t> got;
        void BRVTabBarCurIndex(int64_t i) override { got.push_back(i); }
    };
    auto bar = BRVTabBarView::loadFromLayout();
    ASSERT_TRUE(bar);
    root->view()->addSubview(bar);
    auto log = std::make_shared<Log>();
    // One tab is made per title. The first tab starts selected (orange) and the others start grey
    // 0.4.
    bar->registerBtClickEvent(log, {"我的提问", "我的回答"});
    ASSERT_EQ(bar->mbtArrayBt().size(), 2u);
    auto& second = bar->mbtArrayBt()[1];
    // For a 160-point tab with a 100-point underline, 160 − 100 = 60 leaves 30 on each side, which
    // matches the origin of 30.
    EXPECT_EQ(second.lab->superview()->frame().width(), 160);
    EXPECT_EQ(second.imageLine->frame().width(), 100);
    EXPECT_EQ(second.imageLine->frame().x(), 30);
    EXPECT_EQ(bar->mbtArrayBt()[0].lab->textColor(), ui::Color::rgb255(240, 133, 25));
    EXPECT_EQ(second.lab->textColor(), ui::Color::gray(0.4));

    ASSERT_TRUE(ui::testing::tap(second.lab->superview()));
    ASSERT_TRUE(ui::testing::tap(second.lab->superview()));
    // Tapping the tab that is already selected still reports it, so the delegate sees index 1
    // twice.
    EXPECT_EQ(log->got, (std::vector<int64_t>{1, 1}));
    EXPECT_EQ(second.lab->textColor(), ui::Color::rgb255(240, 133, 25));
    // A tab deselected by a tap turns grey 0.6, not the 0.4 it had at first.
    EXPECT_EQ(bar->mbtArrayBt()[0].lab->textColor(), ui::Color::gray(0.6));

    // One long title: the underline stops 10 points short of the tab; odd byte counts round up.
    auto wide = BRVTabBarView::loadFromLayout();
    // An empty delegate is accepted, and the layout is still built.
    wide->registerBtClickEvent({}, {"一二三四五六七八九十一二三四", "abc"});
    EXPECT_EQ(wide->mbtArrayBt()[0].imageLine->frame().width(), 150);
    auto small = BRVTabBarView::loadFromLayout();
    small->registerBtClickEvent({}, {"abc"});
    EXPECT_EQ(small->mbtArrayBt()[0].imageLine->frame().width(), 50);
}

// Builds a list of rows, each with "sName" and an "ID" equal to its index as a string. For
// example, rows({"男","女"}) gives IDs "0" and "1". When childKey is given, children(i) supplies
// that row's nested list, so children must be set whenever childKey is.
platform::Value rows(std::initializer_list<const char*> names, const char* childKey = nullptr,
                     std::function<platform::Value(size_t)> children = nullptr) {
    platform::Value list = platform::Value::array();
    size_t i = 0;
    for (auto n : names) {
        platform::Value row = {{"sName", n}, {"ID", std::to_string(i)}};
        if (childKey) row[childKey] = children(i);
        list.push_back(row);
        ++i;
    }
    return list;
}

// Each save is logged as "name/key/two/three", with "-" for any part left unset. A date sheet logs
// currentDate() instead.
struct SheetLog : KLRSectionPickerDelegate, KLRDatePickerDelegate {
    std::vector<std::string> saved;
    void pickerDidChangeSectionStatus(KLRSectionPickerView& p) override {
        saved.push_back(p.locate().sectionOneName.value_or("-") + "/" + p.locate().sectionOneKey.value_or("-") + "/" +
                        p.locate().sectionTwoName.value_or("-") + "/" + p.locate().sectionThreeName.value_or("-"));
    }
    void pickerDidChangeDateStatus(KLRDatePickerView& p) override { saved.push_back(p.currentDate()); }
};

TEST_F(WidgetsTest, OneWheelSaveAndCancel) {
    auto log = std::make_shared<SheetLog>();
    // Style 0 is one wheel. Its first row is picked as soon as the sheet is built, before any
    // spin.
    auto sheet = KLRSectionPickerView::initWithStyle(0, rows({"男", "女"}), log);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->locate().sectionOneName, "男");
    sheet->showInView(root->view());
    // The sheet is shown flush with the bottom of the root view.
    EXPECT_EQ(sheet->frame().maxY(), root->view()->bounds().height());
    ASSERT_TRUE(ui::testing::spin(sheet->locatePicker(), 0, 1));
    ASSERT_TRUE(ui::testing::tap(sheet->saveButton()));
    // The key "1" is the ID that rows() gave "女".
    EXPECT_EQ(log->saved, std::vector<std::string>{"女/1/-/-"});
    ui::testing::advance(0.31);
    EXPECT_EQ(sheet->superview(), nullptr);

    auto other = KLRSectionPickerView::initWithStyle(0, rows({"男", "女"}), log);
    other->showInView(root->view());
    ASSERT_TRUE(ui::testing::tap(other->cancelButton()));
    ui::testing::advance(0.31);
    // Cancel does not call the delegate, so only the earlier save is in the log.
    EXPECT_EQ(log->saved.size(), 1u);
    EXPECT_EQ(other->superview(), nullptr);

    // Rows are shown as centred labels of 16 points that shrink to fit, reused for their row.
    auto wheel = other->locatePicker();
    auto row = std::dynamic_pointer_cast<ui::Label>(wheel->viewForRow(1, 0));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(), "女");
    EXPECT_EQ(row->font().pointSize, 16);
    EXPECT_EQ(row->textAlignment(), ui::TextAlignment::Center);
    EXPECT_TRUE(row->adjustsFontSizeToFitWidth());
    EXPECT_EQ(row->frame().height(), 30);
    // Asking again for the same row returns the same label object.
    EXPECT_EQ(wheel->viewForRow(1, 0), row);
}

TEST_F(WidgetsTest, ThreeLinkedWheelsMoveToMiddles) {
    // Province 1 has 5 cities; city 2 has 3 districts; city 4 has none.
    auto data = rows({"P0", "P1"}, "level2", [](size_t p) {
        if (p == 0) return rows({"C0"}, "level3", [](size_t) { return rows({"D0"}); });
        return rows({"C0", "C1", "C2", "C3", "C4"}, "level3", [](size_t c) {
            return c == 2 ? rows({"D0", "D1", "D2"}) : c == 4 ? platform::Value::array() : rows({"X"});
        });
    });
    auto log = std::make_shared<SheetLog>();
    auto sheet = KLRSectionPickerView::initWithStyle(2, data, log);
    EXPECT_EQ(sheet->locate().sectionThreeName, "D0");
    sheet->showInView(root->view());
    auto wheel = sheet->locatePicker();
    // Province 1 has 5 cities, so the city wheel moves to row 5 / 2 = 2. City 2 has 3 districts,
    // so the district wheel moves to row 3 / 2 = 1. Both lower wheels land on their middle rows.
    ASSERT_TRUE(ui::testing::spin(wheel, 0, 1));
    EXPECT_EQ(wheel->selectedRowInComponent(1), 2);
    EXPECT_EQ(wheel->selectedRowInComponent(2), 1);
    EXPECT_EQ(sheet->locate().sectionTwoName, "C2");
    EXPECT_EQ(sheet->locate().sectionThreeName, "D1");
    // A city without districts empties the third wheel and keeps the third pair.
    ASSERT_TRUE(ui::testing::spin(wheel, 1, 4));
    EXPECT_EQ(wheel->numberOfRowsInComponent(2), 0);
    EXPECT_EQ(sheet->locate().sectionTwoName, "C4");
    EXPECT_EQ(sheet->locate().sectionThreeName, "D1");
    ui::testing::tap(sheet->saveButton());
    // The key is the province's ID "1". The district D1 survives from before the move to C4.
    EXPECT_EQ(log->saved, std::vector<std::string>{"P1/1/C4/D1"});
}

TEST_F(WidgetsTest, EmptyUpperLevelsLeaveEmptyWheelsInsteadOfFailing) {
    auto log = std::make_shared<SheetLog>();
    // With no rows at all, the wheel is empty, and a save reports every part as "-".
    auto none = KLRSectionPickerView::initWithStyle(0, platform::Value::array(), log);
    none->showInView(root->view());
    EXPECT_EQ(none->locatePicker()->numberOfRowsInComponent(0), 0);
    ui::testing::tap(none->saveButton());
    EXPECT_EQ(log->saved, std::vector<std::string>{"-/-/-/-"});
    // A level-1 row without cities: the second wheel stays empty and its pair unset.
    auto sheet = KLRSectionPickerView::initWithStyle(
        1, rows({"P0", "P1"}, "level2", [](size_t p) { return p == 0 ? rows({"C0"}) : platform::Value::array(); }),
        log);
    sheet->showInView(root->view());
    ASSERT_TRUE(ui::testing::spin(sheet->locatePicker(), 0, 1));
    EXPECT_EQ(sheet->locatePicker()->numberOfRowsInComponent(1), 0);
    EXPECT_EQ(sheet->locate().sectionOneName, "P1");
    EXPECT_EQ(sheet->locate().sectionTwoName, "C0");  // kept from before
}

TEST_F(WidgetsTest, DateSheetStartsOnTheStylesPrecision) {
    // Fixing the zone and the clock makes the start dates below deterministic.
    platform::DeviceSettings::setTimeZone("Asia/Shanghai");
    platform::DeviceSettings::setNow(platform::dateFromComponents({2024, 5, 17, 15, 42, 9}).secondsSince1970);
    auto log = std::make_shared<SheetLog>();
    auto month = KLRDatePickerView::initWithStylePickerDate(log, 6);
    EXPECT_EQ(platform::formatDate(month->locatePicker()->date(), "yyyy-MM-dd HH:mm"), "2024-05-01 00:00");
    // currentDate stays empty until the sheet is saved. The save then logs only the date part.
    EXPECT_EQ(month->currentDate(), "");
    month->showInView(root->view());
    ui::testing::tap(month->saveButton());
    EXPECT_EQ(log->saved, std::vector<std::string>{"2024-05-01"});
    auto minute = KLRDatePickerView::initWithStylePickerDate(log, 4);
    // The minute style drops the seconds: 15:42:09 becomes 15:42:00.
    EXPECT_EQ(platform::formatDate(minute->locatePicker()->date(), "HH:mm:ss"), "15:42:00");
    EXPECT_EQ(minute->locatePicker()->datePickerMode(), ui::DatePickerMode::Date);
    // The fixed time is cleared so later tests read the real clock.
    platform::DeviceSettings::setNow(std::nullopt);
}

TEST_F(WidgetsTest, SizesRoundUpToWholePoints) {
    EXPECT_EQ(kvRoundedSize({10.2, 3.0}), (ui::Size{11, 3}));
    ui::Font f = ui::Font::systemFont(15);  // model: 7.5 per Latin letter, 18-point lines
    // The width is 3 × 7.5 = 22.5, rounded up to 23. The text fits on one 18-point line.
    EXPECT_EQ(kvSizeWithFont("abc", f), (ui::Size{23, 18}));
    // "ab ab" (37.5) | "ab".
    EXPECT_EQ(kvSizeWithFont("ab ab ab", f, 40.0, ui::LineBreakMode::WordWrap), (ui::Size{38, 36}));
    // The height bound keeps whole lines.
    EXPECT_EQ(kvSizeWithFont("ab ab ab", f, ui::Size{40, 20}), (ui::Size{38, 18}));
}

}  // namespace
