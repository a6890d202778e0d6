// The renderer: what a person would see at chosen points of small view trees.
#include <gtest/gtest.h>

#include "BuildPaths.h"

#include <cmath>
#include <filesystem>

#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;
using ui::render::Canvas;
using ui::render::DrawOp;
using ui::render::Renderer;

// Fontconfig keeps caches for the life of the process by design; they are not this program's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr double kScale = 2;

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        TextMetrics::setCurrent(std::make_shared<PangoTextMetrics>());
        root = std::make_shared<ViewController>();
        root->view()->setBackgroundColor(Color::whiteColor());
        window = ui::testing::showInWindow(root);
        Application::shared().setStatusBarHidden(true);
    }
    std::shared_ptr<View> add(const Rect& frame, std::optional<Color> bg,
                              const std::shared_ptr<View>& parent = nullptr) {
        auto v = std::make_shared<View>(frame);
        v->setBackgroundColor(bg);
        (parent ? parent : root->view())->addSubview(v);
        return v;
    }
    // Renders, keeps the picture for a person to look at, and answers the pixel at a point.
    Canvas& draw(const std::string& name) {
        canvas = renderer.render(*window);
        auto dir = std::filesystem::path(BREVANO_BINARY_DIR) / "render-shots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(canvas->writePNG((dir / (name + ".png")).string()));
        return *canvas;
    }
    std::array<uint8_t, 4> at(double x, double y) const {
        return canvas->pixel(int(std::floor(x * kScale)), int(std::floor(y * kScale)));
    }
    static std::array<uint8_t, 4> rgb(int r, int g, int b) { return {uint8_t(r), uint8_t(g), uint8_t(b), 255}; }

    Renderer renderer{{kScale, false, "12:00", false}};
    std::unique_ptr<Canvas> canvas;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
};

// Near: within a little of the expected colour (antialiasing and rounding).
::testing::AssertionResult near(std::array<uint8_t, 4> got, std::array<uint8_t, 4> want, int tolerance = 3) {
    for (int i = 0; i < 4; ++i)
        if (std::abs(int(got[i]) - int(want[i])) > tolerance)
            return ::testing::AssertionFailure()
                   << "rgba(" << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << "," << int(got[3]) << ")";
    return ::testing::AssertionSuccess();
}

TEST_F(RendererTest, BackgroundBorderRoundedCornerAndAlpha) {
    auto box = add({10, 10, 60, 60}, Color::redColor());
    box->layer().cornerRadius = 20;
    box->layer().borderWidth = 4;
    box->layer().borderColor = Color::blueColor();
    auto faded = add({100, 10, 40, 40}, Color::blackColor());
    faded->setAlpha(0.5);
    add({10, 10, 20, 20}, Color::blackColor().withAlpha(0.5), faded);  // 0.5 x 0.5 of black
    draw("colours");
    EXPECT_TRUE(near(at(40, 40), rgb(255, 0, 0)));
    EXPECT_TRUE(near(at(11, 40), rgb(0, 0, 255)));          // the border, inside the frame
    EXPECT_TRUE(near(at(11, 11), rgb(255, 255, 255)));      // outside the rounded corner
    EXPECT_TRUE(near(at(17.5, 17.5), rgb(0, 0, 255), 90));  // on the rounded border
    EXPECT_TRUE(near(at(105, 15), rgb(128, 128, 128)));
    // The child's own alpha times its parent's, over the parent's half-faded black.
    EXPECT_TRUE(near(at(115, 25), rgb(96, 96, 96)));
    EXPECT_TRUE(near(at(100 + 39.5, 49.5), rgb(128, 128, 128)));
}

TEST_F(RendererTest, ClippingHiddenViewsBoundsOffsetAndTransforms) {
    auto clipping = add({10, 10, 40, 40}, Color::gray(0.9));
    clipping->setClipsToBounds(true);
    add({30, 30, 40, 40}, Color::greenColor(), clipping);
    auto open = add({10, 100, 40, 40}, Color::gray(0.9));
    add({30, 30, 40, 40}, Color::greenColor(), open);
    add({200, 10, 30, 30}, Color::redColor())->setHidden(true);
    auto scrolled = add({100, 100, 60, 60}, Color::gray(0.9));
    scrolled->setBounds({0, 20, 60, 60});
    add({0, 20, 10, 10}, Color::blueColor(), scrolled);  // at the scrolled view's top
    auto turned = add({200, 200, 40, 10}, Color::blueColor());
    turned->setTransform(AffineTransform::rotation(std::numbers::pi / 2));
    draw("clip-hide-transform");
    EXPECT_TRUE(near(at(45, 45), rgb(0, 255, 0)));
    EXPECT_TRUE(near(at(55, 55), rgb(255, 255, 255)));  // cut at the clipping parent's edge
    EXPECT_TRUE(near(at(55, 145), rgb(0, 255, 0)));     // a parent that does not clip
    EXPECT_TRUE(near(at(215, 25), rgb(255, 255, 255)));
    EXPECT_TRUE(near(at(105, 105), rgb(0, 0, 255)));
    // Turned a quarter about its centre (220, 205): now 10 wide and 40 high.
    EXPECT_TRUE(near(at(220, 188), rgb(0, 0, 255)));
    EXPECT_TRUE(near(at(220, 222), rgb(0, 0, 255)));
    EXPECT_TRUE(near(at(205, 205), rgb(255, 255, 255)));
}

TEST_F(RendererTest, AlertsHudsAndStatusBarDrawAboveContent) {
    root->view()->setBackgroundColor(Color::redColor());
    ProgressHUD::showHUDAddedTo(root->view(), false)->setLabelText("加载中");
    auto alert = std::make_shared<AlertView>("提示", "网络不给力", std::weak_ptr<AlertViewDelegate>{}, "确定");
    alert->show();
    ui::testing::runUntilIdle();
    Application::shared().setStatusBarHidden(false);
    renderer.setOptions({kScale, true, "12:00", false});
    draw("overlays");
    EXPECT_TRUE(near(at(5, 300), rgb(153, 0, 0)));           // the alert's dimming over the red screen
    EXPECT_TRUE(near(at(160, 260), rgb(241, 241, 241), 8));  // the alert's box over the HUD
    // The status bar's battery at the top right, dark over the dimmed red.
    auto battery = at(320 - 32 + 11, 10.5);
    EXPECT_LT(int(battery[0]), 60);
}

TEST_F(RendererTest, MissingPictureDrawsAsNamedPlaceholder) {
    EXPECT_EQ(Image::named("no_such_picture"), nullptr);  // unchanged unless asked for
    Image::setPlaceholdersForMissing(true);
    auto image = Image::named("no_such_picture");
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isPlaceholder());
    auto view = std::make_shared<ImageView>(image);
    view->setFrame({10, 10, 120, 60});
    root->view()->addSubview(view);
    draw("placeholder");
    EXPECT_TRUE(near(at(14, 14), rgb(199, 199, 199)));
    // Its name is written in it: dark ink along the middle row.
    int ink = 0;
    for (int x = 20; x < 240; ++x)
        if (canvas->pixel(x, 80)[0] < 120) ++ink;
    EXPECT_GT(ink, 10);
    Image::setPlaceholdersForMissing(false);
}

// Ink of one rendered label: the dark pixels inside its frame.
std::vector<bool> inkOf(const Canvas& c, const Rect& frame) {
    std::vector<bool> ink;
    for (int y = int(frame.y() * kScale); y < int(frame.maxY() * kScale); ++y)
        for (int x = int(frame.x() * kScale); x < int(frame.maxX() * kScale); ++x)
            ink.push_back(c.pixel(x, y)[0] < 128);
    return ink;
}

TEST_F(RendererTest, ChineseTextDrawsRealGlyphsNotMissingGlyphBoxes) {
    auto make = [&](const std::string& text, double x) {
        auto l = std::make_shared<Label>(Rect{x, 10, 40, 40});
        l->setFont(Font::systemFont(30));
        l->setText(text);
        root->view()->addSubview(l);
        return l->frame();
    };
    Rect zhong = make("中", 10), wen = make("文", 60), unassigned = make("\u0378", 110);
    draw("cjk");
    auto a = inkOf(*canvas, zhong), b = inkOf(*canvas, wen), box = inkOf(*canvas, unassigned);
    auto count = [](const std::vector<bool>& v) { return std::count(v.begin(), v.end(), true); };
    auto differ = [](const std::vector<bool>& x, const std::vector<bool>& y) {
        size_t n = 0;
        for (size_t i = 0; i < x.size(); ++i) n += x[i] != y[i];
        return n;
    };
    EXPECT_GT(count(a), 200);
    EXPECT_GT(count(box), 50);  // the font's missing-glyph box, for comparison
    EXPECT_GT(differ(a, box), 200);
    EXPECT_GT(differ(b, box), 200);
    EXPECT_GT(differ(a, b), 200);
}

TEST_F(RendererTest, WrappedLabelDrawsExactlyTheMeasuredLines) {
    auto label = std::make_shared<Label>();
    label->setFont(Font::systemFont(16));
    label->setNumberOfLines(0);
    label->setText("考研路上的每一位同学都可以在这里找到已经上岸的学长学姐答疑解惑");
    Size size = label->sizeThatFits({150, 10000});
    label->setFrame({10, 10, 150, size.height});
    label->setBackgroundColor(Color::whiteColor());
    root->view()->addSubview(label);
    double lineHeight = TextMetrics::sizeOf("考", label->font()).height;
    int lines = int(std::lround(size.height / lineHeight));
    EXPECT_GE(lines, 3);
    draw("wrapped");
    // Bands of rows with ink, one per line, all inside the measured frame.
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < canvas->height(); ++y) {
        bool ink = false;
        for (int x = 0; x < canvas->width(); ++x) {
            if (canvas->pixel(x, y)[0] >= 128) continue;
            ink = true;
            EXPECT_GE(x, 10 * kScale);
            EXPECT_LT(x, 160 * kScale);
            EXPECT_GE(y, 10 * kScale);
            EXPECT_LT(y, (10 + size.height) * kScale);
            break;
        }
        if (ink && !inBand) ++bands;
        inBand = ink;
    }
    EXPECT_EQ(bands, lines);

    // Limited to two lines, two are drawn.
    label->setNumberOfLines(2);
    label->setFrame({10, 10, 150, label->sizeThatFits({150, 10000}).height});
    draw("wrapped-two-lines");
    bands = 0;
    inBand = false;
    for (int y = 0; y < canvas->height(); ++y) {
        bool ink = false;
        for (int x = 0; x < canvas->width() && !ink; ++x) ink = canvas->pixel(x, y)[0] < 128;
        if (ink && !inBand) ++bands;
        inBand = ink;
    }
    EXPECT_EQ(bands, 2);
}

// Rows of ink (dark pixels) in a band of the window: how many runs of them there are, and whether
// any lies outside [top, bottom).
struct InkRows {
    int bands = 0;
    bool outside = false;
};
InkRows inkRows(const Canvas& c, double left, double right, double top, double bottom, double from, double to) {
    InkRows rows;
    bool inBand = false;
    for (int y = int(from * kScale); y < int(to * kScale); ++y) {
        bool ink = false;
        for (int x = int(left * kScale); x < int(right * kScale) && !ink; ++x) ink = c.pixel(x, y)[0] < 128;
        if (ink && !inBand) ++rows.bands;
        if (ink && (y < top * kScale || y >= bottom * kScale)) rows.outside = true;
        inBand = ink;
    }
    return rows;
}

// A label of several lines in bounds too short for its text (a tile's caption band under its
// picture) shows the lines that fit inside them, the last cut; one tall enough shows every line.
TEST_F(RendererTest, ALabelShowsOnlyTheLinesItsBoundsHold) {
    struct Case {
        const char* name;
        std::string text;
        double width, height, fontSize;
        int64_t lines;
        int shown;
    };
    const std::string longText = "考研路上的每一位同学都可以在这里找到已经上岸的学长学姐答疑解惑";
    const std::vector<Case> cases{
        {"caption", "13800138000", 50, 50.0 / 3, 10, 0, 1},
        {"two_of_many", longText, 150, 50, 16, 0, 2},
        {"limited_to_two", longText, 150, 100, 16, 2, 2},
        {"room_for_all", longText, 150, 100, 16, 0, 0},
    };
    double y = 30;
    std::vector<std::pair<const Case*, Rect>> placed;
    for (const auto& c : cases) {
        auto label = std::make_shared<Label>(Rect{10, y, c.width, c.height});
        label->setFont(Font::systemFont(c.fontSize));
        label->setNumberOfLines(c.lines);
        label->setText(c.text);
        root->view()->addSubview(label);
        placed.push_back({&c, label->frame()});
        y += c.height + 30;
    }
    draw("label-lines-that-fit");
    for (const auto& [c, frame] : placed) {
        SCOPED_TRACE(c->name);
        auto rows =
            inkRows(*canvas, frame.x(), frame.maxX(), frame.y(), frame.maxY(), frame.y() - 15, frame.maxY() + 15);
        EXPECT_FALSE(rows.outside);
        if (c->shown > 0)
            EXPECT_EQ(rows.bands, c->shown);
        else
            EXPECT_GE(rows.bands, 3);
    }
}

// A toast's text longer than the panel is wide wraps onto several lines, all inside the panel.
TEST_F(RendererTest, AToastWrapsItsTextInsideThePanel) {
    auto hud = ProgressHUD::showHUDAddedTo(root->view(), false);
    hud->setMode(ProgressHUDMode::Text);
    hud->setLabelText("童鞋，Brevano君将以火箭的速度为你寻找学长，找到后会第一时间通知你，请耐心等待哦！");
    draw("toast-wrapped");
    std::optional<Rect> panel, text;
    for (const auto& op : renderer.record(*window).ops) {
        if (op.kind == DrawOp::Kind::Fill && op.radius == 10) panel = Rect{op.ctm.apply(op.rect.origin), op.rect.size};
        if (op.kind == DrawOp::Kind::Text && op.text == hud->labelText()) {
            Size size = TextMetrics::current()->measure(op.text, op.style, op.maxWidth);
            text = Rect{op.ctm.apply(op.rect.origin), size};
        }
    }
    ASSERT_TRUE(panel && text);
    EXPECT_GT(text->height(), 2.5 * TextMetrics::sizeOf("童", hud->labelFont()).height);
    EXPECT_GE(text->x(), panel->x());
    EXPECT_LE(text->maxX(), panel->maxX());
    EXPECT_GE(text->y(), panel->y());
    EXPECT_LE(text->maxY(), panel->maxY());
}

// A stretched picture is one even colour across the meeting lines of its slices, wherever they fall
// between pixels and at any scale.
TEST_F(RendererTest, AStretchedPictureHasNoSeams) {
    auto green = Image::fromPixels(
        24, 24,
        [] {
            std::vector<uint8_t> px;
            for (int i = 0; i < 24 * 24; ++i) px.insert(px.end(), {40, 200, 60, 255});
            return px;
        }(),
        2);
    auto stretched = green->resizable({4, 5, 4, 5});
    const std::vector<Rect> frames{
        {10.3, 20.7, 100.45, 40.35}, {30.15, 90.55, 57.7, 23.9}, {120.6, 150.25, 180.3, 77.8}};
    for (const auto& f : frames) {
        auto view = std::make_shared<ImageView>(f);
        view->setImage(stretched);
        root->view()->addSubview(view);
    }
    for (double scale : {1.0, 1.5, 2.0, 3.0}) {
        Renderer atScale({scale, false, "12:00", false});
        auto picture = atScale.render(*window);
        if (scale == 1.5) {
            EXPECT_TRUE(picture->writePNG(std::string(BREVANO_BINARY_DIR) + "/render-shots/stretched.png"));
        }
        int off = 0;
        for (const auto& f : frames) {
            // Every pixel wholly inside the picture.
            for (int y = int(std::ceil(f.y() * scale)) + 1; y < int(std::floor(f.maxY() * scale)) - 1; ++y)
                for (int x = int(std::ceil(f.x() * scale)) + 1; x < int(std::floor(f.maxX() * scale)) - 1; ++x)
                    if (!near(picture->pixel(x, y), rgb(40, 200, 60), 2)) ++off;
        }
        EXPECT_EQ(off, 0) << "scale " << scale;
    }
}

TEST_F(RendererTest, TabsNavigationBarAndSwitches) {
    std::vector<std::shared_ptr<ViewController>> tabs;
    for (const char* name : {"首页", "消息"}) {
        auto screen = std::make_shared<ViewController>();
        screen->setTitle(name);
        screen->view()->setBackgroundColor(Color::whiteColor());
        auto nav = NavigationController::withRoot(screen);
        nav->tabBarItem().setTitle(name);
        nav->tabBarItem().setImage(Image::placeholder("tab", {24, 24}));
        tabs.push_back(nav);
    }
    tabs[1]->tabBarItem().setBadgeValue("3");
    auto tab = std::make_shared<TabBarController>();
    tab->setViewControllers(tabs);
    window = ui::testing::showInWindow(tab);
    auto on = std::make_shared<Switch>(Rect{20, 100, 51, 31});
    on->setOn(true);
    tabs[0]->childViewControllers().front()->view()->addSubview(on);
    draw("tabs");
    EXPECT_TRUE(near(at(28, 115), rgb(77, 217, 99)));  // the switch's green track
    EXPECT_TRUE(near(at(5, 40), rgb(247, 247, 247)));  // the navigation bar
    EXPECT_TRUE(near(at(5, 5), rgb(247, 247, 247)));   // behind the status bar too
    // The selected tab's title in the tint colour, the other in grey.
    auto inked = [&](double x0, double x1, double y0, double y1, auto pred) {
        for (double y = y0; y < y1; y += 0.5)
            for (double x = x0; x < x1; x += 0.5)
                if (pred(at(x, y))) return true;
        return false;
    };
    auto blue = [](std::array<uint8_t, 4> p) { return p[2] > 200 && p[0] < 80; };
    EXPECT_TRUE(inked(40, 120, 550, 566, blue));
    EXPECT_FALSE(inked(200, 280, 550, 566, blue));
}

TEST_F(RendererTest, DisplayListHashFollowsWhatShows) {
    auto label = std::make_shared<Label>(Rect{10, 10, 100, 20});
    label->setText("一");
    root->view()->addSubview(label);
    uint64_t first = renderer.record(*window).hash();
    EXPECT_EQ(renderer.record(*window).hash(), first);
    label->setText("二");
    uint64_t second = renderer.record(*window).hash();
    EXPECT_NE(second, first);
    label->setTextColor(Color::redColor());
    EXPECT_NE(renderer.record(*window).hash(), second);
}

TEST_F(RendererTest, SnapshotOfOneViewInItsOwnCoordinates) {
    // Left half red, right half a blue subview; the view sits away from the window's corner.
    auto v = add({50, 70, 30, 20}, Color::redColor());
    add({15, 0, 15, 20}, Color::blueColor(), v);
    Renderer renderer;
    auto whole = renderer.snapshot(*v, 1);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->pixelWidth(), 30);
    EXPECT_EQ(whole->pixelHeight(), 20);
    EXPECT_EQ(whole->pixel(2, 10), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(whole->pixel(27, 10), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    auto doubled = renderer.snapshot(*v, 2);
    EXPECT_EQ(doubled->size(), (Size{30, 20}));
    EXPECT_EQ(doubled->pixelWidth(), 60);
    // Only a rectangle drawn: the rest stays transparent, the picture keeps the view's size.
    auto part = renderer.snapshot(*v, 1, Rect{10, 0, 10, 20});
    EXPECT_EQ(part->pixel(2, 10)[3], 0);
    EXPECT_EQ(part->pixel(12, 10), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(part->pixel(17, 10), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(part->pixel(25, 10)[3], 0);
}

}  // namespace
