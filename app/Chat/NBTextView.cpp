/*
 * Shows the placeholder by writing it as the base text view's real text in the placeholder colour.
 * The placeholder counts as showing only while both the text and the colour match, so a typed text
 * equal to the placeholder in the content colour stays real. Taking focus clears the placeholder,
 * losing focus with empty text puts it back, and text() hides it from callers.
 */
#include "app/Chat/NBTextView.h"

namespace {
const std::string kNoText;
}

NBTextView::NBTextView(const ui::Rect& frame) : ui::TextView(frame) {}

NBTextView::~NBTextView() = default;

bool NBTextView::showsPlaceholder() const {
    // An empty placeholder never counts as showing.
    return !placeholder_.empty() && ui::TextView::text() == placeholder_ && textColor() == placeholderColor_;
}

void NBTextView::showPlaceholderIfEmpty() {
    if (ui::TextView::text().empty()) {
        ui::TextView::setText(placeholder_);
        ui::TextView::setTextColor(placeholderColor_);
    } else {
        ui::TextView::setTextColor(contentColor_);
    }
}

void NBTextView::setPlaceholder(const std::string& placeholder) {
    // Checked before the placeholder changes, because afterwards the old placeholder text no
    // longer matches.
    const bool showing = showsPlaceholder();
    placeholder_ = placeholder;
    // Removes the old placeholder text; when not editing, the new placeholder is then put in its
    // place.
    if (showing) ui::TextView::setText("");
    if (!editing_) showPlaceholderIfEmpty();
}

void NBTextView::setPlaceholderColor(const ui::Color& color) {
    const bool showing = showsPlaceholder();
    placeholderColor_ = color;
    if (showing) ui::TextView::setTextColor(color);
}

void NBTextView::setTextColor(const ui::Color& color) {
    contentColor_ = color;
    // While the placeholder shows, the colour is only stored; it is applied once content is typed
    // or set.
    if (!showsPlaceholder()) ui::TextView::setTextColor(color);
}

const std::string& NBTextView::text() const { return showsPlaceholder() ? kNoText : ui::TextView::text(); }

void NBTextView::setText(const std::string& text) {
    // An empty text returns early, so setText("") neither clears the content nor brings back the
    // placeholder.
    if (text.empty()) return;
    ui::TextView::setText(text);
    ui::TextView::setTextColor(contentColor_);
}

void NBTextView::didBecomeFirstResponder() {
    ui::TextView::didBecomeFirstResponder();
    editing_ = true;
    // On focus the placeholder text is removed, so typing starts from empty in the content colour.
    if (showsPlaceholder()) {
        ui::TextView::setText("");
        ui::TextView::setTextColor(contentColor_);
    }
}

void NBTextView::didResignFirstResponder() {
    ui::TextView::didResignFirstResponder();
    editing_ = false;
    showPlaceholderIfEmpty();
}
