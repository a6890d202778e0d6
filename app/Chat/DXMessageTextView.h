#pragma once
// The input of the chat bar: a text view with a grey placeholder line drawn over it while its text
// is empty (the placeholder is never part of the text).
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"

class DXMessageTextView : public ui::TextView {
public:
    explicit DXMessageTextView(const ui::Rect& frame = {});

    const std::string& placeholder() const { return placeholderLabel_->text(); }
    void setPlaceholder(const std::string& placeholder);
    // Shows the placeholder exactly while the text is empty; the bar calls it after each change.
    void refreshPlaceholder();
    const std::shared_ptr<ui::Label>& placeholderLabel() const { return placeholderLabel_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> placeholderLabel_;
};
