// From a display list to pixels with Cairo; text through the text provider that measured it.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/media/Picture.h"
#include "platform/ui/Image.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"

namespace ui::render {

// ---- Canvas ----

Canvas::Canvas(int width, int height)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height))) {}

// Releases the one surface reference the constructor created, so destroying the canvas also
// destroys its pixels.
Canvas::~Canvas() { cairo_surface_destroy(surface_); }

// Sizes are read back from the surface. A canvas asked for a width or height of 0 or less
// therefore reports 1, the minimum the constructor clamps to.
int Canvas::width() const { return cairo_image_surface_get_width(surface_); }
int Canvas::height() const { return cairo_image_surface_get_height(surface_); }
// Bytes per row. Cairo may pad rows past width×4, so every row offset here multiplies y by this
// value and not by the width.
int Canvas::stride() const { return cairo_image_surface_get_stride(surface_); }

// Flushes first so that pending Cairo drawing is present in the returned bytes. A caller that
// writes into them must call markDirty before Cairo draws on the surface again.
unsigned char* Canvas::data() {
    cairo_surface_flush(surface_);
    return cairo_image_surface_get_data(surface_);
}

// Tells Cairo the bytes were changed directly, so it discards anything it cached about the surface
// contents.
void Canvas::markDirty() { cairo_surface_mark_dirty(surface_); }

// Returns straight RGBA for one pixel, or all zeros outside the canvas. ARGB32 words are
// premultiplied, so each colour channel is divided back by alpha with rounding. At alpha 128, a
// stored red of 64 gives (64·255+64)/128 = 128.
std::array<uint8_t, 4> Canvas::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return {0, 0, 0, 0};
    cairo_surface_flush(surface_);
    auto* row = cairo_image_surface_get_data(surface_) + size_t(y) * size_t(stride());
    uint32_t argb = reinterpret_cast<const uint32_t*>(row)[x];
    auto a = uint8_t(argb >> 24);
    // A zero alpha gives zero for every colour channel. The min keeps rounding from going past
    // 255.
    auto un = [a](uint32_t v) { return a ? uint8_t(std::min<uint32_t>(255, (v * 255 + a / 2) / a)) : uint8_t(0); };
    return {un((argb >> 16) & 0xFF), un((argb >> 8) & 0xFF), un(argb & 0xFF), a};
}

// Writes the surface as it stands. Any Cairo status other than success, such as an unwritable
// path, returns false.
bool Canvas::writePNG(const std::string& path) const {
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// ---- Renderer ----

Renderer::Renderer(RenderOptions options) : options_(std::move(options)) {}

// Each cache entry took one surface reference when it was created. That reference is released here
// whether or not its picture still exists.
Renderer::~Renderer() {
    for (auto& [key, cached] : surfaces_) cairo_surface_destroy(cached.surface);
}

// Converts an image's picture to a Cairo surface once and caches it by the picture's address. The
// entry also holds a weak reference, and a hit is used only while that picture is alive. A dead
// entry at the same address means another picture now occupies that memory, so the surface is
// rebuilt. Returns null when the image has no picture.
cairo_surface_t* Renderer::surfaceFor(const Image& image) {
    auto& picture = image.picture();
    if (!picture) return nullptr;
    auto it = surfaces_.find(picture.get());
    if (it != surfaces_.end()) {
        if (!it->second.picture.expired()) return it->second.surface;
        cairo_surface_destroy(it->second.surface);  // a new picture at an old address
        surfaces_.erase(it);
    }
    // Picture pixels are packed RGBA bytes, 4 per pixel and w·4 per row, while surface rows lie
    // stride bytes apart. The loop converts from one layout to the other.
    int w = picture->width(), h = picture->height();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    auto* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const auto& px = picture->pixels();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            uint32_t a = p[3];
            // ARGB32 wants channels premultiplied by alpha, rounded to nearest: red 200 at alpha
            // 128 becomes (200·128+127)/255 = 100.
            auto pre = [a](uint32_t v) { return (v * a + 127) / 255; };
            // Alpha goes in the top byte of a native 32-bit word, the same order Canvas::pixel
            // unpacks.
            row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    // Stores or replaces the entry. The surface reference now belongs to the cache and is released
    // by prune or the destructor.
    surfaces_[picture.get()] = {picture, surface};
    return surface;
}

// Destroys the surfaces whose pictures have died and erases their entries. rasterize calls this at
// its end, so a discarded picture's surface lasts until the next rasterize finishes.
void Renderer::prune() {
    for (auto it = surfaces_.begin(); it != surfaces_.end();) {
        if (it->second.picture.expired()) {
            cairo_surface_destroy(it->second.surface);
            it = surfaces_.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

// Resets the context to device space, applies the device scale, then applies the op's transform,
// so one recorded point covers `scale` pixels. Every drawing op calls this afresh, so no transform
// carries over from the op before it.
void applyMatrix(cairo_t* cr, double scale, const AffineTransform& t) {
    cairo_identity_matrix(cr);
    cairo_scale(cr, scale, scale);
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &m);
}

// The radius is capped at half the shorter side: radius 50 on an 80×40 rect becomes 20, a capsule.
// A radius of zero or less falls back to a plain rectangle.
void roundedRect(cairo_t* cr, const Rect& r, double radius) {
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (radius <= 0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    constexpr double pi = std::numbers::pi;
    // A new sub-path stops the first arc from being joined by a line to a current point left by
    // earlier path building.
    cairo_new_sub_path(cr);
    // Corners are traced clockwise in y-down space from the top-right, a quarter turn each; the
    // arcs' ends are joined by the straight sides.
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -pi / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, pi / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, pi / 2, pi);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

// Returns true when the op's bounds overlap any rectangle of the area; an empty list gives false.
bool touchesArea(const Rect& bounds, const std::vector<Rect>& area) {
    return std::any_of(area.begin(), area.end(), [&](const Rect& r) { return r.intersects(bounds); });
}

// The part `src` (pixels) of the surface stretched over `dst` (points).
void drawPiece(cairo_t* cr, cairo_surface_t* surface, const Rect& src, const Rect& dst, double opacity) {
    // An empty source or target would make the scale below divide by zero or draw nothing, so the
    // piece is skipped.
    if (src.isEmpty() || dst.isEmpty()) return;
    cairo_save(cr);
    cairo_rectangle(cr, dst.x(), dst.y(), dst.width(), dst.height());
    // Clipping to the target keeps the padded source edge from spreading past this piece into its
    // neighbours.
    cairo_clip(cr);
    cairo_translate(cr, dst.x(), dst.y());
    // Maps source pixels onto target points: 10 source pixels into 20 points gives a factor of 2.
    cairo_scale(cr, dst.width() / src.width(), dst.height() / src.height());
    // Offsetting by the source origin puts pixel (src.x, src.y) at the target's corner.
    cairo_set_source_surface(cr, surface, -src.x(), -src.y());
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // PAD repeats the edge pixels instead of fading to transparency where the filter samples just
    // outside `src`.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
}

// Where two slices of a stretched picture meet: on a whole device pixel, unless the drawing is
// turned. Each slice is clipped to its own rectangle, so a meeting line inside a pixel would leave
// that pixel partly covered by both and the background would show through as a seam.
void snapToPixels(cairo_t* cr, double& x, double& y) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Any rotation or shear term means device pixel edges no longer follow the user axes, so the
    // point is left as it is.
    if (m.xy != 0 || m.yx != 0) return;
    // Rounds in device space and maps back: at scale 2, user x 10.3 becomes device 20.6, rounds to
    // 21 and returns as 10.5.
    cairo_user_to_device(cr, &x, &y);
    x = std::round(x);
    y = std::round(y);
    cairo_device_to_user(cr, &x, &y);
}

// A picture into a rectangle; a resizable one keeps its caps and stretches its middle.
void drawImage(cairo_t* cr, cairo_surface_t* surface, const Image& image, const Rect& r, double opacity) {
    // Widths and heights are in source pixels. `s` turns cap insets, given in points, into those
    // pixels.
    double pw = image.pixelWidth(), ph = image.pixelHeight(), s = image.scale();
    // A non-resizable image is one piece: the whole picture stretched over `r`.
    if (!image.isResizable()) return drawPiece(cr, surface, {0, 0, pw, ph}, r, opacity);
    EdgeInsets in = image.capInsets();
    // Caps larger than the target shrink evenly.
    double kx = std::min(1.0, r.width() / std::max(1e-9, in.left + in.right));
    double ky = std::min(1.0, r.height() / std::max(1e-9, in.top + in.bottom));
    // The outer and inner edges of the nine pieces. With scale 2, a 40-pixel-wide picture and
    // 5-point left and right caps, xs is 0, 10, 30, 40.
    double xs[4] = {0, in.left * s, pw - in.right * s, pw}, ys[4] = {0, in.top * s, ph - in.bottom * s, ph};
    double xd[4] = {r.x(), r.x() + in.left * kx, r.maxX() - in.right * kx, r.maxX()};
    double yd[4] = {r.y(), r.y() + in.top * ky, r.maxY() - in.bottom * ky, r.maxY()};
    // Only the inner edges are snapped. Each is then clamped so rounding cannot push it outside
    // `r`.
    for (int k = 1; k < 3; ++k) {
        snapToPixels(cr, xd[k], yd[k]);
        xd[k] = std::clamp(xd[k], xd[0], xd[3]);
        yd[k] = std::clamp(yd[k], yd[0], yd[3]);
    }
    // Each of the nine cells maps its source cell onto its target cell. Corners keep their size,
    // edges stretch along one axis and the centre along both. Cells of zero size are dropped
    // inside drawPiece.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            drawPiece(cr, surface, {xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]},
                      {xd[i], yd[j], xd[i + 1] - xd[i], yd[j + 1] - yd[j]}, opacity);
}

}  // namespace

// Redraws the whole canvas.
void Renderer::rasterize(const DisplayList& list, Canvas& canvas, bool opaque) {
    rasterize(list, canvas, {Rect{0, 0, double(canvas.width()), double(canvas.height())}}, opaque);
}

// Redraws only inside `area`, given in device pixels. coveredSteps gets the full canvas rect,
// returns one flag per op, and fills `uncovered` with parts of the canvas that get the black or
// transparent fill.
void Renderer::rasterize(const DisplayList& list, Canvas& canvas, const std::vector<Rect>& area, bool opaque) {
    // An empty area changes no pixel, so no context is created.
    if (area.empty()) return;
    std::vector<Rect> uncovered;
    const auto covered = coveredSteps(list, Rect{0, 0, double(canvas.width()), double(canvas.height())}, uncovered);
    cairo_t* cr = cairo_create(canvas.surface());
    // All the area rectangles form one path, so the clip is their union and every later fill or op
    // stays inside it.
    for (const auto& r : area) cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    cairo_clip(cr);
    // Where no view draws, the screen is black (or left transparent).
    cairo_save(cr);
    for (const auto& r : uncovered) cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    cairo_set_source_rgba(cr, 0, 0, 0, opaque ? 1 : 0);
    // SOURCE replaces pixels instead of blending, so the transparent case clears old content
    // rather than leaving it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_fill(cr);
    cairo_restore(cr);
    drawOps(list, cr, &area, covered);
    cairo_destroy(cr);
    // Flushes so the drawn pixels are in memory before callers read them through data or pixel.
    cairo_surface_flush(canvas.surface());
    // Pruning after each pass frees surfaces of pictures that died since the last one.
    prune();
}

// Replays ops in list order. Each drawing op resets the matrix itself, so state passes between ops
// only through the save and restore of clip pushes and pops. Those must come in matched pairs.
void Renderer::drawOps(const DisplayList& list, cairo_t* cr, const std::vector<Rect>* area,
                       const std::vector<bool>& covered) {
    // Round joins and caps hold for every stroke and open path below.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    double scale = options_.scale;
    // Text is drawn by the same provider used to measure it while recording, so line breaks and
    // widths match the recorded layout.
    auto metrics = TextMetrics::current();
    for (size_t i = 0; i < list.ops.size(); ++i) {
        const auto& op = list.ops[i];
        // Clip ops run even when off-area or covered, because skipping either half of a pair would
        // unbalance the save/restore stack.
        const bool clipOp = op.kind == DrawOp::Kind::PushClip || op.kind == DrawOp::Kind::PopClip;
        // Painted over later, or outside the area to redraw: the step changes no pixel.
        if (!clipOp && (covered[i] || !touchesArea(deviceBounds(op), *area))) continue;
        switch (op.kind) {
            case DrawOp::Kind::PushClip:
                // The matching PopClip's restore removes this clip together with the matrix set
                // here.
                cairo_save(cr);
                applyMatrix(cr, scale, op.ctm);
                roundedRect(cr, op.rect, op.radius);
                cairo_clip(cr);
                break;
            case DrawOp::Kind::PopClip:
                cairo_restore(cr);
                break;
            case DrawOp::Kind::Fill: {
                applyMatrix(cr, scale, op.ctm);
                roundedRect(cr, op.rect, op.radius);
                // An image on a fill makes it a pattern colour. If no surface can be made, the
                // plain colour fills the shape instead.
                cairo_surface_t* tile = op.image ? surfaceFor(*op.image) : nullptr;
                if (!tile) {
                    setColor(cr, op.color);
                    cairo_fill(cr);
                    break;
                }
                // A pattern colour: the picture tiled from the view's origin, at its own scale.
                cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
                cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
                cairo_matrix_t m;
                // A pattern matrix maps user space to pattern space. A factor s therefore draws s
                // picture pixels per point, so a 2x picture tiles at its point size.
                cairo_matrix_init_scale(&m, op.image->scale(), op.image->scale());
                cairo_pattern_set_matrix(pattern, &m);
                cairo_save(cr);
                // The rounded rect built above becomes the clip, so painting fills just that
                // shape; the restore removes the clip again.
                cairo_clip(cr);
                cairo_set_source(cr, pattern);
                // The colour's alpha already holds the view's accumulated opacity from recording,
                // and here it sets the tiles' opacity.
                cairo_paint_with_alpha(cr, op.color.alpha);
                cairo_restore(cr);
                cairo_pattern_destroy(pattern);
                break;
            }
            case DrawOp::Kind::Stroke:
                applyMatrix(cr, scale, op.ctm);
                roundedRect(cr, op.rect, op.radius);
                setColor(cr, op.color);
                cairo_set_line_width(cr, op.lineWidth);
                cairo_stroke(cr);
                break;
            case DrawOp::Kind::Path:
                // An empty path draws nothing.
                if (op.points.empty()) break;
                applyMatrix(cr, scale, op.ctm);
                cairo_move_to(cr, op.points[0].x, op.points[0].y);
                for (size_t i = 1; i < op.points.size(); ++i) cairo_line_to(cr, op.points[i].x, op.points[i].y);
                setColor(cr, op.color);
                if (op.filled) {
                    // A filled path closes back to its first point before filling.
                    cairo_close_path(cr);
                    cairo_fill(cr);
                } else {
                    cairo_set_line_width(cr, op.lineWidth);
                    cairo_stroke(cr);
                }
                break;
            case DrawOp::Kind::Picture:
                // Ops whose image is null, or whose image has no picture, draw nothing.
                if (auto* surface = op.image ? surfaceFor(*op.image) : nullptr) {
                    applyMatrix(cr, scale, op.ctm);
                    drawImage(cr, surface, *op.image, op.rect, op.color.alpha);
                }
                break;
            case DrawOp::Kind::Text:
                applyMatrix(cr, scale, op.ctm);
                // Moves the origin to the text's recorded top-left; the provider draws relative to
                // it.
                cairo_translate(cr, op.rect.x(), op.rect.y());
                metrics->draw(cr, op.text, op.style, op.maxWidth, op.paint);
                break;
        }
    }
}

// Records the window and rasterizes all of it onto a new canvas in device pixels: a 375×667 window
// at scale 2 gives 750×1334.
std::unique_ptr<Canvas> Renderer::render(Window& window) {
    DisplayList list = record(window);
    auto canvas = std::make_unique<Canvas>(int(std::lround(list.size.width * options_.scale)),
                                           int(std::lround(list.size.height * options_.scale)));
    rasterize(list, *canvas);
    return canvas;
}

// Renders one view, without the window overlays, into a new image at `scale`. With `only`, the
// list is wrapped in a clip pushed first and popped last, so nothing outside that rect draws.
std::shared_ptr<Image> Renderer::snapshot(View& view, double scale, const std::optional<Rect>& only) {
    DisplayList list = record(view);
    if (only) {
        DrawOp clip;
        clip.kind = DrawOp::Kind::PushClip;
        clip.rect = *only;
        list.ops.insert(list.ops.begin(), clip);
        list.ops.emplace_back().kind = DrawOp::Kind::PopClip;
    }
    // The size rounds up, with a small tolerance so that float error just above a whole number
    // does not add a pixel. 100.5 points at scale 2 give 201 pixels, and 100.000000000001 points
    // at scale 1 give 100.
    int w = int(std::ceil(list.size.width * scale - 1e-9)), h = int(std::ceil(list.size.height * scale - 1e-9));
    if (w <= 0 || h <= 0 || scale <= 0) return nullptr;
    // drawOps reads the scale from options_. It is swapped in for this one pass and restored right
    // after.
    RenderOptions saved = options_;
    options_.scale = scale;
    Canvas canvas(w, h);
    // Rasterized with opaque set to false, so areas no view draws stay transparent in the
    // snapshot.
    rasterize(list, canvas, false);
    options_ = saved;
    // Canvas pixels are read back as straight RGBA into unpadded rows, 4 bytes per pixel, and
    // handed to fromPixels with the same scale.
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto px = canvas.pixel(x, y);
            std::copy(px.begin(), px.end(), rgba.begin() + (ptrdiff_t(y) * w + x) * 4);
        }
    return Image::fromPixels(w, h, std::move(rgba), scale);
}

// Renders the window and writes the PNG. On failure it sets `*error` only when a pointer is given.
bool Renderer::writePNG(Window& window, const std::string& path, std::string* error) {
    auto canvas = render(window);
    if (canvas->writePNG(path)) return true;
    if (error) *error = "cannot write the picture " + path;
    return false;
}

}  // namespace ui::render
