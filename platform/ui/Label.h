#pragma once
// Labels with plain or attributed text.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/TextMetrics.h"
#include "platform/ui/View.h"

namespace ui {

enum class TextAlignment { Left, Center, Right, Justified, Natural };

// Text with attributes. Ranges are in UTF-16 code units; the paragraph settings apply to the whole.
struct AttributedString {
    struct Run {
        size_t location = 0, length = 0;
        std::optional<Font> font;
        std::optional<Color> color;
        std::optional<double> kern;
        bool underline = false;
        std::optional<std::string> link;
        bool operator==(const Run&) const = default;
    };
    std::string text;
    std::vector<Run> runs;
    std::optional<double> lineSpacing;
    std::optional<double> paragraphSpacing;
    std::optional<LineBreakMode> lineBreakMode;
    std::optional<TextAlignment> alignment;

    void addAttributes(Run run) { runs.push_back(std::move(run)); }
    // The layout style with `base` for what the text does not set (the first run's font and kern).
    TextStyle style(const TextStyle& base) const;
    bool operator==(const AttributedString&) const = default;
};

class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> text);
    const Font& font() const { return font_; }
    void setFont(const Font& f) {
        font_ = f;
        setNeedsLayout();
    }
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    std::optional<Color> highlightedTextColor() const { return highlightedColor_; }
    void setHighlightedTextColor(std::optional<Color> c) { highlightedColor_ = c; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    int64_t numberOfLines() const { return lines_; }
    void setNumberOfLines(int64_t n) { lines_ = n; }
    LineBreakMode lineBreakMode() const { return breakMode_; }
    void setLineBreakMode(LineBreakMode m) { breakMode_ = m; }
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool a) { adjusts_ = a; }
    double minimumScaleFactor() const { return minScale_; }
    void setMinimumScaleFactor(double s) { minScale_ = s; }
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> c) { shadowColor_ = c; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s) { shadowOffset_ = s; }

    // The style the text is measured and drawn with.
    TextStyle textStyle() const;
    // The style and width that lay the text out within `width`: what sizeThatFits measures and what
    // is drawn (a one-line label lays its text out unbounded).
    std::pair<TextStyle, double> layoutIn(double width) const;
    // What drawing lays out in the bounds: as layoutIn their width, except that a label of several
    // lines with a truncating line break mode shows no more lines than its bounds hold (one at
    // least) and its number of lines allows, the last one cut with the ellipsis when the text goes on.
    std::pair<TextStyle, double> drawnLayout() const;
    Size sizeThatFits(Size size) const override;

private:
    std::string text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::blackColor();
    std::optional<Color> highlightedColor_, shadowColor_;
    Size shadowOffset_{0, -1};
    bool highlighted_ = false, enabled_ = true, adjusts_ = false;
    double minScale_ = 0;
    TextAlignment alignment_ = TextAlignment::Natural;
    int64_t lines_ = 1;
    LineBreakMode breakMode_ = LineBreakMode::TruncateTail;
};

}  // namespace ui
