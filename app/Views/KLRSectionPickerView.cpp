/*
 * Provides the shared bottom-sheet mechanics and two sheets built on them. Each sheet comes from a
 * layout factory (white, screen-wide, a 44-high toolbar over a 216-high wheel), then gets its
 * cancel and save toolbar and its delegate. The section sheet feeds its wheel from up to three
 * nested levels of records ("level2" inside a first-level record, "level3" inside a second-level
 * one) and keeps the chosen names and keys in locate_. The date sheet starts at the current time,
 * cut to its pattern. showInView slides a sheet up; cancelPicker slides it down and removes it.
 */
#include "app/Views/KLRSectionPickerView.h"

#include "app/Views/Style.h"

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace {

constexpr double kToolbarHeight = 44;
constexpr double kWheelHeight = 216;
constexpr double kSlide = 0.3;

template <class Sheet, class Wheel>
std::shared_ptr<ui::View> buildSheet() {
    // The sheet is 260 high: toolbar plus wheel. The wheel is stored with setLocatePicker so the
    // sheet can reach it later.
    auto sheet = std::make_shared<Sheet>(ui::Rect{0, 0, ui::Screen::bounds().width(), kToolbarHeight + kWheelHeight});
    sheet->setBackgroundColor(ui::Color::whiteColor());
    auto wheel = std::make_shared<Wheel>(ui::Rect{0, kToolbarHeight, sheet->bounds().width(), kWheelHeight});
    sheet->addSubview(wheel);
    sheet->setLocatePicker(wheel);
    return sheet;
}

const bool layoutsKLRSectionPickerViewRegistered = [] {
    ui::LayoutRegistry::add("KLRSectionPickerView",
                            [](ui::Responder*) { return buildSheet<KLRSectionPickerView, ui::PickerView>(); });
    ui::LayoutRegistry::add("KLRDatePickerView",
                            [](ui::Responder*) { return buildSheet<KLRDatePickerView, ui::DatePicker>(); });
    return true;
}();

// A missing key or a null value gives no text, and a string is returned as is. Any other value
// gives its dump, so the number 12 becomes "12".
std::optional<std::string> text(const platform::Value& row, const char* key) {
    if (!row.is_object() || !row.contains(key)) return std::nullopt;
    auto& v = row[key];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return std::nullopt;
    return v.dump();
}

// Gives the nested array or an empty one, so callers can size and index the result without type
// checks.
platform::Value list(const platform::Value& row, const char* key) {
    if (row.is_object() && row.contains(key) && row[key].is_array()) return row[key];
    return platform::Value::array();
}

// Both fields are always overwritten; a missing value leaves an empty optional.
void record(const platform::Value& row, std::optional<std::string>& name, std::optional<std::string>& key) {
    name = text(row, "sName");
    key = text(row, "ID");
}

}  // namespace

// ---- BottomSheet ----

ui::Rect BottomSheet::buildToolbar() {
    // Cancel sits on the left and save on the right, each 60 wide. The return value is the area
    // below the toolbar: for a 260-high sheet, {0, 44, w, 216}.
    double w = bounds().width();
    cancel_ = ui::Button::withType(ui::ButtonType::System);
    cancel_->setTitle("取消");
    cancel_->setFrame({0, 0, 60, kToolbarHeight});
    save_ = ui::Button::withType(ui::ButtonType::System);
    save_->setTitle("确定");
    save_->setFrame({w - 60, 0, 60, kToolbarHeight});
    // The targets capture only a weak reference, so a tap after the sheet is gone does nothing.
    // btClickSave is virtual, so each sheet's own save runs.
    std::weak_ptr<ui::View> weak = self();
    cancel_->addTarget(
        std::weak_ptr<void>(self()),
        [weak](ui::Control& c) {
            if (auto s = std::static_pointer_cast<BottomSheet>(weak.lock())) s->btClickCancel(c);
        },
        ui::TouchUpInside);
    save_->addTarget(
        std::weak_ptr<void>(self()),
        [weak](ui::Control& c) {
            if (auto s = std::static_pointer_cast<BottomSheet>(weak.lock())) s->btClickSave(c);
        },
        ui::TouchUpInside);
    topNav_ = std::make_shared<ui::View>(ui::Rect{0, 0, w, kToolbarHeight});
    topNav_->setBackgroundColor(style::kPageBackground);
    topNav_->addSubview(cancel_);
    topNav_->addSubview(save_);
    addSubview(topNav_);
    return {0, kToolbarHeight, w, bounds().height() - kToolbarHeight};
}

void BottomSheet::showInView(const std::shared_ptr<ui::View>& view) {
    if (!view) return;
    // The sheet starts just below the parent's bottom edge, then rises by its own height over 0.3
    // s. For a parent 600 high and a sheet 260 high, y goes from 600 to 340. A null parent does
    // nothing.
    double h = frame().height();
    double parentH = view->bounds().height();
    setFrame({0, parentH, ui::Screen::bounds().width(), h});
    view->addSubview(self());
    ui::View::animate(kSlide, [&] { setFrame({0, parentH - h, ui::Screen::bounds().width(), h}); });
}

void BottomSheet::cancelPicker() {
    // The sheet slides down by its own height and is removed in the completion. The completion
    // holds a weak reference, so it does nothing if the sheet is already gone.
    ui::Rect f = frame();
    std::weak_ptr<ui::View> weak = self();
    ui::View::animate(
        kSlide, [&] { setFrame(f.offsetBy(0, f.height())); },
        [weak](bool) {
            if (auto s = weak.lock()) s->removeFromSuperview();
        });
}

// ---- KLRSectionPickerView ----

std::shared_ptr<KLRSectionPickerView> KLRSectionPickerView::initWithStyle(
    int32_t style, const platform::Value& pickerData, std::weak_ptr<KLRSectionPickerDelegate> delegate) {
    (void)layoutsKLRSectionPickerViewRegistered;
    // Null when the registry yields no KLRSectionPickerView. Data that is no array is treated as
    // an empty first level.
    auto sheet =
        std::dynamic_pointer_cast<KLRSectionPickerView>(ui::LayoutRegistry::load("KLRSectionPickerView", nullptr));
    if (!sheet) return nullptr;
    sheet->buildToolbar();
    sheet->delegated_ = std::move(delegate);
    sheet->pickerStyle_ = style;
    sheet->one_ = pickerData.is_array() ? pickerData : platform::Value::array();
    // The first rows of every level in use.
    auto& loc = sheet->locate_;
    // Seeds locate_ with the first record of each level in use: style 0 uses level one only, 1
    // adds level two and 2 adds level three. Seeding stops at the first empty level.
    if (!sheet->one_.empty()) {
        record(sheet->one_[0], loc.sectionOneName, loc.sectionOneKey);
        if (style >= 1) {
            sheet->two_ = list(sheet->one_[0], "level2");
            if (!sheet->two_.empty()) {
                record(sheet->two_[0], loc.sectionTwoName, loc.sectionTwoKey);
                if (style >= 2) {
                    sheet->three_ = list(sheet->two_[0], "level3");
                    if (!sheet->three_.empty()) record(sheet->three_[0], loc.sectionThreeName, loc.sectionThreeKey);
                }
            }
        }
    }
    // The wheel's delegate and data source are set only after the levels are filled, so its first
    // load sees them.
    if (auto wheel = sheet->locatePicker()) {
        auto self = sheet;
        wheel->setDelegate(std::static_pointer_cast<ui::PickerViewDelegate>(self));
        wheel->setDataSource(std::static_pointer_cast<ui::PickerViewDataSource>(self));
    }
    return sheet;
}

// Maps a wheel column to its level. Any other column gives null, which means no rows and empty
// titles.
const platform::Value* KLRSectionPickerView::level(int64_t component) const {
    switch (component) {
        case 0:
            return &one_;
        case 1:
            return &two_;
        case 2:
            return &three_;
        default:
            return nullptr;
    }
}

int64_t KLRSectionPickerView::numberOfRows(ui::PickerView&, int64_t component) {
    auto rows = level(component);
    return rows ? int64_t(rows->size()) : 0;
}

std::optional<std::string> KLRSectionPickerView::titleForRow(ui::PickerView&, int64_t row, int64_t component) {
    auto rows = level(component);
    // Out-of-range rows and columns get an empty title.
    if (!rows || row < 0 || row >= int64_t(rows->size())) return std::string();
    return text((*rows)[size_t(row)], "sName").value_or("");
}

std::shared_ptr<ui::View> KLRSectionPickerView::viewForRow(ui::PickerView& wheel, int64_t row, int64_t component,
                                                           std::shared_ptr<ui::View> reusing) {
    // A reused view is kept when it is a label; otherwise a new centred label is built.
    auto label = std::dynamic_pointer_cast<ui::Label>(reusing);
    if (!label) {
        label = std::make_shared<ui::Label>();
        label->setFont(ui::Font::systemFont(16));
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setBackgroundColor(ui::Color::clearColor());
        label->setAdjustsFontSizeToFitWidth(true);
    }
    label->setText(titleForRow(wheel, row, component).value_or(""));
    return label;
}

// Reloads the column, then selects its middle row, animated: 5 rows give row 2, 4 rows give 2, and
// 0 rows give 0.
void KLRSectionPickerView::turnToMiddle(int64_t component, const platform::Value& rows) {
    auto wheel = locatePicker();
    if (!wheel) return;
    wheel->reloadComponent(component);
    wheel->selectRow(int64_t(rows.size() / 2), component, true);
}

// Choosing a row records it. A higher level then reloads the columns below it, turns them to their
// middle rows and records those middle records. For example, a level two of 5 records turns column
// 1 to row 2 and records two_[2]. Rows out of range, and columns beyond the style, are ignored.
void KLRSectionPickerView::didSelectRow(ui::PickerView&, int64_t row, int64_t component) {
    auto& loc = locate_;
    if (component == 0 && row >= 0 && row < int64_t(one_.size())) {
        record(one_[size_t(row)], loc.sectionOneName, loc.sectionOneKey);
        if (pickerStyle_ < 1) return;
        two_ = list(one_[size_t(row)], "level2");
        turnToMiddle(1, two_);
        // An empty second level stops here: column 2 and the second and third entries of locate_
        // are left as they were.
        if (two_.empty()) return;
        auto& middle = two_[two_.size() / 2];
        record(middle, loc.sectionTwoName, loc.sectionTwoKey);
        if (pickerStyle_ < 2) return;
        three_ = list(middle, "level3");
        turnToMiddle(2, three_);
        if (!three_.empty()) record(three_[three_.size() / 2], loc.sectionThreeName, loc.sectionThreeKey);
    } else if (component == 1 && pickerStyle_ >= 1 && row >= 0 && row < int64_t(two_.size())) {
        record(two_[size_t(row)], loc.sectionTwoName, loc.sectionTwoKey);
        if (pickerStyle_ < 2) return;
        three_ = list(two_[size_t(row)], "level3");
        turnToMiddle(2, three_);
        if (!three_.empty()) record(three_[three_.size() / 2], loc.sectionThreeName, loc.sectionThreeKey);
    } else if (component == 2 && pickerStyle_ >= 2 && row >= 0 && row < int64_t(three_.size())) {
        record(three_[size_t(row)], loc.sectionThreeName, loc.sectionThreeKey);
    }
}

void KLRSectionPickerView::btClickSave(ui::Control&) {
    // Holds the sheet through the delegate call, then slides it away.
    auto keep = self();
    if (auto d = delegated()) d->pickerDidChangeSectionStatus(*this);
    cancelPicker();
}

// ---- KLRDatePickerView ----

std::shared_ptr<KLRDatePickerView> KLRDatePickerView::initWithStylePickerDate(
    std::weak_ptr<KLRDatePickerDelegate> delegate, int32_t dateStyle) {
    (void)layoutsKLRSectionPickerViewRegistered;
    auto sheet = std::dynamic_pointer_cast<KLRDatePickerView>(ui::LayoutRegistry::load("KLRDatePickerView", nullptr));
    if (!sheet) return nullptr;
    sheet->buildToolbar();
    sheet->delegated_ = std::move(delegate);
    // Style 6 shows year and month, style 4 adds the time, and any other style shows the date. Now
    // is formatted with the pattern and parsed back, so parts the pattern leaves out do not carry
    // over; a failed parse keeps now as it is.
    const char* pattern = dateStyle == 6 ? "yyyy-MM" : dateStyle == 4 ? "yyyy-MM-dd HH:mm" : "yyyy-MM-dd";
    auto now = platform::Date::now();
    auto cut = platform::parseDate(platform::formatDate(now, pattern), pattern).value_or(now);
    if (auto wheel = sheet->locatePicker()) {
        wheel->setDate(cut);
        wheel->setDatePickerMode(ui::DatePickerMode::Date);
    }
    return sheet;
}

void KLRDatePickerView::btClickSave(ui::Control&) {
    auto keep = self();
    // The chosen date is stored as "yyyy-MM-dd" whatever the style, before the delegate reads it.
    if (auto wheel = locatePicker()) currentDate_ = platform::formatDate(wheel->date(), "yyyy-MM-dd");
    if (auto d = delegated()) d->pickerDidChangeDateStatus(*this);
    cancelPicker();
}
