/*
 * Drives the UI in tests as a finger would: each touch helper turns a view into a window point
 * through touchable (layout, hit test, keyboard panel, hidden ancestors), sends touchDown,
 * touchMove and touchUp to the key window, then drains the main run loop so every reaction has
 * landed before it returns. setUp puts the process-wide singletons, screen, device and clock back
 * to one starting point and must come before showInWindow, whose window the file-local pointer
 * keeps alive. advance moves the virtual clock in small slices so timers fire near their due time.
 * The query helpers read what is on show, and NotificationRecorder collects posted notifications
 * until it is destroyed.
 */
#include "platform/ui/testing/Testing.h"

#include <cmath>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Picker.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Widgets.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui::testing {

namespace {
// Holds the window that showInWindow made, so it stays alive after the call returns; setUp
// releases it.
std::shared_ptr<Window> window;
// Length in seconds of each clock slice in advance.
constexpr double kStep = 0.01;
}  // namespace

// Returns to a fixed start: a 320×568 screen, system version "7.1", portrait, the virtual clock,
// model text metrics, and empty menu, pasteboard, application state and animation log.
void setUp() {
    window.reset();
    MenuController::shared().reset();
    Pasteboard::general().reset();
    Application::shared().reset();
    NavigationBar::setAppearanceHook(nullptr);
    Device::setSystemVersion("7.1");
    Device::setOrientation(DeviceOrientation::Portrait);
    platform::Clock::useVirtual();
    TextMetrics::setCurrent(std::make_shared<ModelTextMetrics>());
    Screen::setSize({320, 568});
    View::clearAnimationLog();
}

void runUntilIdle() { platform::RunLoop::main().drain(); }

// Drains first, then moves the clock one kStep slice at a time and drains after each slice. For
// 0.025 s: ceil(2.5) gives 3 steps, targeting start+0.01, start+0.02, then start+0.025 because min
// clamps the last one. The 1e-9 stops a quotient sitting a hair above a whole number from adding a
// step. Zero or negative seconds only drain.
void advance(double seconds) {
    double start = platform::Clock::now();
    runUntilIdle();
    auto steps = static_cast<int64_t>(std::ceil(seconds / kStep - 1e-9));
    for (int64_t i = 1; i <= steps; ++i) {
        double target = std::min(start + seconds, start + double(i) * kStep);
        double now = platform::Clock::now();
        // Work run during a drain may already have moved the clock past the target; the clock is
        // never moved back.
        if (target > now) platform::Clock::advance(target - now);
        runUntilIdle();
    }
}

// Sized to the screen bounds; the drain lets the root controller's appearance work finish before
// the caller inspects it.
std::shared_ptr<Window> showInWindow(const std::shared_ptr<ViewController>& root) {
    window = std::make_shared<Window>(Screen::bounds());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    runUntilIdle();
    return window;
}

std::shared_ptr<Window> keyWindow() { return Window::keyWindow(); }

namespace {

// The window point of the view's point, when a touch there reaches the view (or a view inside it).
std::optional<Point> touchable(const std::shared_ptr<View>& view, std::optional<Point> at) {
    // Views that are missing or not in the key window are unreachable. Laying out first keeps
    // frames current; `at` is in the view's own coordinates and defaults to its centre.
    auto w = Window::keyWindow();
    if (!view || !w || view->window() != w.get()) return std::nullopt;
    w->layoutIfNeeded();
    Point local = at.value_or(view->bounds().center());
    Point p = view->convertPoint(local, nullptr);
    // The keyboard panel covers what lies below it.
    if (keyboard::activeInput(*w) && TextInput::keyboardFrame().contains(p)) return std::nullopt;
    // Accepted outright when the hit view is this view or inside it. Otherwise it is accepted only
    // when this view lies inside the hit view and neither it nor any ancestor is hidden or below
    // 0.01 alpha.
    auto hit = w->hitTest(p);
    if (!hit || !(hit == view || hit->isDescendantOf(view.get()))) {
        // A view that takes no touches itself is reached when the touch lands in an ancestor.
        if (!hit || !view->isDescendantOf(hit.get())) return std::nullopt;
        for (auto v = view; v; v = v->superview())
            if (v->isHidden() || v->alpha() < 0.01) return std::nullopt;
    }
    return p;
}

}  // namespace

// A down and an up at the same point with no moves between; returns false without touching when
// the point is unreachable.
bool tap(const std::shared_ptr<View>& view, std::optional<Point> at) {
    auto p = touchable(view, at);
    if (!p) return false;
    auto w = Window::keyWindow();
    w->touchDown(*p);
    w->touchUp(*p);
    runUntilIdle();
    return true;
}

// Only keys from the layout for the edited input's return key type are searched; the first key
// whose label matches exactly is touched at the centre of its frame. Returns false when nothing is
// being edited or no label matches.
bool tapKey(const std::string& label) {
    auto w = Window::keyWindow();
    auto* input = w ? keyboard::activeInput(*w) : nullptr;
    if (!input) return false;
    for (const auto& key : keyboard::keys(input->returnKeyType())) {
        if (key.label != label) continue;
        w->touchDown(key.frame.center());
        w->touchUp(key.frame.center());
        runUntilIdle();
        return true;
    }
    return false;
}

// The finger stays down while advance moves the clock, so hold timers fire before the up.
bool longPress(const std::shared_ptr<View>& view, double seconds, std::optional<Point> at) {
    auto p = touchable(view, at);
    if (!p) return false;
    auto w = Window::keyWindow();
    w->touchDown(*p);
    advance(seconds);
    w->touchUp(*p);
    runUntilIdle();
    return true;
}

// The drain after the down lets the pressed state settle before `hold` runs mid-press; a null
// `hold` is just a press and release.
bool touchAndHold(const std::shared_ptr<View>& view, const std::function<void()>& hold) {
    auto p = touchable(view, std::nullopt);
    if (!p) return false;
    auto w = Window::keyWindow();
    w->touchDown(*p);
    runUntilIdle();
    if (hold) hold();
    w->touchUp(*p);
    runUntilIdle();
    return true;
}

bool pinch(const std::shared_ptr<View>& view, const std::vector<double>& factors) {
    auto p = touchable(view, std::nullopt);
    if (!p) return false;
    Window::keyWindow()->pinch(*p, factors);
    runUntilIdle();
    return true;
}

bool rotate(const std::shared_ptr<View>& view, const std::vector<double>& radians) {
    auto p = touchable(view, std::nullopt);
    if (!p) return false;
    Window::keyWindow()->rotate(*p, radians);
    runUntilIdle();
    return true;
}

// True only when the window's orientation has followed the device after a full rotation duration;
// false when there is no key window or the window does not turn.
bool turnDevice(DeviceOrientation held) {
    Device::setOrientation(held);
    advance(Window::kRotationDuration);
    auto w = Window::keyWindow();
    return w && w->interfaceOrientation() == interfaceOrientationFor(held);
}

// Only the start point is checked for reachability. Ten equal moves follow, with a drain after
// each; for dx = -120 each move is -12 points. The up comes at the end point.
bool drag(const std::shared_ptr<View>& view, Point from, double dx, double dy) {
    auto p = touchable(view, from);
    if (!p) return false;
    auto w = Window::keyWindow();
    w->touchDown(*p);
    constexpr int kMoves = 10;
    for (int i = 1; i <= kMoves; ++i) {
        w->touchMove({p->x + dx * i / kMoves, p->y + dy * i / kMoves});
        runUntilIdle();
    }
    w->touchUp({p->x + dx, p->y + dy});
    runUntilIdle();
    return true;
}

// A custom view is tapped directly. Otherwise the item is matched to the bar's views by position,
// searching every navigation bar whose owner is a navigation controller with a top controller.
bool tap(const std::shared_ptr<BarButtonItem>& item) {
    auto w = Window::keyWindow();
    if (!item || !w) return false;
    w->layoutIfNeeded();
    if (item->customView()) return tap(item->customView());
    // The bar builds one view per item (spaces aside), in the items' order.
    for (auto& bar : find<NavigationBar>(w)) {
        auto vc = bar->superview() ? bar->superview()->viewController() : nullptr;
        auto nav = std::dynamic_pointer_cast<NavigationController>(vc);
        auto top = nav ? nav->topViewController() : nullptr;
        if (!top) continue;
        // Brings the bar's views up to date with the top item's current buttons before they are
        // read.
        nav->updateNavigationBar();  // items set since the last transition
        w->layoutIfNeeded();
        auto& ni = top->navigationItem();
        std::vector<std::shared_ptr<BarButtonItem>> items = ni.leftBarButtonItems();
        items.insert(items.end(), ni.rightBarButtonItems().begin(), ni.rightBarButtonItems().end());
        std::vector<std::shared_ptr<View>> views = bar->leftViews();
        views.insert(views.end(), bar->rightViews().begin(), bar->rightViews().end());
        // v counts only the items that have views. For items [A, FlexibleSpace, B] with views [vA,
        // vB], B skips the space and maps to views[1].
        size_t v = 0;
        for (auto& i : items) {
            if (i->systemItem() == BarButtonItem::SystemItem::FixedSpace ||
                i->systemItem() == BarButtonItem::SystemItem::FlexibleSpace)
                continue;
            if (i == item && v < views.size()) return tap(views[v]);
            ++v;
        }
    }
    return false;
}

bool tapBack(const std::shared_ptr<NavigationController>& nav) {
    if (!nav) return false;
    auto back = nav->navigationBar()->backButton();
    return back && tap(back);
}

// Fails when neither the view nor a text field inside it is a text input, or when tapping it does
// not make it first responder.
bool type(const std::shared_ptr<View>& view, const std::string& text) {
    // A view that holds a text field (a search bar) is typed into through that field.
    auto target = view;
    if (!std::dynamic_pointer_cast<TextInput>(target)) {
        auto fields = find<TextField>(view);
        target = fields.empty() ? nullptr : std::static_pointer_cast<View>(fields.front());
    }
    auto input = std::dynamic_pointer_cast<TextInput>(target);
    if (!input) return false;
    if (!target->isFirstResponder()) {
        if (!tap(target) || !target->isFirstResponder()) return false;
    }
    // One character (code point) at a time, as keys are pressed.
    for (size_t i = 0; i < text.size();) {
        size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        std::string ch = text.substr(i, next - i);
        i = next;
        if (ch == "\b")
            input->deleteBackward();
        else if (ch == "\n")
            input->returnKey();
        else
            input->insertText(ch);
        runUntilIdle();
    }
    return true;
}

// Scrolling without animation and then laying out makes sure the row's cell exists with its final
// frame; the cell is tapped at its centre.
bool selectRow(const std::shared_ptr<TableView>& table, IndexPath ip) {
    if (!table || ip.row >= table->numberOfRows(ip.section) || ip.row < 0) return false;
    table->scrollToRow(ip, TableViewScrollPosition::None, false);
    table->layoutIfNeeded();
    auto cell = table->cellForRow(ip);
    if (!cell) return false;
    return tap(cell, Point{cell->bounds().width() / 2, cell->bounds().height() / 2});
}

// When editing, taps the row's delete control. Otherwise swipes left 120 points from 40 points in
// from the right edge. Either way, it then taps the confirmation button that appears.
bool commitDelete(const std::shared_ptr<TableView>& table, IndexPath ip) {
    if (!table || ip.row >= table->numberOfRows(ip.section) || ip.row < 0) return false;
    table->scrollToRow(ip, TableViewScrollPosition::None, false);
    auto cell = table->cellForRow(ip);
    if (!cell) return false;
    Rect b = cell->bounds();
    if (table->isEditing()) {
        // While editing: the row's delete control, then its confirmation.
        if (!cell->editingControl() || !tap(cell->editingControl())) return false;
    } else if (!drag(cell, {b.width() - 40, b.height() / 2}, -120, 0)) {
        return false;
    }
    auto button = cell->deleteConfirmationButton();
    return button && tap(button);
}

namespace {
// The last panel in the list is the one answered; an out-of-range index, including -1 from
// indexOf, fails.
template <class Panel>
bool answer(const std::vector<std::shared_ptr<Panel>>& shown, int64_t index) {
    if (shown.empty()) return false;
    auto panel = shown.back();
    if (index < 0 || index >= int64_t(panel->buttons().size())) return false;
    return tap(panel->buttons()[size_t(index)]);
}
// Returns -1 when nothing is shown or no button has this exact title.
template <class Panel>
int64_t indexOf(const std::vector<std::shared_ptr<Panel>>& shown, const std::string& title) {
    if (shown.empty()) return -1;
    for (int64_t i = 0; i < shown.back()->numberOfButtons(); ++i)
        if (shown.back()->buttonTitleAtIndex(i) == title) return i;
    return -1;
}
}  // namespace

bool answerAlert(int64_t index) { return answer(AlertView::visibleAlerts(), index); }
bool answerAlert(const std::string& title) { return answerAlert(indexOf(AlertView::visibleAlerts(), title)); }
bool answerSheet(int64_t index) { return answer(ActionSheet::visibleSheets(), index); }
bool answerSheet(const std::string& title) { return answerSheet(indexOf(ActionSheet::visibleSheets(), title)); }

// Starts 5 points below the top of the visible bounds and drags down 10 points more than asked.
bool pull(const std::shared_ptr<ScrollView>& scrollView, double distance) {
    if (!scrollView) return false;
    Rect b = scrollView->bounds();
    // Start near the top of what shows, pull straight down.
    return drag(scrollView, {b.x() + b.width() / 2, b.y() + 5}, 0, distance + 10);
}

// Dragging up advances rows. From row 2 to row 5 with 40-point rows, dy = -120 and the drag starts
// at the bottom edge so it stays inside. Succeeds only if the picker ends on that row; no drag
// happens when it is already selected.
bool spin(const std::shared_ptr<PickerView>& picker, int64_t component, int64_t row) {
    if (!picker || component < 0 || component >= picker->numberOfComponents()) return false;
    if (row < 0 || row >= picker->numberOfRowsInComponent(component)) return false;
    int64_t rows = row - picker->selectedRowInComponent(component);
    if (rows == 0) return true;
    Rect column = picker->rectForComponent(component);
    double dy = -double(rows) * picker->rowHeight(component);
    // Start where the whole drag stays inside the window.
    double startY = dy < 0 ? picker->bounds().height() - 1 : 1;
    if (!drag(picker, {column.midX(), startY}, 0, dy)) return false;
    return picker->selectedRowInComponent(component) == row;
}

bool tapMenuItem(const std::string& title) {
    auto& menu = MenuController::shared();
    if (!menu.isMenuVisible()) return false;
    for (size_t i = 0; i < menu.menuItems().size(); ++i) {
        if (menu.menuItems()[i].title != title) continue;
        // Relies on the menu view's subviews being in the same order as menuItems.
        return tap(menu.menuView()->subviews()[i]);
    }
    return false;
}

std::vector<std::shared_ptr<AlertView>> alerts() { return AlertView::visibleAlerts(); }
std::vector<std::shared_ptr<ActionSheet>> sheets() { return ActionSheet::visibleSheets(); }

namespace {
// Collects the labels of text-mode HUDs that are shown and have no hidden ancestor. onWindow keeps
// the HUDs placed directly on the key window (hints); otherwise it keeps those placed elsewhere
// (toasts).
std::vector<std::string> textPanels(bool onWindow) {
    std::vector<std::string> out;
    auto w = Window::keyWindow();
    for (auto& hud : find<ProgressHUD>(w)) {
        if (!hud->isShown() || hud->mode() != ProgressHUDMode::Text) continue;
        bool hidden = false;
        for (auto v = std::static_pointer_cast<View>(hud); v; v = v->superview())
            if (v->isHidden()) hidden = true;
        if (hidden || (hud->superview() == w) != onWindow) continue;
        out.push_back(hud->labelText());
    }
    return out;
}
}  // namespace

std::vector<std::string> toasts() { return textPanels(false); }
std::vector<std::string> hints() { return textPanels(true); }

// With no controller given, it starts at the key window's top controller and walks down selected
// tabs until it finds a navigation controller; returns an empty list when none is found.
std::vector<std::shared_ptr<ViewController>> navStack(const std::shared_ptr<NavigationController>& given) {
    auto nav = given;
    if (!nav) {
        auto w = Window::keyWindow();
        auto vc = w ? w->topViewController() : nullptr;
        while (vc && !nav) {
            if ((nav = std::dynamic_pointer_cast<NavigationController>(vc))) break;
            auto tab = std::dynamic_pointer_cast<TabBarController>(vc);
            vc = tab ? tab->selectedViewController() : nullptr;
        }
    }
    if (!nav) return {};
    return nav->viewControllers();
}

// Follows the presentation chain out from the root, so the first entry is the one the root
// presented.
std::vector<std::shared_ptr<ViewController>> presented() {
    std::vector<std::shared_ptr<ViewController>> out;
    auto w = Window::keyWindow();
    auto vc = w ? w->rootViewController() : nullptr;
    while (vc && (vc = vc->presentedViewController())) out.push_back(vc);
    return out;
}

// Only labels are read. A label counts when its text is non-empty and neither it nor any ancestor
// is hidden or below 0.01 alpha.
std::vector<std::string> texts(const std::shared_ptr<View>& root) {
    std::vector<std::string> out;
    for (auto& label : find<Label>(root)) {
        bool shown = true;
        for (auto v = std::static_pointer_cast<View>(label); v; v = v->superview())
            if (v->isHidden() || v->alpha() < 0.01) shown = false;
        if (shown && !label->text().empty()) out.push_back(label->text());
    }
    return out;
}

// One observer per name, all registered under this object, so the destructor's single
// removeObserver(this) detaches them all; each posted notification is stored in post order.
NotificationRecorder::NotificationRecorder(std::vector<std::string> names) {
    for (auto& n : names)
        platform::NotificationCenter::defaultCenter().addObserver(
            n, nullptr, [this](const platform::Notification& note) { posted_.push_back(note); }, this);
}

NotificationRecorder::~NotificationRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

// Notifications with this name, in the order they were posted.
std::vector<platform::Notification> NotificationRecorder::posted(const std::string& name) const {
    std::vector<platform::Notification> out;
    for (auto& n : posted_)
        if (n.name == name) out.push_back(n);
    return out;
}

}  // namespace ui::testing
