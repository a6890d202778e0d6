/*
 * Keeps a grey label over the text view as its placeholder, hidden while there is text and laid
 * out on the first line.
 */
#include "app/Chat/DXMessageTextView.h"

DXMessageTextView::DXMessageTextView(const ui::Rect& frame) : ui::TextView(frame) {
    placeholderLabel_ = std::make_shared<ui::Label>();
    placeholderLabel_->setTextColor(ui::Color::lightGrayColor());
    placeholderLabel_->setBackgroundColor(ui::Color::clearColor());
    addSubview(placeholderLabel_);
}

void DXMessageTextView::setPlaceholder(const std::string& placeholder) {
    placeholderLabel_->setText(placeholder);
    refreshPlaceholder();
}

void DXMessageTextView::refreshPlaceholder() {
    placeholderLabel_->setHidden(!text().empty());
    setNeedsLayout();
}

void DXMessageTextView::layoutSubviews() {
    ui::TextView::layoutSubviews();
    placeholderLabel_->setFont(font());
    const auto inset = textContainerInset();
    // The y follows the content offset, so the label stays at the visible top line; the 5-point
    // indent and 10-point width cut sit inside the text inset.
    placeholderLabel_->setFrame(
        {inset.left + 5, contentOffset().y + inset.top, bounds().width() - inset.left - 10, font().lineHeight()});
}
