/*
 * Builds the member-answer row in code and positions its parts from its layout constraints. build
 * creates the views with their first frames, stores them in weak fields and runs layoutSubviews
 * once to apply the default constants. loadFromNib goes through the layout registry. Later layout
 * passes read the constraint constants again, so the caller changes a constant and lays the row
 * out anew.
 */
#include "app/QA/AnswersCellView.h"

#include <algorithm>

#include "app/Views/Style.h"

namespace {

// Registers the builder during static initialisation; loadFromNib names this variable so it is
// linked in.
const bool layoutsAnswersCellViewRegistered = [] {
    ui::LayoutRegistry::add("AnswersCellView", AnswersCellView::build);
    return true;
}();

}  // namespace

std::shared_ptr<ui::View> AnswersCellView::build(ui::Responder*) {
    const double w = ui::Screen::bounds().width();
    auto row = std::make_shared<AnswersCellView>(ui::Rect{0, 0, w, kNibHeight});
    row->setBackgroundColor(ui::Color::whiteColor());
    auto myAnswer = style::label({20, 8, 60, 18}, 14, style::kBrandOrange);
    myAnswer->setText("我的回答");
    auto answer = std::make_shared<SHLUILabel>(ui::Rect{20, 28, w - 40, 40});
    auto date = style::label({w - 170, 8, 150, 18}, 12, ui::Color::grayColor());
    date->setTextAlignment(ui::TextAlignment::Right);
    // The grey box's children use the box's own coordinates.
    auto questionBk = std::make_shared<ui::View>(ui::Rect{10, 74, w - 20, 100});
    questionBk->setBackgroundColor(style::kPageBackground);
    auto head = std::make_shared<KVLazyImageView>(ui::Rect{10, 8, 30, 30});
    auto professional = style::label({48, 6, 30, 18}, 14, style::kBrandOrange);
    auto time = style::label({48, 24, 150, 14}, 12, ui::Color::grayColor());
    auto content = std::make_shared<SHLUILabel>(ui::Rect{kContentLeft, kContentTop, w - 40, 40});
    // The picture area starts at height 0 and clips its contents until its height constraint is
    // raised.
    auto picBk = std::make_shared<ui::View>(ui::Rect{kContentLeft, kContentTop, w - 40, 0});
    picBk->setClipsToBounds(true);
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{head, professional, time, content, picBk})
        questionBk->addSubview(v);
    row->addSubview(myAnswer);
    row->addSubview(answer);
    row->addSubview(date);
    row->addSubview(questionBk);
    row->kvLazyHead_ = head;
    row->labProfessional_ = professional;
    row->labTime_ = time;
    row->shlabContent_ = content;
    row->viewPicBk_ = picBk;
    row->viewQuestionBk_ = questionBk;
    // The answer accessor and the my-answer accessor both return this one label.
    row->shLabAnswerContent_ = answer;
    row->shlabMyAnswerContent_ = answer;
    row->labDate_ = date;
    row->labMyAnswer_ = myAnswer;
    // Applies the default constants: the box then sits at 109 - 35 = 74 with height 121 - 29 = 92.
    row->layoutSubviews();
    return row;
}

std::shared_ptr<AnswersCellView> AnswersCellView::loadFromNib() {
    (void)layoutsAnswersCellViewRegistered;
    // Returns null if the registered builder yields some other view type.
    return std::dynamic_pointer_cast<AnswersCellView>(ui::LayoutRegistry::load("AnswersCellView", nullptr));
}

void AnswersCellView::layoutSubviews() {
    if (auto answer = shLabAnswerContent()) {
        auto f = answer->frame();
        answer->setFrame({f.x(), f.y(), f.width(), layoutConstAnswerContentHeight_.constant});
    }
    if (auto professional = labProfessional()) {
        auto f = professional->frame();
        professional->setFrame({f.x(), f.y(), layoutConstProfressNameWidth_.constant, f.height()});
    }
    double y = kContentTop;
    if (auto content = shlabContent()) {
        auto f = content->frame();
        content->setFrame({f.x(), y, f.width(), layoutConstContentHeight_.constant});
    }
    // The picture goes below the text: with the default height 40 its top is 46 + 40 + 6 = 92.
    y += layoutConstContentHeight_.constant + kGap;
    if (auto pic = viewPicBk()) {
        auto f = pic->frame();
        pic->setFrame({f.x(), y, f.width(), layoutConstAnswerPicHeight_.constant});
    }
    if (auto box = viewQuestionBk()) {
        auto f = box->frame();
        // The box height is clamped at 0 when the question's part is smaller than the 29-point
        // inset.
        box->setFrame({f.x(), layoutConttraintAnswerBkHeight_.constant - kAnswerAreaInset, f.width(),
                       std::max(0.0, layoutConstQuestionBottom_.constant - kQuestionPartInset)});
    }
}
