#pragma once
// The view tree: frames, bounds, subviews, look, layout, hit testing and recorded animations.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Responder.h"

namespace ui {

class GestureRecognizer;
class ViewController;
class Window;

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right };

// Where content of that size lies in the box for the content mode.
Rect placeContent(Size content, const Rect& box, ContentMode mode);

// Autoresizing mask bits.
enum Autoresizing : unsigned {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};

// The drawing layer's settings that screens set.
struct Layer {
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::blackColor();
    bool masksToBounds = false;
    Color shadowColor = Color::blackColor();
    double shadowOpacity = 0;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
};

// One animation as it was asked for; its end values are applied at once.
struct AnimationRecord {
    std::string name;
    double duration = 0;
    double delay = 0;
};

class View : public Responder {
public:
    View() = default;
    explicit View(const Rect& frame);
    ~View() override;

    template <class T = View, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }
    std::shared_ptr<View> self() { return std::static_pointer_cast<View>(shared_from_this()); }

    // Geometry. The frame is in the superview's coordinates; the bounds origin is the scroll offset.
    Rect frame() const;
    virtual void setFrame(const Rect& frame);
    const Rect& bounds() const { return bounds_; }
    virtual void setBounds(const Rect& bounds);
    Point center() const { return center_; }
    void setCenter(Point c);
    Point convertPoint(Point p, const View* to) const;  // to == null: window coordinates
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRect(const Rect& r, const View* to) const;

    // Tree.
    // Null also while the superview is still being constructed.
    std::shared_ptr<View> superview() const {
        return superview_ ? std::static_pointer_cast<View>(superview_->weak_from_this().lock()) : nullptr;
    }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, size_t index);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const std::shared_ptr<View>& view);
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    bool isDescendantOf(const View* view) const;
    Window* window() const;
    // The first view in this subtree (self included, depth first) with the tag.
    std::shared_ptr<View> viewWithTag(int64_t tag);

    // Look and behaviour.
    int64_t tag() const { return tag_; }
    void setTag(int64_t t) { tag_ = t; }
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool h) { hidden_ = h; }
    double alpha() const { return alpha_; }
    void setAlpha(double a) { alpha_ = a; }
    std::optional<Color> backgroundColor() const { return background_; }
    virtual void setBackgroundColor(std::optional<Color> c) { background_ = c; }
    bool clipsToBounds() const { return clips_ || layer_.masksToBounds; }
    void setClipsToBounds(bool c) { clips_ = c; }
    bool isUserInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool e) { interaction_ = e; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    // Drawn about the view's centre; the frame, hit testing and layout ignore it.
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& t) { transform_ = t; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode m) { contentMode_ = m; }
    unsigned autoresizingMask() const { return autoresizing_; }
    void setAutoresizingMask(unsigned m) { autoresizing_ = m; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    Layer& layer() { return layer_; }
    const Layer& layer() const { return layer_; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }

    // Layout. setNeedsLayout asks for a layout pass on the main queue (when in a window).
    virtual void layoutSubviews() {}
    void setNeedsLayout();
    void layoutIfNeeded();
    bool needsLayout() const { return needsLayout_; }
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    virtual void setNeedsDisplay() {}

    // Hit testing: skips hidden views, views with alpha below 0.01 and views that take no touches;
    // a clipping view only takes points inside its bounds.
    virtual std::shared_ptr<View> hitTest(Point p);
    virtual bool pointInside(Point p) const { return bounds_.contains(p); }

    // Gesture recognisers.
    void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g);
    void removeGestureRecognizer(const GestureRecognizer* g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // Scrolling views take a touch over once it moves (unless a gesture, a long press held still
    // long enough, has been recognised in it): `canDrag` is asked with the movement from the
    // touch's start (in window coordinates) by the views from the touched one upward.
    virtual bool canDrag(Point) const { return false; }
    virtual void dragBegan(const Touch&) {}
    virtual void dragMoved(const Touch&) {}
    virtual void dragEnded(const Touch&) {}

    // Ends editing of the first responder in this subtree.
    bool endEditing(bool force);

    // The controller whose root view this is.
    std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }

    std::shared_ptr<Responder> nextResponder() const override;

    // Animations: `animations` runs at once (end values applied), the record is kept, and
    // `completion(true)` runs on the main queue once `delay + duration` of clock time has passed.
    static void animate(double duration, const std::function<void()>& animations,
                        std::function<void(bool)> completion = nullptr, double delay = 0, const std::string& name = "");
    static const std::vector<AnimationRecord>& animationLog();
    static void clearAnimationLog();
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();

protected:
    virtual void willMoveToSuperview(View*) {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View*) {}
    virtual void willRemoveSubview(View*) {}

private:
    friend class ViewController;
    friend class Window;
    void detachFromSuperview();
    void notifyMovedToWindow();
    void boundsSizeChanged(Size old);
    void resizeSubview(View& child, Size oldSize) const;

    Rect bounds_;
    Point center_;
    View* superview_ = nullptr;  // the superview owns this view, so it outlives the link
    std::vector<std::shared_ptr<View>> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::weak_ptr<ViewController> controller_;
    int64_t tag_ = 0;
    bool hidden_ = false;
    double alpha_ = 1;
    std::optional<Color> background_;
    bool clips_ = false;
    bool interaction_ = true;
    bool opaque_ = true;
    bool exclusiveTouch_ = false;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = true;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    unsigned autoresizing_ = AutoresizingNone;
    AffineTransform transform_;
    Layer layer_;
};

// The device screen: 320 x 568 points unless a test sets another size.
struct Screen {
    static Rect bounds();
    static void setSize(Size size);
    static double scale();
    static void setScale(double scale);
};

}  // namespace ui
