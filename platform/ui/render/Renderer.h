#pragma once
// Draws a window's view tree with Cairo and Pango: first into a display list (what would be
// drawn, in window points; cheap, and comparable between run-loop turns), then into pixels at a
// scale of 1, 2 or 3, and into PNG files.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/TextMetrics.h"

struct _cairo;
struct _cairo_surface;

namespace platform::media {
class Picture;
}

namespace ui {
class Image;
class View;
class Window;
}  // namespace ui

namespace ui::render {

// One drawing step. Geometry is in the coordinates of the view it came from; `ctm` maps them to
// window points. Colours already carry the alpha of the views above.
struct DrawOp {
    enum class Kind {
        PushClip,  // rect (rounded by radius) clips what follows until its PopClip
        PopClip,
        Fill,     // rect rounded by radius, in color or tiled with image
        Stroke,   // rect outline of lineWidth
        Picture,  // image into rect (cap insets honoured), color.alpha is its opacity
        Text,     // text laid out by the text provider with its top-left at rect.origin
        Path,     // polyline through points: stroked with lineWidth, or filled when filled
    };
    Kind kind = Kind::Fill;
    AffineTransform ctm;
    Rect rect;
    double radius = 0;
    double lineWidth = 0;
    Color color;
    std::shared_ptr<Image> image;
    std::string text;
    TextStyle style;
    double maxWidth = 0;
    TextPaint paint;
    std::vector<Point> points;
    bool filled = false;
    // Equal for steps that draw alike.
    uint64_t hash() const;
};

struct DisplayList {
    Size size;  // of the window, in points
    std::vector<DrawOp> ops;
    // Equal lists draw equal pixels; a different hash means something on show changed.
    uint64_t hash() const;
};

// Pixels: premultiplied ARGB, 32 bits a pixel, as Cairo keeps them.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const;
    int height() const;
    int stride() const;
    unsigned char* data();
    // After writing pixels through data().
    void markDirty();
    // Straight RGBA of one pixel; transparent black outside.
    std::array<uint8_t, 4> pixel(int x, int y) const;
    bool writePNG(const std::string& path) const;
    _cairo_surface* surface() const { return surface_; }

private:
    _cairo_surface* surface_;
};

struct RenderOptions {
    double scale = 2;
    bool statusBar = true;                // the status bar as the application sets it
    std::string statusBarTime = "12:00";  // fixed, so pictures of one screen compare equal
    bool keyboard = true;                 // the keyboard panel while a text input is being edited
};

class Renderer {
public:
    explicit Renderer(RenderOptions options = {});
    ~Renderer();

    const RenderOptions& options() const { return options_; }
    void setOptions(const RenderOptions& o) { options_ = o; }

    // What the window shows now, bottom to top: its tree (the root controller's view with the
    // selected tab's navigation stack and what is presented, then alerts, sheets, HUDs, hints and
    // menus in window order), then the status bar and the keyboard.
    DisplayList record(Window& window) const;
    // One view and what it holds, in its own coordinates (its bounds' top left at 0, 0), without
    // the window's overlays.
    DisplayList record(View& view) const;
    // The list drawn onto a canvas of the window's size times the scale (black first, or left
    // transparent when not opaque).
    void rasterize(const DisplayList& list, Canvas& canvas, bool opaque = true);
    // Where a canvas showing `before` differs from one showing `after` at this scale, in whole
    // pixels: no rectangle when both draw alike, the whole canvas when their sizes differ.
    std::vector<Rect> damage(const DisplayList& before, const DisplayList& after) const;
    // Redraws a canvas that shows an earlier frame within `area` (whole pixels, from `damage`)
    // only: the pixels come out as a full rasterization would make them.
    void rasterize(const DisplayList& list, Canvas& canvas, const std::vector<Rect>& area, bool opaque = true);
    // The view drawn into a picture of its size times `scale` pixels (at that picture scale),
    // transparent where nothing is drawn; with `only`, nothing outside that rectangle (in the
    // view's coordinates) is drawn. Null for an empty view.
    std::shared_ptr<Image> snapshot(View& view, double scale = 1, const std::optional<Rect>& only = std::nullopt);
    std::unique_ptr<Canvas> render(Window& window);
    // Renders and writes a PNG; false (with the reason) when the file cannot be written.
    bool writePNG(Window& window, const std::string& path, std::string* error = nullptr);

private:
    // The pixels an op may touch at this scale (ink overhang included), before any clip.
    Rect deviceBounds(const DrawOp& op) const;
    // The steps that later opaque rectangles paint over whole (drawing them changes no pixel), and
    // the pixels of the canvas that no opaque rectangle paints.
    std::vector<bool> coveredSteps(const DisplayList& list, const Rect& canvas, std::vector<Rect>& uncovered) const;
    void drawOps(const DisplayList& list, _cairo* cr, const std::vector<Rect>* area, const std::vector<bool>& covered);
    struct Cached {
        std::weak_ptr<const platform::media::Picture> picture;
        _cairo_surface* surface;
    };
    _cairo_surface* surfaceFor(const Image& image);
    void prune();
    RenderOptions options_;
    std::map<const platform::media::Picture*, Cached> surfaces_;
};

}  // namespace ui::render
