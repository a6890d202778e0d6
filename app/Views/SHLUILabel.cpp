/*
 * Builds a one-run styled text from the label's font, colour, alignment and spacings, caches it,
 * and uses it for both drawing and measuring height.
 */
#include "app/Views/SHLUILabel.h"

#include "platform/ui/TextMetrics.h"

SHLUILabel::SHLUILabel(const ui::Rect& frame) : ui::Label(frame) {}

void SHLUILabel::initAttributedString() {
    // Built only once: later changes to the text or spacings leave the cached styled text as it
    // was, and an empty text builds nothing.
    if (attributedString_ || text().empty()) return;
    ui::AttributedString s;
    s.text = text();
    ui::AttributedString::Run run;
    run.location = 0;
    run.length = SIZE_MAX;  // the whole text
    run.font = font();
    // The kern is stored in a signed 8-bit number: 1.5 becomes 1.
    run.kern = double(static_cast<int8_t>(characterSpacing_));
    run.color = textColor();
    s.runs.push_back(run);
    // Any alignment other than centre or right falls back to left.
    s.alignment = textAlignment() == ui::TextAlignment::Center  ? ui::TextAlignment::Center
                  : textAlignment() == ui::TextAlignment::Right ? ui::TextAlignment::Right
                                                                : ui::TextAlignment::Left;
    s.lineSpacing = double(linesSpacing_);
    s.paragraphSpacing = paragraphSpacing_;
    attributedString_ = std::move(s);
}

void SHLUILabel::drawTextInRect(const ui::Rect&) {
    initAttributedString();
    // The styled text replaces the plain one in what is laid out and drawn.
    if (attributedString_ && attributedText() != attributedString_) setAttributedText(attributedString_);
}

int64_t SHLUILabel::getAttributedStringHeightWidthValue(int64_t width) {
    initAttributedString();
    if (!attributedString_) return 0;
    ui::TextStyle base;
    base.font = font();
    base.lineBreakMode = ui::LineBreakMode::WordWrap;
    ui::Size s =
        ui::TextMetrics::current()->measure(attributedString_->text, attributedString_->style(base), double(width));
    if (s.height <= 0) return 0;
    // The height is truncated and then raised by one, so 37.4 gives 38 and so does 37.0.
    return static_cast<int64_t>(s.height) + 1;
}
