// The multi-select sheet: marks at build time, toggling, the saved result and cancel.
#include <gtest/gtest.h>

#include "app/Shell/CommonPickerMultSelectView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/testing/Testing.h"

namespace {

// Records what the sheet reports: each save as the pair of its joined IDs and names ("-" for an
// absent value), and the number of toggles.
struct Log : CommonPickerMultSelectDelegate {
    std::vector<std::pair<std::string, std::string>> saved;
    int toggles = 0;
    void CommonPickerMultSelectStatus(CommonPickerMultSelectView& v) override {
        saved.emplace_back(v.locate().sectionOneKey.value_or("-"), v.locate().sectionOneName.value_or("-"));
    }
    void CommonPickerMultSelectData(CommonPickerMultSelectView&) override { ++toggles; }
};

// Used as a prefix of n entries, so the last entry taken stands for the speciality: the sheet
// marks it at build time and leaves it out of every saved result.
const std::vector<std::pair<std::string, std::string>> kSubjects = {
    {"english", "英语"}, {"math", "数学"}, {"politics", "政治"}, {"knowledge", "综合"}, {"s-88", "专业课"}};

// Precondition: n is at most 5, the size of kSubjects.
platform::Value entries(size_t n) {
    auto out = platform::Value::array();
    for (size_t i = 0; i < n; ++i) out.push_back({{"sName", kSubjects[i].second}, {"ID", kSubjects[i].first}});
    return out;
}

class MultiSelectPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        root = std::make_shared<ui::ViewController>();
        ui::testing::showInWindow(root);
        log = std::make_shared<Log>();
    }
    // `marked` is a ";"-separated list of IDs. The 0.31 s advance lets the sheet finish showing
    // before any tap.
    std::shared_ptr<CommonPickerMultSelectView> open(const std::string& marked, size_t n) {
        auto sheet = CommonPickerMultSelectView::initWithStylePickerData(log, 0);
        sheet->setStrBeGoodat(marked);
        sheet->createDataList(0, entries(n));
        sheet->showInView(root->view());
        ui::testing::advance(0.31);
        return sheet;
    }
    // Also checks that each entry shows an image exactly when its status is set.
    static std::vector<bool> marks(const CommonPickerMultSelectView& s) {
        std::vector<bool> out;
        for (auto& e : s.mtbArrayFirst()) {
            EXPECT_EQ(bool(e.imageView->image()), e.status);
            out.push_back(e.status);
        }
        return out;
    }
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<Log> log;
};

TEST_F(MultiSelectPickerTest, BuiltListMarksAndGeometry) {
    auto sheet = open("english;politics", 5);
    // "english;politics" marks entries 0 and 2, and the speciality at index 4 is marked too.
    EXPECT_EQ(marks(*sheet), (std::vector<bool>{true, false, true, false, true}));
    double W = ui::Screen::bounds().width();
    auto list = sheet->scrollView_one();
    EXPECT_EQ(list->frame().y(), sheet->viewTopNav()->frame().maxY());
    EXPECT_EQ(list->frame().height(), sheet->frame().height() - sheet->viewTopNav()->frame().height());
    // Rows are 30 tall, so five rows give a content height of 150 and the third row starts at y
    // 60.
    EXPECT_EQ(list->contentSize(), (ui::Size{W, 150}));
    EXPECT_EQ(list->subviews()[2]->frame(), (ui::Rect{0, 60, W, 30}));
    EXPECT_EQ(sheet->mtbArrayFirst()[2].imageView->frame(), (ui::Rect{W - 40, 4.5, 20, 20}));
    EXPECT_EQ(sheet->mtbArrayFirst()[0].imageView->image(), ui::Image::named("MainIndex_personalInfo_Selected"));
    EXPECT_EQ(sheet->frame().maxY(), root->view()->bounds().height());
}

TEST_F(MultiSelectPickerTest, SavedResults) {
    struct Case {
        std::string marked;
        size_t n;
        std::vector<size_t> taps;
        std::string ids, names;
    };
    // IDs are joined with ";" and names with "、". Tapping the marked speciality (index 4) still
    // counts as a toggle but leaves the result unchanged. In the "politics" case, tap 2 unmarks
    // politics and taps 3, 3 mark and unmark knowledge, so nothing is saved.
    const Case cases[] = {
        {"", 5, {0, 1}, "english;math", "英语、数学"},  // the speciality never counts
        {"english;math", 5, {4}, "english;math", "英语、数学"},
        {"", 5, {}, "", ""},
        {"politics", 5, {2, 3, 3}, "", ""},  // toggled off again
        {"", 1, {0, 0}, "", ""},             // one entry: marked, never in the result
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.marked + " " + std::to_string(c.n));
        // The log is shared by every case, so it is cleared before each sheet opens.
        log->saved.clear();
        log->toggles = 0;
        auto sheet = open(c.marked, c.n);
        for (size_t t : c.taps) ASSERT_TRUE(ui::testing::tap(sheet->scrollView_one()->subviews()[t]));
        // Every tap reports a toggle, including taps that cannot change the result.
        EXPECT_EQ(log->toggles, int(c.taps.size()));
        ASSERT_TRUE(ui::testing::tap(sheet->saveButton()));
        ASSERT_EQ(log->saved.size(), 1u);
        EXPECT_EQ(log->saved[0], std::make_pair(c.ids, c.names));
        ui::testing::advance(0.31);
        EXPECT_FALSE(sheet->superview());
    }
}

TEST_F(MultiSelectPickerTest, CancelTellsNothing) {
    auto sheet = open("math", 5);
    ASSERT_TRUE(ui::testing::tap(sheet->scrollView_one()->subviews()[0]));
    // Tapping row 0 adds english to the marked math, and the speciality stays marked.
    EXPECT_EQ(marks(*sheet), (std::vector<bool>{true, true, false, false, true}));
    ASSERT_TRUE(ui::testing::tap(sheet->cancelButton()));
    ui::testing::advance(0.31);
    EXPECT_FALSE(sheet->superview());
    // Cancel closes the sheet without calling the save delegate.
    EXPECT_TRUE(log->saved.empty());
}

}  // namespace
