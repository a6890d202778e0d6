#pragma once
// Drivers and queries for screen tests. Every driver goes through the window's touch path, so a
// screen is driven exactly as a finger would drive it; a driver answers false when its target
// cannot be touched (not in the key window, hidden, covered or out of sight).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "platform/ui/Geometry.h"

namespace ui {
class View;
class ViewController;
class NavigationController;
class Window;
class TableView;
class ScrollView;
class AlertView;
class ActionSheet;
class BarButtonItem;
class PickerView;
}  // namespace ui

namespace ui::testing {

// A fresh screen test: virtual clock, the deterministic text model, the default 320 x 568 screen
// held upright.
void setUp();
// Runs every block that is due now (layout passes included).
void runUntilIdle();
// Moves the virtual clock forward in small steps, running what falls due at each step, so that
// timers, delayed calls and animation completions fire in time order.
void advance(double seconds);

// A key window with the controller as its root (appearance callbacks run).
std::shared_ptr<Window> showInWindow(const std::shared_ptr<ViewController>& root);
std::shared_ptr<Window> keyWindow();

// ---- drivers ----
// A tap at the view's centre (or at `at`, in the view's coordinates).
bool tap(const std::shared_ptr<View>& view, std::optional<Point> at = std::nullopt);
// A tap on a navigation bar button of the key window's visible screen (custom views included).
bool tap(const std::shared_ptr<BarButtonItem>& item);
// The back button of the navigation controller's bar.
bool tapBack(const std::shared_ptr<NavigationController>& nav);
// Finger down, held for `seconds` of virtual time, then up.
bool longPress(const std::shared_ptr<View>& view, double seconds = 0.6, std::optional<Point> at = std::nullopt);
// Finger down at the view's centre, `hold` run while it stays there (letting time pass), then up.
bool touchAndHold(const std::shared_ptr<View>& view, const std::function<void()>& hold);
// A drag from `from` by (dx, dy) in the view's coordinates, in steps.
bool drag(const std::shared_ptr<View>& view, Point from, double dx, double dy);
// A two-finger pinch (each step a factor of the fingers' distance) or turn (each step an angle in
// radians, clockwise) on the middle of the view.
bool pinch(const std::shared_ptr<View>& view, const std::vector<double>& factors);
bool rotate(const std::shared_ptr<View>& view, const std::vector<double>& radians);
// The device held the given way, and the window's turn (if the screen on top allows it) let run to
// its end; false when the window does not show in the device's orientation then.
bool turnDevice(DeviceOrientation held);
// Taps the text input (making it first responder) and types the text character by character,
// each going through the input's shouldChange check. "\b" deletes backwards, "\n" is Return.
bool type(const std::shared_ptr<View>& input, const std::string& text);
// Taps the key of the on-screen keyboard with that label ("a", "7", "空格", "删除", or the Return
// key's label); false while no keyboard shows.
bool tapKey(const std::string& label);
// Scrolls the row into sight and taps it.
bool selectRow(const std::shared_ptr<TableView>& table, IndexPath indexPath);
// Swipes the row to the left and taps its delete confirmation.
bool commitDelete(const std::shared_ptr<TableView>& table, IndexPath indexPath);
// Taps a button of the topmost alert (by index or title).
bool answerAlert(int64_t buttonIndex);
bool answerAlert(const std::string& buttonTitle);
bool answerSheet(int64_t buttonIndex);
bool answerSheet(const std::string& buttonTitle);
// Pulls a scroll view down by `distance` points from its top and lets go.
bool pull(const std::shared_ptr<ScrollView>& scrollView, double distance);

// Turns a wheel of the picker to the row with a vertical drag on its column.
bool spin(const std::shared_ptr<PickerView>& picker, int64_t component, int64_t row);
// Taps an item of the edit menu on show.
bool tapMenuItem(const std::string& title);

// ---- queries ----
// The navigation stack of the navigation controller on show in the key window (the selected tab's
// or the presented one's), or of the given one.
std::vector<std::shared_ptr<ViewController>> navStack(const std::shared_ptr<NavigationController>& nav = nullptr);
// The chain of controllers presented over the key window's root, in order.
std::vector<std::shared_ptr<ViewController>> presented();
// Texts of the text-only progress panels on show over screens (toasts) and on the window (hints).
std::vector<std::string> toasts();
std::vector<std::string> hints();
// Alerts and action sheets on show, oldest first.
std::vector<std::shared_ptr<AlertView>> alerts();
std::vector<std::shared_ptr<ActionSheet>> sheets();
// All views of a class under a root (depth first).
template <class T>
std::vector<std::shared_ptr<T>> find(const std::shared_ptr<View>& root);
// Visible labels' texts under a root, depth first.
std::vector<std::string> texts(const std::shared_ptr<View>& root);

// Records the notifications of the given names posted on the default centre while it lives.
class NotificationRecorder {
public:
    explicit NotificationRecorder(std::vector<std::string> names);
    ~NotificationRecorder();
    const std::vector<platform::Notification>& posted() const { return posted_; }
    std::vector<platform::Notification> posted(const std::string& name) const;

private:
    std::vector<platform::Notification> posted_;
};

}  // namespace ui::testing

#include "platform/ui/View.h"

template <class T>
std::vector<std::shared_ptr<T>> ui::testing::find(const std::shared_ptr<View>& root) {
    std::vector<std::shared_ptr<T>> out;
    if (!root) return out;
    if (auto t = std::dynamic_pointer_cast<T>(root)) out.push_back(t);
    for (auto& c : root->subviews()) {
        auto more = find<T>(c);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}
