/*
 * Routes one finger's touches from the host into the view tree. touchDown hit-tests the point and
 * collects the gesture recognisers of the hit view and its ancestors into the single ActiveTouch
 * record; touchMove and touchUp keep feeding that record until a scrolling view takes it over as
 * dragger or a recogniser cancels the view's touch. A touch on the shown keyboard panel skips all
 * this and is kept only as the frame of the key pressed. The file-wide weak pointer key names the
 * key window, and only that window follows device-orientation notifications, turning inside one
 * animation. Layout and orientation updates posted to the main queue are each coalesced by a flag
 * and hold the window only weakly.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"

namespace ui {

namespace {
// Held weakly, so being key does not keep a window alive; isKeyWindow compares raw pointers, so
// once the key window is destroyed no window is key.
std::weak_ptr<Window> key;
// In window points: how far a touch must move before a view may take it as a drag, and the
// farthest apart two taps may lift and still count as a repeat.
constexpr double kDragThreshold = 10;
constexpr double kMultiTapInterval = TapGestureRecognizer::kTapInterval;
}  // namespace

// The observer is registered under this window's pointer so the destructor can remove it, which
// keeps the lambda's captured this valid for as long as it can be called.
Window::Window(const Rect& frame) : View(frame) {
    // Main thread only, like the window itself; the registration goes with the window.
    platform::NotificationCenter::defaultCenter().addObserver(
        kDeviceOrientationDidChangeNotification, nullptr,
        [this](const platform::Notification&) {
            // Only the key window follows the device; any other window keeps its orientation.
            if (isKeyWindow()) updateInterfaceOrientation();
        },
        this);
}

Window::~Window() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    // Setting the same controller again sends no appearance calls and leaves the view tree
    // untouched.
    if (controller == root_) return;
    auto old = root_;
    // Appearance calls go out only while the window is key: both begin calls come before the view
    // swap and both end calls after it.
    bool visible = isKeyWindow();
    if (visible && old) old->beginAppearanceTransition(false, false);
    if (visible && controller) controller->beginAppearanceTransition(true, false);
    // An old root whose view was never loaded has nothing in the window to remove.
    if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
    root_ = controller;
    if (controller) {
        auto v = controller->view();
        v->setFrame(bounds());
        insertSubview(v, 0);
    }
    if (visible && old) old->endAppearanceTransition();
    if (visible && controller) controller->endAppearanceTransition();
}

// A window that is already key returns at once, so its root gets the appear calls only once.
void Window::makeKeyAndVisible() {
    auto self = std::static_pointer_cast<Window>(shared_from_this());
    if (key.lock() == self) return;
    key = self;
    setHidden(false);
    if (root_) {
        // Begin and end in one step, so the root appears without an animation.
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
    scheduleLayout();
    AlertView::showWaitingAlerts();
}

bool Window::isKeyWindow() const { return key.lock().get() == this; }

std::shared_ptr<Window> Window::keyWindow() { return key.lock(); }

std::shared_ptr<ViewController> Window::topViewController() const {
    auto vc = root_;
    while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
    return vc;
}

// ---- Orientation

std::shared_ptr<ViewController> Window::topScreen() const {
    auto vc = topViewController();
    // Descends through navigation tops and tab selections until a controller is neither, or has
    // none; for example a tab controller whose selected child is a navigation controller ends at
    // that navigation controller's top screen.
    for (;;) {
        std::shared_ptr<ViewController> inner;
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc))
            inner = nav->topViewController();
        else if (auto tab = std::dynamic_pointer_cast<TabBarController>(vc))
            inner = tab->selectedViewController();
        if (!inner) return vc;
        vc = inner;
    }
}

InterfaceOrientation Window::orientationToShow() const {
    auto top = topScreen();
    // With no root, only portrait is allowed.
    const unsigned allowed = top ? top->supportedInterfaceOrientations() : InterfaceOrientationMaskPortrait;
    const InterfaceOrientation held = interfaceOrientationFor(Device::orientation());
    // The device's orientation wins when allowed; otherwise the present one; otherwise the first
    // allowed in the fixed order below. For example, a device held in landscape under a
    // portrait-only screen gives portrait.
    if (allowed & interfaceOrientationMask(held)) return held;
    if (allowed & interfaceOrientationMask(orientation_)) return orientation_;
    for (auto o : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeRight,
                   InterfaceOrientation::LandscapeLeft, InterfaceOrientation::PortraitUpsideDown})
        if (allowed & interfaceOrientationMask(o)) return o;
    // An empty mask keeps the present orientation.
    return orientation_;
}

void Window::updateInterfaceOrientation() {
    const InterfaceOrientation to = orientationToShow();
    // Turning only on a change means repeated notifications with the same outcome send no rotation
    // callbacks.
    if (to != orientation_) turnTo(to);
}

void Window::setNeedsOrientationUpdate() {
    std::weak_ptr<Responder> weak = weak_from_this();
    // A window not owned by a shared pointer turns when asked.
    if (orientationUpdatePosted_ || weak.expired()) return;
    // The flag makes several requests before the queue runs post a single block. It is cleared
    // before updating, so a request made during the update posts again.
    orientationUpdatePosted_ = true;
    platform::dispatch::Queue::main()->async([weak] {
        auto w = std::static_pointer_cast<Window>(weak.lock());
        if (!w) return;
        w->orientationUpdatePosted_ = false;
        // Checked again when the block runs, since the window may have stopped being key
        // meanwhile.
        if (w->isKeyWindow()) w->updateInterfaceOrientation();
    });
}

std::vector<std::shared_ptr<ViewController>> Window::controllersOnShow() const {
    std::vector<std::shared_ptr<ViewController>> found;
    std::function<void(const std::shared_ptr<ViewController>&)> walk = [&](const std::shared_ptr<ViewController>& vc) {
        // A controller whose view is unloaded or in another window is skipped together with all
        // the children below it.
        if (!vc->isViewLoaded() || vc->view()->window() != this) return;
        found.push_back(vc);
        for (auto& child : vc->appearanceChildren()) walk(child);
    };
    // Each presented controller is walked after the one presenting it.
    for (auto vc = root_; vc; vc = vc->presentedViewController()) walk(vc);
    return found;
}

void Window::turnTo(InterfaceOrientation to) {
    const InterfaceOrientation from = orientation_;
    auto onShow = controllersOnShow();
    // willRotate reaches the controllers found before any frame changes.
    for (auto& vc : onShow) vc->willRotateToInterfaceOrientation(to, kRotationDuration);
    // Only weak references reach the completion, so a controller released during the animation is
    // not kept alive for didRotate.
    std::vector<std::weak_ptr<ViewController>> told(onShow.begin(), onShow.end());
    View::animate(
        kRotationDuration,
        [&] {
            // Changed inside the block, so code run by the layout below already reads the new
            // orientation.
            orientation_ = to;
            const Size screen = Screen::bounds().size;
            // Landscape swaps the sides: a 320×480 screen gives a 480×320 window.
            const Size size = isLandscape(to) ? Size{screen.height, screen.width} : screen;
            setFrame({frame().origin, size});
            // The root's view and the presented ones (also those a presentation covers) take the
            // turned bounds; laid out now, so the controllers see their new frames.
            for (auto vc = root_; vc; vc = vc->presentedViewController())
                if (vc->isViewLoaded()) vc->view()->setFrame(bounds());
            layoutIfNeeded();
            for (auto& vc : onShow) vc->willAnimateRotationToInterfaceOrientation(to, kRotationDuration);
        },
        [weakWindow = weak_from_this(), told, from](bool) {
            // The window and each controller are checked again at the end. Only controllers that
            // are still alive, loaded and in this window get didRotate, with the old orientation
            // captured by value.
            auto window = weakWindow.lock();
            for (auto& weak : told)
                if (auto vc = weak.lock(); window && vc && vc->isViewLoaded() && vc->view()->window() == window.get())
                    vc->didRotateFromInterfaceOrientation(from);
        },
        0, "rotation");
}

void Window::scheduleLayout() {
    auto self = std::static_pointer_cast<View>(weak_from_this().lock());
    // A window not yet owned by a shared pointer lays out when asked.
    if (layoutPosted_ || !self) return;
    // Several requests coalesce into one posted layout; the flag is cleared before layoutIfNeeded
    // runs, so a request made during layout posts again.
    layoutPosted_ = true;
    std::weak_ptr<View> weak = self;
    platform::dispatch::Queue::main()->async([weak] {
        auto w = std::static_pointer_cast<Window>(weak.lock());
        if (!w) return;
        w->layoutPosted_ = false;
        w->layoutIfNeeded();
    });
}

void Window::touchDown(Point p) {
    // A new touch while one is still open cancels the old one first, so views and recognisers
    // never see two touches at once.
    if (active_ || keyboardTouch_) touchCancel();
    // The menu controller hears every touch-down, keyboard touches included.
    MenuController::shared().touchWentDown(*this, p);
    if (auto* input = keyboard::activeInput(*this); input && TextInput::keyboardFrame().contains(p)) {
        auto key = keyboard::keyAt(p, input->returnKeyType());
        // A touch in a gap between keys is still the keyboard's, held as an empty frame: it
        // reaches no view and types nothing on lift.
        keyboardTouch_ = key ? key->frame : Rect{};
        return;
    }
    // Layout comes first, so the hit test uses current frames.
    layoutIfNeeded();
    auto hit = hitTest(convertPointFrom(p, nullptr));
    // A point over no view starts no touch, and its moves and lift are then ignored.
    if (!hit) return;
    ActiveTouch a;
    double now = platform::Clock::now();
    // For example, a second tap within kMultiTapInterval and at most 10 points from where the
    // first lifted gets tapCount 2, and a third gets 3.
    bool repeat = lastTapTime_ >= 0 && now - lastTapTime_ <= kMultiTapInterval &&
                  std::hypot(p.x - lastTapPoint_.x, p.y - lastTapPoint_.y) <= kDragThreshold;
    a.touch.tapCount = repeat ? lastTapCount_ + 1 : 1;
    a.touch.locationInWindow = a.touch.previousLocationInWindow = p;
    a.touch.view = hit;
    a.view = hit;
    a.start = p;
    // Recognisers of the touched view and its ancestors; a control, or a text input (whose tap
    // takes the focus), keeps its taps from the tap recognisers above it.
    bool keepsTaps = dynamic_cast<Control*>(hit.get()) != nullptr || dynamic_cast<TextInput*>(hit.get()) != nullptr;
    for (View* v = hit.get(); v; v = v->superview().get()) {
        for (auto& g : v->gestureRecognizers()) {
            if (!g->isEnabled()) continue;
            if (keepsTaps && v != hit.get() && dynamic_cast<TapGestureRecognizer*>(g.get())) continue;
            if (!g->shouldReceiveTouch(a.touch)) continue;
            // Reset so no state from an earlier touch carries over.
            g->reset();
            a.recognizers.push_back(g);
        }
    }
    // Recognisers that wait for others to fail decide after them.
    std::stable_partition(a.recognizers.begin(), a.recognizers.end(),
                          [](auto& g) { return !g->requiresAnotherToFail(); });
    active_ = std::move(a);
    auto& act = *active_;
    // The loop runs over a copy, so callbacks that change active_ do not disturb it; the view
    // hears touchesBegan after its recognisers.
    auto recognizers = act.recognizers;
    for (auto& g : recognizers) g->touchBegan(act.touch);
    act.view->touchesBegan(act.touch);
}

namespace {

// The enabled recognisers of type R on the view and its ancestors, reset for a new gesture.
template <class R>
std::vector<std::shared_ptr<R>> twoFingerRecognizers(const std::shared_ptr<View>& hit) {
    std::vector<std::shared_ptr<R>> found;
    for (View* v = hit.get(); v; v = v->superview().get())
        for (auto& g : v->gestureRecognizers())
            if (auto r = std::dynamic_pointer_cast<R>(g); r && r->isEnabled()) {
                r->reset();
                found.push_back(r);
            }
    return found;
}

}  // namespace

void Window::pinch(Point p, const std::vector<double>& factors) {
    layoutIfNeeded();
    // Pinch and rotation use no ActiveTouch and leave any touch in progress alone.
    auto recognizers = twoFingerRecognizers<PinchGestureRecognizer>(hitTest(convertPointFrom(p, nullptr)));
    // Every recogniser gets each step in turn, and only the last step is flagged as ending:
    // factors {1.2, 1.5} send 1.2 as a middle step and 1.5 as the end.
    for (size_t i = 0; i < factors.size(); ++i)
        for (auto& r : recognizers) r->pinchStep(p, factors[i], i + 1 == factors.size());
}

void Window::rotate(Point p, const std::vector<double>& radians) {
    layoutIfNeeded();
    auto recognizers = twoFingerRecognizers<RotationGestureRecognizer>(hitTest(convertPointFrom(p, nullptr)));
    for (size_t i = 0; i < radians.size(); ++i)
        for (auto& r : recognizers) r->rotationStep(p, radians[i], i + 1 == radians.size());
}

void Window::touchMove(Point p) {
    if (!active_) return;  // (a keyboard touch waits for its lift)
    auto& a = *active_;
    a.touch.previousLocationInWindow = a.touch.locationInWindow;
    a.touch.locationInWindow = p;
    // Once a view drags, it alone gets the moves; the hit view and the recognisers were already
    // cancelled.
    if (a.dragger) {
        a.dragger->dragMoved(a.touch);
        return;
    }
    Point start = a.start;
    Point delta{p.x - start.x, p.y - start.y};
    // A touch that a gesture has claimed (a long press held still long enough) no longer scrolls.
    if (std::hypot(delta.x, delta.y) > kDragThreshold && !claimed(a)) {
        // The nearest view, from the hit view upward, that can drag by this delta takes the touch.
        // For example, a 12-point move inside a scrolling view gives the touch to that view if it
        // scrolls that way.
        for (auto v = a.view; v; v = v->superview()) {
            if (v->canDrag(delta)) {
                cancelViewTouch(a);
                for (auto& g : a.recognizers) g->touchCancelled(a.touch);
                a.dragger = v;
                // dragBegan sees the touch at its starting point, and the move that crossed the
                // threshold follows at once, so no distance is lost.
                Touch first = a.touch;
                first.locationInWindow = first.previousLocationInWindow = start;
                v->dragBegan(first);
                v->dragMoved(a.touch);
                return;
            }
        }
    }
    auto recognizers = a.recognizers;
    for (auto& g : recognizers) g->touchMoved(a.touch);
    // A recogniser that has recognised and cancels touches in its view takes the touch before the
    // view would see this move.
    checkRecognizers(a);
    if (!a.cancelled) a.view->touchesMoved(a.touch);
}

void Window::touchUp(Point p) {
    if (keyboardTouch_) {
        Rect pressed = *keyboardTouch_;
        keyboardTouch_.reset();
        auto* input = keyboard::activeInput(*this);
        auto key = input ? keyboard::keyAt(p, input->returnKeyType()) : std::nullopt;
        // The key types only when the finger lifts on the same key it went down on; lifting in a
        // gap or on another key types nothing.
        if (key && key->frame == pressed) keyboard::press(*key, *input);
        return;
    }
    if (!active_) return;
    // active_ is cleared before any callback, so a touch started from one of them begins in a
    // fresh record.
    auto a = std::move(*active_);
    active_.reset();
    // Lifting where the last move ended keeps that move's velocity.
    if (p != a.touch.locationInWindow) {
        a.touch.previousLocationInWindow = a.touch.locationInWindow;
        a.touch.locationInWindow = p;
    }
    if (a.dragger) {
        a.dragger->dragEnded(a.touch);
        return;
    }
    // One gesture per touch: once one was recognised (a long press), the others end unrecognised
    // (no tap follows it).
    const bool isClaimed = claimed(a);
    for (auto& g : a.recognizers) {
        if (isClaimed && !g->hasRecognized())
            g->touchCancelled(a.touch);
        else
            g->touchEnded(a.touch);
    }
    checkRecognizers(a);
    if (!a.cancelled) a.view->touchesEnded(a.touch);
    // Time, place and count of this lift feed the next touchDown's repeat check; drags and cancels
    // leave them as they were.
    lastTapTime_ = platform::Clock::now();
    lastTapPoint_ = p;
    lastTapCount_ = a.touch.tapCount;
}

void Window::touchCancel() {
    // A keyboard touch is dropped without typing.
    keyboardTouch_.reset();
    if (!active_) return;
    auto a = std::move(*active_);
    active_.reset();
    if (a.dragger) {
        // A dragging view gets dragEnded, just as on a lift.
        a.dragger->dragEnded(a.touch);
        return;
    }
    for (auto& g : a.recognizers) {
        g->touchCancelled(a.touch);
        // Reset after the cancel, so the next touch starts every recogniser fresh.
        g->reset();
    }
    cancelViewTouch(a);
}

void Window::gestureBegan(const GestureRecognizer& recognizer) {
    // Ignored with no touch, or during a drag, where the view's touch was already cancelled.
    if (!active_ || active_->dragger) return;
    auto& a = *active_;
    // Only a recogniser of the current touch can take that touch from the view.
    if (std::any_of(a.recognizers.begin(), a.recognizers.end(), [&](const auto& g) { return g.get() == &recognizer; }))
        cancelViewTouch(a);
}

bool Window::claimed(const ActiveTouch& a) {
    return std::any_of(a.recognizers.begin(), a.recognizers.end(), [](const auto& g) { return g->hasRecognized(); });
}

void Window::cancelViewTouch(ActiveTouch& a) {
    // The view gets at most one touchesCancelled per touch, however many recognisers or drags ask
    // for it.
    if (a.cancelled) return;
    a.cancelled = true;
    a.view->touchesCancelled(a.touch);
}

void Window::checkRecognizers(ActiveTouch& a) {
    for (auto& g : a.recognizers) {
        // The first recogniser that has recognised and cancels touches in its view is enough, so
        // the search stops there.
        if (g->hasRecognized() && g->cancelsTouchesInView()) {
            cancelViewTouch(a);
            return;
        }
    }
}

}  // namespace ui
