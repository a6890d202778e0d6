/*
 * Implements editing for a one-line text field and a scrolling multi-line text view that edit
 * while they hold the first responder. Typing, deleting and caret moves all end in a shared
 * replace step: it clamps the UTF-16 range, asks the delegate, splices the UTF-8 bytes and leaves
 * the caret after the new text. File-scope state records whether the keyboard is up and which
 * input raised it. Gaining the focus posts the show notifications only when the keyboard is not
 * already up. Losing it queues a check on the main queue, so focus passing between inputs keeps
 * the keyboard up. The field scrolls its single line sideways through a mutable offset that
 * followCaret recomputes before any caret or origin is read; the view sizes its content from
 * TextMetrics and scrolls vertically to the caret.
 */
#include "platform/ui/TextInput.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/TextMetrics.h"

namespace ui {

namespace {

constexpr double kKeyboardHeight = 216;
// The caret's width, also kept free at the end of the text room so that a caret after the last
// character still fits.
constexpr double kCaretWidth = 2;
// Inset on each side of the text when the border style is anything but None.
constexpr double kBorderPadding = 7;
constexpr double kClearButtonWidth = 20;
// Seconds, sent only as "animationDuration" in the notifications' info.
constexpr double kKeyboardDuration = 0.25;
// Set when the show notifications go out and cleared when the hide ones do; each pair is posted
// only on a change of this flag.
bool keyboardShown = false;
std::weak_ptr<Responder> keyboardInput;  // the input that brought the keyboard up last

// The dictionary form of a rect carried by "frameBegin" and "frameEnd".
platform::Value frameValue(const Rect& r) {
    return {{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
}

// Posts the will and did notifications of one direction back to back with the same info. The
// off-screen frame is the keyboard frame moved down by its own height, so the keyboard starts or
// ends just below the screen.
void postKeyboard(bool show) {
    Rect on = TextInput::keyboardFrame();
    Rect off = on.offsetBy(0, on.height());
    platform::Value info = {{"frameBegin", frameValue(show ? off : on)},
                            {"frameEnd", frameValue(show ? on : off)},
                            {"animationDuration", kKeyboardDuration}};
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(show ? KeyboardWillShowNotification : KeyboardWillHideNotification, nullptr, info);
    center.post(show ? KeyboardDidShowNotification : KeyboardDidHideNotification, nullptr, info);
}

// The keyboard comes up with the first text input to take the focus.
void keyboardForInput(Responder& input) {
    // Counts as up only while the input that raised it still exists; if that input was destroyed,
    // a new focus posts the show notifications again.
    bool up = keyboardShown && !keyboardInput.expired();
    // Recorded before the early return, so a focus passing from one input to another makes the new
    // one the owner.
    keyboardInput = input.weak_from_this();
    if (up) return;
    keyboardShown = true;
    postKeyboard(true);
}

void hideUnlessAnInputHasTheFocus() {
    // Checks the current first responder, not the one that resigned, so an input that took the
    // focus before this ran keeps the keyboard up.
    if (!keyboardShown || dynamic_cast<TextInput*>(Responder::firstResponder().get())) return;
    keyboardShown = false;
    postKeyboard(false);
}

// It goes down once no text input has the focus; a focus moving between inputs keeps it up.
void keyboardMayHide() { platform::dispatch::Queue::main()->async(hideUnlessAnInputHasTheFocus); }

// Clamps the location to the UTF-16 length, then the length to what remains after it. For example,
// a text of length 5 turns {7, 3} into {5, 0}.
TextRange clampRange(const std::string& text, TextRange r) {
    size_t len = platform::utf16Length(text);
    r.location = std::min(r.location, len);
    r.length = std::min(r.length, len - r.location);
    return r;
}

// The range of the character before the caret (two code units for a surrogate pair).
std::optional<TextRange> previousCharacter(const std::string& text, size_t caret) {
    if (caret == 0) return std::nullopt;
    // Works on bytes: the caret becomes a byte offset and steps back over UTF-8 continuation bytes
    // (10xxxxxx) to the lead byte of the previous code point.
    size_t b = platform::utf16IndexToByteOffset(text, caret);
    if (b == 0) return std::nullopt;
    size_t start = b - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The length comes back in UTF-16 units. With an emoji at index 1, caret 3 gives {1, 2},
    // covering the whole surrogate pair.
    size_t index = platform::byteOffsetToUtf16Index(text, start);
    return TextRange{index, caret - index};
}

// The range of the character after the caret.
std::optional<TextRange> nextCharacter(const std::string& text, size_t caret) {
    size_t b = platform::utf16IndexToByteOffset(text, caret);
    // A caret at or past the text's end has no next character.
    if (b >= text.size()) return std::nullopt;
    // The end is the first byte after the lead byte that is not a continuation byte; it is
    // converted back to UTF-16 for the length.
    size_t end = b + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return TextRange{caret, platform::byteOffsetToUtf16Index(text, end) - caret};
}

// Where the caret goes when moved by whole characters; a selection collapses to its edge first.
TextRange movedCaret(const std::string& text, TextRange selection, int characters) {
    // A left move starts from the selection's start and a right move from its end.
    size_t caret = characters < 0 ? selection.location : selection.location + selection.length;
    // With a selection, collapsing uses up one step. For example, {2, 3} moved by -1 ends at {2,
    // 0}, and moved by -2 ends one character before 2.
    if (selection.length > 0) characters -= characters < 0 ? -1 : 1;
    // Steps past either end find no character and leave the caret as it is, so a large count stops
    // at 0 or at the text's end.
    for (; characters < 0; ++characters)
        if (auto prev = previousCharacter(text, caret)) caret = prev->location;
    for (; characters > 0; --characters)
        if (auto next = nextCharacter(text, caret)) caret += next->length;
    return {caret, 0};
}

// Never is never shown; WhileEditing and UnlessEditing depend on the focus.
bool isShown(TextFieldViewMode mode, bool editing) {
    return mode == TextFieldViewMode::Always || (mode == TextFieldViewMode::WhileEditing && editing) ||
           (mode == TextFieldViewMode::UnlessEditing && !editing);
}

// The range is in UTF-16 units and the text is UTF-8, so both ends become byte offsets before the
// splice.
std::string replaced(const std::string& text, TextRange r, const std::string& with) {
    size_t b0 = platform::utf16IndexToByteOffset(text, r.location);
    size_t b1 = platform::utf16IndexToByteOffset(text, r.location + r.length);
    return text.substr(0, b0) + with + text.substr(b1);
}

}  // namespace

// The full width of the screen's bounds, at its bottom.
Rect TextInput::keyboardFrame() {
    Rect s = Screen::bounds();
    return {0, s.height() - kKeyboardHeight, s.width(), kKeyboardHeight};
}

// Runs at once, unlike keyboardMayHide, which waits for the main queue.
void TextInput::firstResponderChanged() { hideUnlessAnInputHasTheFocus(); }

// ---- TextField ----

void TextField::setText(const std::string& text) {
    text_ = text;
    // The caret goes to the end, counted in UTF-16 units; no delegate is asked and no actions are
    // sent.
    selection_ = {platform::utf16Length(text_), 0};
    followCaret();
}

void TextField::setSelectedRange(TextRange r) {
    // Allowed without the focus, unlike moveCaret.
    selection_ = clampRange(text_, r);
    followCaret();
}

void TextField::moveCaret(int characters) {
    // Caret moves only happen while editing.
    if (!isFirstResponder()) return;
    setSelectedRange(movedCaret(text_, selection_, characters));
}

// The clear button also needs a non-empty text, whatever its mode.
bool TextField::showsClearButton() const { return isShown(clearMode_, isEditing()) && hasText(); }
bool TextField::showsLeftView() const { return leftView_ && isShown(leftMode_, isEditing()); }
bool TextField::showsRightView() const { return rightView_ && isShown(rightMode_, isEditing()); }

std::string TextField::displayedText() const {
    if (!secure_) return text_;
    std::string dots;
    // One dot per UTF-16 code unit, so a surrogate pair shows as two dots and indices into the
    // shown text match indices into the text.
    for (size_t i = platform::utf16Length(text_); i > 0; --i) dots += "\u25CF";
    return dots;
}

Rect TextField::textRect() const {
    Rect b = bounds();
    // A side view widens a margin only where it is wider than the padding; the clear button then
    // takes its width from the right. For example, width 200, a Line border, a 30-wide left view
    // and the clear button give left 30, right 193 - 20 = 173, width 143.
    double pad = border_ == TextBorderStyle::None ? 0 : kBorderPadding;
    double left = pad, right = b.width() - pad;
    if (showsLeftView()) left = std::max(left, leftView_->frame().width());
    if (showsRightView()) right = std::min(right, b.width() - rightView_->frame().width());
    if (showsClearButton()) right -= kClearButtonWidth;
    // Never negative when the views crowd the field.
    return {left, 0, std::max(0.0, right - left), b.height()};
}

std::optional<Rect> TextField::clearButtonRect() const {
    if (!showsClearButton()) return std::nullopt;
    Rect box = textRect();
    // Directly right of the text rect, as tall as the field.
    return Rect{box.maxX(), 0, kClearButtonWidth, bounds().height()};
}

namespace {

// The width of the shown text up to the UTF-16 index (the shown text has the text's indices: secure
// entry shows one dot a code unit).
double widthUpTo(const std::string& shown, size_t index, const Font& font) {
    return TextMetrics::sizeOf(shown.substr(0, platform::utf16IndexToByteOffset(shown, index)), font).width;
}

}  // namespace

void TextField::followCaret() const {
    std::string shown = displayedText();
    // The room keeps the caret's width free.
    double room = std::max(0.0, textRect().width() - kCaretWidth);
    double width = TextMetrics::sizeOf(shown, font_).width;
    // When not editing, or when the text fits, the start shows.
    if (!isEditing() || width <= room) {
        scroll_ = 0;
        return;
    }
    double caret = widthUpTo(shown, selection_.location + selection_.length, font_);
    // Keeps scroll_ while the caret lies in [scroll_, scroll_ + room]; otherwise it moves the
    // least distance that brings the caret in, and never shows space past the text's end. For
    // example, room 100, width 300, scroll 0 and the caret at 250 give clamp 150, then min(150,
    // 200) = 150.
    scroll_ = std::min(std::clamp(scroll_, std::max(0.0, caret - room), caret), width - room);
}

double TextField::textOriginX() const {
    // Follows the caret first, so a change of size or side views since the last edit is taken into
    // account.
    followCaret();
    Rect box = textRect();
    double room = std::max(0.0, box.width() - kCaretWidth);
    double width = TextMetrics::sizeOf(displayedText(), font_).width;
    // Overflowing text ignores the alignment and is shifted by the scroll.
    if (width > room) return box.x() - scroll_;
    // Natural and Left both start at the left. For example, room 100 and width 40 centred start at
    // box.x() + 30.
    double align = alignment_ == TextAlignment::Center ? 0.5 : alignment_ == TextAlignment::Right ? 1 : 0;
    return box.x() + align * (room - width);
}

std::optional<Rect> TextField::caretRect() const {
    if (!isEditing()) return std::nullopt;
    double x = textOriginX() + widthUpTo(displayedText(), selection_.location + selection_.length, font_);
    double h = font_.lineHeight();
    // Vertically centred at the font's line height.
    return Rect{x, (bounds().height() - h) / 2, kCaretWidth, h};
}

void TextField::setLeftView(std::shared_ptr<View> v) {
    // The old view leaves the hierarchy before the new one is added; a null view just removes the
    // old one.
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(v);
    if (leftView_) addSubview(leftView_);
    placeSideViews();
}

void TextField::setRightView(std::shared_ptr<View> v) {
    if (rightView_) rightView_->removeFromSuperview();
    rightView_ = std::move(v);
    if (rightView_) addSubview(rightView_);
    placeSideViews();
}

void TextField::placeSideViews() {
    const Rect b = bounds();
    if (leftView_) {
        const Size size = leftView_->frame().size;
        leftView_->setFrame({0, (b.height() - size.height) / 2, size.width, size.height});
    }
    if (rightView_) {
        const Size size = rightView_->frame().size;
        rightView_->setFrame({b.width() - size.width, (b.height() - size.height) / 2, size.width, size.height});
    }
}

void TextField::layoutSubviews() {
    // The superclass lays out first; the side views are then placed from the current bounds.
    Control::layoutSubviews();
    placeSideViews();
}

// A disabled field cannot take the focus.
bool TextField::canBecomeFirstResponder() const { return isEnabled(); }

bool TextField::becomeFirstResponder() {
    // Already editing succeeds without asking the delegate again.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    // The delegate is asked only once the field itself allows the focus.
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
    return Control::becomeFirstResponder();
}

bool TextField::canResignFirstResponder() const {
    auto d = delegate();
    // const_cast because the delegate takes a mutable field while this query is const.
    return !d || d->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

void TextField::didBecomeFirstResponder() {
    // Every focus gain puts the caret at the end before the delegate and the EditingDidBegin
    // actions see the field.
    selection_ = {platform::utf16Length(text_), 0};
    followCaret();
    keyboardForInput(*this);
    if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(EditingDidBegin);
}

void TextField::didResignFirstResponder() {
    // The delegate hears before the EditingDidEnd actions; the keyboard check is queued after
    // both.
    if (auto d = delegate()) d->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(EditingDidEnd);
    keyboardMayHide();
}

bool TextField::replace(TextRange range, const std::string& replacement) {
    // Clamped before the delegate sees it, so the delegate always gets a range within the text.
    range = clampRange(text_, range);
    if (auto d = delegate(); d && !d->shouldChangeCharacters(*this, range, replacement)) return false;
    text_ = replaced(text_, range, replacement);
    // The caret goes right after the inserted text: replacing {2, 3} with "ab" leaves {4, 0}.
    selection_ = {range.location + platform::utf16Length(replacement), 0};
    followCaret();
    // Actions go first, then the notification with the field as its object.
    sendActionsForControlEvents(EditingChanged);
    platform::NotificationCenter::defaultCenter().post(TextFieldTextDidChangeNotification, this);
    return true;
}

bool TextField::insertText(const std::string& text) {
    if (!isFirstResponder()) return false;
    return replace(selection_, text);
}

bool TextField::deleteBackward() {
    if (!isFirstResponder()) return false;
    // A selection is deleted whole; otherwise the character before the caret goes, both halves of
    // a surrogate pair. At the start nothing changes and the result is false.
    if (selection_.length > 0) return replace(selection_, "");
    auto prev = previousCharacter(text_, selection_.location);
    return prev && replace(*prev, "");
}

void TextField::returnKey() {
    if (!isFirstResponder()) return;
    auto d = delegate();
    // The delegate's result does not change what follows: the EditingDidEndOnExit actions go out
    // either way and the field keeps the focus.
    if (d) d->textFieldShouldReturn(*this);
    sendActionsForControlEvents(EditingDidEndOnExit);
}

bool TextField::clear() {
    // Asks textFieldShouldClear rather than shouldChangeCharacters, and works without the focus.
    if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
    text_.clear();
    selection_ = {};
    followCaret();
    sendActionsForControlEvents(EditingChanged);
    platform::NotificationCenter::defaultCenter().post(TextFieldTextDidChangeNotification, this);
    return true;
}

void TextField::touchesEnded(const Touch& touch) {
    // The inside test is taken before the superclass handles the touch; the field takes the focus
    // only for a touch that ended inside it.
    bool inside = bounds().contains(touch.locationIn(this));
    Control::touchesEnded(touch);
    if (inside) becomeFirstResponder();
}

// ---- TextView ----

TextView::TextView(const Rect& frame) : ScrollView(frame) {
    setAlwaysBounceVertical(false);
    setBackgroundColor(Color::whiteColor());
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> d) {
    delegate_ = d;
    // The same delegate also becomes the scroll view's delegate, so it receives scrolling
    // callbacks too.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d));
}

void TextView::setText(const std::string& text) {
    text_ = text;
    selection_ = {platform::utf16Length(text_), 0};
    // updateContentSize also follows the caret, once the content size is right.
    updateContentSize();
}

void TextView::setSelectedRange(TextRange r) {
    selection_ = clampRange(text_, r);
    followCaret();
    // Every selection set here, including moveCaret's, is reported to the delegate.
    if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

void TextView::setFrame(const Rect& frame) {
    ScrollView::setFrame(frame);
    // A new width rewraps the text, so the content height is measured again.
    updateContentSize();
}

void TextView::updateContentSize() {
    double width = bounds().width() - containerInset_.left - containerInset_.right;
    TextStyle style;
    style.font = font_;
    // The text wraps inside the horizontal insets, at a width of at least 1. An empty text is
    // measured as one space, so the content keeps one line's height.
    Size s = TextMetrics::current()->measure(text_.empty() ? " " : text_, style, std::max(1.0, width));
    // The content is as wide as the view, so it scrolls only vertically. For example, a measured
    // height of 60 with the default insets of 8 and 8 gives 76.
    setContentSize({bounds().width(), s.height + containerInset_.top + containerInset_.bottom});
    followCaret();
}

std::optional<Rect> TextView::caretRect() const {
    // Needs both the focus and editing; a view that is only selectable shows no caret.
    if (!isFirstResponder() || !editable_) return std::nullopt;
    const EdgeInsets in = containerInset_;
    const double width = std::max(1.0, bounds().width() - in.left - in.right);
    TextStyle style;
    style.font = font_;
    const CaretPlace place =
        TextMetrics::current()->caretPlace(text_, style, width, selection_.location + selection_.length);
    const double align = alignment_ == TextAlignment::Center ? 0.5 : alignment_ == TextAlignment::Right ? 1 : 0;
    const double x = std::min(in.left + align * (width - place.lineWidth) + place.x, in.left + width - kCaretWidth);
    return Rect{std::max(in.left, x), in.top + place.top, kCaretWidth, place.height};
}

void TextView::followCaret() {
    auto caret = caretRect();
    if (!caret) return;
    const double height = bounds().height();
    // Once the caret's line is out of sight, it comes in with as much of the margin on that side
    // as the view can hold beside it.
    const double spare = std::max(0.0, height - caret->height());
    // A text that got shorter first takes the offsets its content allows, as any content does.
    const Point lo = minimumContentOffset(), hi = maximumContentOffset();
    auto clamped = [&](Point p) { return Point{std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)}; };
    // With height 100, a caret 20 high and a top inset of 8, the margin is min(8, 80) = 8. A caret
    // at 50 under offset 60 brings the offset to 42.
    Point p = clamped(contentOffset());
    if (caret->minY() < p.y)
        p.y = caret->minY() - std::min(containerInset_.top, spare);
    else if (caret->maxY() > p.y + height)
        p.y = caret->maxY() + std::min(containerInset_.bottom, spare) - height;
    // Clamped again, so the margin never scrolls past what the content allows.
    setContentOffset(clamped(p));
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
    return ScrollView::becomeFirstResponder();
}

bool TextView::canResignFirstResponder() const {
    auto d = delegate();
    return !d || d->textViewShouldEndEditing(const_cast<TextView&>(*this));
}

void TextView::didBecomeFirstResponder() {
    selection_ = {platform::utf16Length(text_), 0};
    followCaret();
    // Only an editable view raises the keyboard; a selectable one still takes the focus.
    if (editable_) keyboardForInput(*this);
    if (auto d = delegate()) d->textViewDidBeginEditing(*this);
}

void TextView::didResignFirstResponder() {
    if (auto d = delegate()) d->textViewDidEndEditing(*this);
    // Queued whether or not this view raised the keyboard.
    keyboardMayHide();
}

bool TextView::replace(TextRange range, const std::string& replacement) {
    range = clampRange(text_, range);
    if (auto d = delegate(); d && !d->shouldChangeText(*this, range, replacement)) return false;
    text_ = replaced(text_, range, replacement);
    selection_ = {range.location + platform::utf16Length(replacement), 0};
    // Recomputes the height and follows the caret before the delegate and the notification see the
    // new text.
    updateContentSize();
    if (auto d = delegate()) d->textViewDidChange(*this);
    platform::NotificationCenter::defaultCenter().post(TextViewTextDidChangeNotification, this);
    return true;
}

bool TextView::insertText(const std::string& text) {
    // Refused without the focus or when the view is not editable.
    if (!isFirstResponder() || !editable_) return false;
    return replace(selection_, text);
}

bool TextView::deleteBackward() {
    if (!isFirstResponder() || !editable_) return false;
    if (selection_.length > 0) return replace(selection_, "");
    auto prev = previousCharacter(text_, selection_.location);
    return prev && replace(*prev, "");
}

// Return inserts a newline through insertText, with the same checks and delegate approval.
void TextView::returnKey() { insertText("\n"); }

void TextView::moveCaret(int characters) {
    // Needs the focus but not editing, so a selectable view can move its selection.
    if (!isFirstResponder()) return;
    setSelectedRange(movedCaret(text_, selection_, characters));
}

// Any ended touch asks for the focus, with no inside test.
void TextView::touchesEnded(const Touch&) { becomeFirstResponder(); }

}  // namespace ui
