// From the view tree to a display list: the walk (geometry, clipping, backgrounds, borders, alpha)
// and the content each class of view shows.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/Date.h"
#include "platform/foundation/Utf16.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/MapView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Picker.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"

namespace ui::render {

namespace {

// The default tint for carets, checkmarks, info buttons, selected tabs and the section index.
const Color kTint = Color::rgba(0, 122.0 / 255, 1);
const Color kBarColor = Color::gray(0.97);
const Color kHairline = Color::gray(0.7);
// Half a point, which covers one device pixel at scale 2.
constexpr double kHairlineWidth = 0.5;

// The share of free width placed before the text: 0 for left, 0.5 for centre, 1 for right, and 0
// for any other alignment.
double alignFactor(TextAlignment a) { return a == TextAlignment::Center ? 0.5 : a == TextAlignment::Right ? 1 : 0; }

// Points along a circle from angle `from` to `to`, both ends included. Angles are in radians with
// y pointing down, so growing angles turn clockwise on screen. A full turn gives 48 segments and
// at least 2 are used: a half turn gives 24 segments and 25 points.
std::vector<Point> arc(Point c, double r, double from, double to) {
    std::vector<Point> pts;
    int steps = std::max(2, int(std::ceil(std::abs(to - from) / (2 * std::numbers::pi) * 48)));
    for (int i = 0; i <= steps; ++i) {
        double a = from + (to - from) * i / steps;
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return pts;
}

// Walks the view tree once and appends ops to the list. ctm_ and alpha_ describe the view being
// drawn, and every helper stamps them onto the ops it adds, so helpers must run while the right
// view is current.
class Recorder {
public:
    // Holds references only, so the list and options must outlive the recorder.
    Recorder(DisplayList& out, const RenderOptions& options) : out_(out), options_(options) {}

    void view(View& v, const AffineTransform& parent, double parentAlpha, bool root);
    void overlays(Window& window);

private:
    // Drawing steps in the current view's coordinates.
    DrawOp& add(DrawOp::Kind kind) {
        // The op takes ctm_ as it is at this moment; later changes to ctm_ do not reach it.
        DrawOp& op = out_.ops.emplace_back();
        op.kind = kind;
        op.ctm = ctm_;
        return op;
    }
    // Multiplies a colour's alpha by the current view's accumulated opacity.
    Color faded(Color c) const {
        c.alpha *= alpha_;
        return c;
    }
    void fill(const Rect& r, const Color& c, double radius = 0) {
        // A colour with zero alpha and no pattern adds no op; a pattern colour is recorded at any
        // alpha.
        if (c.alpha <= 0 && !c.pattern) return;
        auto& op = add(DrawOp::Kind::Fill);
        op.rect = r;
        op.radius = radius;
        op.color = faded(c);
        op.image = c.pattern;
    }
    void stroke(const Rect& r, const Color& c, double width, double radius = 0) {
        auto& op = add(DrawOp::Kind::Stroke);
        op.rect = r;
        op.radius = radius;
        op.lineWidth = width;
        op.color = faded(c);
    }
    // A line is a two-point open path.
    void line(Point a, Point b, const Color& c, double width) { path({a, b}, c, width); }
    void path(std::vector<Point> pts, const Color& c, double width, bool filled = false) {
        auto& op = add(DrawOp::Kind::Path);
        op.points = std::move(pts);
        op.color = faded(c);
        op.lineWidth = width;
        op.filled = filled;
    }
    // A circle is a square fill whose corner radius is half its side.
    void circle(Point c, double r, const Color& color) { fill({c.x - r, c.y - r, 2 * r, 2 * r}, color, r); }
    void pushClip(const Rect& r, double radius = 0) {
        auto& op = add(DrawOp::Kind::PushClip);
        op.rect = r;
        op.radius = radius;
    }
    // Each pushClip must be followed by one popClip, because the rasterizer pairs them as a save
    // and a restore.
    void popClip() { add(DrawOp::Kind::PopClip); }
    void picture(const std::shared_ptr<Image>& image, const Rect& r);
    void text(const std::string& s, const TextStyle& style, double maxWidth, TextPaint paint, Point topLeft);
    // One line of text in `box`, centred vertically, cut at the box's width.
    void textLine(const std::string& s, const Font& font, const Color& c, const Rect& box, double align);

    // Class content beneath and above the subviews; children a class draws itself are skipped.
    void before(View& v);
    // Runs after the subviews but before the view's clip is popped, so what it draws lies above
    // the children and inside the clip.
    void after(View& v);
    bool skips(View& parent, View& child) const;
    // A view that is not in the tree (a HUD's custom view, a cell's selected background) drawn
    // with its frame's origin at `origin` of the current view.
    void detached(View& v, Point origin);

    void label(Label& l);
    void textField(TextField& f);
    void textView(TextView& t);
    void webPage(WebView& w);
    void mapView(MapView& m);
    void switchView(Switch& s);
    void pageControl(PageControl& p);
    void spinner(Point centre, double size, const Color& c);
    void hud(ProgressHUD& h);
    void picker(PickerView& p);
    void datePicker(DatePicker& p);
    // Every wheel's look: hairlines above and below the middle row, rows fading with their distance
    // (in rows) from it.
    void wheelBand(double left, double right, double middle, double rowHeight);
    // 1 on the middle row, 0.3 less for each row away, never below 0.15: two rows away gives 0.4,
    // three or more give 0.15.
    static double wheelFade(double rowsAway) { return std::max(0.15, 1 - 0.3 * rowsAway); }
    void navigationBar(NavigationBar& bar);
    void tabBar(TabBar& bar);
    void tabButton(Button& b, const TabBar& bar);
    void cellAccessory(TableViewCell& cell);
    void tableDecorations(TableView& table);
    void panelLines(ButtonPanel& panel);
    void statusBar(double width);
    void keyboard(Window& window);

    DisplayList& out_;
    const RenderOptions& options_;
    // Maps the current view's coordinates to window points; the device scale is applied later, at
    // rasterizing.
    AffineTransform ctm_;
    // The product of the alphas from the root down to the current view.
    double alpha_ = 1;
};

// Records one view and its visible subviews, then restores ctm_ and alpha_ so siblings start from
// the parent's state. Ops go in this order: background, clip, class content, children, wheel
// hairlines, later content, clip pop, border. The border therefore lies unclipped above everything
// else.
void Recorder::view(View& v, const AffineTransform& parent, double parentAlpha, bool root) {
    if (v.isHidden()) return;
    double alpha = parentAlpha * v.alpha();
    // Below 0.004 the view and its whole subtree are left out.
    if (alpha < 0.004) return;
    Rect b = v.bounds();
    AffineTransform ctm = parent;
    // The root's coordinates are window coordinates; any other view sits at its centre in its
    // superview, turned about that centre by its transform, scrolled by its bounds origin.
    if (!root) {
        // Moves the bounds centre to the origin, applies the view's transform, moves to the centre
        // in the superview, then applies the parent's transform. A 100×50 view with bounds origin
        // (0,0), centre (60,40) and an identity transform puts its point (0,0) at (10,15) in its
        // parent.
        Point c = v.center();
        ctm = AffineTransform::translation(-b.x() - b.width() / 2, -b.y() - b.height() / 2)
                  .concat(v.transform())
                  .concat(AffineTransform::translation(c.x, c.y))
                  .concat(parent);
    }
    AffineTransform savedCtm = ctm_;
    double savedAlpha = alpha_;
    ctm_ = ctm;
    alpha_ = alpha;
    const Layer& layer = v.layer();
    // The background is drawn before the clip, so it uses the corner radius itself and is never
    // cut by its own clip.
    if (auto bg = v.backgroundColor()) fill(b, *bg, layer.cornerRadius);
    // Scrolled content never shows outside its scroll view.
    bool clip = v.clipsToBounds() || dynamic_cast<ScrollView*>(&v);
    if (clip) pushClip(b, layer.cornerRadius);
    before(v);
    auto children = v.subviews();
    // A scroll view with a positive wheel row height draws as a wheel. A child centred 88 points
    // from the middle with 44-point rows is two rows away and fades to 0.4 on top of the view's
    // alpha.
    auto* wheel = dynamic_cast<ScrollView*>(&v);
    double rowHeight = wheel ? wheel->wheelRowHeight() : 0;
    for (auto& child : children) {
        if (skips(v, *child)) continue;
        double fade = rowHeight > 0 ? wheelFade(std::abs(child->frame().midY() - b.midY()) / rowHeight) : 1;
        view(*child, ctm, alpha * fade, false);
    }
    if (rowHeight > 0) wheelBand(b.x() + 4, b.maxX() - 4, b.midY(), rowHeight);
    after(v);
    if (clip) popClip();
    if (layer.borderWidth > 0) {
        double w = layer.borderWidth;
        // Inset by half the width, so the whole stroke lies inside the bounds. The radius shrinks
        // by the same half so the stroke follows the rounded background.
        stroke(b.insetBy(w / 2, w / 2), layer.borderColor, w, std::max(0.0, layer.cornerRadius - w / 2));
    }
    ctm_ = savedCtm;
    alpha_ = savedAlpha;
}

// The translation puts the frame's origin at `origin` in the current view. view() then applies the
// centre-and-transform step as for any subview, and the current alpha carries over.
void Recorder::detached(View& v, Point origin) {
    Rect f = v.frame();
    view(v, AffineTransform::translation(origin.x - f.x(), origin.y - f.y()).concat(ctm_), alpha_, false);
}

// Decides which children a parent leaves out. A text field's left or right view is dropped when
// the field says it does not show it. A button inside a tab bar drops its title label and image
// view while a title or image is set, because tabButton draws those itself.
bool Recorder::skips(View& parent, View& child) const {
    if (auto* field = dynamic_cast<TextField*>(&parent)) {
        if (&child == field->leftView().get()) return !field->showsLeftView();
        if (&child == field->rightView().get()) return !field->showsRightView();
    }
    // A tab's picture and title are drawn as the tab bar shows them.
    // (A title or picture on show means its view exists already.)
    if (auto* button = dynamic_cast<Button*>(&parent); button && dynamic_cast<TabBar*>(button->superview().get())) {
        if (!button->currentTitle().empty() && &child == button->titleLabel().get()) return true;
        if (button->currentImage() && &child == button->imageView().get()) return true;
    }
    return false;
}

// The class checks run in order and the first match returns. A class that passes more than one
// check is drawn by the earliest one only.
void Recorder::before(View& v) {
    if (auto* l = dynamic_cast<Label*>(&v)) return label(*l);
    if (auto* iv = dynamic_cast<ImageView*>(&v)) {
        // placeContent fits the image's point size into the bounds according to the content mode.
        if (auto image = iv->displayedImage()) picture(image, placeContent(image->size(), v.bounds(), v.contentMode()));
        return;
    }
    if (auto* f = dynamic_cast<TextField*>(&v)) return textField(*f);
    if (auto* t = dynamic_cast<TextView*>(&v)) return textView(*t);
    if (auto* s = dynamic_cast<Switch*>(&v)) return switchView(*s);
    if (auto* p = dynamic_cast<PageControl*>(&v)) return pageControl(*p);
    if (auto* a = dynamic_cast<ActivityIndicatorView*>(&v)) {
        Color c =
            a->color().value_or(a->style() == ActivityIndicatorStyle::Gray ? Color::gray(0.45) : Color::whiteColor());
        return spinner(v.bounds().center(), std::min(v.bounds().width(), v.bounds().height()), c);
    }
    if (auto* h = dynamic_cast<ProgressHUD*>(&v)) return hud(*h);
    if (auto* w = dynamic_cast<WebView*>(&v)) return webPage(*w);
    if (auto* m = dynamic_cast<MapView*>(&v)) return mapView(*m);
    if (auto* p = dynamic_cast<PickerView*>(&v)) return picker(*p);
    if (auto* d = dynamic_cast<DatePicker*>(&v)) return datePicker(*d);
    if (auto* n = dynamic_cast<NavigationBar*>(&v)) return navigationBar(*n);
    if (auto* t = dynamic_cast<TabBar*>(&v)) return tabBar(*t);
    if (auto* b = dynamic_cast<Button*>(&v)) {
        // A button whose superview is a tab bar is drawn as a tab and gets no background image.
        if (auto bar = std::dynamic_pointer_cast<TabBar>(v.superview())) return tabButton(*b, *bar);
        if (auto bg = b->currentBackgroundImage()) picture(bg, v.bounds());
        return;
    }
    if (auto* cell = dynamic_cast<TableViewCell*>(&v)) {
        // Nothing is drawn unless the cell is selected or highlighted and its selection style is
        // not None.
        if (!(cell->isSelected() || cell->isHighlighted()) ||
            cell->selectionStyle() == TableViewCellSelectionStyle::None)
            return;
        // A selected-background view is drawn at the cell's top-left, beneath the content because
        // this runs before the subviews.
        if (auto bg = cell->selectedBackgroundView())
            detached(*bg, {0, 0});
        else
            fill(v.bounds(), Color::gray(0.85));
    }
}

void Recorder::after(View& v) {
    if (auto* t = dynamic_cast<TableView*>(&v)) return tableDecorations(*t);
    if (auto* c = dynamic_cast<TableViewCell*>(&v)) return cellAccessory(*c);
    if (auto* p = dynamic_cast<ButtonPanel*>(&v)) return panelLines(*p);
}

// ---- pictures and text ----

void Recorder::picture(const std::shared_ptr<Image>& image, const Rect& r) {
    // A null image or an empty rect adds nothing.
    if (!image || r.isEmpty()) return;
    if (image->isPlaceholder()) {
        // A picture resource that is missing: a grey box with its name.
        fill(r, Color::gray(0.78));
        stroke(r.insetBy(0.5, 0.5), Color::gray(0.55), 1);
        pushClip(r);
        TextStyle style;
        // The font is a third of the box height, kept between 6 and 11: a 24-point box gives 8.
        style.font = Font::systemFont(std::clamp(r.height() / 3, 6.0, 11.0));
        style.lineBreakMode = LineBreakMode::CharWrap;
        Size s = TextMetrics::current()->measure(image->name(), style, r.width() - 2);
        // The name wraps to the box width less 2 points and starts one point in. It is centred
        // vertically when it fits and top-aligned otherwise.
        text(image->name(), style, r.width() - 2, {Color::gray(0.25), 0.5, r.width() - 2, {}},
             {r.x() + 1, r.y() + std::max(0.0, (r.height() - s.height) / 2)});
        popClip();
        return;
    }
    auto& op = add(DrawOp::Kind::Picture);
    op.image = image;
    op.rect = r;
    // A picture op carries its opacity in the colour's alpha, and the rasterizer paints with it.
    op.color = Color::blackColor().withAlpha(alpha_);
}

void Recorder::text(const std::string& s, const TextStyle& style, double maxWidth, TextPaint paint, Point topLeft) {
    if (s.empty()) return;
    paint.color = faded(paint.color);
    // Runs with their own colour are faded as well; runs without one take the paint colour.
    for (auto& r : paint.runs)
        if (r.color) r.color = faded(*r.color);
    auto& op = add(DrawOp::Kind::Text);
    op.text = s;
    op.style = style;
    op.maxWidth = maxWidth;
    op.paint = std::move(paint);
    // Only the rect's origin is used, as the text's top-left; its size stays zero.
    op.rect = {topLeft, {}};
}

void Recorder::textLine(const std::string& s, const Font& font, const Color& c, const Rect& box, double align) {
    if (s.empty() || box.width() <= 0) return;
    TextStyle style;
    style.font = font;
    style.lineBreakMode = LineBreakMode::TruncateTail;
    style.numberOfLines = 1;
    // Measured height is used for centring: a 20-point line in a 44-point box starts 12 points
    // down.
    double h = TextMetrics::current()->measure(s, style, box.width()).height;
    text(s, style, box.width(), {c, align, box.width(), {}}, {box.x(), box.y() + (box.height() - h) / 2});
}

void Recorder::label(Label& l) {
    const std::string& s = l.text();
    if (s.empty()) return;
    Rect b = l.bounds();
    // drawnLayout supplies the style and a layout width; a width of 0 or less means none was
    // fixed.
    auto [style, width] = l.drawnLayout();
    bool wraps = style.lineBreakMode == LineBreakMode::WordWrap || style.lineBreakMode == LineBreakMode::CharWrap;
    // Cut modes cut within the bounds; an unbounded wrapping line is clipped there instead.
    double maxWidth = width > 0 ? width : wraps ? 0 : b.width();
    Size size = TextMetrics::current()->measure(s, style, maxWidth);
    TextPaint paint;
    // Disabled grey comes first, then the highlighted colour when highlighted and one is set, then
    // the text colour.
    paint.color = !l.isEnabled()                                  ? Color::gray(0.56)
                  : l.isHighlighted() && l.highlightedTextColor() ? *l.highlightedTextColor()
                                                                  : l.textColor();
    TextAlignment align = l.textAlignment();
    if (auto& attributed = l.attributedText()) {
        if (attributed->alignment) align = *attributed->alignment;
        // Attributed runs keep their ranges, colours and underline; an attributed alignment
        // overrides the label's.
        for (auto& run : attributed->runs) paint.runs.push_back({run.location, run.length, run.color, run.underline});
    }
    paint.align = alignFactor(align);
    paint.boxWidth = b.width();
    Point origin{0, (b.height() - size.height) / 2};
    // Clips only when the text was measured unbounded and came out wider than the bounds.
    bool clip = maxWidth == 0 && size.width > b.width();
    if (clip) pushClip(b);
    // The shadow is drawn first, in one colour without runs, shifted by the shadow offset.
    if (auto shadow = l.shadowColor()) {
        TextPaint shade{*shadow, paint.align, paint.boxWidth, {}};
        text(s, style, maxWidth, shade, {origin.x + l.shadowOffset().width, origin.y + l.shadowOffset().height});
    }
    text(s, style, maxWidth, paint, origin);
    if (clip) popClip();
}

// ---- inputs ----

void Recorder::textField(TextField& f) {
    Rect b = f.bounds();
    // Each border style draws its own background and outline; None draws neither.
    switch (f.borderStyle()) {
        case TextBorderStyle::RoundedRect:
            fill(b, Color::whiteColor(), 5);
            stroke(b.insetBy(0.25, 0.25), Color::gray(0.8), 0.5, 5);
            break;
        case TextBorderStyle::Line:
            stroke(b.insetBy(0.5, 0.5), Color::gray(0.3), 1);
            break;
        case TextBorderStyle::Bezel:
            fill(b, Color::whiteColor());
            stroke(b.insetBy(0.5, 0.5), Color::gray(0.6), 1);
            break;
        case TextBorderStyle::None:
            break;
    }
    if (auto clear = f.clearButtonRect()) {
        // The clear button: a grey disc with a cross.
        Point c{clear->maxX() - 9, b.height() / 2};
        circle(c, 7, Color::gray(0.7));
        line({c.x - 3, c.y - 3}, {c.x + 3, c.y + 3}, Color::whiteColor(), 1.5);
        line({c.x - 3, c.y + 3}, {c.x + 3, c.y - 3}, Color::whiteColor(), 1.5);
    }
    Rect box = f.textRect();
    std::string shown = f.displayedText();
    auto caret = f.caretRect();
    // Empty text shows the placeholder in grey instead.
    if (shown.empty()) {
        textLine(f.placeholder(), f.font(), Color::gray(0.7), box, alignFactor(f.textAlignment()));
    } else if (caret) {
        // While editing the whole line shows, scrolled as the field keeps it, cut at the text's rect.
        TextStyle style;
        style.font = f.font();
        // Clip mode measured unbounded keeps the line whole. Drawing starts at textOriginX, which
        // can lie left of the text rect when the field has scrolled.
        style.lineBreakMode = LineBreakMode::Clip;
        style.numberOfLines = 1;
        double h = TextMetrics::current()->measure(shown, style, 0).height;
        pushClip(box);
        text(shown, style, 0, {f.textColor(), 0, 0, {}}, {f.textOriginX(), (b.height() - h) / 2});
        popClip();
    } else {
        textLine(shown, f.font(), f.textColor(), box, alignFactor(f.textAlignment()));
    }
    // The caret is drawn last, above the text.
    if (caret) fill(*caret, kTint);
}

// A page as a reader sees its text: the first block as a heading, then the paragraphs.
void Recorder::webPage(WebView& w) {
    // Text blocks run down the page 16 points from the edges, in a width of at least 1 point.
    const double inset = 16, width = std::max(1.0, w.bounds().width() - 2 * inset);
    double y = inset;
    bool heading = true;
    for (const auto& block : w.visibleTextBlocks()) {
        TextStyle style;
        style.font = heading ? Font::boldSystemFont(20) : Font::systemFont(15);
        text(block, style, width, {Color::gray(0.15), 0, width, {}}, {inset, y});
        // Each block starts below the measured height of the one before it, plus a 12-point gap.
        y += TextMetrics::current()->measure(block, style, width).height + 12;
        heading = false;
    }
}

// Land, the grid of degree lines as streets, the user's dot, then the pins (their point at the
// coordinate).
void Recorder::mapView(MapView& m) {
    const Rect b = m.bounds();
    fill(b, Color::rgb255(242, 239, 233));
    const double step = m.gridStep();
    // A grid step that is not positive (NaN included), or empty bounds, leave only the land
    // colour.
    if (!(step > 0) || b.isEmpty()) return;
    const Color street = Color::whiteColor(), edge = Color::rgb255(222, 216, 206);
    const CoordinateRegion shown = m.regionThatFits(m.region());
    const LocationCoordinate2D centre = shown.center;
    const double north = centre.latitude + shown.span.latitudeDelta / 2;
    const double south = centre.latitude - shown.span.latitudeDelta / 2;
    const double west = centre.longitude - shown.span.longitudeDelta / 2;
    const double east = centre.longitude + shown.span.longitudeDelta / 2;
    // With more than 64 grid steps across either span, the method returns here with only the land
    // drawn.
    if ((north - south) / step > 64 || (east - west) / step > 64) return;
    // Starts at the multiple of step at or below the south edge, so lines fall on whole multiples
    // of the step.
    for (double lat = std::floor(south / step) * step; lat <= north; lat += step) {
        const double y = m.pointForCoordinate({lat, centre.longitude}).y;
        line({b.minX(), y}, {b.maxX(), y}, edge, 6);
        // A 6-point edge line under a 4-point street leaves a 1-point border on each side.
        line({b.minX(), y}, {b.maxX(), y}, street, 4);
    }
    for (double lon = std::floor(west / step) * step; lon <= east; lon += step) {
        const double x = m.pointForCoordinate({centre.latitude, lon}).x;
        line({x, b.minY()}, {x, b.maxY()}, edge, 6);
        line({x, b.minY()}, {x, b.maxY()}, street, 4);
    }
    if (m.showsUserLocation() && m.userLocation().location()) {
        const Point p = m.pointForCoordinate(m.userLocation().coordinate());
        // A faint halo, then a white ring two points wide around the blue dot.
        circle(p, 18, Color::rgba(0, 0.48, 1, 0.15));
        circle(p, 9, Color::whiteColor());
        circle(p, 7, Color::rgba(0, 0.48, 1));
    }
    // A red drop whose tip is the place: round above, its sides tangent to the circle.
    constexpr double kHead = 9, kRise = 22;
    // The angle at which lines from the tip touch the head's circle, measured from the head's
    // centre: its cosine is the radius over the tip's distance, 9/22.
    const double side = std::acos(kHead / kRise);
    for (const auto& pin : m.annotations()) {
        const Point p = m.pointForCoordinate(pin->coordinate());
        const Point head{p.x, p.y - kRise};
        fill({p.x - 5, p.y - 2, 10, 4}, Color::blackColor().withAlpha(0.2), 2);
        // The arc goes from the lower-left tangent point over the top to the lower-right one.
        // Adding the tip as the last point closes the drop.
        auto drop = arc(head, kHead, std::numbers::pi / 2 + side, std::numbers::pi * 5 / 2 - side);
        drop.push_back(p);
        path(std::move(drop), Color::rgb255(226, 44, 44), 0, true);
        circle(head, 3.5, Color::whiteColor());
    }
}

// Text wraps to the bounds width less the left and right insets, at least 1 point, and starts at
// the inset corner.
void Recorder::textView(TextView& t) {
    EdgeInsets in = t.textContainerInset();
    double width = std::max(1.0, t.bounds().width() - in.left - in.right);
    TextStyle style;
    style.font = t.font();
    text(t.text(), style, width, {t.textColor(), alignFactor(t.textAlignment()), width, {}}, {in.left, in.top});
    if (auto caret = t.caretRect()) fill(*caret, kTint);
}

// ---- widgets ----

void Recorder::switchView(Switch& s) {
    Rect b = s.bounds();
    // A radius of half the height rounds the ends into a capsule.
    double r = b.height() / 2;
    if (s.isOn()) {
        fill(b, s.onTintColor().value_or(Color::rgba(0.3, 0.85, 0.39)), r);
    } else {
        fill(b, Color::whiteColor(), r);
        // Insetting by half the 1.5-point stroke keeps the outline inside the bounds.
        stroke(b.insetBy(0.75, 0.75), Color::gray(0.88), 1.5, r - 0.75);
    }
    Point knob{s.isOn() ? b.maxX() - r : b.x() + r, b.midY()};
    // A slightly larger grey disc under the white knob leaves a half-point outline.
    circle(knob, r - 1.5, Color::gray(0.8));
    circle(knob, r - 2, Color::whiteColor());
}

void Recorder::pageControl(PageControl& p) {
    if (!p.isShowingDots() || p.numberOfPages() <= 0) return;
    Rect b = p.bounds();
    // Dots sit 16 points apart and are centred: three pages put them at midX−16, midX and midX+16.
    double step = 16, left = b.midX() - step * double(p.numberOfPages()) / 2;
    for (int64_t i = 0; i < p.numberOfPages(); ++i) {
        bool current = i == p.currentPage();
        Color c = current ? p.currentPageIndicatorTintColor().value_or(Color::gray(0.35))
                          : p.pageIndicatorTintColor().value_or(Color::gray(0.8));
        circle({left + step * (double(i) + 0.5), b.midY()}, 3.5, c);
    }
}

void Recorder::spinner(Point centre, double size, const Color& c) {
    // Spokes run from half the radius outward. They stop half a line width short of the edge, so
    // their round caps stay inside `size`.
    double outer = size / 2, inner = outer * 0.5, width = std::max(1.5, size / 10);
    for (int i = 0; i < 12; ++i) {
        double a = std::numbers::pi * 2 * i / 12 - std::numbers::pi / 2;
        Point from{centre.x + inner * std::cos(a), centre.y + inner * std::sin(a)};
        Point to{centre.x + (outer - width / 2) * std::cos(a), centre.y + (outer - width / 2) * std::sin(a)};
        // Spoke 0 points straight up. Opacity grows clockwise from 0.3125 of the colour's alpha at
        // the first spoke to the full alpha at the twelfth.
        path({from, to}, c.withAlpha(c.alpha * (0.25 + 0.75 * (i + 1) / 12.0)), width);
    }
}

void Recorder::hud(ProgressHUD& h) {
    Rect b = h.bounds();
    if (h.dimBackground()) fill(b, Color::blackColor().withAlpha(0.4));
    auto metrics = TextMetrics::current();
    // Text may use the view's width less four margins.
    double margin = h.margin(), maxText = std::max(0.0, b.width() - 4 * margin);
    Font detailsFont = Font::boldSystemFont(12);
    Size indicator{};
    switch (h.mode()) {
        case ProgressHUDMode::Indeterminate:
        case ProgressHUDMode::Determinate:
        case ProgressHUDMode::AnnularDeterminate:
            indicator = {37, 37};
            break;
        case ProgressHUDMode::CustomView:
            if (auto cv = h.customView()) indicator = cv->bounds().size;
            break;
        case ProgressHUDMode::Text:
            break;
    }
    // The texts wrap onto as many lines as they need within the panel's room.
    auto sizeOf = [&](const std::string& s, const Font& font) { return TextMetrics::sizeOf(s, font, maxText); };
    Size label = h.labelText().empty() ? Size{} : sizeOf(h.labelText(), h.labelFont());
    Size details = h.detailsLabelText().empty() ? Size{} : sizeOf(h.detailsLabelText(), detailsFont);
    // The panel fits the widest item plus two margins and stacks items with 4-point gaps. It is
    // made square when it would be taller than wide: a 37-point indicator with no text is
    // 37+2·margin on each side.
    double width = std::max({indicator.width, label.width, details.width}) + 2 * margin;
    double height = 2 * margin + indicator.height;
    if (label.height > 0) height += label.height + (indicator.height > 0 ? 4 : 0);
    if (details.height > 0) height += details.height + 4;
    width = std::max(width, height);  // never narrower than high
    // The panel is centred in the view, moved by the HUD's offsets.
    Rect box{b.midX() + h.xOffset() - width / 2, b.midY() + h.yOffset() - height / 2, width, height};
    fill(box, Color::blackColor().withAlpha(0.8), 10);
    auto centredText = [&](const std::string& s, const Font& font, Size size, double top) {
        TextStyle style;
        style.font = font;
        text(s, style, maxText, {Color::whiteColor(), 0.5, size.width, {}}, {box.midX() - size.width / 2, top});
    };
    double y = box.y() + margin;
    Point ic{box.midX(), y + indicator.height / 2};
    switch (h.mode()) {
        case ProgressHUDMode::Indeterminate:
            spinner(ic, 37, Color::whiteColor());
            break;
        case ProgressHUDMode::Determinate: {
            // A pie that fills clockwise from the top.
            double r = 18;
            stroke({ic.x - r, ic.y - r, 2 * r, 2 * r}, Color::whiteColor(), 2, r);
            double p = std::clamp(h.progress(), 0.0, 1.0);
            if (p > 0) {
                // The arc runs clockwise from the top by p of a full turn. The centre goes in
                // first, so the filled path is a wedge: p 0.25 fills the top-right quarter.
                auto pts = arc(ic, r - 3, -std::numbers::pi / 2, -std::numbers::pi / 2 + 2 * std::numbers::pi * p);
                pts.insert(pts.begin(), ic);
                path(std::move(pts), Color::whiteColor(), 0, true);
            }
            break;
        }
        case ProgressHUDMode::AnnularDeterminate: {
            path(arc(ic, 16, 0, 2 * std::numbers::pi), Color::whiteColor().withAlpha(0.2), 3);
            double p = std::clamp(h.progress(), 0.0, 1.0);
            if (p > 0)
                path(arc(ic, 16, -std::numbers::pi / 2, -std::numbers::pi / 2 + 2 * std::numbers::pi * p),
                     Color::whiteColor(), 3);
            break;
        }
        case ProgressHUDMode::CustomView:
            // The custom view's frame is placed at the top centre of the indicator space.
            if (auto cv = h.customView()) detached(*cv, {box.midX() - indicator.width / 2, y});
            break;
        case ProgressHUDMode::Text:
            break;
    }
    // The 4-point gap under the indicator applies only when a label follows it.
    y += indicator.height + (indicator.height > 0 && label.height > 0 ? 4 : 0);
    if (label.height > 0) {
        centredText(h.labelText(), h.labelFont(), label, y);
        y += label.height + 4;
    }
    if (details.height > 0) centredText(h.detailsLabelText(), detailsFont, details, y);
}

void Recorder::picker(PickerView& p) {
    Rect b = p.bounds();
    Font font = Font::systemFont(20);
    for (int64_t c = 0; c < p.numberOfComponents(); ++c) {
        Rect col = p.rectForComponent(c);
        double rh = p.rowHeight(c), mid = b.midY();
        int64_t selected = p.selectedRowInComponent(c), rows = p.numberOfRowsInComponent(c);
        wheelBand(col.x() + 4, col.maxX() - 4, mid, rh);
        if (selected < 0) continue;
        // Only rows that can show inside the view are drawn. At 216 points high with 44-point
        // rows, reach is ceil(2.45) = 3, so up to three rows on each side of the selection,
        // limited to the component's row range.
        int64_t reach = int64_t(std::ceil(b.height() / 2 / rh));
        for (int64_t r = std::max<int64_t>(0, selected - reach); r < std::min(rows, selected + reach + 1); ++r) {
            Color color = Color::blackColor().withAlpha(wheelFade(double(std::abs(r - selected))));
            Rect box{col.x() + 4, mid - rh / 2 + double(r - selected) * rh, col.width() - 8, rh};
            if (auto rowView = p.viewForRow(r, c)) {
                double saved = alpha_;
                // A row view's alpha is multiplied by the row's fade for its subtree only and
                // restored before the next row.
                alpha_ *= color.alpha;
                detached(*rowView, box.origin);
                alpha_ = saved;
                continue;
            }
            // A row with no title shows "?".
            textLine(p.titleForRow(r, c).value_or("?"), font, color, box, 0.5);
        }
    }
}

void Recorder::datePicker(DatePicker& p) {
    Rect b = p.bounds();
    double rh = PickerView::kRowHeight, mid = b.midY();
    const char* pattern = "yyyy-MM-dd HH:mm";
    // In time modes, rows are the minute interval apart, at least one minute; Date mode steps a
    // whole day.
    double step = 60.0 * double(std::max<int64_t>(1, p.minuteInterval()));
    switch (p.datePickerMode()) {
        case DatePickerMode::Date:
            pattern = "yyyy-MM-dd";
            step = 86400;
            break;
        case DatePickerMode::Time:
        case DatePickerMode::CountDownTimer:
            pattern = "HH:mm";
            break;
        case DatePickerMode::DateAndTime:
            break;
    }
    wheelBand(4, b.width() - 4, mid, rh);
    // Five rows: the current date in the middle and two steps on each side, fading with distance.
    for (int d = -2; d <= 2; ++d) {
        auto date = platform::Date::fromSeconds(p.date().secondsSince1970 + d * step);
        Color color = Color::blackColor().withAlpha(wheelFade(std::abs(d)));
        textLine(platform::formatDate(date, pattern), Font::systemFont(20), color,
                 {4, mid - rh / 2 + d * rh, b.width() - 8, rh}, 0.5);
    }
}

void Recorder::wheelBand(double left, double right, double middle, double rowHeight) {
    for (double y : {middle - rowHeight / 2, middle + rowHeight / 2})
        line({left, y}, {right, y}, Color::gray(0.8), kHairlineWidth);
}

// ---- bars ----

void Recorder::navigationBar(NavigationBar& bar) {
    Rect b = bar.bounds();
    // Under the status bar the bar's background goes on up to the window's top.
    double top = bar.convertPoint({0, 0}, nullptr).y;
    Rect area = top > 0 && top <= Application::kStatusBarHeight + 0.5 ? Rect{0, -top, b.width(), b.height() + top} : b;
    if (auto image = bar.backgroundImage())
        picture(image, area);
    else
        fill(area, bar.barTintColor().value_or(kBarColor));
    // A shadow image goes just below the bar; otherwise a hairline is drawn with its centre half a
    // hairline below the bottom edge.
    if (auto shadow = bar.shadowImage())
        picture(shadow, {0, b.height(), b.width(), shadow->size().height});
    else
        line({0, b.height() + kHairlineWidth / 2}, {b.width(), b.height() + kHairlineWidth / 2}, kHairline,
             kHairlineWidth);
}

void Recorder::tabBar(TabBar& bar) {
    Rect b = bar.bounds();
    if (auto image = bar.backgroundImage())
        picture(image, b);
    else
        fill(b, bar.barTintColor().value_or(kBarColor));
    // The hairline is centred half its width above the bar's top edge, so it lies just outside the
    // bar.
    line({0, -kHairlineWidth / 2}, {b.width(), -kHairlineWidth / 2}, kHairline, kHairlineWidth);
}

void Recorder::tabButton(Button& button, const TabBar& bar) {
    // Picture above, title below, in the tint colour when selected.
    Rect b = button.bounds();
    Color c = button.isSelected() ? bar.tintColor().value_or(kTint) : Color::gray(0.57);
    // A disabled tab keeps its colour at 40% of its alpha.
    if (!button.isEnabled()) c = c.withAlpha(c.alpha * 0.4);
    bool titled = !button.currentTitle().empty();
    double titleHeight = titled ? 14 : 0;
    if (auto image = button.currentImage()) {
        Size s = image->size();
        // The image may shrink but never grows: 30 points of room and a 40-point-tall image give k
        // 0.75.
        double room = b.height() - titleHeight - 6;
        double k = std::min(1.0, room / std::max(1.0, s.height));
        Size shown{s.width * k, s.height * k};
        // The image sits 4 points from the top, centred in the room above the title.
        picture(image, {b.midX() - shown.width / 2, 4 + (room - shown.height) / 2, shown.width, shown.height});
    }
    if (titled)
        textLine(button.currentTitle(), Font::systemFont(10), c, {2, b.height() - titleHeight - 2, b.width() - 4, 14},
                 0.5);
}

// ---- tables ----

void Recorder::cellAccessory(TableViewCell& cell) {
    // A cell with an accessory view draws nothing here, because that view is an ordinary subview.
    if (cell.accessoryView()) return;
    Rect b = cell.bounds();
    // Accessories are laid out from 33 points left of the cell's right edge, centred vertically.
    double x = b.width() - 33, y = b.midY();
    switch (cell.accessoryType()) {
        case TableViewCellAccessory::None:
            break;
        case TableViewCellAccessory::DisclosureIndicator:
            path({{x + 11, y - 6.5}, {x + 17.5, y}, {x + 11, y + 6.5}}, Color::gray(0.78), 2);
            break;
        case TableViewCellAccessory::Checkmark:
            path({{x + 8, y}, {x + 12, y + 5}, {x + 20, y - 6}}, kTint, 2);
            break;
        case TableViewCellAccessory::DetailDisclosureButton:
        case TableViewCellAccessory::DetailButton:
            stroke({x + 6, y - 11, 22, 22}, kTint, 1, 11);
            textLine("i", Font::boldSystemFont(14), kTint, {x + 6, y - 11, 22, 22}, 0.5);
            break;
    }
}

void Recorder::tableDecorations(TableView& table) {
    if (table.separatorStyle() != TableViewSeparatorStyle::None) {
        Color c = table.separatorColor().value_or(Color::gray(0.78));
        // Separators go along the bottom edge of each visible cell subview, inset by that cell's
        // separator insets.
        for (auto& child : table.subviews()) {
            auto cell = std::dynamic_pointer_cast<TableViewCell>(child);
            if (!cell || cell->isHidden()) continue;
            Rect f = cell->frame();
            EdgeInsets in = cell->separatorInset();
            double y = f.maxY() - kHairlineWidth / 2;
            line({f.x() + in.left, y}, {f.maxX() - in.right, y}, c, kHairlineWidth);
        }
    }
    auto source = table.dataSource();
    // Without a data source, or with no titles, there is no section index.
    auto titles = source ? source->sectionIndexTitles(table) : std::vector<std::string>{};
    if (titles.empty()) return;
    // The section index stays at the right edge of what shows.
    Rect b = table.bounds();
    // Rows are at most 16 points high and shrink so all titles fit in the height less 8. Ten
    // titles in 200 points give 16-point rows starting 20 points down.
    double rowH = std::min(16.0, (b.height() - 8) / double(titles.size()));
    double y = b.y() + (b.height() - rowH * double(titles.size())) / 2;
    for (auto& t : titles) {
        textLine(t, Font::boldSystemFont(11), kTint, {b.maxX() - 16, y, 16, rowH}, 0.5);
        y += rowH;
    }
}

void Recorder::panelLines(ButtonPanel& panel) {
    // Hairlines between a dialog's buttons.
    for (auto& button : panel.buttons()) {
        // Buttons that are detached or hidden get no lines.
        if (!button->superview() || button->isHidden()) continue;
        Point topLeft = button->convertPoint({0, 0}, &panel);
        Point topRight = button->convertPoint({button->bounds().width(), 0}, &panel);
        line(topLeft, topRight, Color::gray(0.8), kHairlineWidth);
        // A button not at the panel's left edge also gets a vertical hairline along its left side.
        if (button->frame().x() > 0)
            line(topLeft, button->convertPoint({0, button->bounds().height()}, &panel), Color::gray(0.8),
                 kHairlineWidth);
    }
}

// ---- window level ----

void Recorder::statusBar(double width) {
    auto& app = Application::shared();
    if (app.isStatusBarHidden()) return;
    // Light content draws white; every other style draws black.
    Color c = app.statusBarStyle() == StatusBarStyle::LightContent ? Color::whiteColor() : Color::blackColor();
    double h = Application::kStatusBarHeight;
    // Five signal dots 6.5 points apart at the left.
    for (int i = 0; i < 5; ++i) circle({7 + i * 6.5, h / 2}, 2.5, c);
    if (app.isNetworkActivityIndicatorVisible()) spinner({45, h / 2}, 11, c);
    textLine(options_.statusBarTime, Font::boldSystemFont(12), c, {0, 0, width, h}, 0.5);
    // The battery is an outline, an inner fill and a small tip on the right.
    Rect battery{width - 32, 6, 22, 9};
    stroke(battery, c, 1, 2);
    fill(battery.insetBy(2, 2), c, 1);
    fill({battery.maxX() + 1, 8.5, 1.5, 4}, c);
}

void Recorder::keyboard(Window& window) {
    auto* input = keyboard::activeInput(window);
    if (!input) return;
    // The panel fills the shared keyboard frame; keys come from a layout chosen by the input's
    // return key type.
    fill(TextInput::keyboardFrame(), Color::gray(0.82));
    for (const auto& key : keyboard::keys(input->returnKeyType())) {
        bool typing = key.action == KeyboardKey::Action::Type;
        fill(key.frame, typing ? Color::whiteColor() : Color::gray(0.68), 5);
        // A hairline shadow under the key, as the keys stand out of the panel.
        line({key.frame.x() + 2, key.frame.maxY() + 0.5}, {key.frame.maxX() - 2, key.frame.maxY() + 0.5},
             Color::gray(0.55), kHairlineWidth);
        // A label one UTF-16 unit long gets the larger font.
        bool single = platform::utf16Length(key.label) == 1;
        textLine(key.label, Font::systemFont(single ? 18 : 13), Color::blackColor(), key.frame, 0.5);
    }
}

// Resets the transform and alpha so the overlays draw in window points at full opacity, above the
// whole tree.
void Recorder::overlays(Window& window) {
    ctm_ = {};
    alpha_ = 1;
    if (options_.keyboard) keyboard(window);
    if (options_.statusBar) statusBar(window.bounds().width());
}

// Folds n raw bytes into h one at a time, so values hash by their bit patterns: 0.0 and −0.0 give
// different results.
uint64_t mix(uint64_t h, const void* data, size_t n) {
    auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}
template <class T>
uint64_t mixValue(uint64_t h, const T& v) {
    return mix(h, &v, sizeof v);
}
// A pattern colour is hashed by the address of its image, not by its pixels.
uint64_t mixColor(uint64_t h, const Color& c) {
    for (double v : {c.red, c.green, c.blue, c.alpha}) h = mixValue(h, v);
    return mixValue(h, c.pattern.get());
}

}  // namespace

// Mixes every field the rasterizer reads, so any change in those fields changes the input to the
// hash. Images are hashed by address, so a new Image with equal pixels changes it too.
uint64_t DrawOp::hash() const {
    uint64_t h = 1469598103934665603ull;
    h = mixValue(h, kind);
    for (double v : {ctm.a, ctm.b, ctm.c, ctm.d, ctm.tx, ctm.ty, rect.x(), rect.y(), rect.width(), rect.height(),
                     radius, lineWidth, maxWidth})
        h = mixValue(h, v);
    h = mixColor(h, color);
    h = mixValue(h, image.get());
    h = mix(h, text.data(), text.size());
    const Font& f = style.font;
    h = mix(h, f.name.data(), f.name.size());
    for (double v : {f.pointSize, style.kern, style.lineSpacing, style.paragraphSpacing}) h = mixValue(h, v);
    h = mixValue(h, f.bold);
    h = mixValue(h, f.italic);
    h = mixValue(h, style.lineBreakMode);
    h = mixValue(h, style.numberOfLines);
    h = mixColor(h, paint.color);
    h = mixValue(h, paint.align);
    h = mixValue(h, paint.boxWidth);
    for (auto& r : paint.runs) {
        h = mixValue(h, r.location);
        h = mixValue(h, r.length);
        if (r.color) h = mixColor(h, *r.color);
        h = mixValue(h, r.underline);
    }
    for (auto& p : points) {
        h = mixValue(h, p.x);
        h = mixValue(h, p.y);
    }
    return mixValue(h, filled);
}

// Mixes the list's size, then each op's hash in order, so reordering ops changes the result.
uint64_t DisplayList::hash() const {
    uint64_t h = 1469598103934665603ull;
    h = mixValue(h, size.width);
    h = mixValue(h, size.height);
    for (auto& op : ops) h = mixValue(h, op.hash());
    return h;
}

DisplayList Renderer::record(Window& window) const {
    // Layout runs first so frames and bounds are current before they are read.
    window.layoutIfNeeded();
    DisplayList list;
    list.size = window.bounds().size;
    Recorder recorder(list, options_);
    // The window is the root, so its coordinates are the list's coordinates. Overlays are recorded
    // after the tree so they draw on top.
    recorder.view(window, {}, 1, true);
    recorder.overlays(window);
    return list;
}

DisplayList Renderer::record(View& view) const {
    view.layoutIfNeeded();
    DisplayList list;
    Rect b = view.bounds();
    list.size = b.size;
    Recorder recorder(list, options_);
    // Shifting by the bounds origin puts the view's visible top-left at (0,0). No overlays are
    // recorded.
    recorder.view(view, AffineTransform::translation(-b.x(), -b.y()), 1, true);
    return list;
}

}  // namespace ui::render
