// What the renderer keeps between frames: text layouts and decoded pictures until what they show
// changes, and a canvas redrawn only where a frame differs from the one before, to the same pixels
// as a full redraw.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;
using ui::render::Canvas;
using ui::render::Renderer;

namespace {

// Builds a 24×24 RGBA picture whose red channel is the argument. Green follows the byte index mod
// 251 (index 4 gives 4, index 252 gives 1), so the picture isn't flat, and two calls with
// different reds never give the same pixels.
std::shared_ptr<Image> cachePicture(uint8_t red) {
    std::vector<uint8_t> px(24 * 24 * 4);
    for (size_t i = 0; i < px.size(); i += 4)
        px[i] = red, px[i + 1] = uint8_t(i % 251), px[i + 2] = 90, px[i + 3] = 255;
    return Image::fromPixels(24, 24, std::move(px));
}

// Rows are addressed by each canvas's own stride and only width×4 bytes per row are compared, so
// row padding never counts. Canvases of different sizes are never equal.
bool sameBytes(Canvas& a, Canvas& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.data() + size_t(y) * size_t(a.stride()), b.data() + size_t(y) * size_t(b.stride()),
                        size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

// Every test draws a wrapping label (unlimited lines) and a picture under a navigation controller.
// One counted text provider stays current between renders, so its layout count shows what the
// renderer laid out again.
class RenderCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        // The provider is made current before any view exists, so all of the label's measuring is
        // counted.
        TextMetrics::setCurrent(pango);
        root = std::make_shared<ViewController>();
        root->view()->setBackgroundColor(Color::whiteColor());
        window = ui::testing::showInWindow(NavigationController::withRoot(root));
        label = std::make_shared<Label>(Rect{10, 80, 200, 60});
        label->setNumberOfLines(0);
        label->setText("学长的回答 would wrap across two lines here");
        root->view()->addSubview(label);
        picture = std::make_shared<ImageView>(Rect{240, 80, 48, 48});
        picture->setImage(cachePicture(200));
        root->view()->addSubview(picture);
    }
    // The window drawn by a renderer and a text provider that have kept nothing.
    std::unique_ptr<Canvas> drawnAfresh() {
        // Laying out with a new provider and a new renderer gives a draw with nothing kept.
        // Putting the counted provider back afterwards keeps the fresh layouts out of its count.
        TextMetrics::setCurrent(std::make_shared<PangoTextMetrics>());
        auto canvas = Renderer({2}).render(*window);
        TextMetrics::setCurrent(pango);
        return canvas;
    }

    std::shared_ptr<PangoTextMetrics> pango = std::make_shared<PangoTextMetrics>();
    // Kept for the whole test, so its caches carry over from one render to the next.
    Renderer renderer{{2}};
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
    std::shared_ptr<Label> label;
    std::shared_ptr<ImageView> picture;
};

TEST_F(RenderCacheTest, KeptLayoutsAndPicturesGoWhenTheirTextFontWidthOrPictureChange) {
    auto shown = renderer.render(*window);
    const uint64_t made = pango->layoutsMade();
    ASSERT_GT(made, 0u);
    auto again = renderer.render(*window);
    EXPECT_EQ(pango->layoutsMade(), made);  // nothing changed: nothing laid out again
    EXPECT_TRUE(sameBytes(*again, *shown));

    struct Change {
        const char* what;
        std::function<void()> apply;
        // Whether the change must make new text layouts. Swapping only the picture must not.
        bool laysOut;
    } changes[] = {
        {"text", [&] { label->setText("学长的回答 would wrap across two lines there"); }, true},
        {"font", [&] { label->setFont(Font::boldSystemFont(17)); }, true},
        {"width",
         [&] {
             // Narrowing the label from 200 to 150 points changes where its text wraps.
             label->setFrame({10, 80, 150, 60});
         },
         true},
        {"picture", [&] { picture->setImage(cachePicture(20)); }, false},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const uint64_t before = pango->layoutsMade();
        change.apply();
        auto now = renderer.render(*window);
        EXPECT_FALSE(sameBytes(*now, *shown));         // the change shows
        EXPECT_TRUE(sameBytes(*now, *drawnAfresh()));  // as it shows with nothing kept
        // Checked before the repeat render below, which must then reuse the new layout and make
        // none.
        EXPECT_EQ(pango->layoutsMade() > before, change.laysOut);
        const uint64_t after = pango->layoutsMade();
        renderer.render(*window);
        EXPECT_EQ(pango->layoutsMade(), after);
        // The next change is compared with this frame, not the first one.
        shown = std::move(now);
    }
}

TEST_F(RenderCacheTest, ACanvasRedrawnWhereTheFrameChangedMatchesAFullRedraw) {
    auto table = std::make_shared<TableView>(Rect{0, 150, 320, 300});
    root->view()->addSubview(table);
    auto clipped = std::make_shared<View>(Rect{20, 470, 120, 40});
    clipped->setBackgroundColor(Color::rgb255(240, 133, 25));
    auto inside = std::make_shared<Label>(Rect{-10, 5, 200, 30});
    inside->setText("剪裁之内与之外");
    clipped->addSubview(inside);
    root->view()->addSubview(clipped);

    auto list = renderer.record(*window);
    // The canvas is the same pixel size as the whole-window damage rect checked at the end.
    auto kept = std::make_unique<Canvas>(640, 1136);
    renderer.rasterize(list, *kept);
    // Two recordings of an unchanged window give no damage at all.
    EXPECT_TRUE(renderer.damage(list, renderer.record(*window)).empty());  // nothing changed

    struct Change {
        const char* what;
        std::function<void()> apply;
    } changes[] = {
        {"text", [&] { label->setText("另一段文字"); }},
        {"colour", [&] { label->setTextColor(Color::redColor()); }},
        {"picture", [&] { picture->setImage(cachePicture(60)); }},
        {"hidden", [&] { picture->setHidden(true); }},
        {"alpha", [&] { clipped->setAlpha(0.5); }},
        {"clip on", [&] { clipped->setClipsToBounds(true); }},
        {"clip moves",
         [&] {
             // The clipped view moves right and narrows, so both the old and the new clip areas
             // must be redrawn.
             clipped->setFrame({40, 470, 100, 40});
         }},
        {"clip off", [&] { clipped->setClipsToBounds(false); }},
        {"removed", [&] { label->removeFromSuperview(); }},
        {"added", [&] { root->view()->addSubview(label); }},
        {"under another", [&] { root->view()->bringSubviewToFront(picture), picture->setHidden(false); }},
        {"title", [&] { root->setTitle("标题"); }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        auto now = renderer.record(*window);
        // Damage rects are in canvas pixels, twice the window's points at this scale.
        const auto area = renderer.damage(list, now);
        EXPECT_FALSE(area.empty());
        // Only the damaged area is repainted onto the kept canvas, which must then equal a full
        // render byte for byte.
        renderer.rasterize(now, *kept, area);
        auto full = renderer.render(*window);
        EXPECT_TRUE(sameBytes(*kept, *full));
        // Each damage is measured against the list that was last rasterized.
        list = std::move(now);
    }

    // One label's new text redraws around that label only.
    label->setText("只有这里变了");
    auto now = renderer.record(*window);
    const Rect frame = label->convertRect(label->bounds(), nullptr);
    for (const auto& r : renderer.damage(list, now)) {
        // The damage may reach one font size above and below the label's frame, doubled to pixels,
        // with 2 pixels of slack. For example, a window y of 80 and a 17-point font allow tops
        // down to (80 − 17) × 2 − 2 = 124.
        EXPECT_GE(r.y(), (frame.y() - label->font().pointSize) * 2 - 2);
        EXPECT_LE(r.maxY(), (frame.maxY() + label->font().pointSize) * 2 + 2);
    }
    // A window of another size is drawn whole.
    auto other = list;
    // A size that differs from the current window means no part of the old frame can be reused.
    other.size = {320, 480};
    EXPECT_EQ(renderer.damage(other, now), (std::vector<Rect>{Rect{0, 0, 640, 1136}}));
}

}  // namespace
