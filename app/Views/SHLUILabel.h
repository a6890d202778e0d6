#pragma once
// A label drawn with character, line and paragraph spacing, which measures the height its text
// needs in a width. The styled text is built once, on the first drawing or measuring.
#include <cstdint>
#include <optional>

#include "platform/ui/Label.h"

class SHLUILabel : public ui::Label {
public:
    explicit SHLUILabel(const ui::Rect& frame = {});

    double characterSpacing() const { return characterSpacing_; }
    void setCharacterSpacing(double s) {
        characterSpacing_ = s;
        setNeedsDisplay();
    }
    int64_t linesSpacing() const { return linesSpacing_; }
    void setLinesSpacing(int64_t s) {
        linesSpacing_ = s;
        setNeedsDisplay();
    }
    double paragraphSpacing() const { return paragraphSpacing_; }
    void setParagraphSpacing(double s) { paragraphSpacing_ = s; }

    // Builds the styled text from the label's settings when it does not exist yet.
    void initAttributedString();
    const std::optional<ui::AttributedString>& attributedString() const { return attributedString_; }
    // What drawing lays out: the styled text in the label's own size.
    void drawTextInRect(const ui::Rect& rect);
    // The whole-number height the styled text needs in the width: bottom of the last line plus 1;
    // 0 without lines.
    int64_t getAttributedStringHeightWidthValue(int64_t width);

private:
    double characterSpacing_ = 1.5;
    int64_t linesSpacing_ = 4;
    double paragraphSpacing_ = 10;
    std::optional<ui::AttributedString> attributedString_;
};
