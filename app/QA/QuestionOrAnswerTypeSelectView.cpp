/*
 * Builds the subject filter panel through the layout registry, fills it with one tappable row per
 * subject, and reports taps to its delegate. The registered builder makes a full-screen panel
 * holding a white, clipping box of zero height and stores it as the panel's viewTypeSelect_, so
 * initView must run after loading, once that box exists. createDataList rebuilds the box's rows
 * and the mtbArrayFirst_ records, each record's index equal to its row's tag. A row tap stores
 * that record's name and id and calls the delegate; a background tap outside the box only calls
 * the delegate.
 */
#include "app/QA/QuestionOrAnswerTypeSelectView.h"

#include "app/Views/Style.h"

#include "platform/foundation/ValueHelpers.h"

namespace {

std::shared_ptr<ui::View> buildQuestionOrAnswerTypeSelectView(ui::Responder*) {
    const auto screen = ui::Screen::bounds();
    auto panel = std::make_shared<QuestionOrAnswerTypeSelectView>(ui::Rect{0, 0, screen.width(), screen.height()});
    // Zero height until createDataList sets it to the rows' total; clipping hides anything laid
    // out below that height.
    auto box = std::make_shared<ui::View>(ui::Rect{0, 0, screen.width(), 0});
    box->setBackgroundColor(ui::Color::whiteColor());
    box->setClipsToBounds(true);
    panel->addSubview(box);
    panel->setViewTypeSelect(box);
    return panel;
}

const bool layoutsQuestionOrAnswerTypeSelectViewRegistered = [] {
    ui::LayoutRegistry::add("QuestionOrAnswerTypeSelectView", buildQuestionOrAnswerTypeSelectView);
    return true;
}();

// Lets the background's tap through only outside the rows, which answer their own taps.
class BackgroundTapFilter : public ui::GestureRecognizerDelegate {
public:
    explicit BackgroundTapFilter(std::weak_ptr<ui::View> rows) : rows_(std::move(rows)) {}
    // Refuses to begin when the tap lands inside the rows box, so rows get their own taps; once
    // the box is gone, every background tap begins.
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& g) override {
        auto rows = rows_.lock();
        return !rows || !rows->bounds().contains(g.locationInView(rows.get()));
    }

private:
    std::weak_ptr<ui::View> rows_;
};

}  // namespace

std::shared_ptr<QuestionOrAnswerTypeSelectView> QuestionOrAnswerTypeSelectView::loadFromNib() {
    (void)layoutsQuestionOrAnswerTypeSelectViewRegistered;
    return std::dynamic_pointer_cast<QuestionOrAnswerTypeSelectView>(
        ui::LayoutRegistry::load("QuestionOrAnswerTypeSelectView", nullptr));
}

void QuestionOrAnswerTypeSelectView::initView() {
    setBackgroundColor(ui::Color::blackColor().withAlpha(0.65));
    initCommonBll();
    mtbArrayFirst_.clear();
    auto tap = std::make_shared<ui::TapGestureRecognizer>();
    tap->addTarget(std::static_pointer_cast<QuestionOrAnswerTypeSelectView>(self()),
                   &QuestionOrAnswerTypeSelectView::hideSeniorDemandView);
    // Held in a field so the filter lives as long as the panel; it reads the box set by the layout
    // builder.
    backgroundTapFilter_ = std::make_shared<BackgroundTapFilter>(viewTypeSelect_);
    tap->setDelegate(backgroundTapFilter_);
    addGestureRecognizer(tap);
}

void QuestionOrAnswerTypeSelectView::createDataList(int64_t, const platform::Value& dataArray) {
    platform::Value entries = platform::Value::array();
    // The "全部" row always comes first with an empty id, even when dataArray is not an array.
    entries.push_back({{"sName", "全部"}, {"ID", ""}});
    if (dataArray.is_array())
        for (const auto& entry : dataArray) entries.push_back(entry);

    auto box = viewTypeSelect();
    mtbArrayFirst_.clear();
    if (!box) return;
    const auto oldRows = box->subviews();
    // Walks a copy of the subviews, since each removal changes the box's own list.
    for (auto& row : oldRows) row->removeFromSuperview();

    const double w = ui::Screen::bounds().width();
    auto me = std::static_pointer_cast<QuestionOrAnswerTypeSelectView>(self());
    for (size_t i = 0; i < entries.size(); ++i) {
        // Rows stack at y = 40 × index: with two subjects there are three rows at 0, 40 and 80,
        // and the box becomes 120 high.
        auto row = std::make_shared<ui::View>(ui::Rect{0, kRowHeight * double(i), w, kRowHeight});
        row->setTag(int64_t(i));
        auto line = std::make_shared<ui::View>(ui::Rect{10, 39, w - 20, 1});
        line->setBackgroundColor(style::kLine);
        row->addSubview(line);
        auto label = std::make_shared<ui::Label>(ui::Rect{0, 10, w, 20});
        label->setFont(ui::Font::systemFont(16));
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setText(platform::stringOr(entries[i], "sName"));
        row->addSubview(label);
        // The record's index equals the row's tag, which is how btClickFirstGestureReg finds it.
        mtbArrayFirst_.push_back({label, platform::stringOr(entries[i], "ID")});
        auto tap = std::make_shared<ui::TapGestureRecognizer>();
        tap->addTarget(me, &QuestionOrAnswerTypeSelectView::btClickFirstGestureReg);
        row->addGestureRecognizer(tap);
        box->addSubview(row);
    }
    layoutConstSelectViewHeight_.constant = kRowHeight * double(entries.size());
    box->setFrame({box->frame().x(), box->frame().y(), w, layoutConstSelectViewHeight_.constant});
}

void QuestionOrAnswerTypeSelectView::btClickFirstGestureReg(ui::GestureRecognizer& recognizer) {
    auto row = recognizer.view();
    if (!row) return;
    // Keeps the panel alive while the delegate runs, since the delegate may drop its hold on it.
    auto keep = self();
    const int64_t k = row->tag();
    // The delegate may rebuild the rows: walk a copy.
    auto records = mtbArrayFirst_;
    for (size_t i = 0; i < records.size(); ++i) {
        if (int64_t(i) == k) {
            // Set before the delegate is called, because the delegate reads selectSubject and
            // typeSelectId to apply the choice.
            typeSelect_ = selectSubject_ = records[i].labText->text();
            typeSelectId_ = records[i].sid;
            if (auto d = delegate()) d->changeTypeSelectView();
            records[i].labText->setTextColor(style::kBrandOrange);
        } else {
            records[i].labText->setTextColor(style::kNameText);
        }
    }
}

void QuestionOrAnswerTypeSelectView::hideSeniorDemandView(ui::GestureRecognizer&) {
    // Leaves the stored choice as it was; the delegate closes the panel and reapplies it.
    if (auto d = delegate()) d->changeTypeSelectView();
}
