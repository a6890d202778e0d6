// What a person editing a text field sees and touches: the keyboard panel's drawn keys type what
// they say, a single-line field wider in text than in frame keeps its caret in view, and so does a
// text view taller in text than in frame.
#include <gtest/gtest.h>

#include "BuildPaths.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/Utf16.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;
using ui::render::DisplayList;
using ui::render::DrawOp;
using ui::render::Renderer;

namespace {

const Color kCaretColor = Color::rgba(0, 122.0 / 255, 1);

class EditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::setUp();
        TextMetrics::setCurrent(std::make_shared<PangoTextMetrics>());
        root = std::make_shared<ViewController>();
        root->view()->setBackgroundColor(Color::gray(0.95));
        window = ui::testing::showInWindow(root);
    }
    std::shared_ptr<TextField> addField(const Rect& frame) {
        auto f = std::make_shared<TextField>(frame);
        f->setBorderStyle(TextBorderStyle::RoundedRect);
        root->view()->addSubview(f);
        return f;
    }
    void keep(const std::string& name) {
        auto dir = std::filesystem::path(BREVANO_BINARY_DIR) / "render-shots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(renderer.writePNG(*window, (dir / (name + ".png")).string()));
    }
    // The drawn ops of a kind, their rectangles' top left in window points.
    static Point topLeft(const DrawOp& op) { return op.ctm.apply(op.rect.origin); }

    Renderer renderer;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
};

// Each drawn key shows its label, and a click on the label types it as the real keyboard would.
TEST_F(EditingTest, AClickOnADrawnKeyTypesItsLabelIntoTheFocusedField) {
    auto field = addField({20, 80, 280, 36});
    field->setReturnKeyType(ReturnKeyType::Done);
    int returns = 0;
    field->addTarget(
        std::weak_ptr<void>(root), [&](Control&) { ++returns; }, EditingDidEndOnExit);
    auto under = Button::withType(ButtonType::Custom);
    under->setFrame({0, 400, 320, 100});
    int coveredTaps = 0;
    under->addTarget(
        std::weak_ptr<void>(root), [&](Control&) { ++coveredTaps; }, TouchUpInside);
    root->view()->addSubview(under);
    ASSERT_TRUE(ui::testing::tap(field));

    DisplayList list = renderer.record(*window);
    auto drawnLabel = [&](const std::string& label) -> std::optional<Point> {
        for (auto& op : list.ops)
            if (op.kind == DrawOp::Kind::Text && op.text == label) return topLeft(op);
        return std::nullopt;
    };
    auto keys = keyboard::keys(ReturnKeyType::Done);
    ASSERT_EQ(keys.size(), 10u + 10 + 9 + 7 + 3);
    for (auto& key : keys) {
        auto at = drawnLabel(key.label);
        ASSERT_TRUE(at) << key.label << " is not drawn";
        EXPECT_TRUE(key.frame.contains({at->x + 1, at->y + 1})) << key.label << " is drawn off its key";
    }
    keep("keyboard-labels");

    // Clicked where the label is drawn: typed, deleted, spaced, returned.
    auto click = [&](const std::string& label) {
        auto at = drawnLabel(label);
        ASSERT_TRUE(at) << label;
        window->touchDown({at->x + 2, at->y + 4});
        window->touchUp({at->x + 2, at->y + 4});
        ui::testing::runUntilIdle();
    };
    for (auto label : {"h", "i", "空格", "7", "x", "删除", "完成"}) click(label);
    EXPECT_EQ(field->text(), "hi 7");
    EXPECT_EQ(returns, 1);
    // The driver types through the same keys.
    EXPECT_TRUE(ui::testing::tapKey("0"));
    EXPECT_EQ(field->text(), "hi 70");
    // A finger lifted off another key types nothing; the panel covers the button beneath it.
    Rect q = keys[10].frame, w = keys[11].frame;
    window->touchDown(q.center());
    window->touchUp(w.center());
    EXPECT_EQ(field->text(), "hi 70");
    window->touchDown({5, TextInput::keyboardFrame().y() + 2});
    window->touchUp({5, TextInput::keyboardFrame().y() + 2});
    EXPECT_FALSE(ui::testing::tap(under, Point{160, 50}));
    EXPECT_EQ(coveredTaps, 0);
    EXPECT_EQ(field->text(), "hi 70");
    keep("keyboard-typed");

    // Without a text input being edited there is no panel: the button takes the touch again.
    field->resignFirstResponder();
    ui::testing::runUntilIdle();
    EXPECT_FALSE(ui::testing::tapKey("a"));
    EXPECT_TRUE(ui::testing::tap(under, Point{160, 50}));
    EXPECT_EQ(coveredTaps, 1);
}

// One editing step of a field: typing character by character, a paste (one insertion), deletions
// or caret moves.
struct Step {
    enum Kind { Type, Paste, Delete, Left, Right } kind;
    std::string text;  // typed or pasted
    int count = 0;     // deletions or moves
};

// Does the step in a text field or view: typed a character at a time, pasted at once.
template <typename Input>
void apply(Input& input, const Step& s) {
    switch (s.kind) {
        case Step::Type:
            for (size_t i = 0; i < s.text.size();) {
                size_t n = 1;
                while (i + n < s.text.size() && (static_cast<unsigned char>(s.text[i + n]) & 0xC0) == 0x80) ++n;
                input.insertText(s.text.substr(i, n));
                i += n;
            }
            break;
        case Step::Paste:
            input.insertText(s.text);
            break;
        case Step::Delete:
            for (int i = 0; i < s.count; ++i) input.deleteBackward();
            break;
        case Step::Left:
        case Step::Right:
            input.moveCaret(s.kind == Step::Left ? -s.count : s.count);
            break;
    }
}

struct CaretCase {
    const char* name;
    double width;
    bool secure = false;
    std::vector<Step> steps;
};

void PrintTo(const CaretCase& c, std::ostream* os) { *os << c.name; }

class CaretTest : public EditingTest, public ::testing::WithParamInterface<CaretCase> {};

// After every step the caret is drawn inside the field's text area, where the drawn text has the
// character before it; moved to the text's start it is at the area's left edge, and typed at the end
// of a text wider than the field it is at the right edge.
TEST_P(CaretTest, TheCaretStaysInTheFieldWhateverIsTypedPastedOrDeleted) {
    const CaretCase& c = GetParam();
    auto field = addField({10, 80, c.width, 36});
    field->setSecureTextEntry(c.secure);
    ASSERT_TRUE(ui::testing::tap(field));
    Rect area = field->textRect();
    Point areaTopLeft = field->convertPoint(area.origin, nullptr);
    int step = 0;
    for (const Step& s : c.steps) {
        apply(*field, s);
        ++step;
        DisplayList list = renderer.record(*window);
        std::optional<Rect> caret;
        std::optional<double> textX;
        for (auto& op : list.ops) {
            if (op.kind == DrawOp::Kind::Fill && op.color == kCaretColor) caret = Rect{topLeft(op), op.rect.size};
            double y = topLeft(op).y;
            if (op.kind == DrawOp::Kind::Text && y >= field->frame().minY() && y < field->frame().maxY())
                textX = topLeft(op).x;
        }
        ASSERT_TRUE(caret) << c.name << " step " << step;
        EXPECT_GE(caret->minX(), areaTopLeft.x - 1e-9) << c.name << " step " << step;
        EXPECT_LE(caret->maxX(), areaTopLeft.x + area.width() + 1e-9) << c.name << " step " << step;
        if (!field->hasText()) continue;
        ASSERT_TRUE(textX) << c.name << " step " << step;
        // The caret stands right after the drawn characters before it.
        std::string shown = field->displayedText();
        size_t caretIndex = field->selectedRange().location;
        std::string before = shown.substr(0, platform::utf16IndexToByteOffset(shown, caretIndex));
        EXPECT_NEAR(caret->minX(), *textX + TextMetrics::sizeOf(before, field->font()).width, 0.01)
            << c.name << " step " << step;
        double textWidth = TextMetrics::sizeOf(shown, field->font()).width;
        if (textWidth > area.width() - caret->width()) {
            if (caretIndex == 0) {
                EXPECT_NEAR(caret->minX(), areaTopLeft.x, 0.01) << c.name << " step " << step;
            }
            if (caretIndex == platform::utf16Length(shown)) {
                EXPECT_NEAR(caret->maxX(), areaTopLeft.x + area.width(), 0.01) << c.name << " step " << step;
            }
        }
    }
    keep(std::string("caret-") + c.name);
}

const std::string kLong = "shanghai-jiaotong-university-2015";
const std::string kChinese = "北京大学光华管理学院会计学专业硕士";

INSTANTIATE_TEST_SUITE_P(
    Fields, CaretTest,
    ::testing::Values(
        CaretCase{"typed_narrow", 80, false, {{Step::Type, kLong}}},
        CaretCase{"typed_wide_fits", 280, false, {{Step::Type, "short"}}},
        CaretCase{"typed_chinese", 140, false, {{Step::Type, kChinese}}},
        CaretCase{"pasted", 120, false, {{Step::Paste, kLong}, {Step::Paste, kChinese}}},
        CaretCase{
            "deleted_back_to_fit", 120, false, {{Step::Paste, kLong}, {Step::Delete, "", 5}, {Step::Delete, "", 25}}},
        CaretCase{"caret_left_to_start_and_back",
                  100,
                  false,
                  {{Step::Paste, kLong},
                   {Step::Left, "", 3},
                   {Step::Left, "", 40},
                   {Step::Right, "", 2},
                   {Step::Right, "", 40}}},
        CaretCase{"typed_in_the_middle",
                  100,
                  false,
                  {{Step::Paste, kChinese}, {Step::Left, "", 12}, {Step::Type, "abcdefghij"}, {Step::Delete, "", 8}}},
        CaretCase{"secure", 90, true, {{Step::Type, "password-longer-than-the-field"}, {Step::Left, "", 30}}}),
    [](const ::testing::TestParamInfo<CaretCase>& info) { return std::string(info.param.name); });

struct TextViewCaretCase {
    const char* name;
    Rect frame;
    double fontSize;
    std::vector<Step> steps;
};

void PrintTo(const TextViewCaretCase& c, std::ostream* os) { *os << c.name; }

class TextViewCaretTest : public EditingTest, public ::testing::WithParamInterface<TextViewCaretCase> {};

// After every step the caret is drawn inside the text view's frame, where the drawn text has it;
// at the end of a text taller than the view the view shows the text's end, at its start its top.
TEST_P(TextViewCaretTest, TheCaretStaysInTheViewWhateverIsTypedDeletedOrMoved) {
    const TextViewCaretCase& c = GetParam();
    auto view = std::make_shared<TextView>(c.frame);
    view->setFont(Font::systemFont(c.fontSize));
    root->view()->addSubview(view);
    ASSERT_TRUE(ui::testing::tap(view));
    const Rect frame = view->convertRect(view->bounds(), nullptr);
    int step = 0;
    for (const Step& s : c.steps) {
        apply(*view, s);
        ++step;
        std::optional<Rect> caret;
        std::optional<Point> textAt;
        for (auto& op : renderer.record(*window).ops) {
            if (op.kind == DrawOp::Kind::Fill && op.color == kCaretColor) caret = Rect{topLeft(op), op.rect.size};
            if (op.kind == DrawOp::Kind::Text && op.text == view->text()) textAt = topLeft(op);
        }
        ASSERT_TRUE(caret) << c.name << " step " << step;
        EXPECT_GE(caret->minY(), frame.minY() - 1e-9) << c.name << " step " << step;
        EXPECT_LE(caret->maxY(), frame.maxY() + 1e-9) << c.name << " step " << step;
        EXPECT_GE(caret->minX(), frame.minX() - 1e-9) << c.name << " step " << step;
        EXPECT_LE(caret->maxX(), frame.maxX() + 1e-9) << c.name << " step " << step;
        if (!view->hasText()) continue;
        // The caret stands where the drawn text's layout puts the character after it.
        ASSERT_TRUE(textAt) << c.name << " step " << step;
        TextStyle style;
        style.font = view->font();
        const size_t index = view->selectedRange().location;
        const CaretPlace place = TextMetrics::current()->caretPlace(
            view->text(), style,
            view->bounds().width() - view->textContainerInset().left - view->textContainerInset().right, index);
        EXPECT_NEAR(caret->minY(), textAt->y + place.top, 0.01) << c.name << " step " << step;
        EXPECT_NEAR(caret->minX(), std::min(textAt->x + place.x, frame.maxX() - caret->width()), 0.01)
            << c.name << " step " << step;
        if (view->contentSize().height > frame.height()) {
            if (index == platform::utf16Length(view->text())) {
                EXPECT_EQ(view->contentOffset().y, view->maximumContentOffset().y) << c.name << " step " << step;
            }
            if (index == 0) {
                EXPECT_EQ(view->contentOffset().y, 0) << c.name << " step " << step;
            }
        }
    }
    keep(std::string("text-view-caret-") + c.name);
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

const std::string kSentence = "考研英语的阅读理解每天做两篇，再把长难句抄下来分析。";

INSTANTIATE_TEST_SUITE_P(TextViews, TextViewCaretTest,
                         ::testing::Values(
                             // One line high, as a question's answer bar.
                             TextViewCaretCase{"one_line",
                                               {44, 100, 210, 36},
                                               15,
                                               {{Step::Type, kSentence + kSentence},
                                                {Step::Delete, "", 12},
                                                {Step::Left, "", 100},
                                                {Step::Right, "", 20},
                                                {Step::Type, "abc"},
                                                {Step::Right, "", 100}}},
                             // At its full height, as the chat's growing input with a long text.
                             TextViewCaretCase{"full_height",
                                               {50, 100, 172, 200},
                                               16,
                                               {{Step::Paste, repeated(kSentence, 24)},
                                                {Step::Type, "最后一句"},
                                                {Step::Left, "", 700},
                                                {Step::Right, "", 300},
                                                {Step::Delete, "", 40},
                                                {Step::Right, "", 700}}}),
                         [](const ::testing::TestParamInfo<TextViewCaretCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
