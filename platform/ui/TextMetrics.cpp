/*
 * Measures, draws and hit-tests text through a replaceable provider: current() creates a
 * Pango-backed one on first use, and setCurrent swaps it under a mutex. ModelTextMetrics lays text
 * out on a fixed grid of advances, half or all of the point size per character, with its own line
 * breaking. PangoTextMetrics shapes text with Pango at 72 dpi. The base class's draw,
 * characterIndexAt and caretPlace defaults, and each line the model draws, go to one shared Pango
 * instance, so model layouts still paint real glyphs. The Pango provider keeps two LRU caches of
 * layouts, keyed by the raw bytes of every input that affects layout, plus a table of line
 * heights, all behind one mutex. Text positions passed in and out are UTF-16 units, converted to
 * and from UTF-8 byte offsets.
 */
#include "platform/ui/TextMetrics.h"

#include <pango/pangocairo.h>

#include "platform/foundation/Utf16.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ui {

namespace {

// Guards only the provider pointer. The shared_ptr that current() returns keeps a provider alive
// after setCurrent replaces it.
std::mutex providerMutex;
std::shared_ptr<TextMetrics> provider;

// Code points of a UTF-8 text; a malformed byte stands for itself (U+FFFD).
std::vector<char32_t> codePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx
        // three, 11110xxx four; any other lead byte is an error.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // A bad lead byte, or one whose continuation bytes would run past the end, gives U+FFFD
        // and consumes just that byte, so decoding resumes at the next one.
        if (extra < 0 || (extra > 0 && i + extra >= text.size())) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Keeps the lead byte's payload: 0x3F >> extra leaves 5, 4 or 3 bits for two-, three- or
        // four-byte sequences.
        char32_t c = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto cb = static_cast<unsigned char>(text[i + k]);
            if ((cb & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cb & 0x3F);
        }
        // A byte that is not a continuation byte rejects the sequence, but only the lead byte is
        // consumed; the bad byte is decoded again on its own.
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

// Code points the model treats as wide: their advance is the whole point size, and a line may
// break before and after each of them.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Several lines with an ellipsis: the text wraps as words wrap and the last line shown holds the
// rest of its paragraph, cut with the ellipsis.
bool cutsLastLine(const TextStyle& style, double maxWidth) {
    // Unlike truncatesWithEllipsis, this also needs more than one line.
    return maxWidth > 0 && style.numberOfLines > 1 &&
           (style.lineBreakMode == LineBreakMode::TruncateHead ||
            style.lineBreakMode == LineBreakMode::TruncateMiddle || style.lineBreakMode == LineBreakMode::TruncateTail);
}

// Width of one laid-out line of the model, without trailing spaces.
double lineWidth(const std::vector<char32_t>& cps, size_t from, size_t to, const TextStyle& style) {
    while (to > from && cps[to - 1] == U' ') --to;
    // Trailing spaces were dropped first, so a line that broke at spaces does not count them. Kern
    // follows every character but the last: "ab" at 10 pt with kern 1 gives 5 + 1 + 5 + 1 - 1 =
    // 11.
    double w = 0;
    for (size_t i = from; i < to; ++i) w += ModelTextMetrics::advance(cps[i], style.font.pointSize) + style.kern;
    return to > from ? w - style.kern : 0;
}

}  // namespace

// Comes from the current provider, so it changes with setCurrent.
double Font::lineHeight() const { return TextMetrics::current()->lineHeight(*this); }

std::shared_ptr<TextMetrics> TextMetrics::current() {
    std::lock_guard lock(providerMutex);
    // Created on first use when no provider was set.
    if (!provider) provider = std::make_shared<PangoTextMetrics>();
    return provider;
}

void TextMetrics::setCurrent(std::shared_ptr<TextMetrics> p) {
    std::lock_guard lock(providerMutex);
    provider = std::move(p);
}

namespace {

// Draws text when the provider in use cannot (a test's stub, the model's glyphs).
const PangoTextMetrics& pangoDrawer() {
    // A function-local static, made on first use and separate from current()'s instance, with
    // caches of its own.
    static const PangoTextMetrics drawer;
    return drawer;
}

}  // namespace

// The base defaults hand drawing, hit-testing and caret placement to the shared Pango instance, so
// a provider that does not override them gets Pango's layout for these, not its own metrics.
void TextMetrics::draw(cairo_t* cr, const std::string& text, const TextStyle& style, double maxWidth,
                       const TextPaint& paint) const {
    pangoDrawer().draw(cr, text, style, maxWidth, paint);
}

std::optional<size_t> TextMetrics::characterIndexAt(const std::string& text, const TextStyle& style, double maxWidth,
                                                    Point point) const {
    return pangoDrawer().characterIndexAt(text, style, maxWidth, point);
}

CaretPlace TextMetrics::caretPlace(const std::string& text, const TextStyle& style, double maxWidth,
                                   size_t index) const {
    return pangoDrawer().caretPlace(text, style, maxWidth, index);
}

// At 17 pt an ordinary character advances 8.5 and a wide one 17.
double ModelTextMetrics::advance(char32_t c, double pointSize) { return isWide(c) ? pointSize : pointSize / 2; }

// 1.2 times the point size, rounded up: 17 pt gives 20.4, so 21.
double ModelTextMetrics::lineHeight(const Font& font) const { return std::ceil(1.2 * font.pointSize); }

namespace {

// One line of the model: code points [from, to) at height `top`.
struct ModelLine {
    // Code point indices into the whole text; top and width in points.
    size_t from, to;
    double top = 0, width = 0;
};

// Clip and the three ellipsis modes keep a paragraph on one line unless cutsLastLine applies.
bool truncates(LineBreakMode m) {
    return m == LineBreakMode::Clip || m == LineBreakMode::TruncateHead || m == LineBreakMode::TruncateMiddle ||
           m == LineBreakMode::TruncateTail;
}

// The model's layout: its lines, and the size they take.
std::vector<ModelLine> modelLayout(const std::vector<char32_t>& cps, const TextStyle& style, double maxWidth,
                                   double lineHeight, Size& size) {
    const bool cutLast = cutsLastLine(style, maxWidth);
    // Lines wrap at maxWidth for the wrapping modes, and for the truncating ones only when several
    // lines end with a cut one.
    bool bounded = maxWidth > 0 && (!truncates(style.lineBreakMode) || cutLast);
    struct Line {
        size_t from, to;
        bool endsParagraph;
        size_t paragraphEnd;
    };
    std::vector<Line> lines;
    size_t start = 0;
    // "<=" lets a text that ends in '\n' get one more, empty, paragraph: "a\n" lays out as [0,1)
    // and [2,2).
    while (start <= cps.size()) {
        size_t end = start;
        while (end < cps.size() && cps[end] != U'\n') ++end;
        // Lay out the paragraph [start, end).
        size_t lineStart = start;
        while (true) {
            size_t breakAt = end;
            if (bounded) {
                double w = 0;
                // Only a break at a later index counts; one at lineStart would make an empty line.
                size_t lastOpportunity = lineStart;  // a break before this index is allowed
                for (size_t i = lineStart; i < end; ++i) {
                    double adv = ModelTextMetrics::advance(cps[i], style.font.pointSize);
                    bool space = cps[i] == U' ';
                    // A space never forces a break, and the first character of a line always fits.
                    // The test leaves out this character's own kern.
                    if (!space && i > lineStart && w + adv > maxWidth + 1e-9) {
                        bool wordWrap = style.lineBreakMode != LineBreakMode::CharWrap;
                        // Word wrap goes back to the last break opportunity; with none on the
                        // line, or in CharWrap, the line breaks before the overflowing character.
                        // For example, at 10 pt with maxWidth 20, "ab cdef" reaches 15 after the
                        // space (opportunity 3), 20 after "c", and "d" would make 25, so the line
                        // breaks at 3.
                        breakAt = (wordWrap && lastOpportunity > lineStart) ? lastOpportunity : i;
                        break;
                    }
                    w += adv + style.kern;
                    // Breaks are allowed after a space or a wide character, and before a wide
                    // character.
                    if (space || isWide(cps[i])) lastOpportunity = i + 1;
                    if (i + 1 < end && isWide(cps[i + 1])) lastOpportunity = i + 1;
                }
            }
            // Records the paragraph's end, which a cut last line stretches to.
            lines.push_back({lineStart, breakAt, breakAt == end, end});
            if (breakAt >= end) break;
            lineStart = breakAt;
            while (lineStart < end && cps[lineStart] == U' ') ++lineStart;
            // If only spaces remain, the paragraph ends here instead of getting a blank line.
            if (lineStart >= end) break;
        }
        // Marks the paragraph's last line even when the paragraph ended by skipping spaces.
        lines.back().endsParagraph = true;
        start = end + 1;
    }
    if (style.numberOfLines > 0 && static_cast<int64_t>(lines.size()) > style.numberOfLines) {
        lines.resize(static_cast<size_t>(style.numberOfLines));
        // The last kept line runs to the end of its paragraph, so drawing ellipsizes the rest of
        // the paragraph on it.
        if (cutLast) lines.back().to = lines.back().paragraphEnd;
    }
    std::vector<ModelLine> out;
    double width = 0, height = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        double w = lineWidth(cps, lines[i].from, lines[i].to, style);
        // Caps a line that overflows: a stretched cut line, or a single character wider than
        // maxWidth.
        if (bounded) w = std::min(w, maxWidth);
        out.push_back({lines[i].from, lines[i].to, height, w});
        width = std::max(width, w);
        height += lineHeight;
        // Each line adds lineHeight, and each gap adds lineSpacing, plus paragraphSpacing after a
        // paragraph's end. For example, three lines of 21 where only the first ends a paragraph,
        // with spacing 2 and paragraph spacing 4, give 63 + 2 + 4 + 2 = 71.
        if (i + 1 < lines.size()) height += style.lineSpacing + (lines[i].endsParagraph ? style.paragraphSpacing : 0);
    }
    // Unwrapped modes also report at most maxWidth.
    if (maxWidth > 0) width = std::min(width, maxWidth);
    size = {width, height};
    return out;
}

// Encodes code points back to UTF-8 by their range; a U+FFFD from decoding comes out as its three
// bytes.
std::string utf8(const std::vector<char32_t>& cps, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) {
        char32_t c = cps[i];
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

Size ModelTextMetrics::measure(const std::string& text, const TextStyle& style, double maxWidth) const {
    // An empty text measures zero, with no line height.
    if (text.empty()) return {};
    Size size;
    modelLayout(codePoints(text), style, maxWidth, lineHeight(style.font), size);
    return size;
}

void ModelTextMetrics::draw(cairo_t* cr, const std::string& text, const TextStyle& style, double maxWidth,
                            const TextPaint& paint) const {
    if (text.empty()) return;
    auto cps = codePoints(text);
    Size size;
    double lh = lineHeight(style.font);
    auto lines = modelLayout(cps, style, maxWidth, lh, size);
    // The width the alignment works in: the paint's box, or the text's measured width.
    double box = paint.boxWidth > 0 ? paint.boxWidth : size.width;
    // Pango draws each model line as one line. Truncating modes keep their mode; the others clip.
    TextStyle one = style;
    one.numberOfLines = 1;
    bool cut = truncates(style.lineBreakMode);
    if (!cut) one.lineBreakMode = LineBreakMode::Clip;
    TextStyle wrapped = one;  // a line that wrapped before the cut one
    // A line before the cut one is drawn clipped, with no width limit.
    wrapped.lineBreakMode = LineBreakMode::Clip;
    const bool cutLast = cutsLastLine(style, maxWidth);
    double glyphHeight = pangoDrawer().lineHeight(style.font);
    for (auto& line : lines) {
        // When cutsLastLine holds, only the last line is ellipsized; otherwise every line of a
        // truncating mode is cut at maxWidth.
        const bool cutHere = cut && (!cutLast || &line == &lines.back());
        std::string part = utf8(cps, line.from, line.to);
        // The line's UTF-16 bounds within the whole text, for moving the runs to the line's own
        // indices.
        size_t first = platform::utf16Length(utf8(cps, 0, line.from)), last = first + platform::utf16Length(part);
        TextPaint linePaint{paint.color, 0, 0, {}};
        for (auto& r : paint.runs) {
            // The run's end is computed without overflow, then the run is intersected with the
            // line and shifted to start at 0. A run {3, 10} on a line [5, 9) becomes {0, 4}.
            size_t end = std::min(last, r.location + std::min(r.length, SIZE_MAX - r.location));
            size_t begin = std::max(first, r.location);
            if (begin < end) linePaint.runs.push_back({begin - first, end - begin, r.color, r.underline});
        }
        cairo_save(cr);
        // Placed at the model's x for the alignment and at the line's top, with the Pango glyph
        // height centred in the model's line height.
        cairo_translate(cr, paint.align * (box - line.width), line.top + (lh - glyphHeight) / 2);
        pangoDrawer().draw(cr, part, cutHere ? one : wrapped, cutHere ? maxWidth : 0, linePaint);
        cairo_restore(cr);
    }
}

std::optional<size_t> ModelTextMetrics::characterIndexAt(const std::string& text, const TextStyle& style,
                                                         double maxWidth, Point point) const {
    if (text.empty()) return std::nullopt;
    auto cps = codePoints(text);
    Size size;
    const double lh = lineHeight(style.font);
    for (const auto& line : modelLayout(cps, style, maxWidth, lh, size)) {
        // Lines come in order from the top, so a point above a line, or in the gap between lines,
        // finds nothing.
        if (point.y < line.top) return std::nullopt;
        // A point past a line's width skips to the next line, whose top then ends the search.
        if (point.y > line.top + lh || point.x < 0 || point.x > line.width) continue;
        // The character whose advance holds x; the line's right end belongs to its last character.
        double x = 0;
        size_t at = line.from;
        // Walks advances and stops at the first one that passes x, so x past the last advance
        // lands on the last character. At 10 pt on "abc", x 12 passes 5 and 10 and ends on "c".
        while (at + 1 < line.to) {
            x += advance(cps[at], style.font.pointSize) + style.kern;
            if (point.x < x) break;
            ++at;
        }
        size_t units = 0;
        // Code points before the hit, counted as UTF-16 units (2 above U+FFFF) from the start of
        // the text.
        for (size_t i = 0; i < at; ++i) units += cps[i] > 0xFFFF ? 2 : 1;
        return units;
    }
    return std::nullopt;
}

CaretPlace ModelTextMetrics::caretPlace(const std::string& text, const TextStyle& style, double maxWidth,
                                        size_t index) const {
    const double lh = lineHeight(style.font);
    // An empty text puts the caret at the origin with one line's height.
    if (text.empty()) return {0, 0, lh, 0};
    auto cps = codePoints(text);
    size_t at = 0;  // the code point the index falls before
    // UTF-16 index to code point index. An index inside a surrogate pair moves past the pair.
    for (size_t units = 0; at < cps.size() && units < index; ++at) units += cps[at] > 0xFFFF ? 2 : 1;
    Size size;
    auto lines = modelLayout(cps, style, maxWidth, lh, size);
    // The last line that starts at or before the code point, so a caret at a wrap point goes to
    // the start of the next line.
    const ModelLine* line = &lines.front();
    for (const auto& l : lines)
        if (l.from <= at) line = &l;
    double x = 0;
    size_t count = 0;
    // Stops at a newline, so a caret at the paragraph's end stands after its last character.
    for (size_t i = line->from; i < at && i < cps.size() && cps[i] != U'\n'; ++i, ++count)
        x += advance(cps[i], style.font.pointSize) + style.kern;
    // The last kern is dropped, as lineWidth does.
    if (count > 0) x -= style.kern;
    return {x, line->top, lh, line->width};
}

// ---- Pango --------------------------------------------------------------------------------------

const char* PangoTextMetrics::kDefaultFamily = "Noto Sans CJK SC";

// Layouts kept between calls (named, not file-local: the provider's state holds them).
namespace keptlayouts {

struct LayoutUnref {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};

// A laid-out text and the size measuring gives it.
struct KeptLayout {
    // Owns one Pango reference, released when the entry is evicted.
    std::unique_ptr<PangoLayout, LayoutUnref> layout;
    Size size;
};

// The most recently used layouts, by key.
class LayoutCache {
public:
    KeptLayout* find(const std::string& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        // A hit moves to the front, so it is the last to be evicted.
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->second;
    }
    // Called only after a find miss. The newest entry goes to the front, and the least recently
    // used one is dropped once there are more than kKeptLayouts.
    KeptLayout& insert(const std::string& key, KeptLayout kept) {
        order_.emplace_front(key, std::move(kept));
        index_[key] = order_.begin();
        if (order_.size() > PangoTextMetrics::kKeptLayouts) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        return order_.front().second;
    }

private:
    // Most recently used first. List nodes stay valid across splice, so the index's iterators do
    // too.
    std::list<std::pair<std::string, KeptLayout>> order_;
    std::unordered_map<std::string, std::list<std::pair<std::string, KeptLayout>>::iterator> index_;
};

}  // namespace keptlayouts

namespace {

template <class T>
void appendBytes(std::string& key, const T& value) {
    // Keys are binary and compared byte for byte; each value adds its raw object bytes.
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendFont(std::string& key, const Font& font) {
    appendBytes(key, font.pointSize);
    appendBytes(key, font.bold);
    appendBytes(key, font.italic);
    // The name's length goes before the name, so a name cannot run into the fields that follow it.
    appendBytes(key, font.name.size());
    key += font.name;
}

// Everything that decides where a text's lines break and how its glyphs are shaped.
std::string layoutKey(const std::string& text, const TextStyle& style, double maxWidth) {
    std::string key;
    key.reserve(text.size() + style.font.name.size() + 80);
    appendFont(key, style.font);
    // maxWidth is part of the key, so the same text at another width gets a layout of its own.
    for (double v : {style.kern, style.lineSpacing, style.paragraphSpacing, maxWidth}) appendBytes(key, v);
    appendBytes(key, style.lineBreakMode);
    appendBytes(key, style.numberOfLines);
    // The text goes last; everything before it has a fixed size for a given font name.
    key += text;
    return key;
}

// Unlike cutsLastLine, this holds at any line count, including one.
bool truncatesWithEllipsis(const TextStyle& style, double maxWidth) {
    return maxWidth > 0 &&
           (style.lineBreakMode == LineBreakMode::TruncateHead ||
            style.lineBreakMode == LineBreakMode::TruncateMiddle || style.lineBreakMode == LineBreakMode::TruncateTail);
}

}  // namespace

using keptlayouts::KeptLayout;
using keptlayouts::LayoutCache;
using keptlayouts::LayoutUnref;

struct PangoTextMetrics::Impl {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    // Guards everything below and the layouts in use: Pango objects are not shared across threads.
    std::mutex mutex;
    // Keyed by layoutKey; these layouts have no colour runs or drawing ellipsis.
    LayoutCache plain;    // as measured
    // Keyed by layoutKey plus each run's fields.
    LayoutCache painted;  // with the colour runs and ellipsis of drawing
    // Keyed by the font bytes alone; values are whole points.
    std::unordered_map<std::string, double> lineHeights;
    // Counts layouts built, meaning cache misses in either cache.
    uint64_t layoutsMade = 0;

    KeptLayout& plainLayout(const std::string& text, const TextStyle& style, double maxWidth);
    PangoLayout* paintedLayout(const std::string& text, const TextStyle& style, double maxWidth, const TextPaint& paint,
                               Size& measured);
};

PangoTextMetrics::PangoTextMetrics() : impl_(std::make_unique<Impl>()) {
    impl_->fontMap = pango_cairo_font_map_new();
    // 72 dpi: one point is one device unit.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(impl_->fontMap), 72);
    // Every layout is made from this one context.
    impl_->context = pango_font_map_create_context(impl_->fontMap);
}

PangoTextMetrics::~PangoTextMetrics() {
    // The context is released before the font map it came from.
    g_object_unref(impl_->context);
    g_object_unref(impl_->fontMap);
}

uint64_t PangoTextMetrics::layoutsMade() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->layoutsMade;
}

namespace {

PangoFontDescription* describe(const Font& font) {
    PangoFontDescription* desc = pango_font_description_new();
    // A named font falls back on the CJK family for the characters it lacks.
    std::string family =
        font.name.empty() ? PangoTextMetrics::kDefaultFamily : font.name + "," + PangoTextMetrics::kDefaultFamily;
    pango_font_description_set_family(desc, family.c_str());
    // An absolute size in Pango units, which at 72 dpi is the point size.
    pango_font_description_set_absolute_size(desc, font.pointSize * PANGO_SCALE);
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // The caller frees the description.
    return desc;
}

}  // namespace

double PangoTextMetrics::lineHeight(const Font& font) const {
    std::string key;
    appendFont(key, font);
    std::lock_guard lock(impl_->mutex);
    // Measured once per font: ascent plus descent, rounded up to whole points.
    if (auto it = impl_->lineHeights.find(key); it != impl_->lineHeights.end()) return it->second;
    PangoFontDescription* desc = describe(font);
    PangoFontMetrics* m = pango_context_get_metrics(impl_->context, desc, nullptr);
    double h = double(pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    pango_font_description_free(desc);
    return impl_->lineHeights[key] = std::ceil(h);
}

namespace {

// The layout that measuring and drawing share.
PangoLayout* makeLayout(PangoContext* context, const std::string& text, const TextStyle& style, double maxWidth) {
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* desc = describe(style.font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    // The byte length is passed, so the text need not be read to a terminator.
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    pango_layout_set_spacing(layout, static_cast<int>(style.lineSpacing * PANGO_SCALE));
    // Letter spacing is added only for a non-zero kern; paintLayout copies these attributes when
    // it adds runs.
    if (style.kern != 0) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(static_cast<int>(style.kern * PANGO_SCALE)));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    const bool cutLast = cutsLastLine(style, maxWidth);
    // Clip and single-line truncating modes stay unwrapped, so each paragraph is one line.
    bool wraps =
        style.lineBreakMode == LineBreakMode::WordWrap || style.lineBreakMode == LineBreakMode::CharWrap || cutLast;
    if (maxWidth > 0 && wraps) {
        pango_layout_set_width(layout, static_cast<int>(maxWidth * PANGO_SCALE));
        // Word wrap may still break inside a word that is too long for a line.
        pango_layout_set_wrap(layout,
                              style.lineBreakMode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    }
    if (cutLast) {
        // The paragraph stops at that many lines, its last one ellipsized (measuring sees that too).
        pango_layout_set_height(layout, -static_cast<int>(style.numberOfLines));
        pango_layout_set_ellipsize(layout, style.lineBreakMode == LineBreakMode::TruncateHead ? PANGO_ELLIPSIZE_START
                                           : style.lineBreakMode == LineBreakMode::TruncateMiddle
                                               ? PANGO_ELLIPSIZE_MIDDLE
                                               : PANGO_ELLIPSIZE_END);
    }
    return layout;
}

// Walks the lines that show (the first `numberOfLines`), each with its top in points, counting
// paragraph spacing as measuring does. `visit` gets the iterator on the line and its top.
template <class Visit>
void forShownLines(PangoLayout* layout, const std::string& text, const TextStyle& style, Visit visit) {
    int lines = pango_layout_get_line_count(layout);
    // numberOfLines 0 shows every line.
    int shown = style.numberOfLines > 0 ? std::min<int>(lines, static_cast<int>(style.numberOfLines)) : lines;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    // A line that starts right after '\n' opens a new paragraph. The count adds up, so lines of
    // the third paragraph sit two paragraph spacings lower.
    int index = 0, paragraphBreaks = 0;
    do {
        // The do-while reads the first line before any test, since a layout has at least one line.
        if (index >= shown) break;
        int start = pango_layout_iter_get_index(it);
        if (index > 0 && start > 0 && text[static_cast<size_t>(start) - 1] == '\n') ++paragraphBreaks;
        visit(it, paragraphBreaks * style.paragraphSpacing);
        ++index;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
}

}  // namespace

namespace {

// The size of a layout's shown lines, as measuring gives it.
Size measureLayout(PangoLayout* layout, const std::string& text, const TextStyle& style, double maxWidth) {
    double height = 0, width = 0;
    forShownLines(layout, text, style, [&](PangoLayoutIter* it, double extra) {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        width = std::max(width, double(logical.width) / PANGO_SCALE);
        // Pango has no paragraph spacing of its own.
        height = double(logical.y + logical.height) / PANGO_SCALE + extra;
    });
    // The height is the bottom of the last shown line, so lines past numberOfLines are not
    // counted.
    if (maxWidth > 0) width = std::min(width, maxWidth);
    // Rounded up, with 1e-6 of slack so float noise does not add a point: 20.0000001 stays 20 and
    // 20.3 becomes 21.
    return {std::ceil(width - 1e-6), std::ceil(height - 1e-6)};
}

}  // namespace

KeptLayout& PangoTextMetrics::Impl::plainLayout(const std::string& text, const TextStyle& style, double maxWidth) {
    const std::string key = layoutKey(text, style, maxWidth);
    if (auto* kept = plain.find(key)) return *kept;
    // Measured once, when the layout is made; a hit returns the stored size.
    ++layoutsMade;
    PangoLayout* layout = makeLayout(context, text, style, maxWidth);
    return plain.insert(
        key, {std::unique_ptr<PangoLayout, LayoutUnref>(layout), measureLayout(layout, text, style, maxWidth)});
}

Size PangoTextMetrics::measure(const std::string& text, const TextStyle& style, double maxWidth) const {
    // Empty text returns before taking the lock.
    if (text.empty()) return {};
    std::lock_guard lock(impl_->mutex);
    return impl_->plainLayout(text, style, maxWidth).size;
}

namespace {

// Colour and underline runs (UTF-16 ranges) and the ellipsis: what drawing adds to the layout.
void paintLayout(PangoLayout* layout, const std::string& text, const TextStyle& style, double maxWidth,
                 const TextPaint& paint) {
    PangoEllipsizeMode ellipsis = style.lineBreakMode == LineBreakMode::TruncateHead     ? PANGO_ELLIPSIZE_START
                                  : style.lineBreakMode == LineBreakMode::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                  : style.lineBreakMode == LineBreakMode::TruncateTail   ? PANGO_ELLIPSIZE_END
                                                                                         : PANGO_ELLIPSIZE_NONE;
    // Without a height each paragraph stays one line, cut to the width: the lines measuring gave.
    if (maxWidth > 0 && ellipsis != PANGO_ELLIPSIZE_NONE) {
        pango_layout_set_width(layout, static_cast<int>(maxWidth * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, ellipsis);
    }
    if (paint.runs.empty()) return;
    // Copies the existing attributes, such as the letter spacing, so the runs add to them.
    PangoAttrList* attrs = pango_layout_get_attributes(layout);
    attrs = attrs ? pango_attr_list_copy(attrs) : pango_attr_list_new();
    // Clamps to [0, 1] and scales to 16 bits: 0.5 gives 32767.
    auto channel = [](double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535); };
    for (auto& r : paint.runs) {
        // A run that reaches past the largest index ends at SIZE_MAX, which maps to the text's
        // end.
        size_t endUnit = r.length > SIZE_MAX - r.location ? SIZE_MAX : r.location + r.length;
        auto begin = static_cast<guint>(platform::utf16IndexToByteOffset(text, r.location));
        auto end = static_cast<guint>(platform::utf16IndexToByteOffset(text, endUnit));
        // Empty runs and runs past the text add nothing.
        if (begin >= end) continue;
        auto add = [&](PangoAttribute* a) {
            a->start_index = begin;
            a->end_index = end;
            pango_attr_list_insert(attrs, a);
        };
        if (r.color) {
            add(pango_attr_foreground_new(channel(r.color->red), channel(r.color->green), channel(r.color->blue)));
            add(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(r.color->alpha))));
        }
        if (r.underline) add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
}

}  // namespace

PangoLayout* PangoTextMetrics::Impl::paintedLayout(const std::string& text, const TextStyle& style, double maxWidth,
                                                   const TextPaint& paint, Size& measured) {
    KeptLayout& shaped = plainLayout(text, style, maxWidth);
    // The size always comes from the plain layout, so drawing aligns by what measuring reported.
    measured = shaped.size;
    // Without runs or an ellipsis drawing adds nothing to the measured layout.
    if (paint.runs.empty() && !truncatesWithEllipsis(style, maxWidth)) return shaped.layout.get();
    std::string key = layoutKey(text, style, maxWidth);
    for (const auto& run : paint.runs) {
        appendBytes(key, run.location);
        appendBytes(key, run.length);
        appendBytes(key, run.underline);
        // A run with no colour is keyed as -1 in every channel.
        const Color color = run.color.value_or(Color{-1, -1, -1, -1});
        for (double v : {color.red, color.green, color.blue, color.alpha}) appendBytes(key, v);
    }
    // A hit skips making and painting the layout.
    if (auto* kept = painted.find(key)) return kept->layout.get();
    ++layoutsMade;
    PangoLayout* layout = makeLayout(context, text, style, maxWidth);
    paintLayout(layout, text, style, maxWidth, paint);
    return painted.insert(key, {std::unique_ptr<PangoLayout, LayoutUnref>(layout), measured}).layout.get();
}

void PangoTextMetrics::draw(cairo_t* cr, const std::string& text, const TextStyle& style, double maxWidth,
                            const TextPaint& paint) const {
    if (text.empty()) return;
    std::lock_guard lock(impl_->mutex);
    Size measured;
    PangoLayout* layout = impl_->paintedLayout(text, style, maxWidth, paint, measured);
    // The width the alignment works in: the paint's box, or the measured width.
    double box = paint.boxWidth > 0 ? paint.boxWidth : measured.width;
    cairo_save(cr);
    // The paint's colour covers all text; colour runs override it where they apply.
    cairo_set_source_rgba(cr, paint.color.red, paint.color.green, paint.color.blue, paint.color.alpha);
    // Clip with a width clips to a band maxWidth wide and 2e4 tall, centred on the origin.
    if (style.lineBreakMode == LineBreakMode::Clip && maxWidth > 0) {
        cairo_rectangle(cr, 0, -1e4, maxWidth, 2e4);
        cairo_clip(cr);
    }
    forShownLines(layout, text, style, [&](PangoLayoutIter* it, double extra) {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        // Each line is aligned on its own within the box.
        double x = paint.align * (box - double(logical.width) / PANGO_SCALE);
        // Moves to the line's baseline, lowered by the paragraph spacing above it.
        cairo_move_to(cr, x, double(pango_layout_iter_get_baseline(it)) / PANGO_SCALE + extra);
        pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
    });
    cairo_restore(cr);
}

std::optional<size_t> PangoTextMetrics::characterIndexAt(const std::string& text, const TextStyle& style,
                                                         double maxWidth, Point point) const {
    if (text.empty()) return std::nullopt;
    std::lock_guard lock(impl_->mutex);
    // Hit-tests the plain layout, without the ellipsis drawing adds.
    PangoLayout* layout = impl_->plainLayout(text, style, maxWidth).layout.get();
    std::optional<size_t> found;
    bool stopped = false;
    forShownLines(layout, text, style, [&](PangoLayoutIter* it, double extra) {
        // The first hit wins, and a line below the point ends the search.
        if (stopped || found) return;
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        const double top = double(logical.y) / PANGO_SCALE + extra, bottom = top + double(logical.height) / PANGO_SCALE;
        const double left = double(logical.x) / PANGO_SCALE, right = left + double(logical.width) / PANGO_SCALE;
        if (point.y < top) {
            stopped = true;
            return;
        }
        if (point.y > bottom || point.x < left || point.x > right) return;
        int index = 0, trailing = 0;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        // x is taken relative to the line's left edge.
        pango_layout_line_x_to_index(line, static_cast<int>((point.x - left) * PANGO_SCALE), &index, &trailing);
        // The right end lands after the last character: that character is the one under the point.
        if (index >= line->start_index + line->length && line->length > 0) {
            const char* start = text.c_str() + line->start_index;
            index = static_cast<int>(g_utf8_prev_char(start + line->length) - text.c_str());
        }
        // Byte offset back to UTF-16 units.
        found = platform::byteOffsetToUtf16Index(text, static_cast<size_t>(index));
    });
    return found;
}

CaretPlace PangoTextMetrics::caretPlace(const std::string& text, const TextStyle& style, double maxWidth,
                                        size_t index) const {
    // lineHeight takes the mutex itself, so it is called before the lock is held.
    if (text.empty()) return {0, 0, lineHeight(style.font), 0};
    std::lock_guard lock(impl_->mutex);
    PangoLayout* layout = impl_->plainLayout(text, style, maxWidth).layout.get();
    int line = 0, x = 0;
    // FALSE asks for the x of the character's leading edge.
    pango_layout_index_to_line_x(layout, static_cast<int>(platform::utf16IndexToByteOffset(text, index)), FALSE, &line,
                                 &x);
    CaretPlace place;
    int at = 0;
    forShownLines(layout, text, style, [&](PangoLayoutIter* it, double extra) {
        // Lines after the caret's line are ignored.
        if (at++ > line) return;
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        const double width = double(logical.width) / PANGO_SCALE;
        // A caret on a line past those shown stands at the end of the last one.
        place = {at - 1 == line ? double(x) / PANGO_SCALE : width, double(logical.y) / PANGO_SCALE + extra,
                 double(logical.height) / PANGO_SCALE, width};
    });
    return place;
}

}  // namespace ui
