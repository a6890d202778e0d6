// Text measurement (the test model and Pango) and pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;

// Fontconfig keeps caches for the life of the process by design; they are not this program's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Builds a style from the system font of the given size and the break mode, then measures. From
// the cases below, a width of 0 means unbounded.
Size measure(const TextMetrics& m, const std::string& text, double size, double width,
             LineBreakMode mode = LineBreakMode::WordWrap) {
    TextStyle style;
    style.font = Font::systemFont(size);
    style.lineBreakMode = mode;
    return m.measure(text, style, width);
}

// The model gives a Latin character half the font size (5 at size 10), an ideograph or emoji the
// full size (10), and a line a height of ceil(1.2 × size) = 12. Kern is added between characters,
// and a newline adds line plus paragraph spacing.
TEST(ModelTextMetrics, AdvancesWrappingAndSpacing) {
    ModelTextMetrics m;
    struct Case {
        const char* text;
        double width;
        Size expected;
    };
    std::vector<Case> cases = {
        {"", 0, {0, 0}},
        {"abcd", 0, {20, 12}},  // 4 x 5, line ceil(1.2 x 10)
        {"中文字", 0, {30, 12}},
        {"ab cd ef", 30, {25, 24}},      // "ab cd" | "ef"
        {"中文中文中文", 25, {20, 36}},  // two per line
        {"abcdefghij", 20, {20, 36}},    // a word longer than the line breaks inside
        {"ab\ncd", 0, {10, 24}},
        {"😀x", 0, {15, 12}},  // an emoji is wide
    };
    // Every case uses size 10, the size the expected numbers assume.
    for (auto& c : cases) EXPECT_EQ(measure(m, c.text, 10, c.width), c.expected) << c.text;

    TextStyle style;
    style.font = Font::systemFont(10);
    style.kern = 2;
    style.lineSpacing = 4;
    style.paragraphSpacing = 6;
    // 3 × 5 = 15, plus kern 2 in each of the two gaps, gives 19.
    EXPECT_EQ(m.measure("abc", style, 0), (Size{19, 12}));
    // Width is 10 + 2 for one gap. The newline adds lineSpacing 4 and paragraphSpacing 6 between
    // two 12-point lines.
    EXPECT_EQ(m.measure("ab\ncd", style, 0), (Size{12, 12 + 4 + 6 + 12}));
    style.numberOfLines = 1;
    // Limiting to one line drops the second line entirely.
    EXPECT_EQ(m.measure("ab\ncd", style, 0).height, 12);
}

// By default a label keeps to one line and ignores the width limit: 8 × 5 = 40. With unlimited
// lines it wraps as the model does. The attributed text replaces the plain text, and its
// measurement matches the kern-2 case above.
TEST(ModelTextMetrics, LabelSizeThatFits) {
    ui::testing::setUp();
    Label label;
    label.setFont(Font::systemFont(10));
    label.setText("ab cd ef");
    EXPECT_EQ(label.sizeThatFits({30, 1000}), (Size{40, 12}));  // one line: unbounded
    label.setNumberOfLines(0);
    EXPECT_EQ(label.sizeThatFits({30, 1000}), (Size{25, 24}));
    AttributedString text{"abc", {{0, 3, std::nullopt, std::nullopt, 2.0, false, std::nullopt}}, 4.0, {}, {}, {}};
    label.setAttributedText(text);
    EXPECT_EQ(label.text(), "abc");
    EXPECT_EQ(label.sizeThatFits({100, 100}), (Size{19, 12}));
}

// Pango sizes come out as whole points. Ideographs wrap anywhere: ten at 4.5 widths fit four per
// line, giving three lines. Latin wraps only at spaces, so the measured width equals the widest
// word rather than including the space. Empty text measures zero.
TEST(PangoTextMetrics, WrapsCjkAnywhereLatinAtSpacesWholePoints) {
    PangoTextMetrics m;
    Size one = measure(m, "中", 16, 0);
    EXPECT_GT(one.width, 10);
    EXPECT_EQ(one.width, std::ceil(one.width));
    EXPECT_EQ(one.height, std::ceil(one.height));
    // Ten ideographs in the width of four and a half: four per line, three lines.
    Size cjk = measure(m, "中文中文中文中文中文", 16, one.width * 4.5);
    EXPECT_EQ(cjk.height, measure(m, "中\n中\n中", 16, 0).height);
    EXPECT_LE(cjk.width, one.width * 4.5);
    // Latin breaks at the space, not inside the words.
    Size word = measure(m, "hello", 16, 0);
    double widest = std::max(word.width, measure(m, "world", 16, 0).width);
    Size two = measure(m, "hello world", 16, widest + 2);
    EXPECT_EQ(two.height, measure(m, "hello\nworld", 16, 0).height);
    // The break at the space leaves no trailing space in either line's width.
    EXPECT_EQ(two.width, widest);
    Size sentence = measure(m, "hello world", 16, 0);
    // The space makes the one-line sentence wider than two copies of "hello".
    EXPECT_GT(sentence.width, word.width * 2);
    EXPECT_EQ(sentence.height, one.height);
    EXPECT_EQ(measure(m, "", 16, 100), (Size{0, 0}));
}

// PNG round-trips the 4×3 red pixels exactly. Scaling may change the aspect ratio and yields scale
// 1. JPEG is lossy, so only the red channel of one pixel is checked loosely. Unrecognised bytes
// and a half-truncated PNG both decode to null.
TEST(Image, DecodesScalesAndEncodes) {
    ui::testing::setUp();
    // 4 bytes per pixel (RGBA) × 4 × 3 pixels = 48 bytes.
    std::vector<uint8_t> px(4 * 3 * 4);
    // The comma expression sets red and alpha to 255 and leaves green and blue at 0.
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 255, px[i + 3] = 255;  // red
    auto img = Image::fromPixels(4, 3, px);
    ASSERT_TRUE(img);
    auto png = img->pngData();
    auto back = Image::fromBytes(png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (Size{4, 3}));
    EXPECT_EQ(back->pixels(), px);

    // Every channel, alpha included, is 200. The 400×300 picture is squeezed to a square.
    auto squeezed = Image::fromPixels(400, 300, std::vector<uint8_t>(400 * 300 * 4, 200))->scaledTo({200, 200});
    EXPECT_EQ(squeezed->size(), (Size{200, 200}));
    EXPECT_EQ(squeezed->scale(), 1);

    auto jpeg = img->jpegData(0.8);
    ASSERT_GT(jpeg.size(), 3u);
    auto decoded = Image::fromBytes(jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixelWidth(), 4);
    EXPECT_GT(decoded->pixel(1, 1)[0], 200);

    EXPECT_EQ(Image::fromBytes({1, 2, 3}), nullptr);
    platform::Bytes broken = png;
    broken.resize(png.size() / 2);
    EXPECT_EQ(Image::fromBytes(broken), nullptr);
}

// A picture file carrying an @2x suffix is loaded under its bare name at half its pixel size.
// Repeated lookups return the same cached object, and a ".png" suffix in the name is also
// accepted. Missing and empty names give null. A resizable copy keeps its cap insets in the given
// order.
TEST(Image, NamedFromResourcesCachedAndAbsent) {
    ui::testing::setUp();
    // The pictures live in an images folder under BREVANO_HOME, which the test environment
    // provides.
    auto dir = std::filesystem::path(std::getenv("BREVANO_HOME")) / "images";
    std::filesystem::create_directories(dir);
    auto png = Image::fromPixels(2, 2, std::vector<uint8_t>(16, 255))->pngData();
    std::ofstream(dir / "Nav_back@2x.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    Image::setResourceDirectory(dir.string());
    auto a = Image::named("Nav_back");
    ASSERT_TRUE(a);
    // The 2×2-pixel file at scale 2 measures 1×1 points.
    EXPECT_EQ(a->size(), (Size{1, 1}));  // a 2x picture
    EXPECT_EQ(a->name(), "Nav_back");
    // The same shared pointer comes back, so the first load was cached.
    EXPECT_EQ(Image::named("Nav_back"), a);
    EXPECT_TRUE(Image::named("Nav_back.png"));
    EXPECT_EQ(Image::named("no_such_picture"), nullptr);
    EXPECT_EQ(Image::named(""), nullptr);
    auto r = a->resizable({1, 2, 3, 4});
    EXPECT_TRUE(r->isResizable());
    EXPECT_EQ(r->capInsets(), (EdgeInsets{1, 2, 3, 4}));
}

}  // namespace
