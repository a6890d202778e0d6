#pragma once
// Wheel pickers and the date wheel.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"
#include "platform/ui/Control.h"

namespace ui {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int64_t numberOfComponents(PickerView&) = 0;
    virtual int64_t numberOfRows(PickerView&, int64_t component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::optional<std::string> titleForRow(PickerView&, int64_t /*row*/, int64_t /*component*/) {
        return std::nullopt;
    }
    virtual std::optional<double> widthForComponent(PickerView&, int64_t) { return std::nullopt; }
    virtual std::optional<double> rowHeightForComponent(PickerView&, int64_t) { return std::nullopt; }
    virtual void didSelectRow(PickerView&, int64_t /*row*/, int64_t /*component*/) {}
    // A view of its own for a row in place of the title; `reusing` is the view given earlier for
    // that row, if any.
    virtual std::shared_ptr<View> viewForRow(PickerView&, int64_t /*row*/, int64_t /*component*/,
                                             std::shared_ptr<View> /*reusing*/) {
        return nullptr;
    }
};

// Columns of rows; a vertical drag on a column turns it by whole rows and tells the delegate.
class PickerView : public View {
public:
    static constexpr double kRowHeight = 32;
    explicit PickerView(const Rect& frame = {0, 0, 320, 216});

    void setDataSource(std::weak_ptr<PickerViewDataSource> d) {
        dataSource_ = std::move(d);
        reloadAllComponents();
    }
    void setDelegate(std::weak_ptr<PickerViewDelegate> d) { delegate_ = std::move(d); }
    bool showsSelectionIndicator() const { return indicator_; }
    void setShowsSelectionIndicator(bool s) { indicator_ = s; }

    int64_t numberOfComponents() const { return int64_t(selected_.size()); }
    int64_t numberOfRowsInComponent(int64_t component) const;
    // -1 for a column without rows.
    int64_t selectedRowInComponent(int64_t component) const;
    // In code: tells no delegate.
    void selectRow(int64_t row, int64_t component, bool animated);
    void reloadAllComponents();
    void reloadComponent(int64_t component);
    std::optional<std::string> titleForRow(int64_t row, int64_t component);
    // The delegate's view for a row, sized to the row (null when it gives none).
    std::shared_ptr<View> viewForRow(int64_t row, int64_t component);
    double rowHeight(int64_t component);
    // The x range of a column.
    Rect rectForComponent(int64_t component);

    bool canDrag(Point delta) const override;
    void dragBegan(const Touch& touch) override;
    void dragEnded(const Touch& touch) override;

private:
    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    std::vector<int64_t> rows_, selected_;
    std::map<std::pair<int64_t, int64_t>, std::shared_ptr<View>> rowViews_;  // (component, row)
    bool indicator_ = false;
    int64_t dragComponent_ = -1;
    Point dragStart_;
};

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

// The date wheel: a date within optional bounds; a user's change sends ValueChanged.
class DatePicker : public Control {
public:
    explicit DatePicker(const Rect& frame = {0, 0, 320, 216});
    DatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(DatePickerMode m) { mode_ = m; }
    platform::Date date() const { return date_; }
    void setDate(platform::Date d, bool animated = false);
    std::optional<platform::Date> minimumDate() const { return min_; }
    void setMinimumDate(std::optional<platform::Date> d) {
        min_ = d;
        setDate(date_);
    }
    std::optional<platform::Date> maximumDate() const { return max_; }
    void setMaximumDate(std::optional<platform::Date> d) {
        max_ = d;
        setDate(date_);
    }
    int64_t minuteInterval() const { return minuteInterval_; }
    void setMinuteInterval(int64_t m) { minuteInterval_ = m; }
    // The user turning the wheels to a date: clamped to the bounds, ValueChanged when it changed.
    void userSelect(platform::Date d);

private:
    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    platform::Date date_;
    std::optional<platform::Date> min_, max_;
    int64_t minuteInterval_ = 1;
};

}  // namespace ui
