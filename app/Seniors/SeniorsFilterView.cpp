/*
 * Builds the filter panel in code (a tab bar over a clipped content area) and runs its three-level
 * pick. A tab tap calls switchSearchList; a cached or fetched list goes through createDataList
 * into rows; a row tap stores an id, shows the title and tells the owner. The four ids,
 * nCurClickTag_ and the two Row vectors are shared state: the ids decide which tabs open,
 * nCurClickTag_ decides where a reply's list goes and which id a first-list tap fills, and each
 * Row vector maps a row's tag to its id. Requests go through bLL() and return to
 * responseUpdateData.
 */
#include "app/Seniors/SeniorsFilterView.h"

#include <algorithm>
#include <cmath>

#include "app/Seniors/SeniorsShared.h"
#include "app/Common/CommonData.h"
#include "app/Common/Utility.h"
#include "platform/foundation/ValueHelpers.h"

namespace {

const ui::Color kChosen = ui::Color::rgb255(240, 133, 25);
const ui::Color kTitleGrey = ui::Color::gray(0.6);
const ui::Color kRowText = ui::Color::gray(41.0 / 255);
const ui::Color kRowLine = ui::Color::gray(229.0 / 255);
// kArrowWidth matches the arrow image width set in build; kArrowGap is the space layoutSubviews
// leaves between a title and its arrow.
constexpr double kArrowWidth = 10, kArrowGap = 4;

const bool layoutsSeniorsFilterViewRegistered = [] {
    ui::LayoutRegistry::add("SeniorsFilterView", SeniorsFilterView::build);
    return true;
}();

using seniors::screenWidth;

// The title width of a chosen name: 20 points per two display units, at most a third of the
// screen less the arrow's room.
double titleWidth(const std::string& name) {
    // Example with screenWidth() at 375: a value of 7 from convertToInt gives ceil(3.5) * 20 = 80,
    // which is under the cap of 125 - 35 = 90. A value of 12 gives 120, which is capped to 90.
    const double wanted = std::ceil(Utility::convertToInt(name) / 2.0) * 20;
    return std::trunc(std::min(wanted, screenWidth() / 3 - 35));
}

}  // namespace

// ---- Layout file: the tab bar over the lists' container.

std::shared_ptr<ui::View> SeniorsFilterView::build(ui::Responder*) {
    const auto screen = ui::Screen::bounds();
    const double w = screen.width();
    auto panel = std::make_shared<SeniorsFilterView>(screen);
    auto bar = std::make_shared<ui::View>(ui::Rect{0, 0, w, kBarHeight});
    bar->setBackgroundColor(ui::Color::whiteColor());
    auto line = std::make_shared<ui::View>(ui::Rect{0, kBarHeight - 1, w, 1});
    line->setBackgroundColor(kRowLine);
    bar->addSubview(line);
    // Pointers to the member slots let one loop fill each tab's area, label and arrow in the order
    // province, university, speciality. tab() and the tags set in initView use the same order.
    std::weak_ptr<ui::View>* areas[] = {&panel->viewProvince_, &panel->viewUniversity_, &panel->viewSpeciality_};
    std::weak_ptr<ui::Label>* labels[] = {&panel->labProvince_, &panel->labUniversity_, &panel->labSpecialit_};
    std::weak_ptr<ui::ImageView>* arrows[] = {&panel->imgViewProvince_, &panel->imgViewUniversity_,
                                              &panel->imgViewSpecialit_};
    const char* titles[] = {"省", "学校", "专业"};
    for (int i = 0; i < 3; ++i) {
        // Each area is a third of the width and one point shorter than the bar, so the bar's
        // bottom line stays visible.
        auto area = std::make_shared<ui::View>(ui::Rect{i * w / 3, 0, w / 3, kBarHeight - 1});
        // The starting width of 40 is replaced in layoutSubviews by the tab's width constraint.
        auto label = std::make_shared<ui::Label>(ui::Rect{0, 16, 40, 20});
        label->setFont(ui::Font::systemFont(16));
        label->setTextColor(kTitleGrey);
        label->setText(titles[i]);
        auto arrow = std::make_shared<ui::ImageView>(ui::Rect{0, 23, kArrowWidth, 6});
        arrow->setImage(Utility::getImageFromNamed("SeniorsFilter_Arrow"));
        arrow->setHighlightedImage(Utility::getImageFromNamed("SeniorsFilter_Arrow_Sel"));
        area->addSubview(label);
        area->addSubview(arrow);
        bar->addSubview(area);
        *areas[i] = area;
        *labels[i] = label;
        *arrows[i] = arrow;
    }
    auto content = std::make_shared<ui::View>(ui::Rect{0, kBarHeight, w, screen.height() - kBarHeight});
    content->setClipsToBounds(true);
    panel->addSubview(bar);
    panel->addSubview(content);
    panel->viewFilterBar_ = bar;
    panel->viewShowContent_ = content;
    return panel;
}

std::shared_ptr<SeniorsFilterView> SeniorsFilterView::loadFromNib() {
    (void)layoutsSeniorsFilterViewRegistered;
    return std::dynamic_pointer_cast<SeniorsFilterView>(ui::LayoutRegistry::load("SeniorsFilterView", nullptr));
}

std::shared_ptr<SeniorsFilterView> SeniorsFilterView::selfFilter() {
    return std::static_pointer_cast<SeniorsFilterView>(self());
}

void SeniorsFilterView::layoutSubviews() {
    // The title, the gap and the arrow are centred as one group. Example: an area 125 wide with a
    // width of 20 gives x = (125 - 20 - 4 - 10) / 2 = 45.5, and the arrow then starts at 69.5. A
    // tab whose label has no superview, or which has no arrow, is skipped.
    for (int64_t i = 0; i < 3; ++i) {
        auto t = tab(i);
        auto area = t.label ? t.label->superview() : nullptr;
        if (!area || !t.arrow) continue;
        const double width = t.width->constant;
        const double x = (area->bounds().width() - width - kArrowGap - kArrowWidth) / 2;
        auto f = t.label->frame();
        t.label->setFrame({x, f.y(), width, f.height()});
        f = t.arrow->frame();
        t.arrow->setFrame({x + width + kArrowGap, f.y(), f.width(), f.height()});
    }
}

void SeniorsFilterView::initView() {
    setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.45));
    initCommonBll();
    mtbArrayFirst_.clear();
    mtbArraySecond_.clear();
    auto me = selfFilter();
    const std::shared_ptr<ui::View> areas[] = {viewProvince(), viewUniversity(), viewSpeciality()};
    for (int64_t i = 0; i < 3; ++i) {
        if (!areas[i]) continue;
        // The tag is the tab index that btClickGestureReg reads back from the tapped area.
        areas[i]->setTag(i);
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(me, &SeniorsFilterView::btClickGestureReg);
        areas[i]->addGestureRecognizer(tap);
    }
    const auto screen = ui::Screen::bounds();
    // The starting height leaves out 64 points plus the bar; createDataList later sets each list's
    // frame from the panel's own height.
    const ui::Rect listFrame{0, 0, screen.width(), screen.height() - 64 - kBarHeight};
    scrollView_two_ = std::make_shared<ui::ScrollView>(listFrame);
    scrollView_one_ = std::make_shared<ui::ScrollView>(listFrame);
    // The second list is added first, so the first list lies above it within the content area.
    for (const auto& list : {scrollView_two_, scrollView_one_}) {
        list->setBackgroundColor(ui::Color::whiteColor());
        if (auto content = viewShowContent()) content->addSubview(list);
    }
    layoutSubviews();
}

// ---- Tabs

SeniorsFilterView::Tab SeniorsFilterView::tab(int64_t index) {
    // Any index other than 0 or 1 falls to the speciality tab. The rest widths equal the starting
    // constants of the width constraints.
    switch (index) {
        case 0:
            return {labProvince(), imgViewProvince(), &layoutConProvinceWidth_, "省", 20};
        case 1:
            return {labUniversity(), imgViewUniversity(), &layoutConUniversityWidth_, "学校", 40};
        default:
            return {labSpecialit(), imgViewSpecialit(), &layoutConSpecialitWidth_, "专业", 40};
    }
}

// Restores the default title, the grey colour, the plain arrow and the rest width; it does not lay
// out, so its callers do that.
void SeniorsFilterView::resetTitle(int64_t index) {
    auto t = tab(index);
    if (t.label) {
        t.label->setText(t.title);
        t.label->setTextColor(kTitleGrey);
    }
    if (t.arrow) t.arrow->setHighlighted(false);
    t.width->constant = t.restWidth;
}

void SeniorsFilterView::showChoice(int64_t index, const std::string& name) {
    auto t = tab(index);
    if (t.label) {
        t.label->setText(name);
        t.label->setTextColor(kChosen);
    }
    if (t.arrow) t.arrow->setHighlighted(true);
    // The width comes from titleWidth, so a long name is clipped to a third of the screen less the
    // arrow's room.
    t.width->constant = titleWidth(name);
    layoutSubviews();
}

// Clears the chosen ids at and below the tab: tab 0 clears all four; tab 1 clears university,
// college and speciality; tab 2 clears only the speciality and keeps the college. Titles are reset
// from the tab onward. An index outside 0 to 2 changes nothing.
void SeniorsFilterView::resetLabText(int64_t tab) {
    if (tab < 0 || tab > 2) return;
    if (tab == 0) sProvince_.clear();
    if (tab <= 1) {
        sUniversity_.clear();
        sCollege_.clear();
    }
    sSpecialit_.clear();
    for (int64_t i = tab; i < 3; ++i) resetTitle(i);
    layoutSubviews();
}

void SeniorsFilterView::clearData() {
    // The second list is emptied first; the first list's call then sets both frames for the
    // current tab.
    createDataList(1, platform::Value::array());
    createDataList(0, platform::Value::array());
    resetLabText(0);
}

void SeniorsFilterView::showContent(bool shown) {
    if (auto content = viewShowContent()) content->setHidden(!shown);
    if (scrollView_one_) scrollView_one_->setHidden(!shown);
    if (scrollView_two_) scrollView_two_->setHidden(!shown);
}

void SeniorsFilterView::hideOrderTalkView(ui::GestureRecognizer&) {
    if (auto owner = delegate()) owner->changeViewFrame();
}

void SeniorsFilterView::btClickGestureReg(ui::GestureRecognizer& tap) {
    auto area = tap.view();
    if (!area) return;
    const int64_t index = area->tag();
    // A level opens once the levels above it are chosen.
    if (index == 0 || (index == 1 && !sProvince_.empty()) ||
        (index == 2 && !sUniversity_.empty() && !sProvince_.empty()))
        switchSearchList(index);
}

void SeniorsFilterView::switchSearchList(int64_t tab) {
    // nCurClickTag_ is set before any request, so the reply and later row taps are handled for
    // this tab.
    nCurClickTag_ = uint64_t(tab);
    resetLabText(tab);
    if (tab == 0) {
        const auto& cached = CommonData::getCommonData().arrayProvince();
        // The province list is taken from the CommonData cache only when it is a non-empty array;
        // otherwise it is fetched.
        if (cached && cached->is_array() && !cached->empty()) {
            createDataList(0, *cached);
        } else {
            showLoading();
            bLL()->searchSeniors_senior_getProvinceListInfo();
        }
    } else if (tab == 1 && !sProvince_.empty()) {
        showLoading();
        bLL()->searchSeniors_senior_getUniversityListInfo(sProvince_);
    } else if (tab == 2 && !sUniversity_.empty()) {
        showLoading();
        bLL()->searchSeniors_senior_getCollegeListInfo(sUniversity_);
    }
    // The owner is asked to show the panel whichever branch ran, including one that sent no
    // request.
    if (auto owner = delegate()) owner->showViewFrame();
}

// ---- Lists

void SeniorsFilterView::createDataList(int list, const platform::Value& dataArray) {
    if (!scrollView_one_ || !scrollView_two_) return;
    const double w = screenWidth(), h = bounds().height();
    auto clear = [](ui::ScrollView& view, std::vector<Row>& rows) {
        rows.clear();
        for (auto& old : std::vector<std::shared_ptr<ui::View>>(view.subviews())) old->removeFromSuperview();
    };
    // List 1 uses the second scroll view and mtbArraySecond_; any other value uses the first.
    auto& scroll = list == 1 ? scrollView_two_ : scrollView_one_;
    auto& rows = list == 1 ? mtbArraySecond_ : mtbArrayFirst_;
    clear(*scroll, rows);
    // Specialities take the right half. Colleges (tab 2) take the left half and empty the
    // speciality list. Any other list takes the full width and collapses the second list to zero.
    if (list == 1) {
        scroll->setFrame({w / 2, 0, w / 2, h});
    } else if (nCurClickTag_ == 2) {
        clear(*scrollView_two_, mtbArraySecond_);
        scroll->setFrame({0, 0, w / 2, h});
    } else {
        scroll->setFrame({0, 0, w, h});
        scrollView_two_->setFrame({0, 0, 0, 0});
    }
    // Non-array data leaves the list empty, after its frame has already been set.
    if (!dataArray.is_array()) return;
    const double listWidth = scroll->frame().width();
    auto me = selfFilter();
    for (size_t i = 0; i < dataArray.size(); ++i) {
        const auto& entry = dataArray[i];
        auto row = std::make_shared<ui::View>(ui::Rect{0, double(i) * kRowHeight, listWidth, kRowHeight});
        // The tag is the row's index in rows, which the tap handlers use to find its id.
        row->setTag(int64_t(i));
        auto line = std::make_shared<ui::View>(ui::Rect{10, 39, w - 20, 1});
        line->setBackgroundColor(kRowLine);
        auto label = std::make_shared<ui::Label>(ui::Rect{0, 10, listWidth, 20});
        label->setFont(ui::Font::systemFont(16));
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setTextColor(kRowText);
        label->setText(platform::stringOr(entry, "sName"));
        row->addSubview(line);
        row->addSubview(label);
        rows.push_back({label, platform::stringOr(entry, "ID")});
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(
            me, list == 1 ? &SeniorsFilterView::btClickSecondGestureReg : &SeniorsFilterView::btClickFirstGestureReg);
        row->addGestureRecognizer(tap);
        scroll->addSubview(row);
        // The content size adds 200 points of slack: five rows give 5 * 40 + 200 = 400.
        scroll->setContentSize({listWidth, double(i + 1) * kRowHeight + 200});
    }
}

void SeniorsFilterView::markChosen(const std::vector<Row>& rows, size_t chosen) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].labText) rows[i].labText->setTextColor(i == chosen ? kChosen : kRowText);
}

void SeniorsFilterView::btClickFirstGestureReg(ui::GestureRecognizer& tap) {
    auto row = tap.view();
    // A tag outside the current vector is ignored, for example when the list was rebuilt after the
    // tap.
    if (!row || row->tag() < 0 || size_t(row->tag()) >= mtbArrayFirst_.size()) return;
    const size_t index = size_t(row->tag());
    const int64_t current = int64_t(nCurClickTag_);
    // The current tab's id and those below it are cleared before the new one is stored, so a
    // choice never keeps stale lower ids.
    resetLabText(current);
    // The row is copied before markChosen and the setters run.
    const Row chosen = mtbArrayFirst_[index];
    markChosen(mtbArrayFirst_, index);
    if (current == 2) {
        // A college narrows the specialities; it is not a choice of its own.
        sCollege_ = chosen.sid;
        showLoading();
        bLL()->searchSeniors_senior_getSpecialityListInfo(sCollege_);
        return;
    }
    (current == 0 ? sProvince_ : sUniversity_) = chosen.sid;
    showChoice(current, chosen.labText ? chosen.labText->text() : std::string());
    if (auto owner = delegate()) owner->changeViewFrame();
}

void SeniorsFilterView::btClickSecondGestureReg(ui::GestureRecognizer& tap) {
    auto row = tap.view();
    if (!row || row->tag() < 0 || size_t(row->tag()) >= mtbArraySecond_.size()) return;
    const size_t index = size_t(row->tag());
    const Row chosen = mtbArraySecond_[index];
    sSpecialit_ = chosen.sid;
    // A speciality is always shown on tab 2, whatever nCurClickTag_ is.
    showChoice(2, chosen.labText ? chosen.labText->text() : std::string());
    markChosen(mtbArraySecond_, index);
    if (auto owner = delegate()) owner->changeViewFrame();
}

// ---- Replies

void SeniorsFilterView::responseUpdateData(std::shared_ptr<ResponseData> response, std::shared_ptr<KVError> error) {
    // The loading indicator is hidden first, so error replies and unknown replies also clear it.
    hiddenLoading();
    if (error && error->foundError()) {
        showError(error->no(), error->message());
        return;
    }
    if (!response) return;
    const auto& info = seniors::member(response->data(), "info");
    switch (response->dataType()) {
        case ApiAction::ProvinceList: {
            const auto& provinces = seniors::member(info, "arrProvince");
            // A non-array province list is cached as an empty array, so the next province tab
            // fetches again instead of using the cache.
            CommonData::getCommonData().setArrayProvince(provinces.is_array() ? provinces : platform::Value::array());
            createDataList(0, provinces);
            setBackgroundColor(ui::Color::gray(248.0 / 255));
            break;
        }
        case ApiAction::UniversityList:
            createDataList(0, seniors::member(info, "arrUniversity"));
            break;
        case ApiAction::CollegeList:
            createDataList(0, seniors::member(info, "arrCollege"));
            break;
        case ApiAction::SpecialityList:
            createDataList(1, seniors::member(info, "arrSpeciality"));
            break;
        default:
            // Unknown actions return before the title reset below.
            return;
    }
    // After each list reply, the titles from the current tab downward return to their defaults.
    resetLabText(int64_t(nCurClickTag_));
}
