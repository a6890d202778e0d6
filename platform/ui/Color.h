/*
 * A plain value type for colours, with an optional tiled picture, plus named constructors for
 * common colours. Components are stored exactly as given, with no clamping, so rgb255(510, 0, 0)
 * yields a red of 2.
 */
#pragma once
// Colours: red, green, blue and alpha components from 0 to 1.
#include <memory>
#include <ostream>

namespace ui {

class Image;

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 0;
    std::shared_ptr<Image> pattern;  // a picture tiled instead of a plain colour

    Color() = default;
    Color(double r, double g, double b, double a, std::shared_ptr<Image> p = nullptr)
        : red(r), green(g), blue(b), alpha(a), pattern(std::move(p)) {}

    // The plain components are set to opaque black.
    static Color patternImage(std::shared_ptr<Image> image) { return {0, 0, 0, 1, std::move(image)}; }

    static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    // Components given on the 0..255 scale; alpha on 0..1.
    static Color rgb255(double r, double g, double b, double a = 1) { return {r / 255, g / 255, b / 255, a}; }
    static Color gray(double w, double a = 1) { return {w, w, w, a}; }

    static Color clearColor() { return {0, 0, 0, 0}; }
    static Color blackColor() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color grayColor() { return {0.5, 0.5, 0.5, 1}; }
    static Color lightGrayColor() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color darkGrayColor() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static Color redColor() { return {1, 0, 0, 1}; }
    static Color greenColor() { return {0, 1, 0, 1}; }
    static Color blueColor() { return {0, 0, 1, 1}; }
    static Color orangeColor() { return {1, 0.5, 0, 1}; }

    // Keeps the pattern, so a patterned colour stays patterned when its alpha changes.
    Color withAlpha(double a) const { return {red, green, blue, a, pattern}; }
    // The defaulted comparison includes pattern, which shared_ptr compares by pointer, so two
    // colours over distinct but identical images are unequal.
    bool operator==(const Color&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Color& c) {
    // Prints the components only; any pattern is left out.
    return os << "rgba(" << c.red << "," << c.green << "," << c.blue << "," << c.alpha << ")";
}

}  // namespace ui
