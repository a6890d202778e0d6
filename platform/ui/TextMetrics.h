#pragma once
// Text measurement: one process-wide, replaceable provider used both to measure and to draw.
// The app uses Pango with a CJK font; tests use the deterministic model or a stub of their own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

struct _cairo;  // a Cairo drawing context

namespace ui {

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// How a text is laid out: its font plus the attributes of attributed text.
struct TextStyle {
    Font font;
    double kern = 0;              // extra advance after every character
    double lineSpacing = 0;       // extra space between lines
    double paragraphSpacing = 0;  // extra space after each paragraph but the last
    // A truncating mode keeps each paragraph on one line cut at the width; with a width and more
    // than one line it wraps as WordWrap instead, and the last line shown holds the rest of its
    // paragraph, cut with the ellipsis.
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    int64_t numberOfLines = 0;  // 0: as many as the text needs
};

// How laid-out text is painted. Nothing here changes where lines break, so drawn text keeps the
// lines that measuring gave.
struct TextPaint {
    Color color = Color::blackColor();
    double align = 0;     // each line's offset within `boxWidth`: 0 left, 0.5 centred, 1 right
    double boxWidth = 0;  // 0: the measured width
    // Colour and underline over UTF-16 ranges.
    struct Run {
        size_t location = 0, length = 0;
        std::optional<Color> color;
        bool underline = false;
    };
    std::vector<Run> runs;
};

// Where a caret stands in laid-out text: its x from its line's start, its line's top and height,
// and that line's width (to place the caret as an aligned line is placed).
struct CaretPlace {
    double x = 0, top = 0, height = 0, lineWidth = 0;
};

class TextMetrics {
public:
    virtual ~TextMetrics() = default;
    // Size the text takes when laid out within `maxWidth` points (0 or less: no bound, one line per
    // paragraph). An empty text measures 0 x 0.
    virtual Size measure(const std::string& text, const TextStyle& style, double maxWidth) const = 0;
    virtual double lineHeight(const Font& font) const = 0;
    // Draws the text in exactly the lines `measure(text, style, maxWidth)` gives, the top-left of
    // its box at the context's origin (in points). A text cut by the line break mode is ellipsized
    // or clipped within `maxWidth`. The default draws with the Pango provider's layout.
    virtual void draw(_cairo* cr, const std::string& text, const TextStyle& style, double maxWidth,
                      const TextPaint& paint) const;
    // The UTF-16 index of the character under `point` (in the text box's points, y downward) when
    // the text is laid out as `measure` lays it out: lines are tried from the top; a point above a
    // line's top gives none, a point within a line's height and between its ends (included) gives
    // the character there; none beside or below every line. The default asks the Pango layout.
    virtual std::optional<size_t> characterIndexAt(const std::string& text, const TextStyle& style, double maxWidth,
                                                   Point point) const;
    // The caret before the UTF-16 index when the text is laid out as `measure` lays it out: an index
    // where a line wraps stands at the start of the next line, one past the lines shown at the end of
    // the last. An empty text has its caret at the start of one line of the font's height. The
    // default asks the Pango layout.
    virtual CaretPlace caretPlace(const std::string& text, const TextStyle& style, double maxWidth, size_t index) const;

    // The provider in use; the Pango provider until another is set.
    static std::shared_ptr<TextMetrics> current();
    static void setCurrent(std::shared_ptr<TextMetrics> provider);

    // Shorthands on the current provider.
    static Size sizeOf(const std::string& text, const Font& font, double maxWidth = 0,
                       LineBreakMode mode = LineBreakMode::WordWrap) {
        TextStyle style;
        style.font = font;
        style.lineBreakMode = mode;
        return current()->measure(text, style, maxWidth);
    }
};

// Deterministic model for tests: a CJK (wide) character advances by the point size, any other
// character by half of it; a line is ceil(1.2 x size) high. CJK wraps between any two characters,
// other text at spaces (a word longer than the line breaks between characters).
class ModelTextMetrics : public TextMetrics {
public:
    Size measure(const std::string& text, const TextStyle& style, double maxWidth) const override;
    double lineHeight(const Font& font) const override;
    // The model's lines, each drawn with the CJK font at the model's line positions.
    void draw(_cairo* cr, const std::string& text, const TextStyle& style, double maxWidth,
              const TextPaint& paint) const override;
    std::optional<size_t> characterIndexAt(const std::string& text, const TextStyle& style, double maxWidth,
                                           Point point) const override;
    CaretPlace caretPlace(const std::string& text, const TextStyle& style, double maxWidth,
                          size_t index) const override;
    static double advance(char32_t c, double pointSize);
};

// Pango with the CJK font installed by the setup script; sizes rounded up to whole points. Safe to
// use from several threads.
class PangoTextMetrics : public TextMetrics {
public:
    PangoTextMetrics();
    ~PangoTextMetrics() override;
    Size measure(const std::string& text, const TextStyle& style, double maxWidth) const override;
    double lineHeight(const Font& font) const override;
    // The very layout that measuring makes, drawn.
    void draw(_cairo* cr, const std::string& text, const TextStyle& style, double maxWidth,
              const TextPaint& paint) const override;
    std::optional<size_t> characterIndexAt(const std::string& text, const TextStyle& style, double maxWidth,
                                           Point point) const override;
    CaretPlace caretPlace(const std::string& text, const TextStyle& style, double maxWidth,
                          size_t index) const override;

    static const char* kDefaultFamily;
    // Layouts are kept between calls until the text, its style or its width change (the least
    // recently used go once this many are held); this counts the layouts made.
    static constexpr size_t kKeptLayouts = 512;
    uint64_t layoutsMade() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
