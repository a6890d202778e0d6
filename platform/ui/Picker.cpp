/*
 * Keeps for each column its row count and selected row, read from the data source on reload, and
 * asks the delegate for titles, views, widths and heights on each use. rows_ and selected_ are
 * resized together, only in reloadAllComponents, and numberOfComponents is their length. A drag
 * picks the column under its start and on release moves that column's selection by whole rows,
 * then tells the delegate.
 */
#include "platform/ui/Picker.h"

#include <algorithm>
#include <cmath>

namespace ui {

PickerView::PickerView(const Rect& frame) : View(frame) {}

int64_t PickerView::numberOfRowsInComponent(int64_t c) const {
    return c >= 0 && c < int64_t(rows_.size()) ? rows_[size_t(c)] : 0;
}

int64_t PickerView::selectedRowInComponent(int64_t c) const {
    return c >= 0 && c < int64_t(selected_.size()) ? selected_[size_t(c)] : -1;
}

void PickerView::selectRow(int64_t row, int64_t c, bool) {
    if (c < 0 || c >= int64_t(selected_.size()) || rows_[size_t(c)] == 0) return;
    // Example: row 9 in a 5-row column selects row 4.
    selected_[size_t(c)] = std::clamp<int64_t>(row, 0, rows_[size_t(c)] - 1);
}

void PickerView::reloadAllComponents() {
    auto ds = dataSource_.lock();
    int64_t count = ds ? std::max<int64_t>(0, ds->numberOfComponents(*this)) : 0;
    rows_.resize(size_t(count), 0);
    selected_.resize(size_t(count), 0);
    for (int64_t c = 0; c < count; ++c) reloadComponent(c);
}

void PickerView::reloadComponent(int64_t c) {
    auto ds = dataSource_.lock();
    if (!ds || c < 0 || c >= int64_t(rows_.size())) return;
    int64_t n = std::max<int64_t>(0, ds->numberOfRows(*this, c));
    rows_[size_t(c)] = n;
    // The old selection survives a reload while still in range; an emptied column selects -1.
    selected_[size_t(c)] = n == 0 ? -1 : std::clamp<int64_t>(selected_[size_t(c)], 0, n - 1);
}

std::optional<std::string> PickerView::titleForRow(int64_t row, int64_t c) {
    auto d = delegate_.lock();
    return d ? d->titleForRow(*this, row, c) : std::nullopt;
}

std::shared_ptr<View> PickerView::viewForRow(int64_t row, int64_t c) {
    auto d = delegate_.lock();
    if (!d) return nullptr;
    // The last view for each (column, row) is kept and handed back to the delegate for reuse, then
    // sized 8 points narrower than its column.
    auto& cached = rowViews_[{c, row}];
    cached = d->viewForRow(*this, row, c, cached);
    if (cached) cached->setFrame({0, 0, rectForComponent(c).width() - 8, rowHeight(c)});
    return cached;
}

double PickerView::rowHeight(int64_t c) {
    auto d = delegate_.lock();
    return (d ? d->rowHeightForComponent(*this, c) : std::nullopt).value_or(kRowHeight);
}

Rect PickerView::rectForComponent(int64_t c) {
    auto d = delegate_.lock();
    int64_t n = numberOfComponents();
    double x = 0;
    for (int64_t i = 0; i < n; ++i) {
        // Columns the delegate gives no width share the bounds equally: 3 columns on 300 points
        // are 100 each, column 2 starting at x 200.
        double w = (d ? d->widthForComponent(*this, i) : std::nullopt).value_or(bounds().width() / double(n));
        if (i == c) return {x, 0, w, bounds().height()};
        x += w;
    }
    // A column out of range gives an empty rect.
    return {};
}

bool PickerView::canDrag(Point delta) const { return std::fabs(delta.y) > std::fabs(delta.x); }

void PickerView::dragBegan(const Touch& touch) {
    Point p = touch.locationIn(this);
    dragStart_ = touch.locationInWindow;
    dragComponent_ = -1;
    // The touch is tested at the view's middle height, so only its x decides the column.
    for (int64_t c = 0; c < numberOfComponents(); ++c)
        if (rectForComponent(c).contains({p.x, bounds().height() / 2})) dragComponent_ = c;
}

void PickerView::dragEnded(const Touch& touch) {
    int64_t c = dragComponent_;
    dragComponent_ = -1;
    if (c < 0 || rows_[size_t(c)] == 0) return;
    double dy = touch.locationInWindow.y - dragStart_.y;
    // Dragging up moves to later rows: 70 points up with 32-point rows rounds 2.19 to 2 rows.
    int64_t moved = int64_t(std::lround(-dy / rowHeight(c)));
    int64_t row = std::clamp<int64_t>(selected_[size_t(c)] + moved, 0, rows_[size_t(c)] - 1);
    if (row == selected_[size_t(c)]) return;
    selected_[size_t(c)] = row;
    // Holds the picker alive while the delegate runs.
    auto keep = weak_from_this().lock();
    if (auto d = delegate_.lock()) d->didSelectRow(*this, row, c);
}

DatePicker::DatePicker(const Rect& frame) : Control(frame), date_(platform::Date::now()) {}

void DatePicker::setDate(platform::Date d, bool) {
    if (min_ && d < *min_) d = *min_;
    if (max_ && d > *max_) d = *max_;
    date_ = d;
}

void DatePicker::userSelect(platform::Date d) {
    auto before = date_;
    setDate(d);
    if (date_ != before) sendActionsForControlEvents(ValueChanged);
}

}  // namespace ui
