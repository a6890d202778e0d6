#pragma once
// A frame the user moves and resizes with a finger, with editing handles on its corners and edges.
//
// Contract:
// - A touch that goes down on the frame tells the delegate `frameViewDidBeginEditing` and then
//   shows the frame's handles; when the finger lifts (or the touch is cancelled) the delegate hears
//   `frameViewDidEndEditing`.
// - A touch within kGrabMargin of an edge drags that edge (two edges at a corner); elsewhere it
//   moves the whole frame. The frame never gets smaller than kMinimumSide on either side and stays
//   inside its superview's bounds.
// - The handles are subviews (a border and eight knobs); hiding the handles hides them only.
#include <array>
#include <memory>

#include "platform/ui/View.h"

namespace ui {

class ResizableFrameView;

class ResizableFrameViewDelegate {
public:
    virtual ~ResizableFrameViewDelegate() = default;
    virtual void frameViewDidBeginEditing(ResizableFrameView&) {}
    virtual void frameViewDidEndEditing(ResizableFrameView&) {}
};

class ResizableFrameView : public View {
public:
    static constexpr double kGrabMargin = 20;
    static constexpr double kMinimumSide = 40;
    static constexpr double kKnobSide = 10;

    explicit ResizableFrameView(const Rect& frame);

    void setDelegate(std::weak_ptr<ResizableFrameViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<ResizableFrameViewDelegate> delegate() const { return delegate_.lock(); }
    void showEditingHandles();
    void hideEditingHandles();
    bool editingHandlesShown() const { return handlesShown_; }

    void setFrame(const Rect& frame) override;
    void layoutSubviews() override;
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

private:
    void placeHandles();
    void endEditing();
    std::weak_ptr<ResizableFrameViewDelegate> delegate_;
    std::shared_ptr<View> border_;
    std::array<std::shared_ptr<View>, 8> knobs_;
    bool handlesShown_ = false;
    bool editing_ = false;
    // The drag under way: which edges follow the finger (none: the whole frame moves).
    bool left_ = false, right_ = false, top_ = false, bottom_ = false;
    Point start_;  // in the superview's coordinates
    Rect startFrame_;
};

}  // namespace ui
