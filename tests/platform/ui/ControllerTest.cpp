// Appearance callbacks on push, pop, pop-to-root, tab switch, present and dismiss; lifetimes.
#include <gtest/gtest.h>

#include "platform/dispatch/MulticastDelegate.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/Testing.h"

using namespace ui;

namespace {

// Shared log written by every Screen_ callback and destructor. Because it is global, a destructor
// can still record after the test's last pointer to the screen is gone.
std::vector<std::string> journal;

// Records each lifecycle callback as "<name>.<event>", so a test can compare the exact order in
// which a container notifies its children.
class Screen_ : public ViewController {
public:
    explicit Screen_(std::string name) : name_(std::move(name)) {}
    // The dealloc entry shows when the last shared_ptr to the screen was released, so tests can
    // check who was still holding it.
    ~Screen_() override { journal.push_back(name_ + ".dealloc"); }
    void viewDidLoad() override { journal.push_back(name_ + ".load"); }
    void viewWillAppear(bool) override { journal.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { journal.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { journal.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { journal.push_back(name_ + ".didDisappear"); }

private:
    std::string name_;
};

std::shared_ptr<Screen_> screen(const std::string& name) { return std::make_shared<Screen_>(name); }

class ControllerTest : public ::testing::Test {
protected:
    // The journal is cleared after the test environment is reset, so anything logged during the
    // reset never reaches the test's expectations.
    void SetUp() override {
        ui::testing::setUp();
        journal.clear();
    }
    // std::exchange hands back the entries and leaves the journal empty, so each expectation sees
    // only what happened since the previous take().
    std::vector<std::string> take() { return std::exchange(journal, {}); }
};

using Log = std::vector<std::string>;

// The view is created on first access only, with viewDidLoad run once, and its frame is the
// screen's bounds.
TEST_F(ControllerTest, ViewLoadsLazilyOnce) {
    auto a = screen("A");
    EXPECT_FALSE(a->isViewLoaded());
    auto v = a->view();
    // A second view() call returns the same view, and the journal below holds a single load.
    EXPECT_EQ(a->view(), v);
    EXPECT_EQ(take(), Log{"A.load"});
    EXPECT_EQ(v->viewController(), a);
    EXPECT_EQ(v->frame(), ui::Screen::bounds());
}

TEST_F(ControllerTest, PushPopAndPopToRootOrder) {
    auto a = screen("A");
    auto nav = NavigationController::withRoot(a);
    ui::testing::showInWindow(nav);
    EXPECT_EQ(take(), (Log{"A.load", "A.willAppear", "A.didAppear"}));

    auto b = screen("B");
    nav->pushViewController(b, true);
    // The incoming screen loads before any appearance callback. Each will-callback comes before
    // either did-callback, and the outgoing screen's callback leads each pair.
    EXPECT_EQ(take(), (Log{"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));
    EXPECT_EQ(b->navigationController(), nav);

    nav->pushViewController(screen("C"), false);
    // The non-animated push of C is discarded here; only the stack depth matters.
    take();
    EXPECT_EQ(ui::testing::navStack().size(), 3u);

    // Popping to the root: only the top and the root hear of it; B and C are freed.
    b.reset();
    auto popped = nav->popToRootViewController(true);
    // popToRoot returns the two removed screens, and they stay alive as long as the vector holds
    // them.
    EXPECT_EQ(popped.size(), 2u);
    EXPECT_EQ(take(), (Log{"C.willDisappear", "A.willAppear", "C.didDisappear", "A.didAppear"}));
    popped.clear();
    // The deallocs appear only once the vector is cleared, which proves it was the last owner.
    EXPECT_EQ(take(), (Log{"B.dealloc", "C.dealloc"}));

    nav->pushViewController(screen("D"), false);
    take();
    nav->popViewController(true);
    // The temporary passed to push made the stack D's only owner, so D is freed as the pop
    // completes, right after A.didAppear.
    EXPECT_EQ(take(), (Log{"D.willDisappear", "A.willAppear", "D.didDisappear", "A.didAppear", "D.dealloc"}));
    EXPECT_EQ(nav->popViewController(true), nullptr);  // the root stays
}

TEST_F(ControllerTest, BackButtonPopsAndShowsPreviousTitle) {
    auto a = screen("A");
    a->setTitle("首页");
    auto nav = NavigationController::withRoot(a);
    ui::testing::showInWindow(nav);
    nav->pushViewController(screen("B"), true);
    // Runs pending work so the bar reflects the pushed screen before its back button is read.
    ui::testing::runUntilIdle();
    auto back = nav->navigationBar()->backButton();
    ASSERT_TRUE(back);
    // The back button carries the previous screen's title, not the title of the screen on top.
    EXPECT_EQ(std::dynamic_pointer_cast<Button>(back)->currentTitle(), "首页");
    take();
    ASSERT_TRUE(ui::testing::tapBack(nav));
    EXPECT_EQ(ui::testing::navStack().size(), 1u);
    // Popping through the back button gives the same callback order as popViewController, and B is
    // freed because only the stack held it.
    EXPECT_EQ(take(), (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear", "B.dealloc"}));
}

TEST_F(ControllerTest, BarButtonItemsReachTheirTargets) {
    auto a = screen("A");
    auto nav = NavigationController::withRoot(a);
    ui::testing::showInWindow(nav);
    int edits = 0;
    auto edit = BarButtonItem::withTitle("编辑");
    // The target is given as a weak pointer to A; the lambda counts taps.
    edit->setTarget(std::weak_ptr<void>(a), [&](BarButtonItem&) { ++edits; });
    a->navigationItem().setRightBarButtonItems({BarButtonItem::fixedSpace(-12), edit});
    a->setTitle("新标题");
    // The bar follows the item at once.
    EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), "新标题");
    // Two items were set but only one right view exists, so the fixed space adds no view of its
    // own.
    EXPECT_EQ(nav->navigationBar()->rightViews().size(), 1u);
    EXPECT_TRUE(ui::testing::tap(edit));
    EXPECT_EQ(edits, 1);
    edit->setEnabled(false);
    ui::testing::tap(edit);
    // A disabled item does not run its action.
    EXPECT_EQ(edits, 1);
    // An item that is on no bar cannot be tapped, so tap returns false.
    EXPECT_FALSE(ui::testing::tap(BarButtonItem::withTitle("other")));
}

TEST_F(ControllerTest, TabSwitchOrderAndBottomBarHiding) {
    auto a = screen("A");
    auto navB = NavigationController::withRoot(screen("B"));
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({a, navB});
    ui::testing::showInWindow(tabs);
    // Only the selected tab loads and appears; B stays unloaded until its tab is chosen.
    EXPECT_EQ(take(), (Log{"A.load", "A.willAppear", "A.didAppear"}));

    // A tap on the second tab.
    ASSERT_TRUE(ui::testing::tap(tabs->tabBar()->buttons()[1]));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    // A tab switch follows the push order. navB is no Screen_, so only its top screen, B, appears
    // in the log.
    EXPECT_EQ(take(), (Log{"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));

    auto c = screen("C");
    c->setHidesBottomBarWhenPushed(true);
    navB->pushViewController(c, true);
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    // While C hides the bottom bar, the navigation view keeps the full height of 568. After the
    // pop the view shrinks by the tab bar's height.
    EXPECT_EQ(navB->view()->frame().height(), 568);
    navB->popViewController(false);
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    EXPECT_EQ(navB->view()->frame().height(), 568 - TabBarController::kTabBarHeight);

    take();
    tabs->setSelectedIndex(0);
    // Selecting a tab in code gives the same callbacks as tapping it.
    EXPECT_EQ(take(), (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
    // Badges live on the items.
    a->tabBarItem().setBadgeValue("3");
    EXPECT_EQ(ui::testing::texts(tabs->tabBar()->buttons()[0]), (std::vector<std::string>{"3"}));
    // Setting the badge to nullopt removes its text from the button.
    a->tabBarItem().setBadgeValue(std::nullopt);
    EXPECT_TRUE(ui::testing::texts(tabs->tabBar()->buttons()[0]).empty());
}

TEST_F(ControllerTest, PresentAndDismissOrder) {
    auto a = screen("A");
    auto nav = NavigationController::withRoot(a);
    ui::testing::showInWindow(nav);
    take();
    auto m = screen("M");
    auto modal = NavigationController::withRoot(m);
    bool done = false;
    a->presentViewController(modal, true, [&] { done = true; });
    // The completion has already run by the time the animated present returns.
    EXPECT_TRUE(done);
    // The screen that disappears is A, the visible top of the presenting stack, and its callbacks
    // interleave with M's.
    EXPECT_EQ(take(), (Log{"M.load", "A.willDisappear", "M.willAppear", "A.didDisappear", "M.didAppear"}));
    EXPECT_EQ(ui::testing::presented(), std::vector<std::shared_ptr<ViewController>>{modal});
    // The presenter recorded is nav, the container holding A, not A itself.
    EXPECT_EQ(m->presentingViewController(), nav);
    EXPECT_EQ(nav->presentedViewController(), modal);
    // The presented screen now takes the touches.
    EXPECT_EQ(ui::testing::navStack().front(), m);

    // A second presentation while one is up does nothing.
    a->presentViewController(screen("X"), false);
    // The refused presentation leaves exactly one presented controller.
    EXPECT_EQ(ui::testing::presented().size(), 1u);
    take();

    // Both test references are dropped, so the dealloc entry below shows the presentation was M's
    // last owner.
    modal.reset();
    m->dismissViewController(true);  // from inside the presented stack
    m.reset();
    EXPECT_EQ(take(), (Log{"M.willDisappear", "A.willAppear", "M.didDisappear", "A.didAppear", "M.dealloc"}));
    EXPECT_TRUE(ui::testing::presented().empty());
    // After the dismissal, nav's view hangs directly under the key window again.
    EXPECT_EQ(nav->view()->superview().get(), ui::testing::keyWindow().get());
}

TEST_F(ControllerTest, OffScreenStackChangesMakeNoCallbacks) {
    auto nav = NavigationController::withRoot(screen("A"));
    nav->pushViewController(screen("B"), false);
    EXPECT_EQ(take(), Log{});
    ui::testing::showInWindow(nav);
    // Changes made off screen log nothing, not even a load. On show, only the top screen B loads
    // and appears, and A never loads.
    EXPECT_EQ(take(), (Log{"B.load", "B.willAppear", "B.didAppear"}));
}

// Interface that the MulticastDelegate in the last test calls through.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void didChange() = 0;
};

// A screen that registers what screens register and takes it all back in its destructor.
class Busy : public Screen_, public Listener {
public:
    // The delegate list and the counter are held by reference, so both must outlive Busy, as the
    // test's locals do.
    Busy(platform::MulticastDelegate<Listener>& events, int& calls) : Screen_("Busy"), events_(events), calls_(calls) {}
    // Undoes the three registrations made in viewDidLoad, so the notification, the timer and the
    // delegate list stop reaching this object once it is freed.
    ~Busy() override {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        events_.remove(this);
        if (timer_) timer_->cancel();
    }
    void viewDidLoad() override {
        Screen_::viewDidLoad();
        // The observer and timer blocks capture only a weak pointer. They never keep Busy alive
        // and do nothing once it is gone.
        std::weak_ptr<Busy> weak = std::static_pointer_cast<Busy>(self());
        platform::NotificationCenter::defaultCenter().addObserver(
            "refresh", nullptr,
            [weak](auto&) {
                if (auto s = weak.lock()) ++s->calls_;
            },
            this);
        // Repeats every 1.0 s on the main queue, and is kept in timer_ so the destructor can
        // cancel it.
        timer_ = platform::dispatch::Timer::repeating(1.0, platform::dispatch::Queue::main(), [weak] {
            if (auto s = weak.lock()) ++s->calls_;
        });
        // The Busy.dealloc entry checked in the test shows that this registration does not keep
        // Busy alive.
        events_.add(std::static_pointer_cast<Busy>(self()));
    }
    void didChange() override { ++calls_; }

private:
    platform::MulticastDelegate<Listener>& events_;
    int& calls_;
    // Held only so the destructor can cancel the timer.
    std::shared_ptr<platform::dispatch::Timer> timer_;
};

TEST_F(ControllerTest, PoppedScreenIsFreedAndNeverCalledAgain) {
    platform::MulticastDelegate<Listener> events;
    int calls = 0;
    auto nav = NavigationController::withRoot(screen("A"));
    ui::testing::showInWindow(nav);
    nav->pushViewController(std::make_shared<Busy>(events, calls), true);
    // Advancing 1.05 s fires the 1.0 s timer once. The post and the invoke add one call each,
    // giving 3.
    ui::testing::advance(1.05);
    platform::NotificationCenter::defaultCenter().post("refresh");
    events.invoke([](Listener& l) { l.didChange(); });
    ui::testing::runUntilIdle();
    EXPECT_EQ(calls, 3);

    take();
    nav->popViewController(true);
    EXPECT_EQ(take(), (Log{"Busy.willDisappear", "A.willAppear", "Busy.didDisappear", "A.didAppear", "Busy.dealloc"}));
    events.invoke([](Listener& l) { l.didChange(); });
    platform::NotificationCenter::defaultCenter().post("refresh");
    // Three seconds pass with no timer ticks, and neither the post nor the invoke reaches the
    // freed screen, so calls stays at 3.
    ui::testing::advance(3);
    EXPECT_EQ(calls, 3);
    // The destructor's remove left the delegate list empty.
    EXPECT_EQ(events.count(), 0u);
}

}  // namespace
