/*
 * Shows a bottom sheet, full screen width and 260 high, with a scrollable list of choices that
 * each carry a check mark, and reports the marked IDs and names to a delegate.
 * initWithStylePickerData loads the sheet from the layout entry that a static initializer
 * registers, attaches the delegate and places a scroll list under the toolbar. createDataList then
 * fills the list from objects with `sName` and `ID`, starting marked those whose ID appears in the
 * semicolon-separated strBeGoodat_. A tap toggles one row and tells the delegate. Saving joins the
 * marked rows, except the last one, into locate_ and closes the sheet.
 */
#include "app/Shell/CommonPickerMultSelectView.h"

#include <algorithm>

#include "app/Views/Style.h"
#include "platform/foundation/ValueHelpers.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace {

constexpr double kSheetHeight = 260;
constexpr const char* kMark = "MainIndex_personalInfo_Selected";

const bool layoutsCommonPickerMultSelectViewRegistered = [] {
    ui::LayoutRegistry::add("CommonPickerMultSelectView", [](ui::Responder*) {
        auto sheet =
            std::make_shared<CommonPickerMultSelectView>(ui::Rect{0, 0, ui::Screen::bounds().width(), kSheetHeight});
        sheet->setBackgroundColor(ui::Color::whiteColor());
        return std::static_pointer_cast<ui::View>(sheet);
    });
    return true;
}();

// Keeps empty pieces: `a;;b` gives a, an empty piece and b.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// `s` without leading and trailing copies of `sep`.
std::string trim(const std::string& s, const std::string& sep) {
    // Works in bytes, so the multi-byte `、` trims as well as `;`: trim("3;7;", ";") gives `3;7`.
    size_t b = 0, e = s.size();
    while (b + sep.size() <= e && s.compare(b, sep.size(), sep) == 0) b += sep.size();
    while (e >= b + sep.size() && s.compare(e - sep.size(), sep.size(), sep) == 0) e -= sep.size();
    return s.substr(b, e - b);
}

}  // namespace

std::shared_ptr<CommonPickerMultSelectView> CommonPickerMultSelectView::initWithStylePickerData(
    std::weak_ptr<CommonPickerMultSelectDelegate> delegate, int64_t) {
    (void)layoutsCommonPickerMultSelectViewRegistered;
    auto sheet = std::dynamic_pointer_cast<CommonPickerMultSelectView>(
        ui::LayoutRegistry::load("CommonPickerMultSelectView", nullptr));
    // Null when the registry does not yield this class. No list is built then.
    if (!sheet) return nullptr;
    sheet->delegate_ = std::move(delegate);
    ui::Rect below = sheet->buildToolbar();
    sheet->list_ = std::make_shared<ui::ScrollView>(
        ui::Rect{0, below.y(), ui::Screen::bounds().width(), sheet->frame().height() - below.y()});
    sheet->list_->setClipsToBounds(true);
    sheet->addSubview(sheet->list_);
    sheet->entries_.reserve(1);
    return sheet;
}

void CommonPickerMultSelectView::showMark(Entry& entry) {
    entry.imageView->setImage(entry.status ? ui::Image::named(kMark) : nullptr);
}

void CommonPickerMultSelectView::createDataList(int64_t, const platform::Value& dataArray) {
    entries_.clear();
    auto marked = split(strBeGoodat_, ';');
    if (!dataArray.is_array()) return;
    double w = ui::Screen::bounds().width();
    size_t n = dataArray.size();
    auto self = std::static_pointer_cast<CommonPickerMultSelectView>(shared_from_this());
    for (size_t i = 0; i < n; ++i) {
        auto entryView = std::make_shared<ui::View>(ui::Rect{0, kEntryHeight * double(i), w, kEntryHeight});
        // The tag is the entry's index, which the tap handler uses to find the entry a tap belongs
        // to.
        entryView->setTag(int64_t(i));
        auto line = std::make_shared<ui::View>(ui::Rect{0, 29, w, 1});
        line->setBackgroundColor(style::kLine);
        entryView->addSubview(line);
        auto label = std::make_shared<ui::Label>(ui::Rect{20, 0, w - 60, 29});
        label->setFont(ui::Font::systemFont(17));
        label->setTextAlignment(ui::TextAlignment::Left);
        label->setText(platform::stringOr(dataArray[i], "sName"));
        entryView->addSubview(label);
        auto mark = std::make_shared<ui::ImageView>(ui::Rect{w - 40, (29 - 20) / 2.0, 20, 20});
        entryView->addSubview(mark);
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(self, &CommonPickerMultSelectView::btClickFirstGestureReg);
        entryView->addGestureRecognizer(tap);
        list_->addSubview(entryView);
        list_->setContentSize({w, kEntryHeight * double(n)});
        std::string id = platform::stringOr(dataArray[i], "ID");
        // The last entry always starts marked. The others start marked only when their ID is among
        // the pieces of strBeGoodat_.
        bool on = i + 1 == n || std::find(marked.begin(), marked.end(), id) != marked.end();
        entries_.push_back({label, id, mark, on});
        showMark(entries_.back());
    }
}

void CommonPickerMultSelectView::btClickFirstGestureReg(ui::GestureRecognizer& g) {
    auto view = g.view();
    // A view whose tag is out of range of entries_ is ignored.
    if (!view || view->tag() < 0 || view->tag() >= int64_t(entries_.size())) return;
    auto& entry = entries_[size_t(view->tag())];
    entry.status = !entry.status;
    showMark(entry);
    // The delegate is told of every toggle, before any save.
    if (auto d = delegate()) d->CommonPickerMultSelectData(*this);
}

void CommonPickerMultSelectView::btClickSave(ui::Control&) {
    // Holds the sheet in a shared pointer across the delegate call and cancelPicker.
    auto keep = self();
    std::string ids, names;
    // The last entry stands for itself and is never part of the result.
    for (size_t i = 0; i + 1 < entries_.size(); ++i) {
        if (!entries_[i].status) continue;
        ids.append(entries_[i].sid).append(";");
        names.append(entries_[i].labText->text()).append("、");
    }
    // Marked rows A (ID 3) and C (ID 7) give `3;7` and `A、C`. With none marked, both fields are
    // empty.
    locate_.sectionOneKey = trim(ids, ";");
    locate_.sectionOneName = trim(names, "、");
    if (auto d = delegate()) d->CommonPickerMultSelectStatus(*this);
    cancelPicker();
}
