#pragma once
// Text fields and text views: editing through the first responder, every change checked by the
// delegate over a UTF-16 range, and keyboard notifications.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace ui {

// Keyboard notifications on the default notification centre. Their user info holds "frameBegin"
// and "frameEnd" ({"x", "y", "width", "height"} in screen points) and "animationDuration".
inline constexpr const char* KeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* KeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr const char* KeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* KeyboardDidHideNotification = "KeyboardDidHideNotification";
// Posted with the input as object after each change of its text.
inline constexpr const char* TextFieldTextDidChangeNotification = "TextFieldTextDidChangeNotification";
inline constexpr const char* TextViewTextDidChangeNotification = "TextViewTextDidChangeNotification";

// A range of UTF-16 code units.
struct TextRange {
    size_t location = 0, length = 0;
    bool operator==(const TextRange&) const = default;
};

enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad
};
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };

// What both inputs share: the keyboard, typing and the UTF-16 selection.
class TextInput {
public:
    virtual ~TextInput() = default;
    // Typing at the selection: the delegate may refuse; true when the text changed.
    virtual bool insertText(const std::string& text) = 0;
    virtual bool deleteBackward() = 0;
    // Moves the caret by whole characters (negative: to the left); a selection collapses first.
    virtual void moveCaret(int characters) = 0;
    // The Return key.
    virtual void returnKey() = 0;
    virtual bool hasText() const = 0;
    // What the keyboard's Return key says.
    virtual ReturnKeyType returnKeyType() const = 0;
    // The keyboard's frame while it shows: the bottom 216 points of the screen.
    static Rect keyboardFrame();
    // Told by the responder chain once another responder has taken the focus. One that takes no
    // keyboard (a row showing its menu, say) puts the keyboard away at once, as the focus changes:
    // what it shows next is then laid out where the keyboard's going left the screen, not moved
    // (or put away) by it a moment later.
    static void firstResponderChanged();
};

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool shouldChangeCharacters(TextField&, TextRange, const std::string& /*replacement*/) { return true; }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control, public TextInput {
public:
    using Control::Control;

    const std::string& text() const { return text_; }
    // Setting the text in code asks no delegate and moves the caret to the end.
    void setText(const std::string& text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& p) { placeholder_ = p; }
    const Font& font() const { return font_; }
    void setFont(const Font& f) { font_ = f; }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    TextBorderStyle borderStyle() const { return border_; }
    void setBorderStyle(TextBorderStyle b) { border_ = b; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s) { secure_ = s; }
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType k) { keyboard_ = k; }
    ReturnKeyType returnKeyType() const override { return returnKey_; }
    void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
    TextFieldViewMode clearButtonMode() const { return clearMode_; }
    // Whether the clear button, the left view and the right view show now (by their modes).
    bool showsClearButton() const;
    bool showsLeftView() const;
    bool showsRightView() const;
    void setClearButtonMode(TextFieldViewMode m) { clearMode_ = m; }
    // The left and right views stand at the field's edges, centred in its height, at their own
    // sizes (their x and y are the field's to set).
    std::shared_ptr<View> leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> v);
    TextFieldViewMode leftViewMode() const { return leftMode_; }
    void setLeftViewMode(TextFieldViewMode m) { leftMode_ = m; }
    std::shared_ptr<View> rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<View> v);
    TextFieldViewMode rightViewMode() const { return rightMode_; }
    void setRightViewMode(TextFieldViewMode m) { rightMode_ = m; }
    std::shared_ptr<View> inputAccessoryView() const { return accessory_; }
    void setInputAccessoryView(std::shared_ptr<View> v) { accessory_ = std::move(v); }
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange r);
    bool isEditing() const { return isFirstResponder(); }
    // The clear button: asks the delegate, then empties the text.
    bool clear();

    // The text as it is drawn (a dot a character for secure entry).
    std::string displayedText() const;
    // Where the text shows, in the field's coordinates: inside the border's padding, beside the left
    // and right views and the clear button on show.
    Rect textRect() const;
    // The clear button's frame while it shows.
    std::optional<Rect> clearButtonRect() const;
    // While editing, a text wider than its rect is scrolled so that the caret stays in view (the
    // least scrolling that shows it, and never past the text's end); otherwise its start shows.
    // The x of the text's start, in the field's coordinates.
    double textOriginX() const;
    // The caret while editing, in the field's coordinates; none otherwise.
    std::optional<Rect> caretRect() const;

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;
    bool insertText(const std::string& text) override;
    bool deleteBackward() override;
    void moveCaret(int characters) override;
    void returnKey() override;
    bool hasText() const override { return !text_.empty(); }
    void touchesEnded(const Touch& touch) override;
    void layoutSubviews() override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    bool replace(TextRange range, const std::string& replacement);
    void placeSideViews();
    // Scrolls the least so that the caret shows; called after every change of the text or the
    // caret, and again before drawing (the field's size or side views may have changed).
    void followCaret() const;
    std::string text_, placeholder_;
    TextRange selection_;
    mutable double scroll_ = 0;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Natural;
    TextBorderStyle border_ = TextBorderStyle::None;
    bool secure_ = false;
    KeyboardType keyboard_ = KeyboardType::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    TextFieldViewMode clearMode_ = TextFieldViewMode::Never, leftMode_ = TextFieldViewMode::Never,
                      rightMode_ = TextFieldViewMode::Never;
    std::shared_ptr<View> leftView_, rightView_, accessory_;
    std::weak_ptr<TextFieldDelegate> delegate_;
};

class TextView;

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool shouldChangeText(TextView&, TextRange, const std::string& /*replacement*/) { return true; }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public ScrollView, public TextInput {
public:
    explicit TextView(const Rect& frame = {});

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const Font& font() const { return font_; }
    void setFont(const Font& f) {
        font_ = f;
        updateContentSize();
    }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    bool isEditable() const { return editable_; }
    void setEditable(bool e) { editable_ = e; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool s) { selectable_ = s; }
    KeyboardType keyboardType() const { return keyboard_; }
    void setKeyboardType(KeyboardType k) { keyboard_ = k; }
    ReturnKeyType returnKeyType() const override { return returnKey_; }
    void setReturnKeyType(ReturnKeyType r) { returnKey_ = r; }
    EdgeInsets textContainerInset() const { return containerInset_; }
    void setTextContainerInset(EdgeInsets i) {
        containerInset_ = i;
        updateContentSize();
    }
    std::shared_ptr<View> inputView() const { return inputView_; }
    void setInputView(std::shared_ptr<View> v) { inputView_ = std::move(v); }
    void setDelegate(std::weak_ptr<TextViewDelegate> d);
    std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange r);
    // The caret while editing, in the content's coordinates (it scrolls with the text); none
    // otherwise. While editing, the view scrolls the least that brings the caret's line into
    // sight (with the container's margin on that side as far as it fits) after every change of the
    // text, the caret or the view's size.
    std::optional<Rect> caretRect() const;

    bool canBecomeFirstResponder() const override { return editable_ || selectable_; }
    bool becomeFirstResponder() override;
    bool canResignFirstResponder() const override;
    bool insertText(const std::string& text) override;
    bool deleteBackward() override;
    void moveCaret(int characters) override;
    void returnKey() override;
    bool hasText() const override { return !text_.empty(); }
    void touchesEnded(const Touch& touch) override;
    void setFrame(const Rect& frame) override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    bool replace(TextRange range, const std::string& replacement);
    // The content's height follows the text; while editing, the caret stays in view.
    void updateContentSize();
    void followCaret();
    std::string text_;
    TextRange selection_;
    Font font_ = Font::systemFont(12);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::Natural;
    bool editable_ = true, selectable_ = true;
    KeyboardType keyboard_ = KeyboardType::Default;
    ReturnKeyType returnKey_ = ReturnKeyType::Default;
    EdgeInsets containerInset_{8, 0, 8, 0};
    std::shared_ptr<View> inputView_;
    std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace ui
