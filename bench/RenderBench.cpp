// A full redraw at scale 2 of a list screen (navigation bar, a table of 12 rows with two labels
// and a picture each, a tab bar) by the renderer, beside the same rectangles, pictures and texts
// drawn with bare Cairo and Pango calls; and a frame where one row changed, drawn where it changed.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"

namespace {

// Twelve rows of 36 points fill 432 points of table, from y 64 (below the navigation bar) down to
// y 496.
constexpr int kRows = 12;
constexpr double kRowHeight = 36;
// Every canvas below is 320 by 568 points at this scale, so 640 by 1136 pixels.
constexpr double kScale = 2;

// A 30 by 30 RGBA picture of 3,600 bytes: red follows the byte index modulo 255 (byte 4 gives red
// 4), green and blue are fixed, alpha is opaque.
std::shared_ptr<ui::Image> avatar() {
    std::vector<uint8_t> px(30 * 30 * 4);
    for (size_t i = 0; i < px.size(); i += 4)
        px[i] = uint8_t(i % 255), px[i + 1] = 120, px[i + 2] = 200, px[i + 3] = 255;
    return ui::Image::fromPixels(30, 30, std::move(px));
}

// Rows count from 1 in the title; the detail's number is 3 × row + 1, so row 2 shows 7.
std::string rowTitle(int row) { return "第" + std::to_string(row + 1) + "位学长"; }
std::string detail(int row) { return "已录取 · 回答了" + std::to_string(3 * row + 1) + "个问题"; }

// Each screen is its own table's data source; the table is built when the view loads.
class ListScreen : public ui::ViewController, public ui::TableViewDataSource {
public:
    void viewDidLoad() override {
        setTitle("学长");
        auto table = std::make_shared<ui::TableView>(ui::Rect{0, 64, 320, kRows * kRowHeight});
        table->setRowHeight(kRowHeight);
        // shared_from_this needs the controller to be owned by a shared_ptr, as listScreen makes
        // it with make_shared.
        table->setDataSource(std::static_pointer_cast<ListScreen>(shared_from_this()));
        view()->addSubview(table);
    }
    int64_t numberOfRows(ui::TableView&, int64_t) override { return kRows; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& t, ui::IndexPath ip) override {
        // A reused "row" cell still holds another row's values, so text, font, detail and picture
        // are all set again on every call.
        auto cell = t.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "row");
        cell->textLabel()->setText(rowTitle(int(ip.row)));
        cell->textLabel()->setFont(ui::Font::systemFont(15));
        cell->detailTextLabel()->setText(detail(int(ip.row)));
        cell->imageView()->setImage(image_);
        return cell;
    }

private:
    // One picture per screen, shared by all its rows.
    std::shared_ptr<ui::Image> image_ = avatar();
};

// The text metrics are set before any controller is built, so every label's layout is measured
// with Pango.
std::shared_ptr<ui::Window> listScreen() {
    ui::testing::setUp();
    ui::TextMetrics::setCurrent(std::make_shared<ui::PangoTextMetrics>());
    std::vector<std::shared_ptr<ui::ViewController>> tabs;
    for (const char* name : {"首页", "问答", "消息", "我的"}) {
        auto nav = ui::NavigationController::withRoot(std::make_shared<ListScreen>());
        nav->tabBarItem().setTitle(name);
        nav->tabBarItem().setImage(avatar());
        tabs.push_back(nav);
    }
    auto tab = std::make_shared<ui::TabBarController>();
    tab->setViewControllers(tabs);
    return ui::testing::showInWindow(tab);
}

// Each iteration records the whole window again and rasterizes the whole list onto the same
// canvas.
void BM_RendererFullRedraw(benchmark::State& state) {
    auto window = listScreen();
    ui::render::Renderer renderer({kScale});
    ui::render::Canvas canvas(int(320 * kScale), int(568 * kScale));
    for (auto _ : state) {
        auto list = renderer.record(*window);
        renderer.rasterize(list, canvas);
        benchmark::DoNotOptimize(canvas.data());
    }
}
BENCHMARK(BM_RendererFullRedraw)->Unit(benchmark::kMillisecond);

// A frame in which one row's title changed, drawn only where it changed onto the frame before (as
// the window draws).
void BM_RendererOneRowChanged(benchmark::State& state) {
    // The first frame is drawn before the loop, so the canvas already holds the frame that each
    // iteration draws over.
    auto window = listScreen();
    ui::render::Renderer renderer({kScale});
    ui::render::Canvas canvas(int(320 * kScale), int(568 * kScale));
    auto shown = renderer.record(*window);
    renderer.rasterize(shown, canvas);
    // The label of the first table cell found is the one changed each frame.
    auto row = ui::testing::find<ui::TableViewCell>(window).front()->textLabel();
    int64_t frame = 0;
    for (auto _ : state) {
        // The title alternates between the second and first rows' titles (frame 1 gives
        // rowTitle(1), frame 2 gives rowTitle(0)), so each frame differs from the one before.
        row->setText(rowTitle(int(++frame % 2)));
        auto list = renderer.record(*window);
        // Only the region where the two lists differ is drawn.
        renderer.rasterize(list, canvas, renderer.damage(shown, list));
        // The new list becomes the reference, so the next damage is measured against what the
        // canvas now shows.
        shown = std::move(list);
        benchmark::DoNotOptimize(canvas.data());
    }
}
BENCHMARK(BM_RendererOneRowChanged)->Unit(benchmark::kMillisecond);

// The same picture by hand: one layout per text, the pictures as ready surfaces.
void text(cairo_t* cr, PangoLayout* layout, const std::string& s, double size, bool bold, double x, double y) {
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, ui::PangoTextMetrics::kDefaultFamily);
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, s.c_str(), int(s.size()));
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
}

void BM_BareCairoPango(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(320 * kScale), int(568 * kScale));
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 30);
    PangoFontMap* fontMap = pango_cairo_font_map_new();
    // The font map is set to 72 dots per inch.
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap), 72);
    PangoContext* context = pango_font_map_create_context(fontMap);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        // Scaling lets every coordinate below be given in points, as the renderer uses them.
        cairo_scale(cr, kScale, kScale);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
        cairo_rectangle(cr, 0, 0, 320, 64);
        cairo_fill(cr);
        // One layout serves every text of the frame and is released at the frame's end.
        PangoLayout* layout = pango_layout_new(context);
        cairo_set_source_rgb(cr, 0, 0, 0);
        text(cr, layout, "12:00", 12, true, 145, 3);
        text(cr, layout, "学长", 17, true, 143, 32);
        for (int r = 0; r < kRows; ++r) {
            // Row tops step by the row height: row 3 starts at 64 + 108 = 172.
            double y = 64 + r * kRowHeight;
            cairo_set_source_surface(cr, picture, 15, y + 3);
            cairo_paint(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            text(cr, layout, rowTitle(r), 15, false, 60, y + 2);
            text(cr, layout, detail(r), 12, false, 60, y + 20);
            cairo_set_source_rgb(cr, 0.78, 0.78, 0.78);
            // A half-point separator sits on each row's bottom edge, inset 15 points from the
            // left.
            cairo_rectangle(cr, 15, y + kRowHeight - 0.5, 305, 0.5);
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0.97, 0.97, 0.97);
        // The tab bar fills the last 49 points of the screen, from 519 to 568.
        cairo_rectangle(cr, 0, 519, 320, 49);
        cairo_fill(cr);
        int i = 0;
        for (const char* name : {"首页", "问答", "消息", "我的"}) {
            // Tabs are 80 points apart: the fourth tab's picture starts at x 265.
            cairo_set_source_surface(cr, picture, 25 + 80 * i, 523);
            cairo_paint(cr);
            cairo_set_source_rgb(cr, 0.57, 0.57, 0.57);
            text(cr, layout, name, 10, false, 30 + 80 * i, 553);
            ++i;
        }
        g_object_unref(layout);
        cairo_destroy(cr);
        // The surface is flushed before its pixel data is read.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    g_object_unref(context);
    g_object_unref(fontMap);
    cairo_surface_destroy(picture);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_BareCairoPango)->Unit(benchmark::kMillisecond);

}  // namespace
