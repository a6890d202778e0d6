#pragma once
// A text view that shows a placeholder, in its own colour, while it is empty and not edited.
#include <string>

#include "platform/ui/TextInput.h"

class NBTextView : public ui::TextView {
public:
    explicit NBTextView(const ui::Rect& frame = {});
    ~NBTextView() override;

    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(const std::string& placeholder);
    const ui::Color& placeholderColor() const { return placeholderColor_; }
    void setPlaceholderColor(const ui::Color& color);
    // Every text colour set becomes the colour of the content.
    void setTextColor(const ui::Color& color);
    const ui::Color& contentColor() const { return contentColor_; }

    // The empty text while the placeholder shows.
    const std::string& text() const;
    // A text that is not empty shows in the content colour; an empty one changes nothing.
    void setText(const std::string& text);
    bool isEditing() const { return editing_; }

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    bool showsPlaceholder() const;
    void showPlaceholderIfEmpty();

    std::string placeholder_;
    ui::Color placeholderColor_ = ui::Color::lightGrayColor();
    ui::Color contentColor_ = ui::Color::blackColor();
    bool editing_ = false;
};
