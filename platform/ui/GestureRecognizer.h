#pragma once
// Tap, long-press and pan recognisers, fed by the window's touch path.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Responder.h"

namespace platform::dispatch {
class Timer;
}

namespace ui {

class GestureRecognizer;

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
    virtual bool shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
    enum class State { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };
    using Action = std::function<void(GestureRecognizer&)>;

    virtual ~GestureRecognizer();

    // The action runs only while `target` lives.
    void addTarget(std::weak_ptr<void> target, Action action);
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*method)(GestureRecognizer&)) {
        std::weak_ptr<T> weak = target;
        addTarget(std::weak_ptr<void>(target), [weak, method](GestureRecognizer& g) {
            if (auto t = weak.lock()) ((*t).*method)(g);
        });
    }
    void removeAllTargets() { targets_.clear(); }

    State state() const { return state_; }
    // Null once the view is gone (and while it is still being constructed).
    std::shared_ptr<View> view() const;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    bool cancelsTouchesInView() const { return cancelsTouches_; }
    void setCancelsTouchesInView(bool c) { cancelsTouches_ = c; }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }
    // Whether a touch going down is to reach this recogniser (its delegate decides; the window asks).
    bool shouldReceiveTouch(const Touch& touch);
    Point locationInView(const View* view) const;
    // True once the gesture has begun or been recognised during the current touch.
    bool hasRecognized() const { return recognized_; }
    // This recogniser recognises only once `other` has failed (a single tap waiting for a double).
    void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);
    bool requiresAnotherToFail() const { return !mustFail_.expired(); }
    // True while more touches may still complete the gesture (a multi-tap between its taps).
    virtual bool isAwaitingMoreInput() const { return false; }

    // Touch path (called by the window).
    virtual void touchBegan(const Touch& touch);
    virtual void touchMoved(const Touch& touch);
    virtual void touchEnded(const Touch& touch);
    virtual void touchCancelled(const Touch& touch);
    virtual void reset();

protected:
    void setState(State s);
    // Ends the gesture, or waits for the recogniser that must fail first.
    void recognize();
    bool mayBegin();
    Touch touch_;
    Point start_;  // where the finger went down, in window coordinates

private:
    friend class View;
    struct Target {
        std::weak_ptr<void> owner;
        Action action;
    };
    void otherFinished(bool recognized);
    std::vector<Target> targets_;
    std::weak_ptr<GestureRecognizer> mustFail_;
    std::vector<std::weak_ptr<GestureRecognizer>> dependents_;
    bool deferred_ = false;
    View* view_ = nullptr;  // the view owns its recognisers and clears this when it goes
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    State state_ = State::Possible;
    bool enabled_ = true;
    bool cancelsTouches_ = true;
    bool recognized_ = false;
};

// Recognised when the finger lifts within 10 points of where it went down, after the required
// number of taps (each following within 0.35 s of the last; otherwise it fails).
class TapGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kTapInterval = 0.35;
    ~TapGestureRecognizer() override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
    void reset() override;
    bool isAwaitingMoreInput() const override { return timer_ != nullptr; }
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = n; }

private:
    void cancelTimer();
    int taps_ = 1;
    std::shared_ptr<platform::dispatch::Timer> timer_;
};

// Begins once the finger has stayed down for the minimum duration (0.5 s) within the allowable
// movement (10 points); changes while it moves, ends when it lifts.
class LongPressGestureRecognizer : public GestureRecognizer {
public:
    ~LongPressGestureRecognizer() override;
    double minimumPressDuration() const { return minimum_; }
    void setMinimumPressDuration(double s) { minimum_ = s; }
    double allowableMovement() const { return allowable_; }
    void setAllowableMovement(double p) { allowable_ = p; }

    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;
    void touchCancelled(const Touch& touch) override;
    void reset() override;

private:
    void cancelTimer();
    double minimum_ = 0.5;
    double allowable_ = 10;
    std::shared_ptr<platform::dispatch::Timer> timer_;
};

// Begins once the finger has moved more than 10 points from where it went down; changes while it
// moves, ends when it lifts. The translation is the finger's movement since it went down (or since
// the last setTranslation), in a view's coordinates.
class PanGestureRecognizer : public GestureRecognizer {
public:
    static constexpr double kMinimumMovement = 10;
    Point translationInView(const View* view) const;
    // Makes the current translation read `translation` from now on.
    void setTranslation(Point translation, const View* view);

    void touchBegan(const Touch& touch) override;
    void touchMoved(const Touch& touch) override;
    void touchEnded(const Touch& touch) override;

private:
    Point base_;  // where the translation counts from, in window coordinates
};

// Two-finger gestures. The window hands them over whole (no single touches make them): each step of
// a pinch is a factor of the fingers' distance, each step of a turn an angle in radians.
class PinchGestureRecognizer : public GestureRecognizer {
public:
    // The product of the factors since the gesture began (or since it was last set).
    double scale() const { return scale_; }
    void setScale(double s) { scale_ = s; }
    // One step of the fingers at `at` (window coordinates); the last one ends the gesture.
    void pinchStep(Point at, double factor, bool last);
    void reset() override;

private:
    double scale_ = 1;
};

class RotationGestureRecognizer : public GestureRecognizer {
public:
    // The sum of the angles since the gesture began (or since it was last set), clockwise.
    double rotation() const { return rotation_; }
    void setRotation(double r) { rotation_ = r; }
    void rotationStep(Point at, double radians, bool last);
    void reset() override;

private:
    double rotation_ = 0;
};

}  // namespace ui
