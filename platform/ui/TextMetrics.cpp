#include "platform/ui/TextMetrics.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace ui {

namespace {

std::mutex providerMutex;
std::shared_ptr<TextMetrics> provider;

// Code points of a UTF-8 text; a malformed byte stands for itself (U+FFFD).
std::vector<char32_t> codePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + extra >= text.size())) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto cb = static_cast<unsigned char>(text[i + k]);
            if ((cb & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += extra + 1;
    }
    return out;
}

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Width of one laid-out line of the model, without trailing spaces.
double lineWidth(const std::vector<char32_t>& cps, size_t from, size_t to, const TextStyle& style) {
    while (to > from && cps[to - 1] == U' ') --to;
    double w = 0;
    for (size_t i = from; i < to; ++i) w += ModelTextMetrics::advance(cps[i], style.font.pointSize) + style.kern;
    return to > from ? w - style.kern : 0;
}

}  // namespace

double Font::lineHeight() const { return TextMetrics::current()->lineHeight(*this); }

std::shared_ptr<TextMetrics> TextMetrics::current() {
    std::lock_guard lock(providerMutex);
    if (!provider) provider = std::make_shared<PangoTextMetrics>();
    return provider;
}

void TextMetrics::setCurrent(std::shared_ptr<TextMetrics> p) {
    std::lock_guard lock(providerMutex);
    provider = std::move(p);
}

double ModelTextMetrics::advance(char32_t c, double pointSize) { return isWide(c) ? pointSize : pointSize / 2; }

double ModelTextMetrics::lineHeight(const Font& font) const { return std::ceil(1.2 * font.pointSize); }

Size ModelTextMetrics::measure(const std::string& text, const TextStyle& style, double maxWidth) const {
    if (text.empty()) return {};
    auto cps = codePoints(text);
    bool bounded = maxWidth > 0 && style.lineBreakMode != LineBreakMode::Clip &&
                   style.lineBreakMode != LineBreakMode::TruncateHead &&
                   style.lineBreakMode != LineBreakMode::TruncateMiddle &&
                   style.lineBreakMode != LineBreakMode::TruncateTail;
    struct Line {
        size_t from, to;
        bool endsParagraph;
    };
    std::vector<Line> lines;
    size_t start = 0;
    while (start <= cps.size()) {
        size_t end = start;
        while (end < cps.size() && cps[end] != U'\n') ++end;
        // Lay out the paragraph [start, end).
        size_t lineStart = start;
        while (true) {
            size_t breakAt = end;
            if (bounded) {
                double w = 0;
                size_t lastOpportunity = lineStart;  // a break before this index is allowed
                for (size_t i = lineStart; i < end; ++i) {
                    double adv = advance(cps[i], style.font.pointSize);
                    bool space = cps[i] == U' ';
                    if (!space && i > lineStart && w + adv > maxWidth + 1e-9) {
                        bool wordWrap = style.lineBreakMode == LineBreakMode::WordWrap;
                        breakAt = (wordWrap && lastOpportunity > lineStart) ? lastOpportunity : i;
                        break;
                    }
                    w += adv + style.kern;
                    if (space || isWide(cps[i])) lastOpportunity = i + 1;
                    if (i + 1 < end && isWide(cps[i + 1])) lastOpportunity = i + 1;
                }
            }
            lines.push_back({lineStart, breakAt, breakAt == end});
            if (breakAt >= end) break;
            lineStart = breakAt;
            while (lineStart < end && cps[lineStart] == U' ') ++lineStart;
            if (lineStart >= end) break;
        }
        lines.back().endsParagraph = true;
        start = end + 1;
    }
    if (style.numberOfLines > 0 && static_cast<int64_t>(lines.size()) > style.numberOfLines)
        lines.resize(static_cast<size_t>(style.numberOfLines));
    double width = 0, height = 0, lh = lineHeight(style.font);
    for (size_t i = 0; i < lines.size(); ++i) {
        double w = lineWidth(cps, lines[i].from, lines[i].to, style);
        if (bounded) w = std::min(w, maxWidth);
        width = std::max(width, w);
        height += lh;
        if (i + 1 < lines.size()) height += style.lineSpacing + (lines[i].endsParagraph ? style.paragraphSpacing : 0);
    }
    if (maxWidth > 0) width = std::min(width, maxWidth);
    return {width, height};
}

// ---- Pango --------------------------------------------------------------------------------------

const char* PangoTextMetrics::kDefaultFamily = "Noto Sans CJK SC";

struct PangoTextMetrics::Impl {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
};

PangoTextMetrics::PangoTextMetrics() : impl_(std::make_unique<Impl>()) {
    impl_->fontMap = pango_cairo_font_map_new();
    // 72 dpi: one point is one device unit.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(impl_->fontMap), 72);
    impl_->context = pango_font_map_create_context(impl_->fontMap);
}

PangoTextMetrics::~PangoTextMetrics() {
    g_object_unref(impl_->context);
    g_object_unref(impl_->fontMap);
}

namespace {

PangoFontDescription* describe(const Font& font) {
    PangoFontDescription* desc = pango_font_description_new();
    // A named font falls back on the CJK family for the characters it lacks.
    std::string family =
        font.name.empty() ? PangoTextMetrics::kDefaultFamily : font.name + "," + PangoTextMetrics::kDefaultFamily;
    pango_font_description_set_family(desc, family.c_str());
    pango_font_description_set_absolute_size(desc, font.pointSize * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return desc;
}

}  // namespace

double PangoTextMetrics::lineHeight(const Font& font) const {
    PangoFontDescription* desc = describe(font);
    PangoFontMetrics* m = pango_context_get_metrics(impl_->context, desc, nullptr);
    double h = double(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    pango_font_description_free(desc);
    return std::ceil(h);
}

Size PangoTextMetrics::measure(const std::string& text, const TextStyle& style, double maxWidth) const {
    if (text.empty()) return {};
    PangoLayout* layout = pango_layout_new(impl_->context);
    PangoFontDescription* desc = describe(style.font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    pango_layout_set_spacing(layout, static_cast<int>(style.lineSpacing * PANGO_SCALE));
    if (style.kern != 0) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(style.kern * PANGO_SCALE)));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    bool wraps = style.lineBreakMode == LineBreakMode::WordWrap || style.lineBreakMode == LineBreakMode::CharWrap;
    if (maxWidth > 0 && wraps) {
        pango_layout_set_width(layout, static_cast<int>(maxWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout,
                              style.lineBreakMode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    int lines = pango_layout_get_line_count(layout);
    PangoRectangle logical;
    double height = 0, width = 0;
    int shown = style.numberOfLines > 0 ? std::min<int>(lines, static_cast<int>(style.numberOfLines)) : lines;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    int index = 0, paragraphBreaks = 0;
    do {
        if (index >= shown) break;
        int start = pango_layout_iter_get_index(it);
        if (index > 0 && start > 0 && text[static_cast<size_t>(start) - 1] == '\n') ++paragraphBreaks;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        width = std::max(width, double(logical.width) / PANGO_SCALE);
        height = double(logical.y + logical.height) / PANGO_SCALE;
        ++index;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    g_object_unref(layout);
    // Pango has no paragraph spacing of its own.
    height += paragraphBreaks * style.paragraphSpacing;
    if (maxWidth > 0) width = std::min(width, maxWidth);
    return {std::ceil(width - 1e-6), std::ceil(height - 1e-6)};
}

}  // namespace ui
