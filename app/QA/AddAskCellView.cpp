/*
 * Builds the question row in code and registers the builder under the name "AddAskCellView" during
 * static initialisation; loadFromNib gets the row back through the registry. build sizes the row
 * to the screen width, creates the avatar, name, time, content, picture area, three bordered
 * buttons and a bottom line, stores them in the row's members and lays them out once.
 * layoutSubviews then stacks the content, the picture area and the button bar vertically from the
 * layoutConst* constants.
 */
#include "app/QA/AddAskCellView.h"

#include "app/Views/Style.h"

namespace {

constexpr double kButtonWidth = 60;

std::shared_ptr<ui::Button> askerButton(const std::string& title, double x) {
    auto button = ui::Button::withType(ui::ButtonType::Custom);
    // At y 2 with a height of kAskViewHeight − 4, the button keeps a 2-point margin above and
    // below inside the bar.
    button->setFrame({x, 2, kButtonWidth, AddAskCellView::kAskViewHeight - 4});
    button->setTitle(title);
    button->setTitleColor(style::kBrandOrange);
    button->titleLabel()->setFont(ui::Font::systemFont(14));
    button->layer().borderWidth = 1;
    button->layer().borderColor = style::kBrandOrange;
    button->layer().cornerRadius = 4;
    return button;
}

// The lambda runs once, during static initialisation, and the flag only records that it did.
const bool layoutsAddAskCellViewRegistered = [] {
    ui::LayoutRegistry::add("AddAskCellView", AddAskCellView::build);
    return true;
}();

}  // namespace

std::shared_ptr<ui::View> AddAskCellView::build(ui::Responder*) {
    const double w = ui::Screen::bounds().width();
    auto row = std::make_shared<AddAskCellView>(ui::Rect{0, 0, w, kNibHeight});
    row->setBackgroundColor(ui::Color::whiteColor());
    auto head = std::make_shared<KVLazyImageView>(ui::Rect{10, 10, 30, 30});
    auto name = style::label({kContentLeft + 4, 8, 30, 18}, 15, style::kNameText);
    auto time = style::label({kContentLeft + 4, 26, 150, 14}, 12, ui::Color::grayColor());
    auto content = std::make_shared<SHLUILabel>(ui::Rect{kContentLeft, kContentTop, w - 54, kNibContentHeight});
    // The picture area starts with zero height; layoutSubviews gives it its real height.
    auto picBk = std::make_shared<ui::View>(ui::Rect{kContentLeft, kContentTop, w - 54, 0});
    picBk->setClipsToBounds(true);
    auto myAsk = std::make_shared<ui::View>(ui::Rect{kContentLeft, 0, w - 54, kAskViewHeight});
    myAsk->setClipsToBounds(true);
    // The buttons are right-aligned in the bar, 60 wide with 10-point gaps. Example: w 375 gives
    // right 321, so the buttons sit at x 121, 191 and 261, and the last one ends at 321.
    const double right = w - 54;
    auto left = askerButton("私聊", right - 3 * kButtonWidth - 20);
    auto middle = askerButton("感谢", right - 2 * kButtonWidth - 10);
    auto adopt = askerButton("采纳", right - kButtonWidth);
    myAsk->addSubview(left);
    myAsk->addSubview(middle);
    myAsk->addSubview(adopt);
    auto line = std::make_shared<ui::View>(ui::Rect{0, kNibHeight - 1, w, 1});
    line->setBackgroundColor(style::kLine);
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{head, name, time, content, picBk, myAsk, line})
        row->addSubview(v);
    row->kvLazyHead_ = head;
    row->labName_ = name;
    row->labTime_ = time;
    row->shlabContent_ = content;
    row->viewAnswerPicBk_ = picBk;
    row->viewMyAsk_ = myAsk;
    row->btLeft_ = left;
    row->btMiddle_ = middle;
    row->btRight_ = adopt;
    row->viewBottomSeparatorLine_ = line;
    // One layout pass here gives every subview its frame from the initial constants.
    row->layoutSubviews();
    return row;
}

std::shared_ptr<AddAskCellView> AddAskCellView::loadFromNib() {
    (void)layoutsAddAskCellViewRegistered;
    // The cast gives null when the registry returns something other than this row type.
    return std::dynamic_pointer_cast<AddAskCellView>(ui::LayoutRegistry::load("AddAskCellView", nullptr));
}

void AddAskCellView::layoutSubviews() {
    const double w = frame().width();
    if (auto name = labName()) {
        auto f = name->frame();
        name->setFrame({f.x(), f.y(), layoutConstNameWidth_.constant, f.height()});
    }
    double y = kContentTop;
    if (auto content = shlabContent()) {
        auto f = content->frame();
        content->setFrame({f.x(), y, f.width(), layoutConstContentHeight_.constant});
    }
    // The picture area starts one kGap below the content, and the button bar one kGap below the
    // picture area, so setting a height constant to zero closes that section while the gaps
    // remain.
    y += layoutConstContentHeight_.constant + kGap;
    if (auto pic = viewAnswerPicBk()) pic->setFrame({kContentLeft, y, w - 54, layoutConstAnswerPicBkHeight_.constant});
    y += layoutConstAnswerPicBkHeight_.constant + kGap;
    if (auto bar = viewMyAsk()) bar->setFrame({kContentLeft, y, w - 54, layoutConstAskViewHeight_.constant});
    // The separator follows the row's current height, and each layout pass moves it back onto the
    // bottom edge.
    if (auto line = viewBottomSeparatorLine()) line->setFrame({0, frame().height() - 1, w, 1});
}
