#pragma once
// The window: root of the view tree, holder of the root controller, and the entry of touches.
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Device.h"
#include "platform/ui/View.h"

namespace ui {

class GestureRecognizer;
class ViewController;

class Window : public View {
public:
    explicit Window(const Rect& frame = Screen::bounds());
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    // Installs the controller's view as the window's content; the old root disappears.
    void setRootViewController(std::shared_ptr<ViewController> controller);
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    static std::shared_ptr<Window> keyWindow();

    // Touches, in window coordinates. One finger at a time. While the keyboard panel shows, a touch
    // on it goes to its keys: lifted on the key it went down on, the key types.
    void touchDown(Point p);
    void touchMove(Point p);
    void touchUp(Point p);
    void touchCancel();
    // Two-finger input at a point, in steps (an interactive front end's pinch and turn, the test
    // drivers): the recognisers of the view under the point and of its ancestors get each step; the
    // last step ends the gesture.
    void pinch(Point p, const std::vector<double>& factors);
    void rotate(Point p, const std::vector<double>& radians);
    bool isTouching() const { return active_.has_value() || keyboardTouch_.has_value(); }
    // A recogniser of the touch in progress began: a recogniser that cancels touches in its view
    // takes the touch from the view at once (a row pressed long is no longer highlighted).
    void gestureBegan(const GestureRecognizer& recognizer);

    // Runs the pending layout of the whole tree (also posted on the main queue when needed).
    void scheduleLayout();

    // The topmost presented controller's view chain, for overlays such as alerts.
    std::shared_ptr<ViewController> topViewController() const;

    // Orientation. The key window turns with the device when the screen on top allows the device's
    // orientation; it also turns when another screen comes on top that does not allow the present
    // one (to the device's, else portrait, else the first it allows). Turned to a landscape
    // orientation, the window's bounds are the screen's with width and height swapped.
    static constexpr double kRotationDuration = 0.3;
    InterfaceOrientation interfaceOrientation() const { return orientation_; }
    // The controller of the screen on top: the topmost presented one, then down through the
    // navigation controllers' top screens and the tab bar controllers' selected ones.
    std::shared_ptr<ViewController> topScreen() const;
    // Turns now to the orientation the screen on top asks for, if it is another.
    void updateInterfaceOrientation();
    // The same, once the main queue comes to it (after a change of the screen on top).
    void setNeedsOrientationUpdate();

private:
    struct ActiveTouch {
        Touch touch;
        std::shared_ptr<View> view;
        std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
        std::shared_ptr<View> dragger;  // the scrolling view that took the touch over
        Point start;
        bool cancelled = false;
    };
    // Whether a gesture was recognised during the touch (one gesture per touch).
    static bool claimed(const ActiveTouch& a);
    void cancelViewTouch(ActiveTouch& a);
    InterfaceOrientation orientationToShow() const;
    void turnTo(InterfaceOrientation to);
    // The controllers whose views are in this window, containers before their children.
    std::vector<std::shared_ptr<ViewController>> controllersOnShow() const;
    void checkRecognizers(ActiveTouch& a);

    std::shared_ptr<ViewController> root_;
    std::optional<ActiveTouch> active_;
    // A touch on the on-screen keyboard: the frame of the key it went down on (empty in a gap).
    std::optional<Rect> keyboardTouch_;
    bool layoutPosted_ = false;
    InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
    bool orientationUpdatePosted_ = false;
    double lastTapTime_ = -1;
    Point lastTapPoint_;
    int lastTapCount_ = 0;
};

}  // namespace ui
