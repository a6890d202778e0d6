#pragma once
// The cascading picker: a bottom sheet of up to four side-by-side columns (province, university,
// college, speciality), each drawn as a wheel with the chosen row in its middle. The caller hands each column its rows
// and is told when a row of one of the first three columns is chosen, so that it can fetch and hand over the next
// level.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/Views/HZLocation.h"
#include "app/Views/KLRSectionPickerView.h"
#include "platform/foundation/Value.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

class KLRPickerView;

class KLRPickerDelegate {
public:
    virtual ~KLRPickerDelegate() = default;
    // The user saved: read `locate()` and `nCurMode()`.
    virtual void KLRPickerDidChangeDataStatus(KLRPickerView&) {}
    // A row of column 1, 2 or 3 was chosen (`nCurItemIndex()` 0, 1 or 2): fetch the next level and
    // hand it over with `createDataList(nCurItemIndex() + 1, ...)`.
    virtual void CommonPickerSelectData(KLRPickerView&) {}
};

class KLRPickerView : public BottomSheet {
public:
    static constexpr int kColumns = 4;
    static constexpr double kRowHeight = 20;

    // One shown row: its label and its key.
    struct Row {
        std::shared_ptr<ui::Label> labText;
        std::string sid;
    };

    // Mode 0 shows province and university; mode 1 scrolls sideways through all four columns.
    // Null when the layout file yields nothing.
    static std::shared_ptr<KLRPickerView> initWithStylePickerDate(std::weak_ptr<KLRPickerDelegate> delegate,
                                                                  int64_t mode);
    using BottomSheet::BottomSheet;

    // Fills column `level` (0 to 3) with rows {"sName", "ID"}; the columns to its right are emptied.
    void createDataList(int64_t level, const platform::Value& dataArray);

    void btClickFirstGestureReg(ui::GestureRecognizer& g) { choose(0, g); }
    void btClickSecondGestureReg(ui::GestureRecognizer& g) { choose(1, g); }
    void btClickThirdGestureReg(ui::GestureRecognizer& g) { choose(2, g); }
    void btClickFourthGestureReg(ui::GestureRecognizer& g) { choose(3, g); }

    std::shared_ptr<KLRPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KLRPickerDelegate> d) { delegate_ = std::move(d); }
    HZLocation& locate() { return locate_; }
    void setLocate(const HZLocation& l) { locate_ = l; }
    int64_t nCurItemIndex() const { return nCurItemIndex_; }
    int64_t nCurMode() const { return nCurMode_; }
    // The row records of column `level` (0 to 3).
    const std::vector<Row>& rows(int level) const { return rows_.at(size_t(level)); }
    std::shared_ptr<ui::ScrollView> scrollViewPancel() const { return panel_; }
    std::shared_ptr<ui::ScrollView> column(int level) const { return columns_.at(size_t(level)); }

protected:
    void btClickSave(ui::Control&) override;

private:
    void build();
    void choose(int level, ui::GestureRecognizer& g);
    void select(int level, const Row& row);
    void removeRowViews(int fromLevel);
    // Turns the column's wheel so that the row stands in its middle.
    static void turnToRow(ui::ScrollView& column, int64_t row);

    std::weak_ptr<KLRPickerDelegate> delegate_;
    HZLocation locate_;
    int64_t nCurItemIndex_ = 0;
    int64_t nCurMode_ = 0;
    std::array<std::vector<Row>, kColumns> rows_;
    std::shared_ptr<ui::ScrollView> panel_;
    std::array<std::shared_ptr<ui::ScrollView>, kColumns> columns_;
};
