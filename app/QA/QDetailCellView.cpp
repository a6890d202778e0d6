/*
 * Builds the question header in code, registers the builder as "QDetailCellView" in the layout
 * registry, and lays the header out from its constraints. The builder places each subview at its
 * layout-file position and records weak references to them in the header. The filling screen sets
 * the constraints and calls layoutSubviews, which stacks the description, picture area, time and
 * bottom line from top to bottom.
 */
#include "app/QA/QDetailCellView.h"

#include "app/Common/Utility.h"
#include "app/Views/Style.h"

namespace {

// Distance from the top of the time row to the bottom of the separator line.
constexpr double kDetailBottomLineHeight = 30;

// Registers the builder while statics are initialised, before any load by name.
const bool layoutsQDetailCellViewRegistered = [] {
    ui::LayoutRegistry::add("QDetailCellView", QDetailCellView::build);
    return true;
}();

}  // namespace

std::shared_ptr<ui::View> QDetailCellView::build(ui::Responder*) {
    using V = QDetailCellView;
    const double w = ui::Screen::bounds().width();
    auto header = std::make_shared<V>(ui::Rect{0, 0, w, V::kNibHeight});
    header->setBackgroundColor(ui::Color::whiteColor());
    auto head = std::make_shared<KVLazyImageView>(ui::Rect{10, 10, 30, 30});
    auto name = style::label({V::kContentLeft + 4, 8, 30, 18}, 15, style::kNameText);
    auto professional =
        style::label({V::kContentLeft + 4, 28, w - V::kSubjectInset, V::kSubjectLineHeight}, 14, style::kBrandOrange);
    auto prizeFlag = std::make_shared<ui::ImageView>(ui::Rect{w - 66, 10, 16, 16});
    prizeFlag->setImage(Utility::getImageFromNamed("QuestionOrAnswer_Prize"));
    auto force = style::label({w - 48, 10, 40, 16}, 14, style::kBrandOrange);
    auto content =
        std::make_shared<SHLUILabel>(ui::Rect{V::kContentLeft, V::kContentTop, w - 54, V::kNibContentHeight});
    // The picture area starts 0 high and clips, so nothing shows until layoutSubviews gives it the
    // picture constraint's height.
    auto picBk = std::make_shared<ui::View>(ui::Rect{V::kContentLeft, V::kContentTop, w - 54, 0});
    picBk->setClipsToBounds(true);
    auto time = style::label({V::kContentLeft, 0, 150, 20}, 12, ui::Color::grayColor());
    auto line = std::make_shared<ui::View>(ui::Rect{0, V::kNibHeight - 1, w, 1});
    line->setBackgroundColor(style::kLine);
    for (const std::shared_ptr<ui::View>& v : std::initializer_list<std::shared_ptr<ui::View>>{
             head, name, professional, prizeFlag, force, content, picBk, time, line})
        header->addSubview(v);
    // These fields are weak references, so the views must stay held by the view tree they were
    // added to.
    header->kvLazyHead_ = head;
    header->labName_ = name;
    header->labProfessional_ = professional;
    header->imagViewPrizeFlag_ = prizeFlag;
    header->labForce_ = force;
    header->shlabContent_ = content;
    header->viewPicBk_ = picBk;
    header->labTime_ = time;
    header->viewBottomSeparatorLine_ = line;
    // Lays out with the default constraints: description 56 high, no picture.
    header->layoutSubviews();
    return header;
}

std::shared_ptr<QDetailCellView> QDetailCellView::loadFromNib() {
    (void)layoutsQDetailCellViewRegistered;
    // Null if the registered builder returned a view of another type.
    return std::dynamic_pointer_cast<QDetailCellView>(ui::LayoutRegistry::load("QDetailCellView", nullptr));
}

void QDetailCellView::layoutSubviews() {
    const double w = frame().width();
    if (auto name = labName()) {
        auto f = name->frame();
        // Only the width follows the constraint; the position the builder set is kept.
        name->setFrame({f.x(), f.y(), layoutConstNameWidth_.constant, f.height()});
    }
    if (auto subject = labProfessional()) {
        auto f = subject->frame();
        subject->setFrame({f.x(), f.y(), f.width(), layoutContraintLabProf_.constant});
    }
    // With the defaults (description 56, picture 0): the description spans 66 to 122, the picture
    // area starts at 124, the time at 129 and the line at 153, which equals kNibHeight - 1.
    double y = kContentTop;
    if (auto content = shlabContent()) {
        auto f = content->frame();
        content->setFrame({f.x(), y, f.width(), layoutConstContentHeight_.constant});
    }
    y += layoutConstContentHeight_.constant + kPictureGap;
    if (auto pic = viewPicBk()) pic->setFrame({kContentLeft, y, w - 54, layoutConstQuestionPicHeight_.constant});
    y += layoutConstQuestionPicHeight_.constant;
    if (auto time = labTime()) time->setFrame({kContentLeft, y + 5, time->frame().width(), 20});
    if (auto line = viewBottomSeparatorLine()) line->setFrame({0, y + kDetailBottomLineHeight - 1, w, 1});
}
