// The view tree: geometry, hit testing, the responder chain, touches, controls and recognisers.
#include <gtest/gtest.h>

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;

namespace {

// Fixture for the view tests. Each test gets a new root controller already shown in its own
// window, so views added through add() take part in hit testing and touch delivery at once.
class ViewTest : public ::testing::Test {
protected:
    // The testing environment is reset first, so the root controller and window are built on the
    // fresh state. The returned window is the one whose hitTest and touches the tests use.
    void SetUp() override {
        ui::testing::setUp();
        root = std::make_shared<ViewController>();
        window = ui::testing::showInWindow(root);
    }
    // Attaches the new view to the given parent, or to the root controller's view when the parent
    // is null, and returns it so nested views can be built in one line each.
    std::shared_ptr<View> add(const Rect& frame, const std::shared_ptr<View>& parent = nullptr) {
        auto v = std::make_shared<View>(frame);
        (parent ? parent : root->view())->addSubview(v);
        return v;
    }
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Window> window;
};

// Worked numbers: inner is 50×50 at (5,5) inside outer, so its centre in outer's space is (5+25,
// 5+25) = (30,30).
TEST_F(ViewTest, FrameBoundsCentreAndConversion) {
    auto outer = add({10, 20, 200, 100});
    auto inner = add({5, 5, 50, 50}, outer);
    EXPECT_EQ(inner->center(), (Point{30, 30}));
    outer->setBounds({0, 10, 200, 100});  // scrolled down by 10
    // Inner's origin maps to x = 10 + 5 = 15 and y = 20 + 5 − 10 = 15, because the bounds origin
    // of 10 shifts outer's content up. The second call reverses the mapping.
    EXPECT_EQ(inner->convertPoint({0, 0}, nullptr), (Point{15, 15}));
    EXPECT_EQ(inner->convertPointFrom({15, 15}, nullptr), (Point{0, 0}));
    inner->setCenter({100, 50});
    // A 50×50 view centred on (100,50) has its origin at (100−25, 50−25).
    EXPECT_EQ(inner->frame(), (Rect{75, 25, 50, 50}));
    outer->setTag(7);
    inner->setTag(8);
    // The search goes through the subtree and passes outer, whose tag differs, to find inner two
    // levels down.
    EXPECT_EQ(root->view()->viewWithTag(8), inner);
}

// Outer grows by 100 in width and 50 in height. The flexible-size view takes all of it (80+100,
// 80+50) and keeps its margins. The view with a flexible left margin moves from x 80 to 180 and
// keeps its size.
TEST_F(ViewTest, AutoresizingFollowsSuperviewSize) {
    auto outer = add({0, 0, 100, 100});
    auto fill = add({10, 10, 80, 80}, outer);
    fill->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    auto pinned = add({80, 0, 20, 20}, outer);
    pinned->setAutoresizingMask(FlexibleLeftMargin);
    outer->setFrame({0, 0, 200, 150});
    EXPECT_EQ(fill->frame(), (Rect{10, 10, 180, 130}));
    EXPECT_EQ(pinned->frame(), (Rect{180, 0, 20, 20}));
}

// Each case builds a fresh parent and child, applies one change, and checks whether the window's
// hit test lands on the child. (60,60) lies inside both views, and (140,140) lies only in the
// child's overhang.
TEST_F(ViewTest, HitTestingHonoursHiddenAlphaInteractionAndClipping) {
    struct Case {
        const char* name;
        std::function<void(View& parent, View& child)> change;
        Point point;  // window coordinates
        bool childHit;
    };
    std::vector<Case> cases = {
        {"plain", [](View&, View&) {}, {60, 60}, true},
        {"hidden", [](View&, View& c) { c.setHidden(true); }, {60, 60}, false},
        {"alpha 0", [](View&, View& c) { c.setAlpha(0); }, {60, 60}, false},
        {"alpha 0.02", [](View&, View& c) { c.setAlpha(0.02); }, {60, 60}, true},
        {"no interaction", [](View&, View& c) { c.setUserInteractionEnabled(false); }, {60, 60}, false},
        {"parent without interaction", [](View& p, View&) { p.setUserInteractionEnabled(false); }, {60, 60}, false},
        {"parent hidden", [](View& p, View&) { p.setHidden(true); }, {60, 60}, false},
        // The child sticks out of its parent (0..100) to 150.
        {"outside unclipped parent", [](View&, View&) {}, {140, 140}, true},
        {"outside clipping parent", [](View& p, View&) { p.setClipsToBounds(true); }, {140, 140}, false},
        {"outside masking layer", [](View& p, View&) { p.layer().masksToBounds = true; }, {140, 140}, false},
    };
    // Removing the parent at the end of each case keeps earlier cases' views from lying in front
    // of the next case's views.
    for (auto& c : cases) {
        auto parent = add({0, 0, 100, 100});
        auto child = add({50, 50, 100, 100}, parent);
        c.change(*parent, *child);
        auto hit = window->hitTest(c.point);
        EXPECT_EQ(hit == child, c.childHit) << c.name;
        parent->removeFromSuperview();
    }
    // The frontmost sibling wins.
    auto back = add({0, 0, 100, 100});
    // Both views share a frame. The one added last is frontmost until bringSubviewToFront reorders
    // them.
    auto front = add({0, 0, 100, 100});
    EXPECT_EQ(window->hitTest({10, 10}), front);
    root->view()->bringSubviewToFront(back);
    EXPECT_EQ(window->hitTest({10, 10}), back);
}

// Records each router event as "name:value". The info must hold a std::string under "k", otherwise
// at() throws std::out_of_range or any_cast throws std::bad_any_cast.
class Handler : public View {
public:
    using View::View;
    std::vector<std::string> events;
    // The override does not call the base version, so the event stops here and goes no further up
    // the chain.
    void routerEvent(const std::string& name, const UserInfo& info) override {
        events.push_back(name + ":" + std::any_cast<std::string>(info.at("k")));
    }
};

class RouterScreen : public ViewController {
public:
    std::vector<std::string> events;
    // Records only the name, so events with empty info are accepted.
    void routerEvent(const std::string& name, const UserInfo&) override { events.push_back(name); }
};

// The leaf has no handler of its own. Its event climbs to Handler, which keeps it, so the screen
// above sees nothing.
TEST_F(ViewTest, RouterEventsTravelUpTheChain) {
    auto screen = std::make_shared<RouterScreen>();
    auto w = ui::testing::showInWindow(screen);
    auto handler = std::make_shared<Handler>(Rect{0, 0, 100, 100});
    screen->view()->addSubview(handler);
    auto leaf = std::make_shared<View>(Rect{0, 0, 10, 10});
    handler->addSubview(leaf);
    leaf->routerEvent("tap", {{"k", std::string("v")}});
    EXPECT_EQ(handler->events, std::vector<std::string>{"tap:v"});
    EXPECT_TRUE(screen->events.empty());

    // Without a handler in between the screen gets it; past the screen it ends quietly.
    auto other = std::make_shared<View>(Rect{0, 0, 10, 10});
    screen->view()->addSubview(other);
    other->routerEvent("bubble", {});
    EXPECT_EQ(screen->events, std::vector<std::string>{"bubble"});
    // The chain continues from the controller to the window. The call on the window checks only
    // that an unhandled event raises nothing.
    EXPECT_EQ(screen->nextResponder(), w);
    w->routerEvent("nobody", {});
}

// Collects calls from controls and recognisers. pressed writes the State enum's integer value, so
// "press1" and "press3" depend on the enumerators' order.
class Target {
public:
    std::vector<std::string> calls;
    void clicked(Control&) { calls.push_back("clicked"); }
    // Later tests read 1 as began and 3 as ended.
    void pressed(GestureRecognizer& g) { calls.push_back("press" + std::to_string(int(g.state()))); }
};

// One target is a member function on TouchUpInside. The other is a lambda on TouchDown, tied to
// the same object through weak_ptr<void>. A single tap fires each of them once.
TEST_F(ViewTest, ButtonTargetActionsPerEventAndWeakTargets) {
    auto button = Button::withType(ButtonType::Custom);
    button->setFrame({10, 10, 100, 40});
    root->view()->addSubview(button);
    auto target = std::make_shared<Target>();
    button->addTarget(target, &Target::clicked, TouchUpInside);
    std::vector<std::string> downs;
    button->addTarget(
        std::weak_ptr<void>(target), [&](Control&) { downs.push_back("down"); }, TouchDown);

    EXPECT_TRUE(ui::testing::tap(button));
    EXPECT_EQ(target->calls, std::vector<std::string>{"clicked"});
    EXPECT_EQ(downs.size(), 1u);

    // Released far outside: no click.
    window->touchDown({20, 20});
    window->touchUp({300, 500});
    EXPECT_EQ(target->calls.size(), 1u);

    // Disabled: the touch goes to what lies below, and nothing fires.
    button->setEnabled(false);
    // Hit testing skips a disabled button, so the point lands on the root view behind it.
    EXPECT_EQ(window->hitTest({20, 20}), root->view());
    EXPECT_TRUE(ui::testing::tap(button));
    EXPECT_EQ(target->calls.size(), 1u);
    button->setEnabled(true);

    // A target that is gone is not called.
    target.reset();
    EXPECT_EQ(button->actionCount(TouchUpInside), 0u);
    // The tap still succeeds. Nothing is checked afterwards beyond the released target not being
    // called.
    EXPECT_TRUE(ui::testing::tap(button));
}

// Titles and colours are kept per state. Asking for a state with no title set gives the normal
// title.
TEST_F(ViewTest, ButtonContentPerState) {
    auto button = Button::withType(ButtonType::Custom);
    button->setTitle("关注");
    button->setTitle("已关注", StateSelected);
    button->setTitleColor(Color::redColor(), StateHighlighted);
    EXPECT_EQ(button->currentTitle(), "关注");
    // Selecting the button switches the current title, and the title label follows it.
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "已关注");
    EXPECT_EQ(button->titleLabel()->text(), "已关注");
    EXPECT_EQ(button->title(StateHighlighted), "关注");  // falls back on the normal state
    // Clearing the selected title makes the selected state fall back on the normal one.
    button->setTitle(std::nullopt, StateSelected);
    EXPECT_EQ(button->currentTitle(), "关注");
    EXPECT_EQ(button->titleColor(StateHighlighted), Color::redColor());
    // No colour was set for the disabled state, and white is what it answers here.
    EXPECT_EQ(button->titleColor(StateDisabled), Color::whiteColor());
}

// The panel's tap recogniser and the button's TouchUpInside share one target object. Counting both
// shows which one took each tap.
TEST_F(ViewTest, TapRecogniserAndControlPrecedence) {
    auto panel = add({0, 100, 320, 200});
    auto tapG = std::make_shared<TapGestureRecognizer>();
    auto target = std::make_shared<Target>();
    int taps = 0;
    tapG->addTarget(std::weak_ptr<void>(target), [&](GestureRecognizer& g) {
        // A recognised tap reaches its action in the Ended state.
        EXPECT_EQ(g.state(), GestureRecognizer::State::Ended);
        ++taps;
    });
    panel->addGestureRecognizer(tapG);
    auto button = Button::withType(ButtonType::Custom);
    button->setFrame({0, 0, 50, 50});
    button->addTarget(target, &Target::clicked, TouchUpInside);
    panel->addSubview(button);

    // The point lies outside the button's 50×50 corner, so the recogniser gets this tap.
    EXPECT_TRUE(ui::testing::tap(panel, Point{200, 100}));
    EXPECT_EQ(taps, 1);
    // The button keeps its tap from the panel's recogniser.
    EXPECT_TRUE(ui::testing::tap(button));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(target->calls.size(), 1u);
    // A touch that moves away is no tap.
    EXPECT_TRUE(ui::testing::drag(panel, {100, 100}, 0, 40));
    EXPECT_EQ(taps, 1);
    // The view is gone: its recogniser dies with it.
    std::weak_ptr<GestureRecognizer> weak = tapG;
    tapG.reset();
    panel->removeFromSuperview();
    panel.reset();
    EXPECT_TRUE(weak.expired());
}

// A tap recogniser takes the taps it recognises from the views below it (a table's row is not
// selected), but not a text input's, which takes the focus as a control keeps its tap.
TEST_F(ViewTest, ATapRecogniserTakesTheTapsBelowItButATextInputs) {
    // Returns five rows for any section. Every cell comes from the "row" reuse identifier.
    struct Rows : TableViewDataSource {
        int64_t numberOfRows(TableView&, int64_t) override { return 5; }
        std::shared_ptr<TableViewCell> cellForRow(TableView& t, IndexPath ip) override {
            return t.dequeueReusableCell("row", ip);
        }
    };
    // The table covers the top 300 points of the panel, and the text view sits below it at y 320.
    // Both lie under the panel's recogniser.
    auto panel = add({0, 0, 320, 500});
    auto rows = std::make_shared<Rows>();
    auto table = std::make_shared<TableView>(Rect{0, 0, 320, 300});
    table->setDataSource(rows);
    panel->addSubview(table);
    auto input = std::make_shared<TextView>(Rect{10, 320, 300, 60});
    panel->addSubview(input);
    auto tapG = std::make_shared<TapGestureRecognizer>();
    auto target = std::make_shared<Target>();
    int taps = 0;
    tapG->addTarget(std::weak_ptr<void>(target), [&](GestureRecognizer&) { ++taps; });
    panel->addGestureRecognizer(tapG);

    ASSERT_TRUE(ui::testing::tap(table->cellForRow(IndexPath::forRow(2, 0))));
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
    // The row is left with no pressed look either, not just unselected.
    EXPECT_FALSE(table->cellForRow(IndexPath::forRow(2, 0))->isHighlighted());
    ASSERT_TRUE(ui::testing::tap(input));
    EXPECT_EQ(taps, 1);
    // The text input still takes the focus, although the recogniser sits on its ancestor.
    EXPECT_TRUE(input->isFirstResponder());
}

// The single-tap recogniser sits on the root view and the double-tap one on the pager inside it.
// Because single depends on double failing, it fires only once double gives up.
TEST_F(ViewTest, SingleTapWaitsForTheDoubleTapToFail) {
    auto pager = add({0, 0, 320, 400});
    auto target = std::make_shared<Target>();
    std::vector<std::string> got;
    auto single = std::make_shared<TapGestureRecognizer>();
    single->addTarget(std::weak_ptr<void>(target), [&](GestureRecognizer&) { got.push_back("single"); });
    auto dbl = std::make_shared<TapGestureRecognizer>();
    dbl->setNumberOfTapsRequired(2);
    dbl->addTarget(std::weak_ptr<void>(target), [&](GestureRecognizer&) { got.push_back("double"); });
    root->view()->addGestureRecognizer(single);
    pager->addGestureRecognizer(dbl);
    single->requireGestureRecognizerToFail(dbl);

    ui::testing::tap(pager);
    EXPECT_TRUE(got.empty());  // the double tap may still come
    // Within 0.4 s the double tap gives up waiting for a second tap, and only then does the single
    // tap fire.
    ui::testing::advance(0.4);
    EXPECT_EQ(got, std::vector<std::string>{"single"});

    ui::testing::tap(pager);
    ui::testing::advance(0.1);
    // A second tap 0.1 s later completes the double. Since the double succeeded, the single tap
    // never fires, so no second "single" appears.
    ui::testing::tap(pager);
    ui::testing::advance(1);
    EXPECT_EQ(got, (std::vector<std::string>{"single", "double"}));
}

TEST_F(ViewTest, LongPressBeginsOnceAfterMinimumDuration) {
    auto cell = add({0, 0, 320, 60});
    auto label = std::make_shared<Label>(Rect{10, 10, 100, 20});
    cell->addSubview(label);
    auto press = std::make_shared<LongPressGestureRecognizer>();
    auto target = std::make_shared<Target>();
    // No event is named here; the recogniser calls pressed on each state change it reports.
    press->addTarget(target, &Target::pressed);
    cell->addGestureRecognizer(press);

    // Too short: nothing.
    EXPECT_TRUE(ui::testing::longPress(cell, 0.3));
    EXPECT_TRUE(target->calls.empty());
    // Long enough, on a label inside (which takes no touches itself): began then ended.
    EXPECT_TRUE(ui::testing::longPress(label, 0.8));
    EXPECT_EQ(target->calls, (std::vector<std::string>{"press1", "press3"}));
}

// A long press inside a view with a tap of its own: held, only the press; short, only the tap.
TEST_F(ViewTest, ALongPressIsNoTap) {
    auto cell = add({0, 0, 320, 60});
    auto bubble = add({10, 10, 100, 40}, cell);
    auto press = std::make_shared<LongPressGestureRecognizer>();
    press->setMinimumPressDuration(0.5);
    auto tap = std::make_shared<TapGestureRecognizer>();
    auto target = std::make_shared<Target>();
    press->addTarget(target, &Target::pressed);
    tap->addTarget(target, &Target::pressed);
    cell->addGestureRecognizer(press);
    bubble->addGestureRecognizer(tap);

    EXPECT_TRUE(ui::testing::longPress(bubble, 0.6));
    // Exactly one "press3" means the press ended and the tap never fired.
    EXPECT_EQ(target->calls, (std::vector<std::string>{"press1", "press3"}));
    target->calls.clear();
    EXPECT_TRUE(ui::testing::tap(bubble));
    // The short touch never began the press; the single "press3" is the tap ending.
    EXPECT_EQ(target->calls, (std::vector<std::string>{"press3"}));
}

// Changes inside animate take effect at once, and completions wait for their duration on the same
// clock as queue work and timers. The final argument names the "hideBox" animation in the log.
TEST_F(ViewTest, AnimationsApplyAtOnceAndCompleteInTimeOrder) {
    auto v = add({0, 0, 10, 10});
    std::vector<std::string> order;
    View::animate(
        0.5, [&] { v->setAlpha(0); }, [&](bool) { order.push_back("fade"); }, 0, "hideBox");
    View::animate(
        0.2,
        [&] {
            v->setCenter({100, 100});
        },
        [&](bool) { order.push_back("move"); });
    platform::dispatch::Queue::main()->after(0.35, [&] { order.push_back("after"); });
    auto timer =
        platform::dispatch::Timer::repeating(0.3, platform::dispatch::Queue::main(), [&] { order.push_back("tick"); });
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->center(), (Point{100, 100}));
    ui::testing::advance(0.55);
    // Up to 0.55 s the events fall in time order: the move completes at 0.2, the timer ticks at
    // 0.3, the queued block runs at 0.35 and the fade completes at 0.5.
    EXPECT_EQ(order, (std::vector<std::string>{"move", "tick", "after", "fade"}));
    ui::testing::advance(0.1);
    // The second tick, at 0.6, has fired by now. After cancel, the ticks due at 0.9 and later
    // never come.
    timer->cancel();
    ui::testing::advance(1);
    EXPECT_EQ(order, (std::vector<std::string>{"move", "tick", "after", "fade", "tick"}));
    ASSERT_GE(View::animationLog().size(), 2u);
    // The move animation was logged after hideBox, so hideBox is second from the end.
    EXPECT_EQ(View::animationLog()[View::animationLog().size() - 2].name, "hideBox");
}

TEST_F(ViewTest, FirstResponderResignsWhenRemoved) {
    class Input : public View {
    public:
        using View::View;
        // Answers true so that becomeFirstResponder can succeed for this view.
        bool canBecomeFirstResponder() const override { return true; }
    };
    auto input = std::make_shared<Input>(Rect{0, 0, 10, 10});
    root->view()->addSubview(input);
    EXPECT_TRUE(input->becomeFirstResponder());
    EXPECT_TRUE(input->isFirstResponder());
    input->removeFromSuperview();
    EXPECT_FALSE(input->isFirstResponder());
    // Removing the view clears the shared first responder as well as the view's own flag.
    EXPECT_EQ(Responder::firstResponder(), nullptr);
}

}  // namespace
