/*
 * Lays label text out. textStyle builds the style from the label's font, break mode and line
 * count, and lets an attributed string override those. layoutIn turns that style into a measuring
 * width. drawnLayout cuts the line count for truncating multi-line labels. Plain text set through
 * setText drops any attributes, while attributed text sets text_ from its own string.
 */
#include "platform/ui/Label.h"

namespace ui {

TextStyle AttributedString::style(const TextStyle& base) const {
    TextStyle s = base;
    if (!runs.empty()) {
        // Only the first run's font and kern reach the layout style; later runs are not looked at
        // here.
        if (runs.front().font) s.font = *runs.front().font;
        if (runs.front().kern) s.kern = *runs.front().kern;
    }
    if (lineSpacing) s.lineSpacing = *lineSpacing;
    if (paragraphSpacing) s.paragraphSpacing = *paragraphSpacing;
    if (lineBreakMode) s.lineBreakMode = *lineBreakMode;
    return s;
}

Label::Label() { setUserInteractionEnabled(false); }

Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(const std::string& text) {
    text_ = text;
    attributed_.reset();
    setNeedsLayout();
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    attributed_ = std::move(text);
    text_ = attributed_ ? attributed_->text : std::string();
    setNeedsLayout();
}

TextStyle Label::textStyle() const {
    TextStyle s;
    s.font = font_;
    s.lineBreakMode = breakMode_;
    s.numberOfLines = lines_;
    return attributed_ ? attributed_->style(s) : s;
}

std::pair<TextStyle, double> Label::layoutIn(double width) const {
    TextStyle s = textStyle();
    // A one-line label measures its text unbounded; a multi-line one wraps within the width.
    if (lines_ == 1) return {s, 0};
    // A multi-line label wraps by word unless it asks for character wrap, so truncating modes are
    // measured wrapped; drawnLayout puts the truncating mode back.
    if (s.lineBreakMode != LineBreakMode::CharWrap) s.lineBreakMode = LineBreakMode::WordWrap;
    return {s, width};
}

std::pair<TextStyle, double> Label::drawnLayout() const {
    auto layout = layoutIn(bounds().width());
    auto& [style, width] = layout;
    const LineBreakMode mode = textStyle().lineBreakMode;
    const bool truncating = mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateMiddle ||
                            mode == LineBreakMode::TruncateTail;
    if (lines_ == 1 || !truncating || width <= 0 || text_.empty()) return layout;
    auto metrics = TextMetrics::current();
    auto heightOf = [&](int64_t lines) {
        TextStyle limited = style;
        limited.numberOfLines = lines;
        return metrics->measure(text_, limited, width).height;
    };
    // The half point of slack lets a line whose height only just fits still count.
    const double room = bounds().height() + 0.5;
    const double whole = heightOf(0);
    // Nothing needs cutting when the whole text fits and the line limit, if any, does not shorten
    // it.
    if (whole <= room && (lines_ == 0 || heightOf(lines_) >= whole)) return layout;
    int64_t shown = 1;
    // The count grows while one more line still fits, stays within lines_, and really adds height;
    // for example, bounds that hold three lines with lines_ at 5 stop at 3.
    while ((lines_ == 0 || shown < lines_) && heightOf(shown + 1) <= room && heightOf(shown + 1) > heightOf(shown))
        ++shown;
    style.lineBreakMode = mode;
    style.numberOfLines = shown;
    return layout;
}

Size Label::sizeThatFits(Size size) const {
    auto [style, width] = layoutIn(size.width);
    return TextMetrics::current()->measure(text_, style, width);
}

}  // namespace ui
