/*
 * Builds the reply row in code and registers that builder under the layout name
 * "TrendsReplyCellView" during static initialisation, so loadFromNib gets its row from the layout
 * registry. build keeps the head picture, name, first-row label and delete button only as weak
 * outlets, since the row's subviews own them, and keeps the content label strongly. layoutSubviews
 * is what makes the row adapt: it takes the name width from its constraint and moves the tagged
 * separator to the row's bottom.
 */
#include "app/Seniors/TrendsReplyCellView.h"

#include "app/Views/Style.h"

namespace {

// The reply text starts here, level with the name; the row keeps 45 points right of it.
constexpr double kTextLeft = 87, kTextTop = 32;

const bool layoutsTrendsReplyCellViewRegistered = [] {
    ui::LayoutRegistry::add("TrendsReplyCellView", TrendsReplyCellView::build);
    return true;
}();

}  // namespace

std::shared_ptr<ui::View> TrendsReplyCellView::build(ui::Responder*) {
    const double w = ui::Screen::bounds().width();
    auto row = std::make_shared<TrendsReplyCellView>(ui::Rect{0, 0, w, kMinHeight});
    row->setBackgroundColor(ui::Color::whiteColor());
    auto head = std::make_shared<KVLazyImageView>(ui::Rect{35, 10, 40, 40});
    auto name = style::label({kTextLeft, 10, 60, 18}, 14, style::kBrandOrange);
    // On a 375 pt wide screen the text column is 375 - 87 - 45 = 243 pt wide.
    auto firstRow = style::label({kTextLeft, kTextTop, w - kTextLeft - 45, 14}, 14, ui::Color::gray(0.4));
    firstRow->setHidden(true);
    auto content = std::make_shared<SHLUILabel>(ui::Rect{kTextLeft, kTextTop, w - kTextLeft - 45, 14});
    content->setHidden(true);  // a frame only: the screen draws the text with a label of its own
    auto del = ui::Button::withType(ui::ButtonType::Custom);
    // The button's right edge is 15 pt from the screen's right edge.
    del->setFrame({w - 55, 8, 40, 22});
    del->setTitleColor(ui::Color::grayColor());
    del->titleLabel()->setFont(ui::Font::systemFont(13));
    // The separator starts at y 60 (kMinHeight - 1) and runs from the text column to the right
    // edge.
    auto line = std::make_shared<ui::View>(ui::Rect{kTextLeft, kMinHeight - 1, w - kTextLeft, 1});
    line->setBackgroundColor(style::kLine);
    // Tag -1 is how layoutSubviews finds the separator again among the subviews.
    line->setTag(-1);
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{head, name, firstRow, content, del, line})
        row->addSubview(v);
    row->kvHeadImage_ = head;
    row->labName_ = name;
    row->labContentFirstRow_ = firstRow;
    row->btDelOrEdit_ = del;
    row->labContent_ = content;
    return row;
}

std::shared_ptr<TrendsReplyCellView> TrendsReplyCellView::loadFromNib() {
    (void)layoutsTrendsReplyCellViewRegistered;
    // This goes through the registry rather than calling build directly, so the result is whatever
    // view was registered under the name, cast down to this class.
    return std::dynamic_pointer_cast<TrendsReplyCellView>(ui::LayoutRegistry::load("TrendsReplyCellView", nullptr));
}

void TrendsReplyCellView::layoutSubviews() {
    if (auto name = labName()) {
        auto f = name->frame();
        // Only the width changes, to the constraint's constant (60 unless a screen sets it), so a
        // screen can widen a long name without touching its position.
        name->setFrame({f.x(), f.y(), layoutConstNameWidth_.constant, f.height()});
    }
    // The separator is kept on the row's last point: a row laid out 100 pt high puts it at y 99.
    for (auto& v : subviews())
        if (v->tag() == -1) v->setFrame({v->frame().x(), bounds().height() - 1, v->frame().width(), 1});
}
