#pragma once
// Bottom sheets over the platform's wheels: the section picker (one to three linked wheels over a
// nested list of named items) and the date picker. Both slide up and down over 0.3 s.
#include <memory>
#include <string>

#include "app/Views/HZLocation.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"
#include "platform/ui/Picker.h"

class KLRSectionPickerView;
class KLRDatePickerView;

class KLRSectionPickerDelegate {
public:
    virtual ~KLRSectionPickerDelegate() = default;
    virtual void pickerDidChangeSectionStatus(KLRSectionPickerView&) {}
};

class KLRDatePickerDelegate {
public:
    virtual ~KLRDatePickerDelegate() = default;
    virtual void pickerDidChangeDateStatus(KLRDatePickerView&) {}
};

// What both sheets share: the slide in and out, and the two buttons of their layout files.
class BottomSheet : public ui::View {
public:
    using ui::View::View;
    // Placed below the parent's bottom edge, screen-wide, then slid up until its bottom meets it.
    void showInView(const std::shared_ptr<ui::View>& view);
    // Slid down by its own height, then removed.
    void cancelPicker();
    std::shared_ptr<ui::Button> cancelButton() const { return cancel_; }
    std::shared_ptr<ui::Button> saveButton() const { return save_; }
    // The top bar holding the two buttons.
    std::shared_ptr<ui::View> viewTopNav() const { return topNav_; }

protected:
    // Adds the top bar with the two buttons and returns the area left below it.
    ui::Rect buildToolbar();
    virtual void btClickSave(ui::Control&) = 0;
    void btClickCancel(ui::Control&) { cancelPicker(); }

private:
    std::shared_ptr<ui::Button> cancel_, save_;
    std::shared_ptr<ui::View> topNav_;
};

class KLRSectionPickerView : public BottomSheet, public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    // Style 0 one wheel, 1 two, 2 three. Level-1 rows {"sName", "ID", "level2": [...]}; level-2
    // rows may carry "level3". Null when the layout file yields nothing.
    static std::shared_ptr<KLRSectionPickerView> initWithStyle(int32_t style, const platform::Value& pickerData,
                                                               std::weak_ptr<KLRSectionPickerDelegate> delegate);
    using BottomSheet::BottomSheet;

    std::shared_ptr<KLRSectionPickerDelegate> delegated() const { return delegated_.lock(); }
    std::shared_ptr<ui::PickerView> locatePicker() const { return locatePicker_.lock(); }
    void setLocatePicker(std::weak_ptr<ui::PickerView> p) { locatePicker_ = std::move(p); }
    int32_t pickerStyle() const { return pickerStyle_; }
    HZLocation& locate() { return locate_; }
    void setLocate(const HZLocation& l) { locate_ = l; }
    int64_t nPickerItemIndex() const { return nPickerItemIndex_; }
    void setNPickerItemIndex(int64_t i) { nPickerItemIndex_ = i; }
    const platform::Value& arraySectionOne() const { return one_; }
    const platform::Value& arraySectionTwo() const { return two_; }
    const platform::Value& arraySectionThree() const { return three_; }

    int64_t numberOfComponents(ui::PickerView&) override { return int64_t(pickerStyle_) + 1; }
    int64_t numberOfRows(ui::PickerView&, int64_t component) override;
    std::optional<double> rowHeightForComponent(ui::PickerView&, int64_t) override { return 30; }
    std::optional<std::string> titleForRow(ui::PickerView&, int64_t row, int64_t component) override;
    void didSelectRow(ui::PickerView&, int64_t row, int64_t component) override;
    // A centred label of the row's title, its font shrinking to fit.
    std::shared_ptr<ui::View> viewForRow(ui::PickerView&, int64_t row, int64_t component,
                                         std::shared_ptr<ui::View> reusing) override;

protected:
    void btClickSave(ui::Control&) override;

private:
    const platform::Value* level(int64_t component) const;
    void turnToMiddle(int64_t component, const platform::Value& rows);
    std::weak_ptr<KLRSectionPickerDelegate> delegated_;
    std::weak_ptr<ui::PickerView> locatePicker_;
    int32_t pickerStyle_ = 0;
    HZLocation locate_;
    int64_t nPickerItemIndex_ = 0;
    platform::Value one_ = platform::Value::array(), two_ = platform::Value::array(), three_ = platform::Value::array();
};

class KLRDatePickerView : public BottomSheet {
public:
    // The wheel starts at now cut to the style: 6 the month ("yyyy-MM"), 4 the minute
    // ("yyyy-MM-dd HH:mm"), any other the day ("yyyy-MM-dd").
    static std::shared_ptr<KLRDatePickerView> initWithStylePickerDate(std::weak_ptr<KLRDatePickerDelegate> delegate,
                                                                      int32_t dateStyle);
    using BottomSheet::BottomSheet;

    std::shared_ptr<KLRDatePickerDelegate> delegated() const { return delegated_.lock(); }
    std::shared_ptr<ui::DatePicker> locatePicker() const { return locatePicker_.lock(); }
    void setLocatePicker(std::weak_ptr<ui::DatePicker> p) { locatePicker_ = std::move(p); }
    // "yyyy-MM-dd" of the saved date; empty until the first save.
    const std::string& currentDate() const { return currentDate_; }
    int64_t nCurrType() const { return nCurrType_; }
    void setNCurrType(int64_t t) { nCurrType_ = t; }

protected:
    void btClickSave(ui::Control&) override;

private:
    std::weak_ptr<KLRDatePickerDelegate> delegated_;
    std::weak_ptr<ui::DatePicker> locatePicker_;
    std::string currentDate_;
    int64_t nCurrType_ = 0;
};
