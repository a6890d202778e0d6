/*
 * Builds the cascading picker sheet: under the toolbar, a sideways-scrolling panel holds four
 * column scroll views, each half the screen wide. The caller fills a column with createDataList.
 * Tapping a row runs choose, which turns the column to that row and highlights it. Through select,
 * choose also records the row's name and key in locate_, removes the rows to its right and asks
 * the delegate for the next level, then widens the panel to bring the new column into view. Saving
 * notifies the delegate and slides the sheet away.
 */
#include "app/Views/KLRPickerView.h"

#include <algorithm>

#include "app/Views/Style.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/ViewController.h"

namespace {

constexpr double kSheetHeight = 260;

// Registers, at static initialisation, the factory that builds a white sheet as wide as the screen
// and 260 high.
const bool layoutsKLRPickerViewRegistered = [] {
    ui::LayoutRegistry::add("KLRPickerView", [](ui::Responder*) {
        auto sheet = std::make_shared<KLRPickerView>(ui::Rect{0, 0, ui::Screen::bounds().width(), kSheetHeight});
        sheet->setBackgroundColor(ui::Color::whiteColor());
        return std::static_pointer_cast<ui::View>(sheet);
    });
    return true;
}();

}  // namespace

std::shared_ptr<KLRPickerView> KLRPickerView::initWithStylePickerDate(std::weak_ptr<KLRPickerDelegate> delegate,
                                                                      int64_t mode) {
    (void)layoutsKLRPickerViewRegistered;
    // Null when the registry yields no KLRPickerView. The delegate and mode are set before build,
    // which reads the mode.
    auto sheet = std::dynamic_pointer_cast<KLRPickerView>(ui::LayoutRegistry::load("KLRPickerView", nullptr));
    if (!sheet) return nullptr;
    sheet->delegate_ = std::move(delegate);
    sheet->nCurMode_ = mode;
    sheet->build();
    return sheet;
}

void KLRPickerView::build() {
    ui::Rect below = buildToolbar();
    double w = ui::Screen::bounds().width();
    // Columns are half the screen wide. With w = 320 they start at 0, 160, 320 and 480, so all
    // four span 2w.
    double c = w / 2;
    panel_ = std::make_shared<ui::ScrollView>(below);
    panel_->setClipsToBounds(true);
    panel_->setShowsHorizontalScrollIndicator(false);
    // Each column is drawn as a wheel: a room above the first row and below the last lets either
    // stand in the middle, where the chosen row goes.
    double room = std::max(0.0, (below.height() - kRowHeight) / 2);
    for (int i = 0; i < kColumns; ++i) {
        auto column = std::make_shared<ui::ScrollView>(ui::Rect{c * i, 0, c, below.height()});
        column->setClipsToBounds(true);
        column->setWheelRowHeight(kRowHeight);
        column->setContentInset({room, 0, room, 0});
        column->setContentOffset({0, -room});
        panel_->addSubview(column);
        columns_[size_t(i)] = column;
    }
    // Mode 0 leaves the content size empty: nothing to scroll sideways.
    if (nCurMode_ == 1) panel_->setContentSize({w, 0});
    addSubview(panel_);
}

// Removes every row view from the column `fromLevel` rightward and turns each of those columns
// back to row 0. The row records are left alone. `auto` copies the subview list, so removing views
// does not disturb the loop.
void KLRPickerView::removeRowViews(int fromLevel) {
    for (int i = fromLevel; i < kColumns; ++i) {
        auto& column = columns_[size_t(i)];
        auto shown = column->subviews();
        for (auto& v : shown) v->removeFromSuperview();
        turnToRow(*column, 0);
    }
}

// Offset = row·20 − top inset. With an inset of 98, row 0 gives −98 and row 3 gives −38, placing
// that row in the middle.
void KLRPickerView::turnToRow(ui::ScrollView& column, int64_t row) {
    column.setContentOffset({0, kRowHeight * double(row) - column.contentInset().top});
}

void KLRPickerView::createDataList(int64_t level, const platform::Value& dataArray) {
    // The index is stored before the range check, so an out-of-range level still changes it.
    nCurItemIndex_ = level;
    if (level < 0 || level >= kColumns) return;
    int k = int(level);
    // Records are cleared from this column rightward, before any new rows are added.
    for (int i = k; i < kColumns; ++i) rows_[size_t(i)].clear();
    // Rows still shown from an earlier list would keep their tags and taps: they go with their records.
    removeRowViews(k);
    // A value that is no array, or is empty, leaves the column and every column to its right
    // empty.
    if (!dataArray.is_array() || dataArray.empty()) return;

    // One handler per column, so each row's tap reaches choose with its own column number.
    static constexpr void (KLRPickerView::*handlers[kColumns])(ui::GestureRecognizer&) = {
        &KLRPickerView::btClickFirstGestureReg, &KLRPickerView::btClickSecondGestureReg,
        &KLRPickerView::btClickThirdGestureReg, &KLRPickerView::btClickFourthGestureReg};
    auto& column = columns_[size_t(k)];
    double c = ui::Screen::bounds().width() / 2;
    auto self = std::static_pointer_cast<KLRPickerView>(shared_from_this());
    for (size_t i = 0; i < dataArray.size(); ++i) {
        auto rowView = std::make_shared<ui::View>(ui::Rect{0, kRowHeight * double(i), c, kRowHeight});
        // The tag is the row's position, which choose reads back to find the tapped row.
        rowView->setTag(int64_t(i));
        auto label = std::make_shared<ui::Label>(ui::Rect{0, 0, c - 3, kRowHeight});
        label->setFont(ui::Font::systemFont(16));
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setText(platform::stringOr(dataArray[i], "sName"));
        rowView->addSubview(label);
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(self, handlers[k]);
        rowView->addGestureRecognizer(tap);
        column->addSubview(rowView);
        // The content height grows with each row: after 3 rows it is 60.
        column->setContentSize({c, kRowHeight * double(i + 1)});
        // The record keeps the label and the row's "ID" text; select writes both into locate_.
        rows_[size_t(k)].push_back({label, platform::stringOr(dataArray[i], "ID")});
    }
}

void KLRPickerView::choose(int level, ui::GestureRecognizer& g) {
    auto& records = rows_[size_t(level)];
    auto view = g.view();
    if (records.empty() || !view) return;
    // Holds the sheet while the delegate runs, since the delegate may drop its last reference.
    auto keep = self();
    int64_t r = view->tag();
    turnToRow(*columns_[size_t(level)], r);
    // The delegate may refill columns: walk a copy of the records.
    auto walk = records;
    for (size_t i = 0; i < walk.size(); ++i) {
        // select runs before the highlight. Only the tapped row turns orange; all the others are
        // cleared.
        if (int64_t(i) == r) {
            select(level, walk[i]);
            walk[i].labText->setBackgroundColor(style::kBrandOrange);
        } else {
            walk[i].labText->setBackgroundColor(ui::Color::clearColor());
        }
    }
}

// A choice in the last column is only recorded: nothing is removed and the delegate is not called.
void KLRPickerView::select(int level, const Row& row) {
    double w = ui::Screen::bounds().width();
    double height = panel_->contentSize().height;
    auto& loc = locate_;
    std::string name = row.labText->text();
    if (level == 3) {
        loc.sectionFourName = name;
        loc.sectionFourKey = row.sid;
        return;
    }
    removeRowViews(level + 1);
    // The choice of this column, and the columns to its right emptied.
    std::array<std::pair<std::optional<std::string>*, std::optional<std::string>*>, kColumns> pairs{
        {{&loc.sectionOneName, &loc.sectionOneKey},
         {&loc.sectionTwoName, &loc.sectionTwoKey},
         {&loc.sectionThreeName, &loc.sectionThreeKey},
         {&loc.sectionFourName, &loc.sectionFourKey}}};
    *pairs[size_t(level)].first = name;
    *pairs[size_t(level)].second = row.sid;
    // Names and keys to the right become empty strings, not empty optionals.
    for (int i = level + 1; i < kColumns; ++i) *pairs[size_t(i)].first = *pairs[size_t(i)].second = "";
    // The column is stored before the delegate is called, so the delegate can read it and fill
    // nCurItemIndex() + 1.
    nCurItemIndex_ = level;
    if (auto d = delegate()) d->CommonPickerSelectData(*this);
    // The panel widens to show the next column while keeping its current content height. With w =
    // 320: level 1 in mode 1 gives width 480 and offset 160 (columns 1 and 2 in view); level 2
    // gives width 640 and offset 320 (columns 2 and 3).
    if (level == 0) {
        panel_->setContentSize({w, height});
    } else if (level == 1 && nCurMode_ == 1) {
        panel_->setContentSize({1.5 * w, height});
        panel_->setContentOffset({w / 2, 0}, false);
    } else if (level == 2) {
        panel_->setContentSize({2 * w, height});
        panel_->setContentOffset({w, 0}, false);
    }
}

void KLRPickerView::btClickSave(ui::Control&) {
    // Holds the sheet through the delegate call, then slides it away.
    auto keep = self();
    if (auto d = delegate()) d->KLRPickerDidChangeDataStatus(*this);
    cancelPicker();
}
