#pragma once
// The multi-select sheet: a list of entries with check marks toggled by tapping; save reports the
// marked entries' IDs and names. The last entry is shown marked and never enters the result.
#include <memory>
#include <string>
#include <vector>

#include "app/Views/HZLocation.h"
#include "app/Views/KLRSectionPickerView.h"
#include "platform/foundation/Value.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

class CommonPickerMultSelectView;

class CommonPickerMultSelectDelegate {
public:
    virtual ~CommonPickerMultSelectDelegate() = default;
    // Saved: the result is in `locate()` (`sectionOneKey` IDs joined by ";", `sectionOneName` names
    // joined by "、").
    virtual void CommonPickerMultSelectStatus(CommonPickerMultSelectView&) {}
    // An entry was toggled.
    virtual void CommonPickerMultSelectData(CommonPickerMultSelectView&) {}
};

class CommonPickerMultSelectView : public BottomSheet {
public:
    static constexpr double kEntryHeight = 30;

    struct Entry {
        std::shared_ptr<ui::Label> labText;
        std::string sid;
        std::shared_ptr<ui::ImageView> imageView;
        bool status = false;
    };

    // Null when the layout file yields nothing. The kind is not used.
    static std::shared_ptr<CommonPickerMultSelectView> initWithStylePickerData(
        std::weak_ptr<CommonPickerMultSelectDelegate> delegate, int64_t kind);
    using BottomSheet::BottomSheet;

    // The IDs shown marked, joined by ";"; set before `createDataList`.
    void setStrBeGoodat(const std::string& ids) { strBeGoodat_ = ids; }
    const std::string& strBeGoodat() const { return strBeGoodat_; }
    // Builds the list from entries {"sName", "ID"}; the level is not used.
    void createDataList(int64_t level, const platform::Value& dataArray);
    void btClickFirstGestureReg(ui::GestureRecognizer& g);

    std::shared_ptr<CommonPickerMultSelectDelegate> delegate() const { return delegate_.lock(); }
    HZLocation& locate() { return locate_; }
    void setLocate(const HZLocation& l) { locate_ = l; }
    std::shared_ptr<ui::ScrollView> scrollView_one() const { return list_; }
    const std::vector<Entry>& mtbArrayFirst() const { return entries_; }

protected:
    void btClickSave(ui::Control&) override;

private:
    void showMark(Entry& entry);
    std::weak_ptr<CommonPickerMultSelectDelegate> delegate_;
    HZLocation locate_;
    std::string strBeGoodat_;
    std::shared_ptr<ui::ScrollView> list_;
    std::vector<Entry> entries_;
};
