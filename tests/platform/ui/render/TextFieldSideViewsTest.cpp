// A text field with views at its sides (the blank margins forms give their fields) draws its text
// between them, before and while it is edited.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/ui/TextInput.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;
using ui::render::DrawOp;

namespace {

// Where the text is drawn, in window points; none when it is not.
std::optional<Point> drawnAt(Window& window, const std::string& text) {
    for (const auto& op : render::Renderer().record(window).ops)
        if (op.kind == DrawOp::Kind::Text && op.text == text) return op.ctm.apply(op.rect.origin);
    return std::nullopt;
}

TEST(TextFieldSideViews, TheTextIsDrawnBetweenTheViewsAtTheFieldsEdges) {
    ui::testing::setUp();
    TextMetrics::setCurrent(std::make_shared<PangoTextMetrics>());
    auto root = std::make_shared<ViewController>();
    auto window = ui::testing::showInWindow(root);
    struct Case {
        const char* name;
        bool left, right;
    } cases[] = {{"both", true, true}, {"right only", false, true}, {"left only", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect frame{20, 80, 280, 40};
        auto field = std::make_shared<TextField>(frame);
        field->layer().borderWidth = 1;
        field->setText("我的备考群");
        // Made at the origin, as forms make them: the field puts them at its edges.
        if (c.left) field->setLeftView(std::make_shared<View>(Rect{0, 0, 5, 40}));
        if (c.right) field->setRightView(std::make_shared<View>(Rect{0, 0, 5, 40}));
        field->setLeftViewMode(TextFieldViewMode::Always);
        field->setRightViewMode(TextFieldViewMode::Always);
        root->view()->addSubview(field);
        if (c.right) {
            EXPECT_EQ(field->rightView()->frame(), (Rect{275, 0, 5, 40}));
        }
        const double textLeft = frame.x() + (c.left ? 5 : 0), textRight = frame.maxX() - (c.right ? 5 : 0);
        EXPECT_EQ(field->convertRect(field->textRect(), nullptr), (Rect{textLeft, 80, textRight - textLeft, 40}));

        auto shown = drawnAt(*window, "我的备考群");
        ASSERT_TRUE(shown);
        EXPECT_NEAR(shown->x, textLeft, 0.5);
        EXPECT_TRUE(frame.contains(*shown));

        // Typed over: the new text where the old one was, the caret after it inside the field.
        ASSERT_TRUE(ui::testing::type(field, "\b\b\b\b\b考研冲刺群"));
        auto typed = drawnAt(*window, "考研冲刺群");
        ASSERT_TRUE(typed);
        EXPECT_NEAR(typed->x, textLeft, 0.5);
        auto caret = field->caretRect();
        ASSERT_TRUE(caret);
        EXPECT_GT(caret->minX(), textLeft - frame.x());
        EXPECT_LE(caret->maxX(), textRight - frame.x());
        field->resignFirstResponder();
        field->removeFromSuperview();
    }
}

}  // namespace
