/*
 * Runs gesture recognition: each recognizer keeps the latest touch and where it began, and moves
 * through states by setState. Entering Began, Ended or Failed tells every dependent, and any state
 * except Failed or Possible runs the live targets. A recognizer that must wait for another defers
 * its Ended until that one finishes. Tap and long press use one-shot main-queue timers held as
 * timer_. Pinch and rotation are driven by explicit step calls instead of touches.
 */
#include "platform/ui/GestureRecognizer.h"

#include <cmath>

#include "platform/dispatch/Timer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

GestureRecognizer::~GestureRecognizer() = default;

std::shared_ptr<View> GestureRecognizer::view() const {
    // view_ is a plain pointer; the view is handed out as shared only while it is itself
    // shared-owned, otherwise null.
    return view_ ? std::static_pointer_cast<View>(view_->weak_from_this().lock()) : nullptr;
}

void GestureRecognizer::addTarget(std::weak_ptr<void> target, Action action) {
    targets_.push_back({std::move(target), std::move(action)});
}

Point GestureRecognizer::locationInView(const View* view) const { return touch_.locationIn(view); }

// Without a delegate every gesture may begin.
bool GestureRecognizer::mayBegin() {
    auto d = delegate_.lock();
    return !d || d->gestureRecognizerShouldBegin(*this);
}

bool GestureRecognizer::shouldReceiveTouch(const Touch& touch) {
    auto d = delegate_.lock();
    return !d || d->shouldReceiveTouch(*this, touch);
}

// Ignores null and itself. Each call replaces mustFail_, but the other's dependents_ only grows,
// so the same pair registered twice gets two entries; the second notice finds deferred_ cleared
// and does nothing.
void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
    if (!other || other.get() == this) return;
    mustFail_ = other;
    other->dependents_.push_back(weak_from_this());
}

// If the other has already recognised, this one fails. If it is still waiting for input, the
// decision is deferred until otherFinished. Otherwise, or with no other, this one ends.
void GestureRecognizer::recognize() {
    auto other = mustFail_.lock();
    if (other) {
        if (other->recognized_) {
            setState(State::Failed);
            return;
        }
        if (other->isAwaitingMoreInput()) {
            deferred_ = true;
            return;
        }
    }
    setState(State::Ended);
}

// Acts only on a deferred recognition: if the other recognised, this one fails, and if it failed,
// this one ends.
void GestureRecognizer::otherFinished(bool recognized) {
    if (!deferred_) return;
    deferred_ = false;
    setState(recognized ? State::Failed : State::Ended);
}

// recognized_ becomes true on Began or Ended and is cleared only by reset. Dependents are told on
// Failed, Began and Ended, not on Changed or Cancelled. Copies of both lists let callbacks change
// them while they are being walked.
void GestureRecognizer::setState(State s) {
    state_ = s;
    if (s == State::Began || s == State::Ended) recognized_ = true;
    if (s == State::Failed || s == State::Began || s == State::Ended) {
        auto keep = shared_from_this();
        auto dependents = dependents_;
        for (auto& d : dependents)
            if (auto r = d.lock()) r->otherFinished(s != State::Failed);
    }
    // Failed and Possible run no actions; Began, Changed, Ended and Cancelled do.
    if (s == State::Failed || s == State::Possible) return;
    auto keep = shared_from_this();  // an action may drop the last owner
    // Recognised while the finger rests (a long press on its timer): the touch leaves the view now.
    if (s == State::Began && cancelsTouches_)
        if (Window* window = view_ ? view_->window() : nullptr) window->gestureBegan(*this);
    auto targets = targets_;
    for (auto& t : targets) {
        if (!t.owner.expired()) t.action(*this);
    }
}

void GestureRecognizer::touchBegan(const Touch& touch) {
    touch_ = touch;
    // start_ is in window coordinates, as the movement thresholds below measure against
    // locationInWindow.
    start_ = touch.locationInWindow;
}
void GestureRecognizer::touchMoved(const Touch& touch) { touch_ = touch; }
void GestureRecognizer::touchEnded(const Touch& touch) { touch_ = touch; }
void GestureRecognizer::touchCancelled(const Touch& touch) {
    touch_ = touch;
    // Cancelled is entered only for a gesture already running; a Possible one stays Possible.
    if (state_ == State::Began || state_ == State::Changed) setState(State::Cancelled);
}
// Clears state but keeps targets, delegate and failure requirements.
void GestureRecognizer::reset() {
    state_ = State::Possible;
    recognized_ = false;
    deferred_ = false;
}

// ---- tap ----

void TapGestureRecognizer::touchMoved(const Touch& touch) {
    GestureRecognizer::touchMoved(touch);
    // Moving more than 10 points from touch down fails a tap that has not been decided.
    if (state() == State::Possible && distance(touch.locationInWindow, start_) > 10) setState(State::Failed);
}

TapGestureRecognizer::~TapGestureRecognizer() { cancelTimer(); }

void TapGestureRecognizer::cancelTimer() {
    if (timer_) timer_->cancel();
    timer_.reset();
}

void TapGestureRecognizer::reset() {
    cancelTimer();
    GestureRecognizer::reset();
}

void TapGestureRecognizer::touchEnded(const Touch& touch) {
    GestureRecognizer::touchEnded(touch);
    if (state() != State::Possible) return;
    auto v = view();
    // The finger must lift inside the view's own bounds test; with no live view the tap fails.
    bool inside = v && v->pointInside(touch.locationIn(v.get()));
    if (!inside || !mayBegin()) {
        setState(State::Failed);
    } else if (touch.tapCount >= numberOfTapsRequired()) {
        recognize();
    } else {
        // Wait for the next tap; without one in time the gesture fails.
        cancelTimer();
        std::weak_ptr<GestureRecognizer> weak = shared_from_this();
        timer_ = platform::dispatch::Timer::once(kTapInterval, platform::dispatch::Queue::main(), [weak] {
            auto self = std::static_pointer_cast<TapGestureRecognizer>(weak.lock());
            // After cancelTimer has cleared timer_ the callback does nothing, and it does nothing
            // once the recognizer is gone.
            if (!self || !self->timer_) return;
            self->timer_.reset();
            if (self->state() == State::Possible) self->setState(State::Failed);
        });
    }
}

// ---- long press ----

LongPressGestureRecognizer::~LongPressGestureRecognizer() { cancelTimer(); }

void LongPressGestureRecognizer::cancelTimer() {
    if (timer_) timer_->cancel();
    timer_.reset();
}

void LongPressGestureRecognizer::touchBegan(const Touch& touch) {
    GestureRecognizer::touchBegan(touch);
    cancelTimer();
    std::weak_ptr<GestureRecognizer> weak = shared_from_this();
    // The press is recognised while the finger rests: once minimum_ passes with the state still
    // Possible, Began or Failed is set from the timer, not from a touch.
    timer_ = platform::dispatch::Timer::once(minimum_, platform::dispatch::Queue::main(), [weak] {
        auto self = std::static_pointer_cast<LongPressGestureRecognizer>(weak.lock());
        if (!self || self->state() != State::Possible) return;
        self->timer_.reset();
        if (self->mayBegin())
            self->setState(State::Began);
        else
            self->setState(State::Failed);
    });
}

void LongPressGestureRecognizer::touchMoved(const Touch& touch) {
    GestureRecognizer::touchMoved(touch);
    if (state() == State::Possible) {
        // Moving beyond allowable_ before the timer fires fails the press and stops the timer.
        if (distance(touch.locationInWindow, start_) > allowable_) {
            cancelTimer();
            setState(State::Failed);
        }
    } else if (state() == State::Began || state() == State::Changed) {
        // Each move after recognition reports Changed, however small.
        setState(State::Changed);
    }
}

void LongPressGestureRecognizer::touchEnded(const Touch& touch) {
    GestureRecognizer::touchEnded(touch);
    // Stopping the timer first means a timer that has not yet fired cannot set Began after the
    // finger is up.
    cancelTimer();
    if (state() == State::Began || state() == State::Changed)
        setState(State::Ended);
    else if (state() == State::Possible)
        setState(State::Failed);
}

void LongPressGestureRecognizer::touchCancelled(const Touch& touch) {
    cancelTimer();
    GestureRecognizer::touchCancelled(touch);
}

void LongPressGestureRecognizer::reset() {
    cancelTimer();
    GestureRecognizer::reset();
}

// ---- pan ----

Point PanGestureRecognizer::translationInView(const View* view) const {
    const Point now = touch_.locationIn(view);
    const Point from = view ? view->convertPointFrom(base_, nullptr) : base_;
    return {now.x - from.x, now.y - from.y};
}

// Moves base_ so that translationInView(view) now returns `translation`; passing (0, 0) restarts
// the count from the current point.
void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    const Point now = touch_.locationIn(view);
    const Point local{now.x - translation.x, now.y - translation.y};
    base_ = view ? view->convertPoint(local, nullptr) : local;
}

void PanGestureRecognizer::touchBegan(const Touch& touch) {
    GestureRecognizer::touchBegan(touch);
    // Translation counts from touch down, so the movement spent crossing kMinimumMovement is
    // included in the first reported translation.
    base_ = touch.locationInWindow;
}

void PanGestureRecognizer::touchMoved(const Touch& touch) {
    GestureRecognizer::touchMoved(touch);
    if (state() == State::Possible) {
        if (distance(touch.locationInWindow, start_) <= kMinimumMovement) return;
        // Movement at or under kMinimumMovement is ignored; past it the delegate decides between
        // Began and Failed.
        setState(mayBegin() ? State::Began : State::Failed);
    } else if (state() == State::Began || state() == State::Changed) {
        setState(State::Changed);
    }
}

void PanGestureRecognizer::touchEnded(const Touch& touch) {
    GestureRecognizer::touchEnded(touch);
    if (state() == State::Began || state() == State::Changed)
        setState(State::Ended);
    else if (state() == State::Possible)
        setState(State::Failed);
}

// ---- two fingers ----

void PinchGestureRecognizer::pinchStep(Point at, double factor, bool last) {
    // The synthetic touch puts the gesture's location at `at` for locationInView.
    touch_ = Touch{at, at, {}, 1};
    const bool running = state() == State::Began || state() == State::Changed;
    // A refused first step leaves the state Possible and the scale unchanged, so a later step asks
    // the delegate again.
    if (!running && !mayBegin()) return;
    // Factors multiply, so steps of 1.5 and then 2 give a scale of 3; a single step marked last
    // reports Began and then Ended.
    scale_ *= factor;
    setState(running ? State::Changed : State::Began);
    if (last) setState(State::Ended);
}

void PinchGestureRecognizer::reset() {
    GestureRecognizer::reset();
    scale_ = 1;
}

void RotationGestureRecognizer::rotationStep(Point at, double radians, bool last) {
    touch_ = Touch{at, at, {}, 1};
    const bool running = state() == State::Began || state() == State::Changed;
    if (!running && !mayBegin()) return;
    // Angles add up across steps, so steps of 0.25 and 0.5 give 0.75 radians.
    rotation_ += radians;
    setState(running ? State::Changed : State::Began);
    if (last) setState(State::Ended);
}

void RotationGestureRecognizer::reset() {
    GestureRecognizer::reset();
    rotation_ = 0;
}

}  // namespace ui
