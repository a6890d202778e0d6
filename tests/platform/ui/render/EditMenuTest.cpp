// The edit menu as a person meets it over a list: it goes once the finger does anything else, and
// a press held long enough to bring it no longer scrolls the list.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;
using ui::render::DrawOp;
using ui::render::Renderer;

namespace {

namespace t = ui::testing;

// A list of 40 rows under a text field and a button; a long press on a row shows the menu over it,
// as a chat does over a message.
class MenuListScreen : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    std::shared_ptr<TableView> table;
    std::shared_ptr<TextField> field;
    std::shared_ptr<Button> button;
    std::vector<std::string> picked;
    std::vector<int64_t> selected;
    int buttonTaps = 0;

    void viewDidLoad() override {
        auto self = std::static_pointer_cast<MenuListScreen>(ViewController::self());
        table = std::make_shared<TableView>(Rect{0, 0, 320, 400});
        table->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
        table->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
        view()->addSubview(table);
        field = std::make_shared<TextField>(Rect{10, 410, 200, 30});
        view()->addSubview(field);
        button = Button::withType(ButtonType::Custom);
        button->setFrame({220, 410, 90, 30});
        button->setTitle("发送");
        button->addTarget(
            std::weak_ptr<void>(self), [this](Control&) { ++buttonTaps; }, TouchUpInside);
        view()->addSubview(button);
        auto press = std::make_shared<LongPressGestureRecognizer>();
        press->addTarget(self, &MenuListScreen::pressed);
        table->addGestureRecognizer(press);
    }
    void pressed(GestureRecognizer& g) {
        if (g.state() != GestureRecognizer::State::Began) return;
        auto row = table->indexPathForRowAtPoint(g.locationInView(table.get()));
        auto cell = row ? table->cellForRow(*row) : nullptr;
        if (!cell) return;
        auto& menu = MenuController::shared();
        const int64_t r = row->row;
        menu.setMenuItems({{"复制", [this, r] { picked.push_back("copy " + std::to_string(r)); }},
                           {"删除", [this, r] { picked.push_back("delete " + std::to_string(r)); }}});
        menu.setTargetRect(cell->frame(), table);
        menu.setMenuVisible(true, true);
    }
    int64_t numberOfRows(TableView&, int64_t) override { return 40; }
    std::shared_ptr<TableViewCell> cellForRow(TableView& t, IndexPath ip) override {
        auto cell = t.dequeueReusableCell("row", ip);
        cell->textLabel()->setText("第" + std::to_string(ip.row) + "行");
        return cell;
    }
    void didSelectRow(TableView& t, IndexPath ip) override {
        selected.push_back(ip.row);
        t.deselectRow(ip, true);
    }
};

class EditMenuTest : public ::testing::Test {
public:
    void SetUp() override {
        t::setUp();
        TextMetrics::setCurrent(std::make_shared<PangoTextMetrics>());
        auto below = std::make_shared<ViewController>();
        nav = NavigationController::withRoot(below);
        t::showInWindow(nav);
        screen = std::make_shared<MenuListScreen>();
        nav->pushViewController(screen, false);
        t::runUntilIdle();
    }
    std::shared_ptr<TableViewCell> row(int64_t r) const { return screen->table->cellForRow(IndexPath::forRow(r, 0)); }
    // Whether the window draws the menu's item.
    bool drawn(const std::string& title) const {
        for (const auto& op : Renderer().record(*t::keyWindow()).ops)
            if (op.kind == DrawOp::Kind::Text && op.text == title) return true;
        return false;
    }

    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<MenuListScreen> screen;
};

struct Dismissal {
    const char* name;
    std::function<void(EditMenuTest&, MenuListScreen&)> act;
    std::function<void(MenuListScreen&)> check;  // what the finger did besides
};

void PrintTo(const Dismissal& d, std::ostream* os) { *os << d.name; }

class MenuDismissalTest : public EditMenuTest, public ::testing::WithParamInterface<Dismissal> {};

// The menu over row 3 goes, is drawn no more and cannot be picked; what went down outside it still
// reaches what it touched.
TEST_P(MenuDismissalTest, TheMenuGoesAndItsItemsActOnNothing) {
    const Dismissal& d = GetParam();
    ASSERT_TRUE(t::longPress(row(3)));
    auto& menu = MenuController::shared();
    ASSERT_TRUE(menu.isMenuVisible());
    ASSERT_TRUE(drawn("复制"));
    d.act(*this, *screen);
    t::runUntilIdle();
    EXPECT_FALSE(menu.isMenuVisible()) << d.name;
    EXPECT_FALSE(drawn("复制")) << d.name;
    EXPECT_FALSE(t::tapMenuItem("删除")) << d.name;
    EXPECT_TRUE(screen->picked.empty()) << d.name;
    if (d.check) d.check(*screen);
}

INSTANTIATE_TEST_SUITE_P(
    Menu, MenuDismissalTest,
    ::testing::Values(
        Dismissal{"tap_on_another_row", [](EditMenuTest& f, MenuListScreen&) { ASSERT_TRUE(t::tap(f.row(6))); },
                  [](MenuListScreen& s) { EXPECT_EQ(s.selected, std::vector<int64_t>{6}); }},
        Dismissal{"tap_on_a_button", [](EditMenuTest&, MenuListScreen& s) { ASSERT_TRUE(t::tap(s.button)); },
                  [](MenuListScreen& s) { EXPECT_EQ(s.buttonTaps, 1); }},
        Dismissal{"list_dragged",
                  [](EditMenuTest&, MenuListScreen& s) {
                      ASSERT_TRUE(t::drag(s.table, {160, 300}, 0, -120));
                  },
                  [](MenuListScreen& s) { EXPECT_GT(s.table->contentOffset().y, 0); }},
        Dismissal{"list_scrolled_by_the_screen",
                  [](EditMenuTest&, MenuListScreen& s) {
                      s.table->setContentOffset({0, 200}, true);
                  },
                  nullptr},
        Dismissal{"text_field_takes_the_keyboard",
                  [](EditMenuTest&, MenuListScreen& s) { ASSERT_TRUE(t::tap(s.field)); },
                  [](MenuListScreen& s) { EXPECT_TRUE(s.field->isFirstResponder()); }},
        Dismissal{"screen_goes", [](EditMenuTest& f, MenuListScreen&) { f.nav->popViewController(false); }, nullptr}),
    [](const ::testing::TestParamInfo<Dismissal>& info) { return std::string(info.param.name); });

// An item acts once, on the row the menu was shown for, and the menu goes with it.
TEST_F(EditMenuTest, AnItemActsOnTheRowPressed) {
    ASSERT_TRUE(t::longPress(row(4)));
    ASSERT_TRUE(t::tapMenuItem("删除"));
    EXPECT_EQ(screen->picked, std::vector<std::string>{"delete 4"});
    EXPECT_FALSE(MenuController::shared().isMenuVisible());
    EXPECT_TRUE(screen->selected.empty());
}

// A finger held still until the menu came and then drawn on does not scroll the list (the press
// took the touch); a finger that moves at once scrolls it and brings no menu.
TEST_F(EditMenuTest, APressThatBroughtTheMenuDoesNotScroll) {
    auto& window = *t::keyWindow();
    const Point start = row(5)->convertPoint(row(5)->bounds().center(), nullptr);
    window.touchDown(start);
    t::advance(0.3);
    window.touchMove({start.x, start.y - 4});
    t::advance(0.3);
    ASSERT_TRUE(MenuController::shared().isMenuVisible());
    // The press took the touch from the row: it is not highlighted under the menu.
    EXPECT_FALSE(row(5)->isHighlighted());
    for (int step = 1; step <= 10; ++step) {
        window.touchMove({start.x, start.y - 4 - 12 * step});
        t::advance(0.05);
    }
    window.touchUp({start.x, start.y - 124});
    t::runUntilIdle();
    EXPECT_EQ(screen->table->contentOffset().y, 0);
    EXPECT_TRUE(MenuController::shared().isMenuVisible());
    EXPECT_TRUE(screen->selected.empty());

    MenuController::shared().setMenuVisible(false, false);
    ASSERT_TRUE(t::drag(screen->table, {160, 300}, 0, -120));
    t::advance(1);
    EXPECT_GT(screen->table->contentOffset().y, 0);
    EXPECT_FALSE(MenuController::shared().isMenuVisible());
}

}  // namespace
