/*
 * Plain value types for view geometry, with equality generated member by member. A rectangle may
 * have a negative size: its min and max edges take the smaller and larger of origin and origin
 * plus size. Only isEmpty, intersects and intersection treat such a rectangle as empty.
 */
#pragma once
// Points, sizes, rectangles, insets and index paths of the view tree (all in points).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>

namespace ui {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // With width -10 at x 50, minX is 40 and maxX 50.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    // Zero or negative width or height counts as empty.
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Half-open on the far edges, as touches are tested.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    // Edges that only touch do not intersect, and an empty rectangle intersects nothing.
    bool intersects(const Rect& r) const {
        return !isEmpty() && !r.isEmpty() && minX() < r.maxX() && r.minX() < maxX() && minY() < r.maxY() &&
               r.minY() < maxY();
    }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    // Negative amounts grow the rectangle; insetBy(-5, -5) on a 10 by 10 gives 20 by 20 starting 5
    // up and left.
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect insetBy(const EdgeInsets& i) const {
        return {origin.x + i.left, origin.y + i.top, size.width - i.left - i.right, size.height - i.top - i.bottom};
    }
    Rect intersection(const Rect& r) const {
        // No overlap gives the zero rectangle at the origin.
        if (!intersects(r)) return {};
        double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
        return {x0, y0, std::min(maxX(), r.maxX()) - x0, std::min(maxY(), r.maxY()) - y0};
    }
    bool operator==(const Rect&) const = default;
};

// An affine map of the plane: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // With these coefficients a quarter turn (pi/2) maps (1, 0) to (0, 1).
    static AffineTransform rotation(double radians) {
        double c = std::cos(radians), s = std::sin(radians);
        return {c, s, -s, c, 0, 0};
    }
    // Compares every coefficient exactly, so a rotation by 2 pi that leaves rounding error is not
    // identity.
    bool isIdentity() const { return *this == AffineTransform{}; }
    // This map followed by `then`.
    AffineTransform concat(const AffineTransform& then) const {
        // The result applied to p equals then.apply(apply(p)); e.g. translation(1, 0) then
        // scale(2, 2) moves (0, 0) to (2, 0).
        return {a * then.a + b * then.c,
                a * then.b + b * then.d,
                c * then.a + d * then.c,
                c * then.b + d * then.d,
                tx * then.a + ty * then.c + then.tx,
                tx * then.b + ty * then.d + then.ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    bool operator==(const AffineTransform&) const = default;
};

// A row in a sectioned list.
struct IndexPath {
    int64_t section = 0;
    int64_t row = 0;
    // Arguments come row first but are stored section first.
    static IndexPath forRow(int64_t row, int64_t section) { return {section, row}; }
    // Member order makes comparison go by section first and then by row.
    auto operator<=>(const IndexPath&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Point& p) { return os << "(" << p.x << ", " << p.y << ")"; }
inline std::ostream& operator<<(std::ostream& os, const Size& s) { return os << s.width << "x" << s.height; }
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "{" << r.origin << " " << r.size << "}";
}
inline std::ostream& operator<<(std::ostream& os, const IndexPath& ip) {
    return os << "[" << ip.section << "," << ip.row << "]";
}

}  // namespace ui
