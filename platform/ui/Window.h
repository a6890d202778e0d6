#pragma once
// The window: root of the view tree, holder of the root controller, and the entry of touches.
#include <memory>
#include <optional>
#include <vector>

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
    void checkRecognizers(ActiveTouch& a);

    std::shared_ptr<ViewController> root_;
    std::optional<ActiveTouch> active_;
    // A touch on the on-screen keyboard: the frame of the key it went down on (empty in a gap).
    std::optional<Rect> keyboardTouch_;
    bool layoutPosted_ = false;
    double lastTapTime_ = -1;
    Point lastTapPoint_;
    int lastTapCount_ = 0;
};

}  // namespace ui
