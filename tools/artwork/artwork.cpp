// Draws the application's own pictures: the tab icons (normal and selected), the back arrow of the
// navigation bars, the login screen's password-visibility switch, the check mark of chosen list entries, the question
// list's and the home screen's pictures, the save button, the settings arrow, the system-message icons, the three
// welcome pages, the tab underline, the banner's and the photo pager's stand-ins, the green button, the sad face of
// an empty home, the share targets' icons, a member page's header backgrounds, buttons and trend icons, and the
// conversation list's pictures, the chat rows' and input bar's pictures, the friend screens' pictures, and the call
// screen's background and buttons. Run by hand when a picture changes:
//   build/tools/artwork/brevano_artwork resources/images
#include <cairo.h>
#include <pango/pangocairo.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/media/Picture.h"

namespace {

// A colour as red, green and blue fractions from 0 to 1, the range that cairo's source calls take;
// each Painter is handed one as its main colour, though some draw parts in fixed colours of their
// own.
struct Rgb {
    double r, g, b;
};
// Where a picture comes in two forms (the tab icons, the face and more buttons, the filter
// arrows), kOrange marks the selected one and kGrey the normal one; kWhite is the glyph colour
// over coloured grounds.
const Rgb kOrange{240 / 255.0, 133 / 255.0, 25 / 255.0};
const Rgb kGrey{130 / 255.0, 130 / 255.0, 130 / 255.0};
const Rgb kWhite{1, 1, 1};

using Painter = std::function<void(cairo_t*, const Rgb&)>;

// Sets a solid source colour; an alpha below 1 gives the translucent layers, such as the welcome
// page's disc at 0.18 or the grain at 0.06.
void setColor(cairo_t* cr, const Rgb& c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }
// Declared ahead because stamp and levelBadge draw their words with it before its definition
// further down.
void text(cairo_t* cr, const std::string& line, const char* font, double y, double width, const Rgb& c);

// Icons are drawn on a 100 x 100 grid, stroked with round ends.
void house(cairo_t* cr, const Rgb& c) {
    // Line widths are in grid units too: the width 8 here becomes 5.28 pixels on the 66-pixel tab
    // icon (8 × 66 / 100). The roof is one open stroke and the walls a second; the door is filled.
    setColor(cr, c);
    cairo_set_line_width(cr, 8);
    cairo_move_to(cr, 12, 48);
    cairo_line_to(cr, 50, 14);
    cairo_line_to(cr, 88, 48);
    cairo_stroke(cr);
    cairo_rectangle(cr, 24, 44, 52, 42);
    cairo_stroke(cr);
    cairo_rectangle(cr, 42, 60, 16, 26);
    cairo_fill(cr);
}

// Two rings, radius 14 at the left and 11 at the right, each with an upper arc below it; the right
// arc starts at 1.2π, so it stops short on its left side.
void circle(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_set_line_width(cr, 7);
    for (auto [x, y, r] : std::vector<std::array<double, 3>>{{34, 34, 14}, {68, 40, 11}}) {
        // Starting each ring as its own sub-path keeps cairo from joining it with a straight line
        // to any current point.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, r, 0, 2 * M_PI);
        cairo_stroke(cr);
    }
    cairo_arc(cr, 34, 86, 26, M_PI, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 70, 82, 20, 1.2 * M_PI, 2 * M_PI);
    cairo_stroke(cr);
}

// One closed outline made of three rounded corners, a tail at the lower left and a fourth corner,
// with three filled dots inside; the body spans x 14 to 86 and y 14 to 74.
void bubble(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_set_line_width(cr, 7);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 26, 26, 12, M_PI, 1.5 * M_PI);
    cairo_arc(cr, 74, 26, 12, 1.5 * M_PI, 2 * M_PI);
    cairo_arc(cr, 74, 62, 12, 0, 0.5 * M_PI);
    // From the bottom-right corner's end at (74, 74), the bottom edge runs left to 44, drops to
    // the tail's point at (28, 90) and comes back up at x 30. The next arc starts at (26, 74), so
    // cairo adds the short step from 30 to 26.
    cairo_line_to(cr, 44, 74);
    cairo_line_to(cr, 28, 90);
    cairo_line_to(cr, 30, 74);
    cairo_arc(cr, 26, 62, 12, 0.5 * M_PI, M_PI);
    cairo_close_path(cr);
    cairo_stroke(cr);
    // Three dots at y 44, 16 units apart and centred on x 50.
    for (double x : {34.0, 50.0, 66.0}) {
        cairo_arc(cr, x, 44, 5, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

// A head ring of radius 18 and a shoulder arc centred low at (50, 92) with radius 36; only its
// upper part, from 1.05π to 1.95π, is drawn, and its top reaches y 56.
void person(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_set_line_width(cr, 7);
    cairo_arc(cr, 50, 32, 18, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 50, 92, 36, 1.05 * M_PI, 1.95 * M_PI);
    cairo_stroke(cr);
}

// A left-pointing chevron with its tip at x 30; the round join keeps the 9-unit stroke from ending
// in a sharp miter at the tip.
void back(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_set_line_width(cr, 9);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 64, 14);
    cairo_line_to(cr, 30, 50);
    cairo_line_to(cr, 64, 86);
    cairo_stroke(cr);
}

// The password-visibility switch: an open eye, and the same eye struck through.
void eye(cairo_t* cr, const Rgb& c) {
    // The almond outline is two Bézier curves that meet at (8, 50) and (92, 50), with a filled
    // pupil of radius 13 in the middle.
    setColor(cr, c);
    cairo_set_line_width(cr, 7);
    cairo_move_to(cr, 8, 50);
    cairo_curve_to(cr, 30, 18, 70, 18, 92, 50);
    cairo_curve_to(cr, 70, 82, 30, 82, 8, 50);
    cairo_stroke(cr);
    cairo_arc(cr, 50, 50, 13, 0, 2 * M_PI);
    cairo_fill(cr);
}

void eyeStruck(cairo_t* cr, const Rgb& c) {
    // Draws the whole open eye first, then strokes one diagonal in the same colour from the lower
    // left to the upper right across it.
    eye(cr, c);
    cairo_set_line_width(cr, 7);
    cairo_move_to(cr, 18, 86);
    cairo_line_to(cr, 82, 14);
    cairo_stroke(cr);
}

// The check mark of a chosen list entry: a filled disc with a white tick.
void check(cairo_t* cr, const Rgb& c) {
    // The tick is always white, whatever c is; only the disc takes the given colour.
    setColor(cr, c);
    cairo_arc(cr, 50, 50, 46, 0, 2 * M_PI);
    cairo_fill(cr);
    setColor(cr, kWhite);
    cairo_set_line_width(cr, 10);
    cairo_move_to(cr, 28, 52);
    cairo_line_to(cr, 44, 68);
    cairo_line_to(cr, 74, 36);
    cairo_stroke(cr);
}

// The question list's pictures: the filter arrow (down and up), the history button, the default
// avatar, the placeholder of a question's picture and the bounty mark.
void arrowDown(cairo_t* cr, const Rgb& c) {
    // A filled triangle with its base along y 10 and its point at y 90. writeImage stretches it
    // over 20 x 16 or 20 x 12 pixels, so its proportions follow the picture's size.
    setColor(cr, c);
    cairo_move_to(cr, 6, 10);
    cairo_line_to(cr, 94, 10);
    cairo_line_to(cr, 50, 90);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The same triangle turned over: base along y 90, point at y 10.
void arrowUp(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_move_to(cr, 6, 90);
    cairo_line_to(cr, 94, 90);
    cairo_line_to(cr, 50, 10);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The question panel's handle (54 x 30 pixels): a rounded grip with two lines, drawn in pixels since
// the grid of a wide picture is not square.
void skipDetail(cairo_t* cr, const Rgb& c) {
    // Dropping the grid's scale makes one unit one pixel of the 54 x 30 picture; the round caps
    // that writeImage set are kept.
    cairo_identity_matrix(cr);
    setColor(cr, c);
    cairo_new_sub_path(cr);
    // The left half-circle around (15, 15) and the right one around (39, 15) form a pill from x 4
    // to 50 and y 4 to 26. Cairo runs the second arc from 1.5π up to 2.5π.
    cairo_arc(cr, 15, 15, 11, M_PI / 2, 3 * M_PI / 2);
    cairo_arc(cr, 39, 15, 11, 3 * M_PI / 2, M_PI / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
    setColor(cr, kWhite);
    cairo_set_line_width(cr, 2.5);
    // Two white grip lines, 7 pixels apart and centred on the pill's middle at y 15, each running
    // from x 17 to 37.
    for (double y : {11.5, 18.5}) {
        cairo_move_to(cr, 17, y);
        cairo_line_to(cr, 37, y);
        cairo_stroke(cr);
    }
}

// A stroked page 60 by 76 units with three text lines inside, 18 units apart.
void history(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_set_line_width(cr, 7);
    cairo_rectangle(cr, 20, 12, 60, 76);
    cairo_stroke(cr);
    for (double y : {32.0, 50.0, 68.0}) {
        cairo_move_to(cr, 34, y);
        cairo_line_to(cr, 66, y);
        cairo_stroke(cr);
    }
}

// Filling with the path kept and then clipping to it confines the white head and shoulders to the
// disc. The clip stays for the rest of the drawing, so the shoulders' semicircle (centre y 92,
// radius 32, ends at x 18 and 82) is cut off at the disc's edge.
void headPic(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_arc(cr, 50, 50, 50, 0, 2 * M_PI);
    cairo_fill_preserve(cr);
    cairo_clip(cr);
    setColor(cr, kWhite);
    cairo_arc(cr, 50, 38, 17, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, 50, 92, 32, M_PI, 2 * M_PI);
    cairo_fill(cr);
}

// cairo_paint covers the whole surface whatever the grid, so the light grey ground fills the
// picture even when it is not square; c then fills a mountain outline and a sun. The result is
// opaque, unlike the icons.
void pictureBox(cairo_t* cr, const Rgb& c) {
    setColor(cr, {0.92, 0.92, 0.92});
    cairo_paint(cr);
    setColor(cr, c);
    cairo_move_to(cr, 22, 74);
    cairo_line_to(cr, 42, 46);
    cairo_line_to(cr, 56, 62);
    cairo_line_to(cr, 66, 52);
    cairo_line_to(cr, 80, 74);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_arc(cr, 68, 32, 7, 0, 2 * M_PI);
    cairo_fill(cr);
}

// A filled disc with a white mark: two diagonals meeting at (50, 46), a stem down to 78 and a bar
// across at y 52, all drawn in a single stroke.
void coin(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_arc(cr, 50, 50, 46, 0, 2 * M_PI);
    cairo_fill(cr);
    setColor(cr, kWhite);
    cairo_set_line_width(cr, 9);
    cairo_move_to(cr, 34, 26);
    cairo_line_to(cr, 50, 46);
    cairo_line_to(cr, 66, 26);
    cairo_move_to(cr, 50, 46);
    cairo_line_to(cr, 50, 78);
    cairo_move_to(cr, 34, 52);
    cairo_line_to(cr, 66, 52);
    cairo_stroke(cr);
}

// The question detail's pictures: the bounty and report buttons of its bar, the answer bar's
// photo button and the two adoption stamps.
void coinOutline(cairo_t* cr, const Rgb& c) {
    // The coin's mark as an outline: a ring of radius 40 in place of the disc, and slightly
    // shorter strokes drawn in c instead of white.
    setColor(cr, c);
    cairo_set_line_width(cr, 7);
    cairo_arc(cr, 50, 50, 40, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_move_to(cr, 36, 30);
    cairo_line_to(cr, 50, 48);
    cairo_line_to(cr, 64, 30);
    cairo_move_to(cr, 50, 48);
    cairo_line_to(cr, 50, 74);
    cairo_move_to(cr, 36, 54);
    cairo_line_to(cr, 64, 54);
    cairo_stroke(cr);
}

// A pole stroked from the bottom up, then a filled triangular pennant whose top corner sits on the
// pole at y 14.
void flag(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_set_line_width(cr, 8);
    cairo_move_to(cr, 26, 90);
    cairo_line_to(cr, 26, 12);
    cairo_stroke(cr);
    cairo_move_to(cr, 26, 14);
    cairo_line_to(cr, 80, 26);
    cairo_line_to(cr, 26, 52);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A stroked body, a filled viewfinder bump on top of it and a stroked lens ring at the body's
// centre (50, 57).
void camera(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_set_line_width(cr, 7);
    cairo_rectangle(cr, 12, 30, 76, 54);
    cairo_stroke(cr);
    cairo_rectangle(cr, 36, 18, 28, 12);
    cairo_fill(cr);
    cairo_arc(cr, 50, 57, 15, 0, 2 * M_PI);
    cairo_stroke(cr);
}

// The painter captures the word by value, so the string passed in may be a temporary. It strokes a
// ring of width 5 at radius 44 and a thin one at radius 36, then centres the word across the whole
// 100-unit width.
Painter stamp(const std::string& word) {
    return [word](cairo_t* cr, const Rgb& c) {
        setColor(cr, c);
        cairo_set_line_width(cr, 5);
        cairo_arc(cr, 50, 50, 44, 0, 2 * M_PI);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 2);
        cairo_arc(cr, 50, 50, 36, 0, 2 * M_PI);
        cairo_stroke(cr);
        // The word fills about 60 of the 72 units inside the inner ring.
        const size_t characters = word.size() / 3;  // CJK characters are three bytes in UTF-8
        // A three-character word has 9 bytes, which gives 3 characters, a size of 54 / 3 = 18 and
        // a font of Bold 18. Four characters give 13.5; int() writes that as 13 in the font name,
        // while the height below still uses 13.5. The count is right only when the word holds
        // nothing but three-byte characters.
        const double size = 54.0 / double(characters);
        const std::string font = std::string("Noto Sans CJK SC Bold ").append(std::to_string(int(size)));
        // Puts the layout's top three quarters of the size above the centre: for size 18 the top
        // is at y 36.5.
        text(cr, word, font.c_str(), 50 - size * 0.75, 100, c);
    };
}

// The home screen's pictures: the quick buttons (a glyph on a coloured disc), the section mark,
// the senior flag, the level badges and the sex marks.
Painter onDisc(const Painter& glyph, const Rgb& disc) {
    // The disc fills the whole grid in its own colour. The glyph is drawn at 0.56 scale from (22,
    // 22), so its grid lands on 22 to 78 and it sits centred, and its line widths shrink by the
    // same factor (7 becomes 3.92). The transform is not restored, so anything drawn after the
    // glyph would be scaled as well.
    return [glyph, disc](cairo_t* cr, const Rgb& c) {
        setColor(cr, disc);
        cairo_arc(cr, 50, 50, 50, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_translate(cr, 22, 22);
        cairo_scale(cr, 0.56, 0.56);
        glyph(cr, c);
    };
}

// Ten corners 36° apart, starting straight up and alternating between radius 46 (the points) and
// radius 20 (the notches) around (50, 52); for example, i = 1 lands at −54° on radius 20. The
// first line_to has no current point, so it only moves there.
void star(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    for (int i = 0; i < 10; ++i) {
        double angle = -M_PI / 2 + i * M_PI / 5, r = i % 2 ? 20 : 46;
        cairo_line_to(cr, 50 + r * std::cos(angle), 52 + r * std::sin(angle));
    }
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A vertical band over the middle 40 % of the width and the full height; at 28 x 42 pixels it is
// 11.2 pixels wide.
void bar(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_rectangle(cr, 30, 0, 40, 100);
    cairo_fill(cr);
}

// A rounded square over the whole grid (corner radius 20) in c, with the level's number always in
// white. The number is centred across the 100 units with its top at y 8, so the current and
// expired badges differ only in the square's colour.
Painter levelBadge(int level) {
    return [level](cairo_t* cr, const Rgb& c) {
        setColor(cr, c);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 20, 20, 20, M_PI, 1.5 * M_PI);
        cairo_arc(cr, 80, 20, 20, 1.5 * M_PI, 2 * M_PI);
        cairo_arc(cr, 80, 80, 20, 0, 0.5 * M_PI);
        cairo_arc(cr, 20, 80, 20, 0.5 * M_PI, M_PI);
        cairo_close_path(cr);
        cairo_fill(cr);
        text(cr, std::to_string(level), "Noto Sans CJK SC Bold 50", 8, 100, kWhite);
    };
}

// A ring at (40, 60) and an arrow out of its upper right: the shaft starts at (60, 40) and the
// head's two strokes meet at (88, 12). All of it is stroked at once.
void male(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_set_line_width(cr, 11);
    cairo_arc(cr, 40, 60, 26, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_move_to(cr, 60, 40);
    cairo_line_to(cr, 88, 12);
    cairo_move_to(cr, 62, 12);
    cairo_line_to(cr, 88, 12);
    cairo_line_to(cr, 88, 38);
    cairo_stroke(cr);
}

// A ring at (50, 36), a stem down from its bottom at y 62 and a crossbar at y 80.
void female(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_set_line_width(cr, 11);
    cairo_arc(cr, 50, 36, 26, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_move_to(cr, 50, 62);
    cairo_line_to(cr, 50, 94);
    cairo_move_to(cr, 34, 80);
    cairo_line_to(cr, 66, 80);
    cairo_stroke(cr);
}

// A dark tile with a faint grain, repeated behind full-screen pictures.
void grain(cairo_t* cr, const Rgb& c) {
    // Fills the tile in c, then lays white at 6 % over the top-left and bottom-right quarters to
    // make a two-by-two checker. On the 8 x 8 pixel picture each quarter is 4 pixels.
    setColor(cr, c);
    cairo_rectangle(cr, 0, 0, 100, 100);
    cairo_fill(cr);
    setColor(cr, {1, 1, 1}, 0.06);
    cairo_rectangle(cr, 0, 0, 50, 50);
    cairo_rectangle(cr, 50, 50, 50, 50);
    cairo_fill(cr);
}

// The registration's identity choice: a rounded button with its word, outlined, or filled when
// chosen. Drawn in pixels (240 x 80), so that the word is not stretched.
Painter identityChoice(const std::string& word, bool chosen) {
    // After the grid is dropped, two half-circles of radius 36 form a pill from x 4 to 236 and y 4
    // to 76. The chosen form fills it and writes the word in white; the normal form strokes it 3
    // pixels wide and writes the word in c. The word's layout spans all 240 pixels, with its top
    // at y 18.
    return [word, chosen](cairo_t* cr, const Rgb& c) {
        cairo_identity_matrix(cr);
        setColor(cr, c);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 40, 40, 36, 0.5 * M_PI, 1.5 * M_PI);
        cairo_arc(cr, 200, 40, 36, 1.5 * M_PI, 0.5 * M_PI);
        cairo_close_path(cr);
        if (chosen) {
            cairo_fill(cr);
        } else {
            cairo_set_line_width(cr, 3);
            cairo_stroke(cr);
        }
        text(cr, word, "Noto Sans CJK SC 22", 18, 240, chosen ? kWhite : c);
    };
}

// A picture of width x height pixels, the 100 x 100 grid stretched over it.
bool writeImage(const std::string& path, int width, int height, const Painter& paint, const Rgb& color) {
    // Each call makes its own ARGB surface, which starts fully transparent, so whatever a painter
    // leaves unpainted stays transparent in the PNG.
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    auto* cr = cairo_create(surface);
    // Scaling by width / 100 and height / 100 maps the grid onto the picture. For 28 x 16 pixels
    // one unit is 0.28 pixels across and 0.16 down, so round shapes come out squashed on a picture
    // that is not square.
    cairo_scale(cr, width / 100.0, height / 100.0);
    // Round caps apply to every painter's open strokes; joins stay at cairo's default unless a
    // painter sets them.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    paint(cr, color);
    cairo_destroy(cr);
    // The result is true only when the PNG write reports success.
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// The accessory arrow of the settings entries.
void chevron(cairo_t* cr, const Rgb& c) {
    // The back arrow mirrored to point right, with its tip at x 70 and a width of 10.
    setColor(cr, c);
    cairo_set_line_width(cr, 10);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 36, 14);
    cairo_line_to(cr, 70, 50);
    cairo_line_to(cr, 36, 86);
    cairo_stroke(cr);
}

// The save button of the navigation bars: a disk.
void disk(cairo_t* cr, const Rgb& c) {
    // A square outline with its top-right corner cut from (72, 14) to (86, 28), a filled shutter
    // at the top and a stroked label rectangle standing on the bottom edge.
    setColor(cr, c);
    cairo_set_line_width(cr, 7);
    cairo_move_to(cr, 14, 14);
    cairo_line_to(cr, 72, 14);
    cairo_line_to(cr, 86, 28);
    cairo_line_to(cr, 86, 86);
    cairo_line_to(cr, 14, 86);
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_rectangle(cr, 30, 14, 34, 22);
    cairo_fill(cr);
    cairo_rectangle(cr, 28, 56, 44, 30);
    cairo_stroke(cr);
}

// A round badge with one white sign, the icons of the system-message kinds.
Painter badge(const char* sign) {
    // The painter keeps the pointer, not a copy, so the sign must outlive it; every caller here
    // passes a string literal, which lasts for the whole run.
    return [sign](cairo_t* cr, const Rgb& c) {
        setColor(cr, c);
        cairo_arc(cr, 50, 50, 46, 0, 2 * M_PI);
        cairo_fill(cr);
        setColor(cr, kWhite);
        // Uses cairo's simple text calls rather than Pango; the size 52 is in grid units, so the
        // sign scales with the icon.
        cairo_select_font_face(cr, "Noto Sans CJK SC", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 52);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, sign, &extents);
        // Centres the ink rather than the advance, using the bearings. For a box 40 wide with an
        // x_bearing of 2, the origin goes to 50 − 20 − 2 = 28 and the ink spans 30 to 70; the
        // vertical position works the same way.
        cairo_move_to(cr, 50 - extents.width / 2 - extents.x_bearing, 50 - extents.height / 2 - extents.y_bearing);
        cairo_show_text(cr, sign);
    };
}

// The edit button of the member card: a pencil.
void pencil(cairo_t* cr, const Rgb& c) {
    // A slanted pencil outline from its end at (66, 14)–(86, 34) down to its point near (14, 86),
    // then a separate stroke across near the end.
    setColor(cr, c);
    cairo_set_line_width(cr, 8);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 66, 14);
    cairo_line_to(cr, 86, 34);
    cairo_line_to(cr, 36, 84);
    cairo_line_to(cr, 14, 86);
    cairo_line_to(cr, 16, 64);
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_move_to(cr, 56, 24);
    cairo_line_to(cr, 76, 44);
    cairo_stroke(cr);
}

// The square form of writeImage: one grid unit is pixels / 100 pixels both ways, so a 44-pixel
// icon has 0.44 pixels per unit.
bool writeIcon(const std::string& path, int pixels, const Painter& paint, const Rgb& color) {
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
    auto* cr = cairo_create(surface);
    cairo_scale(cr, pixels / 100.0, pixels / 100.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    paint(cr, color);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// Lays the line out centred in a box from x 0 to width in the current user space, with its top at
// y. Callers pass 100 on the grid, or the picture's width in pixels after dropping the grid. Pango
// takes the width in its own units, hence the PANGO_SCALE factor; the font string gives family,
// weight and size.
void text(cairo_t* cr, const std::string& line, const char* font, double y, double width, const Rgb& c) {
    auto* layout = pango_cairo_create_layout(cr);
    auto* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, line.c_str(), -1);
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    setColor(cr, c);
    cairo_move_to(cr, 0, y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(description);
    // A new layout and description are made on every call and released once the text is shown.
    g_object_unref(layout);
}

// A welcome page: a coloured sky, a large emblem and two lines of text, 640 x 1136 pixels.
// Writes an RGB24 surface as a JPEG file and releases it.
bool writeJpeg(cairo_surface_t* surface, const std::string& path) {
    // Flushes any pending drawing before the pixels are read.
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    // Cairo keeps xRGB words; the encoder takes RGBA bytes.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each pixel is read as one native 32-bit word, so the shifts take red from bits
            // 16–23, green from 8–15 and blue from 0–7 on either byte order; 0x00FF8000 becomes
            // 255, 128, 0. Alpha is set to 255 because RGB24 has none.
            uint32_t px = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
            uint8_t* out = &rgba[(size_t(y) * width + x) * 4];
            out[0] = uint8_t(px >> 16), out[1] = uint8_t(px >> 8), out[2] = uint8_t(px), out[3] = 255;
        }
    // The surface is released here, before encoding, so the caller must not use it after this
    // call.
    cairo_surface_destroy(surface);
    // Encodes at quality 0.85.
    auto jpeg = platform::media::Picture::fromPixels(width, height, std::move(rgba))->jpegData(0.85);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
    // Returns false when the encoder gave no bytes or when the file could not be opened or
    // written.
    return !jpeg.empty() && bool(file);
}

// The emblem is drawn in white at three times the grid, 300 pixels square, starting at (170, 320),
// so its centre (320, 470) matches the centre of the translucent disc of radius 210 behind it.
// save and restore keep that scale off the two text lines, which are centred across the full 640
// pixels at y 760 and 840.
bool writePage(const std::string& path, const Rgb& top, const Rgb& bottom, const Painter& emblem,
               const std::string& title, const std::string& subtitle) {
    const int width = 640, height = 1136;
    // RGB24, since a JPEG has no transparency; the vertical gradient from the top colour to the
    // bottom colour covers every pixel first.
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto* cr = cairo_create(surface);
    auto* sky = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgb(sky, 0, top.r, top.g, top.b);
    cairo_pattern_add_color_stop_rgb(sky, 1, bottom.r, bottom.g, bottom.b);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);

    setColor(cr, kWhite, 0.18);
    cairo_arc(cr, width / 2.0, 470, 210, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_translate(cr, width / 2.0 - 150, 320);
    cairo_scale(cr, 3, 3);
    // This surface is not made by writeIcon, so the round caps the emblem's strokes expect have to
    // be set here.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    emblem(cr, kWhite);
    cairo_restore(cr);

    text(cr, title, "Noto Sans CJK SC Bold 30", 760, width, kWhite);
    text(cr, subtitle, "Noto Sans CJK SC 18", 840, width, kWhite);
    cairo_destroy(cr);
    return writeJpeg(surface, path);
}

// Each result is and-ed into ok. Since &= on a bool always evaluates its right side, a failed
// write does not stop the later ones.
bool writeHomePictures(const std::string& dir) {
    bool ok = writeIcon(dir + "MainIndex_SearchAnswer@2x.png", 88, onDisc(bubble, kOrange), kWhite);
    ok &= writeIcon(dir + "MainIndex_SearchSeniors@2x.png", 88, onDisc(person, {0.27, 0.70, 0.55}), kWhite);
    ok &= writeIcon(dir + "MainIndex_SearchInfo@2x.png", 88, onDisc(star, {0.33, 0.55, 0.90}), kWhite);
    ok &= writeImage(dir + "MainIndex_seniorSectionFlag@2x.png", 28, 42, bar, kOrange);
    ok &= writeIcon(dir + "MainIndex_Senior_Flage@2x.png", 44, onDisc(check, kOrange), kWhite);
    for (int level = 0; level <= 9; ++level) {
        const std::string n = std::to_string(level).append("@2x.png");
        ok &= writeIcon(dir + "MainIndex_VipFlag_level_" + n, 32, levelBadge(level), kOrange);
        ok &= writeIcon(dir + "MainIndex_VipFlagExpire_level_" + n, 32, levelBadge(level), kGrey);
    }
    ok &= writeIcon(dir + "UserInfo_Sex_male@2x.png", 32, male, {0.29, 0.56, 0.89});
    ok &= writeIcon(dir + "UserInfo_Sex_female@2x.png", 32, female, {0.93, 0.42, 0.60});
    return ok;
}

// A whole picture of one colour (the tab underline).
void solid(cairo_t* cr, const Rgb& c) {
    // Paints the whole surface in c regardless of the grid; it is used for the 214 x 8 tab
    // underline.
    setColor(cr, c);
    cairo_paint(cr);
}

// The green button's background: light to dark green from top to bottom.
void greenButton(cairo_t* cr, const Rgb& c) {
    // The top stop lightens each channel by 0.12, so the base {0.30, 0.62, 0.10} gives {0.42,
    // 0.74, 0.22} at the top. The gradient runs over the grid's 100 units, which writeImage
    // stretches to the picture's 72-pixel height.
    auto* gradient = cairo_pattern_create_linear(0, 0, 0, 100);
    cairo_pattern_add_color_stop_rgb(gradient, 0, c.r + 0.12, c.g + 0.12, c.b + 0.12);
    cairo_pattern_add_color_stop_rgb(gradient, 1, c.r, c.g, c.b);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
}

// The mouth is the upper part (1.2π to 1.8π) of a circle centred below it at (50, 82), so it bends
// down at both ends.
void sadFace(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_set_line_width(cr, 6);
    cairo_arc(cr, 50, 50, 44, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 35, 40, 6, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, 65, 40, 6, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, 50, 82, 22, 1.2 * M_PI, 1.8 * M_PI);
    cairo_stroke(cr);
}

// The rectangle and the flap's V are one path, stroked once with round joins.
void envelope(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_set_line_width(cr, 7);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_rectangle(cr, 14, 26, 72, 50);
    cairo_move_to(cr, 14, 26);
    cairo_line_to(cr, 50, 56);
    cairo_line_to(cr, 86, 26);
    cairo_stroke(cr);
}

// A downward arrow into a tray: saving a picture.
void download(cairo_t* cr, const Rgb& c) {
    // The shaft, the arrowhead and the tray, which is open at the top, are three sub-paths of a
    // single stroke.
    setColor(cr, c);
    cairo_set_line_width(cr, 8);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 50, 14);
    cairo_line_to(cr, 50, 62);
    cairo_move_to(cr, 30, 44);
    cairo_line_to(cr, 50, 64);
    cairo_line_to(cr, 70, 44);
    cairo_move_to(cr, 16, 66);
    cairo_line_to(cr, 16, 84);
    cairo_line_to(cr, 84, 84);
    cairo_line_to(cr, 84, 66);
    cairo_stroke(cr);
}

// The pictures of the screens' frames that have no drawing above.
bool writeScreenPictures(const std::string& dir) {
    // The placeholders reuse pictureBox at several sizes; it paints its ground over the whole
    // surface, so they come out opaque.
    bool ok = writeImage(dir + "MainIndex_personPage_TabBk@2x.png", 214, 8, solid, kOrange);
    ok &= writeImage(dir + "AutoAdvertDefault@2x.png", 640, 300, pictureBox, {0.7, 0.7, 0.7});
    ok &= writeIcon(dir + "back@2x.png", 44, back, kWhite);
    ok &= writeIcon(dir + "backbutton1_0@2x.png", 60, onDisc(back, {0.2, 0.2, 0.2}), kWhite);
    ok &= writeIcon(dir + "backbutton1_1@2x.png", 60, onDisc(back, {0.45, 0.45, 0.45}), kWhite);
    ok &= writeIcon(dir + "backbutton@2x.png", 44, back, kWhite);
    ok &= writeIcon(dir + "chat_download@2x.png", 44, download, kWhite);
    ok &= writeImage(dir + "defaultLoadPic@2x.png", 140, 28, pictureBox, {0.7, 0.7, 0.7});
    ok &= writeImage(dir + "photoDefault@2x.png", 320, 240, pictureBox, {0.7, 0.7, 0.7});
    ok &= writeImage(dir + "btn_greenbg@2x.png", 40, 72, greenButton, {0.30, 0.62, 0.10});
    ok &= writeIcon(dir + "error_sad@2x.png", 120, sadFace, kGrey);
    // The share targets: a white glyph over the target's coloured square.
    const std::pair<const char*, Painter> targets[] = {{"sina", eye},      {"qq", person},    {"qzone", star},
                                                       {"wxchat", bubble}, {"sms", envelope}, {"wxfriend", circle}};
    for (const auto& [target, glyph] : targets)
        ok &= writeIcon(dir + "share_" + target + "@2x.png", 112, glyph, kWhite);
    return ok;
}

// A heart: praise.
void heart(cairo_t* cr, const Rgb& c) {
    // Four Bézier curves run from the bottom point (50, 86) up the left lobe, into the notch at
    // (50, 32), and round the right lobe back to the point; the shape is filled.
    setColor(cr, c);
    cairo_move_to(cr, 50, 86);
    cairo_curve_to(cr, 10, 60, 6, 34, 20, 22);
    cairo_curve_to(cr, 34, 10, 48, 20, 50, 32);
    cairo_curve_to(cr, 52, 20, 66, 10, 80, 22);
    cairo_curve_to(cr, 94, 34, 90, 60, 50, 86);
    cairo_fill(cr);
}

// A plus sign: follow.
void plus(cairo_t* cr, const Rgb& c) {
    // Two crossing strokes, each 64 units long and 12 wide.
    setColor(cr, c);
    cairo_set_line_width(cr, 12);
    cairo_move_to(cr, 50, 18);
    cairo_line_to(cr, 50, 82);
    cairo_move_to(cr, 18, 50);
    cairo_line_to(cr, 82, 50);
    cairo_stroke(cr);
}

// An arrow leaving a tray: share.
void shareArrow(cairo_t* cr, const Rgb& c) {
    // The arrow points up out of the tray, and the tray's top edge is left open between x 30 and
    // 70 around the shaft.
    setColor(cr, c);
    cairo_set_line_width(cr, 8);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 50, 62);
    cairo_line_to(cr, 50, 14);
    cairo_move_to(cr, 32, 32);
    cairo_line_to(cr, 50, 14);
    cairo_line_to(cr, 68, 32);
    cairo_move_to(cr, 30, 48);
    cairo_line_to(cr, 16, 48);
    cairo_line_to(cr, 16, 86);
    cairo_line_to(cr, 84, 86);
    cairo_line_to(cr, 84, 48);
    cairo_line_to(cr, 70, 48);
    cairo_stroke(cr);
}

// A dashed square with a plus: add a picture.
void addPicture(cairo_t* cr, const Rgb& c) {
    // Paints the whole ground white first, so this picture is opaque.
    setColor(cr, {1, 1, 1});
    cairo_paint(cr);
    setColor(cr, c);
    cairo_set_line_width(cr, 3);
    const double dash[] = {6, 4};
    // Dashes of six units on and four off, starting at the path's beginning; the dash is cleared
    // before the plus so that the plus is drawn solid.
    cairo_set_dash(cr, dash, 2, 0);
    cairo_rectangle(cr, 3, 3, 94, 94);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_line_width(cr, 5);
    cairo_move_to(cr, 50, 30);
    cairo_line_to(cr, 50, 70);
    cairo_move_to(cr, 30, 50);
    cairo_line_to(cr, 70, 50);
    cairo_stroke(cr);
}

// A member page's header background: a wash of two colours with soft rings.
bool writeHeaderBackground(const std::string& path, const Rgb& left, const Rgb& right) {
    // The wash runs diagonally from the top-left corner (left) to the bottom-right corner (right).
    // Two white discs at 12 % then sit over the top right and the bottom left, partly outside the
    // 640 x 300 picture.
    const int width = 640, height = 300;
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto* cr = cairo_create(surface);
    auto* wash = cairo_pattern_create_linear(0, 0, width, height);
    cairo_pattern_add_color_stop_rgb(wash, 0, left.r, left.g, left.b);
    cairo_pattern_add_color_stop_rgb(wash, 1, right.r, right.g, right.b);
    cairo_set_source(cr, wash);
    cairo_paint(cr);
    cairo_pattern_destroy(wash);
    setColor(cr, kWhite, 0.12);
    cairo_arc(cr, 520, 60, 140, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, 120, 280, 110, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_destroy(cr);
    return writeJpeg(surface, path);
}

// A member's page, the trend rows and detail, and the trend composer.
bool writeMemberPictures(const std::string& dir) {
    const std::pair<Rgb, Rgb> washes[] = {{{0.98, 0.62, 0.22}, {0.93, 0.42, 0.10}},
                                          {{0.27, 0.70, 0.55}, {0.10, 0.50, 0.42}},
                                          {{0.33, 0.55, 0.90}, {0.20, 0.33, 0.72}},
                                          {{0.62, 0.45, 0.85}, {0.42, 0.28, 0.70}},
                                          {{0.90, 0.40, 0.45}, {0.70, 0.22, 0.35}}};
    bool ok = true;
    for (int i = 0; i < 5; ++i)
        ok &= writeHeaderBackground(dir + "personalPage_HeadBk_0" + std::to_string(i) + "@2x.jpg", washes[i].first,
                                    washes[i].second);
    ok &= writeIcon(dir + "Nav_Edit@2x.png", 44, pencil, kWhite);
    ok &= writeIcon(dir + "Maindex_psersonPage_attention@2x.png", 28, plus, kOrange);
    ok &= writeIcon(dir + "Maindex_psersonPage_attentioned@2x.png", 28, check, kOrange);
    ok &= writeIcon(dir + "MainIndex_personPage_Voice@2x.png", 36, bubble, kWhite);
    // The eye is stretched over 28 x 16 pixels, so its grid is squashed vertically.
    ok &= writeImage(dir + "MainIndex_TrendsDetailBrowse@2x.png", 28, 16, eye, kOrange);
    ok &= writeIcon(dir + "MainIndex_TrendsDetailPraise@2x.png", 28, heart, kOrange);
    ok &= writeIcon(dir + "MainIndex_TrendsReply@2x.png", 28, bubble, kGrey);
    ok &= writeIcon(dir + "MainIndex_TrendsShare@2x.png", 28, shareArrow, kGrey);
    ok &= writeIcon(dir + "PublishTrends_AddPic@2x.png", 140, addPicture, {0.7, 0.7, 0.7});
    return ok;
}

// The backspace key of the emoji panel: a left-pointing tag with a cross.
void backspace(cairo_t* cr, const Rgb& c) {
    // The tag's point is at (8, 50) and its body runs to x 90; the cross is stroked separately
    // inside the body.
    setColor(cr, c);
    cairo_set_line_width(cr, 6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 8, 50);
    cairo_line_to(cr, 32, 24);
    cairo_line_to(cr, 90, 24);
    cairo_line_to(cr, 90, 76);
    cairo_line_to(cr, 32, 76);
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_move_to(cr, 48, 38);
    cairo_line_to(cr, 72, 62);
    cairo_move_to(cr, 72, 38);
    cairo_line_to(cr, 48, 62);
    cairo_stroke(cr);
}

// The conversation list's pictures: the member and group heads, the service account's icon, the
// disconnected header's mark and the emoji panel's delete key.
bool writeChatPictures(const std::string& dir) {
    // The group and service heads are badges with one character each; the failure mark is a red
    // badge showing '!'.
    bool ok = writeIcon(dir + "chatListCellHead@2x.png", 120, headPic, {0.78, 0.78, 0.78});
    ok &= writeIcon(dir + "groupPublicHeader@2x.png", 120, badge("群"), {0.33, 0.55, 0.90});
    ok &= writeIcon(dir + "SysMessage_Service@2x.png", 120, badge("研"), kOrange);
    ok &= writeIcon(dir + "messageSendFail@2x.png", 40, badge("!"), {0.90, 0.20, 0.15});
    ok &= writeIcon(dir + "faceDelete@2x.png", 60, backspace, kGrey);
    return ok;
}

// Draws a picture in points at twice the pixels (an "@2x" file).
bool writePoints(const std::string& path, double width, double height, const std::function<void(cairo_t*)>& paint) {
    // These painters draw in points, not on the grid. The surface has twice as many pixels as
    // points (50 x 70 points gives 100 x 140 pixels), truncated by int(). Round caps and joins are
    // set here for all of them.
    auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width * 2), int(height * 2));
    auto* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    paint(cr);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// Four quarter arcs run clockwise from the top-right corner, and cairo draws the straight edges
// between them. The new sub-path keeps it from joining an earlier point; r must be at most half of
// w and of h.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

// A message bubble, 50 x 70 points, its arrow near the top on the sender's side; it stretches
// along a column and a row away from the arrow and the corners.
bool writeBubble(const std::string& path, bool sender, const Rgb& fill, const Rgb& edge) {
    // The lambda captures by reference, which holds because writePoints runs it before returning.
    return writePoints(path, 50, 70, [&](cairo_t* cr) {
        // The sender's body leaves 5 points free on the right for the arrow, the receiver's on the
        // left. The half-point margins keep the 0.6-wide edge inside the picture.
        const double left = sender ? 0.5 : 5.5, right = sender ? 44.5 : 49.5;
        roundedRect(cr, left, 0.5, right - left, 69, 5);
        // The arrow's base sits half a point inside the body's edge, so the triangle overlaps the
        // body. For the sender the base is at x 44 and the tip at 49.5, spanning y 14 to 26 with
        // the point at 20.
        const double tip = sender ? 49.5 : 0.5, base = sender ? right - 0.5 : left + 0.5;
        cairo_move_to(cr, base, 14);
        cairo_line_to(cr, tip, 20);
        cairo_line_to(cr, base, 26);
        cairo_close_path(cr);
        setColor(cr, fill);
        // The body and the arrow are one path, filled first and then outlined in the edge colour.
        cairo_fill_preserve(cr);
        setColor(cr, edge);
        cairo_set_line_width(cr, 0.6);
        cairo_stroke(cr);
        // The arrow's seam over the bubble's edge.
        setColor(cr, fill);
        // This strip in the fill colour covers the part of the body's outline where the arrow
        // joins it: for the sender, x 43.3 to 44.7 and y 14.6 to 25.4.
        cairo_rectangle(cr, sender ? right - 1.2 : left - 0.2, 14.6, 1.4, 10.8);
        cairo_fill(cr);
    });
}

// The speaker of a voice bubble with `waves` of its three arcs, opening away from the arrow.
Painter speaker(int waves, bool sender) {
    // For the sender the grid is mirrored about x 50, so the arcs open to the left. The wedge is a
    // quarter sector of radius 14 around (18, 50). Wave i is a stroked arc of radius 14 + 22i over
    // the same ±45°, giving 36, 58 and 80 for three waves; with 0 waves only the wedge is drawn.
    return [waves, sender](cairo_t* cr, const Rgb& c) {
        if (sender) {
            cairo_translate(cr, 100, 0);
            cairo_scale(cr, -1, 1);
        }
        setColor(cr, c);
        cairo_move_to(cr, 18, 50);
        cairo_arc(cr, 18, 50, 14, -M_PI / 4, M_PI / 4);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_set_line_width(cr, 8);
        for (int i = 1; i <= waves; ++i) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, 18, 50, 14 + 22 * i, -M_PI / 4, M_PI / 4);
            cairo_stroke(cr);
        }
    };
}

// The level meter over the chat while talking: a microphone and `level` of 20 bars beside it.
bool writeMeter(const std::string& path, int level) {
    // A white microphone: a capsule at x 30 to 60 and y 20 to 76, a stand arc under it, and a stem
    // with a foot. Bar i sits at y 94 − 4i and is 10 + 1.2i points wide, so the bars climb and
    // widen; the 20th bar (i = 19) is at y 18 and 32.8 wide. The loop stops at 20 bars whatever
    // the level, and all bars are filled at once.
    return writePoints(path, 120, 130, [level](cairo_t* cr) {
        setColor(cr, kWhite);
        roundedRect(cr, 30, 20, 30, 56, 15);
        cairo_fill(cr);
        cairo_set_line_width(cr, 4);
        cairo_arc(cr, 45, 56, 24, 0, M_PI);
        cairo_stroke(cr);
        cairo_move_to(cr, 45, 80);
        cairo_line_to(cr, 45, 96);
        cairo_move_to(cr, 33, 96);
        cairo_line_to(cr, 57, 96);
        cairo_stroke(cr);
        for (int i = 0; i < level && i < 20; ++i) {
            const double y = 94 - i * 4;
            cairo_rectangle(cr, 76, y, 10 + i * 1.2, 2.4);
        }
        cairo_fill(cr);
    });
}

// A smiling face: the emoji switch.
void face(cairo_t* cr, const Rgb& c) {
    // A ring of radius 38 with two filled eyes, and a smile taken from the lower part (0.15π to
    // 0.85π) of a circle around (50, 52).
    setColor(cr, c);
    cairo_set_line_width(cr, 6);
    cairo_arc(cr, 50, 50, 38, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 37, 42, 5, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, 63, 42, 5, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_arc(cr, 50, 52, 20, 0.15 * M_PI, 0.85 * M_PI);
    cairo_stroke(cr);
}

// A plus in a ring: the more switch.
void plusRing(cairo_t* cr, const Rgb& c) {
    // The same ring as face, with a plus whose arms run from 30 to 70.
    setColor(cr, c);
    cairo_set_line_width(cr, 6);
    cairo_arc(cr, 50, 50, 38, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_move_to(cr, 50, 30);
    cairo_line_to(cr, 50, 70);
    cairo_move_to(cr, 30, 50);
    cairo_line_to(cr, 70, 50);
    cairo_stroke(cr);
}

// Sound waves in a ring: the voice switch.
void voiceRing(cairo_t* cr, const Rgb& c) {
    // A dot at (36, 50) inside the ring and two stroked arcs around it, radii 14 and 26 over ±45°,
    // opening to the right.
    setColor(cr, c);
    cairo_set_line_width(cr, 6);
    cairo_arc(cr, 50, 50, 38, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 36, 50, 5, 0, 2 * M_PI);
    cairo_fill(cr);
    for (double r : {14.0, 26.0}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, 36, 50, r, -M_PI / 4, M_PI / 4);
        cairo_stroke(cr);
    }
}

// A keyboard in a ring: back to typing.
void keyboardRing(cairo_t* cr, const Rgb& c) {
    // A stroked keyboard frame, eight keys in two rows of four and a space bar; all the keys are
    // filled together at the end.
    setColor(cr, c);
    cairo_set_line_width(cr, 6);
    cairo_arc(cr, 50, 50, 38, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 4);
    cairo_rectangle(cr, 27, 36, 46, 28);
    cairo_stroke(cr);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) cairo_rectangle(cr, 32 + col * 10, 41 + row * 8, 5, 4);
    cairo_rectangle(cr, 38, 57, 24, 3);
    cairo_fill(cr);
}

// A pin over a map: location.
void pin(cairo_t* cr, const Rgb& c) {
    // From the tip (50, 88), the head's arc runs from 0.8π the long way round over the top to 0.2π
    // (cairo takes the end as 2.2π), and closing the path returns to the tip, which gives a drop
    // shape. The white hole of radius 10 is filled last.
    setColor(cr, c);
    cairo_move_to(cr, 50, 88);
    cairo_arc(cr, 50, 40, 26, 0.8 * M_PI, 0.2 * M_PI);
    cairo_close_path(cr);
    cairo_fill(cr);
    setColor(cr, kWhite);
    cairo_arc(cr, 50, 40, 10, 0, 2 * M_PI);
    cairo_fill(cr);
}

// A film camera: video.
void filmCamera(cairo_t* cr, const Rgb& c) {
    // A rounded body and a trapezoid lens widening to the right, both filled.
    setColor(cr, c);
    roundedRect(cr, 14, 32, 52, 38, 6);
    cairo_fill(cr);
    cairo_move_to(cr, 66, 46);
    cairo_line_to(cr, 88, 34);
    cairo_line_to(cr, 88, 68);
    cairo_line_to(cr, 66, 56);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A handset: a voice call.
void handset(cairo_t* cr, const Rgb& c) {
    // A thick arc over the top from 0.95π to 2.05π, and a rounded pad filled at each of its ends.
    setColor(cr, c);
    cairo_set_line_width(cr, 14);
    cairo_arc(cr, 50, 56, 28, 0.95 * M_PI, 2.05 * M_PI);
    cairo_stroke(cr);
    roundedRect(cr, 14, 52, 22, 16, 5);
    roundedRect(cr, 64, 52, 22, 16, 5);
    cairo_fill(cr);
}

// One of the more panel's buttons: a white glyph on a rounded tile, darker while pressed.
Painter tile(const Painter& glyph, bool pressed) {
    // A pressed tile multiplies each channel of c by 0.8. The glyph is always white and placed as
    // in onDisc, at 0.56 scale from (22, 22), but inside save and restore, so the transform ends
    // with it.
    return [glyph, pressed](cairo_t* cr, const Rgb& c) {
        const double dim = pressed ? 0.8 : 1;
        setColor(cr, {c.r * dim, c.g * dim, c.b * dim});
        roundedRect(cr, 2, 2, 96, 96, 18);
        cairo_fill(cr);
        cairo_save(cr);
        cairo_translate(cr, 22, 22);
        cairo_scale(cr, 0.56, 0.56);
        glyph(cr, kWhite);
        cairo_restore(cr);
    };
}

// A camera glyph that draws its lens in the tile's colour when drawn white.
void photoFrame(cairo_t* cr, const Rgb& c) {
    // Strokes a 76 x 60 frame and fills a mountain outline along its lower part, all in the one
    // colour c.
    setColor(cr, c);
    cairo_set_line_width(cr, 7);
    cairo_rectangle(cr, 12, 20, 76, 60);
    cairo_stroke(cr);
    cairo_move_to(cr, 20, 72);
    cairo_line_to(cr, 40, 46);
    cairo_line_to(cr, 54, 62);
    cairo_line_to(cr, 64, 52);
    cairo_line_to(cr, 80, 72);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// The rows of the chat screen and its input bar: the bubbles, the voice frames, the talk meter,
// the bar's buttons and background, the more panel's tiles, the map preview, the video's play
// button and the picture of a failed download.
bool writeChatRowPictures(const std::string& dir) {
    bool ok = writeBubble(dir + "chat_sender_bg@2x.png", true, {0.62, 0.88, 0.45}, {0.45, 0.70, 0.32});
    ok &= writeBubble(dir + "chat_receiver_bg@2x.png", false, kWhite, {0.78, 0.78, 0.78});
    const Rgb voiceGrey{0.35, 0.35, 0.35};
    for (bool sender : {true, false}) {
        const std::string stem = dir + (sender ? "chat_sender_audio_playing_" : "chat_receiver_audio_playing");
        ok &= writeIcon(stem + (sender ? "full@2x.png" : "_full@2x.png"), 50, speaker(3, sender), voiceGrey);
        // Frames 000 to 003 show 0 to 3 waves; the full picture also shows 3.
        for (int frame = 0; frame < 4; ++frame)
            ok &= writeIcon(stem + "00" + std::to_string(frame) + "@2x.png", 50, speaker(frame, sender), voiceGrey);
    }
    for (int level = 1; level <= 20; ++level) {
        char name[64];
        std::snprintf(name, sizeof name, "VoiceSearchFeedback%03d@2x.png", level);
        ok &= writeMeter(dir + name, level);
    }
    const Rgb barGrey{0.45, 0.45, 0.45};
    ok &= writeIcon(dir + "chatBar_record@2x.png", 72, voiceRing, barGrey);
    ok &= writeIcon(dir + "chatBar_keyboard@2x.png", 72, keyboardRing, barGrey);
    ok &= writeIcon(dir + "chatBar_face@2x.png", 72, face, barGrey);
    ok &= writeIcon(dir + "chatBar_faceSelected@2x.png", 72, face, kOrange);
    ok &= writeIcon(dir + "chatBar_more@2x.png", 72, plusRing, barGrey);
    ok &= writeIcon(dir + "chatBar_moreSelected@2x.png", 72, plusRing, kOrange);
    // The record button's normal and selected backgrounds: a 24-point rounded square with a thin
    // grey border, in two fill shades.
    for (const auto& [name, fill] : {std::pair{"chatBar_recordBg@2x.png", Rgb{0.97, 0.97, 0.97}},
                                     std::pair{"chatBar_recordSelectedBg@2x.png", Rgb{0.84, 0.84, 0.84}}})
        ok &= writePoints(dir + name, 24, 24, [fill](cairo_t* cr) {
            roundedRect(cr, 0.5, 0.5, 23, 23, 5);
            setColor(cr, fill);
            cairo_fill_preserve(cr);
            setColor(cr, {0.7, 0.7, 0.7});
            cairo_set_line_width(cr, 0.8);
            cairo_stroke(cr);
        });
    // A light tile with a half-point line along its top edge.
    ok &= writePoints(dir + "messageToolbarBg@2x.png", 20, 20, [](cairo_t* cr) {
        setColor(cr, {0.96, 0.96, 0.96});
        cairo_paint(cr);
        setColor(cr, {0.78, 0.78, 0.78});
        cairo_rectangle(cr, 0, 0, 20, 0.5);
        cairo_fill(cr);
    });
    // Six more-panel tiles, each written in a normal form and with a Selected suffix at 0.8
    // brightness; video and videoCall share the film camera glyph in different colours.
    const std::tuple<const char*, Painter, Rgb> tiles[] = {
        {"photo", photoFrame, {0.33, 0.55, 0.90}},  {"location", pin, {0.27, 0.70, 0.55}},
        {"camera", camera, {0.98, 0.62, 0.22}},     {"video", filmCamera, {0.62, 0.45, 0.85}},
        {"audioCall", handset, {0.27, 0.70, 0.55}}, {"videoCall", filmCamera, {0.90, 0.40, 0.45}}};
    for (const auto& [name, glyph, colour] : tiles) {
        const std::string stem = dir + "chatBar_colorMore_" + name;
        ok &= writeIcon(stem + "@2x.png", 120, tile(glyph, false), colour);
        ok &= writeIcon(stem + "Selected@2x.png", 120, tile(glyph, true), colour);
    }
    // A pale map with three white roads stroked together and a green block, then the pin at 0.3
    // scale: 30 points across, starting at (33, 16).
    ok &= writePoints(dir + "chat_location_preview@2x.png", 95, 95, [](cairo_t* cr) {
        setColor(cr, {0.93, 0.91, 0.85});
        roundedRect(cr, 0, 0, 95, 95, 4);
        cairo_fill(cr);
        setColor(cr, kWhite);
        cairo_set_line_width(cr, 5);
        for (auto [x0, y0, x1, y1] :
             std::vector<std::array<double, 4>>{{0, 30, 95, 22}, {30, 0, 40, 95}, {0, 70, 95, 76}}) {
            cairo_move_to(cr, x0, y0);
            cairo_line_to(cr, x1, y1);
        }
        cairo_stroke(cr);
        setColor(cr, {0.55, 0.78, 0.50});
        cairo_rectangle(cr, 52, 36, 26, 22);
        cairo_fill(cr);
        cairo_save(cr);
        cairo_translate(cr, 33, 16);
        cairo_scale(cr, 0.3, 0.3);
        pin(cr, {0.90, 0.25, 0.20});
        cairo_restore(cr);
        // A dark band under the address that the bubble writes in white.
        setColor(cr, {0, 0, 0}, 0.45);
        cairo_rectangle(cr, 0, 62, 95, 33);
        cairo_fill(cr);
    });
    // A 45 % black disc, a white ring just inside its edge, and a filled play triangle pointing
    // right.
    ok &= writeIcon(
        dir + "chat_video_play@2x.png", 100,
        [](cairo_t* cr, const Rgb& c) {
            setColor(cr, {0, 0, 0}, 0.45);
            cairo_arc(cr, 50, 50, 46, 0, 2 * M_PI);
            cairo_fill(cr);
            setColor(cr, c);
            cairo_set_line_width(cr, 5);
            cairo_arc(cr, 50, 50, 44, 0, 2 * M_PI);
            cairo_stroke(cr);
            cairo_move_to(cr, 40, 30);
            cairo_line_to(cr, 72, 50);
            cairo_line_to(cr, 40, 70);
            cairo_close_path(cr);
            cairo_fill(cr);
        },
        kWhite);
    // The grey picture placeholder with a red cross stroked in its lower right, from (70, 70) to
    // (90, 90).
    ok &= writeIcon(dir + "imageDownloadFail@2x.png", 240,
                    [](cairo_t* cr, const Rgb& c) {
                        pictureBox(cr, {0.75, 0.75, 0.75});
                        setColor(cr, c);
                        cairo_set_line_width(cr, 6);
                        cairo_move_to(cr, 70, 70);
                        cairo_line_to(cr, 90, 90);
                        cairo_move_to(cr, 90, 70);
                        cairo_line_to(cr, 70, 90);
                        cairo_stroke(cr);
                    },
                    {0.85, 0.25, 0.20});
    return ok;
}

// The trends circle's bar button and first-login prompt, and the senior filter's tab arrows.
bool writeCirclePictures(const std::string& dir) {
    // The bar's add button is the plain white plus at 44 pixels; the prompt's logo is a 240-pixel
    // orange badge.
    bool ok = writeIcon(dir + "Nav_Add@2x.png", 44, plus, kWhite);
    ok &= writeIcon(dir + "SeniorFriend_Perfact_Logo@2x.png", 240, badge("研"), kOrange);
    // The title at its own pixel size, not stretched over the grid.
    ok &= writeImage(
        dir + "SeniorFriend_Perfact_Title@2x.png", 480, 96,
        [](cairo_t* cr, const Rgb& c) {
            // Drops the grid so the title is laid out across the 480 pixels in a 34-point font,
            // with its top at y 20.
            cairo_identity_matrix(cr);
            text(cr, "完善学校，加入你的研友圈", "Noto Sans CJK SC Bold 34", 20, 480, c);
        },
        kWhite);
    // The filter arrows are the down arrow stretched to 20 x 12, grey in the normal form and
    // orange in the selected one.
    ok &= writeImage(dir + "SeniorsFilter_Arrow@2x.png", 20, 12, arrowDown, kGrey);
    ok &= writeImage(dir + "SeniorsFilter_Arrow_Sel@2x.png", 20, 12, arrowDown, kOrange);
    return ok;
}

// The friend screens: the add button, the applications and groups rows, the tile's delete badge.
bool writeContactsPictures(const std::string& dir) {
    // Several rows reuse badge with one character in different colours; the delete badge's sign is
    // a hyphen.
    bool ok = writeIcon(dir + "add@2x.png", 44, plus, kWhite);
    ok &= writeIcon(dir + "newFriends@2x.png", 120, onDisc(person, kOrange), kWhite);
    ok &= writeIcon(dir + "groupPrivateHeader@2x.png", 120, badge("群"), {0.27, 0.70, 0.55});
    ok &= writeIcon(dir + "group_invitee_delete@2x.png", 60, badge("-"), {0.90, 0.20, 0.15});
    // The group list's fixed rows and its group rows.
    ok &= writeIcon(dir + "group_creategroup@2x.png", 120, onDisc(plus, kOrange), kWhite);
    ok &= writeIcon(dir + "group_joinpublicgroup@2x.png", 120, badge("公"), {0.33, 0.55, 0.90});
    ok &= writeIcon(dir + "group_header@2x.png", 120, badge("群"), {0.27, 0.70, 0.55});
    return ok;
}

}  // namespace

// The chat screen's bar buttons: clearing the conversation (a waste bin) and the group's detail
// (two people), white on the orange bar.
void wasteBin(cairo_t* cr, const Rgb& c) {
    // The lid line, the handle, the body (open at the top under the lid) and two inner ribs are
    // sub-paths of one stroke.
    setColor(cr, c);
    cairo_set_line_width(cr, 7);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 18, 26);
    cairo_line_to(cr, 82, 26);
    cairo_move_to(cr, 40, 26);
    cairo_line_to(cr, 42, 14);
    cairo_line_to(cr, 58, 14);
    cairo_line_to(cr, 60, 26);
    cairo_move_to(cr, 26, 34);
    cairo_line_to(cr, 31, 88);
    cairo_line_to(cr, 69, 88);
    cairo_line_to(cr, 74, 34);
    for (double x : {42.0, 58.0}) {
        cairo_move_to(cr, x, 44);
        cairo_line_to(cr, x, 76);
    }
    cairo_stroke(cr);
}

// The person shape twice: a larger figure at the left and a smaller one up and to the right, each
// a head ring with a shoulder arc.
void twoPeople(cairo_t* cr, const Rgb& c) {
    setColor(cr, c);
    cairo_set_line_width(cr, 6);
    cairo_arc(cr, 38, 36, 14, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 38, 88, 28, 1.05 * M_PI, 1.95 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 68, 30, 11, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, 74, 76, 22, 1.3 * M_PI, 1.95 * M_PI);
    cairo_stroke(cr);
}

// Both buttons are 44-pixel white glyphs, the size of the other bar buttons.
bool writeChatScreenPictures(const std::string& dir) {
    bool ok = writeIcon(dir + "delete@2x.png", 44, wasteBin, kWhite);
    ok &= writeIcon(dir + "group_detail@2x.png", 44, twoPeople, kWhite);
    return ok;
}

// The group detail's add tile: a plus in a rounded frame, the same size as a member's picture;
// darker while pressed.
void addTile(cairo_t* cr, const Rgb& c) {
    // A 4-wide rounded frame from 4 to 96, then the plus at half scale from (25, 25), so its arms
    // run from 34 to 66 and its 12-unit stroke becomes 6. Only the colour marks the pressed form.
    setColor(cr, c);
    cairo_set_line_width(cr, 4);
    roundedRect(cr, 4, 4, 92, 92, 10);
    cairo_stroke(cr);
    cairo_translate(cr, 25, 25);
    cairo_scale(cr, 0.5, 0.5);
    plus(cr, c);
}

// The normal tile is light grey and the highlighted (HL) one darker.
bool writeGroupDetailPictures(const std::string& dir) {
    bool ok = writeIcon(dir + "group_participant_add@2x.png", 100, addTile, {0.70, 0.70, 0.70});
    ok &= writeIcon(dir + "group_participant_addHL@2x.png", 100, addTile, {0.45, 0.45, 0.45});
    return ok;
}

// The call screen: its background, and the mute (a microphone) and speaker buttons, a white glyph
// in a ring, and white discs with the glyph dark when selected.
void microphone(cairo_t* cr, const Rgb& c) {
    // A filled capsule with radius-10 corners, then a stand arc below it, a stem and a foot,
    // stroked together.
    setColor(cr, c);
    roundedRect(cr, 40, 16, 20, 40, 10);
    cairo_fill(cr);
    cairo_set_line_width(cr, 6);
    cairo_arc(cr, 50, 44, 20, 0, M_PI);
    cairo_move_to(cr, 50, 64);
    cairo_line_to(cr, 50, 80);
    cairo_move_to(cr, 38, 82);
    cairo_line_to(cr, 62, 82);
    cairo_stroke(cr);
}

// Unselected, it draws a ring in c and the glyph in c. Selected, it draws a filled disc in c and
// the glyph in the dark blue-grey {0.16, 0.22, 0.30}, the top colour of the call background. The
// ternary only picks which of the two cairo calls runs.
Painter callButton(const Painter& glyph, bool selected) {
    return [glyph, selected](cairo_t* cr, const Rgb& c) {
        setColor(cr, c);
        cairo_set_line_width(cr, 4);
        cairo_arc(cr, 50, 50, 46, 0, 2 * M_PI);
        selected ? cairo_fill(cr) : cairo_stroke(cr);
        cairo_save(cr);
        cairo_translate(cr, 22, 22);
        cairo_scale(cr, 0.56, 0.56);
        glyph(cr, selected ? Rgb{0.16, 0.22, 0.30} : c);
        cairo_restore(cr);
    };
}

bool writeCallPictures(const std::string& dir) {
    // 160 x 284 points (320 x 568 pixels), with a vertical gradient from that blue-grey down to
    // near black.
    bool ok = writePoints(dir + "callBg@2x.png", 160, 284, [](cairo_t* cr) {
        auto* sky = cairo_pattern_create_linear(0, 0, 0, 284);
        cairo_pattern_add_color_stop_rgb(sky, 0, 0.16, 0.22, 0.30);
        cairo_pattern_add_color_stop_rgb(sky, 1, 0.05, 0.07, 0.11);
        cairo_set_source(cr, sky);
        cairo_paint(cr);
        cairo_pattern_destroy(sky);
    });
    for (bool selected : {false, true}) {
        const std::string suffix = selected ? "_h@2x.png" : "@2x.png";
        ok &= writeIcon(dir + "call_silence" + suffix, 80, callButton(microphone, selected), kWhite);
        ok &= writeIcon(dir + "call_out" + suffix, 80, callButton(speaker(3, false), selected), kWhite);
    }
    return ok;
}

// Takes exactly one argument, the images folder. The folder is not created here, so if it is
// missing every write fails and the run ends with 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <images folder>\n", argv[0]);
        return 2;
    }
    // Appends '/' so that each file name below can be joined on directly.
    std::string dir = std::string(argv[1]).append("/");
    bool ok = true;
    const Painter icons[] = {house, circle, bubble, person};
    for (int i = 0; i < 4; ++i) {
        std::string stem = dir + "tabbtn_" + std::to_string(i);
        ok &= writeIcon(std::string(stem).append("0@2x.png"), 66, icons[i], kGrey);
        ok &= writeIcon(std::string(stem).append("1@2x.png"), 66, icons[i], kOrange);
    }
    ok &= writeIcon(dir + "Nav_back@2x.png", 44, back, kWhite);
    ok &= writeIcon(dir + "login_pwd_hidden@2x.png", 48, eyeStruck, kGrey);
    ok &= writeIcon(dir + "login_pwd_shown@2x.png", 48, eye, kOrange);
    ok &= writeIcon(dir + "MainIndex_personalInfo_Selected@2x.png", 40, check, kOrange);
    ok &= writeIcon(dir + "CommonShare_Icon@2x.png", 120, house, kOrange);
    ok &= writeIcon(dir + "navRb_complete@2x.png", 44, check, kWhite);
    ok &= writeImage(dir + "QuestionOrAnswer_Arrow@2x.png", 20, 16, arrowDown, kWhite);
    ok &= writeImage(dir + "QuestionOrAnswer_Arrow_up@2x.png", 20, 16, arrowUp, kWhite);
    ok &= writeImage(dir + "QuestionOrAnswer_skipDetail@2x.png", 54, 30, skipDetail, {0.78, 0.78, 0.78});
    ok &= writeIcon(dir + "Nav_QorA@2x.png", 44, history, kWhite);
    ok &= writeIcon(dir + "common_defaultHeadPic@2x.png", 120, headPic, {0.78, 0.78, 0.78});
    ok &= writeImage(dir + "default_big@2x.png", 200, 150, pictureBox, {0.7, 0.7, 0.7});
    ok &= writeIcon(dir + "QuestionOrAnswer_Prize@2x.png", 32, coin, kOrange);
    ok &= writeIcon(dir + "QuestionOrAnswer_Status_Solved@2x.png", 32, check, {0.27, 0.70, 0.55});
    ok &= writeIcon(dir + "QuestionOrAnswer_Status_UnSolve@2x.png", 32, history, kGrey);
    ok &= writeIcon(dir + "Nav_Prize@2x.png", 44, coinOutline, kWhite);
    ok &= writeIcon(dir + "Nav_Report@2x.png", 44, flag, kWhite);
    ok &= writeIcon(dir + "QuestionOrAnswer_Photo@2x.png", 60, camera, kGrey);
    // The two stamps differ in word and colour: red for …Detail_Adopt and grey for
    // …Detail_SystemAdopt, both at 132 pixels.
    ok &= writeIcon(dir + "QuestionOrAnswer_Detail_Adopt@2x.png", 132, stamp("已采纳"), {0.85, 0.20, 0.15});
    ok &= writeIcon(dir + "QuestionOrAnswer_Detail_SystemAdopt@2x.png", 132, stamp("系统采纳"), kGrey);
    ok &= writeImage(dir + "bg_main@2x.png", 8, 8, grain, {0.10, 0.10, 0.11});
    ok &= writeIcon(dir + "default-image@2x.png", 120, pictureBox, {0.7, 0.7, 0.7});
    ok &= writeHomePictures(dir);
    ok &= writeScreenPictures(dir);
    for (const auto& [name, word] :
         {std::pair{"Register_senior", "我是学长"}, std::pair{"Register_examinee", "我是考生"}}) {
        ok &= writeImage(dir + name + "_normal@2x.png", 240, 80, identityChoice(word, false), kGrey);
        ok &= writeImage(dir + name + "_selected@2x.png", 240, 80, identityChoice(word, true), kOrange);
    }
    ok &= writeIcon(dir + "Nav_Save@2x.png", 44, disk, kWhite);
    ok &= writeIcon(dir + "settings_accessory@2x.png", 28, chevron, kGrey);
    // Each system-message kind becomes SysMessage_<kind>@2x.png, with its character on a 48-pixel
    // orange badge.
    const std::pair<const char*, const char*> kinds[] = {{"Answer", "答"},      {"adopt", "采"}, {"Thanks", "谢"},
                                                         {"addQuestion", "问"}, {"Level", "升"}, {"task", "任"},
                                                         {"Wealth", "财"}};
    for (const auto& [kind, sign] : kinds)
        ok &=
            writeIcon(std::string(dir).append("SysMessage_").append(kind).append("@2x.png"), 48, badge(sign), kOrange);
    // The personal centre: the edit button, the wealth coin and the menu icons.
    ok &= writeIcon(dir + "PersonalCenter_editInfo@2x.png", 40, pencil, kGrey);
    ok &= writeIcon(dir + "PersonalCenter_wealthValue@2x.png", 36, coin, kOrange);
    // The menu's icons; the settings icon's name carries its own "@2x".
    const std::pair<const char*, const char*> menu[] = {
        {"attenion", "关"}, {"taskCenter", "任"}, {"wealth", "财"},           {"otherSet@2x", "设"},
        {"aboutUS", "我"},  {"askFriend", "邀"},  {"ProfessionalData", "资"}, {"ProfessionalGuidance", "辅"}};
    for (const auto& [name, sign] : menu)
        ok &= writeIcon(std::string(dir).append("PersonalCenter_").append(name).append("@2x.png"), 48, badge(sign),
                        kOrange);
    // The three welcome pages share writePage and differ only in colours, emblem and text.
    ok &= writePage(dir + "StartPage_0@2x.jpg", {0.98, 0.62, 0.22}, {0.93, 0.42, 0.10}, house,
                    "考研路上，有学长学姐同行", "找到已上岸的学长学姐，一对一交流");
    ok &= writePage(dir + "StartPage_1@2x.jpg", {0.27, 0.70, 0.55}, {0.10, 0.50, 0.42}, bubble, "有问题，随时问",
                    "题目、院校、专业，悬赏提问即刻解答");
    ok &= writePage(dir + "StartPage_2@2x.jpg", {0.33, 0.55, 0.90}, {0.20, 0.33, 0.72}, circle, "研友圈，一起加油",
                    "分享每天的进步，和研友们并肩向前");
    ok &= writeMemberPictures(dir);
    ok &= writeChatPictures(dir);
    ok &= writeChatRowPictures(dir);
    ok &= writeCirclePictures(dir);
    ok &= writeContactsPictures(dir);
    ok &= writeChatScreenPictures(dir);
    ok &= writeGroupDetailPictures(dir);
    ok &= writeCallPictures(dir);
    // ok is false if even one picture failed, and the exit status is then 1.
    if (!ok) std::fprintf(stderr, "some pictures could not be written\n");
    return ok ? 0 : 1;
}
