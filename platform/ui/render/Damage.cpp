// What changed between two frames, in pixels: the steps that differ, each with the clips it is
// drawn under, and where they can touch the canvas.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/render/Renderer.h"

namespace ui::render {

namespace {

// The box around a rectangle mapped by the op's transform and the scale.
Rect mappedBox(const AffineTransform& ctm, double scale, const Rect& r) {
    const Point corners[] = {ctm.apply({r.minX(), r.minY()}), ctm.apply({r.maxX(), r.minY()}),
                             ctm.apply({r.minX(), r.maxY()}), ctm.apply({r.maxX(), r.maxY()})};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const auto& p : corners) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    return {x0 * scale, y0 * scale, (x1 - x0) * scale, (y1 - y0) * scale};
}

Rect boxAround(const Rect& a, const Rect& b) {
    const double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

// Out to whole pixels: antialiasing touches no pixel outside a shape's box.
Rect wholePixels(const Rect& r) {
    const double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    return {x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0};
}

cairo_rectangle_int_t pixelBox(const Rect& r) { return {int(r.x()), int(r.y()), int(r.width()), int(r.height())}; }

// A drawing step as the canvas sees it: what it draws under which clips, and where.
struct DamageStep {
    uint64_t key;
    Rect bounds;
};

std::vector<DamageStep> drawingSteps(const DisplayList& list, const std::vector<Rect>& bounds) {
    struct Clip {
        uint64_t key;
        Rect bounds;
    };
    std::vector<Clip> clips{{0, Rect{-1e9, -1e9, 2e9, 2e9}}};
    std::vector<DamageStep> steps;
    for (size_t i = 0; i < list.ops.size(); ++i) {
        const auto& op = list.ops[i];
        if (op.kind == DrawOp::Kind::PushClip) {
            clips.push_back({clips.back().key * 31 + op.hash(), clips.back().bounds.intersection(bounds[i])});
        } else if (op.kind == DrawOp::Kind::PopClip) {
            if (clips.size() > 1) clips.pop_back();
        } else {
            const Rect shown = clips.back().bounds.intersection(bounds[i]);
            if (!shown.isEmpty()) steps.push_back({op.hash() ^ (clips.back().key * 0x9E3779B97F4A7C15ull), shown});
        }
    }
    return steps;
}

// Few rectangles: overlapping ones merged; past a handful, one box around them all.
std::vector<Rect> mergedRects(std::vector<Rect> rects) {
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < rects.size() && !merged; ++i)
            for (size_t j = i + 1; j < rects.size() && !merged; ++j)
                if (rects[i].intersects(rects[j])) {
                    rects[i] = boxAround(rects[i], rects[j]);
                    rects.erase(rects.begin() + ptrdiff_t(j));
                    merged = true;
                }
    }
    constexpr size_t kMostRects = 8;
    if (rects.size() > kMostRects) {
        Rect all = rects.front();
        for (const auto& r : rects) all = boxAround(all, r);
        rects = {all};
    }
    return rects;
}

bool axisAligned(const AffineTransform& t) { return t.b == 0 && t.c == 0; }

// The pixels wholly inside a rectangle (its antialiased edges left out).
Rect innerPixels(const Rect& r) {
    const double x0 = std::ceil(r.minX()), y0 = std::ceil(r.minY());
    return {x0, y0, std::floor(r.maxX()) - x0, std::floor(r.maxY()) - y0};
}

}  // namespace

std::vector<bool> Renderer::coveredSteps(const DisplayList& list, const Rect& canvas,
                                         std::vector<Rect>& uncovered) const {
    const double scale = options_.scale;
    // Forward: the pixels each opaque plain rectangle paints whole, under clips that are plain
    // rectangles themselves.
    struct Clip {
        Rect rect;
        bool plain;
    };
    std::vector<Clip> clips{{canvas, true}};
    std::vector<Rect> paints(list.ops.size());
    for (size_t i = 0; i < list.ops.size(); ++i) {
        const auto& op = list.ops[i];
        if (op.kind == DrawOp::Kind::PushClip) {
            const bool plain = clips.back().plain && op.radius <= 0 && axisAligned(op.ctm);
            clips.push_back({clips.back().rect.intersection(mappedBox(op.ctm, scale, op.rect)), plain});
        } else if (op.kind == DrawOp::Kind::PopClip) {
            if (clips.size() > 1) clips.pop_back();
        } else if (op.kind == DrawOp::Kind::Fill && clips.back().plain && op.color.alpha >= 1 && !op.image &&
                   op.radius <= 0 && axisAligned(op.ctm)) {
            paints[i] = innerPixels(clips.back().rect.intersection(mappedBox(op.ctm, scale, op.rect)));
        }
    }
    // Backward: a step inside what later steps paint whole is not seen.
    std::vector<bool> covered(list.ops.size(), false);
    cairo_region_t* later = cairo_region_create();
    for (size_t i = list.ops.size(); i-- > 0;) {
        const auto kind = list.ops[i].kind;
        if (kind == DrawOp::Kind::PushClip || kind == DrawOp::Kind::PopClip) continue;
        const auto bounds = pixelBox(deviceBounds(list.ops[i]));
        covered[i] = bounds.width > 0 && bounds.height > 0 &&
                     cairo_region_contains_rectangle(later, &bounds) == CAIRO_REGION_OVERLAP_IN;
        if (!covered[i] && !paints[i].isEmpty()) {
            const auto paint = pixelBox(paints[i]);
            cairo_region_union_rectangle(later, &paint);
        }
    }
    // What no opaque rectangle paints.
    const auto whole = pixelBox(wholePixels(canvas));
    cairo_region_t* rest = cairo_region_create_rectangle(&whole);
    cairo_region_subtract(rest, later);
    uncovered.clear();
    for (int i = 0; i < cairo_region_num_rectangles(rest); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(rest, i, &r);
        uncovered.push_back({double(r.x), double(r.y), double(r.width), double(r.height)});
    }
    cairo_region_destroy(rest);
    cairo_region_destroy(later);
    return covered;
}

Rect Renderer::deviceBounds(const DrawOp& op) const {
    const double scale = options_.scale;
    switch (op.kind) {
        case DrawOp::Kind::PushClip:
        case DrawOp::Kind::Fill:
        case DrawOp::Kind::Picture:
            return wholePixels(mappedBox(op.ctm, scale, op.rect));
        case DrawOp::Kind::Stroke:
            return wholePixels(mappedBox(op.ctm, scale, op.rect.insetBy(-op.lineWidth, -op.lineWidth)));
        case DrawOp::Kind::Path: {
            if (op.points.empty()) return {};
            double x0 = op.points[0].x, x1 = x0, y0 = op.points[0].y, y1 = y0;
            for (const auto& p : op.points) {
                x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            }
            const double w = op.filled ? 0 : op.lineWidth;
            return wholePixels(mappedBox(op.ctm, scale, Rect{x0 - w, y0 - w, x1 - x0 + 2 * w, y1 - y0 + 2 * w}));
        }
        case DrawOp::Kind::Text: {
            // The measured box, as wide as the text may be placed or cut, and a font size around it
            // for glyphs that reach past their box.
            const Size measured = TextMetrics::current()->measure(op.text, op.style, op.maxWidth);
            const double width = std::max({measured.width, op.paint.boxWidth, op.maxWidth});
            const double margin = op.style.font.pointSize;
            return wholePixels(mappedBox(
                op.ctm, scale,
                Rect{op.rect.x() - margin, op.rect.y() - margin, width + 2 * margin, measured.height + 2 * margin}));
        }
        case DrawOp::Kind::PopClip:
            break;
    }
    return {};
}

std::vector<Rect> Renderer::damage(const DisplayList& before, const DisplayList& after) const {
    const Rect canvas{0, 0, std::round(after.size.width * options_.scale),
                      std::round(after.size.height * options_.scale)};
    if (before.size != after.size) return {canvas};
    auto boundsOf = [this](const DisplayList& list) {
        std::vector<Rect> out;
        out.reserve(list.ops.size());
        for (const auto& op : list.ops) out.push_back(deviceBounds(op));
        return out;
    };
    const auto old = drawingSteps(before, boundsOf(before)), now = drawingSteps(after, boundsOf(after));
    // Steps alike at both ends draw alike; what lies between them can change pixels where it draws.
    size_t head = 0;
    while (head < old.size() && head < now.size() && old[head].key == now[head].key) ++head;
    size_t tail = 0;
    while (tail < old.size() - head && tail < now.size() - head &&
           old[old.size() - 1 - tail].key == now[now.size() - 1 - tail].key)
        ++tail;
    std::vector<Rect> rects;
    for (const auto* steps : {&old, &now})
        for (size_t i = head; i < steps->size() - tail; ++i) {
            const Rect r = (*steps)[i].bounds.intersection(canvas);
            if (!r.isEmpty()) rects.push_back(r);
        }
    return mergedRects(std::move(rects));
}

}  // namespace ui::render
